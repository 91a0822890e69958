// A writer of WBFS files holding one disc, for the tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fixtures.h"

namespace fixtures {

constexpr std::size_t kWbfsSectorShiftField = 8;
constexpr std::size_t kWbfsBlockShiftField = 9;
constexpr std::size_t kWbfsDiscTableOffset = 12;
constexpr std::size_t kWbfsDiscHeaderCopySize = 0x100;
// The size a WBFS reader gives a GameCube disc.
constexpr std::uint64_t kWbfsGameCubeDiscSize = 1459978240;

struct WbfsOptions {
    unsigned sector_shift = 9;
    unsigned block_shift = 18;  // the smallest whose block 0 holds a disc slot
    std::size_t slot = 0;       // the disc slot that holds the disc; the slots before it are free
    // Stores every block of the disc, zeros too; else blocks of zeros are left out.
    bool store_zero_blocks = false;
};

// The offset of the disc's block table in a file written with `options`.
std::uint64_t wbfs_block_table_offset(const WbfsOptions& options);

// A WBFS file holding `disc`: the header sector, the disc's slot, block 0 padded to its end,
// then the stored blocks in disc order, from drive block 1. The file is written into `room`,
// whose bytes it replaces: a caller that writes many files may hand back the last one.
Bytes wbfs_container(const Bytes& disc, const WbfsOptions& options = {}, Bytes room = {});

}  // namespace fixtures
