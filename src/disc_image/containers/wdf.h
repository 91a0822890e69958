// WDF: a container that stores only the runs of a disc that hold data. A 0x38-byte header (the
// magic, the version, the disc's size, where the chunk table is and how many entries it has),
// the stored runs, and the chunk table: a copy of the magic, then one entry per run giving its
// disc offset, its file offset and its size. Disc ranges that no run covers read as zeros.
// Version 1 starts each entry with the index of the split file that holds the run (28 bytes);
// version 2 drops it (24 bytes), states the header's size where version 1 kept a split file id,
// aligns the runs and may place the table before them. All fields are big-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "reader/container.h"

namespace disc_image::detail {

class WdfImage {
  public:
    // The first four bytes of the magic name the container; its other four are checked on open.
    static constexpr Magic kMagic = {'W', 'I', 'I', 0x01};
    static constexpr std::array<unsigned char, 8> kFullMagic = {'W', 'I', 'I', 0x01,
                                                                'D', 'I', 'S', 'C'};
    static constexpr std::size_t kVersionOffset = 0x08;
    // Version 2 only: version 1 kept a split file id here, which readers ignore.
    static constexpr std::size_t kHeaderSizeOffset = 0x0C;
    static constexpr std::size_t kDiscSizeOffset = 0x18;
    static constexpr std::size_t kChunkCountOffset = 0x2C;
    static constexpr std::size_t kChunkTableOffsetOffset = 0x30;
    static constexpr std::size_t kHeaderSize = 0x38;
    static constexpr std::uint32_t kVersion1 = 1;
    static constexpr std::uint32_t kVersion2 = 2;
    static constexpr std::size_t kEntrySizeVersion1 = 28;
    static constexpr std::size_t kEntrySizeVersion2 = 24;
    // Version 1's split file index comes before the fields that both versions share.
    static constexpr std::size_t kSplitIndexSize = kEntrySizeVersion1 - kEntrySizeVersion2;
    static constexpr std::size_t kEntryDiscOffsetField = 0;
    static constexpr std::size_t kEntryFileOffsetField = 8;
    static constexpr std::size_t kEntryRunSizeField = 16;
    // Far more runs than a disc tool writes for any disc (a scrubbed Wii disc has a few
    // thousand): the bound keeps a damaged count from costing memory.
    static constexpr std::uint32_t kMaxChunks = 1 << 20;
    // The table is read a slice at a time, so that memory grows only with bytes the source
    // served, even when it states no size.
    static constexpr std::uint32_t kTableSliceSize = 1 << 16;

    using Decoder = std::monostate;

    static bool claims(const Magic& magic) { return magic == kMagic; }
    Error open(const Source& source);
    Format format() const { return Format::Wdf; }
    std::uint64_t disc_size() const { return disc_size_; }
    // Runs vary in size: each is a block of its own, and so is each gap between them.
    std::uint64_t block_size() const { return 0; }
    Error locate(std::uint64_t offset, Block& block) const;

  private:
    struct Run {
        std::uint64_t disc_offset;
        std::uint64_t file_offset;
        std::uint64_t size;
    };

    Error read_table(const Source& source, std::uint64_t offset, std::uint64_t size,
                     std::vector<unsigned char>& table) const;

    std::uint64_t disc_size_ = 0;
    // The runs that hold bytes, in disc order, none overlapping another.
    std::vector<Run> runs_;
};

}  // namespace disc_image::detail
