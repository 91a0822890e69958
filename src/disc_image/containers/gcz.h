// GCZ: a block-compressed container. A 32-byte header (the magic, a sub-type, the size of the
// block data, the disc's size, the block size and the block count) is followed by a table of
// 64-bit block offsets into the block data, whose top bit marks a block stored as is, then a table
// of 32-bit Adler-32 checksums of each block as stored, then the blocks, each zlib-compressed
// unless marked. Every block holds one block of the disc; the last is padded or cut at the disc's
// end. All fields are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "reader/container.h"

struct z_stream_s;

namespace disc_image::detail {

class GczImage {
  public:
    static constexpr Magic kMagic = {0x01, 0xC0, 0x0B, 0xB1};
    static constexpr std::size_t kCompressedSizeOffset = 8;
    static constexpr std::size_t kDiscSizeOffset = 16;
    static constexpr std::size_t kBlockSizeOffset = 24;
    static constexpr std::size_t kBlockCountOffset = 28;
    static constexpr std::size_t kHeaderSize = 32;
    static constexpr std::size_t kOffsetEntrySize = 8;
    static constexpr std::size_t kChecksumEntrySize = 4;
    static constexpr std::uint64_t kStoredAsIs = std::uint64_t{1} << 63;
    // Writers offer blocks of 16 KiB to a few MiB; the bound keeps a damaged header from asking
    // for gigabytes of memory.
    static constexpr std::uint32_t kMaxBlockSize = 64u << 20;

    // What one thread changes while it decodes: its inflater, kept from block to block
    // (resetting one costs far less than starting one), and the compressed block as stored,
    // read whole so that its checksum is known before it is inflated.
    class Decoder {
      public:
        Decoder();
        ~Decoder();
        Decoder(Decoder&&) noexcept;
        Decoder& operator=(Decoder&&) noexcept;

      private:
        friend class GczImage;
        struct InflaterEnd {
            void operator()(z_stream_s* stream) const;
        };
        std::unique_ptr<z_stream_s, InflaterEnd> inflater;
        std::unique_ptr<unsigned char[]> stored;
        std::uint32_t stored_capacity = 0;
        // The last block inflated that compressed to a small part of its size, as stored, and
        // once it has been met twice in a row, as inflated (repeated_length bytes, 0 before):
        // a block stored as it is (the zeros every writer compresses alike) is then copied from
        // here, not inflated again.
        std::vector<unsigned char> repeated_stored;
        std::unique_ptr<unsigned char[]> repeated;
        std::uint32_t repeated_length = 0;
        // A block decoded in steps: its stored bytes are read a piece at a time into `stored`
        // as the inflater needs them, and their checksum taken as they come.
        struct InSteps {
            bool active = false;
            std::uint64_t index = 0;
            std::uint64_t done = 0;      // the block's bytes decoded so far, padding included
            std::uint64_t produced = 0;  // of them, those the block holds
            std::uint64_t next = 0;      // where in the source its unread stored bytes begin
            std::uint64_t unread = 0;
            unsigned long adler = 0;
            std::uint32_t checksum = 0;  // as the table states it
            std::uint32_t stored_length = 0;
            bool as_is = false;
            bool ended = false;   // the zlib stream has ended
            bool uniform = true;  // every byte out so far is `byte`
            unsigned char byte = 0;
            bool copied = false;  // stored as the uniform block below: not inflated
        } steps;
        // The stored bytes of the last block decoded in steps that inflated to one byte
        // throughout (zeros and padding, which writers compress alike), and that byte: a block
        // stored the same is that byte throughout too, and is not inflated again.
        std::vector<unsigned char> uniform_stored;
        unsigned char uniform_byte = 0;
    };

    // A block read whole is checked against its checksum before it is inflated; one decoded in
    // steps (the digest's, of blocks larger than a step) is checked at its end, and a failure on
    // the way is the checksum's where the checksum fails too, so both give the same error.
    bool decodes_prefix() const { return false; }
    std::uint64_t resumes_at(const Decoder& decoder, const Block& block) const {
        return decoder.steps.active && decoder.steps.index == block.index ? decoder.steps.done : 0;
    }
    // The compressed copy of one block, and one block inflated.
    std::uint64_t decoder_memory() const;
    // A piece of the stored bytes, the last uniform block's, and the inflater's state.
    std::uint64_t decoder_memory_in_steps() const;

    static bool claims(const Magic& magic) { return magic == kMagic; }
    Error open(const Source& source);
    Format format() const { return Format::Gcz; }
    std::uint64_t disc_size() const { return disc_size_; }
    std::uint64_t block_size() const { return block_size_; }
    Error locate(std::uint64_t offset, Block& block) const;
    // Checks and inflates the whole block into `out`.
    Error decode(const Source& source, Decoder& decoder, const Block& block, std::uint64_t from,
                 unsigned char* out, std::uint64_t length) const;

  private:
    // Where a block is stored, as the tables say, bounded by the block data.
    struct Stored {
        std::uint64_t start = 0;  // within the block data
        std::uint32_t length = 0;
        bool as_is = false;
        std::uint32_t checksum = 0;
    };
    Error stored_block(const Source& source, std::uint64_t index, Stored& stored) const;
    Error decode_whole(const Source& source, Decoder& decoder, const Block& block,
                       unsigned char* out) const;
    Error decode_step(const Source& source, Decoder& decoder, const Block& block,
                      std::uint64_t from, unsigned char* out, std::uint64_t length) const;
    Error finish_steps(const Source& source, Decoder& decoder, const Block& block) const;
    Error read_stored_piece(const Source& source, Decoder& decoder) const;
    Error failed_in_steps(const Source& source, Decoder& decoder, Error error) const;
    // The decoder's inflater, started or reset for a new stream.
    static Error start_inflater(Decoder& decoder);
    // Room in the decoder's `stored` for `length` bytes, kept from block to block.
    static void make_room_to_store(Decoder& decoder, std::uint32_t length);
    Error inflate_block(Decoder& decoder, std::uint32_t stored_length, unsigned char* out,
                        std::uint32_t& produced) const;

    std::uint64_t compressed_size_ = 0;
    std::uint64_t disc_size_ = 0;
    std::uint32_t block_size_ = 0;
    std::uint32_t block_count_ = 0;
    std::uint64_t data_offset_ = 0;
};

}  // namespace disc_image::detail
