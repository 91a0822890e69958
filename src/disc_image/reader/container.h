// What every container of the reader provides, and the source reads they share.
//
// A container is opened once: `open` parses and checks everything the file states (headers,
// hashes, tables, limits), and from then on the container is immutable and shared, read-only,
// by every thread that reads the image. What a thread changes while it reads lives elsewhere:
// in the container's `Decoder` (its codec states and scratch bytes), which each decoding handle
// owns alone, and in the handle's cache of blocks (reader.cpp). A container is a record with:
//   static bool claims(const Magic& magic);  // the image's first bytes name this container
//   Error open(const Source& source);        // parses and checks; None when it can be read
//   Format format() const;
//   std::uint64_t disc_size() const;         // the disc's size where stated, else 0
//   std::uint64_t block_size() const;        // its blocks' size; 0 when they vary (extents)
//   Error locate(std::uint64_t offset, Block& block) const;  // no reads, no state
//   using Decoder = ...;                     // std::monostate for a container that decodes nothing
// and, for a container whose blocks may be Encoded:
//   Error decode(const Source& source, Decoder& decoder, const Block& block,
//                std::uint64_t from, unsigned char* out, std::uint64_t length) const;
//   bool decodes_prefix() const;   // whether a block's first bytes may be served before the rest
//   std::uint64_t resumes_at(const Decoder& decoder, const Block& block) const;
//   std::uint64_t decoder_memory() const;  // the most a Decoder holds besides the output
//   std::uint64_t decoder_memory_in_steps() const;  // the same, where it decodes in steps
// `locate` and `decode` are only called after a successful `open`, with an offset inside the
// disc's stated size. `decode` writes the block's bytes [from, from + length) to `out`. `from`
// is 0 or `resumes_at` of that decoder for the block: where its last decode of the block
// stopped. Every block decodes in consecutive ranges so, as the digest's readers decode a block
// larger than their step, never holding it whole. A range that reaches the block's end makes every
// check the codec makes at the end. A failure leaves the decoder to start afresh.
// The reader lists the containers (reader_state.h); adding one is a new file and one name there.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "disc_image/disc_image.h"

namespace disc_image::detail {

// Every container names itself in its first four bytes.
constexpr std::size_t kMagicSize = 4;
using Magic = std::array<unsigned char, kMagicSize>;

// The largest block any container may ask the reader to decode and keep. Writers use 16 KiB to
// 2 MiB, and wit's largest WIA chunk is 200 MiB; this bounds the memory a file can claim for
// one block, however large it says its blocks are.
constexpr std::uint64_t kLargestBlock = std::uint64_t{256} << 20;

// Every disc the containers hold fits within this: the largest Wii disc is under 8 GiB. A
// container that states a larger disc is refused at open, so that no stated size drives a loop
// or a digest past what a disc can hold.
constexpr std::uint64_t kLargestDisc = std::uint64_t{1} << 34;

// How a container serves the block that holds an offset.
enum class BlockKind {
    Stored,    // as it is in the source, from `source_offset` on
    Zeros,     // not stored: every byte reads as zero
    InMemory,  // kept in the opened container, from `bytes` on
    Encoded,   // compressed or packed: `decode` gives its bytes
};

// The block of the disc that holds an offset: it serves the `size` disc bytes from `start` (a
// size, not an end, so that a block at the top of the 64-bit range cannot wrap). An Encoded
// block's decoded bytes begin at `start`, and `index` names it for the cache and for the
// failures a read reports. A run of blocks that are not stored is one Zeros block, whatever
// the container's block size.
struct Block {
    BlockKind kind = BlockKind::Zeros;
    std::uint64_t index = 0;
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    std::uint64_t source_offset = 0;
    const unsigned char* bytes = nullptr;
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
