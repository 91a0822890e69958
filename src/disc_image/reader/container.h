// What every container of the reader provides, and the source reads they share.
//
// A container says what its format says and no more: which block of the disc holds an offset,
// and how that block is served. The reader (reader.cpp) splits every read at the edges of the
// blocks it is told of, keeps the decoded blocks in its one cache, bounds every range by the
// disc and the source, and turns failures into errors. A container is a record with:
//   static bool claims(const Magic& magic);  // the image's first bytes name this container
//   Error open(const Source& source);        // checks the container; None when it can be read
//   Format format() const;
//   std::uint64_t disc_size() const;         // the disc's size where stated, else 0
//   std::uint64_t block_size() const;        // its blocks' size; 0 when they vary (extents)
//   Error locate(const Source& source, std::uint64_t offset, Block& block);
//   Error decode(const Source& source, const Block& block, unsigned char* out,
//                std::uint64_t from, std::uint64_t length,
//                const BlockCache& cache);  // only for Encoded blocks
//   bool decodes_prefix() const;             // whether decode can stop short of a block's end
// `locate` and `decode` are only called after a successful `open`, with an offset inside the
// disc's stated size. `decode` makes `out` hold the first `length` bytes of the block, from its
// start; `length` is the whole block unless decodes_prefix(). `out` already holds the first
// `from` bytes, decoded by the call before for the same block: a container that kept its
// decoder where that call stopped goes on from there, and any other starts again from the
// block's start. A failure leaves nothing behind for the next call: it starts afresh. `cache`
// holds what the reader decoded before, for a container that knows a block to be another's.
// The reader lists the containers (reader_state.h); adding one is a new file and one name there.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "reader/block_cache.h"
#include "disc_image/disc_image.h"

namespace disc_image::detail {

// Every container names itself in its first four bytes.
constexpr std::size_t kMagicSize = 4;
using Magic = std::array<unsigned char, kMagicSize>;

// The largest block any container may ask the reader to decode and keep. Writers use 16 KiB to
// 2 MiB, and wit's largest WIA chunk is 200 MiB; this bounds the memory a file can claim for
// one block, however large it says its blocks are.
constexpr std::uint64_t kLargestBlock = std::uint64_t{256} << 20;

// Every disc the containers hold fits within this: the largest Wii disc is under 8 GiB.
constexpr std::uint64_t kLargestDisc = std::uint64_t{1} << 34;

// How a container serves the block that holds an offset.
enum class BlockKind {
    Stored,   // as it is in the source, from `source_offset` on
    Zeros,    // not stored: every byte reads as zero
    Held,     // kept in the container's memory, from `held` on
    Encoded,  // compressed or packed: `decode` gives its bytes
};

// The block of the disc that holds an offset: it serves the `size` disc bytes from `start` (a
// size, not an end, so that a block at the top of the 64-bit range cannot wrap). An Encoded
// block's decoded bytes begin at `start`, and `index` names it for the cache.
struct Block {
    BlockKind kind = BlockKind::Zeros;
    std::uint64_t index = 0;
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    std::uint64_t source_offset = 0;
    const unsigned char* held = nullptr;
};

// True when [offset, offset + length) lies within the source's stated size, or it states none.
inline bool within_source(const Source& source, std::uint64_t offset, std::uint64_t length) {
    return source.size == 0 || (offset <= source.size && source.size - offset >= length);
}

// True when [offset, offset + length) does not wrap past the last 64-bit offset.
inline bool fits_in_64_bits(std::uint64_t offset, std::uint64_t length) {
    return offset <= UINT64_MAX - length;
}

// One read of exactly `length` bytes; a range past the stated size fails without calling the
// source, and an empty read never reaches it.
inline bool read_source(const Source& source, std::uint64_t offset, void* buffer,
                        std::uint32_t length) {
    if (!within_source(source, offset, length)) {
        return false;
    }
    return length == 0 || source.read(source.context, offset, buffer, length);
}

}  // namespace disc_image::detail
