// Writes the benchmark's images into a directory: a plain image of one disc header, a 4 MiB
// plain image, an 8 GiB sparse plain image, and a 4 MiB disc complete enough (boot header,
// apploader header, one-section DOL, empty file table) for wit to copy into a CISO container.
// Usage: make_bench_images <directory>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <iterator>

#include "fixtures.h"

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr std::size_t kMediumImageSize = 4 * kMiB;
constexpr std::uint64_t kLargeImageSize = 8 * kGiB;

// The boot header's pointers to the main executable and the file table.
constexpr std::size_t kDolOffsetField = 0x420;
constexpr std::size_t kFstOffsetField = 0x424;
constexpr std::size_t kFstSizeField = 0x428;
constexpr std::size_t kFstMaxSizeField = 0x42C;
// The apploader's header: a date, an entry point, a size and a trailer size.
constexpr std::size_t kApploaderOffset = 0x2440;
constexpr char kApploaderDate[] = "2004/01/01";
constexpr std::size_t kApploaderEntryField = kApploaderOffset + 0x10;
constexpr std::size_t kApploaderSizeField = kApploaderOffset + 0x14;
constexpr std::uint32_t kApploaderEntry = 0x81200000;
constexpr std::uint32_t kApploaderSize = 0x20;
// A DOL with one text section.
constexpr std::size_t kDolOffset = 0x10000;
constexpr std::size_t kDolText0OffsetField = 0x00;
constexpr std::size_t kDolText0AddressField = 0x48;
constexpr std::size_t kDolText0SizeField = 0x90;
constexpr std::size_t kDolEntryField = 0xE0;
constexpr std::uint32_t kDolText0Offset = 0x100;
constexpr std::uint32_t kDolText0Address = 0x80003100;
constexpr std::uint32_t kDolText0Size = 0x20;
// A file table of the root directory alone: one 12-byte entry, then an empty name table.
constexpr std::size_t kFstOffset = 0x20000;
constexpr std::uint32_t kFstSize = 0x10;
constexpr std::uint32_t kFstRootDirectory = 0x01000000;
constexpr std::size_t kFstEntryCountField = 8;  // in the root entry: the table's entry count
constexpr std::uint32_t kFstRootEntries = 1;

void put_be32(fixtures::Bytes& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
    }
}

fixtures::Bytes plain_image(std::size_t size) {
    fixtures::DiscHeader header;
    header.image_size = size;
    return fixtures::disc_header(header);
}

fixtures::Bytes whole_disc() {
    fixtures::Bytes disc = plain_image(kMediumImageSize);
    put_be32(disc, kDolOffsetField, kDolOffset);
    put_be32(disc, kFstOffsetField, kFstOffset);
    put_be32(disc, kFstSizeField, kFstSize);
    put_be32(disc, kFstMaxSizeField, kFstSize);
    std::copy(std::begin(kApploaderDate), std::end(kApploaderDate),
              disc.begin() + kApploaderOffset);
    put_be32(disc, kApploaderEntryField, kApploaderEntry);
    put_be32(disc, kApploaderSizeField, kApploaderSize);
    put_be32(disc, kDolOffset + kDolText0OffsetField, kDolText0Offset);
    put_be32(disc, kDolOffset + kDolText0AddressField, kDolText0Address);
    put_be32(disc, kDolOffset + kDolText0SizeField, kDolText0Size);
    put_be32(disc, kDolOffset + kDolEntryField, kDolText0Address);
    put_be32(disc, kFstOffset, kFstRootDirectory);
    put_be32(disc, kFstOffset + kFstEntryCountField, kFstRootEntries);
    return disc;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_bench_images <directory>\n";
        return 2;
    }
    try {
        const std::filesystem::path dir = argv[1];
        std::filesystem::create_directories(dir);
        fixtures::write_file(dir / "small.iso", plain_image(fixtures::kDiscHeaderSize));
        fixtures::write_file(dir / "medium.iso", plain_image(kMediumImageSize));
        // Sparse: only the header is written, the filesystem holds the rest as a hole.
        fixtures::write_file(dir / "large.iso", plain_image(fixtures::kDiscHeaderSize));
        std::filesystem::resize_file(dir / "large.iso", kLargeImageSize);
        fixtures::write_file(dir / "disc.iso", whole_disc());
    } catch (const std::exception& e) {
        std::cerr << "make_bench_images: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
