#include "containers/wdf.h"

#include <algorithm>

#include "reader/bytes.h"

namespace disc_image::detail {

Error WdfImage::open(const Source& source) {
    if (source.size != 0 && source.size < kHeaderSize) {
        return Error::WdfHeaderTruncated;
    }
    std::array<unsigned char, kHeaderSize> header{};
    if (!source.read(source.context, 0, header.data(), kHeaderSize)) {
        return Error::WdfHeaderUnreadable;
    }
    if (!std::equal(kFullMagic.begin(), kFullMagic.end(), header.begin())) {
        return Error::WdfMagicInvalid;
    }
    const std::uint32_t version = load_be32(&header[kVersionOffset]);
    if (version != kVersion1 && version != kVersion2) {
        return Error::WdfVersionUnsupported;
    }
    if (version == kVersion2) {
        const std::uint32_t header_size = load_be32(&header[kHeaderSizeOffset]);
        if (header_size < kHeaderSize || !within_source(source, 0, header_size)) {
            return Error::WdfHeaderSizeInvalid;
        }
    }
    const std::uint64_t disc_size = load_be64(&header[kDiscSizeOffset]);
    const std::uint32_t chunks = load_be32(&header[kChunkCountOffset]);
    const std::uint64_t table_offset = load_be64(&header[kChunkTableOffsetOffset]);
    if (chunks > kMaxChunks) {
        return Error::WdfChunkTableTooLarge;
    }
    const std::size_t entry_size = version == kVersion1 ? kEntrySizeVersion1 : kEntrySizeVersion2;
    // At most 2^20 entries of 28 bytes: no overflow.
    const std::uint64_t table_size = kFullMagic.size() + std::uint64_t{chunks} * entry_size;
    if (!within_source(source, table_offset, table_size)) {
        return Error::WdfChunkTableOutsideFile;
    }
    std::vector<unsigned char> table;
    if (const Error error = read_table(source, table_offset, table_size, table);
        error != Error::None) {
        return error;
    }
    if (!std::equal(kFullMagic.begin(), kFullMagic.end(), table.begin())) {
        return Error::WdfChunkTableMagicInvalid;
    }
    std::vector<Run> runs;
    runs.reserve(chunks);
    const std::size_t fields_at = version == kVersion1 ? kSplitIndexSize : 0;
    for (std::uint32_t chunk = 0; chunk < chunks; ++chunk) {
        const unsigned char* entry =
            &table[kFullMagic.size() + std::size_t{chunk} * entry_size + fields_at];
        Run run{load_be64(entry + kEntryDiscOffsetField), load_be64(entry + kEntryFileOffsetField),
                load_be64(entry + kEntryRunSizeField)};
        // Checked against overflow too, for a source that states no size.
        if (!fits_in_64_bits(run.file_offset, run.size) ||
            !within_source(source, run.file_offset, run.size)) {
            return Error::WdfChunkOutsideFile;
        }
        if (run.disc_offset > disc_size) {
            return Error::WdfChunkOutsideDisc;
        }
        // wit rounds a run up to its alignment, past the disc's end where the disc ends inside
        // it; the bytes past the end are not the disc's. An empty run holds nothing to read;
        // wit ends its table with one at the disc's end.
        run.size = std::min(run.size, disc_size - run.disc_offset);
        if (run.size != 0) {
            runs.push_back(run);
        }
    }
    std::sort(runs.begin(), runs.end(),
              [](const Run& a, const Run& b) { return a.disc_offset < b.disc_offset; });
    for (std::size_t i = 1; i < runs.size(); ++i) {
        // Both runs lie within the disc, so the end of the first cannot overflow.
        if (runs[i - 1].disc_offset + runs[i - 1].size > runs[i].disc_offset) {
            return Error::WdfChunksOverlap;
        }
    }
    disc_size_ = disc_size;
    runs_ = std::move(runs);
    return Error::None;
}

Error WdfImage::read_table(const Source& source, std::uint64_t offset, std::uint64_t size,
                           std::vector<unsigned char>& table) const {
    while (table.size() < size) {
        const std::size_t done = table.size();
        const auto slice =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(kTableSliceSize, size - done));
        table.resize(done + slice);
        if (!source.read(source.context, offset + done, &table[done], slice)) {
            return Error::WdfChunkTableUnreadable;
        }
    }
    return Error::None;
}

Error WdfImage::locate(std::uint64_t offset, Block& block) const {
    // The disc's size bounds every read the reader passes on; one of 0 must bound its own.
    if (offset >= disc_size_) {
        return Error::DiscUnreadable;
    }
    // The first run that starts past `offset`; the one before it may hold `offset`. The disc is
    // numbered as extents in order: the gap before run n is extent 2n, run n is extent 2n + 1.
    const auto next =
        std::upper_bound(runs_.begin(), runs_.end(), offset,
                         [](std::uint64_t at, const Run& run) { return at < run.disc_offset; });
    const auto runs_before = static_cast<std::uint64_t>(next - runs_.begin());
    if (next != runs_.begin() && offset - (next - 1)->disc_offset < (next - 1)->size) {
        const Run& run = *(next - 1);
        block.kind = BlockKind::Stored;
        block.index = 2 * (runs_before - 1) + 1;
        block.start = run.disc_offset;
        block.size = run.size;
        block.source_offset = run.file_offset;
        return Error::None;
    }
    block.kind = BlockKind::Zeros;
    block.index = 2 * runs_before;
    block.start = offset;
    block.size = (next == runs_.end() ? disc_size_ : next->disc_offset) - offset;
    return Error::None;
}

}  // namespace disc_image::detail
