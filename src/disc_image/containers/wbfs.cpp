#include "containers/wbfs.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "reader/bytes.h"

namespace disc_image::detail {

Error WbfsImage::open(const Source& source) {
    if (source.size != 0 && source.size < kHeaderSize) {
        return Error::WbfsHeaderTruncated;
    }
    std::array<unsigned char, kHeaderSize> header{};
    if (!source.read(source.context, 0, header.data(), kHeaderSize)) {
        return Error::WbfsHeaderUnreadable;
    }
    const unsigned sector_shift = header[kSectorShiftOffset];
    const unsigned block_shift = header[kBlockShiftOffset];
    if (sector_shift < kMinSectorShift || sector_shift > kMaxSectorShift ||
        block_shift < kWiiSectorShift || block_shift > kMaxBlockShift) {
        return Error::WbfsSectorSizeInvalid;
    }
    const std::uint32_t sector_size = std::uint32_t{1} << sector_shift;
    const std::uint64_t block_size = std::uint64_t{1} << block_shift;
    // The disc table fills the first sector after the header.
    if (!within_source(source, 0, sector_size)) {
        return Error::WbfsHeaderTruncated;
    }
    std::vector<unsigned char> disc_table(sector_size - kHeaderSize);
    if (!read_source(source, kDiscTableOffset, disc_table.data(),
                     static_cast<std::uint32_t>(disc_table.size()))) {
        return Error::WbfsHeaderUnreadable;
    }
    const auto used = std::find_if(disc_table.begin(), disc_table.end(),
                                   [](unsigned char slot) { return slot != 0; });
    if (used == disc_table.end()) {
        return Error::WbfsNoDisc;
    }
    const std::uint64_t table_entries = kWiiSectorsPerDisc >> (block_shift - kWiiSectorShift);
    const std::uint64_t slot_size =
        (kDiscHeaderCopySize + table_entries * kBlockNumberSize + sector_size - 1) / sector_size *
        sector_size;
    // A drive may hold Wii discs beside a GameCube disc: of several discs, the first whose
    // header copy names a GameCube disc is read, else the first. One disc alone is read
    // whatever it is, without reading its copy.
    auto slot = static_cast<std::uint64_t>(used - disc_table.begin());
    if (std::count_if(used, disc_table.end(), [](unsigned char s) { return s != 0; }) > 1) {
        for (auto at = used; at != disc_table.end(); ++at) {
            if (*at == 0) {
                continue;
            }
            const auto candidate = static_cast<std::uint64_t>(at - disc_table.begin());
            const std::uint64_t copy_at = sector_size + candidate * slot_size;
            std::array<unsigned char, kDiscMagicOffset + kGameCubeMagic.size()> copy{};
            // A copy past the file's end names no disc; one within the size the source states
            // that it cannot give is not passed over for another disc.
            if (!read_source(source, copy_at, copy.data(),
                             static_cast<std::uint32_t>(copy.size()))) {
                if (source.size != 0 && within_source(source, copy_at, copy.size())) {
                    return Error::ImageUnreadable;
                }
                continue;
            }
            if (std::equal(kGameCubeMagic.begin(), kGameCubeMagic.end(),
                           copy.begin() + kDiscMagicOffset)) {
                slot = candidate;
                break;
            }
        }
    }
    // Only the blocks that a GameCube disc reaches are looked up; a slot has more than that.
    const std::uint64_t disc_blocks = (kGameCubeDiscSize + block_size - 1) / block_size;
    // Under 32768 slots of under 1 MiB each: no overflow.
    const std::uint64_t table_offset = sector_size + slot * slot_size + kDiscHeaderCopySize;
    const std::uint64_t table_size = disc_blocks * kBlockNumberSize;
    if (!within_source(source, table_offset, table_size)) {
        return Error::WbfsBlockTableTruncated;
    }
    std::vector<unsigned char> table(static_cast<std::size_t>(table_size));
    if (!read_source(source, table_offset, table.data(), static_cast<std::uint32_t>(table_size))) {
        return Error::WbfsBlockTableUnreadable;
    }
    // Blocks not stored are most of a table, and stay 0 in `blocks`: they are passed over a word
    // of four entries at a time.
    std::vector<std::uint16_t> blocks(static_cast<std::size_t>(disc_blocks));
    constexpr std::size_t kEntriesPerWord = sizeof(std::uint64_t) / kBlockNumberSize;
    static_assert(kBlockNotStored == 0, "a word of entries not stored is 0");
    const unsigned char* entries = table.data();
    for (std::size_t block = 0; block < blocks.size(); ++block) {
        if (block % kEntriesPerWord == 0 && blocks.size() - block >= kEntriesPerWord) {
            std::uint64_t word = 0;
            std::memcpy(&word, entries + block * kBlockNumberSize, sizeof word);
            if (word == 0) {
                block += kEntriesPerWord - 1;
                continue;
            }
        }
        const std::uint16_t number = load_be16(entries + block * kBlockNumberSize);
        // A block number of 16 bits times a block size of at most 2^31: no overflow.
        if (number != kBlockNotStored &&
            !within_source(source, std::uint64_t{number} << block_shift, block_size)) {
            return Error::WbfsBlockOutsideFile;
        }
        blocks[block] = number;
    }
    block_shift_ = block_shift;
    blocks_ = std::move(blocks);
    return Error::None;
}

Error WbfsImage::locate(std::uint64_t offset, Block& block) const {
    // The reader keeps reads within the disc's size, which the table covers.
    const std::uint64_t index = offset >> block_shift_;
    const std::uint16_t number = blocks_[static_cast<std::size_t>(index)];
    block.index = index;
    block.start = index << block_shift_;
    block.source_offset = std::uint64_t{number} << block_shift_;
    if (number != kBlockNotStored) {
        block.kind = BlockKind::Stored;
        block.size = block_size();
        return Error::None;
    }
    // The blocks not stored from here on are one run of zeros.
    block.kind = BlockKind::Zeros;
    std::size_t next = static_cast<std::size_t>(index) + 1;
    while (next < blocks_.size() && blocks_[next] == kBlockNotStored) {
        ++next;
    }
    block.size = (next - index) << block_shift_;
    return Error::None;
}

}  // namespace disc_image::detail
