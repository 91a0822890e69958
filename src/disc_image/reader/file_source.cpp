#include "reader/file_source.h"

#include <cerrno>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace disc_image::detail {
namespace {

// File positions are signed 64-bit on every platform.
constexpr std::uint64_t kPositionLimit = std::uint64_t{1} << 63;

// A path that cannot be opened is told by what is there: nothing with a size to read (no file,
// a directory, an empty file) before a file that refuses to be opened.
Error unopenable(const std::filesystem::path& path) {
    std::error_code size_error;
    const std::uintmax_t size = std::filesystem::file_size(path, size_error);
    return size_error || size == 0 ? Error::FileSizeUnreadable : Error::FileUnopenable;
}

}  // namespace

// What was opened is measured, not the path before it: a path that names one file when measured
// and another (a FIFO, a device, a file of another size) when opened would be read with the
// wrong size, or block the open until a writer came.
Error File::open(const std::filesystem::path& path) {
    close();
#ifdef _WIN32
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return unopenable(path);
    }
    LARGE_INTEGER size{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size) ||
        size.QuadPart <= 0) {
        CloseHandle(handle);
        return Error::FileSizeUnreadable;
    }
    handle_ = handle;
    size_ = static_cast<std::uint64_t>(size.QuadPart);
#else
    // Without O_NONBLOCK, opening a FIFO waits for a writer, and some devices wait too.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return unopenable(path);
    }
    struct stat opened {};
    if (::fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_size <= 0) {
        ::close(descriptor);
        return Error::FileSizeUnreadable;
    }
    // O_NONBLOCK stays: it changes nothing for a regular file, whose reads never wait, and
    // clearing it would take fcntl, which needs a newer glibc than the rest of the library.
    descriptor_ = descriptor;
    size_ = static_cast<std::uint64_t>(opened.st_size);
#endif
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
