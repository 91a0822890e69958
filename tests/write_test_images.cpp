// Writes one image of every container the tests write, and a few that fail, into a folder with
// a non-ASCII name, and beside them what the C++ library says of each: the files that the C
// program, the C program against the Windows DLL and the Python package must read alike.
// Usage: write_test_images <directory>
//
// Each line of <directory>/images.tsv is one image, in tab-separated fields: its path from
// <directory> (UTF-8), the error of opening it, its format and disc size, the error and report of
// read_disc_header, the error of inspect, one read: its offset, length, error and the bytes read
// in lowercase hexadecimal, and the whole-disc digest with MD5: its error and its size, CRC-32,
// SHA-1 and MD5, each in hexadecimal but the size, separated by spaces. Errors are numbers; a
// field with nothing to say is "-", as is the digest of a disc larger than kLargestDigest.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "disc_image/disc_image.h"
#include "fixtures.h"
#include "writers/gcz.h"
#include "writers/wbfs.h"
#include "writers/wdf.h"
#include "writers/wia.h"

namespace {

using fixtures::Bytes;

// A folder name that is not ASCII, so that every caller passes a path the platform must convert.
constexpr char kFolder[] = u8"disques-ディスク";

// A container that states no disc size (CISO), or a GameCube disc's (WBFS), is read whole for its
// digest: left out, so that every caller does not read 1.4 GB of zeros several times.
constexpr std::uint64_t kLargestDigest = std::uint64_t{64} << 20;

struct Image {
    std::string name;
    // Not written: a path that does not exist.
    bool missing = false;
    Bytes file;
    std::uint64_t read_offset = 0;
    std::uint32_t read_length = 0;
};

std::string number(disc_image::Error error) {
    return std::to_string(static_cast<std::uint32_t>(error));
}

// What the C++ library says of `path`: one line of images.tsv.
std::string describe(const Image& image, const std::filesystem::path& path) {
    const std::string relative = std::string(kFolder) + "/" + image.name;
    disc_image::Reader reader;
    disc_image::Error error = disc_image::Error::None;
    if (!reader.open_file(path, error)) {
        return relative + "\t" + number(error) + "\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-";
    }
    std::string line = relative + "\t0\t" + std::to_string(static_cast<unsigned>(reader.format())) +
                       "\t" + std::to_string(reader.disc_size());
    disc_image::Info info;
    if (disc_image::read_disc_header(reader, info, error)) {
        line += "\t0\t" + disc_image::to_json(info);
    } else {
        line += "\t" + number(error) + "\t-";
    }
    error = disc_image::Error::None;
    line += "\t" + (disc_image::inspect(reader, info, error) ? "0" : number(error));
    Bytes bytes(image.read_length);
    line += "\t" + std::to_string(image.read_offset) + "\t" + std::to_string(image.read_length);
    if (reader.read(image.read_offset, bytes.data(), image.read_length, error)) {
        line += "\t0\t" + fixtures::hex(bytes);
    } else {
        line += "\t" + number(error) + "\t-";
    }
    if (disc_image::digest_size(reader) > kLargestDigest) {
        return line + "\t-\t-";
    }
    disc_image::DigestOptions options;
    options.md5 = true;
    disc_image::Digest digest;
    if (!disc_image::digest(reader, options, digest, error)) {
        return line + "\t" + number(error) + "\t-";
    }
    char crc32[9];
    std::snprintf(crc32, sizeof crc32, "%08x", static_cast<unsigned>(digest.crc32));
    return line + "\t0\t" + std::to_string(digest.size) + " " + crc32 + " " +
           fixtures::hex(digest.sha1) + " " + fixtures::hex(digest.md5);
}

std::vector<Image> images() {
    fixtures::DiscHeader header;
    header.image_size = 1 << 20;
    header.revision = 2;
    const Bytes disc = fixtures::junk_padded_disc(header);

    fixtures::DiscHeader escaped = header;
    // Quotes, a tab and a byte that is not UTF-8 on their own: escaped and passed through as the
    // report does.
    escaped.name = "STAR \"FOX\"\tASSAULT \xE9";
    fixtures::DiscHeader other_game = header;
    other_game.game_id = "GZLE01";
    other_game.name = "THE LEGEND OF ZELDA";

    // A read across the first block edge of every container here (CISO's 32 KiB, GCZ's 16 KiB).
    constexpr std::uint64_t kAcrossBlocks = 0x7F00;
    constexpr std::uint32_t kReadLength = 0x200;
    std::vector<Image> list = {
        {"disc.ciso", false, fixtures::ciso_container(disc, 0x8000), kAcrossBlocks, kReadLength},
        {"disc.gcz", false, fixtures::gcz_container(disc, 0x4000), kAcrossBlocks, kReadLength},
        {"disc-1.wdf", false, fixtures::wdf_container(disc, 1), kAcrossBlocks, kReadLength},
        {"disc-2.wdf", false, fixtures::wdf_container(disc, 2, 64, true), kAcrossBlocks,
         kReadLength},
        {"disc.wbfs", false, fixtures::wbfs_container(disc), kAcrossBlocks, kReadLength},
        {"disc.wia", false, fixtures::wia_container(disc, 0x200000), kAcrossBlocks, kReadLength},
        {"disc.rvz", false, fixtures::wia_container(disc, 0x8000, true), kAcrossBlocks,
         kReadLength},
        {"escaped name.iso", false, fixtures::junk_padded_disc(escaped), kAcrossBlocks,
         kReadLength},
        // The last bytes of the disc and one more: past its end.
        {"disc.iso", false, disc, disc.size() - kReadLength + 1, kReadLength},
        {"other-game.iso", false, fixtures::disc_header(other_game), 0, 0x20},
        {"not-a-disc.iso", false, Bytes(fixtures::kDiscHeaderSize), 0, 0x20},
        {"zero-block-size.ciso", false, fixtures::ciso_layout(0, {1}, {}), 0, 0},
        {"empty.iso", false, {}, 0, 0},
        {"missing.iso", true, {}, 0, 0},
    };
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: write_test_images <directory>\n";
        return 2;
    }
    try {
        const std::filesystem::path dir = argv[1];
        const std::filesystem::path folder = dir / std::filesystem::u8path(kFolder);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::ofstream table(dir / "images.tsv", std::ios::binary);
        for (const Image& image : images()) {
            const std::filesystem::path path = folder / std::filesystem::u8path(image.name);
            if (!image.missing) {
                fixtures::write_file(path, image.file);
            }
            table << describe(image, path) << '\n';
        }
        if (!table.flush()) {
            std::cerr << "write_test_images: cannot write " << (dir / "images.tsv").string()
                      << '\n';
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "write_test_images: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
