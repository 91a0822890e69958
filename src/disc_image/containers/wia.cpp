#include "containers/wia.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

#include "codecs/junk.h"
#include "reader/bytes.h"

namespace disc_image::detail {
namespace {

// Header 1's fields.
constexpr std::size_t kVersionOffset = 0x04;
constexpr std::size_t kVersionCompatibleOffset = 0x08;
constexpr std::size_t kHeader2SizeOffset = 0x0C;
constexpr std::size_t kHeader2HashOffset = 0x10;
constexpr std::size_t kDiscSizeOffset = 0x24;
constexpr std::size_t kFileSizeOffset = 0x2C;
constexpr std::size_t kHeader1HashOffset = WiaHeader1::kHashedSize;
// The newest version this reader knows: a file it can read says it needs no later one. The
// oldest: the layout it reads was first written by these versions, and files that older
// readers can read are laid out otherwise.
constexpr std::uint32_t kReadableVersion = 0x01000000;
constexpr std::uint32_t kOldestWiaVersion = 0x00080000;
constexpr std::uint32_t kOldestRvzVersion = 0x00030000;

// Header 2's fields; it follows header 1.
constexpr std::uint64_t kHeader2Offset = WiaHeader1::kSize;
constexpr std::size_t kDiscTypeOffset = 0x00;
constexpr std::size_t kCompressionOffset = 0x04;
constexpr std::size_t kChunkSizeOffset = 0x0C;
constexpr std::size_t kDiscHeaderOffset = 0x10;
constexpr std::size_t kPartitionCountOffset = 0x90;
constexpr std::size_t kPartitionEntrySizeOffset = 0x94;
constexpr std::size_t kPartitionTableOffset = 0x98;
constexpr std::size_t kPartitionTableHashOffset = 0xA0;
constexpr std::size_t kRawAreaCountOffset = 0xB4;
constexpr std::size_t kRawTableOffset = 0xB8;
constexpr std::size_t kRawTableSizeOffset = 0xC0;
constexpr std::size_t kGroupCountOffset = 0xC4;
constexpr std::size_t kGroupTableOffset = 0xC8;
constexpr std::size_t kGroupTableSizeOffset = 0xD0;
constexpr std::size_t kCompressorDataSizeOffset = 0xD4;
constexpr std::size_t kCompressorDataOffset = 0xD5;
// All of header 2 is hashed, so it is read whole, within a bound.
constexpr std::size_t kLargestHeader2 = 0x1000;

constexpr std::uint32_t kGameCubeDisc = 1;
constexpr std::uint32_t kWiiDisc = 2;

// The file's codec numbers.
constexpr std::uint32_t kCodecNone = 0;
constexpr std::uint32_t kCodecPurge = 1;
constexpr std::uint32_t kCodecBzip2 = 2;
constexpr std::uint32_t kCodecLzma = 3;
constexpr std::uint32_t kCodecLzma2 = 4;
constexpr std::uint32_t kCodecZstd = 5;

// WIA chunks are whole multiples of 2 MiB; RVZ also takes powers of two from 32 KiB below that.
constexpr std::uint32_t kWiaChunkUnit = 0x200000;
constexpr std::uint32_t kSmallestRvzChunk = 0x8000;

// The partition table is only hashed, a piece at a time.
constexpr std::uint64_t kLargestPartitionTable = 0x10000;
constexpr std::size_t kHashPiece = 0x1000;

// Raw data entries: the area's disc offset and size, its first group and its group count.
constexpr std::size_t kRawEntrySize = 0x18;
constexpr std::size_t kRawEntryAreaSizeOffset = 0x08;
constexpr std::size_t kRawEntryFirstGroupOffset = 0x10;
constexpr std::size_t kRawEntryGroupsOffset = 0x14;
constexpr std::uint32_t kLargestRawAreaCount = 0x1000;
// An area's groups start at its first byte's 32 KiB sector.
constexpr std::uint64_t kSectorSize = 0x8000;

// Group entries: the stored data's offset divided by 4 and its size; RVZ adds the packed size
// and keeps the size's top bit for whether the group is compressed.
constexpr std::size_t kWiaGroupEntrySize = 8;
constexpr std::size_t kRvzGroupEntrySize = 12;
constexpr std::size_t kGroupStoredSizeOffset = 4;
constexpr std::size_t kGroupPackedSizeOffset = 8;
constexpr std::uint64_t kGroupOffsetUnit = 4;
constexpr std::uint32_t kRvzCompressedGroup = 0x80000000;
constexpr std::uint32_t kRvzStoredSizeMask = 0x7FFFFFFF;

// An RVZ packed group is runs, each a 32-bit size whose top bit marks padding, then the run's
// bytes or, for padding, the seed they are generated from.
constexpr std::size_t kRunHeaderSize = 4;
constexpr std::uint32_t kJunkRun = 0x80000000;
constexpr std::uint32_t kRunSizeMask = 0x7FFFFFFF;

bool is_power_of_two(std::uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

bool codec_of(std::uint32_t number, bool rvz, Codec& codec) {
    switch (number) {
        case kCodecNone:
            codec = Codec::None;
            return true;
        case kCodecPurge:
            codec = Codec::Purge;
            return !rvz;
        case kCodecBzip2:
            codec = Codec::Bzip2;
            return true;
        case kCodecLzma:
            codec = Codec::Lzma;
            return true;
        case kCodecLzma2:
            codec = Codec::Lzma2;
            return true;
        case kCodecZstd:
            codec = Codec::Zstd;
            return rvz;
        default:
            return false;
    }
}

bool chunk_size_valid(std::uint32_t size, bool rvz) {
    if (size == 0 || size > kLargestBlock) {
        return false;
    }
    if (size % kWiaChunkUnit == 0) {
        return true;
    }
    return rvz && size < kWiaChunkUnit && size >= kSmallestRvzChunk && is_power_of_two(size);
}

Sha1Digest load_digest(const unsigned char* bytes) {
    Sha1Digest digest;
    std::copy_n(bytes, digest.size(), digest.begin());
    return digest;
}

bool stored_within(std::uint64_t offset, std::uint64_t size, std::uint64_t file_size) {
    return offset <= file_size && file_size - offset >= size;
}

// Why a read of [offset, offset + size) at open failed: the source failed bytes it states it
// holds, or it may end before them (`ended`), stating a size that does not hold them or none.
Error read_failure(const Source& source, std::uint64_t offset, std::uint64_t size, Error ended) {
    return source.size != 0 && within_source(source, offset, size) ? Error::ImageUnreadable : ended;
}

// What a decode of the stream says, as the failure it is.
bool decoded_ok(Decompressor::Status status, Error& error, Error undecodable) {
    switch (status) {
        case Decompressor::Status::Ok:
            return true;
        case Decompressor::Status::Unreadable:
            error = Error::DiscUnreadable;
            return false;
        case Decompressor::Status::OutOfMemory:
            error = Error::OutOfMemory;
            return false;
        case Decompressor::Status::End:
        case Decompressor::Status::Invalid:
            break;
    }
    error = undecodable;
    return false;
}

}  // namespace

WiaHeader1 WiaHeader1::decode(const unsigned char* bytes) {
    return WiaHeader1{
        load_be32(&bytes[kVersionOffset]),      load_be32(&bytes[kVersionCompatibleOffset]),
        load_be32(&bytes[kHeader2SizeOffset]),  load_digest(&bytes[kHeader2HashOffset]),
        load_be64(&bytes[kDiscSizeOffset]),     load_be64(&bytes[kFileSizeOffset]),
        load_digest(&bytes[kHeader1HashOffset])};
}

WiaHeader2 WiaHeader2::decode(const unsigned char* bytes) {
    WiaHeader2 header{};
    header.disc_type = load_be32(&bytes[kDiscTypeOffset]);
    header.compression = load_be32(&bytes[kCompressionOffset]);
    header.chunk_size = load_be32(&bytes[kChunkSizeOffset]);
    std::copy_n(&bytes[kDiscHeaderOffset], kDiscHeaderCopySize, header.disc_header.begin());
    header.partition_count = load_be32(&bytes[kPartitionCountOffset]);
    header.partition_entry_size = load_be32(&bytes[kPartitionEntrySizeOffset]);
    header.partition_table_offset = load_be64(&bytes[kPartitionTableOffset]);
    header.partition_table_hash = load_digest(&bytes[kPartitionTableHashOffset]);
    header.raw_area_count = load_be32(&bytes[kRawAreaCountOffset]);
    header.raw_table_offset = load_be64(&bytes[kRawTableOffset]);
    header.raw_table_size = load_be32(&bytes[kRawTableSizeOffset]);
    header.group_count = load_be32(&bytes[kGroupCountOffset]);
    header.group_table_offset = load_be64(&bytes[kGroupTableOffset]);
    header.group_table_size = load_be32(&bytes[kGroupTableSizeOffset]);
    header.compressor_data_size = bytes[kCompressorDataSizeOffset];
    std::copy_n(&bytes[kCompressorDataOffset], kCompressorDataSize, header.compressor_data.begin());
    return header;
}

Error WiaImage::fail(WiaFailure failure) const {
    return wia_error(failure, rvz_);
}

Error WiaImage::open(const Source& source) {
    unsigned char bytes1[WiaHeader1::kSize];
    if (!read_source(source, 0, bytes1, WiaHeader1::kSize)) {
        // Which container it is comes from the magic, which the reader has already seen.
        Magic magic{};
        const bool probed = read_source(source, 0, magic.data(), magic.size());
        rvz_ = probed && magic == kRvzMagic;
        return read_failure(source, 0, probed ? WiaHeader1::kSize : magic.size(),
                            fail(WiaFailure::Header1Truncated));
    }
    rvz_ = std::equal(kRvzMagic.begin(), kRvzMagic.end(), bytes1);
    const WiaHeader1 header1 = WiaHeader1::decode(bytes1);
    if (const Error error = check_header1(bytes1, header1); error != Error::None) {
        return error;
    }
    if (source.size != 0 && header1.file_size > source.size) {
        return fail(WiaFailure::FileTruncated);
    }
    file_size_ = header1.file_size;
    if (header1.header2_size < WiaHeader2::kSize || header1.header2_size > kLargestHeader2) {
        return fail(WiaFailure::Header2SizeInvalid);
    }
    unsigned char bytes2[kLargestHeader2];
    if (!stored_within(kHeader2Offset, header1.header2_size, file_size_)) {
        return fail(WiaFailure::Header2Truncated);
    }
    if (!read_source(source, kHeader2Offset, bytes2, header1.header2_size)) {
        return read_failure(source, kHeader2Offset, header1.header2_size,
                            fail(WiaFailure::Header2Truncated));
    }
    if (sha1(bytes2, header1.header2_size) != header1.header2_hash) {
        return fail(WiaFailure::Header2HashMismatch);
    }
    const WiaHeader2 header2 = WiaHeader2::decode(bytes2);
    if (const Error error = check_header2(header2); error != Error::None) {
        return error;
    }
    disc_size_ = header1.disc_size;
    if (disc_size_ < kDiscHeaderCopySize || disc_size_ > kLargestDisc) {
        return fail(WiaFailure::DiscSizeInvalid);
    }
    disc_header_ = header2.disc_header;
    if (const Error error = hash_partition_table(source, header2); error != Error::None) {
        return error;
    }
    if (const Error error = read_raw_areas(source, header2); error != Error::None) {
        return error;
    }
    if (header2.disc_type == kGameCubeDisc) {
        // A GameCube disc has no partitions: its areas cover it from the header copy's end.
        std::uint64_t covered = kDiscHeaderCopySize;
        for (const RawArea& area : areas_) {
            if (area.start > covered) {
                break;
            }
            covered = std::max(covered, area.end);
        }
        if (covered != disc_size_) {
            return fail(WiaFailure::RawDataTableInvalid);
        }
    }
    return read_group_table(header2);
}

Error WiaImage::check_header1(const unsigned char* bytes, const WiaHeader1& header1) const {
    if (sha1(bytes, WiaHeader1::kHashedSize) != header1.header1_hash) {
        return fail(WiaFailure::Header1HashMismatch);
    }
    const std::uint32_t oldest = rvz_ ? kOldestRvzVersion : kOldestWiaVersion;
    if (header1.version_compatible > kReadableVersion || header1.version_compatible < oldest ||
        header1.version < header1.version_compatible) {
        return fail(WiaFailure::VersionUnsupported);
    }
    return Error::None;
}

Error WiaImage::check_header2(const WiaHeader2& header2) {
    if (header2.disc_type != kGameCubeDisc && header2.disc_type != kWiiDisc) {
        return fail(WiaFailure::DiscTypeUnsupported);
    }
    codec_ = CodecSettings{};
    if (!codec_of(header2.compression, rvz_, codec_.codec)) {
        return fail(WiaFailure::CompressionUnsupported);
    }
    codec_.property_count = header2.compressor_data_size;
    if (codec_.property_count > CodecSettings::kMaxProperties) {
        return fail(WiaFailure::CompressorDataInvalid);
    }
    std::copy_n(header2.compressor_data.begin(), codec_.property_count, codec_.properties.begin());
    if (!codec_.valid()) {
        return fail(WiaFailure::CompressorDataInvalid);
    }
    chunk_size_ = header2.chunk_size;
    if (!chunk_size_valid(chunk_size_, rvz_)) {
        return fail(WiaFailure::ChunkSizeInvalid);
    }
    return Error::None;
}

Error WiaImage::hash_partition_table(const Source& source, const WiaHeader2& header2) const {
    const std::uint64_t size =
        std::uint64_t{header2.partition_count} * header2.partition_entry_size;
    const std::uint64_t offset = header2.partition_table_offset;
    if (size > kLargestPartitionTable || !stored_within(offset, size, file_size_)) {
        return fail(WiaFailure::PartitionTableInvalid);
    }
    Sha1 hash;
    unsigned char piece[kHashPiece];
    for (std::uint64_t done = 0; done < size;) {
        const auto length =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(kHashPiece, size - done));
        if (!read_source(source, offset + done, piece, length)) {
            return read_failure(source, offset + done, length,
                                fail(WiaFailure::PartitionTableInvalid));
        }
        hash.update(piece, length);
        done += length;
    }
    if (hash.finish() != header2.partition_table_hash) {
        return fail(WiaFailure::PartitionTableHashMismatch);
    }
    return Error::None;
}

Error WiaImage::read_raw_areas(const Source& source, const WiaHeader2& header2) {
    const std::uint32_t count = header2.raw_area_count;
    if (count > kLargestRawAreaCount) {
        return fail(WiaFailure::RawDataTableInvalid);
    }
    if (!stored_within(header2.raw_table_offset, header2.raw_table_size, file_size_)) {
        return fail(WiaFailure::RawDataTableTruncated);
    }
    // The groups the disc can need: its areas and its partitions' data ranges (each table entry
    // names at most two) cover the disc without overlapping, so together they need at most its
    // groups and one more each where an area or a range starts within a group.
    constexpr std::uint64_t kRangesPerPartition = 2;
    const std::uint64_t disc_groups = (disc_size_ + chunk_size_ - 1) / chunk_size_;
    const std::uint64_t needed_groups =
        disc_groups + count + std::uint64_t{header2.partition_count} * kRangesPerPartition;
    group_count_ = header2.group_count;
    if (group_count_ > needed_groups) {
        return fail(WiaFailure::GroupCountInvalid);
    }
    const std::size_t table_size = std::size_t{count} * kRawEntrySize;
    std::vector<unsigned char> table(table_size);
    // Decoded by the group table's decoder, which nothing uses before open ends: its codec is set
    // up once for both tables, and the group table starts it afresh.
    Decompressor& decompressor = table_.decoder;
    decompressor.start(codec_, header2.raw_table_offset, header2.raw_table_size, table_size);
    std::size_t produced = 0;
    switch (decompressor.decode(source, table.data(), table_size, produced)) {
        case Decompressor::Status::Ok:
            break;
        case Decompressor::Status::Unreadable:
            return read_failure(source, header2.raw_table_offset, header2.raw_table_size,
                                fail(WiaFailure::RawDataTableTruncated));
        case Decompressor::Status::OutOfMemory:
            return Error::OutOfMemory;
        case Decompressor::Status::End:
        case Decompressor::Status::Invalid:
            return fail(WiaFailure::RawDataTableUndecodable);
    }
    areas_.clear();
    areas_.reserve(count);
    std::uint64_t previous_end = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned char* entry = &table[std::size_t{i} * kRawEntrySize];
        RawArea area{};
        area.start = load_be64(entry);
        const std::uint64_t size = load_be64(entry + kRawEntryAreaSizeOffset);
        area.first_group = load_be32(entry + kRawEntryFirstGroupOffset);
        area.groups = load_be32(entry + kRawEntryGroupsOffset);
        // Areas come in disc order, within the disc, each with the groups that cover it and
        // no more, all within the group table.
        if (area.start < previous_end || area.start > disc_size_ ||
            size > disc_size_ - area.start) {
            return fail(WiaFailure::RawDataTableInvalid);
        }
        area.end = area.start + size;
        area.groups_start = area.start - area.start % kSectorSize;
        const std::uint64_t groups =
            size == 0 ? 0 : (area.end - area.groups_start + chunk_size_ - 1) / chunk_size_;
        if (groups != area.groups || std::uint64_t{area.first_group} + area.groups > group_count_) {
            return fail(WiaFailure::RawDataTableInvalid);
        }
        previous_end = area.end;
        if (size != 0) {
            areas_.push_back(area);
        }
    }
    return Error::None;
}

std::uint64_t WiaImage::decoder_memory() const {
    return Decompressor::memory(codec_, chunk_size_);
}

Error WiaImage::read_group_table(const WiaHeader2& header2) {
    if (!stored_within(header2.group_table_offset, header2.group_table_size, file_size_)) {
        return fail(WiaFailure::GroupTableTruncated);
    }
    group_table_offset_ = header2.group_table_offset;
    group_table_size_ = header2.group_table_size;
    // Only the groups the raw areas name are ever read; the group count bounds them.
    used_groups_ = 0;
    for (const RawArea& area : areas_) {
        used_groups_ =
            std::max<std::uint64_t>(used_groups_, std::uint64_t{area.first_group} + area.groups);
    }
    return Error::None;
}

Error WiaImage::group_entry(const Source& source, std::uint32_t index, Group& group) const {
    GroupTable& table = table_;
    const std::lock_guard<std::mutex> lock(table.mutex);
    const std::size_t entry_size = rvz_ ? kRvzGroupEntrySize : kWiaGroupEntrySize;
    const Error undecodable = fail(WiaFailure::GroupTableUndecodable);
    // The source failed, or memory could not be had, not the table: a window passed in part
    // cannot be decoded again from where it stopped, so nothing of the table is kept, and the
    // next read decodes it afresh, as a reader that never met the failure would.
    const auto forget_after = [&table](Decompressor::Status status, Error& error) {
        if (status != Decompressor::Status::Unreadable &&
            status != Decompressor::Status::OutOfMemory) {
            return false;
        }
        table.started = false;
        table.decoded = 0;
        table.entries.clear();
        error = status == Decompressor::Status::OutOfMemory ? Error::OutOfMemory
                                                            : Error::DiscUnreadable;
        return true;
    };
    if (!table.started) {
        const std::uint64_t table_bytes = std::uint64_t{group_count_} * entry_size;
        table.decoder.start(codec_, group_table_offset_, group_table_size_, table_bytes);
        table.started = true;
    }
    // A codec that checks only at the end is decoded to its end at once; any other a window
    // at a time, up to the entry asked for.
    const std::uint64_t target = checked_at_end() ? group_count_ : std::uint64_t{index} + 1;
    unsigned char window[kWindowEntries * kRvzGroupEntrySize];
    while (table.failure == Error::None &&
           table.decoded < std::min<std::uint64_t>(target, group_count_)) {
        const std::uint64_t first = table.decoded;
        const std::uint64_t window_entries = std::clamp<std::uint64_t>(first, 1, kWindowEntries);
        const auto entries =
            static_cast<std::size_t>(std::min<std::uint64_t>(window_entries, group_count_ - first));
        // Room for the window's entries before any of it is decoded, so that the window joins
        // the table whole; without it, the table is as it was, and the window still to decode.
        const auto kept =
            static_cast<std::size_t>(std::min<std::uint64_t>(first + entries, used_groups_));
        if (table.entries.capacity() < kept) {
            try {
                table.entries.reserve(
                    std::max(kept, std::min<std::size_t>(2 * table.entries.capacity(),
                                                         static_cast<std::size_t>(used_groups_))));
            } catch (const std::bad_alloc&) {
                return Error::OutOfMemory;
            }
        }
        std::size_t produced = 0;
        Error error = Error::None;
        const Decompressor::Status status =
            table.decoder.decode(source, window, entries * entry_size, produced);
        if (forget_after(status, error)) {
            return error;
        }
        if (!decoded_ok(status, error, undecodable)) {
            table.failure = error;
            break;
        }
        for (std::size_t i = 0; i < entries && first + i < used_groups_; ++i) {
            const unsigned char* entry = &window[i * entry_size];
            const std::uint32_t stored = load_be32(entry + kGroupStoredSizeOffset);
            table.entries.push_back(Group{load_be32(entry) * kGroupOffsetUnit,
                                          rvz_ ? stored & kRvzStoredSizeMask : stored,
                                          !rvz_ || (stored & kRvzCompressedGroup) != 0,
                                          rvz_ ? load_be32(entry + kGroupPackedSizeOffset) : 0});
        }
        table.decoded += entries;
        if (checked_at_end() && table.decoded == group_count_) {
            const Decompressor::Status finished = table.decoder.finish(source);
            if (forget_after(finished, error)) {
                return error;
            }
            if (!decoded_ok(finished, error, undecodable)) {
                table.failure = error;
                table.entries.clear();
            }
        }
    }
    if (index >= table.entries.size()) {
        return table.failure != Error::None ? table.failure : Error::DiscUnreadable;
    }
    group = table.entries[index];
    return Error::None;
}

Error WiaImage::locate(std::uint64_t offset, Block& block) const {
    if (offset < kDiscHeaderCopySize) {
        block.kind = BlockKind::InMemory;
        block.start = 0;
        block.size = kDiscHeaderCopySize;
        block.bytes = disc_header_.data();
        return Error::None;
    }
    const auto after =
        std::upper_bound(areas_.begin(), areas_.end(), offset,
                         [](std::uint64_t at, const RawArea& area) { return at < area.start; });
    if (after == areas_.begin() || std::prev(after)->end <= offset) {
        return fail(WiaFailure::PartitionDataUnsupported);
    }
    const RawArea& area = *std::prev(after);
    const std::uint64_t in_area = (offset - area.groups_start) / chunk_size_;
    block.index = area.first_group + in_area;
    block.start = area.groups_start + in_area * chunk_size_;
    block.size = std::min<std::uint64_t>(chunk_size_, area.end - block.start);
    block.kind = BlockKind::Encoded;
    return Error::None;
}

Error WiaImage::decode(const Source& source, Decoder& decoder, const Block& block,
                       std::uint64_t from, unsigned char* out, std::uint64_t length) const {
    const bool resumed = from != 0 && resumes_at(decoder, block) == from;
    // Nothing of a decode that fails is resumed.
    decoder.active = false;
    if (from != 0 && !resumed) {
        return Error::DiscUnreadable;
    }
    if (from == 0) {
        Group group{};
        if (const Error error = group_entry(source, static_cast<std::uint32_t>(block.index), group);
            error != Error::None) {
            return error;
        }
        if (!stored_within(group.offset, group.stored_size, file_size_)) {
            return fail(WiaFailure::GroupTruncated);
        }
        const CodecSettings settings = group.compressed ? codec_ : CodecSettings{};
        // Every run gives at least one byte for at most a header and a seed of packing, so a
        // group never needs more of its packing than this.
        const std::uint64_t stream_size =
            group.packed_size == 0
                ? block.size
                : std::min<std::uint64_t>(group.packed_size,
                                          block.size * (kRunHeaderSize + kJunkSeedSize));
        decoder.group_data.start(settings, group.offset, group.stored_size, stream_size);
        decoder.index = block.index;
        decoder.done = 0;
        decoder.zeros = group.stored_size == 0;
        decoder.packed = group.packed_size != 0;
        decoder.packing_left = stream_size;
        decoder.run = Decoder::Run::None;
        decoder.run_left = 0;
        decoder.run_start = 0;
    }
    const std::uint64_t end = from + length;
    Error error = Error::None;
    if (decoder.zeros) {
        std::memset(out, 0, static_cast<std::size_t>(length));
        decoder.done = end;
        decoder.active = true;
        return Error::None;
    }
    if (decoder.packed) {
        error = unpack(source, decoder, block, out, from, end);
    } else {
        std::size_t produced = 0;
        decoded_ok(
            decoder.group_data.decode(source, out, static_cast<std::size_t>(length), produced),
            error, fail(WiaFailure::GroupUndecodable));
    }
    if (error != Error::None) {
        return error;
    }
    // A group decoded to its end ends there, with every check its codec makes at the end; a
    // packing ends where its last run does.
    if (end == block.size && (!decoder.packed || decoder.packing_left == 0)) {
        Error finished = Error::None;
        if (!decoded_ok(decoder.group_data.finish(source), finished,
                        fail(WiaFailure::GroupUndecodable))) {
            return finished;
        }
    }
    decoder.done = end;
    decoder.active = true;
    return Error::None;
}

Error WiaImage::unpack(const Source& source, Decoder& at, const Block& block, unsigned char* out,
                       std::uint64_t from, std::uint64_t end) const {
    const Error undecodable = fail(WiaFailure::GroupUndecodable);
    Error error = Error::None;
    std::size_t produced = 0;
    while (at.done < end) {
        if (at.run == Decoder::Run::None) {
            unsigned char header[kRunHeaderSize];
            if (at.packing_left < kRunHeaderSize) {
                return undecodable;
            }
            if (!decoded_ok(at.group_data.decode(source, header, kRunHeaderSize, produced), error,
                            undecodable)) {
                return error;
            }
            at.packing_left -= kRunHeaderSize;
            const std::uint32_t run = load_be32(header);
            at.run_left = run & kRunSizeMask;
            at.run_start = block.start + at.done;
            // Runs cover the group, each with at least one byte.
            if (at.run_left == 0 || at.run_left > block.size - at.done) {
                return undecodable;
            }
            if ((run & kJunkRun) != 0) {
                if (at.packing_left < at.seed.size()) {
                    return undecodable;
                }
                if (!decoded_ok(
                        at.group_data.decode(source, at.seed.data(), at.seed.size(), produced),
                        error, undecodable)) {
                    return error;
                }
                at.packing_left -= at.seed.size();
                at.run = Decoder::Run::Junk;
            } else {
                if (at.run_left > at.packing_left) {
                    return undecodable;
                }
                at.run = Decoder::Run::Data;
            }
        }
        const auto take = static_cast<std::size_t>(std::min(at.run_left, end - at.done));
        unsigned char* to = out + (at.done - from);
        if (at.run == Decoder::Run::Junk) {
            junk_run_bytes(at.seed, at.run_start, block.start + at.done - at.run_start, to, take);
        } else {
            if (!decoded_ok(at.group_data.decode(source, to, take, produced), error, undecodable)) {
                return error;
            }
            at.packing_left -= take;
        }
        at.done += take;
        at.run_left -= take;
        if (at.run_left == 0) {
            at.run = Decoder::Run::None;
        }
    }
    return Error::None;
}

}  // namespace disc_image::detail
