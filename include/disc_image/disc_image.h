// Reading and identifying GameCube disc images of Star Fox Assault, plain or in a CISO, GCZ, WDF,
// WBFS, WIA or RVZ container: any byte of a GameCube disc through its container, and its header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "disc_image/disc_image_errors.h"
#include "disc_image/disc_image_export.h"

namespace disc_image {

// Where image bytes come from. The Source owns nothing: `context` is handed back unchanged to
// every `read` and must outlive every read made through a Reader that holds this Source. Its
// `read` is called from one thread at a time unless the Reader is opened with
// Concurrency::Concurrent.
struct Source {
    void* context = nullptr;
    // Total bytes in the source; 0 states no size, and then nothing is bounded by it.
    std::uint64_t size = 0;
    // Copies exactly `length` bytes from `offset` into `buffer`, or returns false.
    bool (*read)(void* context, std::uint64_t offset, void* buffer, std::uint32_t length) = nullptr;
};

// The container of an opened image. Values never change; new containers take new values.
enum class Format : std::uint32_t {
    Iso = 0,   // plain image: a logical offset is the source offset
    Ciso = 1,  // block-sparse CISO container
    Gcz = 2,   // block-compressed GCZ container
    Wdf = 3,   // WDF container (versions 1 and 2): stored runs and a chunk table
    Wbfs = 4,  // WBFS file holding one disc
    Wia = 5,   // WIA container, for GameCube discs
    Rvz = 6,   // RVZ container, for GameCube discs
};

// Whether a Source's `read` may be called from several threads at once, as positioned reads
// (pread, ReadFile with an offset) may; one that moves a shared position (seek, then read) may
// not. Concurrent lets the whole-disc digest read on several threads.
enum class Concurrency : std::uint32_t {
    Serial = 0,
    Concurrent = 1,
};

// Why an operation failed; `message` gives its text. Each failure is listed once, with its value
// and its text, in disc_image_errors.h (one row there gives both WiaGroupUndecodable and
// RvzGroupUndecodable). Values never change; new failures take new values.
enum class Error : std::uint32_t {
#define DISC_IMAGE_MAKE_ENUMERATOR(name, c_name, value, message) name = value,
    DISC_IMAGE_ALL_ERRORS(DISC_IMAGE_MAKE_ENUMERATOR)
#undef DISC_IMAGE_MAKE_ENUMERATOR
};

// Where the last failed read of a Reader failed: the disc offset of the first byte the source
// would not give where the container stores the bytes as they are, else of the first byte of the
// read inside the block or group that failed (for a digest, that block's start); and, where the
// failure was in a block or group of the container, that block's number.
struct ReadFailure {
    Error error = Error::None;
    std::uint64_t offset = 0;
    std::uint64_t block = 0;
    bool in_block = false;
};

// An opened image, serving the logical bytes of the disc inside it whatever the container.
// A default-constructed Reader is unbound and reads nothing. One Reader serves one thread at a
// time: a read may change its state (it keeps the blocks it last decompressed). No function of
// the library throws: every failure, running out of memory included, is an Error.
class DISC_IMAGE_EXPORT Reader {
  public:
    Reader() noexcept;
    ~Reader();
    Reader(Reader&& other) noexcept;
    Reader& operator=(Reader&& other) noexcept;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Binds `source` and decides and checks its container. On failure `error` says why and the
    // reader reads nothing until it is opened again. From the progress callback of a digest of
    // this reader, the open is refused with ReaderBusy and the reader is left as it was.
    [[nodiscard]] bool open(Source source, Error& error);
    // `open`, saying whether `source` may be read from several threads at once; the open above
    // is Concurrency::Serial.
    [[nodiscard]] bool open(Source source, Concurrency concurrency, Error& error);

    // Opens the file at `path` (any path the platform takes, wide on Windows) with the library's
    // own source, then checks its container as `open` does. The file is opened without waiting
    // (a FIFO never blocks it), then the size of what was opened is measured, and every read is
    // bounded by it: FileSizeUnreadable when it is not a regular file or is empty, FileUnopenable
    // when the file cannot be opened for reading. The Reader owns the file until
    // it is opened again or destroyed; its reads are positioned, safe from several threads.
    [[nodiscard]] bool open_file(const std::filesystem::path& path, Error& error);

    // Whether the last open succeeded, so that reads can be served.
    bool is_open() const noexcept;

    // Copies `length` logical disc bytes from logical `offset` into `buffer`. Fails past the
    // disc's stated size, and on an unbound or failed Reader (DiscUnreadable). A failed read may
    // already have written part of the buffer; the next read starts afresh, so that it gives the
    // same result as on a Reader that has read nothing yet.
    [[nodiscard]] bool read(std::uint64_t offset, void* buffer, std::uint32_t length, Error& error);

    // Where the last read that failed failed; error None when none has since the last open.
    ReadFailure last_failure() const noexcept;

    // The container of the opened image; Iso when unbound or when open failed.
    Format format() const noexcept;
    // The size of the disc inside the image where the container states it (a plain image's is
    // the source's size, WBFS's that of a GameCube disc); 0 when it states none (CISO, or an
    // unbound Reader): then every offset reads, as zeros where nothing is stored.
    std::uint64_t disc_size() const noexcept;

  private:
    friend struct ReaderAccess;
    struct State;
    std::unique_ptr<State> state_;
};

// What a disc header says, with the container it came in and the source's size.
struct Info {
    std::string game_id;
    std::string internal_name;  // the name field without trailing NUL and space bytes
    std::string region;
    unsigned int revision = 0;  // 0 to 255; not a char type, so that streams print a number
    Format format = Format::Iso;
    std::uint64_t size_bytes = 0;  // the source's size; for a container, the container's
};

// Reads the header of any GameCube disc into `info`. On failure `info` is left untouched; memory
// for its strings that cannot be had is OutOfMemory. Never throws.
[[nodiscard]] DISC_IMAGE_EXPORT bool read_disc_header(Reader& reader, Info& info,
                                                      Error& error) noexcept;

// read_disc_header, accepting only Star Fox Assault (game ID GF7E01). On failure `info` is left
// untouched. Never throws.
[[nodiscard]] DISC_IMAGE_EXPORT bool inspect(Reader& reader, Info& info, Error& error) noexcept;

// The container's name as the report gives it ("CISO" for Format::Ciso), "ISO" for any value this
// version does not know.
DISC_IMAGE_EXPORT const char* format_name(Format format);

// The one-line English text of `error`, as the tarnquill program prints it; empty for None.
DISC_IMAGE_EXPORT const char* message(Error error);

// The one-line JSON report of `info`, without a trailing newline; empty, which no report is,
// when the memory for it cannot be had. Never throws.
DISC_IMAGE_EXPORT std::string to_json(const Info& info) noexcept;

// The size of every GameCube disc; a container that states no size is read to it.
constexpr std::uint64_t kGameCubeDiscSize = 1459978240;

// The size, CRC-32, SHA-1 and, when asked for, MD5 of a disc's bytes (the bytes of its plain
// image), the hashes in the order they are printed.
struct Digest {
    std::uint64_t size = 0;
    std::uint32_t crc32 = 0;
    std::array<unsigned char, 20> sha1{};
    bool has_md5 = false;
    std::array<unsigned char, 16> md5{};
};

// Told after each step of the disc is hashed, on the thread that called `digest`, with the
// bytes hashed so far and the bytes in all; returning false stops the digest. The callback may
// read through the Reader being digested, and ask its format, sizes and last failure: the
// digest's readers decode through handles of their own, and read its source from other threads
// only where it was opened Concurrency::Concurrent. An open or a digest of that Reader from the
// callback is refused with ReaderBusy. The Reader must not be moved, assigned or destroyed
// before `digest` returns.
using DigestProgress = bool (*)(void* context, std::uint64_t done, std::uint64_t total);

struct DigestOptions {
    // Threads that read and decode the disc; 0: one per core where the container is decoded
    // (GCZ, WIA, RVZ), a few where its reads are copies.
    unsigned threads = 0;
    bool md5 = false;  // MD5 as well, which costs more than the other two together
    DigestProgress progress = nullptr;
    void* progress_context = nullptr;  // handed back unchanged to `progress`
};

// The size `digest` reads: the disc's stated size, or kGameCubeDiscSize when it states none.
DISC_IMAGE_EXPORT std::uint64_t digest_size(const Reader& reader) noexcept;

// Reads every byte of the opened image's disc, with every check its container stores for them,
// and hashes it into `digest`. Its readers each decode through a handle of their own over the
// container `reader` opened, within 240 MiB whatever its blocks and the threads (112 MiB in
// WebAssembly, whose host takes memory of its own beside the module's); with one thread, the
// calling thread reads and hashes. On failure `error` is the container's own error,
// DigestStopped when `progress` said stop, or ReaderBusy when called from the progress callback
// of a digest of the same reader; `digest` is then left untouched, and `last_failure` says
// where the disc failed to read, the same place whatever the number of threads. A digest that
// succeeds leaves `last_failure` as it was. Never throws.
[[nodiscard]] DISC_IMAGE_EXPORT bool digest(Reader& reader, const DigestOptions& options,
                                            Digest& digest, Error& error) noexcept;

// A known good dump of a disc: its title, its size and the hashes of its bytes.
struct KnownDump {
    const char* game_id;
    const char* title;
    std::uint64_t size;
    std::uint32_t crc32;
    std::array<unsigned char, 16> md5;
    std::array<unsigned char, 20> sha1;
};

// A list of known dumps, as a range.
struct KnownDumps {
    const KnownDump* entries = nullptr;
    std::size_t count = 0;
    const KnownDump* begin() const { return entries; }
    const KnownDump* end() const { return entries + count; }
};

// The good dumps of the discs this version identifies.
DISC_IMAGE_EXPORT KnownDumps known_good_dumps() noexcept;

// The entry of `dumps` whose size, CRC-32 and SHA-1 (and MD5, where the digest has one) are
// `digest`'s, or null.
DISC_IMAGE_EXPORT const KnownDump* find_dump(const Digest& digest, KnownDumps dumps) noexcept;

// What a verification decided of a disc, as far as it got.
struct Verdict {
    Info info;                        // the disc header's, once the disc is inspected
    Digest digest;                    // the disc's, once it is read to its end
    const KnownDump* dump = nullptr;  // the good dump of known_good_dumps() that `digest` is
};

// Decides what `tarnquill --verify-image` decides of the opened image, each check ending the
// work before anything more is read: `inspect`'s checks; NKit's mark in the header
// (DiscIsNkit); the size `digest` would read against the good dumps of the disc's game
// (DiscSizeMismatch); then the digest of every byte with `options`, which fails with its own
// error, and its comparison with the good dumps (DiscNotGoodDump, with `verdict.digest` filled in
// so that its hashes can be shown). `verdict` is reset first and then holds what was decided
// before any failure. `options.progress` is told (0, total) once the checks before the digest
// have passed, then as `digest` tells it. Never throws.
[[nodiscard]] DISC_IMAGE_EXPORT bool verify(Reader& reader, const DigestOptions& options,
                                            Verdict& verdict, Error& error) noexcept;

}  // namespace disc_image
