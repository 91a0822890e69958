#include "writers/wbfs.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace fixtures {
namespace {

constexpr std::array<unsigned char, 4> kMagic = {'W', 'B', 'F', 'S'};
constexpr std::size_t kSectorCountField = 4;
constexpr std::size_t kVersionField = 10;
constexpr unsigned char kVersion = 1;
constexpr unsigned kWiiSectorShift = 15;
constexpr std::uint64_t kWiiSectorsPerDisc = 143432 * 2;
constexpr std::size_t kBlockNumberSize = 2;

std::uint64_t slot_size(const WbfsOptions& options) {
    const std::uint64_t sector = std::uint64_t{1} << options.sector_shift;
    const std::uint64_t entries = kWiiSectorsPerDisc >> (options.block_shift - kWiiSectorShift);
    return (kWbfsDiscHeaderCopySize + entries * kBlockNumberSize + sector - 1) / sector * sector;
}

}  // namespace

std::uint64_t wbfs_block_table_offset(const WbfsOptions& options) {
    return (std::uint64_t{1} << options.sector_shift) + options.slot * slot_size(options) +
           kWbfsDiscHeaderCopySize;
}

Bytes wbfs_container(const Bytes& disc, const WbfsOptions& options, Bytes room) {
    const std::size_t block_size = std::size_t{1} << options.block_shift;
    const std::size_t sector_size = std::size_t{1} << options.sector_shift;
    const std::uint64_t table_offset = wbfs_block_table_offset(options);
    const std::size_t blocks = (disc.size() + block_size - 1) / block_size;
    if (sector_size + (options.slot + 1) * slot_size(options) > block_size) {
        throw std::invalid_argument("the disc's slot must fit in block 0");
    }
    Bytes file = std::move(room);
    file.clear();
    file.reserve((blocks + 1) * block_size);
    file.resize(block_size, 0);
    std::copy(kMagic.begin(), kMagic.end(), file.begin());
    file[kWbfsSectorShiftField] = static_cast<unsigned char>(options.sector_shift);
    file[kWbfsBlockShiftField] = static_cast<unsigned char>(options.block_shift);
    file[kVersionField] = kVersion;
    file[kWbfsDiscTableOffset + options.slot] = 1;
    const std::size_t header_copy = table_offset - kWbfsDiscHeaderCopySize;
    std::copy_n(disc.begin(), std::min(disc.size(), kWbfsDiscHeaderCopySize),
                file.begin() + header_copy);
    std::uint16_t next_block = 1;
    for (std::size_t block = 0; block < blocks; ++block) {
        const auto first = disc.begin() + block * block_size;
        const auto last = first + std::min(block_size, disc.size() - block * block_size);
        if (!options.store_zero_blocks && std::all_of(first, last, [](auto b) { return !b; })) {
            continue;
        }
        store_be16(file, table_offset + block * kBlockNumberSize, next_block++);
        file.insert(file.end(), first, last);
        file.resize(std::size_t{next_block} * block_size, 0);
    }
    store_be32(file, kSectorCountField, file.size() / sector_size);
    return file;
}

}  // namespace fixtures
