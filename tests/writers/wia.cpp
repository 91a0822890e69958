#include "writers/wia.h"

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "codecs/hashes.h"

namespace fixtures {
namespace {

using disc_image::detail::JunkSeed;

constexpr unsigned char kWiaMagic[] = {'W', 'I', 'A', 0x01};
constexpr unsigned char kRvzMagic[] = {'R', 'V', 'Z', 0x01};
constexpr std::size_t kHeader2HashField = 0x10;
constexpr std::size_t kHeader1HashField = 0x34;
// What wit and dolphin-tool write as the oldest version that reads their files.
constexpr std::uint32_t kWiaVersionCompatible = 0x00090000;
constexpr std::uint32_t kRvzVersionCompatible = 0x00030000;
constexpr std::size_t kDiscHeaderCopyField = kWiaHeader2Offset + 0x10;
constexpr std::size_t kDiscHeaderCopySize = 0x80;
constexpr std::size_t kPartitionTableField = kWiaHeader2Offset + 0x98;
constexpr std::size_t kCompressorDataRoom = 7;
constexpr std::size_t kRawEntryAreaSizeField = 0x08;
constexpr std::size_t kRawEntryFirstGroupField = 0x10;
constexpr std::size_t kRawEntryGroupsField = 0x14;
constexpr std::size_t kGroupStoredSizeField = 4;
constexpr std::size_t kGroupPackedSizeField = 8;
// Stored group data starts on a multiple of 4: entries give its offset divided by 4.
constexpr std::size_t kGroupAlignment = 4;
// A raw data area's groups start at its first byte's 32 KiB sector.
constexpr std::uint64_t kSectorSize = 0x8000;

// Purge: a run of data ends at this many zeros, which cost more than a run's 8-byte header.
constexpr std::size_t kPurgeZeroGap = 16;
// RVZ packing: a run of padding is stored as its seed only from this length on, as a seed and
// its run header take 72 bytes.
constexpr std::size_t kShortestJunkRun = 0x80;

// LZMA's model byte and LZMA2's dictionary byte, as 7-Zip stores them.
constexpr unsigned kLzmaLcValues = 9;
constexpr unsigned kLzmaLpValues = 5;
constexpr unsigned kLzma2LargestProperty = 40;
constexpr std::uint32_t kLzmaPreset = 1;  // fast: the tests compress, the reader decodes
constexpr int kZstdLevel = 3;
constexpr int kBzip2BlockSize = 9;

void put_digest(Bytes& bytes, std::size_t offset, const disc_image::detail::Sha1Digest& digest) {
    std::copy(digest.begin(), digest.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

std::uint64_t load_be(const Bytes& bytes, std::size_t offset, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        value = value << 8 | bytes.at(offset + i);
    }
    return value;
}

void append_be32(Bytes& out, std::uint32_t value) {
    out.resize(out.size() + 4);
    store_be32(out, out.size() - 4, value);
}

Bytes purge_encoded(const Bytes& bytes) {
    Bytes out;
    for (std::size_t at = 0; at < bytes.size();) {
        if (bytes[at] == 0) {
            ++at;
            continue;
        }
        std::size_t end = at;
        std::size_t zeros = 0;
        for (std::size_t i = at; i < bytes.size() && zeros < kPurgeZeroGap; ++i) {
            zeros = bytes[i] == 0 ? zeros + 1 : 0;
            end = zeros == 0 ? i + 1 : end;
        }
        append_be32(out, static_cast<std::uint32_t>(at));
        append_be32(out, static_cast<std::uint32_t>(end - at));
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
    }
    const auto digest = disc_image::detail::sha1(out.data(), out.size());
    out.insert(out.end(), digest.begin(), digest.end());
    return out;
}

lzma_options_lzma lzma_options(std::uint32_t dictionary) {
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, kLzmaPreset);
    options.dict_size = dictionary;
    return options;
}

// The codecs' encoders are kept from stream to stream, so that writing a file of many groups (or
// many files, in the fuzz target) sets their tables up once rather than for every stream.
struct LzmaEncoder {
    lzma_stream stream = LZMA_STREAM_INIT;
    ~LzmaEncoder() { lzma_end(&stream); }
};

struct ZstdEncoder {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ~ZstdEncoder() { ZSTD_freeCCtx(context); }
};

Bytes lzma_encoded(const Bytes& bytes, lzma_vli filter, std::uint32_t dictionary) {
    thread_local LzmaEncoder encoder;
    lzma_options_lzma options = lzma_options(dictionary);
    const lzma_filter filters[] = {{filter, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    // Room for a stream that does not compress, and some for LZMA's own bytes.
    Bytes out(bytes.size() + bytes.size() / 8 + 0x1000);
    lzma_stream& stream = encoder.stream;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK) {
        throw std::runtime_error("liblzma cannot start a compressor");
    }
    stream.next_in = bytes.data();
    stream.avail_in = bytes.size();
    stream.next_out = out.data();
    stream.avail_out = out.size();
    if (lzma_code(&stream, LZMA_FINISH) != LZMA_STREAM_END) {
        throw std::runtime_error("liblzma cannot compress the stream");
    }
    out.resize(out.size() - stream.avail_out);
    return out;
}

Bytes compressor_data(WiaMethod method, std::uint32_t dictionary) {
    if (method == WiaMethod::Lzma) {
        const lzma_options_lzma options = lzma_options(dictionary);
        Bytes data(5);
        data[0] = static_cast<unsigned char>(
            (options.pb * kLzmaLpValues + options.lp) * kLzmaLcValues + options.lc);
        store_le32(data, 1, dictionary);
        return data;
    }
    if (method == WiaMethod::Lzma2) {
        // The smallest dictionary 7-Zip's byte names that holds the compressor's.
        for (unsigned property = 0; property < kLzma2LargestProperty; ++property) {
            if (((std::uint64_t{2} | (property & 1U)) << (property / 2 + 11)) >= dictionary) {
                return Bytes{static_cast<unsigned char>(property)};
            }
        }
        return Bytes{static_cast<unsigned char>(kLzma2LargestProperty)};
    }
    return {};
}

bool all_zeros(const Bytes& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; });
}

void append_run(Bytes& out, std::uint32_t header, const unsigned char* data, std::size_t size) {
    append_be32(out, header);
    out.insert(out.end(), data, data + size);
}

// The padding a seed gives over a whole sector, kept for the last few seeds asked for: a disc's
// sectors are packed again for every file written of it.
const Bytes& sector_junk(const JunkSeed& seed) {
    constexpr std::size_t kKept = 4;
    struct Kept {
        JunkSeed seed;
        Bytes junk;
    };
    thread_local std::array<Kept, kKept> kept;
    thread_local std::size_t next = 0;
    for (const Kept& sector : kept) {
        if (!sector.junk.empty() && sector.seed == seed) {
            return sector.junk;
        }
    }
    Kept& sector = kept[next];
    next = (next + 1) % kKept;
    sector.seed = seed;
    sector.junk.resize(static_cast<std::size_t>(kSectorSize));
    disc_image::detail::JunkStream stream(seed);
    stream.read(sector.junk.data(), sector.junk.size());
    return sector.junk;
}

// RVZ's packing of the group of disc bytes from `start`: runs of data, and runs of padding each
// within one sector, stored as the sector's seed. Empty when the group holds no padding.
Bytes rvz_packed(const Bytes& group, std::uint64_t start, const WiaOptions& options) {
    Bytes packed;
    bool any_junk = false;
    std::size_t data_start = 0;
    for (std::size_t at = 0; at < group.size();) {
        const std::uint64_t sector = (start + at) / kSectorSize;
        const std::size_t sector_end = static_cast<std::size_t>(
            std::min<std::uint64_t>(group.size(), (sector + 1) * kSectorSize - start));
        const std::optional<JunkSeed> seed = options.junk_seed(sector);
        if (!seed) {
            at = sector_end;
            continue;
        }
        const unsigned char* junk = sector_junk(*seed).data() + (start + at) % kSectorSize;
        const std::size_t junk_size = sector_end - at;
        for (std::size_t i = 0; i < junk_size;) {
            std::size_t end = i;
            while (end < junk_size && junk[end] == group[at + end]) {
                ++end;
            }
            if (end - i >= kShortestJunkRun) {
                if (at + i > data_start) {
                    append_run(packed, static_cast<std::uint32_t>(at + i - data_start),
                               &group[data_start], at + i - data_start);
                }
                append_run(packed, kRvzJunkRun | static_cast<std::uint32_t>(end - i), seed->data(),
                           seed->size());
                data_start = at + end;
                any_junk = true;
            }
            i = std::max(end, i + 1);
        }
        at = sector_end;
    }
    if (!any_junk) {
        return {};
    }
    if (data_start < group.size()) {
        append_run(packed, static_cast<std::uint32_t>(group.size() - data_start),
                   &group[data_start], group.size() - data_start);
    }
    return packed;
}

struct StoredGroup {
    Bytes stored;
    std::uint32_t size_field = 0;
    std::uint32_t packed_size = 0;
};

StoredGroup stored_group(const Bytes& group, std::uint64_t start, const WiaOptions& options) {
    StoredGroup result;
    if (all_zeros(group)) {
        return result;
    }
    Bytes raw = group;
    if (options.rvz && options.junk_seed) {
        Bytes packed = rvz_packed(group, start, options);
        if (!packed.empty()) {
            result.packed_size = static_cast<std::uint32_t>(packed.size());
            raw = std::move(packed);
        }
    }
    result.stored = wia_compressed(options.method, raw, options.lzma_dictionary);
    // RVZ, as its common writers do, keeps a group that compression does not shrink as it is.
    const bool compressed = options.method != WiaMethod::None;
    if (options.rvz && compressed && result.stored.size() >= raw.size()) {
        result.stored = std::move(raw);
    } else if (options.rvz && compressed) {
        result.size_field = kRvzCompressedGroup;
    }
    return result;
}

std::vector<WiaArea> areas_of(const WiaOptions& options, std::uint64_t disc_size) {
    if (!options.areas.empty()) {
        return options.areas;
    }
    return {{kDiscHeaderCopySize, disc_size - kDiscHeaderCopySize}};
}

void pad_to_alignment(Bytes& file) {
    file.resize((file.size() + kGroupAlignment - 1) / kGroupAlignment * kGroupAlignment);
}

}  // namespace

Bytes wia_compressed(WiaMethod method, const Bytes& bytes, std::uint32_t lzma_dictionary) {
    switch (method) {
        case WiaMethod::None:
            return bytes;
        case WiaMethod::Purge:
            return purge_encoded(bytes);
        case WiaMethod::Bzip2: {
            auto size = static_cast<unsigned>(bytes.size() + bytes.size() / 64 + 0x1000);
            Bytes out(size);
            // bzip2's interface takes its input as writable, and never as a null pointer.
            Bytes in = bytes;
            in.reserve(1);
            if (BZ2_bzBuffToBuffCompress(
                    reinterpret_cast<char*>(out.data()), &size, reinterpret_cast<char*>(in.data()),
                    static_cast<unsigned>(in.size()), kBzip2BlockSize, 0, 0) != BZ_OK) {
                throw std::runtime_error("bzip2 cannot compress the stream");
            }
            out.resize(size);
            return out;
        }
        case WiaMethod::Lzma:
            return lzma_encoded(bytes, LZMA_FILTER_LZMA1, lzma_dictionary);
        case WiaMethod::Lzma2:
            return lzma_encoded(bytes, LZMA_FILTER_LZMA2, lzma_dictionary);
        case WiaMethod::Zstd: {
            thread_local ZstdEncoder encoder;
            if (encoder.context == nullptr) {
                throw std::runtime_error("zstd cannot start a compressor");
            }
            Bytes out(ZSTD_compressBound(bytes.size()));
            const std::size_t size = ZSTD_compressCCtx(encoder.context, out.data(), out.size(),
                                                       bytes.data(), bytes.size(), kZstdLevel);
            if (ZSTD_isError(size)) {
                throw std::runtime_error("zstd cannot compress the stream");
            }
            out.resize(size);
            return out;
        }
    }
    throw std::invalid_argument("no such method");
}

void seal_wia(Bytes& file) {
    using disc_image::detail::sha1;
    if (file.size() < kWiaHeader1Size) {
        return;
    }
    const std::uint64_t header2_size = load_be(file, kWiaHeader2SizeField, 4);
    if (header2_size <= file.size() - kWiaHeader2Offset) {
        put_digest(file, kHeader2HashField,
                   sha1(&file[kWiaHeader2Offset], static_cast<std::size_t>(header2_size)));
    }
    put_digest(file, kHeader1HashField, sha1(file.data(), kHeader1HashField));
}

void seal_wia_partition_table(Bytes& file) {
    if (file.size() < kWiaHeader2Offset + kWiaHeader2Size) {
        return;
    }
    const std::uint64_t size =
        load_be(file, kWiaPartitionCountField, 4) * load_be(file, kWiaPartitionEntrySizeField, 4);
    const std::uint64_t offset = load_be(file, kPartitionTableField, 8);
    if (offset <= file.size() && size <= file.size() - offset) {
        put_digest(file, kWiaPartitionHashField,
                   disc_image::detail::sha1(file.data() + offset, static_cast<std::size_t>(size)));
    }
}

Bytes wia_file(const Bytes& disc, const WiaOptions& options) {
    const std::uint64_t disc_size = std::max<std::uint64_t>(options.disc_size, disc.size());
    const std::uint32_t chunk = options.chunk_size;
    if (disc.size() < kDiscHeaderCopySize || chunk == 0 || options.header2_size < kWiaHeader2Size) {
        throw std::invalid_argument("a WIA container needs a disc header copy, a chunk, header 2");
    }
    const auto alter = [&options](WiaStream stream, std::uint32_t index, Bytes& stored) {
        if (options.alter) {
            options.alter(stream, index, stored);
        }
    };

    // The groups of each area, in order, and the raw data table that lists them.
    const std::vector<WiaArea> areas = areas_of(options, disc_size);
    Bytes raw_table(areas.size() * kWiaRawEntrySize);
    std::vector<StoredGroup> groups;
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const WiaArea& area = areas[i];
        const std::uint64_t groups_start = area.start - area.start % kSectorSize;
        const std::uint64_t end = area.start + area.size;
        const std::uint64_t count = area.size == 0 ? 0 : (end - groups_start + chunk - 1) / chunk;
        const std::size_t entry = i * kWiaRawEntrySize;
        store_be64(raw_table, entry, area.start);
        store_be64(raw_table, entry + kRawEntryAreaSizeField, area.size);
        store_be32(raw_table, entry + kRawEntryFirstGroupField,
                   static_cast<std::uint32_t>(groups.size()));
        store_be32(raw_table, entry + kRawEntryGroupsField, static_cast<std::uint32_t>(count));
        for (std::uint64_t g = 0; g < count; ++g) {
            const std::uint64_t start = groups_start + g * chunk;
            const std::uint64_t size = std::min<std::uint64_t>(chunk, end - start);
            if (start >= disc.size()) {
                // Past the bytes given the disc is zeros, stored as nothing: a disc of many
                // gigabytes costs no memory.
                groups.emplace_back();
                alter(WiaStream::Group, static_cast<std::uint32_t>(groups.size() - 1),
                      groups.back().stored);
                continue;
            }
            Bytes bytes(static_cast<std::size_t>(size), 0);
            if (start < disc.size()) {
                const auto from = disc.begin() + static_cast<std::ptrdiff_t>(start);
                std::copy(from,
                          from + static_cast<std::ptrdiff_t>(
                                     std::min<std::uint64_t>(size, disc.size() - start)),
                          bytes.begin());
            }
            groups.push_back(stored_group(bytes, start, options));
            alter(WiaStream::Group, static_cast<std::uint32_t>(groups.size() - 1),
                  groups.back().stored);
        }
    }
    Bytes raw_stored = wia_compressed(options.method, raw_table, options.lzma_dictionary);
    alter(WiaStream::RawTable, 0, raw_stored);

    const std::size_t entry_size = options.rvz ? kRvzGroupEntrySize : kWiaGroupEntrySize;
    const std::size_t group_table_size = groups.size() * entry_size;
    // An uncompressed table has its size before the groups are placed, and goes before them;
    // a compressed one follows them.
    const bool table_first = options.method == WiaMethod::None && !options.alter;

    const std::size_t partition_table = kWiaHeader2Offset + options.header2_size;
    const std::size_t partition_table_size =
        std::size_t{options.partition_count} * options.partition_entry_size;
    Bytes file(partition_table + partition_table_size, 0);
    std::copy_n(options.rvz ? kRvzMagic : kWiaMagic, 4, file.begin());
    store_be32(file, kWiaVersionField, options.version);
    store_be32(file, kWiaVersionCompatibleField,
               options.version_compatible.value_or(options.rvz ? kRvzVersionCompatible
                                                               : kWiaVersionCompatible));
    store_be32(file, kWiaHeader2SizeField, options.header2_size);
    store_be64(file, kWiaDiscSizeField, disc_size);

    store_be32(file, kWiaDiscTypeField, options.disc_type);
    store_be32(file, kWiaCompressionField, static_cast<std::uint32_t>(options.method));
    store_be32(file, kWiaChunkSizeField, chunk);
    std::copy_n(disc.begin(), kDiscHeaderCopySize, file.begin() + kDiscHeaderCopyField);
    store_be32(file, kWiaPartitionCountField, options.partition_count);
    store_be32(file, kWiaPartitionEntrySizeField, options.partition_entry_size);
    store_be64(file, kPartitionTableField, partition_table);
    const Bytes properties = compressor_data(options.method, options.lzma_dictionary);
    std::copy(properties.begin(), properties.end(), file.begin() + kWiaCompressorDataField);
    file[kWiaCompressorDataSizeField] = options.compressor_data_size.value_or(
        static_cast<std::uint8_t>(std::min(properties.size(), kCompressorDataRoom)));

    store_be32(file, kWiaRawCountField, static_cast<std::uint32_t>(areas.size()));
    store_be64(file, kWiaRawTableField, file.size());
    store_be32(file, kWiaRawTableSizeField, static_cast<std::uint32_t>(raw_stored.size()));
    file.insert(file.end(), raw_stored.begin(), raw_stored.end());

    Bytes group_table(group_table_size, 0);
    std::size_t group_table_offset = file.size();
    if (table_first) {
        file.resize(file.size() + group_table_size);
    }
    for (std::size_t g = 0; g < groups.size(); ++g) {
        pad_to_alignment(file);
        const std::size_t entry = g * entry_size;
        store_be32(group_table, entry, static_cast<std::uint32_t>(file.size() / kGroupAlignment));
        const Bytes& stored = groups[g].stored;
        store_be32(
            group_table, entry + kGroupStoredSizeField,
            stored.empty() ? 0 : groups[g].size_field | static_cast<std::uint32_t>(stored.size()));
        if (options.rvz) {
            store_be32(group_table, entry + kGroupPackedSizeField, groups[g].packed_size);
        }
        file.insert(file.end(), stored.begin(), stored.end());
    }
    if (table_first) {
        std::copy(group_table.begin(), group_table.end(),
                  file.begin() + static_cast<std::ptrdiff_t>(group_table_offset));
    } else {
        group_table = wia_compressed(options.method, group_table, options.lzma_dictionary);
        alter(WiaStream::GroupTable, 0, group_table);
        group_table_offset = file.size();
        file.insert(file.end(), group_table.begin(), group_table.end());
    }
    store_be32(file, kWiaGroupCountField, static_cast<std::uint32_t>(groups.size()));
    store_be64(file, kWiaGroupTableField, group_table_offset);
    store_be32(file, kWiaGroupTableSizeField, static_cast<std::uint32_t>(group_table.size()));

    store_be64(file, kWiaFileSizeField, file.size());
    seal_wia_partition_table(file);
    seal_wia(file);
    return file;
}

Bytes wia_container(const Bytes& disc, std::uint32_t chunk_size, bool rvz) {
    if (disc.size() <= kDiscHeaderCopySize) {
        throw std::invalid_argument("a WIA container needs a disc past its header");
    }
    WiaOptions options;
    options.rvz = rvz;
    options.chunk_size = chunk_size;
    return wia_file(disc, options);
}

}  // namespace fixtures
