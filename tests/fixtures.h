// Builders of synthetic disc images and CISO containers, shared by every test.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "codecs/junk.h"

namespace fixtures {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t kDiscHeaderSize = 0x440;
constexpr std::size_t kCisoHeaderSize = 0x8000;
constexpr std::size_t kCisoMapEntries = kCisoHeaderSize - 8;
constexpr std::array<unsigned char, 4> kDiscMagic = {0xC2, 0x33, 0x9F, 0x3D};

// What to put in a GameCube disc header; the defaults make the expected disc.
struct DiscHeader {
    std::string game_id = "GF7E01";         // written as 6 bytes, NUL-padded
    std::string name = "STAR FOX ASSAULT";  // the 32-byte name field, NUL-padded, cut at 32
    std::uint8_t disc_number = 0;           // 0 for the first disc of a game
    std::uint8_t revision = 0;
    std::array<unsigned char, 4> magic = kDiscMagic;
    std::size_t image_size = kDiscHeaderSize;  // zeros follow the header up to this size
};

// A plain image that starts with the given disc header.
Bytes disc_header(const DiscHeader& header = {});

// A CISO container laid out byte by byte: the map's first entries, then the stored block data.
Bytes ciso_layout(std::uint32_t block_size, const Bytes& map, const Bytes& data);

// A CISO container holding `image`; blocks that are all zeros are left out unless
// `store_zero_blocks` is set.
Bytes ciso_container(const Bytes& image, std::uint32_t block_size, bool store_zero_blocks = false);

// A file given as its first bytes and its full size: zeros make up the rest, so a file of
// gigabytes costs no memory, and no disk once written by write_sparse_file as a hole.
struct SparseFile {
    Bytes head;
    std::uint64_t size;
};

// ciso_container for a block of any size, up to the largest 32-bit one: the zeros that end the
// last stored block are left to the file's size.
SparseFile sparse_ciso_container(const Bytes& image, std::uint32_t block_size,
                                 bool store_zero_blocks = false);

// The smallest image_size that whole_disc accepts: the system area up to the file table's end.
constexpr std::size_t kWholeDiscSystemSize = 0x358C;

// A whole GameCube disc, as disc tools that read past the header expect one: the header of
// `header`, which also locates the boot DOL and the file table, then bi2, an apploader, a boot DOL
// with one small text section and an empty file table. The DOL's code is incompressible, so the
// disc stays larger than its header in any compressed format.
Bytes whole_disc(const DiscHeader& header);

// The seed of the padding of a made-up disc's 32 KiB sector `sector`: the game ID's first four
// bytes, the disc number and the sector mixed by a scheme of this project's own, not the one
// Nintendo's discs use. Converters that store padding as seeds recover a seed from the bytes
// themselves, so any seed does.
disc_image::detail::JunkSeed made_up_junk_seed(const std::string& game_id, std::uint8_t disc_number,
                                               std::uint64_t sector);

// whole_disc, with every byte past the system area padding: the padding generator's stream of
// each sector's made_up_junk_seed, each sector's bytes from its own offset within the sector on.
Bytes junk_padded_disc(const DiscHeader& header);

// A PSP compressed ISO, which starts with "CISO" too but has another layout: a 24-byte header (the
// header size, the uncompressed size, 2048-byte blocks), then the block index. Every block is
// stored uncompressed; the blocks themselves are zeros, left to the file's size.
SparseFile psp_compressed_iso(std::uint64_t uncompressed_size);

// The report tarnquill gives for the expected disc (region USA) with this name, as the report
// prints it, without the line's newline.
std::string report(const std::string& internal_name, const char* format, std::uint64_t size_bytes,
                   unsigned revision = 0);

// The bytes as lowercase hexadecimal, two digits each: digests and known outputs as tests write
// them.
template <typename Range>
std::string hex(const Range& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

// Writes `value` into the `size` bytes of `bytes` from `offset`, least significant byte first
// (store_le) or last (store_be): the fields of the containers' headers and tables.
template <typename Buffer>
void store_le(Buffer& bytes, std::size_t offset, std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        bytes.at(offset + i) = static_cast<unsigned char>(value >> (8 * i));
    }
}
template <typename Buffer>
void store_be(Buffer& bytes, std::size_t offset, std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        bytes.at(offset + i) = static_cast<unsigned char>(value >> (8 * (size - 1 - i)));
    }
}
template <typename Buffer>
void store_le32(Buffer& bytes, std::size_t offset, std::uint32_t value) {
    store_le(bytes, offset, value, 4);
}
template <typename Buffer>
void store_le64(Buffer& bytes, std::size_t offset, std::uint64_t value) {
    store_le(bytes, offset, value, 8);
}
template <typename Buffer>
void store_be16(Buffer& bytes, std::size_t offset, std::uint16_t value) {
    store_be(bytes, offset, value, 2);
}
template <typename Buffer>
void store_be32(Buffer& bytes, std::size_t offset, std::uint32_t value) {
    store_be(bytes, offset, value, 4);
}
template <typename Buffer>
void store_be64(Buffer& bytes, std::size_t offset, std::uint64_t value) {
    store_be(bytes, offset, value, 8);
}

void write_file(const std::filesystem::path& path, const Bytes& bytes);
// The whole file, as bytes in a string; empty if it cannot be read.
std::string slurp(const std::filesystem::path& path);
// Writes the head and extends the file to its size, leaving a hole where the file system can.
void write_sparse_file(const std::filesystem::path& path, const SparseFile& file);

// A fresh, empty directory that is removed with everything in it when the object dies.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(const std::string& name, const Bytes& bytes) const;
    // write_sparse_file into this directory.
    std::filesystem::path sparse_file(const std::string& name, const SparseFile& file) const;

  private:
    std::filesystem::path path_;
};

}  // namespace fixtures
