// Builders of synthetic disc images and CISO containers, shared by every test.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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

void write_file(const std::filesystem::path& path, const Bytes& bytes);

// A fresh, empty directory that is removed with everything in it when the object dies.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(const std::string& name, const Bytes& bytes) const;

  private:
    std::filesystem::path path_;
};

}  // namespace fixtures
