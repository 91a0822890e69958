/* Reads every image that write_test_images wrote through the C interface, by path, through
 * callbacks, through concurrent callbacks over the file's bytes in memory (and, on Windows, by a
 * UTF-16 path), and fails unless each gives what the C++ library gave: the same errors, format,
 * disc size, report, bytes and digest. Then calls every function with a null handle or pointer,
 * and checks the version. Usage: check_images <directory holding images.tsv>
 */
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "disc_image/disc_image_c.h"

#ifdef _WIN32
#include <windows.h>
#endif

/* Each line of the table drives one pass: main splits it into fields, and check_image opens the
   named file several ways, handing each open reader to check_open_image, which in turn calls
   check_digest. The expected values stay text, so results are formatted and compared as strings. A
   mismatch goes through fail, which prints it, counts it in the shared failures counter and lets
   the run go on. The null-argument and version checks run after the table, since the former need
   the path of an image that inspects without error. The counter then decides the exit status. */
enum { kFieldCount = 13, kLineCapacity = 8192, kPathCapacity = 4096 };

/* Raised by fail and read at the end of main. Its address also serves check_null_arguments as a
   pointer value that is neither NULL nor a handle. */
static int failures = 0;

/* Returns to its caller, so one run reports as many mismatches as it meets. Callers that cannot go
   on after a failure must return themselves. */
static void fail(const char* image, const char* what, const char* expected, const char* got) {
    fprintf(stderr, "%s: %s: expected [%s], got [%s]\n", image, what, expected, got);
    ++failures;
}

/* The expected code is decimal text, as in the table, and is compared as a string: "7" matches
   code 7, while "07" would not. */
static void expect_error(const char* image, const char* what, const char* expected,
                         disc_image_error got) {
    char text[16];
    snprintf(text, sizeof text, "%lu", (unsigned long)got);
    if (strcmp(expected, text) != 0) {
        fail(image, what, expected, text);
    }
}

static void expect_text(const char* image, const char* what, const char* expected,
                        const char* got) {
    if (strcmp(expected, got) != 0) {
        fail(image, what, expected, got);
    }
}

static void expect_number(const char* image, const char* what, const char* expected,
                          unsigned long long got) {
    /* The largest 64-bit value has 20 digits, so 32 characters leave room for it and the NUL. */
    char text[32];
    snprintf(text, sizeof text, "%llu", got);
    expect_text(image, what, expected, text);
}

/* The image file as callbacks: a stdio stream, measured once. */
typedef struct {
    /* The stream has a single file position that read_stream moves, so two reads must not overlap.
       That is why this context goes to disc_image_open_callbacks and not to the concurrent
       variant. */
    FILE* file;
    /* Handed to the library as the image's size; read_stream itself does not consult it. */
    uint64_t size;
} stream;

static int read_stream(void* context, uint64_t offset, void* buffer, uint32_t length) {
    stream* s = (stream*)context;
    /* fseek takes a long, which is 32 bits on some platforms, Windows among them. An offset that
       does not fit is refused before the cast could change it and read from the wrong place. */
    if (offset > (uint64_t)LONG_MAX || fseek(s->file, (long)offset, SEEK_SET) != 0) {
        return 0;
    }
    /* A short read counts as a failure: asked for 512 bytes with 100 left, fread returns 100 and
       the callback answers 0. A length of 0 compares equal and succeeds. */
    return fread(buffer, 1, length, s->file) == length;
}

static FILE* open_stream(const char* path) {
#ifdef _WIN32
    /* The C runtime's fopen takes the ANSI code page, not UTF-8. */
    wchar_t wide[kPathCapacity];
    /* The length -1 makes the call convert the terminating NUL too, so wide is a complete string.
       Malformed UTF-8 or a path too long for the buffer gives 0, and the caller sees the same NULL
       as for a failed open. */
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, kPathCapacity) == 0) {
        return NULL;
    }
    return _wfopen(wide, L"rb");
#else
    return fopen(path, "rb");
#endif
}

/* The image file's bytes in memory as callbacks that any number of threads may call at once. */
typedef struct {
    /* Allocated and freed by check_image; it has to outlive the reader whose callback copies from
       it. */
    unsigned char* bytes;
    uint64_t size;
} memory;

static int read_memory(void* context, uint64_t offset, void* buffer, uint32_t length) {
    /* Nothing reached through the context is modified and no position is kept, which is what lets
       several threads read at once. */
    const memory* m = (const memory*)context;
    /* Comparing against the remainder avoids overflow in offset + length, and the first test keeps
       the subtraction from wrapping. With a size of 100, offset 90 and length 20 fail because 20 >
       10, while offset 100 and length 0 pass. */
    if (offset > m->size || length > m->size - offset) {
        return 0;
    }
    memcpy(buffer, m->bytes + offset, length);
    return 1;
}

/* What disc_image_digest_disc's progress was told. */
typedef struct {
    /* Counts calls since the caller last set it to 0. */
    unsigned long calls;
    /* This and total hold the values of the latest call, so after a finished digest they show its
       end. */
    uint64_t done;
    uint64_t total;
    /* Set by the caller beforehand and returned from each call: nonzero lets the digest continue,
       0 stops it. */
    int go_on;
} progress_seen;

static int note_progress(void* context, uint64_t done, uint64_t total) {
    progress_seen* seen = (progress_seen*)context;
    ++seen->calls;
    seen->done = done;
    seen->total = total;
    return seen->go_on;
}

/* The caller's text must hold 2 * size + 1 characters: two digits for each byte and the NUL. */
static void to_hex(const unsigned char* bytes, size_t size, char* text) {
    static const char kDigits[] = "0123456789abcdef";
    size_t i;
    for (i = 0; i < size; ++i) {
        /* The high half of the byte comes first, so 0xAF becomes "af". */
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    text[2 * size] = '\0';
}

/* The digest with MD5 against the C++ library's, told to the end; and stopped at once by its
 * progress. */
static void check_digest(const char* image, const char* how, disc_image_reader* reader,
                         char** field) {
    disc_image_digest digest;
    /* Starts with go_on at 1, so that the first digest runs to its end. */
    progress_seen seen = {0, 0, 0, 1};
    uint64_t size = 0;
    /* Room for the 20 bytes of a SHA-1 as 40 digits and the NUL; md5 below likewise holds 16 bytes
       as 32 digits. */
    char sha1[41];
    char md5[33];
    char text[128];
    char what[64];
    disc_image_error error;

    /* A dash in the table means that it has no digest to compare for this image. */
    if (strcmp(field[11], "-") == 0) {
        return;
    }
    snprintf(what, sizeof what, "%s: digest", how);
    error = disc_image_digest_disc(reader, 0, 1, note_progress, &seen, &digest);
    expect_error(image, what, field[11], error);
    /* Where the table expects an error, the check above has already compared it, and there is no
       digest to format. */
    if (error != DISC_IMAGE_ERROR_NONE) {
        return;
    }
    to_hex(digest.sha1, sizeof digest.sha1, sha1);
    to_hex(digest.md5, sizeof digest.md5, md5);
    /* Builds the table's own layout: size, CRC-32, SHA-1 and MD5, parted by single spaces. The CRC
       is padded to eight digits, so 0x1a2b is written 00001a2b; without the padding a small CRC
       would not match. */
    snprintf(text, sizeof text, "%llu %08lx %s %s", (unsigned long long)digest.size,
             (unsigned long)digest.crc32, sha1, md5);
    expect_text(image, what, field[12], text);
    expect_number(image, "digest has MD5", "1", digest.has_md5);

    snprintf(what, sizeof what, "%s: digest size", how);
    /* The size that can be asked for separately must agree with the one the digest reports. It is
       also the yardstick for the progress check below. */
    expect_error(image, what, "0", disc_image_get_digest_size(reader, &size));
    if (size != digest.size) {
        fail(image, what, "the digest's size", "another");
    }
    snprintf(what, sizeof what, "%s: progress at the end", how);
    /* The last call must have reported done equal to total, and both equal to the digest size. The
       calls test also catches a progress that was never called. */
    if (seen.calls == 0 || seen.done != size || seen.total != size) {
        fail(image, what, "told every byte", "not told so");
    }

    /* Reusing the same record, this makes the next progress call answer 0; clearing calls makes
       the count below cover the second run alone. */
    seen.go_on = 0;
    seen.calls = 0;
    snprintf(what, sizeof what, "%s: digest stopped", how);
    /* Code 7 is the expected answer to a progress that stops. This run asks for one thread and no
       MD5, unlike the first, and exactly one call must have been made before it gave up. */
    expect_error(image, what, "7",
                 disc_image_digest_disc(reader, 1, 0, note_progress, &seen, &digest));
    expect_number(image, "calls of a progress that stops", "1", seen.calls);
    expect_text(image, "digest left by a stopped digest", field[12], text);
}

/* What the image gives once opened, checked against the C++ library's fields. */
static void check_open_image(const char* image, const char* how, disc_image_reader* reader,
                             char** field) {
    disc_image_format format = 0;
    uint64_t disc_size = 0;
    disc_image_info info;
    char report[DISC_IMAGE_REPORT_CAPACITY];
    char what[64];
    uint64_t offset = strtoull(field[7], NULL, 10);
    uint32_t length = (uint32_t)strtoul(field[8], NULL, 10);
    /* malloc(0) may return NULL, which would look like a lack of memory further down, so an empty
       read still gets one byte. */
    unsigned char* bytes = (unsigned char*)malloc(length == 0 ? 1 : length);
    disc_image_error error;

    snprintf(what, sizeof what, "%s: format", how);
    expect_error(image, what, "0", disc_image_get_format(reader, &format));
    expect_number(image, what, field[2], format);
    snprintf(what, sizeof what, "%s: disc size", how);
    expect_error(image, what, "0", disc_image_get_disc_size(reader, &disc_size));
    expect_number(image, what, field[3], disc_size);

    /* An empty read at the disc's end reads; one past it fails, as every read there does. */
    if (disc_size != 0) {
        snprintf(what, sizeof what, "%s: empty read at the disc's end", how);
        expect_error(image, what, "0", disc_image_read(reader, disc_size, NULL, 0));
        snprintf(what, sizeof what, "%s: empty read past the disc", how);
        expect_error(image, what, "2", disc_image_read(reader, disc_size + 1, NULL, 0));
    }

    snprintf(what, sizeof what, "%s: read_disc_header", how);
    error = disc_image_read_disc_header(reader, &info);
    expect_error(image, what, field[4], error);
    /* The info is used for a report only after a successful call; an expected error ends this part
       at the comparison above. */
    if (error == DISC_IMAGE_ERROR_NONE) {
        snprintf(what, sizeof what, "%s: report", how);
        expect_error(image, what, "0", disc_image_report(&info, report, sizeof report));
        expect_text(image, what, field[5], report);
    }
    snprintf(what, sizeof what, "%s: inspect", how);
    error = disc_image_inspect(reader, &info);
    expect_error(image, what, field[6], error);
    if (error == DISC_IMAGE_ERROR_NONE) {
        snprintf(what, sizeof what, "%s: inspect's report", how);
        expect_error(image, what, "0", disc_image_report(&info, report, sizeof report));
        /* The same field as for read_disc_header: when both calls succeed, their reports must be
           identical. */
        expect_text(image, what, field[5], report);
    }

    check_digest(image, how, reader, field);

    snprintf(what, sizeof what, "%s: read", how);
    /* Tested here and not at the allocation, so the checks that do not need the buffer have
       already run. */
    if (bytes == NULL) {
        fail(image, what, "memory for the read", "none");
        return;
    }
    error = disc_image_read(reader, offset, bytes, length);
    expect_error(image, what, field[9], error);
    if (error == DISC_IMAGE_ERROR_NONE) {
        /* Two digits a byte and the NUL: a read of 3 bytes needs 7 characters. The cast widens
           length before the doubling, which could otherwise overflow 32 bits. */
        char* hex = (char*)malloc(2 * (size_t)length + 1);
        if (hex == NULL) {
            fail(image, what, "memory for the bytes", "none");
        } else {
            to_hex(bytes, length, hex);
            snprintf(what, sizeof what, "%s: bytes read", how);
            expect_text(image, what, field[10], hex);
            free(hex);
        }
    }
    free(bytes);
}

/* Opens the image each way there is and checks each. */
static void check_image(const char* dir, char** field) {
    const char* image = field[0];
    char path[kPathCapacity];
    /* Starts as NULL so that a handle left behind by a failed open can be told apart, which is
       checked below. */
    disc_image_reader* reader = NULL;
    disc_image_error error;
    stream s;
    memory m;

    snprintf(path, sizeof path, "%s/%s", dir, image);
    error = disc_image_open_path(path, &reader);
    expect_error(image, "open by path", field[1], error);
    if (error == DISC_IMAGE_ERROR_NONE) {
        check_open_image(image, "by path", reader, field);
        disc_image_close(reader);
    } else if (reader != NULL) {
        fail(image, "the handle of a failed open", "NULL", "a handle");
    }

#ifdef _WIN32
    {
        wchar_t wide[kPathCapacity];
        /* After disc_image_close the variable still holds the old handle's value, so it is cleared
           before each further open. */
        reader = NULL;
        if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, kPathCapacity) ==
            0) {
            fail(image, "the UTF-16 path", "a path", "none");
        } else {
            error = disc_image_open_wide_path(wide, &reader);
            expect_error(image, "open by UTF-16 path", field[1], error);
            if (error == DISC_IMAGE_ERROR_NONE) {
                check_open_image(image, "by UTF-16 path", reader, field);
                disc_image_close(reader);
            }
        }
    }
#endif

    /* Callbacks can only read what exists: a file that cannot be opened, or is empty, fails
     * before the library sees it. */
    if (strcmp(field[1], "0") != 0) {
        return;
    }
    s.file = open_stream(path);
    /* Seeking to the end lets ftell give the file's size below. Either failure ends the check, and
       the stream is closed only if it was opened. */
    if (s.file == NULL || fseek(s.file, 0, SEEK_END) != 0) {
        fail(image, "open with stdio", "a stream", "none");
        if (s.file != NULL) {
            fclose(s.file);
        }
        return;
    }
    s.size = (uint64_t)ftell(s.file);
    reader = NULL;
    /* The context is a local variable, so the reader has to be closed before this function returns
       and before the stream is closed. */
    error = disc_image_open_callbacks(&s, s.size, read_stream, &reader);
    expect_error(image, "open through callbacks", "0", error);
    if (error == DISC_IMAGE_ERROR_NONE) {
        check_open_image(image, "through callbacks", reader, field);
        disc_image_close(reader);
    }

    m.size = s.size;
    m.bytes = (unsigned char*)malloc((size_t)m.size);
    /* The callback reads left the stream's position wherever the last one ended, so it goes back
       to the start before the whole file is read. The conditions run in order, and fread is not
       reached without a buffer. */
    if (m.bytes == NULL || fseek(s.file, 0, SEEK_SET) != 0 ||
        fread(m.bytes, 1, (size_t)m.size, s.file) != m.size) {
        fail(image, "read into memory", "the file's bytes", "none");
    } else {
        reader = NULL;
        error = disc_image_open_concurrent_callbacks(&m, m.size, read_memory, &reader);
        expect_error(image, "open through concurrent callbacks", "0", error);
        if (error == DISC_IMAGE_ERROR_NONE) {
            check_open_image(image, "through concurrent callbacks", reader, field);
            disc_image_close(reader);
        }
    }
    /* Comes after the reader is closed, because read_memory copies from these bytes. After a
       failed allocation the pointer is NULL, which free ignores. */
    free(m.bytes);
    fclose(s.file);
}

/* A callback that is not null, for the calls where the null reader pointer is the argument under
   test. */
static int read_nothing(void* context, uint64_t offset, void* buffer, uint32_t length) {
    (void)context;
    (void)offset;
    (void)buffer;
    (void)length;
    return 0;
}

/* Every function given a null handle or pointer: an error, and nothing written. */
static void check_null_arguments(const char* path) {
    static const char kWhere[] = "null arguments";
    /* A marker that is not NULL. If reader is NULL after a call, the call itself must have cleared
       it; starting from NULL would prove nothing. The marker is only compared and replaced here,
       not used as a handle. */
    disc_image_reader* const kUntouched = (disc_image_reader*)&failures;
    disc_image_reader* reader = kUntouched;
    disc_image_reader* open = NULL;
    /* An arbitrary starting value, as for size below; finding 77 again after the failed calls
       shows that they left the outputs alone. */
    disc_image_format format = 77;
    uint64_t size = 77;
    disc_image_read_failure last;
    disc_image_info info;
    disc_image_digest digest;
    disc_image_verdict verdict;
    char buffer[DISC_IMAGE_REPORT_CAPACITY];
    unsigned char byte = 0;

    expect_error(kWhere, "open_path(NULL)", "1000", disc_image_open_path(NULL, &reader));
    if (reader != NULL) {
        fail(kWhere, "open_path(NULL)'s handle", "NULL", "a handle");
    }
    expect_error(kWhere, "open_path(path, NULL)", "1000", disc_image_open_path(path, NULL));
#ifdef _WIN32
    reader = kUntouched;
    expect_error(kWhere, "open_wide_path(NULL)", "1000", disc_image_open_wide_path(NULL, &reader));
    if (reader != NULL) {
        fail(kWhere, "open_wide_path(NULL)'s handle", "NULL", "a handle");
    }
    expect_error(kWhere, "open_wide_path(path, NULL)", "1000",
                 disc_image_open_wide_path(L"x", NULL));
#endif
    /* Set again before each open that is given a null input, since the previous one should have
       turned it into NULL. */
    reader = kUntouched;
    expect_error(kWhere, "open_callbacks(read NULL)", "1000",
                 disc_image_open_callbacks(NULL, 0, NULL, &reader));
    if (reader != NULL) {
        fail(kWhere, "open_callbacks(read NULL)'s handle", "NULL", "a handle");
    }
    expect_error(kWhere, "open_callbacks(reader NULL)", "1000",
                 disc_image_open_callbacks(NULL, 0, read_nothing, NULL));
    reader = kUntouched;
    expect_error(kWhere, "open_concurrent_callbacks(read NULL)", "1000",
                 disc_image_open_concurrent_callbacks(NULL, 0, NULL, &reader));
    if (reader != NULL) {
        fail(kWhere, "open_concurrent_callbacks(read NULL)'s handle", "NULL", "a handle");
    }
    expect_error(kWhere, "open_concurrent_callbacks(reader NULL)", "1000",
                 disc_image_open_concurrent_callbacks(NULL, 0, read_nothing, NULL));
    /* Returns nothing to compare; the check is that the program gets past the call. */
    disc_image_close(NULL);

    expect_error(kWhere, "read(NULL)", "1000", disc_image_read(NULL, 0, &byte, 1));
    expect_error(kWhere, "get_format(NULL)", "1000", disc_image_get_format(NULL, &format));
    expect_error(kWhere, "get_disc_size(NULL)", "1000", disc_image_get_disc_size(NULL, &size));
    expect_error(kWhere, "get_last_failure(NULL)", "1000",
                 disc_image_get_last_failure(NULL, &last));
    expect_error(kWhere, "read_disc_header(NULL)", "1000",
                 disc_image_read_disc_header(NULL, &info));
    expect_error(kWhere, "inspect(NULL)", "1000", disc_image_inspect(NULL, &info));
    expect_error(kWhere, "report(NULL)", "1000", disc_image_report(NULL, buffer, sizeof buffer));
    expect_error(kWhere, "get_digest_size(NULL)", "1000", disc_image_get_digest_size(NULL, &size));
    expect_error(kWhere, "digest_disc(NULL)", "1000",
                 disc_image_digest_disc(NULL, 0, 0, NULL, NULL, &digest));
    expect_error(kWhere, "verify(NULL)", "1000",
                 disc_image_verify(NULL, 0, 0, NULL, NULL, &verdict));
    if (disc_image_find_good_dump(NULL) != NULL) {
        fail(kWhere, "find_good_dump(NULL)", "NULL", "a dump");
    }
    expect_number(kWhere, "format left by get_format(NULL)", "77", format);
    expect_number(kWhere, "size left by get_disc_size(NULL)", "77", size);

    /* The remaining checks need a real handle, so that the other pointer is the one null argument.
       The handle lives until the close below. */
    if (disc_image_open_path(path, &open) != DISC_IMAGE_ERROR_NONE) {
        fail(kWhere, "open of an image", path, "a failure");
        return;
    }
    /* Together with the next check this pins the rule for a null buffer: it is an error when bytes
       are wanted and accepted when the length is 0. */
    expect_error(kWhere, "read(buffer NULL)", "1000", disc_image_read(open, 0, NULL, 1));
    expect_error(kWhere, "read(buffer NULL, length 0)", "0", disc_image_read(open, 0, NULL, 0));
    expect_error(kWhere, "get_format(format NULL)", "1000", disc_image_get_format(open, NULL));
    expect_error(kWhere, "get_disc_size(size NULL)", "1000", disc_image_get_disc_size(open, NULL));
    expect_error(kWhere, "get_last_failure(failure NULL)", "1000",
                 disc_image_get_last_failure(open, NULL));
    expect_error(kWhere, "read_disc_header(info NULL)", "1000",
                 disc_image_read_disc_header(open, NULL));
    expect_error(kWhere, "inspect(info NULL)", "1000", disc_image_inspect(open, NULL));
    expect_error(kWhere, "get_digest_size(size NULL)", "1000",
                 disc_image_get_digest_size(open, NULL));
    expect_error(kWhere, "digest_disc(digest NULL)", "1000",
                 disc_image_digest_disc(open, 0, 0, NULL, NULL, NULL));
    expect_error(kWhere, "verify(verdict NULL)", "1000",
                 disc_image_verify(open, 0, 0, NULL, NULL, NULL));
    /* Fills info for the two report checks below. It must succeed, which is why main passes an
       image whose inspect is expected to give 0. */
    expect_error(kWhere, "inspect", "0", disc_image_inspect(open, &info));
    expect_error(kWhere, "report(buffer NULL)", "1000", disc_image_report(&info, NULL, 1));
    /* Too small by one byte, the NUL's: nothing is written. */
    memset(buffer, 'x', sizeof buffer);
    /* strlen gives 14 for this text, while the report needs 15 bytes with its NUL, so the call
       must answer 1001 and not cut the text short. */
    expect_error(kWhere, "report(too small)", "1001",
                 disc_image_report(&info, buffer, strlen("{\"valid\":true}")));
    /* The buffer was filled with 'x' and a report starts with a brace, so the first byte shows
       whether writing began. */
    if (buffer[0] != 'x') {
        fail(kWhere, "the buffer of a report too small", "untouched", "written");
    }
    disc_image_close(open);

    /* An unknown format still gets a name, the fallback "ISO", and not NULL. */
    expect_text(kWhere, "format_name(unknown)", "ISO", disc_image_format_name(999));
    /* Messages and names treat unknown codes differently: the message falls back to that of the
       unreadable disc, while the name, checked at the end, is NULL. */
    expect_text(kWhere, "error_message(unknown)",
                disc_image_error_message(DISC_IMAGE_ERROR_DISC_UNREADABLE),
                disc_image_error_message(999999));
    expect_text(kWhere, "error_message(null argument)", "a required argument is null",
                disc_image_error_message(DISC_IMAGE_ERROR_NULL_ARGUMENT));
    expect_text(kWhere, "error_name(file size unreadable)", "FILE_SIZE_UNREADABLE",
                disc_image_error_name(DISC_IMAGE_ERROR_FILE_SIZE_UNREADABLE));
    expect_text(kWhere, "error_name(RVZ group undecodable)", "RVZ_GROUP_UNDECODABLE",
                disc_image_error_name(DISC_IMAGE_ERROR_RVZ_GROUP_UNDECODABLE));
    expect_text(kWhere, "error_name(null argument)", "NULL_ARGUMENT",
                disc_image_error_name(DISC_IMAGE_ERROR_NULL_ARGUMENT));
    if (disc_image_error_name(999999) != NULL) {
        fail(kWhere, "error_name(unknown)", "NULL", disc_image_error_name(999999));
    }
}

/* The version as text and as a number say the same. */
static void check_version(void) {
    static const char kWhere[] = "version";
    unsigned long major = 0;
    unsigned long minor = 0;
    unsigned long patch = 0;
    char text[32];
    const char* version = disc_image_version();
    /* All three numbers have to be read, otherwise the comparisons below would use the zeros set
       above. */
    if (version == NULL || sscanf(version, "%lu.%lu.%lu", &major, &minor, &patch) != 3) {
        fail(kWhere, "disc_image_version()", "<major>.<minor>.<patch>",
             version == NULL ? "NULL" : version);
        return;
    }
    /* sscanf ignores what follows the third number and accepts leading zeros. Printing the numbers
       again and comparing catches both: "1.2.3x" or "1.02.3" would come back as "1.2.3" and
       differ. */
    snprintf(text, sizeof text, "%lu.%lu.%lu", major, minor, patch);
    expect_text(kWhere, "disc_image_version(), read back", text, version);
    /* Each part gets three decimal digits: 1.2.3 becomes (1 * 1000 + 2) * 1000 + 3 = 1002003. The
       comma expression formats that into text and then yields text as the expected value. */
    expect_number(kWhere, "disc_image_version_number()",
                  (snprintf(text, sizeof text, "%lu", (major * 1000 + minor) * 1000 + patch), text),
                  disc_image_version_number());
}

/* Splits a line of images.tsv at its tabs; 0 unless it has every field. */
static int split(char* line, char** field) {
    /* Works in place: the tabs become NULs and the fields point into the caller's line, so they
       hold until that buffer is read into again. */
    int count = 0;
    char* end = strchr(line, '\n');
    if (end != NULL) {
        *end = '\0';
    }
    field[count++] = line;
    /* The count is tested first, so with 13 fields found the search stops and line stays put. With
       too few tabs, strchr gives NULL and the loop ends early. Two tabs in a row give an empty
       field. */
    while (count < kFieldCount && (line = strchr(line, '\t')) != NULL) {
        *line++ = '\0';
        field[count++] = line;
    }
    /* A fourteenth field would remain inside the last one, behind a tab that was not cut; finding
       that tab rejects the line, just as a count below 13 does. */
    return count == kFieldCount && strchr(field[kFieldCount - 1], '\t') == NULL;
}

int main(int argc, char** argv) {
    static char line[kLineCapacity];
    char table_path[kPathCapacity];
    /* Empty until a suitable image is found. It is a copy because the fields point into line,
       which the next fgets overwrites. */
    char first_image[kPathCapacity] = "";
    /* By index: 0 file name, 1 open error, 2 format, 3 disc size, 4 read_disc_header error, 5
       report, 6 inspect error, 7 and 8 offset and length of the read, 9 its error, 10 its bytes in
       hex, 11 digest error or a dash, 12 digest text. */
    char* field[kFieldCount];
    int images = 0;
    FILE* table;

    if (argc != 2) {
        fprintf(stderr, "usage: check_images <directory>\n");
        /* Exit status 2 means that the checks could not be carried out, for want of an argument, a
           usable table or a suitable image; 1 is kept for checks that failed. */
        return 2;
    }
    snprintf(table_path, sizeof table_path, "%s/images.tsv", argv[1]);
    table = fopen(table_path, "rb");
    if (table == NULL) {
        fprintf(stderr, "cannot open %s\n", table_path);
        return 2;
    }
    while (fgets(line, sizeof line, table) != NULL) {
        /* One malformed line ends the run, since its fields could not be matched to their
           meanings. */
        if (!split(line, field)) {
            fprintf(stderr, "%s: a line without %d fields\n", table_path, (int)kFieldCount);
            fclose(table);
            return 2;
        }
        /* Takes the first image whose inspect is expected to succeed and keeps it, as later lines
           find first_image no longer empty. */
        if (first_image[0] == '\0' && strcmp(field[6], "0") == 0) {
            snprintf(first_image, sizeof first_image, "%s/%s", argv[1], field[0]);
        }
        check_image(argv[1], field);
        ++images;
    }
    fclose(table);
    /* An empty table ends here too, so a run that checked no image cannot pass. */
    if (first_image[0] == '\0') {
        fprintf(stderr, "%s: no image of the expected disc\n", table_path);
        return 2;
    }
    check_null_arguments(first_image);
    check_version();
    if (failures != 0) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    printf("%d images read alike through the C interface\n", images);
    return 0;
}
