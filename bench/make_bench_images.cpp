// Writes the benchmark's images into a directory: a plain image of one disc header, a 4 MiB
// plain image, an 8 GiB sparse plain image, and two whole discs for the disc tools to put into
// every container: one of 4 MiB and one of a full GameCube disc's size, each with one file of
// incompressible bytes and zeros elsewhere (a hole in the file, where the file system has them).
// A third disc of a full disc's size is one its containers must decode almost everywhere: its
// first 64 MiB past the system area cannot be compressed, 128 MiB of bytes of 4 random bits each
// lie spread over the rest, and one file covers it all. A fourth, the sparse mixed disc, holds as
// much to decode in fewer, larger pieces: the same 64 MiB, then eight pieces of 16 MiB of 4-bit
// bytes spread over the rest, zeros between them, so that a digest meets long runs of one byte
// value between groups that are slow to decode. It also writes small files that state large
// things (hostile-*), each of which an inspection must refuse or read within a few MiB, however
// much it states. With --large-group-wia it writes a plain disc as a WIA of 200 MiB LZMA
// groups, by the tests' own writer.
// Usage: make_bench_images <directory>
//        make_bench_images --large-group-wia <plain disc> <WIA file>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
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

// The disc to decode: incompressible bytes from kNoiseOffset, then runs of 4-bit bytes spread
// evenly, each at a 32 KiB sector's start, over what is left.
constexpr std::size_t kMixedNoiseSize = std::size_t{64} << 20;
constexpr std::size_t kMixedRunSize = std::size_t{1} << 20;
constexpr std::size_t kMixedRuns = 128;
constexpr std::size_t kSectorSize = 0x8000;
// The sparse mixed disc: the same incompressible start, then few large pieces of 4-bit bytes.
constexpr std::size_t kSparsePieceSize = std::size_t{16} << 20;
constexpr std::size_t kSparsePieces = 8;
// The groups of the WIA files the tests' writer makes, as wit's `--wia=lzma@100` has them.
constexpr std::uint32_t kLargeGroupSize = std::uint32_t{200} << 20;
// Written and skipped in pieces of this size, so that a piece of zeros stays a hole.
constexpr std::size_t kWritePiece = std::size_t{1} << 20;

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

// Gives the disc's file table one file from kNoiseOffset of `file_size` bytes: the disc tools
// keep a file's bytes (wit drops what no file uses).
void name_one_file(fixtures::Bytes& disc, std::uint32_t file_size) {
    const std::size_t fst = get_be32(disc, kFstOffsetField);
    std::fill_n(disc.begin() + fst, kFstSize, 0);
    disc[fst] = 1;  // the root is a directory
    put_be32(disc, fst + kFstEntryCountField, kFstEntries);
    put_be32(disc, fst + kFstEntrySize + kFstFileOffsetField, kNoiseOffset);
    put_be32(disc, fst + kFstEntrySize + kFstFileLengthField, file_size);
    std::copy_n(kNoiseFileName, sizeof kNoiseFileName,
                disc.begin() + fst + kFstEntries * kFstEntrySize);
    put_be32(disc, kFstSizeField, kFstSize);
    put_be32(disc, kFstMaxSizeField, kFstSize);
}

// A whole disc of `disc_size` bytes whose file table names one file of `noise_size`
// incompressible bytes: each container must then store and decompress something real. Zeros
// make up the rest.
fixtures::SparseFile disc_with_noise(std::uint64_t disc_size, std::size_t noise_size) {
    fixtures::Bytes disc = fixtures::whole_disc(header_of_size(kNoiseOffset + noise_size));
    name_one_file(disc, static_cast<std::uint32_t>(noise_size));
    // A fixed engine and seed: every run, on every platform, makes the same disc.
    std::mt19937 noise(0xB3C4);
    std::generate_n(disc.begin() + kNoiseOffset, noise_size,
                    [&noise] { return static_cast<unsigned char>(noise()); });
    return {disc, disc_size};
}

// A disc whose one file runs from kNoiseOffset to the disc's end, so that wit keeps every byte:
// incompressible bytes first, then `pieces` runs of `piece_size` bytes of 4 random bits each,
// spread evenly, each at a 32 KiB sector's start, over what is left; zeros between them.
fixtures::Bytes disc_of_pieces(std::uint32_t seed, std::size_t pieces, std::size_t piece_size) {
    fixtures::Bytes disc = fixtures::whole_disc(header_of_size(kNoiseOffset));
    name_one_file(disc, static_cast<std::uint32_t>(kGameCubeDiscSize - kNoiseOffset));
    disc.resize(static_cast<std::size_t>(kGameCubeDiscSize), 0);
    std::mt19937 noise(seed);
    std::generate_n(disc.begin() + kNoiseOffset, kMixedNoiseSize,
                    [&noise] { return static_cast<unsigned char>(noise()); });
    const std::size_t pieces_from = kNoiseOffset + kMixedNoiseSize;
    const std::size_t stride = (disc.size() - pieces_from) / pieces / kSectorSize * kSectorSize;
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        std::generate_n(disc.begin() + static_cast<std::ptrdiff_t>(pieces_from + piece * stride),
                        piece_size,
                        [&noise] { return static_cast<unsigned char>(noise() & 0x0F); });
    }
    return disc;
}

// The disc whose containers decode nearly all of it, whole.
fixtures::Bytes mixed_disc() {
    return disc_of_pieces(0x7E21, kMixedRuns, kMixedRunSize);
}

// The disc whose containers decode a few large pieces between long runs of zeros.
fixtures::Bytes sparse_mixed_disc() {
    return disc_of_pieces(0x5A3D, kSparsePieces, kSparsePieceSize);
}

// Writes `bytes`, leaving each piece of zeros a hole where the file system can.
void write_with_holes(const std::filesystem::path& path, const fixtures::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::size_t at = 0; at < bytes.size(); at += kWritePiece) {
        const std::size_t length = std::min(kWritePiece, bytes.size() - at);
        const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(at);
        if (std::all_of(from, from + static_cast<std::ptrdiff_t>(length),
                        [](unsigned char b) { return b == 0; })) {
            out.seekp(static_cast<std::streamoff>(at + length));
        } else {
            out.seekp(static_cast<std::streamoff>(at));
            out.write(reinterpret_cast<const char*>(&*from), static_cast<std::streamsize>(length));
        }
    }
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
    std::filesystem::resize_file(path, bytes.size());
}

// Writes a file through `write` under a name of its own, then gives it `path`: a disc tool still
// reading the file of a run before keeps reading what it opened.
template <typename Write>
void write_then_rename(const std::filesystem::path& path, Write write) {
    std::filesystem::path part = path;
    part += ".part";
    write(part);
    std::filesystem::rename(part, path);
}

// The plain disc at `from` as a WIA in 200 MiB groups of LZMA, by the tests' own writer. The
// zeros that end the disc are left to the writer, which stores them as nothing.
void write_large_group_wia(const std::filesystem::path& from, const std::filesystem::path& to) {
    const std::uint64_t disc_size = std::filesystem::file_size(from);
    std::ifstream in(from, std::ios::binary);
    fixtures::Bytes disc(static_cast<std::size_t>(disc_size));
    if (!in.read(reinterpret_cast<char*>(disc.data()), static_cast<std::streamsize>(disc.size()))) {
        throw std::runtime_error("cannot read " + from.string());
    }
    const auto last = std::find_if(disc.rbegin(), disc.rend(), [](unsigned char b) { return b; });
    disc.resize(static_cast<std::size_t>(disc.rend() - last));
    fixtures::WiaOptions options;
    options.chunk_size = kLargeGroupSize;
    options.method = fixtures::WiaMethod::Lzma;
    options.disc_size = disc_size;
    fixtures::write_file(to, fixtures::wia_file(disc, options));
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
    const bool large_group_wia = argc == 4 && std::string(argv[1]) == "--large-group-wia";
    if (argc != 2 && !large_group_wia) {
        std::cerr << "usage: make_bench_images <directory> | make_bench_images "
                     "--large-group-wia <plain disc> <WIA file>\n";
        return 2;
    }
    try {
        if (large_group_wia) {
            write_large_group_wia(argv[2], argv[3]);
            return 0;
        }
        const std::filesystem::path dir = argv[1];
        std::filesystem::create_directories(dir);
        const fixtures::Bytes small =
            fixtures::disc_header(header_of_size(fixtures::kDiscHeaderSize));
        fixtures::write_file(dir / "small.iso", small);
        fixtures::write_file(dir / "medium.iso",
                             fixtures::disc_header(header_of_size(kMediumImageSize)));
        // Sparse: only the header is written, the file system keeps the rest as a hole.
        fixtures::write_sparse_file(dir / "large.iso", {small, kLargeImageSize});
        write_then_rename(dir / "disc-4m.iso", [](const std::filesystem::path& to) {
            fixtures::write_sparse_file(to, disc_with_noise(kMediumImageSize, kSmallDiscNoiseSize));
        });
        write_then_rename(dir / "disc-1g4.iso", [](const std::filesystem::path& to) {
            fixtures::write_sparse_file(to, disc_with_noise(kGameCubeDiscSize, kFullDiscNoiseSize));
        });
        write_then_rename(dir / "disc-mixed.iso", [](const std::filesystem::path& to) {
            write_with_holes(to, mixed_disc());
        });
        write_then_rename(dir / "disc-sparse.iso", [](const std::filesystem::path& to) {
            write_with_holes(to, sparse_mixed_disc());
        });
        write_hostile_files(dir);
    } catch (const std::exception& e) {
        std::cerr << "make_bench_images: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
