// A writer of WIA and RVZ containers for the tests: groups stored with any of the formats'
// methods, RVZ groups packed as runs of data and of padding seeds, and the hashes the reader
// checks; a hook sees every stored stream, so that a test can damage or cut it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "codecs/junk.h"
#include "fixtures.h"

namespace fixtures {

// Where the writer puts things, for tests that change them.
constexpr std::size_t kWiaHeader1Size = 0x48;
constexpr std::size_t kWiaVersionField = 0x04;
constexpr std::size_t kWiaVersionCompatibleField = 0x08;
constexpr std::size_t kWiaHeader2SizeField = 0x0C;
constexpr std::size_t kWiaDiscSizeField = 0x24;
constexpr std::size_t kWiaFileSizeField = 0x2C;
constexpr std::size_t kWiaHeader2Offset = kWiaHeader1Size;
constexpr std::size_t kWiaHeader2Size = 0xDC;
// Fields of header 2, from the file's start.
constexpr std::size_t kWiaDiscTypeField = kWiaHeader2Offset + 0x00;
constexpr std::size_t kWiaCompressionField = kWiaHeader2Offset + 0x04;
constexpr std::size_t kWiaChunkSizeField = kWiaHeader2Offset + 0x0C;
constexpr std::size_t kWiaPartitionCountField = kWiaHeader2Offset + 0x90;
constexpr std::size_t kWiaPartitionEntrySizeField = kWiaHeader2Offset + 0x94;
constexpr std::size_t kWiaPartitionHashField = kWiaHeader2Offset + 0xA0;
constexpr std::size_t kWiaRawCountField = kWiaHeader2Offset + 0xB4;
constexpr std::size_t kWiaRawTableField = kWiaHeader2Offset + 0xB8;
constexpr std::size_t kWiaRawTableSizeField = kWiaHeader2Offset + 0xC0;
constexpr std::size_t kWiaGroupCountField = kWiaHeader2Offset + 0xC4;
constexpr std::size_t kWiaGroupTableField = kWiaHeader2Offset + 0xC8;
constexpr std::size_t kWiaGroupTableSizeField = kWiaHeader2Offset + 0xD0;
constexpr std::size_t kWiaCompressorDataSizeField = kWiaHeader2Offset + 0xD4;
constexpr std::size_t kWiaCompressorDataField = kWiaHeader2Offset + 0xD5;
// Without partitions and uncompressed, the tables follow header 2: the raw data table's one
// entry, then the group table.
constexpr std::size_t kWiaRawTableOffset = kWiaHeader2Offset + kWiaHeader2Size;
constexpr std::size_t kWiaRawEntrySize = 0x18;
constexpr std::size_t kWiaGroupTableOffset = kWiaRawTableOffset + kWiaRawEntrySize;
constexpr std::size_t kWiaGroupEntrySize = 8;
constexpr std::size_t kRvzGroupEntrySize = 12;
// An RVZ group entry's stored size: its top bit says the group is compressed.
constexpr std::uint32_t kRvzCompressedGroup = 0x80000000;
// An RVZ packed run's size: its top bit says the run is padding, stored as its seed.
constexpr std::uint32_t kRvzJunkRun = 0x80000000;

// The containers' method numbers, as header 2 stores them.
enum class WiaMethod : std::uint32_t {
    None = 0,
    Purge = 1,  // WIA only
    Bzip2 = 2,
    Lzma = 3,
    Lzma2 = 4,
    Zstd = 5,  // RVZ only
};

// A disc area outside Wii partitions, as the raw data table lists it.
struct WiaArea {
    std::uint64_t start;
    std::uint64_t size;
};

// The stored streams the alter hook is shown.
enum class WiaStream { RawTable, GroupTable, Group };

struct WiaOptions {
    bool rvz = false;
    std::uint32_t chunk_size = 0x200000;
    WiaMethod method = WiaMethod::None;
    // LZMA and LZMA2: the compressor's dictionary, which the stored properties state.
    std::uint32_t lzma_dictionary = 0x100000;
    // A disc larger than the bytes given: zeros follow them up to this size (0: none follow).
    std::uint64_t disc_size = 0;
    std::uint32_t disc_type = 1;  // 1 GameCube, 2 Wii
    // The raw data areas in disc order; none given: one from the header copy's end on.
    std::vector<WiaArea> areas;
    std::uint32_t header2_size = kWiaHeader2Size;  // what header 2 holds past its fields is zeros
    // A partition table of zeros, hashed as the format asks.
    std::uint32_t partition_count = 0;
    std::uint32_t partition_entry_size = 0;
    // The compressor data's stated length where it differs from what the method stores.
    std::optional<std::uint8_t> compressor_data_size;
    std::uint32_t version = 0x01000000;
    std::optional<std::uint32_t> version_compatible;  // none: what the common writers state
    // RVZ: the seed of a 32 KiB sector's padding; the writer stores the padding it finds of that
    // seed as the seed, and the sectors it gives none for as data.
    std::function<std::optional<disc_image::detail::JunkSeed>(std::uint64_t sector)> junk_seed;
    // Shown each stored stream (a group by its index) before the file is put together; what it
    // leaves is stored, and the tables and header 2 state its size.
    std::function<void(WiaStream stream, std::uint32_t index, Bytes& stored)> alter;
};

// A container of `disc` as `options` say.
Bytes wia_file(const Bytes& disc, const WiaOptions& options);

// A container of `disc` in groups of `chunk_size` bytes, stored as they are: WIA, or RVZ when
// `rvz` is set.
Bytes wia_container(const Bytes& disc, std::uint32_t chunk_size, bool rvz = false);

// Hashes header 2 and then header 1 again, after a test changed either. Any bytes do: what
// lies past the file is not hashed.
void seal_wia(Bytes& file);
// Hashes the partition table into header 2 again (seal_wia then hashes the headers).
void seal_wia_partition_table(Bytes& file);

// The bytes the method stores for `bytes` (Purge as WIA's runs between zeros and their hash).
Bytes wia_compressed(WiaMethod method, const Bytes& bytes,
                     std::uint32_t lzma_dictionary = 0x100000);

}  // namespace fixtures
