// A writer of GCZ containers for the tests: whole files made from a disc, and their parts, so that
// a test can damage any field before the file is put together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fixtures.h"

namespace fixtures {

constexpr std::size_t kGczHeaderSize = 32;
constexpr std::size_t kGczSubTypeOffset = 4;
constexpr std::size_t kGczCompressedSizeOffset = 8;
constexpr std::size_t kGczDiscSizeOffset = 16;
constexpr std::size_t kGczBlockSizeOffset = 24;
constexpr std::size_t kGczBlockCountOffset = 28;
constexpr std::size_t kGczOffsetEntrySize = 8;
constexpr std::size_t kGczChecksumEntrySize = 4;
constexpr std::uint64_t kGczStoredAsIs = std::uint64_t{1} << 63;

// How each block is stored.
enum class GczStore {
    Smaller,     // compressed unless that makes it no smaller, as the common writers do
    Compressed,  // always compressed
    AsIs,        // never compressed
};

struct GczBlock {
    Bytes stored;
    bool stored_as_is = false;
};

// A GCZ file before it is put together. gcz_file writes the offsets and the checksums of the
// blocks as they are; the sizes and the count are written as given.
struct GczParts {
    std::uint32_t sub_type = 0;
    std::uint64_t disc_size = 0;
    std::uint32_t block_size = 0;
    std::uint32_t block_count = 0;
    std::vector<GczBlock> blocks;
};

// Splits `disc` into blocks of `block_size`; the last is padded with zeros to the full size,
// as the common writers do, unless `pad_last` is false.
GczParts gcz_parts(const Bytes& disc, std::uint32_t block_size, GczStore store = GczStore::Smaller,
                   bool pad_last = true);

Bytes gcz_file(const GczParts& parts);

// The GCZ container of `disc`, as the common writers lay it out.
Bytes gcz_container(const Bytes& disc, std::uint32_t block_size,
                    GczStore store = GczStore::Smaller);

// Where a block's offset entry and its checksum entry are, in a file of `block_count` blocks.
constexpr std::size_t gcz_offset_entry(std::size_t block) {
    return kGczHeaderSize + block * kGczOffsetEntrySize;
}
constexpr std::size_t gcz_checksum_entry(std::size_t block_count, std::size_t block) {
    return kGczHeaderSize + block_count * kGczOffsetEntrySize + block * kGczChecksumEntrySize;
}
constexpr std::size_t gcz_data_offset(std::size_t block_count) {
    return gcz_checksum_entry(block_count, block_count);
}

std::uint32_t gcz_checksum(const Bytes& stored);
// Writes every block's checksum again from the block's stored bytes, after a test (or the fuzz
// target) changed them; a block whose entries or bytes lie past the file keeps its checksum.
// Any bytes do.
void seal_gcz(Bytes& file);
// zlib's compression of `bytes`.
Bytes zlib_compressed(const Bytes& bytes);

}  // namespace fixtures
