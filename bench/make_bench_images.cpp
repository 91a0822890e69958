// Writes the benchmark's images into a directory: a plain image of one disc header, a 4 MiB
// plain image, an 8 GiB sparse plain image, and two whole discs for the disc tools to put into
// every container: one of 4 MiB and one of a full GameCube disc's size, each with one file of
// incompressible bytes and zeros elsewhere (a hole in the file, where the file system has them).
// It also writes small files that state large things (hostile-*), each of which an inspection
// must refuse or read within a few MiB, however much it states.
// Usage: make_bench_images <directory>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>

#include "fixtures.h"
#include "writers/gcz.h"
#include "writers/wia.h"

namespace {

constexpr std::size_t kMediumImageSize = std::size_t{4} << 20;
constexpr std::uint64_t kLargeImageSize = std::uint64_t{8} << 30;
// A full GameCube disc: 712,880 sectors of 2 KiB.
constexpr std::uint64_t kGameCubeDiscSize = 1459978240;

// The file of incompressible bytes starts here on both discs, past the system area.
constexpr std::size_t kNoiseOffset = std::size_t{1} << 20;
constexpr std::size_t kSmallDiscNoiseSize = std::size_t{1} << 20;
constexpr std::size_t kFullDiscNoiseSize = std::size_t{16} << 20;

// The file table, as the disc header locates it: entries of 12 bytes, the root directory's
// holding the number of entries, then the names.
constexpr std::size_t kFstOffsetField = 0x424;
constexpr std::size_t kFstSizeField = 0x428;
constexpr std::size_t kFstMaxSizeField = 0x42C;
constexpr std::size_t kFstEntrySize = 12;
constexpr std::size_t kFstEntryCountField = 8;
constexpr std::size_t kFstFileOffsetField = 4;
constexpr std::size_t kFstFileLengthField = 8;
constexpr std::uint32_t kFstEntries = 2;  // the root directory and one file
constexpr char kNoiseFileName[] = "noise.bin";
constexpr std::size_t kFstSize = kFstEntries * kFstEntrySize + sizeof kNoiseFileName;

fixtures::DiscHeader header_of_size(std::size_t size) {
    fixtures::DiscHeader header;
    header.image_size = size;
    return header;
}

std::uint32_t get_be32(const fixtures::Bytes& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = value << 8 | bytes[offset + i];
    }
    return value;
}

void put_be32(fixtures::Bytes& bytes, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
    }
}

// A whole disc of `disc_size` bytes whose file table names one file of `noise_size`
// incompressible bytes: the disc tools keep a file's bytes (wit drops what no file uses), and
// each container must then store and decompress something real. Zeros make up the rest.
fixtures::SparseFile disc_with_noise(std::uint64_t disc_size, std::size_t noise_size) {
    fixtures::Bytes disc = fixtures::whole_disc(header_of_size(kNoiseOffset + noise_size));
    const std::size_t fst = get_be32(disc, kFstOffsetField);
    std::fill_n(disc.begin() + fst, kFstSize, 0);
    disc[fst] = 1;  // the root is a directory
    put_be32(disc, fst + kFstEntryCountField, kFstEntries);
    put_be32(disc, fst + kFstEntrySize + kFstFileOffsetField, kNoiseOffset);
    put_be32(disc, fst + kFstEntrySize + kFstFileLengthField,
             static_cast<std::uint32_t>(noise_size));
    std::copy_n(kNoiseFileName, sizeof kNoiseFileName,
                disc.begin() + fst + kFstEntries * kFstEntrySize);
    put_be32(disc, kFstSizeField, kFstSize);
    put_be32(disc, kFstMaxSizeField, kFstSize);
    // A fixed engine and seed: every run, on every platform, makes the same disc.
    std::mt19937 noise(0xB3C4);
    std::generate_n(disc.begin() + kNoiseOffset, noise_size,
                    [&noise] { return static_cast<unsigned char>(noise()); });
    return {disc, disc_size};
}

// What a 2.2.0 inspection took gigabytes for, and what else a few bytes can state: more groups
// than any disc has, a group table for a 16 GiB disc, groups of 256 MiB with a dictionary as
// large, and GCZ blocks of 64 MiB.
void write_hostile_files(const std::filesystem::path& dir) {
    constexpr std::uint64_t kLargestDisc = std::uint64_t{1} << 34;
    const fixtures::Bytes disc = fixtures::whole_disc(header_of_size(0x8000));

    fixtures::Bytes groups = fixtures::wia_container(disc, 0x8000, true);
    fixtures::store_be32(groups, fixtures::kWiaGroupCountField, 0xFFFFFFFF);
    fixtures::seal_wia(groups);
    fixtures::write_file(dir / "hostile-groups.rvz", groups);

    fixtures::WiaOptions table;
    table.rvz = true;
    table.chunk_size = 0x8000;
    table.method = fixtures::WiaMethod::Zstd;
    table.disc_size = kLargestDisc;
    fixtures::write_file(dir / "hostile-table.rvz", fixtures::wia_file(disc, table));

    fixtures::WiaOptions chunk;
    chunk.chunk_size = 0x10000000;
    chunk.method = fixtures::WiaMethod::Lzma;
    chunk.lzma_dictionary = 0x10000000;
    chunk.disc_size = kLargestDisc;
    fixtures::write_file(dir / "hostile-chunk.wia", fixtures::wia_file(disc, chunk));

    fixtures::Bytes blocks = disc;
    blocks.resize(std::size_t{64} << 20);
    fixtures::write_file(dir / "hostile-blocks.gcz", fixtures::gcz_container(blocks, 64u << 20));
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
        const fixtures::Bytes small =
            fixtures::disc_header(header_of_size(fixtures::kDiscHeaderSize));
        fixtures::write_file(dir / "small.iso", small);
        fixtures::write_file(dir / "medium.iso",
                             fixtures::disc_header(header_of_size(kMediumImageSize)));
        // Sparse: only the header is written, the file system keeps the rest as a hole.
        fixtures::write_sparse_file(dir / "large.iso", {small, kLargeImageSize});
        fixtures::write_sparse_file(dir / "disc-4m.iso",
                                    disc_with_noise(kMediumImageSize, kSmallDiscNoiseSize));
        fixtures::write_sparse_file(dir / "disc-1g4.iso",
                                    disc_with_noise(kGameCubeDiscSize, kFullDiscNoiseSize));
        write_hostile_files(dir);
    } catch (const std::exception& e) {
        std::cerr << "make_bench_images: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
