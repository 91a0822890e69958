#include "reader/file_source.h"

#include <cerrno>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace disc_image::detail {
namespace {

// File positions are signed 64-bit on every platform.
constexpr std::uint64_t kPositionLimit = std::uint64_t{1} << 63;

}  // namespace

Error File::open(const std::filesystem::path& path) {
    close();
    std::error_code size_error;
    const std::uintmax_t size = std::filesystem::file_size(path, size_error);
    if (size_error || size == 0) {
        return Error::FileSizeUnreadable;
    }
#ifdef _WIN32
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return Error::FileUnopenable;
    }
    handle_ = handle;
#else
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return Error::FileUnopenable;
    }
    descriptor_ = descriptor;
#endif
    size_ = size;
    return Error::None;
}

void File::close() noexcept {
#ifdef _WIN32
    if (handle_ != nullptr) {
        CloseHandle(handle_);
        handle_ = nullptr;
    }
#else
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
#endif
    size_ = 0;
}

bool File::read_at(void* context, std::uint64_t offset, void* buffer, std::uint32_t length) {
    const auto& file = *static_cast<const File*>(context);
    if (offset > file.size_ || offset >= kPositionLimit || file.size_ - offset < length) {
        return false;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    // A positioned read may return fewer bytes than asked (a signal, a pipe-backed file): it is
    // repeated from where it stopped until the range is read or the file ends.
    while (length != 0) {
#ifdef _WIN32
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (!ReadFile(file.handle_, out, length, &got, &at) || got == 0) {
            return false;
        }
#else
        static_assert(sizeof(off_t) >= sizeof(std::int64_t), "off_t holds 64-bit file offsets");
        const ssize_t got = ::pread(file.descriptor_, out, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
#endif
        out += got;
        offset += static_cast<std::uint64_t>(got);
        length -= static_cast<std::uint32_t>(got);
    }
    return true;
}

}  // namespace disc_image::detail
