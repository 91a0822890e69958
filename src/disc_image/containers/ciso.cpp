#include "containers/ciso.h"

#include <cstring>

#include "reader/bytes.h"

namespace disc_image::detail {
namespace {

constexpr unsigned char kBlockStored = 1;
// Every map byte of a word is 0 or 1 exactly when no other bit is set.
constexpr std::uint64_t kNotAMapBit = 0xFEFEFEFEFEFEFEFE;
// Multiplying a word of 0/1 bytes by this sums its bytes into the top byte.
constexpr std::uint64_t kByteSum = 0x0101010101010101;
constexpr unsigned kByteSumShift = 56;
constexpr unsigned kBitsPerEntry = 8;

// The number of stored entries in a word of map bytes, each 0 or 1.
unsigned stored_in(std::uint64_t word) {
    return static_cast<unsigned>((word * kByteSum) >> kByteSumShift);
}

// A word of map bytes as the machine holds it: whether it stores a block, whether it is a map
// word at all and how many blocks it stores do not depend on the bytes' order, so the walks
// over the whole map take each word in one load.
std::uint64_t map_word(const unsigned char* bytes) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Most maps are mostly blocks not stored: a stretch of this many words of them is passed over at
// once.
constexpr std::size_t kStrideWords = 8;

bool stores_none(const unsigned char* stride) {
    std::uint64_t any = 0;
    for (std::size_t word = 0; word < kStrideWords; ++word) {
        any |= map_word(stride + word * sizeof any);
    }
    return any == 0;
}

}  // namespace

Error CisoImage::open(const Source& source) {
    if (source.size != 0 && source.size < kHeaderSize) {
        return Error::CisoHeaderTruncated;
    }
    // Left uninitialised: the read overwrites every byte, and a failed read discards it.
    header_.reset(new unsigned char[kHeaderSize]);
    if (!source.read(source.context, 0, header_.get(), kHeaderSize)) {
        return Error::CisoHeaderUnreadable;
    }
    block_size_ = load_le32(&header_[kBlockSizeOffset]);
    if (block_size_ == 0) {
        return Error::CisoBlockSizeZero;
    }
    stored_before_.reset(new std::uint16_t[kGroups]);
    stored_words_end_ = 0;
    std::uint64_t stored_blocks = 0;
    const unsigned char* map = &header_[kMapOffset];
    for (std::size_t group = 0; group < kGroups; ++group) {
        if (group % kStrideWords == 0 && kGroups - group >= kStrideWords &&
            stores_none(map + group * kGroupEntries)) {
            group += kStrideWords - 1;
            continue;
        }
        const std::uint64_t word = map_word(map + group * kGroupEntries);
        if (word == 0) {
            continue;
        }
        if ((word & kNotAMapBit) != 0) {
            return Error::CisoBlockMapInvalid;
        }
        stored_before_[group] = static_cast<std::uint16_t>(stored_blocks);
        stored_blocks += stored_in(word);
        stored_words_end_ = (group + 1) * kGroupEntries;
    }
    // At most 32760 blocks of under 4 GiB each: the product fits in 64 bits.
    const std::uint64_t data_size = stored_blocks * block_size_;
    if (source.size != 0 && data_size > source.size - kHeaderSize) {
        return Error::CisoBlockDataTruncated;
    }
    return Error::None;
}

bool CisoImage::stored_at(std::uint64_t block, std::uint64_t& offset) const {
    if (block >= kMapEntries || header_[kMapOffset + block] != kBlockStored) {
        return false;
    }
    const std::size_t group = static_cast<std::size_t>(block / kGroupEntries);
    const auto position = static_cast<unsigned>(block % kGroupEntries);
    const std::uint64_t word = load_le64(&header_[kMapOffset + group * kGroupEntries]);
    // The entries of the word that come before this block; shifting by 64 would be undefined.
    const std::uint64_t before =
        position == 0 ? 0 : word & (~std::uint64_t{0} >> (64 - position * kBitsPerEntry));
    const std::uint64_t index = stored_before_[group] + stored_in(before);
    offset = kHeaderSize + index * block_size_;
    return true;
}

std::uint64_t CisoImage::next_stored(std::uint64_t block) const {
    const unsigned char* map = &header_[kMapOffset];
    // The rest of this block's word entry by entry, then whole words: a run of absent blocks
    // costs its words, not its blocks, however small the blocks are, and nothing past the last
    // word that stores one.
    for (; block < stored_words_end_ && block % kGroupEntries != 0; ++block) {
        if (map[block] == kBlockStored) {
            return block;
        }
    }
    while (block < stored_words_end_ && map_word(map + block) == 0) {
        block += kGroupEntries;
    }
    while (block < stored_words_end_ && map[block] != kBlockStored) {
        ++block;
    }
    return block < stored_words_end_ ? block : kMapEntries;
}

Error CisoImage::locate(std::uint64_t offset, Block& block) const {
    const std::uint64_t index = offset / block_size_;
    block.index = index;
    block.start = index * block_size_;
    if (stored_at(index, block.source_offset)) {
        block.kind = BlockKind::Stored;
        block.size = block_size_;
        return Error::None;
    }
    // The blocks not stored from here on are one run of zeros: to the next stored block, or
    // without end past the map, so that small blocks cost nothing where nothing is stored.
    block.kind = BlockKind::Zeros;
    const std::uint64_t next = index < kMapEntries ? next_stored(index + 1) : kMapEntries;
    if (next < kMapEntries) {
        block.size = (next - index) * block_size_;
    } else {
        // The run goes on to the end of the 64-bit range, whose last byte it holds too; one that
        // starts at 0 cannot say so in 64 bits, but its block size is under 4 GiB, so a read of
        // the last byte locates a block of its own.
        block.size = block.start == 0 ? UINT64_MAX : UINT64_MAX - block.start + 1;
    }
    return Error::None;
}

}  // namespace disc_image::detail
