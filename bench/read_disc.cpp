// The benchmark's whole-disc read: opens an image through the library with the program's own file
// source, as a program that copies or checks a disc would, and reads the disc start to end in
// 1 MiB pieces. Prints the number of bytes read; with a second path, writes them there instead,
// so that a run can be checked.
//   read_disc <image> [<copy>]
//   read_disc --formats   prints the name of every container this build of the library reads
//   read_disc --size <image>   prints the number of bytes a whole-disc read takes, reading none
//   read_disc --first=<bytes> <image>   reads the disc's first <bytes> in one read: the time one
//       core takes to decode a container's first block or group
//   read_disc --digest=<threads> <image>   the whole-disc digest on <threads> reading threads
//       (0: as many as the library picks), as --verify-image takes it; prints its SHA-1
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "disc_image/disc_image.h"

namespace {

constexpr std::uint32_t kPieceSize = std::uint32_t{1} << 20;
// A container that states no disc size (WBFS) is read up to a full GameCube disc's end.
constexpr std::uint64_t kGameCubeDiscSize = 1459978240;
// Format values are small; a value the library does not know is named "ISO".
constexpr std::uint32_t kFormatValuesTried = 256;

int print_formats() {
    std::set<std::string> seen;
    for (std::uint32_t value = 0; value < kFormatValuesTried; ++value) {
        const std::string name = disc_image::format_name(static_cast<disc_image::Format>(value));
        if (seen.insert(name).second) {
            std::printf("%s\n", name.c_str());
        }
    }
    return 0;
}

int fail(const char* what, const char* detail) {
    std::fprintf(stderr, "read_disc: %s%s%s\n", what, *detail ? ": " : "", detail);
    return 1;
}

// The number after `prefix` in `argument`, or false when it is not one.
bool number_after(const char* argument, const char* prefix, unsigned long long& value) {
    const std::size_t length = std::strlen(prefix);
    if (std::strncmp(argument, prefix, length) != 0 || argument[length] == '\0') {
        return false;
    }
    char* end = nullptr;
    value = std::strtoull(argument + length, &end, 10);
    return *end == '\0';
}

bool open_image(disc_image::Reader& reader, const char* path) {
    disc_image::Error error{};
    if (!reader.open_file(path, error)) {
        fail(disc_image::message(error), path);
        return false;
    }
    return true;
}

int read_first(const char* path, unsigned long long bytes) {
    disc_image::Reader reader;
    if (bytes == 0 || bytes > UINT32_MAX || !open_image(reader, path)) {
        return bytes == 0 || bytes > UINT32_MAX ? fail("not a length of one read", "") : 1;
    }
    std::vector<unsigned char> buffer(static_cast<std::size_t>(bytes));
    disc_image::Error error{};
    if (!reader.read(0, buffer.data(), static_cast<std::uint32_t>(bytes), error)) {
        return fail(disc_image::message(error), "");
    }
    std::printf("%llu\n", bytes);
    return 0;
}

int digest_disc(const char* path, unsigned long long threads) {
    disc_image::Reader reader;
    if (!open_image(reader, path)) {
        return 1;
    }
    disc_image::DigestOptions options;
    options.threads = static_cast<unsigned>(threads);
    disc_image::Digest digest;
    disc_image::Error error{};
    if (!disc_image::digest(reader, options, digest, error)) {
        return fail(disc_image::message(error), "");
    }
    for (const unsigned char byte : digest.sha1) {
        std::printf("%02x", byte);
    }
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--formats") == 0) {
        return print_formats();
    }
    unsigned long long value = 0;
    if (argc == 3 && std::strcmp(argv[1], "--size") == 0) {
        disc_image::Reader reader;
        if (!open_image(reader, argv[2])) {
            return 1;
        }
        std::printf("%llu\n", static_cast<unsigned long long>(disc_image::digest_size(reader)));
        return 0;
    }
    if (argc == 3 && number_after(argv[1], "--first=", value)) {
        return read_first(argv[2], value);
    }
    if (argc == 3 && number_after(argv[1], "--digest=", value) && value <= 1024) {
        return digest_disc(argv[2], value);
    }
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr,
                     "usage: read_disc <image> [<copy>] | read_disc --formats | read_disc --size "
                     "<image> | read_disc --first=<bytes> <image> | read_disc "
                     "--digest=<threads> <image>\n");
        return 2;
    }
    disc_image::Reader reader;
    disc_image::Error error{};
    if (!reader.open_file(argv[1], error)) {
        return fail(disc_image::message(error), argv[1]);
    }
    std::FILE* copy = nullptr;
    if (argc == 3 && (copy = std::fopen(argv[2], "wb")) == nullptr) {
        return fail("cannot write", argv[2]);
    }
    const std::uint64_t size = reader.disc_size() != 0 ? reader.disc_size() : kGameCubeDiscSize;
    std::vector<unsigned char> piece(kPieceSize);
    for (std::uint64_t offset = 0; offset < size; offset += kPieceSize) {
        const auto length =
            static_cast<std::uint32_t>(size - offset < kPieceSize ? size - offset : kPieceSize);
        if (!reader.read(offset, piece.data(), length, error)) {
            return fail(disc_image::message(error), "");
        }
        if (copy != nullptr && std::fwrite(piece.data(), 1, length, copy) != length) {
            return fail("cannot write", argv[2]);
        }
    }
    if (copy != nullptr) {
        return std::fclose(copy) == 0 ? 0 : fail("cannot write", argv[2]);
    }
    std::printf("%llu\n", static_cast<unsigned long long>(size));
    return 0;
}
