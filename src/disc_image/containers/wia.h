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
#include <mutex>
#include <vector>

#include "codecs/decompressor.h"
#include "codecs/hashes.h"
#include "codecs/junk.h"
#include "reader/container.h"
#include "report/errors.h"

namespace disc_image::detail {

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

    // What one thread changes while it decodes groups: the group's decompressor and where the
    // decode of its last group stands, so that reading on into that group goes on from there.
    struct Decoder {
        enum class Run { None, Data, Junk };
        bool active = false;
        std::uint64_t index = 0;
        std::uint64_t done = 0;  // the group's bytes produced
        bool zeros = false;      // a group stored as nothing
        bool packed = false;
        std::uint64_t packing_left = 0;
        Run run = Run::None;
        std::uint64_t run_left = 0;
        std::uint64_t run_start = 0;  // the disc offset of the run's first byte
        JunkSeed seed{};
        Decompressor group_data;
    };

    // A group's first bytes may be served without the rest, unless its codec checks its bytes
    // only at the stream's end (purge's hash, bzip2's checksums): such a group is decoded whole
    // before any byte of it is served. Every group decodes in steps all the same, for a reader
    // that keeps nothing of it until it has reached the end.
    bool decodes_prefix() const { return !checked_at_end(); }
    std::uint64_t resumes_at(const Decoder& decoder, const Block& block) const {
        return decoder.active && decoder.index == block.index ? decoder.done : 0;
    }
    std::uint64_t decoder_memory() const;
    std::uint64_t decoder_memory_in_steps() const { return decoder_memory(); }

    static bool claims(const Magic& magic) { return magic == kWiaMagic || magic == kRvzMagic; }
    Error open(const Source& source);
    Format format() const { return rvz_ ? Format::Rvz : Format::Wia; }
    std::uint64_t disc_size() const { return disc_size_; }
    std::uint64_t block_size() const { return chunk_size_; }
    Error locate(std::uint64_t offset, Block& block) const;
    Error decode(const Source& source, Decoder& decoder, const Block& block, std::uint64_t from,
                 unsigned char* out, std::uint64_t length) const;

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
    // Where the group table is and how many of its entries the raw areas use.
    Error read_group_table(const WiaHeader2& header2);
    // The group table's entry `index`, decoded on first use (see GroupTable).
    Error group_entry(const Source& source, std::uint32_t index, Group& group) const;
    // An RVZ group packed as runs, unpacked from where the decode stands up to `end`.
    Error unpack(const Source& source, Decoder& at, const Block& block, unsigned char* out,
                 std::uint64_t from, std::uint64_t end) const;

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
    std::uint64_t used_groups_ = 0;

    // The one thing the shared image changes after open: the group table, decoded forwards in
    // windows, each window whole or not at all, on the first read that needs it. The windows
    // are fixed: the one from entry n holds n entries (one from entry 0), up to kWindowEntries,
    // so that an inspection decodes the one entry it needs and a whole-disc read few windows.
    // Entries only ever join it, and a window that fails fails every entry from its first on,
    // so that what any read is told of an entry is what every read is told, whatever the reads
    // before it. A window whose decode runs out of memory or meets a failed source read is
    // neither: nothing of the table is kept, and the next read that needs it decodes it afresh,
    // so that only what the file says is ever remembered. A codec that checks its bytes only at
    // the stream's end has its whole table decoded and checked before any entry is used. Its
    // mutex guards it for every thread.
    static constexpr std::size_t kWindowEntries = 0x100;
    struct GroupTable {
        std::mutex mutex;
        bool started = false;
        Decompressor decoder;
        std::uint64_t decoded = 0;  // entries decoded from the stream, used or not
        std::vector<Group> entries;
        Error failure = Error::None;  // for every entry from entries.size() on
    };
    mutable GroupTable table_;
};

}  // namespace disc_image::detail
