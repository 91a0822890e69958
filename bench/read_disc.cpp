// The benchmark's whole-disc read: opens an image through the library with the program's own file
// source, as a program that copies or checks a disc would, and reads the disc start to end in
// 1 MiB pieces. Prints the number of bytes read; with a second path, writes them there instead,
// so that a run can be checked.
//   read_disc <image> [<copy>]
//   read_disc --formats   prints the name of every container this build of the library reads
#include <cstdint>
#include <cstdio>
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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--formats") == 0) {
        return print_formats();
    }
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: read_disc <image> [<copy>] | read_disc --formats\n");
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
