// CISO: a block-sparse container. A 32 KiB header holds the magic, the block size and one map
// byte per block (1 stored, 0 not); the stored blocks follow in map order, and blocks that are
// not stored read as zeros. The container states no disc size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>

#include "reader/container.h"

namespace disc_image::detail {

class CisoImage {
  public:
    static constexpr Magic kMagic = {'C', 'I', 'S', 'O'};
    static constexpr std::size_t kBlockSizeOffset = 4;
    static constexpr std::size_t kMapOffset = 8;
    static constexpr std::size_t kHeaderSize = 0x8000;
    // The map fills the header after the magic and the block size.
    static constexpr std::size_t kMapEntries = kHeaderSize - kMapOffset;
    // The map is walked, and ranked, a 64-bit word of entries at a time.
    static constexpr std::size_t kGroupEntries = sizeof(std::uint64_t);
    static constexpr std::size_t kGroups = kMapEntries / kGroupEntries;
    static_assert(kMapEntries % kGroupEntries == 0, "the map splits into whole words");

    using Decoder = std::monostate;

    static bool claims(const Magic& magic) { return magic == kMagic; }
    Error open(const Source& source);
    Format format() const { return Format::Ciso; }
    std::uint64_t disc_size() const { return 0; }
    std::uint64_t block_size() const { return block_size_; }
    // A stored block is read from the source as it is; every other block, those past the map
    // included, reads as zeros.
    Error locate(std::uint64_t offset, Block& block) const;

  private:
    // The source offset of a block's data, or false for a block that is not stored.
    bool stored_at(std::uint64_t block, std::uint64_t& offset) const;
    // The first stored block from `block` on, or kMapEntries when none is.
    std::uint64_t next_stored(std::uint64_t block) const;

    std::uint32_t block_size_ = 0;
    // The header as read: the map's bytes stay where the file has them.
    std::unique_ptr<unsigned char[]> header_;
    // For each word of map entries that stores a block, the stored blocks before that word.
    // Words of absent blocks are never looked up and are left unwritten, so that opening costs
    // one pass over the map and nothing more.
    std::unique_ptr<std::uint16_t[]> stored_before_;
    // The map entries up to the end of the last word that stores a block: none stored past it.
    std::uint64_t stored_words_end_ = 0;
};

}  // namespace disc_image::detail
