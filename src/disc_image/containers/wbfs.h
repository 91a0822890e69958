// WBFS: a drive format for Wii and GameCube discs, here a file that holds one disc. The drive's
// first sector holds the header (the magic, the drive's sector count, the shifts of its sector
// size and of its block size) and the disc table, one byte per disc slot, non-zero for a slot in
// use. The slots follow from the second sector: each starts with a copy of its disc's first 256
// bytes (the disc's own bytes come from its blocks, never from the copy), then the disc's block
// table, one big-endian 16-bit block number per block of the disc, 0 for a block not stored, and
// is padded to whole sectors. Block n of the drive starts n blocks into the file. Block tables
// are sized for a dual-layer Wii disc whatever the slot holds, and the format states no disc
// size: this reader gives every disc the size of a GameCube disc, 1,459,978,240 bytes, the
// mini-DVD every GameCube disc is pressed on. The disc's bytes past its own end read as zeros
// up to there, as wit reads them (wit carries the zeros on to a Wii disc's size).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "reader/container.h"

namespace disc_image::detail {

class WbfsImage {
  public:
    static constexpr Magic kMagic = {'W', 'B', 'F', 'S'};
    static constexpr std::size_t kSectorShiftOffset = 8;
    static constexpr std::size_t kBlockShiftOffset = 9;
    static constexpr std::size_t kHeaderSize = 12;
    static constexpr std::size_t kDiscTableOffset = kHeaderSize;
    // Drive sectors from 512 bytes to 32 KiB, the size of a Wii sector; a block holds whole Wii
    // sectors, and the block size stays a 32-bit number.
    static constexpr unsigned kMinSectorShift = 9;
    static constexpr unsigned kMaxSectorShift = 15;
    static constexpr unsigned kWiiSectorShift = 15;
    static constexpr unsigned kMaxBlockShift = 31;
    // A dual-layer Wii disc, in Wii sectors: what every slot's block table covers.
    static constexpr std::uint64_t kWiiSectorsPerDisc = 143432 * 2;
    static constexpr std::size_t kDiscHeaderCopySize = 0x100;
    static constexpr std::size_t kBlockNumberSize = 2;
    static constexpr std::uint16_t kBlockNotStored = 0;
    // The GameCube disc's magic, in the disc header its slot keeps a copy of.
    static constexpr std::size_t kDiscMagicOffset = 0x1C;
    static constexpr std::array<unsigned char, 4> kGameCubeMagic = {0xC2, 0x33, 0x9F, 0x3D};

    using Decoder = std::monostate;

    static bool claims(const Magic& magic) { return magic == kMagic; }
    Error open(const Source& source);
    Format format() const { return Format::Wbfs; }
    std::uint64_t disc_size() const { return kGameCubeDiscSize; }
    std::uint64_t block_size() const { return std::uint64_t{1} << block_shift_; }
    Error locate(std::uint64_t offset, Block& block) const;

  private:
    unsigned block_shift_ = 0;
    // The drive block of each block of the disc, up to the disc's size.
    std::vector<std::uint16_t> blocks_;
};

}  // namespace disc_image::detail
