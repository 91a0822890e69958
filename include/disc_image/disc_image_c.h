// The disc_image library for C and for any language that calls C functions: open a GameCube disc
// image of Star Fox Assault (plain, CISO, GCZ, WDF, WBFS, WIA or RVZ), read any byte of its disc,
// and read and check its header. C99, and C++ alike.
//
// Every function returns a disc_image_error: DISC_IMAGE_ERROR_NONE on success, else why it failed,
// with its text from disc_image_error_message. A null handle or a null pointer where one is
// required fails with DISC_IMAGE_ERROR_NULL_ARGUMENT and changes nothing. No function keeps a
// pointer it was given beyond the call, except the callbacks' context (disc_image_open_callbacks,
// disc_image_open_concurrent_callbacks).
#ifndef DISC_IMAGE_DISC_IMAGE_C_H
#define DISC_IMAGE_DISC_IMAGE_C_H

#include <stddef.h>
#include <stdint.h>
#ifdef _WIN32
#include <wchar.h>
#endif

#include "disc_image/disc_image_errors.h"

// What the library exports. On Windows the DLL's .def file lists its exports, so that nothing but
// these functions leaves it, and the import library serves DLL callers without dllimport.
#if defined(_WIN32) || defined(DISC_IMAGE_STATIC_DEFINE) || !defined(__GNUC__)
#define DISC_IMAGE_C_API
#else
#define DISC_IMAGE_C_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Why a call failed. Below 1000 these are the values of the C++ disc_image::Error, each named
// DISC_IMAGE_ERROR_ and its NAME in disc_image_errors.h, which gives its value and its text
// (DISC_IMAGE_ERROR_CISO_HEADER_TRUNCATED, DISC_IMAGE_ERROR_WIA_GROUP_UNDECODABLE); the C
// interface's own failures start at 1000. Values never change; new failures take new values, so
// a caller that switches on them keeps a default case.
typedef uint32_t disc_image_error;
#define DISC_IMAGE_MAKE_C_CONSTANT(name, c_name, value, message) DISC_IMAGE_ERROR_##c_name = value,
enum {
    DISC_IMAGE_ALL_ERRORS(DISC_IMAGE_MAKE_C_CONSTANT)
    // The C interface's own.
    DISC_IMAGE_ERROR_NULL_ARGUMENT = 1000,
    DISC_IMAGE_ERROR_BUFFER_TOO_SMALL = 1001,
    DISC_IMAGE_ERROR_UNEXPECTED = 1002
};
#undef DISC_IMAGE_MAKE_C_CONSTANT

// The container of an opened image; the values of the C++ disc_image::Format. Values never
// change; new containers take new values.
typedef uint32_t disc_image_format;
enum {
    DISC_IMAGE_FORMAT_ISO = 0,
    DISC_IMAGE_FORMAT_CISO = 1,
    DISC_IMAGE_FORMAT_GCZ = 2,
    DISC_IMAGE_FORMAT_WDF = 3,
    DISC_IMAGE_FORMAT_WBFS = 4,
    DISC_IMAGE_FORMAT_WIA = 5,
    DISC_IMAGE_FORMAT_RVZ = 6
};

// An open image. Made by a disc_image_open_* function, released by disc_image_close; one handle
// serves one thread at a time (a read may change what it caches), and different handles may be
// used from different threads at once.
typedef struct disc_image_reader disc_image_reader;

// The image's bytes, for disc_image_open_callbacks and disc_image_open_concurrent_callbacks:
// copies exactly `length` bytes from `offset` into `buffer` and returns nonzero, or returns 0. It
// must not unwind through the library (no C++ exception, no longjmp).
typedef int (*disc_image_read_function)(void* context, uint64_t offset, void* buffer,
                                        uint32_t length);

// Opens the image file at `path`, UTF-8 on every platform. The size of the file it opened is
// measured as it is opened and bounds every read; the handle owns the file until disc_image_close.
// On success `*reader` is the new handle; on failure it is set to NULL (when `reader` is not null)
// and the error says why: DISC_IMAGE_ERROR_FILE_UNOPENABLE also for a path that is not valid UTF-8
// on Windows.
DISC_IMAGE_C_API disc_image_error disc_image_open_path(const char* path,
                                                       disc_image_reader** reader);

#ifdef _WIN32
// disc_image_open_path for a path in Windows' own UTF-16.
DISC_IMAGE_C_API disc_image_error disc_image_open_wide_path(const wchar_t* path,
                                                            disc_image_reader** reader);
#endif

// Opens an image read through `read`, handed `context` unchanged on every call; `context` must
// outlive the handle. `size` is the image's size in bytes, and 0 states none: then nothing is
// bounded by it. `read` is called from one thread at a time, the whole-disc digest's included,
// so it may move a shared position (seek, then read). On failure `*reader` is set to NULL (when
// `reader` is not null) and the error says why.
DISC_IMAGE_C_API disc_image_error disc_image_open_callbacks(void* context, uint64_t size,
                                                            disc_image_read_function read,
                                                            disc_image_reader** reader);

// disc_image_open_callbacks for a `read` that may be called from several threads at once, as
// positioned reads (pread, ReadFile with an offset) may: then disc_image_digest_disc reads and
// decodes on several threads. `read`, and whatever of `context` it touches, must be safe so.
DISC_IMAGE_C_API disc_image_error disc_image_open_concurrent_callbacks(
    void* context, uint64_t size, disc_image_read_function read, disc_image_reader** reader);

// Releases the handle and what it owns (its file). A null handle is ignored. Called from a
// callback of a call on the same handle (the progress of disc_image_digest_disc or
// disc_image_verify, or the handle's read function), it frees nothing yet: the handle is marked
// closed, a digest stops at its next progress report with DISC_IMAGE_ERROR_DIGEST_STOPPED, and
// the handle is freed as the call returns. The caller must not use the handle after closing it.
DISC_IMAGE_C_API void disc_image_close(disc_image_reader* reader);

// Copies `length` bytes of the disc from disc offset `offset` into `buffer` (which may be null
// only when `length` is 0). Fails past the disc's stated size, even for `length` 0; a failed
// read may already have written part of the buffer.
DISC_IMAGE_C_API disc_image_error disc_image_read(disc_image_reader* reader, uint64_t offset,
                                                  void* buffer, uint32_t length);

// The container of the open image into `*format`. On failure `*format` is left untouched.
DISC_IMAGE_C_API disc_image_error disc_image_get_format(const disc_image_reader* reader,
                                                        disc_image_format* format);

// The size of the disc inside the image where the container states it (a plain image's is the
// file's size, WBFS's that of a GameCube disc), else 0 (CISO), into `*size`. On failure `*size` is
// left untouched.
DISC_IMAGE_C_API disc_image_error disc_image_get_disc_size(const disc_image_reader* reader,
                                                           uint64_t* size);

// Where the last failed read of the handle failed: its error (DISC_IMAGE_ERROR_NONE when no read
// has failed since the handle was opened), the disc offset of the piece it was reading, and,
// when `in_block` is 1, the number of the container's block or group it failed in (`in_block`
// is 0 and `block` 0 otherwise). A read that succeeds leaves it as it was; after a failed
// digest it is the digest's first failure in disc order.
typedef struct disc_image_read_failure {
    disc_image_error error;
    uint32_t in_block;
    uint64_t offset;
    uint64_t block;
} disc_image_read_failure;

// The handle's last read failure into `*failure`. On failure `*failure` is left untouched.
DISC_IMAGE_C_API disc_image_error disc_image_get_last_failure(const disc_image_reader* reader,
                                                              disc_image_read_failure* failure);

#define DISC_IMAGE_GAME_ID_SIZE 6
#define DISC_IMAGE_INTERNAL_NAME_SIZE 32
#define DISC_IMAGE_REGION_CAPACITY 8

// What a disc header says, with the container it came in and the image's size. Each string is
// NUL-terminated, with zeros after it to the array's end.
typedef struct disc_image_info {
    // The disc's 6 ID bytes; a byte of them may itself be NUL.
    char game_id[DISC_IMAGE_GAME_ID_SIZE + 1];
    // The name field without its trailing NUL and space bytes: its length is that of the bytes up
    // to the last one that is not NUL. The bytes are the disc's own and need not be UTF-8.
    char internal_name[DISC_IMAGE_INTERNAL_NAME_SIZE + 1];
    // "USA", "Japan", "Europe" or "Unknown".
    char region[DISC_IMAGE_REGION_CAPACITY];
    uint32_t revision;  // 0 to 255
    disc_image_format format;
    uint64_t size_bytes;  // the image's size; for a container, the container's
} disc_image_info;

// Reads the header of any GameCube disc into `*info`. On failure `*info` is left untouched.
DISC_IMAGE_C_API disc_image_error disc_image_read_disc_header(disc_image_reader* reader,
                                                              disc_image_info* info);

// disc_image_read_disc_header, accepting only Star Fox Assault (game ID GF7E01): otherwise
// DISC_IMAGE_ERROR_WRONG_GAME. On failure `*info` is left untouched.
DISC_IMAGE_C_API disc_image_error disc_image_inspect(disc_image_reader* reader,
                                                     disc_image_info* info);

// The size, CRC-32, SHA-1 and, when asked for, MD5 of a disc's bytes (the bytes of its plain
// image).
typedef struct disc_image_digest {
    uint64_t size;
    uint32_t crc32;
    uint32_t has_md5;  // nonzero when `md5` holds the MD5
    unsigned char sha1[20];
    unsigned char md5[16];
} disc_image_digest;

// Told after each piece of the disc is hashed, on the thread that called disc_image_digest_disc
// or disc_image_verify, with the bytes hashed so far and the bytes in all; returns nonzero to go
// on, 0 to stop. It must not unwind through the library. What it may do with the handle being
// digested: read it (disc_image_read, disc_image_inspect, disc_image_read_disc_header and the
// getters work as they do outside), and close it (disc_image_close, which stops the digest and
// frees the handle once the digest returns). A digest or verification of the same handle from
// inside it is refused with DISC_IMAGE_ERROR_READER_BUSY.
typedef int (*disc_image_digest_progress)(void* context, uint64_t done, uint64_t total);

// The number of bytes disc_image_digest reads into `*size`: the disc's stated size, or a
// GameCube disc's 1,459,978,240 bytes when it states none. On failure `*size` is left untouched.
DISC_IMAGE_C_API disc_image_error disc_image_get_digest_size(const disc_image_reader* reader,
                                                             uint64_t* size);

// Reads every byte of the image's disc, with every check its container stores for them, and
// hashes it into `*digest`: with MD5 too when `md5` is nonzero, on `threads` threads (0: as many
// as suit the container) where the image was opened by path or with
// disc_image_open_concurrent_callbacks, and on one reading thread where it was opened with
// disc_image_open_callbacks. `progress` may be null; otherwise it is handed `progress_context`
// unchanged. Fails with the container's own error, or DISC_IMAGE_ERROR_DIGEST_STOPPED when
// `progress` said stop or closed the handle; on failure `*digest` is left untouched.
DISC_IMAGE_C_API disc_image_error disc_image_digest_disc(disc_image_reader* reader,
                                                         uint32_t threads, int md5,
                                                         disc_image_digest_progress progress,
                                                         void* progress_context,
                                                         disc_image_digest* digest);

// Room for the report of any disc_image_info, its terminating NUL included.
#define DISC_IMAGE_REPORT_CAPACITY 512

// The one-line JSON report of `*info`, as the tarnquill program prints it (without the newline),
// NUL-terminated into `buffer` of `capacity` bytes; DISC_IMAGE_REPORT_CAPACITY always suffices.
// Fails with DISC_IMAGE_ERROR_BUFFER_TOO_SMALL when the report does not fit, and then writes
// nothing.
DISC_IMAGE_C_API disc_image_error disc_image_report(const disc_image_info* info, char* buffer,
                                                    size_t capacity);

// The container's name as the report gives it ("CISO" for DISC_IMAGE_FORMAT_CISO); "ISO" for
// any value this version does not know. Never null; the text is static.
DISC_IMAGE_C_API const char* disc_image_format_name(disc_image_format format);

// The one-line English text of `error`, as the tarnquill program prints it; empty for
// DISC_IMAGE_ERROR_NONE, and that of DISC_IMAGE_ERROR_DISC_UNREADABLE for a value this version
// does not know. Never null; the text is static.
DISC_IMAGE_C_API const char* disc_image_error_message(disc_image_error error);

// The name of `error`'s constant without DISC_IMAGE_ERROR_ ("FILE_SIZE_UNREADABLE" for
// DISC_IMAGE_ERROR_FILE_SIZE_UNREADABLE, "NONE" for DISC_IMAGE_ERROR_NONE), for every value of
// disc_image_errors.h and the C interface's own; NULL for a value this version does not know.
// The text is static.
DISC_IMAGE_C_API const char* disc_image_error_name(disc_image_error error);

// The known good dumps, for a verdict on a digest.

// A known good dump of a disc: its game ID and title (NUL-terminated, static), its size and the
// hashes of its bytes.
typedef struct disc_image_known_dump {
    const char* game_id;
    const char* title;
    uint64_t size;
    uint32_t crc32;
    unsigned char md5[16];
    unsigned char sha1[20];
} disc_image_known_dump;

// The good dump at `index` of those of the discs this version identifies, counted from 0; NULL
// past the last one. The dump is static.
DISC_IMAGE_C_API const disc_image_known_dump* disc_image_known_good_dump(uint32_t index);

// The good dump whose size, CRC-32 and SHA-1 (and MD5, where `*digest` has one) are those of
// `*digest`; NULL when none is, or when `digest` is null. The dump is static.
DISC_IMAGE_C_API const disc_image_known_dump* disc_image_find_good_dump(
    const disc_image_digest* digest);

// What disc_image_verify decided of a disc, as far as it got.
typedef struct disc_image_verdict {
    disc_image_info info;      // the disc header's, once the disc is inspected; else zeros
    disc_image_digest digest;  // the disc's, once it is read to its end; else zeros
    // The good dump that `digest` is, as disc_image_find_good_dump gives it; else NULL.
    const disc_image_known_dump* dump;
} disc_image_verdict;

// Decides what `tarnquill --verify-image` decides of the image, each check ending the work
// before anything more is read: disc_image_inspect's checks; NKit's mark in the header
// (DISC_IMAGE_ERROR_DISC_IS_NKIT); the digest size against the good dumps of the disc's game
// (DISC_IMAGE_ERROR_DISC_SIZE_MISMATCH); then disc_image_digest_disc with `threads`, `md5`,
// `progress` and `progress_context`, which fails with its own error, and the digest's
// comparison with the good dumps: DISC_IMAGE_ERROR_NONE for the good dump,
// DISC_IMAGE_ERROR_DISC_NOT_GOOD_DUMP for any other disc. `*verdict` is written on every return
// but DISC_IMAGE_ERROR_NULL_ARGUMENT, with what was decided before any failure: for
// DISC_IMAGE_ERROR_DISC_NOT_GOOD_DUMP the info and the digest, so that its hashes can be shown.
// `progress` is told (0, total) once the checks before the digest have passed.
DISC_IMAGE_C_API disc_image_error disc_image_verify(disc_image_reader* reader, uint32_t threads,
                                                    int md5, disc_image_digest_progress progress,
                                                    void* progress_context,
                                                    disc_image_verdict* verdict);

// The library's version: which functions a caller may use.

// The version of the library that is loaded, as "<major>.<minor>.<patch>" ("2.6.0"). Never
// null; the text is static. Libraries before 2.5.0 have neither this function nor the next: a
// program that loads the library at run time looks for them first.
DISC_IMAGE_C_API const char* disc_image_version(void);

// The same version as one number, major * 1000000 + minor * 1000 + patch (2006000 for 2.6.0),
// so that versions compare as numbers.
DISC_IMAGE_C_API uint32_t disc_image_version_number(void);

#ifdef __cplusplus
}
#endif

#endif
