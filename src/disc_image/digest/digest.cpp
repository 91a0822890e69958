// The whole-disc digest: the disc cut at its container's block edges, the blocks read and
// decoded on several threads into memory bounded in bytes, and hashed in disc order.
//
// Every thread decodes through a handle of its own over the one opened image, which none of
// them changes; what a thread writes is its handle, the slot or step buffers it holds, and
// nothing else. SHA-1 and MD5 are chains that no thread can share, so each runs on one thread
// in disc order (SHA-1 on the caller's, MD5 on one of its own). CRC-32 is not: each piece's or
// step's CRC is taken by the thread that read it, and the CRCs are combined in order.
//
// How many threads read is what the byte budget holds. Where blocks are small, each reader holds
// a piece in a slot of the ring and its decoder's memory, and the ring has a slot more than the
// readers. Where blocks are larger than a step and decode in steps (WIA's groups of tens of
// MiB), or even two slots do not fit, each reader streams its piece in steps into a pool of
// step buffers, which the hashing takes in order as they come: no block is held whole, and the
// first is hashed as it is decoded.
// Where the caller asked for one thread, or the source allows one, the caller's thread reads
// and hashes alone.
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "codecs/hashes.h"
#include "digest/digest_within.h"
#include "disc_image/disc_image.h"
#include "reader/reader_state.h"

namespace disc_image {
namespace {

using detail::DecodingHandle;
using detail::OpenedImage;

// The most the digest holds at once: the ring's slots and each reader's decoder, or the streams'
// step buffers, and each reader's decoder and step. With what the rest of a process holds, a
// verification stays within 256 MiB.
constexpr std::uint64_t kBudget = std::uint64_t{240} << 20;
// A piece is at least this long, so that a thread's hand-over costs little beside its bytes.
constexpr std::uint64_t kPieceTarget = 1u << 20;
// The piece of a container without blocks.
constexpr std::uint64_t kUnblockedPiece = 4u << 20;
// Pieces in the ring for each reading thread: enough that one slow piece does not idle the rest.
constexpr std::uint64_t kSlotsPerThread = 4;
// What one reader in order decodes and hashes at a time; blocks larger than this are decoded in
// steps, never whole, by the readers of the pool.
constexpr std::size_t kStreamStep = 4u << 20;
// What each reader of blocks larger than a stream step decodes at a time into a buffer of the
// pool: small enough that a reader holds little beside its decoder, and that the pool is shared
// finely; large enough that a hand-over costs little beside its bytes.
constexpr std::size_t kPoolStep = 1u << 20;
// Threads that read a container whose reads are copies of stored bytes, when the caller leaves
// the count to the digest: a few keep ahead of SHA-1, and more only take cores from it.
constexpr unsigned kStoredBytesThreads = 4;
// zlib's length type is a long, 32 bits on Windows: every piece fits.
static_assert(kBudget <= 0x7FFFFFFF);

// The disc cut into pieces in disc order, each of whole blocks where its container decodes
// them, so that no block is decoded by two threads; bytes stored as they are, or zeros, may be
// cut anywhere.
struct Pieces {
    struct Piece {
        std::uint64_t offset;
        std::uint32_t length;
    };
    std::uint64_t size = 0;
    std::vector<Piece> list;
    std::uint32_t largest = 0;

    std::uint64_t count() const { return list.size(); }
    std::uint64_t offset(std::uint64_t index) const {
        return list[static_cast<std::size_t>(index)].offset;
    }
    std::uint32_t length(std::uint64_t index) const {
        return list[static_cast<std::size_t>(index)].length;
    }
    void add(std::uint64_t from, std::uint64_t to) {
        const auto length = static_cast<std::uint32_t>(to - from);
        list.push_back(Piece{from, length});
        largest = std::max(largest, length);
    }
};

// Pieces of at least `target` bytes, or of one block where a block is longer. Where the
// container cannot say which block holds an offset, the rest is cut at `target`: reading it
// fails there, with the container's own error.
Pieces cut_at_blocks(const OpenedImage& image, std::uint64_t size) {
    Pieces pieces;
    pieces.size = size;
    const std::uint64_t target = detail::block_size(image) == 0 ? kUnblockedPiece : kPieceTarget;
    std::uint64_t start = 0;
    std::uint64_t offset = 0;
    while (offset < size) {
        detail::Block block;
        const bool located = detail::locate(image, offset, block) == Error::None &&
                             offset >= block.start && offset - block.start < block.size;
        if (!located ||
            (block.kind == detail::BlockKind::Encoded && block.size > detail::kLargestBlock)) {
            break;
        }
        const std::uint64_t block_end =
            std::min(size, block.start + std::min(block.size, UINT64_MAX - block.start));
        if (block.kind == detail::BlockKind::Encoded) {
            if (offset > start && block_end - start > target) {
                pieces.add(start, offset);
                start = offset;
            }
            offset = block_end;
        } else {
            offset = std::min(block_end, start + target);
        }
        if (offset - start >= target) {
            pieces.add(start, offset);
            start = offset;
        }
    }
    // The rest, where the walk stopped early, at the target's size.
    for (offset = std::max(offset, start); start < size; start = offset) {
        offset = std::min(size, std::max(offset, start + target));
        pieces.add(start, offset);
    }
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

// Asks the caller's progress callback whether to go on: None, DigestStopped when it says stop,
// DigestProgressFailed when it throws.
Error tell_progress(const DigestOptions& options, std::uint64_t done, std::uint64_t total) {
    if (options.progress == nullptr) {
        return Error::None;
    }
    try {
        return options.progress(options.progress_context, done, total) ? Error::None
                                                                       : Error::DigestStopped;
    } catch (...) {
        return Error::DigestProgressFailed;
    }
}

// One thread reads the disc in order through the caller's handle, hashing each step as it is
// decoded.
struct InOrder {
    Hashes& hashes;
    const DigestOptions& options;
    std::uint64_t total;
    std::uint64_t done = 0;
    Error stopped = Error::None;

    static bool take(void* context, const unsigned char* bytes, std::size_t length) {
        auto& self = *static_cast<InOrder*>(context);
        self.hashes.add(bytes, static_cast<std::uint32_t>(length));
        self.done += length;
        self.stopped = tell_progress(self.options, self.done, self.total);
        return self.stopped == Error::None;
    }
};

Error digest_in_order(DecodingHandle& handle, const DigestOptions& options, std::uint64_t size,
                      Hashes& hashes) {
    std::vector<unsigned char> buffer(
        static_cast<std::size_t>(std::min<std::uint64_t>(kStreamStep, size)));
    InOrder in_order{hashes, options, size};
    const Error error =
        handle.stream(0, size, buffer.data(), buffer.size(), &InOrder::take, &in_order);
    return error == Error::DigestStopped ? in_order.stopped : error;
}

// What the digest's threads share to end their work: a stop that every wait sees, the error
// that ended the work (the first given) and where the first piece in disc order failed to read.
// The work guards these, and all else it shares, with `mutex_`, and wakes every wait of its own
// on a stop.
class StoppableWork {
  public:
    // Stops every thread at its next wait; the first error given is the one kept.
    void stop(Error error) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_locked(error);
        }
        wake_every_wait();
    }

    Error error() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return error_;
    }
    ReadFailure failure() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return failure_;
    }

  protected:
    StoppableWork() = default;
    ~StoppableWork() = default;
    StoppableWork(const StoppableWork&) = delete;
    StoppableWork& operator=(const StoppableWork&) = delete;

    virtual void wake_every_wait() = 0;
    void stop_locked(Error error) {
        if (!stopped_) {
            stopped_ = true;
            error_ = error;
        }
    }

    std::mutex mutex_;
    bool stopped_ = false;
    ReadFailure failure_;

  private:
    Error error_ = Error::None;
};

// Pieces of large blocks, each read by one of a few threads and decoded in steps: each step is
// copied into a buffer of a pool bounded in bytes, with its CRC-32, and the hashers take the
// steps in disc order, a piece's first steps as soon as they are decoded. A reader whose piece
// is not yet being hashed keeps its steps until it is, so that later blocks decode while the
// earlier ones are hashed, and no block is held whole. With one reader, this is the disc read
// in order a few steps ahead of the hashing.
//
// It cannot deadlock. The hashers wait only for the next step of the first piece that not all
// of them have hashed, the head: a reader took it before any later piece (pieces are taken in
// order), or a reader that is free will take it. The head's reader may take any buffer that is
// free, and every other reader leaves kReserved of them for it, so it waits only for the
// hashers to give back those of its own steps. A stop wakes every wait.
//
// Each reader owns its handle, the piece it took and the buffers it has taken and not yet
// handed over; everything else here changes under the mutex alone.
class Streams final : public StoppableWork {
  public:
    static constexpr std::size_t kReserved = 2;

    // `buffers` is the pool's size; each buffer holds `step` bytes and is made when first needed.
    Streams(const Pieces& pieces, unsigned readers, std::size_t step, std::size_t buffers,
            unsigned hashers)
        : pieces_(pieces),
          step_(step),
          limit_(std::max(buffers, kReserved + 1)),
          states_(static_cast<std::size_t>(pieces.count())),
          hashed_(hashers, 0) {
        // Giving a buffer back never allocates.
        storage_.reserve(limit_);
        free_.reserve(limit_);
        reading_.reserve(readers);
    }

    // A reading thread: takes the next piece not yet taken until none is left or the work stops.
    void read_pieces(DecodingHandle& handle) {
        std::vector<unsigned char> scratch(step_);
        for (;;) {
            const std::uint64_t index = next_.fetch_add(1);
            if (index >= pieces_.count()) {
                return;
            }
            PieceState& state = states_[static_cast<std::size_t>(index)];
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (stopped_) {
                    return;
                }
                // A piece that starts or ends within a step hands over one more.
                state.needed = static_cast<std::size_t>(
                    (pieces_.length(index) + std::uint64_t{step_} - 1) / step_ + 1);
                state.steps.reserve(state.needed);
                reading_.push_back(index);
            }
            Sink sink{*this, index};
            const Error error =
                handle.stream(pieces_.offset(index), pieces_.length(index), scratch.data(),
                              scratch.size(), &Streams::take, &sink);
            handle.forget_blocks();
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (stopped_) {
                    return;
                }
                state.finished = true;
                state.needed = 0;
                state.error = error;
                if (error != Error::None) {
                    state.failure = handle.failure();
                }
                reading_.erase(std::find(reading_.begin(), reading_.end(), index));
            }
            steps_added_.notify_all();
            buffers_freed_.notify_all();
        }
    }

    // Hasher `hasher` (0 to hashers - 1): hands every step, in disc order, to
    // `hash(bytes, length, crc32)`, which returns the error that stops the work or None. The
    // first piece that failed to read, in disc order, is the one whose failure is kept.
    template <typename Hash>
    void hash_steps(unsigned hasher, Hash hash) {
        for (std::uint64_t index = 0; index < pieces_.count(); ++index) {
            PieceState& state = states_[static_cast<std::size_t>(index)];
            for (std::size_t at = 0;; ++at) {
                Step step;
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    steps_added_.wait(lock, [&] {
                        return stopped_ || state.steps.size() > at || state.finished;
                    });
                    if (stopped_) {
                        return;
                    }
                    if (state.steps.size() <= at) {
                        if (state.error == Error::None) {
                            break;
                        }
                        failure_ = state.failure;
                        stop_locked(state.error);
                        lock.unlock();
                        wake_every_wait();
                        return;
                    }
                    step = state.steps[at];
                }
                const Error error = hash(step.bytes, step.length, step.crc32);
                {
                    const std::lock_guard<std::mutex> lock(mutex_);
                    if (error != Error::None) {
                        stop_locked(error);
                    } else if (--state.steps[at].hashers_left == 0) {
                        free_.push_back(step.bytes);
                    }
                }
                if (error != Error::None) {
                    wake_every_wait();
                    return;
                }
                buffers_freed_.notify_all();
            }
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                hashed_[hasher] = index + 1;
                const std::uint64_t head = *std::min_element(hashed_.begin(), hashed_.end());
                for (; head_ < head; ++head_) {
                    states_[static_cast<std::size_t>(head_)].steps = {};
                }
            }
            buffers_freed_.notify_all();
        }
    }

  private:
    struct Step {
        unsigned char* bytes = nullptr;
        std::size_t length = 0;
        unsigned long crc32 = 0;
        unsigned hashers_left = 0;
    };
    struct PieceState {
        std::vector<Step> steps;  // in order, as decoded
        std::size_t needed = 0;   // the most steps its reader may still hand over
        bool finished = false;    // the reader has handed over its last step, or failed
        Error error = Error::None;
        ReadFailure failure;
    };
    struct Sink {
        Streams& streams;
        std::uint64_t piece;
    };

    // The stream's sink, on a reader's thread: copies a step into a buffer of the pool and
    // hands it to the hashers; false when the work has stopped.
    static bool take(void* context, const unsigned char* bytes, std::size_t length) {
        auto& sink = *static_cast<Sink*>(context);
        Streams& self = sink.streams;
        unsigned char* buffer = self.take_buffer(sink.piece);
        if (buffer == nullptr) {
            return false;
        }
        std::memcpy(buffer, bytes, length);
        const unsigned long crc = crc32_z(0, buffer, length);
        {
            const std::lock_guard<std::mutex> lock(self.mutex_);
            self.states_[static_cast<std::size_t>(sink.piece)].steps.push_back(
                Step{buffer, length, crc, static_cast<unsigned>(self.hashed_.size())});
        }
        self.steps_added_.notify_all();
        return true;
    }

    // A free buffer for a step of `piece`, once one may be had; null when the work has stopped.
    // Buffers go to the pieces nearest the head first: a reader takes one only where those that
    // the readers of earlier pieces may still need stay free beside the head's reserve, since
    // their steps are hashed before its own can be.
    unsigned char* take_buffer(std::uint64_t piece) {
        unsigned char* buffer = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            buffers_freed_.wait(lock, [&] {
                const std::size_t available = free_.size() + (limit_ - storage_.size());
                if (stopped_ || (available != 0 && piece == head_)) {
                    return true;
                }
                std::size_t earlier = kReserved;
                for (const std::uint64_t read : reading_) {
                    if (read > head_ && read < piece) {
                        earlier += states_[static_cast<std::size_t>(read)].needed;
                    }
                }
                return available > earlier;
            });
            if (stopped_) {
                return nullptr;
            }
            if (!free_.empty()) {
                buffer = free_.back();
                free_.pop_back();
            } else {
                storage_.emplace_back(new unsigned char[step_]);
                buffer = storage_.back().get();
            }
            std::size_t& needed = states_[static_cast<std::size_t>(piece)].needed;
            needed -= std::min<std::size_t>(needed, 1);
        }
        return buffer;
    }

    void wake_every_wait() override {
        steps_added_.notify_all();
        buffers_freed_.notify_all();
    }

    const Pieces& pieces_;
    const std::size_t step_;
    const std::size_t limit_;
    std::vector<PieceState> states_;
    std::vector<std::uint64_t> hashed_;  // for each hasher, the pieces it has hashed
    std::uint64_t head_ = 0;             // the pieces every hasher has hashed
    std::vector<std::unique_ptr<unsigned char[]>> storage_;  // every buffer made
    std::vector<unsigned char*> free_;
    std::vector<std::uint64_t> reading_;  // the pieces the readers hold
    std::atomic<std::uint64_t> next_{0};
    std::condition_variable steps_added_;    // a step handed over, a piece finished, or a stop
    std::condition_variable buffers_freed_;  // a buffer given back, the head moved, or a stop
};

// The ring shared by the reading threads and the hashing ones. Slot k holds pieces k, k + n,
// k + 2n, ... in turn: a piece is read into its slot once every hasher is done with the piece
// before it there, so the readers never run more than a ring ahead of the slowest hasher.
//
// It cannot deadlock: a reader waits only for its piece's slot to be emptied, which the hashers
// do in disc order; the hashers wait only for the piece next in disc order, which a reader took
// before any later one (pieces are taken in order) and which waits for no slot but its own.
// Every change of a slot is told on that slot's own condition, where alone its waiters wait;
// any failure, and the owner's stop, wakes every wait on every slot.
class Ring final : public StoppableWork {
  public:
    enum class State { Empty, Ready, Failed };
    struct Slot {
        std::vector<unsigned char> bytes;
        std::uint64_t piece = 0;  // the piece this slot holds, or is waiting for
        State state = State::Empty;
        Error error = Error::None;
        ReadFailure failure;
        unsigned long crc32 = 0;
        unsigned hashers_left = 0;
        // Told when the slot's state changes: each waits on the slot it needs alone, so that a
        // piece read or hashed wakes its few waiters, not every thread of the ring.
        std::condition_variable changed;
    };

    Ring(const Pieces& pieces, std::size_t slots, unsigned hashers)
        : pieces_(pieces), slots_(slots), hashers_(hashers) {
        for (std::size_t k = 0; k < slots_.size(); ++k) {
            slots_[k].bytes.resize(pieces.largest);
            slots_[k].piece = k;
        }
    }

    // A reading thread: takes the next piece not yet taken until none is left or the work stops.
    void read_pieces(DecodingHandle& handle) {
        for (;;) {
            const std::uint64_t index = next_.fetch_add(1);
            if (index >= pieces_.count()) {
                return;
            }
            Slot& slot = slot_of(index);
            {
                std::unique_lock<std::mutex> lock(mutex_);
                slot.changed.wait(lock, [&] {
                    return stopped_ || (slot.piece == index && slot.state == State::Empty);
                });
                if (stopped_) {
                    return;
                }
            }
            // The slot is this thread's alone until it is marked ready.
            const std::uint32_t length = pieces_.length(index);
            const Error error = handle.read(pieces_.offset(index), slot.bytes.data(), length);
            // A piece that starts within a block decodes that block into the handle's cache;
            // no later piece reads it, so the memory goes back at once.
            handle.forget_blocks();
            const bool read = error == Error::None;
            const unsigned long crc = read ? crc32_z(0, slot.bytes.data(), length) : 0;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                slot.state = read ? State::Ready : State::Failed;
                slot.error = error;
                slot.failure = read ? ReadFailure{} : handle.failure();
                slot.crc32 = crc;
                slot.hashers_left = hashers_;
            }
            slot.changed.notify_all();
        }
    }

    // A hashing thread: hands every piece, in disc order, to `hash(bytes, length, crc32)`, which
    // returns the error that stops the work or None. The first piece that failed to read, in
    // disc order, is the one whose failure is kept.
    // `starved(index)` is told, on the hashing thread and before it waits, each time the piece
    // it needs next is not yet read.
    template <typename Hash, typename Starved>
    void hash_pieces(Hash hash, Starved starved) {
        for (std::uint64_t index = 0; index < pieces_.count(); ++index) {
            Slot& slot = slot_of(index);
            {
                std::unique_lock<std::mutex> lock(mutex_);
                const auto ready = [&] {
                    return stopped_ || (slot.piece == index && slot.state != State::Empty);
                };
                if (!ready()) {
                    lock.unlock();
                    starved(index);
                    lock.lock();
                }
                slot.changed.wait(lock, ready);
                if (stopped_) {
                    return;
                }
                if (slot.state == State::Failed) {
                    failure_ = slot.failure;
                    stop_locked(slot.error);
                    lock.unlock();
                    wake_every_wait();
                    return;
                }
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
            if (error != Error::None) {
                wake_every_wait();
                return;
            }
            slot.changed.notify_all();
        }
    }

  private:
    // After a stop: every wait, whichever slot it is on, sees it.
    void wake_every_wait() override {
        for (Slot& slot : slots_) {
            slot.changed.notify_all();
        }
    }
    Slot& slot_of(std::uint64_t index) {
        return slots_[static_cast<std::size_t>(index % slots_.size())];
    }

    const Pieces pieces_;
    std::vector<Slot> slots_;
    const unsigned hashers_;
    std::atomic<std::uint64_t> next_{0};
};

// The digest's threads, joined whenever the work ends, an exception included: the work they
// share (a Ring or Streams) is stopped first, so that no thread waits for a piece that will
// not come.
template <typename Shared>
class Threads {
  public:
    explicit Threads(Shared& shared) : shared_(shared) {}
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;
    // Left by an exception or an early return: nothing may wait for the work any longer.
    ~Threads() {
        if (!threads_.empty()) {
            shared_.stop(Error::None);
            join();
        }
    }

    // Starts `work` on a new thread, which stops the ring with the error any exception means;
    // false when the system has no thread to give.
    template <typename Work>
    bool start(Work work) {
        try {
            threads_.emplace_back([this, work] {
                try {
                    work();
                } catch (const std::bad_alloc&) {
                    shared_.stop(Error::OutOfMemory);
                } catch (...) {
                    shared_.stop(Error::DiscUnreadable);
                }
            });
            return true;
        } catch (...) {
            return false;
        }
    }

    // Waits for every thread to finish its work, or to see the ring stopped.
    void join() noexcept {
        for (std::thread& thread : threads_) {
            thread.join();
        }
        threads_.clear();
    }

  private:
    Shared& shared_;
    std::vector<std::thread> threads_;
};

struct Plan {
    enum class Way {
        InOrder,  // the caller's thread alone reads and hashes
        Ring,     // readers of whole pieces into the ring's slots
        Streams,  // readers of pieces in steps, into a pool of step buffers
    };
    Pieces pieces;
    Way way = Way::InOrder;
    unsigned readers = 1;
    std::size_t slots = 0;    // the ring's
    std::size_t step = 0;     // the streams' step and
    std::size_t buffers = 0;  // how many step buffers their pool holds
};

// Several threads read and decode, each through a handle of its own over the one opened image;
// the caller's thread hashes SHA-1, another MD5. Returns false, having hashed nothing, when the
// threads cannot be had, so that the caller reads in order instead.
bool digest_in_parallel(DecodingHandle& caller, const DigestOptions& options, const Plan& plan,
                        Hashes& hashes, Error& result) {
    const unsigned hashers = options.md5 ? 2 : 1;
    Ring ring(plan.pieces, plan.slots, hashers);
    std::vector<std::unique_ptr<DecodingHandle>> handles;
    for (unsigned k = 0; k < plan.readers; ++k) {
        handles.push_back(std::make_unique<DecodingHandle>(caller.shared_image()));
    }
    Threads<Ring> threads(ring);
    // Readers start as the hashing finds that it waits for them, each after the last has had a
    // piece's time for each reader to catch up: where SHA-1 is the slower (stored bytes, small
    // blocks that decode fast), the few that keep ahead of it are all that start, and more would
    // only take CPU time and cores from it.
    unsigned readers = 0;
    std::uint64_t added_at = 0;
    const auto add_reader = [&] {
        DecodingHandle& handle = *handles[readers];
        if (!threads.start([&ring, &handle] { ring.read_pieces(handle); })) {
            return false;
        }
        ++readers;
        return true;
    };
    bool started = add_reader() && add_reader();
    if (started && options.md5) {
        started = threads.start([&ring, &hashes] {
            ring.hash_pieces(
                [&hashes](const unsigned char* bytes, std::uint32_t length, unsigned long) {
                    hashes.add_md5(bytes, length);
                    return Error::None;
                },
                [](std::uint64_t) {});
        });
    }
    if (!started) {
        ring.stop(Error::None);
        threads.join();
        return false;
    }

    std::uint64_t done = 0;
    try {
        ring.hash_pieces(
            [&](const unsigned char* bytes, std::uint32_t length, unsigned long crc) {
                hashes.add_sha1(bytes, length);
                hashes.add_crc32(crc, length);
                done += length;
                return tell_progress(options, done, plan.pieces.size);
            },
            [&](std::uint64_t index) {
                // A reader the system cannot give leaves the work to those it has.
                if (readers < plan.readers && index >= added_at + readers && add_reader()) {
                    added_at = index;
                }
            });
    } catch (const std::bad_alloc&) {
        ring.stop(Error::OutOfMemory);
    } catch (...) {
        ring.stop(Error::DiscUnreadable);
    }
    threads.join();
    result = ring.error();
    if (result != Error::None) {
        const ReadFailure failure = ring.failure();
        if (failure.error != Error::None) {
            caller.set_failure(failure);
        }
    }
    return true;
}

// Readers of pieces in steps: the first through the caller's handle, the others each through
// one of its own; the caller's thread hashes SHA-1, another MD5. Returns false, having hashed
// nothing, when the threads cannot be had, so that the caller reads in order instead.
bool digest_in_streams(DecodingHandle& caller, const DigestOptions& options, const Plan& plan,
                       Hashes& hashes, Error& result) {
    Streams streams(plan.pieces, plan.readers, plan.step, plan.buffers, options.md5 ? 2 : 1);
    std::vector<std::unique_ptr<DecodingHandle>> handles;
    for (unsigned k = 1; k < plan.readers; ++k) {
        handles.push_back(std::make_unique<DecodingHandle>(caller.shared_image()));
    }
    Threads<Streams> threads(streams);
    bool started = true;
    for (unsigned k = 0; k < plan.readers && started; ++k) {
        DecodingHandle& handle = k == 0 ? caller : *handles[k - 1];
        started = threads.start([&streams, &handle] { streams.read_pieces(handle); });
    }
    if (started && options.md5) {
        started = threads.start([&streams, &hashes] {
            streams.hash_steps(
                1, [&hashes](const unsigned char* bytes, std::size_t length, unsigned long) {
                    hashes.add_md5(bytes, length);
                    return Error::None;
                });
        });
    }
    if (!started) {
        streams.stop(Error::None);
        threads.join();
        caller.set_failure(ReadFailure{});
        return false;
    }

    std::uint64_t done = 0;
    try {
        streams.hash_steps(0,
                           [&](const unsigned char* bytes, std::size_t length, unsigned long crc) {
                               hashes.add_sha1(bytes, length);
                               hashes.add_crc32(crc, static_cast<std::uint32_t>(length));
                               done += length;
                               return tell_progress(options, done, plan.pieces.size);
                           });
    } catch (const std::bad_alloc&) {
        streams.stop(Error::OutOfMemory);
    } catch (...) {
        streams.stop(Error::DiscUnreadable);
    }
    threads.join();
    result = streams.error();
    // The caller's handle read pieces too: what it recorded is not the digest's failure.
    caller.set_failure(result != Error::None ? streams.failure() : ReadFailure{});
    return true;
}

// Whether reading the container copies stored bytes rather than decoding them.
bool reads_stored_bytes(Format format) {
    switch (format) {
        case Format::Gcz:
        case Format::Wia:
        case Format::Rvz:
            return false;
        default:
            return true;
    }
}

Format format_of(const OpenedImage& image) {
    return std::visit(
        [](const auto& container) {
            if constexpr (std::is_same_v<std::decay_t<decltype(container)>, std::monostate>) {
                return Format::Iso;
            } else {
                return container.format();
            }
        },
        image.image);
}

// The cores this process may run on: on Linux those of its affinity mask (taskset, a
// container's CPU set), which hardware_concurrency does not see; elsewhere every core.
unsigned usable_cores() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&set));
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

// How many threads read, and how many pieces the ring holds, within the budget.
Plan plan_digest(const OpenedImage& image, const DigestOptions& options, std::uint64_t size,
                 std::uint64_t budget) {
    Plan plan;
    plan.pieces = cut_at_blocks(image, size);
    // A source that may not be read from several threads at once is read from one.
    if (image.concurrency != Concurrency::Concurrent) {
        return plan;
    }
    unsigned wanted = options.threads;
    if (wanted == 0) {
        const unsigned cores = usable_cores();
        wanted =
            reads_stored_bytes(format_of(image)) ? std::min(cores, kStoredBytesThreads) : cores;
    }
    if (wanted < 2) {
        return plan;
    }
    const std::uint64_t piece = plan.pieces.largest;
    const bool in_steps = detail::decodes_in_steps(image);
    // Blocks that readers decode in steps, never whole.
    const bool large_blocks = in_steps && detail::block_size(image) > kStreamStep;
    std::uint64_t decoder = detail::decoder_memory(image);
    if (!large_blocks) {
        // A piece that starts within a block holds that block in its reader's cache a while.
        const std::uint64_t cached = decoder != 0 ? detail::block_size(image) : 0;
        std::uint64_t readers = std::min<std::uint64_t>(wanted, plan.pieces.count());
        // Each reader's slot and decoder, one slot more for the hashers, and one cached block.
        const auto fits = [&](std::uint64_t count) {
            return piece + cached <= budget && count * (piece + decoder) <= budget - piece - cached;
        };
        while (readers >= 2 && !fits(readers)) {
            --readers;
        }
        if (readers >= 2) {
            plan.way = Plan::Way::Ring;
            plan.readers = static_cast<unsigned>(readers);
            plan.slots = static_cast<std::size_t>(
                std::min({readers * kSlotsPerThread, (budget - cached - readers * decoder) / piece,
                          plan.pieces.count()}));
            return plan;
        }
    }
    // Large blocks, or blocks too large for two slots: readers in steps. Each holds its decoder
    // and its step, and a block whole where its container decodes none in steps. The pool
    // gives the head's reader its reserve and every other reader room for half a piece: readers
    // that started together drift apart by about that much, each decoding while the one before
    // it is hashed.
    if (large_blocks) {
        decoder = detail::decoder_memory_in_steps(image);
    }
    const std::uint64_t step =
        std::min<std::uint64_t>(kPoolStep, std::max<std::uint64_t>(piece, 1));
    const std::uint64_t per_reader = decoder + step + (in_steps ? 0 : detail::block_size(image));
    const std::uint64_t piece_steps = (piece + step - 1) / step;
    const auto pool = [&](std::uint64_t readers) {
        return (readers - 1) * ((piece_steps + 1) / 2) + Streams::kReserved + 1;
    };
    const auto fits = [&](std::uint64_t readers) {
        return readers * per_reader + pool(readers) * step <= budget;
    };
    std::uint64_t readers = std::min<std::uint64_t>(wanted, plan.pieces.count());
    while (readers >= 2 && !fits(readers)) {
        --readers;
    }
    if (!fits(readers)) {
        return plan;
    }
    plan.way = Plan::Way::Streams;
    plan.readers = static_cast<unsigned>(readers);
    plan.step = static_cast<std::size_t>(step);
    // As many buffers as the budget holds, up to a whole piece for each reader but the head's.
    plan.buffers =
        static_cast<std::size_t>(std::min((budget - readers * per_reader) / step,
                                          (readers - 1) * piece_steps + Streams::kReserved + 1));
    return plan;
}

}  // namespace

std::uint64_t digest_size(const Reader& reader) noexcept {
    const std::uint64_t stated = reader.disc_size();
    return stated != 0 ? stated : kGameCubeDiscSize;
}

bool digest(Reader& reader, const DigestOptions& options, Digest& digest, Error& error) noexcept {
    return detail::digest_within(reader, options, kBudget, digest, error);
}

bool detail::digest_within(Reader& reader, const DigestOptions& options, std::uint64_t budget,
                           Digest& digest, Error& error) noexcept {
    budget = std::min(budget, kBudget);
    auto* state = ReaderAccess::state(reader);
    if (!reader.is_open() || state == nullptr) {
        error = Error::DiscUnreadable;
        return false;
    }
    DecodingHandle& handle = *state->handle;
    // What the caller's reads left in the handle (an inspection's first block, and its
    // decoder's copy of it) is not what the digest reads next, and would stay beside everything
    // it holds.
    handle.forget_everything();
    try {
        const std::uint64_t size = digest_size(reader);
        const Plan plan = plan_digest(handle.image(), options, size, budget);
        Hashes hashes(options.md5);
        Error result = Error::None;
        bool read = false;
        switch (plan.way) {
            case Plan::Way::Ring:
                read = digest_in_parallel(handle, options, plan, hashes, result);
                break;
            case Plan::Way::Streams:
                read = digest_in_streams(handle, options, plan, hashes, result);
                break;
            case Plan::Way::InOrder:
                break;
        }
        if (!read) {
            result = digest_in_order(handle, options, size, hashes);
        }
        error = result;
        if (error != Error::None) {
            return false;
        }
        digest = hashes.finish(size);
        return true;
    } catch (const std::bad_alloc&) {
        error = Error::OutOfMemory;
        return false;
    } catch (...) {
        // The system refused a lock or a wait: the disc was not read to its end.
        error = Error::DiscUnreadable;
        return false;
    }
}

}  // namespace disc_image
