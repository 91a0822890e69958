#include "containers/gcz.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "reader/bytes.h"

namespace disc_image::detail {
namespace {

// A block kept to be copied for the next block stored alike compressed to at most this share
// of itself: runs of one byte, as zeros and padding are, and not the data between them, which
// would cost a copy for each block and be stored alike seldom.
constexpr std::uint64_t kRepeatedRatio = 64;

// The stored bytes a block decoded in steps reads at a time.
constexpr std::uint32_t kStepInput = 256u << 10;

// What zlib's answer says of a block it could not go on with: a failure of memory is never the
// block's.
Error undecodable_unless_memory(int status, Error error) {
    return status == Z_MEM_ERROR ? Error::OutOfMemory : error;
}

}  // namespace

void GczImage::Decoder::InflaterEnd::operator()(z_stream_s* stream) const {
    inflateEnd(stream);
    delete stream;
}

GczImage::Decoder::Decoder() = default;
GczImage::Decoder::~Decoder() = default;
GczImage::Decoder::Decoder(Decoder&&) noexcept = default;
GczImage::Decoder& GczImage::Decoder::operator=(Decoder&&) noexcept = default;

std::uint64_t GczImage::decoder_memory() const {
    return compressBound(block_size_) + std::uint64_t{block_size_};
}

Error GczImage::open(const Source& source) {
    if (source.size != 0 && source.size < kHeaderSize) {
        return Error::GczHeaderTruncated;
    }
    unsigned char header[kHeaderSize];
    if (!source.read(source.context, 0, header, kHeaderSize)) {
        // The stated size holds the header, so the source failed; one that states no size may
        // end inside it.
        return source.size != 0 ? Error::ImageUnreadable : Error::DiscUnreadable;
    }
    compressed_size_ = load_le64(&header[kCompressedSizeOffset]);
    disc_size_ = load_le64(&header[kDiscSizeOffset]);
    block_size_ = load_le32(&header[kBlockSizeOffset]);
    block_count_ = load_le32(&header[kBlockCountOffset]);
    if (block_size_ == 0) {
        return Error::GczBlockSizeZero;
    }
    if (block_size_ > kMaxBlockSize) {
        return Error::GczBlockSizeTooLarge;
    }
    const std::uint64_t blocks_needed =
        disc_size_ / block_size_ + (disc_size_ % block_size_ != 0 ? 1 : 0);
    if (blocks_needed != block_count_) {
        return Error::GczBlockCountMismatch;
    }
    // At most 2^32 - 1 entries of 12 bytes: no overflow.
    data_offset_ =
        kHeaderSize + std::uint64_t{block_count_} * (kOffsetEntrySize + kChecksumEntrySize);
    if (!within_source(source, 0, data_offset_)) {
        return Error::GczBlockTableTruncated;
    }
    // Checked against overflow too, for a source that states no size.
    if (compressed_size_ > std::numeric_limits<std::uint64_t>::max() - data_offset_ ||
        !within_source(source, data_offset_, compressed_size_)) {
        return Error::GczBlockDataTruncated;
    }
    return Error::None;
}

Error GczImage::start_inflater(Decoder& decoder) {
    if (!decoder.inflater) {
        decoder.inflater.reset(new z_stream_s{});
        const int status = inflateInit(decoder.inflater.get());
        if (status != Z_OK) {
            // Nothing to end: the deleter must not see a stream that never started.
            delete decoder.inflater.release();
            return undecodable_unless_memory(status, Error::GczBlockUndecodable);
        }
    } else if (const int status = inflateReset(decoder.inflater.get()); status != Z_OK) {
        return undecodable_unless_memory(status, Error::GczBlockUndecodable);
    }
    return Error::None;
}

void GczImage::make_room_to_store(Decoder& decoder, std::uint32_t length) {
    if (decoder.stored_capacity < length) {
        decoder.stored.reset();
        decoder.stored_capacity = 0;
        decoder.stored.reset(new unsigned char[length]);
        decoder.stored_capacity = length;
    }
}

Error GczImage::inflate_block(Decoder& decoder, std::uint32_t stored_length, unsigned char* out,
                              std::uint32_t& produced) const {
    if (const Error error = start_inflater(decoder); error != Error::None) {
        return error;
    }
    z_stream_s& stream = *decoder.inflater;
    stream.next_in = decoder.stored.get();
    stream.avail_in = stored_length;
    stream.next_out = out;
    stream.avail_out = block_size_;
    const int status = inflate(&stream, Z_FINISH);
    if (status == Z_STREAM_END && stream.avail_in == 0) {
        produced = block_size_ - stream.avail_out;
        return Error::None;
    }
    if (status == Z_MEM_ERROR) {
        return Error::OutOfMemory;
    }
    // A full window with the stream still going: the block holds more than one block of data.
    if (status != Z_STREAM_END && stream.avail_out == 0) {
        return Error::GczBlockLengthMismatch;
    }
    return Error::GczBlockUndecodable;
}

Error GczImage::locate(std::uint64_t offset, Block& block) const {
    block.index = offset / block_size_;
    if (block.index >= block_count_) {
        return Error::DiscUnreadable;
    }
    block.kind = BlockKind::Encoded;
    block.start = block.index * block_size_;
    block.size = block_size_;
    return Error::None;
}

Error GczImage::stored_block(const Source& source, std::uint64_t index, Stored& stored) const {
    const bool last = index + 1 == block_count_;
    unsigned char offsets[2 * kOffsetEntrySize];
    if (!read_source(source, kHeaderSize + index * kOffsetEntrySize, offsets,
                     last ? kOffsetEntrySize : sizeof offsets)) {
        return Error::DiscUnreadable;
    }
    const std::uint64_t entry = load_le64(offsets);
    stored.as_is = (entry & kStoredAsIs) != 0;
    stored.start = entry & ~kStoredAsIs;
    // A block ends where the next begins, the last where the block data ends.
    const std::uint64_t end =
        last ? compressed_size_ : load_le64(offsets + kOffsetEntrySize) & ~kStoredAsIs;
    if (stored.start > end || end > compressed_size_) {
        return Error::GczBlockOutsideFile;
    }
    // Bounds the block before anything is read of it: a block compressed by zlib never needs
    // more than compressBound of its data, and one stored as is is its data.
    const std::uint64_t length = end - stored.start;
    const std::uint64_t longest = stored.as_is ? block_size_ : compressBound(block_size_);
    if (length > longest) {
        return Error::GczBlockTooLarge;
    }
    stored.length = static_cast<std::uint32_t>(length);
    unsigned char checksum[kChecksumEntrySize];
    const std::uint64_t checksum_at =
        kHeaderSize + std::uint64_t{block_count_} * kOffsetEntrySize + index * kChecksumEntrySize;
    if (!read_source(source, checksum_at, checksum, kChecksumEntrySize)) {
        return Error::DiscUnreadable;
    }
    stored.checksum = load_le32(checksum);
    return Error::None;
}

Error GczImage::decode(const Source& source, Decoder& decoder, const Block& block,
                       std::uint64_t from, unsigned char* out, std::uint64_t length) const {
    if (from == 0 && length == block_size_) {
        decoder.steps.active = false;
        return decode_whole(source, decoder, block, out);
    }
    return decode_step(source, decoder, block, from, out, length);
}

Error GczImage::decode_whole(const Source& source, Decoder& decoder, const Block& block,
                             unsigned char* out) const {
    Stored block_stored;
    if (const Error error = stored_block(source, block.index, block_stored); error != Error::None) {
        return error;
    }
    const bool stored_as_is = block_stored.as_is;
    const std::uint32_t stored_size = block_stored.length;
    unsigned char* stored = out;
    if (!stored_as_is) {
        make_room_to_store(decoder, stored_size);
        stored = decoder.stored.get();
    }
    if (!read_source(source, data_offset_ + block_stored.start, stored, stored_size)) {
        return Error::DiscUnreadable;
    }
    if (adler32(adler32(0, nullptr, 0), stored, stored_size) != block_stored.checksum) {
        return Error::GczBlockChecksumMismatch;
    }
    std::uint32_t produced = stored_size;
    if (!stored_as_is) {
        // An empty block has no bytes to compare (and may have no buffer at all).
        const bool repeats = stored_size != 0 && decoder.repeated_stored.size() == stored_size &&
                             std::memcmp(decoder.repeated_stored.data(), stored, stored_size) == 0;
        if (repeats && decoder.repeated_length != 0) {
            std::memcpy(out, decoder.repeated.get(), decoder.repeated_length);
            produced = decoder.repeated_length;
        } else {
            if (const Error error = inflate_block(decoder, stored_size, out, produced);
                error != Error::None) {
                return error;
            }
            decoder.repeated_length = 0;
            if (repeats) {
                // Met a second time: kept inflated from now on. Once only, as an inspection
                // meets its block, it costs no copy.
                if (!decoder.repeated) {
                    decoder.repeated.reset(new unsigned char[block_size_]);
                }
                std::memcpy(decoder.repeated.get(), out, produced);
                decoder.repeated_length = produced;
            } else if (std::uint64_t{stored_size} * kRepeatedRatio <= produced) {
                decoder.repeated_stored.assign(stored, stored + stored_size);
            }
        }
    }
    // Writers pad the last block to the full size; one that ends with the disc is whole too.
    const std::uint64_t disc_left = disc_size_ - block.start;
    if (produced != block_size_ && produced != disc_left) {
        return Error::GczBlockLengthMismatch;
    }
    return Error::None;
}

std::uint64_t GczImage::decoder_memory_in_steps() const {
    // zlib's inflater: its state and a window of 32 KiB.
    constexpr std::uint64_t kInflater = 64u << 10;
    return 2 * std::uint64_t{kStepInput} + kInflater;
}

Error GczImage::read_stored_piece(const Source& source, Decoder& decoder) const {
    auto& at = decoder.steps;
    const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(kStepInput, at.unread));
    if (!read_source(source, data_offset_ + at.next, decoder.stored.get(), piece)) {
        return Error::DiscUnreadable;
    }
    at.adler = adler32_z(at.adler, decoder.stored.get(), piece);
    at.next += piece;
    at.unread -= piece;
    decoder.inflater->next_in = decoder.stored.get();
    decoder.inflater->avail_in = piece;
    return Error::None;
}

// A block that fails before its end fails as its checksum says where the checksum fails too,
// as the block read whole does: its stored bytes are read to their end for it.
Error GczImage::failed_in_steps(const Source& source, Decoder& decoder, Error error) const {
    auto& at = decoder.steps;
    at.active = false;
    while (at.unread != 0) {
        if (const Error read = read_stored_piece(source, decoder); read != Error::None) {
            return read;
        }
    }
    return at.adler != at.checksum ? Error::GczBlockChecksumMismatch : error;
}

Error GczImage::decode_step(const Source& source, Decoder& decoder, const Block& block,
                            std::uint64_t from, unsigned char* out, std::uint64_t length) const {
    auto& at = decoder.steps;
    const bool resumed = from != 0 && resumes_at(decoder, block) == from;
    // Nothing of a decode that fails is resumed.
    at.active = false;
    if ((from != 0 && !resumed) || length > block_size_ - from) {
        return Error::DiscUnreadable;
    }
    if (from == 0) {
        Stored stored;
        if (const Error error = stored_block(source, block.index, stored); error != Error::None) {
            return error;
        }
        at = Decoder::InSteps{};
        at.index = block.index;
        at.next = stored.start;
        at.unread = stored.length;
        at.adler = adler32(0, nullptr, 0);
        at.checksum = stored.checksum;
        at.stored_length = stored.length;
        at.as_is = stored.as_is;
        make_room_to_store(decoder, kStepInput);
        // Stored as the last uniform block: its bytes are that block's (its checksum is still
        // checked at its end).
        if (!at.as_is && !decoder.uniform_stored.empty() &&
            stored.length == decoder.uniform_stored.size()) {
            if (!read_source(source, data_offset_ + stored.start, decoder.stored.get(),
                             stored.length)) {
                return Error::DiscUnreadable;
            }
            if (std::memcmp(decoder.stored.get(), decoder.uniform_stored.data(), stored.length) ==
                0) {
                at.adler = adler32_z(at.adler, decoder.stored.get(), stored.length);
                at.unread = 0;
                at.ended = true;
                at.copied = true;
                at.byte = decoder.uniform_byte;
            }
        }
        if (!at.as_is && !at.copied) {
            if (const Error error = start_inflater(decoder); error != Error::None) {
                return error;
            }
            decoder.inflater->next_in = nullptr;
            decoder.inflater->avail_in = 0;
        }
    }
    std::uint64_t produced = 0;
    if (at.copied) {
        std::memset(out, at.byte, static_cast<std::size_t>(length));
        produced = length;
    } else if (at.as_is) {
        produced = std::min(length, at.unread);
        if (!read_source(source, data_offset_ + at.next, out,
                         static_cast<std::uint32_t>(produced))) {
            return Error::DiscUnreadable;
        }
        at.adler = adler32_z(at.adler, out, static_cast<std::size_t>(produced));
        at.next += produced;
        at.unread -= produced;
    } else {
        z_stream_s& stream = *decoder.inflater;
        stream.next_out = out;
        stream.avail_out = static_cast<std::uint32_t>(length);
        while (stream.avail_out != 0 && !at.ended) {
            if (stream.avail_in == 0 && at.unread != 0) {
                if (const Error error = read_stored_piece(source, decoder); error != Error::None) {
                    return error;
                }
            }
            const int status = inflate(&stream, Z_NO_FLUSH);
            if (status == Z_STREAM_END) {
                at.ended = true;
            } else if (status == Z_MEM_ERROR) {
                at.active = false;
                return Error::OutOfMemory;
            } else if (status != Z_OK) {
                // Damaged, or cut short: no input left to go on with.
                return failed_in_steps(source, decoder, Error::GczBlockUndecodable);
            }
        }
        produced = length - stream.avail_out;
        if (at.uniform && produced != 0) {
            if (at.produced == 0) {
                at.byte = out[0];
            }
            at.uniform = out[0] == at.byte &&
                         std::memcmp(out, out + 1, static_cast<std::size_t>(produced - 1)) == 0;
        }
    }
    // Past the bytes a short last block holds, the step reads as zeros.
    std::memset(out + produced, 0, static_cast<std::size_t>(length - produced));
    at.produced += produced;
    at.done = from + length;
    if (at.done < block_size_) {
        at.active = true;
        return Error::None;
    }
    return finish_steps(source, decoder, block);
}

// The checks of a block decoded in steps to its end, as a block read whole makes them: a whole
// block out and the stream not at its end is too long, whatever follows; a stream ended with
// bytes after it is undecodable; then the checksum, then the length.
Error GczImage::finish_steps(const Source& source, Decoder& decoder, const Block& block) const {
    auto& at = decoder.steps;
    if (!at.as_is && !at.ended) {
        // The stream may still end here without another byte out.
        z_stream_s& stream = *decoder.inflater;
        unsigned char beyond = 0;
        stream.next_out = &beyond;
        stream.avail_out = 1;
        int status = Z_OK;
        do {
            if (stream.avail_in == 0 && at.unread != 0) {
                if (const Error read = read_stored_piece(source, decoder); read != Error::None) {
                    return read;
                }
            }
            status = inflate(&stream, Z_NO_FLUSH);
        } while (status == Z_OK && stream.avail_out == 1);
        if (status == Z_MEM_ERROR) {
            return Error::OutOfMemory;
        }
        if (status != Z_STREAM_END || stream.avail_out == 0) {
            return failed_in_steps(source, decoder, Error::GczBlockLengthMismatch);
        }
        at.ended = true;
    }
    if (!at.as_is && !at.copied && (decoder.inflater->avail_in != 0 || at.unread != 0)) {
        return failed_in_steps(source, decoder, Error::GczBlockUndecodable);
    }
    if (at.adler != at.checksum) {
        return Error::GczBlockChecksumMismatch;
    }
    // Writers pad the last block to the full size; one that ends with the disc is whole too.
    const std::uint64_t disc_left = disc_size_ - block.start;
    if (at.produced != block_size_ && at.produced != disc_left) {
        return Error::GczBlockLengthMismatch;
    }
    // Kept only where it was read in one piece, which `stored` still holds, and compressed to a
    // small part of itself, as runs of one byte do.
    if (!at.as_is && !at.copied && at.uniform && at.produced == block_size_ &&
        at.stored_length <= kStepInput &&
        std::uint64_t{at.stored_length} * kRepeatedRatio <= block_size_) {
        decoder.uniform_stored.assign(decoder.stored.get(),
                                      decoder.stored.get() + at.stored_length);
        decoder.uniform_byte = at.byte;
    }
    return Error::None;
}

}  // namespace disc_image::detail
