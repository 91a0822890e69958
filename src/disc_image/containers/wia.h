// WIA and its successor RVZ: a disc cut into groups (chunks) of one size, each stored compressed
// on its own. Header 1 (fixed, hashed) locates and hashes header 2, which holds the disc header's
// first bytes, the codec and the chunk size, and locates three tables: the Wii partitions
// (hashed), the raw data entries (the disc areas outside partitions, as runs of groups) and the
// groups (where each group is stored); both of the last are compressed like the groups. RVZ adds
// Zstandard, chunks from 32 KiB and groups packed as runs of data and of disc padding, the
// padding stored as its generator's seed. Only areas outside Wii partitions are read, which is
// the whole of a GameCube disc.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/decompressor.h"
#include "codecs/hashes.h"
#include "codecs/junk.h"
#include "reader/container.h"

namespace disc_image::detail {

// The failures WIA and RVZ share, each given as its format's own Error.
enum class WiaFailure {
    Header1Truncated,
    Header1HashMismatch,
    VersionUnsupported,
    FileTruncated,
    Header2SizeInvalid,
    Header2Truncated,
    Header2HashMismatch,
    DiscTypeUnsupported,
    CompressionUnsupported,
    CompressorDataInvalid,
    ChunkSizeInvalid,
    DiscSizeInvalid,
    PartitionTableInvalid,
    PartitionTableHashMismatch,
    RawDataTableTruncated,
    RawDataTableUndecodable,
    RawDataTableInvalid,
    GroupTableTruncated,
    GroupTableUndecodable,
    GroupTruncated,
    GroupUndecodable,
    PartitionDataUnsupported,
    GroupCountInvalid,
};

// Header 1: fixed in size and layout for every version, hashed whole but for its own hash.
struct WiaHeader1 {
    static constexpr std::size_t kSize = 0x48;
    static constexpr std::size_t kHashedSize = 0x34;

    std::uint32_t version;
    std::uint32_t version_compatible;
    std::uint32_t header2_size;
    Sha1Digest header2_hash;
    std::uint64_t disc_size;
    std::uint64_t file_size;
    Sha1Digest header1_hash;

    static WiaHeader1 decode(const unsigned char* bytes);
};

// Header 2: what the disc is and where its tables are. Later versions may grow it.
struct WiaHeader2 {
    static constexpr std::size_t kSize = 0xDC;
    static constexpr std::size_t kDiscHeaderCopySize = 0x80;
    static constexpr std::size_t kCompressorDataSize = 7;

    std::uint32_t disc_type;
    std::uint32_t compression;
    std::uint32_t chunk_size;
    std::array<unsigned char, kDiscHeaderCopySize> disc_header;
    std::uint32_t partition_count;
    std::uint32_t partition_entry_size;
    std::uint64_t partition_table_offset;
    Sha1Digest partition_table_hash;
    std::uint32_t raw_area_count;
    std::uint64_t raw_table_offset;
    std::uint32_t raw_table_size;
    std::uint32_t group_count;
    std::uint64_t group_table_offset;
    std::uint32_t group_table_size;
    std::uint8_t compressor_data_size;
    std::array<unsigned char, kCompressorDataSize> compressor_data;

    static WiaHeader2 decode(const unsigned char* bytes);
};

class WiaImage {
  public:
    static constexpr Magic kWiaMagic = {'W', 'I', 'A', 0x01};
    static constexpr Magic kRvzMagic = {'R', 'V', 'Z', 0x01};
    static constexpr std::size_t kDiscHeaderCopySize = WiaHeader2::kDiscHeaderCopySize;
    // A group's first bytes are decoded without the rest, unless its codec checks its bytes only
    // at the stream's end (purge's hash, bzip2's checksums): such a group is decoded whole, so
    // that no byte is served before it is checked.
    bool decodes_prefix() const { return !checked_at_end(); }

    static bool claims(const Magic& magic) { return magic == kWiaMagic || magic == kRvzMagic; }
    Error open(const Source& source);
    Format format() const { return rvz_ ? Format::Rvz : Format::Wia; }
    std::uint64_t disc_size() const { return disc_size_; }
    std::uint64_t block_size() const { return chunk_size_; }
    Error locate(const Source& source, std::uint64_t offset, Block& block);
    Error decode(const Source& source, const Block& block, unsigned char* out, std::uint64_t from,
                 std::uint64_t length, const BlockCache& cache);

  private:
    // A disc area outside Wii partitions, stored as groups from `first_group` on; the groups
    // start at `start` rounded down to a 32 KiB sector.
    struct RawArea {
        std::uint64_t start;
        std::uint64_t end;
        std::uint64_t groups_start;
        std::uint32_t first_group;
        std::uint32_t groups;
    };
    // Where a group is stored: its data's offset and size in the file, whether that is
    // compressed (always, for WIA) and, for an RVZ group packed as runs, the packing's size once
    // decompressed (0 for a group that is not packed).
    struct Group {
        std::uint64_t offset;
        std::uint32_t stored_size;
        bool compressed;
        std::uint32_t packed_size;
    };

    bool checked_at_end() const {
        return codec_.codec == Codec::Purge || codec_.codec == Codec::Bzip2;
    }
    Error fail(WiaFailure failure) const;
    Error check_header1(const unsigned char* bytes, const WiaHeader1& header1) const;
    Error check_header2(const WiaHeader2& header2);
    Error hash_partition_table(const Source& source, const WiaHeader2& header2) const;
    Error read_raw_areas(const Source& source, const WiaHeader2& header2);
    // The group table's entry `index`. The table is decoded forwards from where the last entry
    // asked for lies, a window of entries at a time, so that a read of the whole disc decodes
    // it once and a read of any group keeps no more than one window.
    Error group_entry(const Source& source, std::uint32_t index, Group& group);
    void restart_group_table();
    // An RVZ group packed as runs, unpacked from where the decode stands up to `length`.
    Error unpack(const Source& source, const Block& block, unsigned char* out,
                 std::uint64_t length);

    bool rvz_ = false;
    std::uint64_t file_size_ = 0;  // as header 1 states it: nothing stored lies past it
    std::uint64_t disc_size_ = 0;
    std::uint32_t chunk_size_ = 0;
    CodecSettings codec_;
    std::array<unsigned char, kDiscHeaderCopySize> disc_header_{};
    std::vector<RawArea> areas_;

    std::uint32_t group_count_ = 0;
    std::uint64_t group_table_offset_ = 0;
    std::uint32_t group_table_size_ = 0;
    // The window: entries [window_first_, window_first_ + window_.size()) of the table, and the
    // decoder positioned just past them.
    static constexpr std::size_t kWindowEntries = 0x100;
    std::uint32_t window_first_ = 0;
    std::vector<Group> window_;
    bool table_started_ = false;
    bool table_checked_ = false;  // decoded to its end once, where its codec checks only there
    Decompressor group_table_;
    // Where the decode of the last group stands, so that reading on into it goes on from there.
    enum class Run { None, Data, Junk };
    struct Decoding {
        bool active = false;
        std::uint64_t index = 0;
        std::uint64_t done = 0;  // the group's bytes produced
        bool packed = false;
        std::uint64_t packing_left = 0;
        Run run = Run::None;
        std::uint64_t run_left = 0;
        std::uint64_t run_start = 0;  // the disc offset of the run's first byte
        JunkSeed seed{};
    };
    Decoding decoding_;
    Decompressor group_data_;
};

}  // namespace disc_image::detail
