// Every container the tests can write, as one table: the fuzz target's round trip wraps its input
// in each, and the seed maker writes a seed of each. Adding a container's writer is one row here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "disc_image/disc_image.h"
#include "fixtures.h"
#include "writers/gcz.h"
#include "writers/wbfs.h"
#include "writers/wdf.h"
#include "writers/wia.h"

namespace fuzz_input {

// The most of an input that a round trip takes as its disc, and the largest disc the seed maker
// wraps: the CISO row of 3-byte blocks holds 21,846 blocks of it, within the map's 32,760.
constexpr std::size_t kMaxRoundTripDisc = 0x10000;
// How much of an input a row takes as its disc, so that every input's round trips stay fast
// whatever the run's -max_len: a few of its blocks, reads across their edges (the pieces are up
// to 0x2345 bytes long), and reads past the reader's first decode of a group (4 KiB), which go on
// from where that decode stopped.
constexpr std::size_t kRoundTripDisc = 0x2000;
// RVZ's groups are 32 KiB: two of them, the second short.
constexpr std::size_t kTwoRvzGroups = 0x8400;
// GCZ's blocks of 1 KiB, each compressed by zlib on its own: four and some of a fifth.
constexpr std::size_t kSmallBlocksRoundTripDisc = 0x1100;
// 682 blocks of 3 bytes, a source call each: their edges meet every piece at every offset
// modulo 3.
constexpr std::size_t kTinyBlocksRoundTripDisc = 0x800;
// LZMA encodes at some 15 MB/s and decodes little faster: one decode of a small group. A decode
// that goes on from an earlier one is the reader's, alike for every codec, and the other rows of
// compressed groups show it.
constexpr std::size_t kLzmaRoundTripDisc = 0x800;

struct ContainerWriter {
    const char* name;  // also the seed's name
    disc_image::Format format;
    // Wraps a plain disc of at least `smallest_disc` bytes, up to kMaxRoundTripDisc. `room` is a
    // container written before, whose memory the writer may take for the new one.
    fixtures::Bytes (*write)(const fixtures::Bytes& disc, fixtures::Bytes room);
    // The container states its disc's size, so an empty disc states none and reads nothing.
    bool states_disc_size = false;
    // Smaller discs are no disc to this container: it holds a copy of the header.
    std::size_t smallest_disc = 0;
    // The round trip wraps at most this much of the input.
    std::size_t largest_disc = kRoundTripDisc;
};

// WIA and RVZ keep the first 128 bytes of the disc in their header, and some disc after them.
constexpr std::size_t kWiaSmallestDisc = 0x81;

// An LZMA dictionary no larger than the largest disc of a round trip: a larger one holds nothing
// more, and setting it up would cost every input more than compressing the disc.
inline fixtures::WiaOptions wia_options(fixtures::WiaMethod method) {
    fixtures::WiaOptions options;
    options.method = method;
    options.lzma_dictionary = kMaxRoundTripDisc;
    return options;
}

// RVZ in 32 KiB groups, packing the padding of the made-up discs the seeds hold.
inline fixtures::WiaOptions rvz_options(fixtures::WiaMethod method) {
    fixtures::WiaOptions options = wia_options(method);
    options.rvz = true;
    options.chunk_size = 0x8000;
    options.junk_seed = [](std::uint64_t sector) {
        return std::optional<disc_image::detail::JunkSeed>(
            fixtures::made_up_junk_seed("GF7E01", 0, sector));
    };
    return options;
}

inline constexpr ContainerWriter kContainerWriters[] = {
    {"ciso_2048", disc_image::Format::Ciso,
     [](const fixtures::Bytes& disc, fixtures::Bytes) {
         return fixtures::ciso_container(disc, 2048);
     }},
    // Blocks that end at every byte offset modulo 3 against the reads' pieces.
    {"ciso_odd_block_size", disc_image::Format::Ciso,
     [](const fixtures::Bytes& disc, fixtures::Bytes) { return fixtures::ciso_container(disc, 3); },
     false, 0, kTinyBlocksRoundTripDisc},
    {"ciso_all_stored", disc_image::Format::Ciso,
     [](const fixtures::Bytes& disc, fixtures::Bytes) {
         return fixtures::ciso_container(disc, 512, true);
     }},
    {"gcz_1024", disc_image::Format::Gcz,
     [](const fixtures::Bytes& disc, fixtures::Bytes) {
         return fixtures::gcz_container(disc, 1024);
     },
     true, 0, kSmallBlocksRoundTripDisc},
    {"gcz_stored_as_is", disc_image::Format::Gcz,
     [](const fixtures::Bytes& disc, fixtures::Bytes) {
         return fixtures::gcz_container(disc, 4096, fixtures::GczStore::AsIs);
     },
     true},
    {"wdf_v1", disc_image::Format::Wdf,
     [](const fixtures::Bytes& disc, fixtures::Bytes) { return fixtures::wdf_container(disc, 1); },
     true},
    {"wdf_v2_table_first", disc_image::Format::Wdf,
     [](const fixtures::Bytes& disc, fixtures::Bytes) {
         return fixtures::wdf_container(disc, 2, 64, true);
     },
     true},
    // The disc a WBFS file holds is always a whole GameCube disc: zeros follow what was stored.
    // Its first block alone is 256 KiB, written into the last file's memory.
    {"wbfs", disc_image::Format::Wbfs,
     [](const fixtures::Bytes& disc, fixtures::Bytes room) {
         return fixtures::wbfs_container(disc, {}, std::move(room));
     }},
    {"wia_2m", disc_image::Format::Wia,
     [](const fixtures::Bytes& disc, fixtures::Bytes) {
         return fixtures::wia_container(disc, 0x200000, false);
     },
     true, kWiaSmallestDisc},
    {"rvz_32k", disc_image::Format::Rvz,
     [](const fixtures::Bytes& disc, fixtures::Bytes) {
         return fixtures::wia_container(disc, 0x8000, true);
     },
     true, kWiaSmallestDisc, kTwoRvzGroups},
    // Compressed streams, for the decoders; padding the seeds hold is packed as its seed.
    {"wia_purge", disc_image::Format::Wia,
     [](const fixtures::Bytes& disc, fixtures::Bytes) {
         return fixtures::wia_file(disc, wia_options(fixtures::WiaMethod::Purge));
     },
     true, kWiaSmallestDisc},
    {"wia_lzma2", disc_image::Format::Wia,
     [](const fixtures::Bytes& disc, fixtures::Bytes) {
         return fixtures::wia_file(disc, wia_options(fixtures::WiaMethod::Lzma2));
     },
     true, kWiaSmallestDisc, kLzmaRoundTripDisc},
    {"rvz_zstd_packed", disc_image::Format::Rvz,
     [](const fixtures::Bytes& disc, fixtures::Bytes) {
         return fixtures::wia_file(disc, rvz_options(fixtures::WiaMethod::Zstd));
     },
     true, kWiaSmallestDisc, kTwoRvzGroups},
};

// The compressed writers' rows that only the seed maker writes, as they cost a fuzz input more
// time than they add.
inline constexpr ContainerWriter kSeedOnlyWriters[] = {
    {"wia_bzip2", disc_image::Format::Wia,
     [](const fixtures::Bytes& disc, fixtures::Bytes) {
         return fixtures::wia_file(disc, wia_options(fixtures::WiaMethod::Bzip2));
     },
     true, kWiaSmallestDisc},
    {"wia_lzma", disc_image::Format::Wia,
     [](const fixtures::Bytes& disc, fixtures::Bytes) {
         return fixtures::wia_file(disc, wia_options(fixtures::WiaMethod::Lzma));
     },
     true, kWiaSmallestDisc},
    {"rvz_bzip2_packed", disc_image::Format::Rvz,
     [](const fixtures::Bytes& disc, fixtures::Bytes) {
         return fixtures::wia_file(disc, rvz_options(fixtures::WiaMethod::Bzip2));
     },
     true, kWiaSmallestDisc},
    {"rvz_lzma_packed", disc_image::Format::Rvz,
     [](const fixtures::Bytes& disc, fixtures::Bytes) {
         return fixtures::wia_file(disc, rvz_options(fixtures::WiaMethod::Lzma));
     },
     true, kWiaSmallestDisc},
};

}  // namespace fuzz_input
