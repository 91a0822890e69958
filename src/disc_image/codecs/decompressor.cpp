#include "codecs/decompressor.h"

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>

#include "reader/bytes.h"

namespace disc_image::detail {
namespace {

// Stored bytes are read in pieces that start small, so that a header read costs little, and
// grow so that a whole-disc read makes few calls.
constexpr std::size_t kFirstRead = 0x1000;
constexpr std::size_t kLargestRead = 0x40000;

// 7-Zip's LZMA properties: one byte of lc, lp and pb, then the dictionary size.
constexpr unsigned kLzmaLcValues = 9;
constexpr unsigned kLzmaLpValues = 5;
constexpr unsigned kLzmaPbValues = 5;
constexpr unsigned kLzmaModelValues = kLzmaLcValues * kLzmaLpValues * kLzmaPbValues;
constexpr std::size_t kLzmaDictionaryOffset = 1;
// 7-Zip's LZMA2 property: the dictionary size as 2 or 3 times a power of two; 40 is the
// largest, 4 GiB less one byte.
constexpr unsigned kLzma2LargestProperty = 40;
constexpr std::uint32_t kLzma2LargestDictionary = 0xFFFFFFFF;
constexpr unsigned kLzma2DictionaryShift = 11;
// liblzma's smallest dictionary; a smaller one is rounded up to it.
constexpr std::uint64_t kLzmaSmallestDictionary = 0x1000;

// bzip2's header: its magic, then its level, the digit of the most symbols a block may hold in
// units of 100 000. The decoder sets aside four bytes for each of them as soon as it reads the
// header, 3.6 MB at level 9, however few bytes the stream holds.
constexpr unsigned char kBzip2Magic[] = {'B', 'Z', 'h'};
constexpr std::size_t kBzip2HeaderSize = sizeof kBzip2Magic + 1;
constexpr std::uint64_t kBzip2SymbolsPerLevel = 100000;

// Zstandard's smallest window, and the largest this reader allows: what Zstandard takes on
// every platform, four times the largest group (kLargestBlock).
constexpr unsigned kZstdSmallestWindowLog = 10;
constexpr unsigned kZstdLargestWindowLog = 30;

// A purge stream: runs of an offset and a size, each followed by its bytes, then the SHA-1 of
// all of them.
constexpr std::size_t kPurgeRunHeaderSize = 8;
constexpr std::size_t kPurgeRunSizeOffset = 4;

std::uint32_t lzma2_dictionary(unsigned property) {
    if (property == kLzma2LargestProperty) {
        return kLzma2LargestDictionary;
    }
    return (std::uint32_t{2} | (property & 1U)) << (property / 2 + kLzma2DictionaryShift);
}

// The dictionary a stream needs: the one its compressor used, but never more than the stream
// decodes to, since no match reaches further back than the stream's start.
std::uint32_t dictionary_for(std::uint32_t stored, std::uint64_t decoded_size) {
    const std::uint64_t needed = std::max(decoded_size, kLzmaSmallestDictionary);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(stored, needed));
}

// The largest Zstandard window a stream that decodes to `decoded_size` bytes can need: a
// compressor told the size never uses a window past the power of two that holds it, and no
// match reaches further back than the stream's start. A frame that states a larger one would
// have the decoder set aside memory that no byte of the group uses, so it is refused.
int zstd_window_log(std::uint64_t decoded_size) {
    unsigned log = kZstdSmallestWindowLog;
    while (log < kZstdLargestWindowLog && (std::uint64_t{1} << log) < decoded_size) {
        ++log;
    }
    return static_cast<int>(log);
}

// Lowers the level of the bzip2 header at `header` to the smallest whose blocks hold every
// block of a stream that decodes to at most `decoded_size` bytes. A block gives at least four
// bytes for every five of its symbols (four equal bytes are followed by the count of their
// further bytes, which may be none), so no block of such a stream holds more symbols than 5/4
// of those bytes; a larger one would decode past the stream's end, which fails all the same.
void bound_bzip2_level(unsigned char* header, std::size_t held, std::uint64_t decoded_size) {
    if (held < kBzip2HeaderSize ||
        !std::equal(std::begin(kBzip2Magic), std::end(kBzip2Magic), header)) {
        return;
    }
    const std::uint64_t symbols = decoded_size + decoded_size / 4 + 4;
    const std::uint64_t level = symbols / kBzip2SymbolsPerLevel + 1;
    unsigned char& stated = header[sizeof kBzip2Magic];
    // A level that is no digit from 1 to 9 is left for the decoder to refuse.
    if (stated > '1' && stated <= '9' && level < static_cast<std::uint64_t>(stated - '0')) {
        stated = static_cast<unsigned char>('0' + level);
    }
}

}  // namespace

bool CodecSettings::valid() const {
    switch (codec) {
        case Codec::None:
        case Codec::Purge:
        case Codec::Bzip2:
        case Codec::Zstd:
            return true;
        case Codec::Lzma:
            return property_count == kLzmaProperties && properties[0] < kLzmaModelValues;
        case Codec::Lzma2:
            return property_count == kLzma2Properties && properties[0] <= kLzma2LargestProperty;
    }
    return false;
}

// The memory bzip2 asks for, kept from one stream to the next: its decoder takes its state and
// its block's room afresh for every stream, which for a reader of many groups (or of one group
// again after a failure) would be the same few megabytes each time.
class Bzip2Memory {
  public:
    static void* allocate(void* context, int items, int size) {
        return static_cast<Bzip2Memory*>(context)->take(static_cast<std::size_t>(items) *
                                                        static_cast<std::size_t>(size));
    }
    static void release(void* context, void* memory) {
        static_cast<Bzip2Memory*>(context)->give_back(memory);
    }

  private:
    struct Piece {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t size = 0;
        bool lent = false;
    };
    // bzip2 holds two pieces at once: its state, then its block's room.
    static constexpr std::size_t kPieces = 2;

    // bzip2 is C: running out of memory is a null answer, never an exception.
    void* take(std::size_t size) {
        Piece* chosen = nullptr;
        for (Piece& piece : pieces_) {
            if (!piece.lent && piece.size >= size &&
                (chosen == nullptr || piece.size < chosen->size)) {
                chosen = &piece;
            }
        }
        if (chosen == nullptr) {
            for (Piece& piece : pieces_) {
                if (!piece.lent && (chosen == nullptr || piece.size < chosen->size)) {
                    chosen = &piece;
                }
            }
            if (chosen == nullptr) {
                return nullptr;
            }
            chosen->bytes.reset();
            chosen->size = 0;
            chosen->bytes.reset(new (std::nothrow) unsigned char[size]);
            if (!chosen->bytes) {
                return nullptr;
            }
            chosen->size = size;
        }
        chosen->lent = true;
        return chosen->bytes.get();
    }

    void give_back(void* memory) {
        for (Piece& piece : pieces_) {
            if (piece.bytes.get() == memory) {
                piece.lent = false;
            }
        }
    }

    std::array<Piece, kPieces> pieces_;
};

struct Decompressor::Codecs {
    // What the stream's decoder holds; the destructor ends the stream before it goes.
    Bzip2Memory bzip2_memory;
    bz_stream bzip2{};
    bool bzip2_ready = false;
    lzma_stream lzma = LZMA_STREAM_INIT;
    bool lzma_ready = false;
    ZSTD_DStream* zstd = nullptr;

    ~Codecs() {
        if (bzip2_ready) {
            BZ2_bzDecompressEnd(&bzip2);
        }
        lzma_end(&lzma);
        ZSTD_freeDStream(zstd);
    }
};

std::uint64_t Decompressor::memory(const CodecSettings& settings, std::uint64_t decoded_size) {
    // bzip2's decoder at its fast setting, for blocks of 900 kB: about four bytes a byte.
    constexpr std::uint64_t kBzip2State = std::uint64_t{3700} << 10;
    // What a Zstandard or LZMA decoder keeps besides its history.
    constexpr std::uint64_t kCodecState = std::uint64_t{256} << 10;
    const std::uint64_t input = kLargestRead;
    switch (settings.codec) {
        case Codec::None:
        case Codec::Purge:
            return input;
        case Codec::Bzip2:
            return input + kBzip2State;
        case Codec::Lzma:
            return input + kCodecState +
                   dictionary_for(load_le32(&settings.properties[kLzmaDictionaryOffset]),
                                  decoded_size);
        case Codec::Lzma2:
            return input + kCodecState +
                   dictionary_for(lzma2_dictionary(settings.properties[0]), decoded_size);
        case Codec::Zstd:
            return input + kCodecState + decoded_size;
    }
    return input;
}

Decompressor::Decompressor() noexcept = default;
Decompressor::~Decompressor() = default;

void Decompressor::start(const CodecSettings& settings, std::uint64_t offset,
                         std::uint64_t stored_size, std::uint64_t decoded_size) {
    settings_ = settings;
    next_offset_ = offset;
    unread_ = stored_size;
    decoded_size_ = decoded_size;
    decoded_ = 0;
    finished_ = false;
    ended_ = false;
    read_failed_ = false;
    out_of_memory_ = false;
    input_at_ = 0;
    input_held_ = 0;
    next_read_ = kFirstRead;
    bzip2_header_read_ = false;

    // A codec's state is made when a stream of it first starts, so that a decoder costs nothing
    // until it decodes, and a decoder made again (a reader that lets go of everything) cannot
    // fail.
    const bool has_state = settings.codec == Codec::Bzip2 || settings.codec == Codec::Lzma ||
                           settings.codec == Codec::Lzma2 || settings.codec == Codec::Zstd;
    if (has_state && !codecs_) {
        codecs_.reset(new (std::nothrow) Codecs);
        if (!codecs_) {
            out_of_memory_ = true;
            finished_ = true;
            return;
        }
    }
    switch (settings.codec) {
        case Codec::None:
            break;
        case Codec::Purge:
            purge_hash_ = Sha1{};
            purge_in_run_ = false;
            purge_run_left_ = 0;
            purge_run_start_ = 0;
            // An empty stream is all zeros and has no hash.
            purge_runs_left_ = stored_size > kSha1DigestSize ? stored_size - kSha1DigestSize : 0;
            if (stored_size != 0 && stored_size < kSha1DigestSize) {
                finished_ = true;
            }
            break;
        case Codec::Bzip2: {
            Codecs& codecs = *codecs_;
            if (codecs.bzip2_ready) {
                BZ2_bzDecompressEnd(&codecs.bzip2);
            }
            codecs.bzip2 = bz_stream{};
            codecs.bzip2.bzalloc = &Bzip2Memory::allocate;
            codecs.bzip2.bzfree = &Bzip2Memory::release;
            codecs.bzip2.opaque = &codecs.bzip2_memory;
            switch (BZ2_bzDecompressInit(&codecs.bzip2, 0, 0)) {
                case BZ_OK:
                    codecs.bzip2_ready = true;
                    break;
                case BZ_MEM_ERROR:
                    codecs.bzip2_ready = false;
                    out_of_memory_ = true;
                    break;
                default:
                    codecs.bzip2_ready = false;
                    break;
            }
            finished_ = !codecs.bzip2_ready;
            break;
        }
        case Codec::Lzma:
        case Codec::Lzma2: {
            Codecs& codecs = *codecs_;
            lzma_options_lzma options{};
            lzma_lzma_preset(&options, LZMA_PRESET_DEFAULT);
            lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
            if (settings.codec == Codec::Lzma) {
                unsigned model = settings.properties[0];
                options.lc = model % kLzmaLcValues;
                model /= kLzmaLcValues;
                options.pb = model / kLzmaLpValues;
                options.lp = model % kLzmaLpValues;
                options.dict_size = dictionary_for(
                    load_le32(&settings.properties[kLzmaDictionaryOffset]), decoded_size);
            } else {
                filters[0].id = LZMA_FILTER_LZMA2;
                options.dict_size =
                    dictionary_for(lzma2_dictionary(settings.properties[0]), decoded_size);
            }
            const lzma_ret made = lzma_raw_decoder(&codecs.lzma, filters);
            codecs.lzma_ready = made == LZMA_OK;
            out_of_memory_ = made == LZMA_MEM_ERROR;
            finished_ = !codecs.lzma_ready;
            break;
        }
        case Codec::Zstd: {
            Codecs& codecs = *codecs_;
            if (codecs.zstd == nullptr) {
                codecs.zstd = ZSTD_createDStream();
            }
            out_of_memory_ = codecs.zstd == nullptr;
            finished_ = codecs.zstd == nullptr ||
                        ZSTD_isError(ZSTD_DCtx_reset(codecs.zstd, ZSTD_reset_session_only)) ||
                        ZSTD_isError(ZSTD_DCtx_setParameter(codecs.zstd, ZSTD_d_windowLogMax,
                                                            zstd_window_log(decoded_size)));
            break;
        }
    }
}

bool Decompressor::refill(const Source& source) {
    if (input_at_ < input_held_) {
        return true;
    }
    if (unread_ == 0) {
        return false;
    }
    const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(unread_, next_read_));
    // The buffer grows with the reads, so that a short stream (a table, a small group) costs its
    // own bytes rather than the largest read. Everything it held is consumed.
    if (input_capacity_ < length) {
        input_.reset();
        input_capacity_ = 0;
        input_.reset(new (std::nothrow) unsigned char[length]);
        if (!input_) {
            out_of_memory_ = true;
            return false;
        }
        input_capacity_ = length;
    }
    if (!read_source(source, next_offset_, input_.get(), length)) {
        read_failed_ = true;
        return false;
    }
    next_offset_ += length;
    unread_ -= length;
    input_at_ = 0;
    input_held_ = length;
    next_read_ = std::min(next_read_ * 2, kLargestRead);
    return true;
}

bool Decompressor::take_stored(const Source& source, unsigned char* out, std::size_t length) {
    while (length != 0) {
        if (!refill(source)) {
            return false;
        }
        const std::size_t chunk = std::min(length, input_held_ - input_at_);
        std::memcpy(out, &input_[input_at_], chunk);
        input_at_ += chunk;
        out += chunk;
        length -= chunk;
    }
    return true;
}

Decompressor::Status Decompressor::decode_none(const Source& source, unsigned char* out,
                                               std::size_t length, std::size_t& produced) {
    // Stored bytes go straight to the caller, with no copy in between.
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(length, unread_));
    if (chunk != 0) {
        std::size_t done = 0;
        while (done < chunk) {
            const auto piece = static_cast<std::uint32_t>(
                std::min<std::size_t>(chunk - done, std::numeric_limits<std::uint32_t>::max()));
            if (!read_source(source, next_offset_, out + done, piece)) {
                return Status::Unreadable;
            }
            next_offset_ += piece;
            unread_ -= piece;
            done += piece;
        }
    }
    produced = chunk;
    return chunk == length ? Status::Ok : Status::End;
}

Decompressor::Status Decompressor::decode_purge(const Source& source, unsigned char* out,
                                                std::size_t length, std::size_t& produced) {
    while (produced < length) {
        if (decoded_ >= decoded_size_) {
            return Status::End;
        }
        const std::size_t wanted = length - produced;
        if (purge_in_run_ && decoded_ < purge_run_start_) {
            const auto zeros = static_cast<std::size_t>(
                std::min<std::uint64_t>(wanted, purge_run_start_ - decoded_));
            std::memset(out + produced, 0, zeros);
            produced += zeros;
            decoded_ += zeros;
        } else if (purge_in_run_) {
            const auto chunk =
                static_cast<std::size_t>(std::min<std::uint64_t>(wanted, purge_run_left_));
            if (!take_stored(source, out + produced, chunk)) {
                return Status::Unreadable;
            }
            purge_hash_.update(out + produced, chunk);
            produced += chunk;
            decoded_ += chunk;
            purge_run_left_ -= chunk;
            purge_in_run_ = purge_run_left_ != 0;
        } else if (purge_runs_left_ != 0) {
            unsigned char header[kPurgeRunHeaderSize];
            if (purge_runs_left_ < kPurgeRunHeaderSize) {
                return Status::Invalid;
            }
            if (!take_stored(source, header, kPurgeRunHeaderSize)) {
                return Status::Unreadable;
            }
            purge_hash_.update(header, kPurgeRunHeaderSize);
            purge_runs_left_ -= kPurgeRunHeaderSize;
            const std::uint32_t start = load_be32(header);
            const std::uint32_t size = load_be32(header + kPurgeRunSizeOffset);
            // Runs come in order and stay within the stream and the decoded bytes.
            if (start < decoded_ || size > purge_runs_left_ ||
                std::uint64_t{start} + size > decoded_size_) {
                return Status::Invalid;
            }
            purge_runs_left_ -= size;
            purge_run_start_ = start;
            purge_run_left_ = size;
            purge_in_run_ = size != 0;
        } else {
            if (unread_ != 0 || input_at_ < input_held_) {
                unsigned char stored[kSha1DigestSize];
                if (!take_stored(source, stored, sizeof stored)) {
                    return Status::Unreadable;
                }
                const Sha1Digest digest = purge_hash_.finish();
                if (std::memcmp(stored, digest.data(), sizeof stored) != 0) {
                    return Status::Invalid;
                }
            }
            const auto zeros =
                static_cast<std::size_t>(std::min<std::uint64_t>(wanted, decoded_size_ - decoded_));
            std::memset(out + produced, 0, zeros);
            produced += zeros;
            decoded_ += zeros;
        }
    }
    return Status::Ok;
}

Decompressor::Status Decompressor::finish(const Source& source) {
    if (settings_.codec == Codec::None) {
        return Status::Ok;
    }
    if (settings_.codec == Codec::Purge) {
        if (finished_) {
            return ended_ ? Status::Ok : failed();
        }
        if (purge_in_run_ || purge_runs_left_ != 0) {
            return Status::Invalid;
        }
        // The hash is still to come unless the stream was empty or it was checked already.
        if (unread_ != 0 || input_at_ < input_held_) {
            unsigned char stored[kSha1DigestSize];
            if (!take_stored(source, stored, sizeof stored)) {
                return out_of_memory_ ? Status::OutOfMemory : Status::Unreadable;
            }
            if (std::memcmp(stored, purge_hash_.finish().data(), sizeof stored) != 0 ||
                unread_ != 0 || input_at_ < input_held_) {
                return Status::Invalid;
            }
        }
        return Status::Ok;
    }
    unsigned char beyond = 0;
    std::size_t produced = 0;
    const Status status = decode(source, &beyond, 1, produced);
    if (status == Status::End && produced == 0) {
        return Status::Ok;
    }
    return status == Status::Unreadable || status == Status::OutOfMemory ? status : Status::Invalid;
}

Decompressor::Status Decompressor::decode(const Source& source, unsigned char* out,
                                          std::size_t length, std::size_t& produced) {
    produced = 0;
    if (finished_) {
        return ended_ ? Status::End : failed();
    }
    Status status = Status::Ok;
    switch (settings_.codec) {
        case Codec::None:
            status = decode_none(source, out, length, produced);
            break;
        case Codec::Purge:
            status = decode_purge(source, out, length, produced);
            break;
        case Codec::Bzip2:
            while (produced < length) {
                // bzip2 keeps a block's output once it has read the block; with its stored bytes
                // used up it is still asked, with no input, for what it holds.
                const bool more = refill(source);
                if (read_failed_ || out_of_memory_) {
                    break;
                }
                if (more && !bzip2_header_read_) {
                    bound_bzip2_level(&input_[input_at_], input_held_ - input_at_, decoded_size_);
                    bzip2_header_read_ = true;
                }
                bz_stream& stream = codecs_->bzip2;
                char no_input = 0;
                stream.next_in = more ? reinterpret_cast<char*>(&input_[input_at_]) : &no_input;
                stream.avail_in = more ? static_cast<unsigned>(input_held_ - input_at_) : 0;
                stream.next_out = reinterpret_cast<char*>(out + produced);
                stream.avail_out = static_cast<unsigned>(
                    std::min<std::size_t>(length - produced, std::numeric_limits<unsigned>::max()));
                const unsigned out_before = stream.avail_out;
                const int result = BZ2_bzDecompress(&stream);
                input_at_ = input_held_ - stream.avail_in;
                const unsigned made = out_before - stream.avail_out;
                produced += made;
                if (result == BZ_STREAM_END) {
                    status = produced == length ? Status::Ok : Status::End;
                    finished_ = true;
                    ended_ = true;
                    break;
                }
                if (result == BZ_MEM_ERROR) {
                    out_of_memory_ = true;
                    break;
                }
                if (result != BZ_OK) {
                    status = Status::Invalid;
                    break;
                }
                if (!more && made == 0) {
                    status = Status::End;
                    break;
                }
            }
            break;
        case Codec::Lzma:
        case Codec::Lzma2:
            while (produced < length) {
                lzma_stream& stream = codecs_->lzma;
                // LZMA without an end marker ends with its input; the decoder is still asked,
                // with no input, for what it holds.
                const bool more = refill(source);
                if (out_of_memory_) {
                    break;
                }
                stream.next_in = more ? &input_[input_at_] : nullptr;
                stream.avail_in = more ? input_held_ - input_at_ : 0;
                stream.next_out = out + produced;
                stream.avail_out = length - produced;
                const lzma_ret result = lzma_code(&stream, LZMA_RUN);
                input_at_ = input_held_ - stream.avail_in;
                const std::size_t made = (length - produced) - stream.avail_out;
                produced += made;
                if (result == LZMA_STREAM_END) {
                    status = produced == length ? Status::Ok : Status::End;
                    finished_ = true;
                    ended_ = true;
                    break;
                }
                if (result == LZMA_MEM_ERROR) {
                    out_of_memory_ = true;
                    break;
                }
                if (result != LZMA_OK) {
                    status = Status::Invalid;
                    break;
                }
                if (!more && made == 0) {
                    status = Status::End;
                    break;
                }
            }
            break;
        case Codec::Zstd:
            while (produced < length) {
                const bool more = refill(source);
                if (out_of_memory_) {
                    break;
                }
                ZSTD_inBuffer in{more ? &input_[input_at_] : nullptr,
                                 more ? input_held_ - input_at_ : 0, 0};
                ZSTD_outBuffer output{out + produced, length - produced, 0};
                const std::size_t result = ZSTD_decompressStream(codecs_->zstd, &output, &in);
                input_at_ += in.pos;
                produced += output.pos;
                if (ZSTD_isError(result)) {
                    out_of_memory_ = ZSTD_getErrorCode(result) == ZSTD_error_memory_allocation;
                    status = Status::Invalid;
                    break;
                }
                if (result == 0) {
                    status = produced == length ? Status::Ok : Status::End;
                    finished_ = true;
                    ended_ = true;
                    break;
                }
                if (!more && output.pos == 0) {
                    status = Status::End;
                    break;
                }
            }
            break;
    }
    decoded_ += settings_.codec == Codec::Purge ? 0 : produced;
    if (read_failed_) {
        status = Status::Unreadable;
    }
    if (out_of_memory_) {
        status = Status::OutOfMemory;
    }
    if (status != Status::Ok) {
        ended_ = ended_ || status == Status::End;
        finished_ = true;
    }
    return status;
}

}  // namespace disc_image::detail
