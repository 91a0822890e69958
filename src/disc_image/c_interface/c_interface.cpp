// The C interface over the C++ library: every call catches whatever the C++ side could throw, so
// that no exception reaches a C caller, and checks every pointer before it is used.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "disc_image/disc_image.h"
#include "disc_image/disc_image_c.h"

namespace {

using disc_image::Error;
using disc_image::Format;

constexpr disc_image_error value(Error error) {
    return static_cast<disc_image_error>(error);
}
constexpr disc_image_format value(Format format) {
    return static_cast<disc_image_format>(format);
}

// The C constants and the C++ Error come from one list; its values stay below the C interface's
// own, so that no value names two failures.
#define DISC_IMAGE_BELOW_C_INTERFACE_OWN(name, c_name, value, message) \
    static_assert(value < DISC_IMAGE_ERROR_NULL_ARGUMENT, #name " takes a C interface value");
DISC_IMAGE_ALL_ERRORS(DISC_IMAGE_BELOW_C_INTERFACE_OWN)
#undef DISC_IMAGE_BELOW_C_INTERFACE_OWN

// The same value on both sides of the interface, for every container.
static_assert(DISC_IMAGE_FORMAT_ISO == value(Format::Iso));
static_assert(DISC_IMAGE_FORMAT_CISO == value(Format::Ciso));
static_assert(DISC_IMAGE_FORMAT_GCZ == value(Format::Gcz));
static_assert(DISC_IMAGE_FORMAT_WDF == value(Format::Wdf));
static_assert(DISC_IMAGE_FORMAT_WBFS == value(Format::Wbfs));
static_assert(DISC_IMAGE_FORMAT_WIA == value(Format::Wia));
static_assert(DISC_IMAGE_FORMAT_RVZ == value(Format::Rvz));
static_assert(sizeof(disc_image_digest::sha1) ==
              std::tuple_size_v<decltype(disc_image::Digest::sha1)>);
static_assert(sizeof(disc_image_digest::md5) ==
              std::tuple_size_v<decltype(disc_image::Digest::md5)>);

// The report's longest strings fit: every byte of the ID and the name escaped as \u00XX, the
// longest region, the largest numbers and the keys.
constexpr std::size_t kEscapedByte = 6;
constexpr std::size_t kReportKeysAndPunctuation = 100;
constexpr std::size_t kLongestNumbers = 3 + 20;
static_assert(DISC_IMAGE_REPORT_CAPACITY >
              (DISC_IMAGE_GAME_ID_SIZE + DISC_IMAGE_INTERNAL_NAME_SIZE) * kEscapedByte +
                  DISC_IMAGE_REGION_CAPACITY + kLongestNumbers + kReportKeysAndPunctuation);

}  // namespace

struct disc_image_reader {
    disc_image::Reader reader;
    // What disc_image_open_callbacks was given; the Reader's Source points here.
    void* context = nullptr;
    disc_image_read_function read = nullptr;
    // The calls on the handle that have not returned, and whether a callback of one of them
    // closed it: it is then freed as the last of them returns, never under a call still using it.
    std::atomic<unsigned> calls{0};
    std::atomic<bool> closed{false};
};

namespace {

bool read_through_callback(void* context, std::uint64_t offset, void* buffer,
                           std::uint32_t length) {
    const auto& handle = *static_cast<const disc_image_reader*>(context);
    return handle.read(handle.context, offset, buffer, length) != 0;
}

// Runs `call`, turning whatever it throws into the matching failure.
template <typename Call>
disc_image_error guarded(Call&& call) noexcept {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return DISC_IMAGE_ERROR_OUT_OF_MEMORY;
    } catch (...) {
        return DISC_IMAGE_ERROR_UNEXPECTED;
    }
}

// Runs `call` on `handle`, whose callbacks may close it: the handle outlives the call, and is
// freed as the call returns.
template <typename Call>
disc_image_error using_handle(disc_image_reader& handle, Call&& call) noexcept {
    ++handle.calls;
    const disc_image_error error = guarded(call);
    if (--handle.calls == 0 && handle.closed) {
        delete &handle;
    }
    return error;
}

// Opens a new handle with `open_handle`, which returns the Error of opening it; `*reader` is the
// handle on success and null otherwise.
template <typename Open>
disc_image_error open_new(disc_image_reader** reader, Open&& open_handle) noexcept {
    if (reader == nullptr) {
        return DISC_IMAGE_ERROR_NULL_ARGUMENT;
    }
    *reader = nullptr;
    disc_image_reader* handle = new (std::nothrow) disc_image_reader;
    if (handle == nullptr) {
        return DISC_IMAGE_ERROR_OUT_OF_MEMORY;
    }
    const disc_image_error error = guarded([&] { return value(open_handle(*handle)); });
    if (error != DISC_IMAGE_ERROR_NONE) {
        delete handle;
        return error;
    }
    *reader = handle;
    return DISC_IMAGE_ERROR_NONE;
}

Error open_file(disc_image_reader& handle, const std::filesystem::path& path) {
    Error error = Error::None;
    if (!handle.reader.open_file(path, error)) {
        return error;
    }
    return Error::None;
}

// The C copy of `info`: each string cut to its array, zeros after it.
void to_c(const disc_image::Info& info, disc_image_info& out) {
    disc_image_info copy{};
    std::memcpy(copy.game_id, info.game_id.data(),
                std::min<std::size_t>(info.game_id.size(), DISC_IMAGE_GAME_ID_SIZE));
    std::memcpy(copy.internal_name, info.internal_name.data(),
                std::min<std::size_t>(info.internal_name.size(), DISC_IMAGE_INTERNAL_NAME_SIZE));
    std::memcpy(copy.region, info.region.data(),
                std::min<std::size_t>(info.region.size(), DISC_IMAGE_REGION_CAPACITY - 1));
    copy.revision = info.revision;
    copy.format = value(info.format);
    copy.size_bytes = info.size_bytes;
    out = copy;
}

// The C++ Info of a C one that a caller may have filled in: no string is read past its array.
disc_image::Info from_c(const disc_image_info& info) {
    disc_image::Info out;
    out.game_id.assign(info.game_id, DISC_IMAGE_GAME_ID_SIZE);
    // The name never ends in a NUL of its own, so its last byte that is not NUL ends it.
    std::size_t name_size = DISC_IMAGE_INTERNAL_NAME_SIZE;
    while (name_size > 0 && info.internal_name[name_size - 1] == '\0') {
        --name_size;
    }
    out.internal_name.assign(info.internal_name, name_size);
    const char* region_end = std::find(info.region, info.region + DISC_IMAGE_REGION_CAPACITY, '\0');
    out.region.assign(info.region, region_end);
    out.revision = info.revision;
    out.format = static_cast<Format>(info.format);
    out.size_bytes = info.size_bytes;
    return out;
}

disc_image_error open_callbacks(void* context, std::uint64_t size, disc_image_read_function read,
                                disc_image::Concurrency concurrency,
                                disc_image_reader** reader) noexcept {
    if (read == nullptr) {
        if (reader != nullptr) {
            *reader = nullptr;
        }
        return DISC_IMAGE_ERROR_NULL_ARGUMENT;
    }
    return open_new(reader, [&](disc_image_reader& handle) {
        handle.context = context;
        handle.read = read;
        Error error = Error::None;
        if (!handle.reader.open(disc_image::Source{&handle, size, read_through_callback},
                                concurrency, error)) {
            return error;
        }
        return Error::None;
    });
}

template <bool (*read_header)(disc_image::Reader&, disc_image::Info&, Error&)>
disc_image_error read_info(disc_image_reader* reader, disc_image_info* info) noexcept {
    if (reader == nullptr || info == nullptr) {
        return DISC_IMAGE_ERROR_NULL_ARGUMENT;
    }
    return using_handle(*reader, [&]() -> disc_image_error {
        disc_image::Info read;
        Error error = Error::None;
        if (!read_header(reader->reader, read, error)) {
            return value(error);
        }
        to_c(read, *info);
        return DISC_IMAGE_ERROR_NONE;
    });
}

// The C copy of `digest`.
disc_image_digest to_c(const disc_image::Digest& digest) {
    disc_image_digest copy{};
    copy.size = digest.size;
    copy.crc32 = digest.crc32;
    copy.has_md5 = digest.has_md5 ? 1 : 0;
    std::memcpy(copy.sha1, digest.sha1.data(), sizeof copy.sha1);
    std::memcpy(copy.md5, digest.md5.data(), sizeof copy.md5);
    return copy;
}

// A digest's C arguments as the C++ library takes them. The caller's progress has the C++ one's
// shape but returns int, and is told through `tell`, which also stops the digest once a
// callback has closed the handle.
struct DigestCall {
    disc_image_reader& handle;
    disc_image_digest_progress progress;
    void* progress_context;

    static bool tell(void* self, std::uint64_t done, std::uint64_t total) {
        const auto& call = *static_cast<const DigestCall*>(self);
        const bool go_on =
            call.progress == nullptr || call.progress(call.progress_context, done, total) != 0;
        return go_on && !call.handle.closed;
    }

    disc_image::DigestOptions options(std::uint32_t threads, int md5) {
        disc_image::DigestOptions options;
        options.threads = threads;
        options.md5 = md5 != 0;
        options.progress = &DigestCall::tell;
        options.progress_context = this;
        return options;
    }

    // A digest ended by closing the handle stopped there, whatever it would have given.
    disc_image_error outcome(Error error) const {
        return value(handle.closed ? Error::DigestStopped : error);
    }
};

}  // namespace

extern "C" {

disc_image_error disc_image_open_path(const char* path, disc_image_reader** reader) {
    if (path == nullptr) {
        if (reader != nullptr) {
            *reader = nullptr;
        }
        return DISC_IMAGE_ERROR_NULL_ARGUMENT;
    }
    return open_new(reader, [&](disc_image_reader& handle) {
        std::filesystem::path native;
        try {
            // UTF-8 to the platform's own paths: the same bytes on POSIX, UTF-16 on Windows.
            native = std::filesystem::u8path(path);
        } catch (const std::system_error&) {
            return Error::FileUnopenable;
        }
        return open_file(handle, native);
    });
}

#ifdef _WIN32
disc_image_error disc_image_open_wide_path(const wchar_t* path, disc_image_reader** reader) {
    if (path == nullptr) {
        if (reader != nullptr) {
            *reader = nullptr;
        }
        return DISC_IMAGE_ERROR_NULL_ARGUMENT;
    }
    return open_new(reader, [&](disc_image_reader& handle) {
        return open_file(handle, std::filesystem::path(path));
    });
}
#endif

disc_image_error disc_image_open_callbacks(void* context, uint64_t size,
                                           disc_image_read_function read,
                                           disc_image_reader** reader) {
    return open_callbacks(context, size, read, disc_image::Concurrency::Serial, reader);
}

disc_image_error disc_image_open_concurrent_callbacks(void* context, uint64_t size,
                                                      disc_image_read_function read,
                                                      disc_image_reader** reader) {
    return open_callbacks(context, size, read, disc_image::Concurrency::Concurrent, reader);
}

void disc_image_close(disc_image_reader* reader) {
    if (reader == nullptr) {
        return;
    }
    if (reader->calls != 0) {
        reader->closed = true;
        return;
    }
    delete reader;
}

disc_image_error disc_image_read(disc_image_reader* reader, uint64_t offset, void* buffer,
                                 uint32_t length) {
    if (reader == nullptr || (buffer == nullptr && length != 0)) {
        return DISC_IMAGE_ERROR_NULL_ARGUMENT;
    }
    // An empty read is checked too: past the disc it fails, as every read there does.
    return using_handle(*reader, [&]() -> disc_image_error {
        Error error = Error::None;
        if (!reader->reader.read(offset, buffer, length, error)) {
            return value(error);
        }
        return DISC_IMAGE_ERROR_NONE;
    });
}

disc_image_error disc_image_get_format(const disc_image_reader* reader, disc_image_format* format) {
    if (reader == nullptr || format == nullptr) {
        return DISC_IMAGE_ERROR_NULL_ARGUMENT;
    }
    *format = value(reader->reader.format());
    return DISC_IMAGE_ERROR_NONE;
}

disc_image_error disc_image_get_disc_size(const disc_image_reader* reader, uint64_t* size) {
    if (reader == nullptr || size == nullptr) {
        return DISC_IMAGE_ERROR_NULL_ARGUMENT;
    }
    *size = reader->reader.disc_size();
    return DISC_IMAGE_ERROR_NONE;
}

disc_image_error disc_image_get_last_failure(const disc_image_reader* reader,
                                             disc_image_read_failure* failure) {
    if (reader == nullptr || failure == nullptr) {
        return DISC_IMAGE_ERROR_NULL_ARGUMENT;
    }
    const disc_image::ReadFailure last = reader->reader.last_failure();
    disc_image_read_failure copy{};
    copy.error = value(last.error);
    copy.in_block = last.in_block ? 1 : 0;
    copy.offset = last.offset;
    copy.block = last.block;
    *failure = copy;
    return DISC_IMAGE_ERROR_NONE;
}

disc_image_error disc_image_read_disc_header(disc_image_reader* reader, disc_image_info* info) {
    return read_info<disc_image::read_disc_header>(reader, info);
}

disc_image_error disc_image_inspect(disc_image_reader* reader, disc_image_info* info) {
    return read_info<disc_image::inspect>(reader, info);
}

disc_image_error disc_image_report(const disc_image_info* info, char* buffer, size_t capacity) {
    if (info == nullptr || buffer == nullptr) {
        return DISC_IMAGE_ERROR_NULL_ARGUMENT;
    }
    return guarded([&]() -> disc_image_error {
        const std::string json = disc_image::to_json(from_c(*info));
        // An empty report is the memory it needed, which could not be had.
        if (json.empty()) {
            return DISC_IMAGE_ERROR_OUT_OF_MEMORY;
        }
        if (json.size() >= capacity) {
            return DISC_IMAGE_ERROR_BUFFER_TOO_SMALL;
        }
        std::memcpy(buffer, json.c_str(), json.size() + 1);
        return DISC_IMAGE_ERROR_NONE;
    });
}

disc_image_error disc_image_get_digest_size(const disc_image_reader* reader, uint64_t* size) {
    if (reader == nullptr || size == nullptr) {
        return DISC_IMAGE_ERROR_NULL_ARGUMENT;
    }
    *size = disc_image::digest_size(reader->reader);
    return DISC_IMAGE_ERROR_NONE;
}

disc_image_error disc_image_digest_disc(disc_image_reader* reader, uint32_t threads, int md5,
                                        disc_image_digest_progress progress, void* progress_context,
                                        disc_image_digest* digest) {
    if (reader == nullptr || digest == nullptr) {
        return DISC_IMAGE_ERROR_NULL_ARGUMENT;
    }
    return using_handle(*reader, [&]() -> disc_image_error {
        DigestCall call{*reader, progress, progress_context};
        disc_image::Digest result;
        Error error = Error::None;
        const bool read =
            disc_image::digest(reader->reader, call.options(threads, md5), result, error);
        if (!read || reader->closed) {
            return call.outcome(error);
        }
        *digest = to_c(result);
        return DISC_IMAGE_ERROR_NONE;
    });
}

const char* disc_image_format_name(disc_image_format format) {
    return disc_image::format_name(static_cast<Format>(format));
}

const char* disc_image_error_message(disc_image_error error) {
    switch (error) {
        case DISC_IMAGE_ERROR_NULL_ARGUMENT:
            return "a required argument is null";
        case DISC_IMAGE_ERROR_BUFFER_TOO_SMALL:
            return "the buffer is too small";
        case DISC_IMAGE_ERROR_UNEXPECTED:
            return "unexpected failure inside the library";
        default:
            return disc_image::message(static_cast<Error>(error));
    }
}

const char* disc_image_error_name(disc_image_error error) {
    switch (error) {
#define DISC_IMAGE_NAME_CASE(name, c_name, value, message) \
    case value:                                            \
        return #c_name;
        DISC_IMAGE_ALL_ERRORS(DISC_IMAGE_NAME_CASE)
#undef DISC_IMAGE_NAME_CASE
        case DISC_IMAGE_ERROR_NULL_ARGUMENT:
            return "NULL_ARGUMENT";
        case DISC_IMAGE_ERROR_BUFFER_TOO_SMALL:
            return "BUFFER_TOO_SMALL";
        case DISC_IMAGE_ERROR_UNEXPECTED:
            return "UNEXPECTED";
        default:
            return nullptr;
    }
}

}  // extern "C"

// The known good dumps and the library's version.

namespace {

// The C copies of the library's known good dumps, made once, in the same order.
struct CKnownDumps {
    std::vector<disc_image_known_dump> dumps;

    CKnownDumps() {
        for (const disc_image::KnownDump& dump : disc_image::known_good_dumps()) {
            disc_image_known_dump copy{};
            copy.game_id = dump.game_id;
            copy.title = dump.title;
            copy.size = dump.size;
            copy.crc32 = dump.crc32;
            std::memcpy(copy.md5, dump.md5.data(), sizeof copy.md5);
            std::memcpy(copy.sha1, dump.sha1.data(), sizeof copy.sha1);
            dumps.push_back(copy);
        }
    }
};
static_assert(sizeof(disc_image_known_dump::md5) ==
              std::tuple_size_v<decltype(disc_image::KnownDump::md5)>);
static_assert(sizeof(disc_image_known_dump::sha1) ==
              std::tuple_size_v<decltype(disc_image::KnownDump::sha1)>);

// Null when the copies cannot be made for want of memory; asked again on the next call.
const CKnownDumps* known_dumps() noexcept {
    try {
        static const CKnownDumps copies;
        return &copies;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

#define DISC_IMAGE_TEXT(value) #value
#define DISC_IMAGE_VERSION_TEXT(major, minor, patch) \
    DISC_IMAGE_TEXT(major) "." DISC_IMAGE_TEXT(minor) "." DISC_IMAGE_TEXT(patch)
#if !defined(DISC_IMAGE_VERSION_MAJOR) || !defined(DISC_IMAGE_VERSION_MINOR) || \
    !defined(DISC_IMAGE_VERSION_PATCH)
#error "the build defines the version this file reports (PROJECT_VERSION)"
#endif
constexpr char kVersion[] = DISC_IMAGE_VERSION_TEXT(
    DISC_IMAGE_VERSION_MAJOR, DISC_IMAGE_VERSION_MINOR, DISC_IMAGE_VERSION_PATCH);
// Room for minor and patch versions up to 999 each.
constexpr std::uint32_t kVersionPart = 1000;
static_assert(DISC_IMAGE_VERSION_MINOR < kVersionPart && DISC_IMAGE_VERSION_PATCH < kVersionPart);
constexpr std::uint32_t kVersionNumber =
    (DISC_IMAGE_VERSION_MAJOR * kVersionPart + DISC_IMAGE_VERSION_MINOR) * kVersionPart +
    DISC_IMAGE_VERSION_PATCH;

}  // namespace

extern "C" {

const disc_image_known_dump* disc_image_known_good_dump(uint32_t index) {
    const CKnownDumps* copies = known_dumps();
    if (copies == nullptr || index >= copies->dumps.size()) {
        return nullptr;
    }
    return &copies->dumps[index];
}

const disc_image_known_dump* disc_image_find_good_dump(const disc_image_digest* digest) {
    const CKnownDumps* copies = known_dumps();
    if (digest == nullptr || copies == nullptr) {
        return nullptr;
    }
    disc_image::Digest asked;
    asked.size = digest->size;
    asked.crc32 = digest->crc32;
    std::memcpy(asked.sha1.data(), digest->sha1, asked.sha1.size());
    asked.has_md5 = digest->has_md5 != 0;
    std::memcpy(asked.md5.data(), digest->md5, asked.md5.size());
    const disc_image::KnownDumps dumps = disc_image::known_good_dumps();
    const disc_image::KnownDump* found = disc_image::find_dump(asked, dumps);
    if (found == nullptr) {
        return nullptr;
    }
    return &copies->dumps[static_cast<std::size_t>(found - dumps.begin())];
}

disc_image_error disc_image_verify(disc_image_reader* reader, uint32_t threads, int md5,
                                   disc_image_digest_progress progress, void* progress_context,
                                   disc_image_verdict* verdict) {
    if (reader == nullptr || verdict == nullptr) {
        return DISC_IMAGE_ERROR_NULL_ARGUMENT;
    }
    return using_handle(*reader, [&]() -> disc_image_error {
        *verdict = disc_image_verdict{};
        const CKnownDumps* copies = known_dumps();
        if (copies == nullptr) {
            return DISC_IMAGE_ERROR_OUT_OF_MEMORY;
        }
        DigestCall call{*reader, progress, progress_context};
        disc_image::Verdict decided;
        Error error = Error::None;
        const bool good =
            disc_image::verify(reader->reader, call.options(threads, md5), decided, error);
        disc_image_verdict copy{};
        to_c(decided.info, copy.info);
        const bool read_to_end = good || error == Error::DiscNotGoodDump;
        if (read_to_end && !reader->closed) {
            copy.digest = to_c(decided.digest);
        }
        if (good && !reader->closed) {
            const disc_image::KnownDump* first = disc_image::known_good_dumps().begin();
            copy.dump = &copies->dumps[static_cast<std::size_t>(decided.dump - first)];
        }
        *verdict = copy;
        return call.outcome(error);
    });
}

const char* disc_image_version(void) {
    return kVersion;
}

uint32_t disc_image_version_number(void) {
    return kVersionNumber;
}

}  // extern "C"
