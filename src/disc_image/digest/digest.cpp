// The whole-disc digest: the disc cut into pieces at its container's block edges, the pieces
// read and decoded on several threads into a bounded ring, and hashed in disc order.
//
// SHA-1 and MD5 are chains that no thread can share, so each runs on one thread over the ring in
// disc order (SHA-1 on the caller's, MD5 on one of its own). CRC-32 is not: each piece's CRC is
// taken by the thread that read it, and the pieces' CRCs are combined in order.
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "codecs/hashes.h"
#include "disc_image/disc_image.h"
#include "reader/reader_state.h"

namespace disc_image {
namespace {

// The ring holds at most this many bytes of pieces, whatever the disc's size: with each
// thread's Reader keeping one block, memory stays within this plus one block per thread.
constexpr std::uint64_t kRingBytes = 64u << 20;
// A piece is at least this long, so that a thread's hand-over costs little beside its bytes.
constexpr std::uint64_t kPieceTarget = 1u << 20;
// The piece of a container without blocks, or with blocks larger than the ring, which are then
// decoded by each thread that reads a piece of them rather than held whole.
constexpr std::uint64_t kUnblockedPiece = 4u << 20;
// Pieces in the ring for each reading thread: enough that one slow piece does not idle the rest.
constexpr std::uint64_t kSlotsPerThread = 4;
// Threads that read a container whose reads are copies, when the caller leaves the count to the
// digest.
constexpr unsigned kCopyingThreads = 4;
// zlib's length type is a long, 32 bits on Windows: every piece fits.
static_assert(kRingBytes <= 0x7FFFFFFF);

// The disc cut into `count` pieces of `piece` bytes, the last one shorter where the size ends.
struct Pieces {
    std::uint64_t size = 0;
    std::uint64_t piece = 0;
    std::uint64_t count = 0;

    std::uint64_t offset(std::uint64_t index) const { return index * piece; }
    std::uint32_t length(std::uint64_t index) const {
        return static_cast<std::uint32_t>(std::min(piece, size - offset(index)));
    }
};

Pieces cut(const Reader& reader) {
    Pieces pieces;
    pieces.size = digest_size(reader);
    const std::uint64_t block = detail::block_size(reader);
    if (block == 0 || block > kRingBytes) {
        pieces.piece = kUnblockedPiece;
    } else {
        // The smallest multiple of the block at least kPieceTarget long, so that no block is
        // split between two threads and decoded twice.
        pieces.piece = (kPieceTarget + block - 1) / block * block;
    }
    pieces.count = (pieces.size + pieces.piece - 1) / pieces.piece;
    return pieces;
}

// The hashes of the bytes fed so far, in disc order.
class Hashes {
  public:
    explicit Hashes(bool md5) : md5_(md5) {}
    void add_sha1(const unsigned char* bytes, std::size_t length) { sha1_.update(bytes, length); }
    void add_md5(const unsigned char* bytes, std::size_t length) {
        md5_state_.update(bytes, length);
    }
    // A piece's CRC-32, taken apart, appended to the disc's.
    void add_crc32(unsigned long piece_crc, std::uint32_t length) {
        crc32_ = crc32_combine(crc32_, piece_crc, static_cast<z_off_t>(length));
    }
    void add(const unsigned char* bytes, std::uint32_t length) {
        add_sha1(bytes, length);
        if (md5_) {
            add_md5(bytes, length);
        }
        add_crc32(crc32_z(0, bytes, length), length);
    }
    Digest finish(std::uint64_t size) {
        Digest digest;
        digest.size = size;
        digest.crc32 = static_cast<std::uint32_t>(crc32_);
        digest.sha1 = sha1_.finish();
        digest.has_md5 = md5_;
        if (md5_) {
            digest.md5 = md5_state_.finish();
        }
        return digest;
    }

  private:
    bool md5_;
    detail::Sha1 sha1_;
    detail::Md5 md5_state_;
    unsigned long crc32_ = 0;
};

bool tell_progress(const DigestOptions& options, std::uint64_t done, std::uint64_t total) {
    return options.progress == nullptr || options.progress(options.progress_context, done, total);
}

// One thread reads and hashes every piece in order, through the caller's Reader.
Error digest_in_order(Reader& reader, const DigestOptions& options, const Pieces& pieces,
                      Hashes& hashes) {
    std::vector<unsigned char> buffer(
        static_cast<std::size_t>(std::min(pieces.piece, pieces.size)));
    std::uint64_t done = 0;
    for (std::uint64_t index = 0; index < pieces.count; ++index) {
        const std::uint32_t length = pieces.length(index);
        Error error = Error::None;
        if (!reader.read(pieces.offset(index), buffer.data(), length, error)) {
            return error;
        }
        hashes.add(buffer.data(), length);
        done += length;
        if (!tell_progress(options, done, pieces.size)) {
            return Error::DigestStopped;
        }
    }
    return Error::None;
}

// The ring shared by the reading threads and the hashing ones. Slot k holds pieces k, k + n,
// k + 2n, ... in turn: a piece is read into its slot once every hasher is done with the piece
// before it there, so the readers never run more than a ring ahead of the slowest hasher.
class Ring {
  public:
    enum class State { Empty, Ready, Failed };
    struct Slot {
        std::vector<unsigned char> bytes;
        std::uint64_t piece = 0;  // the piece this slot holds, or is waiting for
        State state = State::Empty;
        Error error = Error::None;
        unsigned long crc32 = 0;
        unsigned hashers_left = 0;
    };

    Ring(const Pieces& pieces, std::size_t slots, unsigned hashers)
        : pieces_(pieces), slots_(slots), hashers_(hashers) {
        for (std::size_t k = 0; k < slots_.size(); ++k) {
            slots_[k].bytes.resize(static_cast<std::size_t>(std::min(pieces.piece, pieces.size)));
            slots_[k].piece = k;
        }
    }

    // A reading thread: takes the next piece not yet taken until none is left or the work stops.
    void read_pieces(Reader& reader) {
        for (;;) {
            const std::uint64_t index = next_.fetch_add(1);
            if (index >= pieces_.count) {
                return;
            }
            Slot& slot = slot_of(index);
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] {
                    return stopped_ || (slot.piece == index && slot.state == State::Empty);
                });
                if (stopped_) {
                    return;
                }
            }
            // The slot is this thread's alone until it is marked ready.
            const std::uint32_t length = pieces_.length(index);
            Error error = Error::None;
            const bool read = reader.read(pieces_.offset(index), slot.bytes.data(), length, error);
            const unsigned long crc = read ? crc32_z(0, slot.bytes.data(), length) : 0;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                slot.state = read ? State::Ready : State::Failed;
                slot.error = error;
                slot.crc32 = crc;
                slot.hashers_left = hashers_;
            }
            changed_.notify_all();
        }
    }

    // A hashing thread: hands every piece, in disc order, to `hash(bytes, length, crc32)`, which
    // returns the error that stops the work or None.
    template <typename Hash>
    void hash_pieces(Hash hash) {
        for (std::uint64_t index = 0; index < pieces_.count; ++index) {
            Slot& slot = slot_of(index);
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] {
                    return stopped_ || (slot.piece == index && slot.state != State::Empty);
                });
                if (stopped_) {
                    return;
                }
            }
            if (slot.state == State::Failed) {
                // The readers waiting for a slot must hear of it, or they wait for ever.
                stop(slot.error);
                return;
            }
            const Error error = hash(slot.bytes.data(), pieces_.length(index), slot.crc32);
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (error != Error::None) {
                    stop_locked(error);
                } else if (--slot.hashers_left == 0) {
                    slot.piece = index + slots_.size();
                    slot.state = State::Empty;
                }
            }
            changed_.notify_all();
            if (error != Error::None) {
                return;
            }
        }
    }

    // Stops every thread at its next wait; the first error given is the one kept.
    void stop(Error error) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_locked(error);
        }
        changed_.notify_all();
    }

    Error error() const { return error_; }

  private:
    Slot& slot_of(std::uint64_t index) {
        return slots_[static_cast<std::size_t>(index % slots_.size())];
    }
    void stop_locked(Error error) {
        if (!stopped_) {
            stopped_ = true;
            error_ = error;
        }
    }

    const Pieces pieces_;
    std::vector<Slot> slots_;
    const unsigned hashers_;
    std::atomic<std::uint64_t> next_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
    Error error_ = Error::None;
};

// Starts `work` on a new thread; false when the system has no thread to give.
template <typename Work>
bool start(std::vector<std::thread>& threads, Work work) {
    try {
        threads.emplace_back(work);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Several threads read and decode, each through its own Reader over the caller's Source; the
// caller's thread hashes SHA-1, another MD5. Returns false, touching nothing, when the threads
// cannot be had, so that the caller reads in order instead.
bool digest_in_parallel(Reader& reader, const DigestOptions& options, const Pieces& pieces,
                        unsigned readers, Hashes& hashes, Error& result) {
    const std::uint64_t fit = std::max<std::uint64_t>(2, kRingBytes / pieces.piece);
    const auto slots = static_cast<std::size_t>(
        std::min({fit, std::uint64_t{readers} * kSlotsPerThread, pieces.count}));
    readers = static_cast<unsigned>(std::min<std::uint64_t>(readers, slots));
    const unsigned hashers = options.md5 ? 2 : 1;
    Ring ring(pieces, slots, hashers);
    const Source source = ReaderAccess::state(reader)->source;

    std::vector<std::thread> threads;
    bool started = true;
    // The caller's Reader serves the first reading thread; each other opens its own.
    std::vector<Reader> own(readers - 1);
    for (unsigned k = 0; k < readers && started; ++k) {
        started = start(threads, [&ring, &own, &reader, source, k] {
            // An exception must not end the program from a thread of ours.
            try {
                Reader* mine = &reader;
                if (k != 0) {
                    mine = &own[k - 1];
                    Error error = Error::None;
                    if (!mine->open(source, error)) {
                        ring.stop(error);
                        return;
                    }
                }
                ring.read_pieces(*mine);
            } catch (const std::bad_alloc&) {
                ring.stop(Error::OutOfMemory);
            }
        });
    }
    if (started && options.md5) {
        started = start(threads, [&ring, &hashes] {
            try {
                ring.hash_pieces(
                    [&hashes](const unsigned char* bytes, std::uint32_t length, unsigned long) {
                        hashes.add_md5(bytes, length);
                        return Error::None;
                    });
            } catch (const std::bad_alloc&) {
                ring.stop(Error::OutOfMemory);
            }
        });
    }
    if (!started) {
        ring.stop(Error::None);
        for (std::thread& thread : threads) {
            thread.join();
        }
        return false;
    }

    std::uint64_t done = 0;
    ring.hash_pieces([&](const unsigned char* bytes, std::uint32_t length, unsigned long crc) {
        hashes.add_sha1(bytes, length);
        hashes.add_crc32(crc, length);
        done += length;
        return tell_progress(options, done, pieces.size) ? Error::None : Error::DigestStopped;
    });
    for (std::thread& thread : threads) {
        thread.join();
    }
    result = ring.error();
    return true;
}

// Whether reading the container is a copy of stored bytes, which a few threads keep ahead of
// SHA-1 (more only take cores from the one that hashes), rather than decoding.
bool copies(Format format) {
    switch (format) {
        case Format::Gcz:
        case Format::Wia:
        case Format::Rvz:
            return false;
        default:
            return true;
    }
}

unsigned reading_threads(const DigestOptions& options, const Reader& reader) {
    if (options.threads != 0) {
        return options.threads;
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return copies(reader.format()) ? std::min(cores, kCopyingThreads) : cores;
}

}  // namespace

std::uint64_t digest_size(const Reader& reader) noexcept {
    const std::uint64_t stated = reader.disc_size();
    return stated != 0 ? stated : kGameCubeDiscSize;
}

bool digest(Reader& reader, const DigestOptions& options, Digest& digest, Error& error) noexcept {
    if (!reader.is_open()) {
        error = Error::DiscUnreadable;
        return false;
    }
    try {
        const Pieces pieces = cut(reader);
        Hashes hashes(options.md5);
        const unsigned readers = reading_threads(options, reader);
        Error result = Error::None;
        if (readers < 2 || pieces.count < 2 ||
            !digest_in_parallel(reader, options, pieces, readers, hashes, result)) {
            result = digest_in_order(reader, options, pieces, hashes);
        }
        error = result;
        if (error != Error::None) {
            return false;
        }
        digest = hashes.finish(pieces.size);
        return true;
    } catch (const std::bad_alloc&) {
        error = Error::OutOfMemory;
        return false;
    } catch (const std::exception&) {
        // The system refused a lock or a wait: the disc was not read to its end.
        error = Error::DiscUnreadable;
        return false;
    }
}

}  // namespace disc_image
