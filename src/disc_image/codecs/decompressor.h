// Streaming decoders of the compression methods WIA and RVZ store their tables and groups in.
// Each decodes one stored stream read from the source a piece at a time and stops once it has
// produced the bytes asked for, so that a header read never decodes a whole group.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "codecs/hashes.h"
#include "reader/container.h"

namespace disc_image::detail {

enum class Codec {
    None,   // stored as is
    Purge,  // WIA's runs of data between zeros, ending in a SHA-1 of the runs
    Bzip2,
    Lzma,   // raw LZMA, with 7-Zip's five property bytes
    Lzma2,  // raw LZMA2, with 7-Zip's one property byte
    Zstd,
};

// How a file's streams are compressed: the codec and the properties its compressor stored.
struct CodecSettings {
    static constexpr std::size_t kMaxProperties = 7;
    static constexpr std::size_t kLzmaProperties = 5;
    static constexpr std::size_t kLzma2Properties = 1;

    Codec codec = Codec::None;
    std::array<unsigned char, kMaxProperties> properties{};
    std::size_t property_count = 0;

    // Whether the properties are ones the codec's decoder accepts.
    bool valid() const;
};

class Decompressor {
  public:
    enum class Status {
        Ok,           // produced every byte asked for
        End,          // the stream ended first
        Unreadable,   // the source failed to give stored bytes
        Invalid,      // the stored bytes are not a stream of the codec
        OutOfMemory,  // the codec, or the stored bytes' buffer, could not have its memory
    };

    // The most a decoder of streams of `settings` that decode to `decoded_size` bytes holds:
    // its codec's state and history, and the stored bytes it reads ahead.
    static std::uint64_t memory(const CodecSettings& settings, std::uint64_t decoded_size);

    Decompressor() noexcept;
    ~Decompressor();
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    // Starts decoding the `stored_size` bytes at `offset` in the source, which decode to at most
    // `decoded_size` bytes: the codecs keep no more history than that, and purge's zeros end
    // there. `settings` must be valid.
    void start(const CodecSettings& settings, std::uint64_t offset, std::uint64_t stored_size,
               std::uint64_t decoded_size);

    // Writes the stream's next bytes to `out` until `length` are produced or the stream ends;
    // `produced` counts them. After any status but Ok the stream gives nothing more. Never
    // throws: memory that cannot be had is OutOfMemory, never Invalid.
    Status decode(const Source& source, unsigned char* out, std::size_t length,
                  std::size_t& produced);

    // Once every byte asked for is produced: whether the stream ends there, with every check its
    // codec makes at its end (purge's hash, bzip2's and Zstandard's checksums). Ok when it does;
    // Invalid when it holds more, or a check fails. A stream stored as is has nothing to check.
    Status finish(const Source& source);

  private:
    struct Codecs;
    // Why a stream that gives nothing more failed.
    Status failed() const { return out_of_memory_ ? Status::OutOfMemory : Status::Invalid; }
    // The next stored bytes, read from the source when those held are used up.
    bool refill(const Source& source);
    Status decode_none(const Source& source, unsigned char* out, std::size_t length,
                       std::size_t& produced);
    Status decode_purge(const Source& source, unsigned char* out, std::size_t length,
                        std::size_t& produced);
    // Copies up to `length` stored bytes into `out` from those held, refilling as needed.
    bool take_stored(const Source& source, unsigned char* out, std::size_t length);

    CodecSettings settings_;
    std::uint64_t next_offset_ = 0;  // where the stored bytes not yet read start
    std::uint64_t unread_ = 0;       // stored bytes not yet read from the source
    std::uint64_t decoded_size_ = 0;
    std::uint64_t decoded_ = 0;  // bytes produced so far
    bool finished_ = false;      // nothing more is given
    bool ended_ = false;         // the stream ended, rather than failed
    bool read_failed_ = false;
    bool out_of_memory_ = false;      // the codec or the input buffer could not have its memory
    bool bzip2_header_read_ = false;  // its level bounded by what the stream decodes to

    std::unique_ptr<unsigned char[]> input_;
    std::size_t input_capacity_ = 0;
    std::size_t input_at_ = 0;    // the first held byte not yet consumed
    std::size_t input_held_ = 0;  // bytes held in input_
    std::size_t next_read_ = 0;   // the size of the next read from the source

    // Purge: where in the stream the runs end and the hash begins, the run being copied, and
    // the hash of everything before it.
    std::uint64_t purge_runs_left_ = 0;
    std::uint64_t purge_run_start_ = 0;
    std::uint64_t purge_run_left_ = 0;
    bool purge_in_run_ = false;
    Sha1 purge_hash_;

    std::unique_ptr<Codecs> codecs_;
};

}  // namespace disc_image::detail
