// The whole-disc digest: the disc cut at its container's block edges into pieces, each piece
// read and decoded in steps by one reader into a pool of step buffers bounded in bytes, and the
// steps hashed in disc order as they come.
//
// One engine serves every container, block size and thread count. Each reader decodes through a
// handle of its own over the one opened image, which none of them changes, and never through the
// caller's: while the digest runs, the caller's thread may read through its Reader from the
// progress callback. A step holds whole blocks up to the step's size, and a block larger than a
// step is decoded in steps, so that no block is held whole and the first is hashed as it is
// decoded. Where and how steps are cut depends on the disc alone, never on the threads, so that
// a failure is found at the same place however many read.
//
// SHA-1 and MD5 are chains that no thread can share, so each runs on one thread in disc order
// (SHA-1 on the caller's, MD5 on one of its own). CRC-32 is not: each step's CRC is taken by the
// reader that read it, and the CRCs are combined in order. With one reader, the caller's thread
// reads each step and hashes it at once.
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
using detail::StepSink;

// The most the digest holds at once: the step buffers of the pool, each reader's decoder and
// what it caches, and each hasher's buffer of one byte value. With what the rest of a process
// holds, a verification stays within 256 MiB. In WebAssembly the host's own memory (Node.js and
// a worker of its own for each thread of the pool) takes about 110 MiB of those beside the module.
#if defined(__EMSCRIPTEN__)
constexpr std::uint64_t kBudget = std::uint64_t{112} << 20;
#else
constexpr std::uint64_t kBudget = std::uint64_t{240} << 20;
#endif
// A piece is at least this long, so that a thread's hand-over costs little beside its bytes.
constexpr std::uint64_t kPieceTarget = 1u << 20;
// The piece of a container without blocks.
constexpr std::uint64_t kUnblockedPiece = 4u << 20;
// What a reader reads or decodes at a time into a buffer of the pool: small enough that a reader
// holds little beside its decoder, and that the pool is shared finely; large enough that a
// hand-over costs little beside its bytes.
constexpr std::size_t kStep = 1u << 20;
// Steps the pool holds for each reader, where the budget allows: enough that one slow piece does
// not idle the rest.
constexpr std::uint64_t kStepsPerReader = 4;
// Threads that read a container whose reads are copies of stored bytes, when the caller leaves
// the count to the digest: a few keep ahead of SHA-1, and more only take cores from it.
constexpr unsigned kStoredBytesThreads = 4;
// zlib's length type is a long, 32 bits on Windows: every step fits.
static_assert(kStep <= 0x7FFFFFFF);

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
        if (detail::locate(image, offset, block) != Error::None) {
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

// A step a reader has read: its bytes in a buffer of the pool or, for a step whose bytes are all
// one value, that value alone, which holds no buffer (the zeros of an unused area would
// otherwise fill the pool ahead of the pieces that need decoding).
struct Step {
    unsigned char* buffer = nullptr;       // the pool's buffer it holds, or null
    const unsigned char* bytes = nullptr;  // within `buffer`; null for a step of one value
    std::size_t length = 0;
    unsigned long crc32 = 0;
    unsigned char value = 0;
};

// Whether `length` bytes, at least one, all hold the first one's value.
bool one_value(const unsigned char* bytes, std::size_t length) {
    return length != 0 && std::memcmp(bytes, bytes + 1, length - 1) == 0;
}

// A step as its reader hands it on: with its CRC-32, and its bytes let go of where they are all
// one value.
Step step_of(unsigned char* buffer, const unsigned char* bytes, std::size_t length) {
    Step step{buffer, bytes, length, crc32_z(0, bytes, length), 0};
    if (one_value(bytes, length)) {
        step.buffer = nullptr;
        step.bytes = nullptr;
        step.value = bytes[0];
    }
    return step;
}

// Steps' bytes for one hasher: a step's own or, for a step of one value, that value from a small
// buffer, as many times as it takes.
class StepBytes {
  public:
    StepBytes() : filled_(kFilled, 0) {}
    // Hands the step's bytes to `feed(bytes, length)`, in order.
    template <typename Feed>
    void feed(const Step& step, Feed feed) {
        if (step.bytes != nullptr) {
            feed(step.bytes, step.length);
            return;
        }
        if (value_ != step.value) {
            std::memset(filled_.data(), step.value, filled_.size());
            value_ = step.value;
        }
        for (std::size_t done = 0; done < step.length;) {
            const std::size_t length = std::min(filled_.size(), step.length - done);
            feed(filled_.data(), length);
            done += length;
        }
    }

  private:
    static constexpr std::size_t kFilled = 64u << 10;
    std::vector<unsigned char> filled_;
    unsigned char value_ = 0;
};

// The pieces read by reader threads, each into step buffers of a pool bounded in bytes, and the
// hashers that take the steps in disc order, a piece's first steps as soon as they are read. A
// reader whose piece is not yet being hashed keeps its steps until it is, so that later blocks
// decode while earlier ones are hashed.
//
// It cannot deadlock. The hashers wait only for the next step of the first piece that not all of
// them have hashed, the head: a reader took it before any later piece (pieces are taken in
// order), or a reader that is free will take it. The head's reader may take any buffer that is
// free, and every other reader leaves kReserved of them for it beside what the readers of earlier
// pieces may still need, so the head's reader waits only for the hashers to give back its own
// steps. A reader holds at most one buffer it has not handed over. A stop wakes every wait.
//
// Each reader owns its handle, its piece and the one buffer it reads into; everything else here
// changes under the mutex alone.
class Engine {
  public:
    static constexpr std::size_t kReserved = 2;

    // `buffers` is the pool's size; each buffer holds `step` bytes and is made when first needed.
    Engine(const Pieces& pieces, unsigned readers, std::size_t step, std::size_t buffers,
           unsigned hashers)
        : pieces_(pieces),
          step_(step),
          limit_(std::max(buffers, readers + kReserved + 1)),
          states_(static_cast<std::size_t>(pieces.count())),
          hashed_(hashers, 0) {
        // Giving a buffer back never allocates.
        storage_.reserve(limit_);
        free_.reserve(limit_);
        reading_.reserve(readers);
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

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
    // Where the first piece in disc order that failed to read failed.
    ReadFailure failure() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return failure_;
    }

    // A reading thread: takes the next piece not yet taken until none is left or the work stops.
    void read_pieces(DecodingHandle& handle) {
        Reading reading{*this};
        const StepSink sink{&reading, step_, &Engine::buffer_for, &Engine::take};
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
            reading.piece = index;
            const Error error = handle.stream(pieces_.offset(index), pieces_.length(index), sink);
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

    // Hasher `hasher` (0 to hashers - 1): hands every step, in disc order, to `hash(step,
    // bytes)`, which returns the error that stops the work or None. `starved(index)` is
    // told, before it waits, each time the step it needs next, of piece `index`, is not yet
    // read. The first piece that failed to read, in disc order, is the one whose failure is kept.
    template <typename Hash, typename Starved>
    void hash_steps(unsigned hasher, Hash hash, Starved starved) {
        StepBytes bytes;
        for (std::uint64_t index = 0; index < pieces_.count(); ++index) {
            PieceState& state = states_[static_cast<std::size_t>(index)];
            for (std::size_t at = 0;; ++at) {
                Step step;
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    const auto ready = [&] {
                        return stopped_ || state.steps.size() > at || state.finished;
                    };
                    if (!ready()) {
                        lock.unlock();
                        starved(index);
                        lock.lock();
                    }
                    steps_added_.wait(lock, ready);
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
                    step = state.steps[at].step;
                }
                const Error error = hash(step, bytes);
                bool freed = false;
                {
                    const std::lock_guard<std::mutex> lock(mutex_);
                    if (error != Error::None) {
                        stop_locked(error);
                    } else if (--state.steps[at].hashers_left == 0 && step.buffer != nullptr) {
                        free_.push_back(step.buffer);
                        freed = true;
                    }
                }
                if (error != Error::None) {
                    wake_every_wait();
                    return;
                }
                if (freed) {
                    buffers_freed_.notify_all();
                }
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
    struct HandedOver {
        Step step;
        unsigned hashers_left = 0;
    };
    struct PieceState {
        std::vector<HandedOver> steps;  // in order, as read
        std::size_t needed = 0;         // the most buffers its reader may still take
        bool finished = false;          // the reader has handed over its last step, or failed
        Error error = Error::None;
        ReadFailure failure;
    };
    // A reader's piece and the one buffer it reads into, which goes back to the pool when the
    // reader ends, however it ends.
    struct Reading {
        Engine& engine;
        std::uint64_t piece = 0;
        unsigned char* buffer = nullptr;
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;
        ~Reading() {
            if (buffer != nullptr) {
                engine.give_back(buffer);
            }
        }
    };

    // The stream's sinks, on a reader's thread: the buffer the next step is read into, taken from
    // the pool once one may be had (null when the work has stopped); and the step read, handed
    // to the hashers with its buffer, unless its bytes are all one value and the reader keeps the
    // buffer for its next step.
    static unsigned char* buffer_for(void* context) {
        auto& reading = *static_cast<Reading*>(context);
        if (reading.buffer == nullptr) {
            reading.buffer = reading.engine.take_buffer(reading.piece);
        }
        return reading.buffer;
    }
    static bool take(void* context, const unsigned char* bytes, std::size_t length) {
        auto& reading = *static_cast<Reading*>(context);
        Engine& self = reading.engine;
        const Step step = step_of(reading.buffer, bytes, length);
        {
            const std::lock_guard<std::mutex> lock(self.mutex_);
            if (self.stopped_) {
                return false;
            }
            self.states_[static_cast<std::size_t>(reading.piece)].steps.push_back(
                HandedOver{step, static_cast<unsigned>(self.hashed_.size())});
        }
        if (step.buffer != nullptr) {
            reading.buffer = nullptr;
        }
        self.steps_added_.notify_all();
        return true;
    }

    // A free buffer for a step of `piece`, once one may be had; null when the work has stopped.
    // Buffers go to the pieces nearest the head first: a reader takes one only where those that
    // the readers of earlier pieces may still need stay free beside the head's reserve, since
    // their steps are hashed before its own can be.
    unsigned char* take_buffer(std::uint64_t piece) {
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
        unsigned char* buffer = nullptr;
        if (!free_.empty()) {
            buffer = free_.back();
            free_.pop_back();
        } else {
            storage_.emplace_back(new unsigned char[step_]);
            buffer = storage_.back().get();
        }
        std::size_t& needed = states_[static_cast<std::size_t>(piece)].needed;
        needed -= std::min<std::size_t>(needed, 1);
        return buffer;
    }

    void give_back(unsigned char* buffer) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            free_.push_back(buffer);
        }
        buffers_freed_.notify_all();
    }

    void stop_locked(Error error) {
        if (!stopped_) {
            stopped_ = true;
            error_ = error;
        }
    }
    void wake_every_wait() {
        steps_added_.notify_all();
        buffers_freed_.notify_all();
    }

    const Pieces& pieces_;
    const std::size_t step_;
    const std::size_t limit_;
    std::mutex mutex_;
    bool stopped_ = false;
    Error error_ = Error::None;
    ReadFailure failure_;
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

// The digest's threads, joined whenever the work ends, an exception included: the engine is
// stopped first, so that no thread waits for a step that will not come.
class Threads {
  public:
    explicit Threads(Engine& shared) : shared_(shared) {}
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;
    // Left by an exception or an early return: nothing may wait for the work any longer.
    ~Threads() {
        if (!threads_.empty()) {
            shared_.stop(Error::None);
            join();
        }
    }

    // Starts `work` on a new thread, which stops the engine with the error any exception means;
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

    // Waits for every thread to finish its work, or to see the engine stopped.
    void join() noexcept {
        for (std::thread& thread : threads_) {
            thread.join();
        }
        threads_.clear();
    }

  private:
    Engine& shared_;
    std::vector<std::thread> threads_;
};

// How the disc is read: its pieces, the step, and how many readers, with how many step buffers.
struct Plan {
    Pieces pieces;
    std::size_t step = 0;     // what a reader reads at a time
    unsigned readers = 1;     // 1: the caller's thread reads alone
    std::size_t buffers = 0;  // the pool's, where readers have threads of their own
};

// What the caller's thread hashes of each step (SHA-1 and the CRC-32, and MD5 where no thread of
// its own does), and the progress it tells after each.
struct CallerHashing {
    Hashes& hashes;
    const DigestOptions& options;
    std::uint64_t total;
    bool md5;
    std::uint64_t done = 0;

    Error hashed(const unsigned char* bytes, std::size_t length, unsigned long crc) {
        hashes.add_sha1(bytes, length);
        if (md5) {
            hashes.add_md5(bytes, length);
        }
        return counted(length, crc);
    }
    Error hashed(const Step& step, StepBytes& bytes) {
        bytes.feed(step, [this](const unsigned char* from, std::size_t length) {
            hashes.add_sha1(from, length);
            if (md5) {
                hashes.add_md5(from, length);
            }
        });
        return counted(step.length, step.crc32);
    }

  private:
    Error counted(std::size_t length, unsigned long crc) {
        hashes.add_crc32(crc, static_cast<std::uint32_t>(length));
        done += length;
        return tell_progress(options, done, total);
    }
};

// The one reader on the caller's thread: each step is hashed as soon as it is read.
struct Alone {
    CallerHashing& hashing;
    std::vector<unsigned char> buffer;
    Error stopped = Error::None;

    static unsigned char* buffer_for(void* context) {
        return static_cast<Alone*>(context)->buffer.data();
    }
    static bool take(void* context, const unsigned char* bytes, std::size_t length) {
        auto& self = *static_cast<Alone*>(context);
        self.stopped = self.hashing.hashed(bytes, length, crc32_z(0, bytes, length));
        return self.stopped == Error::None;
    }
};

// The caller's thread reads every piece, in steps, through a handle of the digest's own, and
// hashes each step as it is read. On failure `failure` says where the read failed.
Error digest_alone(const std::shared_ptr<const OpenedImage>& image, const Plan& plan,
                   CallerHashing& hashing, ReadFailure& failure) {
    DecodingHandle handle(image);
    Alone alone{hashing, std::vector<unsigned char>(plan.step)};
    const StepSink sink{&alone, plan.step, &Alone::buffer_for, &Alone::take};
    for (std::uint64_t index = 0; index < plan.pieces.count(); ++index) {
        const Error error =
            handle.stream(plan.pieces.offset(index), plan.pieces.length(index), sink);
        handle.forget_blocks();
        if (error == Error::DigestStopped) {
            return alone.stopped;
        }
        if (error != Error::None) {
            failure = handle.failure();
            return error;
        }
    }
    return Error::None;
}

// Readers on threads of their own, each through a handle of its own; the caller's thread hashes
// SHA-1, another MD5. Returns false, having hashed nothing, when the threads cannot be had, so
// that the caller's thread reads alone instead.
bool digest_in_parallel(const std::shared_ptr<const OpenedImage>& image,
                        const DigestOptions& options, const Plan& plan, CallerHashing& hashing,
                        Error& result, ReadFailure& failure) {
    Engine engine(plan.pieces, plan.readers, plan.step, plan.buffers, options.md5 ? 2 : 1);
    std::vector<std::unique_ptr<DecodingHandle>> handles;
    for (unsigned k = 0; k < plan.readers; ++k) {
        handles.push_back(std::make_unique<DecodingHandle>(image));
    }
    Threads threads(engine);
    // Readers start as the hashing finds that it waits for them, each after the last has had a
    // piece's time for each reader to catch up: where SHA-1 is the slower (stored bytes, small
    // blocks that decode fast), the few that keep ahead of it are all that start, and more would
    // only take CPU time and cores from it. Where a piece is many steps (blocks larger than a
    // step), a reader cannot be judged by its first steps, and all start at once.
    unsigned readers = 0;
    std::uint64_t added_at = 0;
    const auto add_reader = [&] {
        DecodingHandle& handle = *handles[readers];
        if (!threads.start([&engine, &handle] { engine.read_pieces(handle); })) {
            return false;
        }
        ++readers;
        return true;
    };
    const unsigned at_once = plan.pieces.largest > plan.step ? plan.readers : 2;
    bool started = true;
    while (started && readers < at_once) {
        started = add_reader();
    }
    if (started && options.md5) {
        started = threads.start([&engine, &hashing] {
            engine.hash_steps(
                1,
                [&hashing](const Step& step, StepBytes& bytes) {
                    bytes.feed(step, [&hashing](const unsigned char* from, std::size_t length) {
                        hashing.hashes.add_md5(from, length);
                    });
                    return Error::None;
                },
                [](std::uint64_t) {});
        });
    }
    if (!started) {
        engine.stop(Error::None);
        threads.join();
        return false;
    }
    try {
        engine.hash_steps(
            0,
            [&hashing](const Step& step, StepBytes& bytes) { return hashing.hashed(step, bytes); },
            [&](std::uint64_t index) {
                // A reader the system cannot give leaves the work to those it has.
                if (readers < plan.readers && index >= added_at + readers && add_reader()) {
                    added_at = index;
                }
            });
    } catch (const std::bad_alloc&) {
        engine.stop(Error::OutOfMemory);
    } catch (...) {
        engine.stop(Error::DiscUnreadable);
    }
    threads.join();
    result = engine.error();
    failure = engine.failure();
    return true;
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

// The step, and how many readers and step buffers the budget holds.
Plan plan_digest(const OpenedImage& image, const DigestOptions& options, std::uint64_t size,
                 std::uint64_t budget) {
    Plan plan;
    plan.pieces = cut_at_blocks(image, size);
    // A step is never longer than a piece: a small disc needs no buffer of a whole step.
    const std::uint64_t step =
        std::min<std::uint64_t>(kStep, std::max<std::uint64_t>(plan.pieces.largest, 1));
    plan.step = static_cast<std::size_t>(step);
    // A source that may not be read from several threads at once is read from one.
    if (image.concurrency != Concurrency::Concurrent) {
        return plan;
    }
    const bool decodes = detail::decodes(image);
    unsigned wanted = options.threads;
    if (wanted == 0) {
        const unsigned cores = usable_cores();
        wanted = decodes ? cores : std::min(cores, kStoredBytesThreads);
    }
    // Each reader's decoder and, where its blocks are no larger than a step, the one it keeps
    // while a piece starts within it.
    const std::uint64_t block = detail::block_size(image);
    std::uint64_t per_reader = 0;
    if (decodes) {
        per_reader = block > step ? detail::decoder_memory_in_steps(image)
                                  : detail::decoder_memory(image) + block;
    }
    // The pool gives each reader the buffer it reads into, the head's reader its reserve, and
    // every other reader room for half a piece: readers that started together drift apart by
    // about that much, each decoding while the one before it is hashed.
    const std::uint64_t piece_steps = (plan.pieces.largest + step - 1) / step;
    const auto pool = [&](std::uint64_t readers) {
        return readers + (readers - 1) * ((piece_steps + 1) / 2) + Engine::kReserved + 1;
    };
    const auto fits = [&](std::uint64_t readers) {
        return readers * per_reader + pool(readers) * step <= budget;
    };
    std::uint64_t readers = std::min<std::uint64_t>(wanted, plan.pieces.count());
    while (readers >= 2 && !fits(readers)) {
        --readers;
    }
    if (readers < 2) {
        return plan;
    }
    plan.readers = static_cast<unsigned>(readers);
    // As many buffers as the budget holds, up to a few pieces ahead for each reader.
    plan.buffers = static_cast<std::size_t>(
        std::min((budget - readers * per_reader) / step,
                 readers * (1 + std::max(piece_steps, kStepsPerReader)) + Engine::kReserved + 1));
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
    // The progress callback may read through the reader while its digest runs, but not open it
    // again or digest it a second time: what the digest holds of it would be gone.
    if (state->digests != 0) {
        error = Error::ReaderBusy;
        return false;
    }
    struct Running {
        unsigned& digests;
        explicit Running(unsigned& count) : digests(count) { ++digests; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
        ~Running() { --digests; }
    } running(state->digests);
    // What the caller's reads left in its handle (an inspection's first block, and its
    // decoder) is not what the digest reads, and would stay beside everything it holds.
    state->handle->forget_everything();
    const std::shared_ptr<const OpenedImage> image = state->image;
    try {
        const std::uint64_t size = digest_size(reader);
        const Plan plan = plan_digest(*image, options, size, budget);
        Hashes hashes(options.md5);
        CallerHashing hashing{hashes, options, size, false};
        Error result = Error::None;
        ReadFailure failure;
        if (plan.readers < 2 ||
            !digest_in_parallel(image, options, plan, hashing, result, failure)) {
            hashing.md5 = options.md5;
            result = digest_alone(image, plan, hashing, failure);
        }
        if (result != Error::None) {
            // The caller's handle learns only where the digest failed, never what its readers
            // met on the way.
            if (failure.error != Error::None) {
                state->handle->set_failure(failure);
            }
            error = result;
            return false;
        }
        digest = hashes.finish(size);
        error = Error::None;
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
