#include "writers/gcz.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace fixtures {
namespace {

constexpr std::array<unsigned char, 4> kGczMagic = {0x01, 0xC0, 0x0B, 0xB1};

}  // namespace

std::uint32_t gcz_checksum(const Bytes& stored) {
    return static_cast<std::uint32_t>(
        adler32(adler32(0, nullptr, 0), stored.data(), static_cast<uInt>(stored.size())));
}

namespace {

// One zlib stream for many blocks: each block is compressed on its own, as compress() does,
// but deflate's window and tables are set up once rather than for every block.
class BlockCompressor {
  public:
    BlockCompressor() {
        if (deflateInit(&stream_, Z_DEFAULT_COMPRESSION) != Z_OK) {
            throw std::runtime_error("zlib cannot start a compressor");
        }
    }
    ~BlockCompressor() { deflateEnd(&stream_); }
    BlockCompressor(const BlockCompressor&) = delete;
    BlockCompressor& operator=(const BlockCompressor&) = delete;

    Bytes compress(const Bytes& bytes) {
        if (deflateReset(&stream_) != Z_OK) {
            throw std::runtime_error("zlib cannot start a block");
        }
        Bytes compressed(deflateBound(&stream_, static_cast<uLong>(bytes.size())));
        stream_.next_in = const_cast<Bytef*>(bytes.data());
        stream_.avail_in = static_cast<uInt>(bytes.size());
        stream_.next_out = compressed.data();
        stream_.avail_out = static_cast<uInt>(compressed.size());
        if (deflate(&stream_, Z_FINISH) != Z_STREAM_END) {
            throw std::runtime_error("zlib cannot compress the block");
        }
        compressed.resize(compressed.size() - stream_.avail_out);
        return compressed;
    }

  private:
    z_stream stream_{};
};

// Kept for the thread: a test, or the fuzz target, writes many files.
BlockCompressor& block_compressor() {
    thread_local BlockCompressor compressor;
    return compressor;
}

}  // namespace

Bytes zlib_compressed(const Bytes& bytes) {
    return block_compressor().compress(bytes);
}

GczParts gcz_parts(const Bytes& disc, std::uint32_t block_size, GczStore store, bool pad_last) {
    if (block_size == 0) {
        throw std::invalid_argument("GCZ block size 0 holds no disc");
    }
    GczParts parts;
    parts.disc_size = disc.size();
    parts.block_size = block_size;
    BlockCompressor& compressor = block_compressor();
    for (std::size_t start = 0; start < disc.size(); start += block_size) {
        Bytes data(disc.begin() + start,
                   disc.begin() + start + std::min<std::size_t>(block_size, disc.size() - start));
        if (pad_last) {
            data.resize(block_size, 0);
        }
        GczBlock block;
        if (store != GczStore::AsIs) {
            block.stored = compressor.compress(data);
        }
        if (store == GczStore::AsIs ||
            (store == GczStore::Smaller && block.stored.size() >= data.size())) {
            block = {data, true};
        }
        parts.blocks.push_back(std::move(block));
    }
    parts.block_count = static_cast<std::uint32_t>(parts.blocks.size());
    return parts;
}

Bytes gcz_file(const GczParts& parts) {
    const std::size_t count = parts.blocks.size();
    Bytes file(gcz_data_offset(count), 0);
    std::copy(kGczMagic.begin(), kGczMagic.end(), file.begin());
    store_le32(file, kGczSubTypeOffset, parts.sub_type);
    store_le64(file, kGczDiscSizeOffset, parts.disc_size);
    store_le32(file, kGczBlockSizeOffset, parts.block_size);
    store_le32(file, kGczBlockCountOffset, parts.block_count);
    std::uint64_t data_size = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const GczBlock& block = parts.blocks[i];
        store_le64(file, gcz_offset_entry(i),
                   data_size | (block.stored_as_is ? kGczStoredAsIs : 0));
        store_le32(file, gcz_checksum_entry(count, i), gcz_checksum(block.stored));
        file.insert(file.end(), block.stored.begin(), block.stored.end());
        data_size += block.stored.size();
    }
    store_le64(file, kGczCompressedSizeOffset, data_size);
    return file;
}

void seal_gcz(Bytes& file) {
    const auto load_le = [&file](std::size_t offset, std::size_t size) {
        std::uint64_t value = 0;
        for (std::size_t i = size; i-- > 0;) {
            value = value << 8 | file[offset + i];
        }
        return value;
    };
    if (file.size() < kGczHeaderSize) {
        return;
    }
    // A count whose tables do not fit the file leaves no checksum to write.
    const std::uint64_t count = load_le(kGczBlockCountOffset, 4);
    if (count > (file.size() - kGczHeaderSize) / (kGczOffsetEntrySize + kGczChecksumEntrySize)) {
        return;
    }
    const std::size_t data = gcz_data_offset(static_cast<std::size_t>(count));
    const std::uint64_t compressed_size = load_le(kGczCompressedSizeOffset, 8);
    for (std::size_t block = 0; block < count; ++block) {
        const std::uint64_t start = load_le(gcz_offset_entry(block), 8) & ~kGczStoredAsIs;
        const std::uint64_t end = block + 1 < count
                                      ? load_le(gcz_offset_entry(block + 1), 8) & ~kGczStoredAsIs
                                      : compressed_size;
        const std::uint64_t room = file.size() - data;
        if (start > end || end > room) {
            continue;
        }
        const auto first = file.begin() + static_cast<std::ptrdiff_t>(data + start);
        const Bytes stored(first, first + static_cast<std::ptrdiff_t>(end - start));
        store_le32(file, gcz_checksum_entry(static_cast<std::size_t>(count), block),
                   gcz_checksum(stored));
    }
}

Bytes gcz_container(const Bytes& disc, std::uint32_t block_size, GczStore store) {
    return gcz_file(gcz_parts(disc, block_size, store));
}

}  // namespace fixtures
