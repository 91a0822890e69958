// The whole-disc digest: the hashes of the disc's bytes through every container, on one thread
// or several, its progress and its stop, the failures it passes on, and the verdict against a
// list of known dumps.
#include <gtest/gtest.h>
#include <zlib.h>
#ifdef __GLIBC__
#include <pthread.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "codecs/hashes.h"
#include "digest/digest_within.h"
#include "disc_image/disc_image.h"
#include "fake_source.h"
#include "fixtures.h"
#include "named_case.h"
#include "writers/gcz.h"
#include "writers/wbfs.h"
#include "writers/wdf.h"
#include "writers/wia.h"

namespace {

using disc_image::Digest;
using disc_image::DigestOptions;
using disc_image::Error;
using disc_image::Reader;
using fixtures::Bytes;

// A disc that ends inside a piece whatever the piece's size: junk padding, a stretch of noise that
// does not compress and one of zeros.
Bytes made_up_disc() {
    fixtures::DiscHeader header;
    header.image_size = (9 << 20) + 0x123;
    Bytes disc = fixtures::junk_padded_disc(header);
    std::mt19937 noise(0xD16E57);
    std::generate(disc.begin() + 0x300000, disc.begin() + 0x512345,
                  [&noise] { return static_cast<unsigned char>(noise()); });
    std::fill(disc.begin() + 0x600000, disc.begin() + 0x7F0000, 0);
    // Whole steps of one byte value that is not zero, past the zeros.
    std::fill(disc.begin() + 0x7F0000, disc.begin() + 0x8F0000, 0xA5);
    return disc;
}

// Bytes in memory that any number of threads may read at once: it records nothing but, where
// it is given a count, the bytes it served. Zeros follow the bytes up to `size`; reads from
// `fail_from` on fail, and so does every read that covers the byte at `unreadable`.
struct SharedBytes {
    const Bytes* bytes;
    std::uint64_t size = bytes->size();
    std::uint64_t fail_from = UINT64_MAX;
    std::uint64_t unreadable = UINT64_MAX;
    std::atomic<std::uint64_t>* served = nullptr;
    std::atomic<std::uint64_t>* served_on_caller = nullptr;  // on the thread that made it
    std::thread::id caller = std::this_thread::get_id();

    static bool read(void* context, std::uint64_t offset, void* buffer, std::uint32_t length) {
        const auto& self = *static_cast<const SharedBytes*>(context);
        if (offset + length > self.fail_from || offset + length > self.size ||
            (offset <= self.unreadable && self.unreadable - offset < length)) {
            return false;
        }
        if (self.served != nullptr) {
            self.served->fetch_add(length);
        }
        if (self.served_on_caller != nullptr && std::this_thread::get_id() == self.caller) {
            self.served_on_caller->fetch_add(length);
        }
        auto* out = static_cast<unsigned char*>(buffer);
        const std::uint64_t held = std::min<std::uint64_t>(
            length, self.bytes->size() - std::min<std::uint64_t>(offset, self.bytes->size()));
        std::memcpy(out, self.bytes->data() + std::min<std::uint64_t>(offset, self.bytes->size()),
                    static_cast<std::size_t>(held));
        std::memset(out + held, 0, static_cast<std::size_t>(length - held));
        return true;
    }
    disc_image::Source source() { return {this, size, &SharedBytes::read}; }
};

// The hashes of `disc`, by the project's own SHA-1 and by zlib.
struct Expected {
    std::uint64_t size;
    std::uint32_t crc32;
    std::string sha1;
};

// The made-up disc and its hashes, worked out once.
const Bytes& disc() {
    static const Bytes made = made_up_disc();
    return made;
}
const Expected& expected_of_disc() {
    static const Expected expected{
        disc().size(), static_cast<std::uint32_t>(crc32_z(0, disc().data(), disc().size())),
        fixtures::hex(disc_image::detail::sha1(disc().data(), disc().size()))};
    return expected;
}

struct Outcome {
    bool ok;
    Error error;
    Digest digest;
};

Outcome digest_of(const Bytes& file, DigestOptions options, std::uint64_t fail_from = UINT64_MAX) {
    SharedBytes shared{&file};
    shared.fail_from = fail_from;
    Reader reader;
    Outcome run{false, Error::None, {}};
    if (!reader.open(shared.source(), disc_image::Concurrency::Concurrent, run.error)) {
        ADD_FAILURE() << "open: " << disc_image::message(run.error);
        return run;
    }
    // A digest that succeeds says so in its error too, whatever the error held before.
    run.error = Error::DigestStopped;
    run.ok = disc_image::digest(reader, options, run.digest, run.error);
    if (run.ok) {
        EXPECT_EQ(run.error, Error::None);
    }
    return run;
}

DigestOptions on_threads(unsigned threads) {
    DigestOptions options;
    options.threads = threads;
    return options;
}

// One reading thread, a few, and one per core.
constexpr unsigned kThreadCounts[] = {1, 3, 0};

// The disc as a WIA of one LZMA group, stated so large (240 MiB) that two readers' pieces do not
// fit in the digest's budget beside it: the digest reads it on the caller's thread alone, in
// steps hashed as they are decoded, when it may have more.
Bytes one_group_wia(const Bytes& disc) {
    fixtures::WiaOptions options;
    options.chunk_size = 240u << 20;
    options.method = fixtures::WiaMethod::Lzma;
    return fixtures::wia_file(disc, options);
}

struct ContainerCase : fixtures::NamedCase {
    std::function<Bytes(const Bytes&)> contain;
    bool states_no_size;  // read to the size of every GameCube disc
};

class DigestOfContainer : public testing::TestWithParam<ContainerCase> {};

// What the plain image of the disc gives: with zeros to the size of a whole GameCube disc for a
// container that states no size, as the reader reads it.
Expected expected_for(bool whole_size) {
    if (!whole_size) {
        return expected_of_disc();
    }
    static const Expected whole = [] {
        SharedBytes padded{&disc(), disc_image::kGameCubeDiscSize};
        Reader reader;
        Error error = Error::None;
        Digest digest;
        if (!reader.open(padded.source(), disc_image::Concurrency::Concurrent, error) ||
            !disc_image::digest(reader, on_threads(1), digest, error)) {
            ADD_FAILURE() << "the padded plain disc: " << disc_image::message(error);
        }
        return Expected{digest.size, digest.crc32, fixtures::hex(digest.sha1)};
    }();
    return whole;
}

TEST_P(DigestOfContainer, IsTheHashOfThePlainDisc) {
    const Bytes file = GetParam().contain(disc());
    const Expected want = expected_for(GetParam().states_no_size);
    for (const unsigned threads : kThreadCounts) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const Outcome run = digest_of(file, on_threads(threads));
        ASSERT_TRUE(run.ok) << disc_image::message(run.error);
        EXPECT_EQ(run.digest.size, want.size);
        EXPECT_EQ(run.digest.crc32, want.crc32);
        EXPECT_EQ(fixtures::hex(run.digest.sha1), want.sha1);
        EXPECT_FALSE(run.digest.has_md5);
    }
}

// What a progress callback does with the Reader being digested.
struct UsesItsReader {
    Reader* reader = nullptr;
    const Bytes* disc = nullptr;
    std::uint64_t calls = 0;
    std::uint64_t wrong_reads = 0;
    Error refused_open = Error::None;
    Error refused_digest = Error::None;

    static bool told(void* context, std::uint64_t, std::uint64_t) {
        auto& self = *static_cast<UsesItsReader*>(context);
        // A disc header's worth, somewhere else each time: its blocks are the caller's own.
        const std::uint64_t offset = (++self.calls * 0x123457) % (self.disc->size() - 0x440);
        Bytes bytes(0x440);
        Error error = Error::None;
        if (!self.reader->read(offset, bytes.data(), 0x440, error) ||
            !std::equal(bytes.begin(), bytes.end(), self.disc->begin() + offset)) {
            ++self.wrong_reads;
        }
        if (self.calls == 1) {
            Bytes empty;
            SharedBytes other{&empty};
            if (!self.reader->open(other.source(), error)) {
                self.refused_open = error;
            }
            Digest digest;
            if (!disc_image::digest(*self.reader, DigestOptions{}, digest, error)) {
                self.refused_digest = error;
            }
        }
        return true;
    }
};

// The progress callback runs on the caller's thread while the readers decode through handles of
// their own: a read through the same Reader gives the disc's bytes, and an open or a second
// digest of it is refused, leaving the digest to end as it would have.
TEST_P(DigestOfContainer, ProgressMayReadThroughItsReaderButNotOpenIt) {
    const Bytes file = GetParam().contain(disc());
    const Expected want = expected_for(GetParam().states_no_size);
    for (const unsigned threads : kThreadCounts) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        SharedBytes shared{&file};
        Reader reader;
        Error error = Error::None;
        ASSERT_TRUE(reader.open(shared.source(), disc_image::Concurrency::Concurrent, error));
        UsesItsReader uses{&reader, &disc()};
        DigestOptions options = on_threads(threads);
        options.progress = &UsesItsReader::told;
        options.progress_context = &uses;
        Digest digest;
        ASSERT_TRUE(disc_image::digest(reader, options, digest, error))
            << disc_image::message(error);
        EXPECT_EQ(fixtures::hex(digest.sha1), want.sha1);
        EXPECT_EQ(digest.crc32, want.crc32);
        EXPECT_GT(uses.calls, 1u);
        EXPECT_EQ(uses.wrong_reads, 0u);
        EXPECT_EQ(uses.refused_open, Error::ReaderBusy);
        EXPECT_EQ(uses.refused_digest, Error::ReaderBusy);
        EXPECT_STREQ(disc_image::message(Error::ReaderBusy), "image is in use by its verification");
        // Once the digest has returned, the reader is the caller's alone again.
        ASSERT_TRUE(disc_image::digest(reader, on_threads(threads), digest, error));
        EXPECT_EQ(fixtures::hex(digest.sha1), want.sha1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Digest, DigestOfContainer,
    testing::Values(
        ContainerCase{{"plain"}, [](const Bytes& d) { return d; }, false},
        ContainerCase{
            {"ciso"}, [](const Bytes& d) { return fixtures::ciso_container(d, 0x8000); }, true},
        ContainerCase{{"gcz_16_kib"},
                      [](const Bytes& d) { return fixtures::gcz_container(d, 0x4000); },
                      false},
        ContainerCase{{"gcz_2_mib"},
                      [](const Bytes& d) { return fixtures::gcz_container(d, 0x200000); },
                      false},
        // One group of the whole disc, read in steps ahead of the hashing.
        ContainerCase{
            {"wia_one_lzma_group"}, [](const Bytes& d) { return one_group_wia(d); }, false},
        ContainerCase{{"wia_2_mib"},
                      [](const Bytes& d) { return fixtures::wia_container(d, 0x200000); },
                      false},
        // Blocks larger than a step: each is decoded in steps once, and the bytes of the first
        // before the WIA header copy's end are not hashed twice.
        ContainerCase{{"gcz_8_mib"},
                      [](const Bytes& d) { return fixtures::gcz_container(d, 0x800000); },
                      false},
        ContainerCase{{"wia_8_mib"},
                      [](const Bytes& d) { return fixtures::wia_container(d, 0x800000); },
                      false},
        ContainerCase{{"wia_purge_8_mib"},
                      [](const Bytes& d) {
                          fixtures::WiaOptions options;
                          options.chunk_size = 0x800000;
                          options.method = fixtures::WiaMethod::Purge;
                          return fixtures::wia_file(d, options);
                      },
                      false},
        ContainerCase{{"rvz_128_kib"},
                      [](const Bytes& d) { return fixtures::wia_container(d, 0x20000, true); },
                      false},
        ContainerCase{
            {"wdf_1"}, [](const Bytes& d) { return fixtures::wdf_container(d, 1); }, false},
        ContainerCase{{"wdf_2_table_first"},
                      [](const Bytes& d) { return fixtures::wdf_container(d, 2, 64, true); },
                      false},
        ContainerCase{{"wbfs"}, [](const Bytes& d) { return fixtures::wbfs_container(d); }, true}),
    fixtures::case_name);

TEST(Digest, Md5WhenAskedWithTheOtherTwo) {
    // The hashes of "abc" that every implementation of the three is checked against.
    const Bytes abc = {'a', 'b', 'c'};
    for (const unsigned threads : kThreadCounts) {
        DigestOptions options = on_threads(threads);
        options.md5 = true;
        const Outcome run = digest_of(abc, options);
        ASSERT_TRUE(run.ok);
        EXPECT_EQ(run.digest.size, 3u);
        EXPECT_EQ(run.digest.crc32, 0x352441c2u);
        EXPECT_EQ(fixtures::hex(run.digest.sha1), "a9993e364706816aba3e25717850c26c9cd0d89d");
        ASSERT_TRUE(run.digest.has_md5);
        EXPECT_EQ(fixtures::hex(run.digest.md5), "900150983cd24fb0d6963f7d28e17f72");
    }
}

TEST(Digest, Md5OfAWholeDiscOnSeveralThreadsIsTheOneOnOne) {
    const Bytes file = fixtures::gcz_container(disc(), 0x8000);
    DigestOptions one = on_threads(1);
    one.md5 = true;
    DigestOptions several = on_threads(4);
    several.md5 = true;
    const Outcome alone = digest_of(file, one);
    const Outcome shared = digest_of(file, several);
    ASSERT_TRUE(alone.ok && shared.ok);
    EXPECT_EQ(fixtures::hex(shared.digest.md5), fixtures::hex(alone.digest.md5));
    EXPECT_EQ(fixtures::hex(shared.digest.sha1), expected_of_disc().sha1);
}

struct Progress {
    std::vector<std::uint64_t> done;
    std::vector<std::uint64_t> totals;
    std::size_t calls_elsewhere = 0;
    std::size_t stop_at = SIZE_MAX;  // the call that answers stop
    std::thread::id caller = std::this_thread::get_id();

    static bool told(void* context, std::uint64_t done, std::uint64_t total) {
        auto& self = *static_cast<Progress*>(context);
        self.done.push_back(done);
        self.totals.push_back(total);
        self.calls_elsewhere += std::this_thread::get_id() != self.caller ? 1 : 0;
        return self.done.size() <= self.stop_at;
    }
};

// The plain disc, and containers whose blocks are longer than a piece needs to be, so that
// each block is a piece of its own.
TEST(Digest, ProgressRisesToTheWholeOnTheCallersThread) {
    const std::pair<const char*, Bytes> files[] = {
        {"plain", disc()},
        {"gcz_2_mib", fixtures::gcz_container(disc(), 0x200000)},
        {"wia_2_mib", fixtures::wia_container(disc(), 0x200000)}};
    for (const auto& [name, file] : files) {
        for (const unsigned threads : kThreadCounts) {
            SCOPED_TRACE(std::string(name) + ", threads " + std::to_string(threads));
            Progress progress;
            DigestOptions options = on_threads(threads);
            options.progress = &Progress::told;
            options.progress_context = &progress;
            const Outcome run = digest_of(file, options);
            ASSERT_TRUE(run.ok);
            ASSERT_FALSE(progress.done.empty());
            EXPECT_TRUE(std::is_sorted(progress.done.begin(), progress.done.end()));
            EXPECT_EQ(std::adjacent_find(progress.done.begin(), progress.done.end()),
                      progress.done.end());
            EXPECT_NE(progress.done.front(), 0u);
            EXPECT_EQ(progress.done.back(), disc().size());
            EXPECT_EQ(std::count(progress.totals.begin(), progress.totals.end(), disc().size()),
                      static_cast<std::ptrdiff_t>(progress.totals.size()));
            EXPECT_EQ(progress.calls_elsewhere, 0u);
        }
    }
}

TEST(Digest, ProgressThatSaysStopStopsTheWork) {
    for (const unsigned threads : kThreadCounts) {
        Progress progress;
        progress.stop_at = 1;
        DigestOptions options = on_threads(threads);
        options.progress = &Progress::told;
        options.progress_context = &progress;
        Digest digest;
        digest.size = 77;
        SharedBytes shared{&disc()};
        Reader reader;
        Error error = Error::None;
        ASSERT_TRUE(reader.open(shared.source(), disc_image::Concurrency::Concurrent, error));
        EXPECT_FALSE(disc_image::digest(reader, options, digest, error));
        EXPECT_EQ(error, Error::DigestStopped);
        EXPECT_STREQ(disc_image::message(error), "verification stopped");
        EXPECT_EQ(progress.done.size(), 2u);
        EXPECT_EQ(digest.size, 77u) << "a stopped digest must leave the caller's as it was";
    }
}

TEST(Digest, ABlockThatFailsItsCheckGivesTheContainersError) {
    constexpr std::uint32_t kBlock = 0x8000;
    const fixtures::GczParts parts = fixtures::gcz_parts(disc(), kBlock);
    // A byte in the middle of a block of the noise, far past the header.
    const std::size_t damaged = 0x400000 / kBlock;
    std::size_t at = fixtures::gcz_data_offset(parts.blocks.size());
    for (std::size_t block = 0; block < damaged; ++block) {
        at += parts.blocks[block].stored.size();
    }
    Bytes file = fixtures::gcz_file(parts);
    file.at(at + parts.blocks[damaged].stored.size() / 2) ^= 0x01;
    for (const unsigned threads : kThreadCounts) {
        const Outcome run = digest_of(file, on_threads(threads));
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.error, Error::GczBlockChecksumMismatch);
    }
}

TEST(Digest, AFailedReadOfTheSourceIsUnreadable) {
    for (const unsigned threads : kThreadCounts) {
        const Outcome run = digest_of(disc(), on_threads(threads), 0x500000);
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.error, Error::DiscUnreadable);
    }
}

// A failure early in a disc of far more pieces than the pool holds steps: the readers waiting
// for a buffer hear that the work has stopped, and the digest returns with the read's error.
TEST(Digest, AFailureEarlyInALongDiscStopsEveryThread) {
    SharedBytes shared{&disc(), disc_image::kGameCubeDiscSize};
    shared.fail_from = 0x300000;
    for (const unsigned threads : {2u, 3u, 8u}) {
        Reader reader;
        Error error = Error::None;
        ASSERT_TRUE(reader.open(shared.source(), disc_image::Concurrency::Concurrent, error));
        Digest digest;
        EXPECT_FALSE(disc_image::digest(reader, on_threads(threads), digest, error));
        EXPECT_EQ(error, Error::DiscUnreadable) << "threads " << threads;
    }
}

TEST(Digest, AnUnopenedReaderReadsNothing) {
    Reader reader;
    Digest digest;
    Error error = Error::None;
    EXPECT_FALSE(disc_image::digest(reader, {}, digest, error));
    EXPECT_EQ(error, Error::DiscUnreadable);
}

// A reader whose last open failed holds no image, whether or not an open before it worked.
TEST(Digest, AReaderWhoseOpenFailedReadsNothing) {
    SharedBytes good{&disc()};
    const disc_image::Source unusable{nullptr, 0, nullptr};
    for (const bool opened_before : {false, true}) {
        SCOPED_TRACE(opened_before ? "opened before" : "never opened");
        Reader reader;
        Error error = Error::None;
        if (opened_before) {
            ASSERT_TRUE(reader.open(good.source(), error));
        }
        EXPECT_FALSE(reader.open(unusable, error));
        Digest digest;
        error = Error::None;
        EXPECT_FALSE(disc_image::digest(reader, on_threads(1), digest, error));
        EXPECT_EQ(error, Error::DiscUnreadable);
    }
}

// A source that throws instead of failing its read fails the digest as unreadable, on the
// caller's thread or on the readers', and the exception goes no further.
TEST(Digest, ASourceThatThrowsIsUnreadable) {
    struct Throwing {
        const Bytes* bytes;
        bool armed = false;

        static bool read(void* context, std::uint64_t offset, void* buffer, std::uint32_t length) {
            const auto& self = *static_cast<const Throwing*>(context);
            if (self.armed) {
                throw std::runtime_error("the source's own failure");
            }
            if (offset > self.bytes->size() || self.bytes->size() - offset < length) {
                return false;
            }
            std::memcpy(buffer, self.bytes->data() + offset, length);
            return true;
        }
    };
    for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        Throwing throwing{&disc()};
        Reader reader;
        Error error = Error::None;
        ASSERT_TRUE(reader.open(disc_image::Source{&throwing, disc().size(), &Throwing::read},
                                disc_image::Concurrency::Concurrent, error));
        throwing.armed = true;
        Digest digest;
        error = Error::WrongGame;
        EXPECT_FALSE(disc_image::digest(reader, on_threads(threads), digest, error));
        EXPECT_EQ(error, Error::DiscUnreadable);
    }
}

TEST(Digest, SizeIsTheStatedOneOrAWholeGameCubeDisc) {
    const Bytes ciso = fixtures::ciso_container(disc(), 0x8000);
    SharedBytes plain_bytes{&disc()};
    SharedBytes ciso_bytes{&ciso};
    Reader plain;
    Reader contained;
    Error error = Error::None;
    ASSERT_TRUE(plain.open(plain_bytes.source(), error));
    ASSERT_TRUE(contained.open(ciso_bytes.source(), error));
    EXPECT_EQ(disc_image::digest_size(plain), disc().size());
    EXPECT_EQ(disc_image::digest_size(contained), 1459978240u);
}

// A progress callback that throws stops the digest with its own error, on one thread or many,
// and never ends the program.
TEST(Digest, ProgressThatThrowsStopsTheWorkWithItsOwnError) {
    struct Throwing {
        static bool told(void*, std::uint64_t done, std::uint64_t) {
            if (done > (2u << 20)) {
                throw std::runtime_error("the caller's own failure");
            }
            return true;
        }
    };
    for (const unsigned threads : {1u, 2u, 8u, 0u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        DigestOptions options = on_threads(threads);
        options.progress = &Throwing::told;
        const Outcome run = digest_of(disc(), options);
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.error, Error::DigestProgressFailed);
    }
}

// Readers of one group of the whole disc, in steps ahead of the hashing, stop, fail and tell
// their progress as every digest does: a stop and a throwing callback on the caller's thread, a
// source that fails in the group.
TEST(Digest, ReadersInStepsStopAndFailAsAnyOther) {
    const Bytes file = one_group_wia(disc());
    struct Throwing {
        static bool told(void*, std::uint64_t done, std::uint64_t) {
            if (done > (4u << 20)) {
                throw std::runtime_error("the caller's own failure");
            }
            return true;
        }
    };
    for (const unsigned threads : {2u, 0u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        Progress progress;
        progress.stop_at = 1;
        DigestOptions stopping = on_threads(threads);
        stopping.progress = &Progress::told;
        stopping.progress_context = &progress;
        const Outcome stopped = digest_of(file, stopping);
        EXPECT_FALSE(stopped.ok);
        EXPECT_EQ(stopped.error, Error::DigestStopped);
        EXPECT_EQ(progress.done.size(), 2u);
        EXPECT_EQ(progress.calls_elsewhere, 0u);

        DigestOptions throwing = on_threads(threads);
        throwing.progress = &Throwing::told;
        const Outcome thrown = digest_of(file, throwing);
        EXPECT_FALSE(thrown.ok);
        EXPECT_EQ(thrown.error, Error::DigestProgressFailed);

        const Outcome unread = digest_of(file, on_threads(threads), file.size() / 2);
        EXPECT_FALSE(unread.ok);
        EXPECT_EQ(unread.error, Error::DiscUnreadable);
    }
}

// A Source that moves one shared position, as a seek and then a read does: it gives the wrong
// bytes if two reads overlap, and counts each time they did.
struct SeekThenRead {
    const Bytes* bytes;
    std::atomic<int> in_read{0};
    std::atomic<int> overlapped{0};
    std::uint64_t position = 0;

    static bool read(void* context, std::uint64_t offset, void* buffer, std::uint32_t length) {
        auto& self = *static_cast<SeekThenRead*>(context);
        if (self.in_read.fetch_add(1) != 0) {
            self.overlapped.fetch_add(1);
        }
        self.position = offset;
        std::this_thread::yield();
        const bool inside =
            self.position <= self.bytes->size() && self.bytes->size() - self.position >= length;
        if (inside) {
            std::memcpy(buffer, self.bytes->data() + self.position, length);
        }
        self.in_read.fetch_sub(1);
        return inside;
    }
};

// Bytes in memory that counts the reads made on any thread but the one that made it.
struct ThreadsSeen {
    const Bytes* bytes;
    std::thread::id owner = std::this_thread::get_id();
    std::atomic<int> others{0};

    static bool read(void* context, std::uint64_t offset, void* buffer, std::uint32_t length) {
        auto& self = *static_cast<ThreadsSeen*>(context);
        if (std::this_thread::get_id() != self.owner) {
            self.others.fetch_add(1);
        }
        if (offset > self.bytes->size() || self.bytes->size() - offset < length) {
            return false;
        }
        std::memcpy(buffer, self.bytes->data() + offset, length);
        return true;
    }
    disc_image::Source source() { return {this, bytes->size(), &ThreadsSeen::read}; }
};

#ifdef __GLIBC__
// A system that gives no thread: the caller's thread reads the disc alone, in order, and the
// hashes are the disc's. New threads get a stack larger than any address space, so that none
// can start.
TEST(Digest, WithoutThreadsToHaveTheCallersThreadReadsAlone) {
    pthread_attr_t usual;
    ASSERT_EQ(pthread_getattr_default_np(&usual), 0);
    pthread_attr_t unstartable;
    ASSERT_EQ(pthread_attr_init(&unstartable), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&unstartable, SIZE_MAX / 2), 0);
    ASSERT_EQ(pthread_setattr_default_np(&unstartable), 0);
    std::vector<Outcome> runs;
    for (const bool md5 : {false, true}) {
        DigestOptions options = on_threads(4);
        options.md5 = md5;
        runs.push_back(digest_of(fixtures::gcz_container(disc(), 0x8000), options));
    }
    const bool no_thread = [] {
        try {
            std::thread([] {}).join();
            return false;
        } catch (const std::system_error&) {
            return true;
        }
    }();
    ASSERT_EQ(pthread_setattr_default_np(&usual), 0);
    pthread_attr_destroy(&unstartable);
    pthread_attr_destroy(&usual);
    ASSERT_TRUE(no_thread) << "a thread started all the same";
    DigestOptions md5_on_one = on_threads(1);
    md5_on_one.md5 = true;
    const Outcome plain = digest_of(disc(), md5_on_one);
    for (const Outcome& run : runs) {
        ASSERT_TRUE(run.ok) << disc_image::message(run.error);
        EXPECT_EQ(run.digest.crc32, expected_of_disc().crc32);
        EXPECT_EQ(fixtures::hex(run.digest.sha1), expected_of_disc().sha1);
    }
    EXPECT_EQ(fixtures::hex(runs[1].digest.md5), fixtures::hex(plain.digest.md5));
}
#endif

// A Source not said to allow concurrent reads is read from one thread at a time, whatever the
// number of threads asked for, and so gives the right hashes.
TEST(Digest, ASourceNotSaidConcurrentIsReadOneReadAtATime) {
    const Bytes file = fixtures::gcz_container(disc(), 0x4000);
    const Outcome want = digest_of(file, on_threads(1));
    ASSERT_TRUE(want.ok);
    for (const unsigned threads : {0u, 4u}) {
        SeekThenRead source{&file};
        Reader reader;
        Error error = Error::None;
        ASSERT_TRUE(reader.open({&source, file.size(), &SeekThenRead::read}, error));
        Digest digest;
        ASSERT_TRUE(disc_image::digest(reader, on_threads(threads), digest, error))
            << disc_image::message(error);
        EXPECT_EQ(source.overlapped.load(), 0);
        EXPECT_EQ(digest.crc32, want.digest.crc32);
        EXPECT_EQ(digest.sha1, want.digest.sha1);
    }
}

#if defined(__linux__)
// The threads a digest starts when left to pick: no more than the cores the process may run on,
// so that one allowed a single core reads on the caller's thread alone.
TEST(Digest, OneAllowedCoreReadsOnTheCallersThread) {
    const Bytes file = fixtures::gcz_container(disc(), 0x4000);
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &before)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    ThreadsSeen seen{&file};
    Reader reader;
    Error error = Error::None;
    Digest digest;
    const bool opened = reader.open(seen.source(), disc_image::Concurrency::Concurrent, error);
    const bool digested = opened && disc_image::digest(reader, on_threads(0), digest, error);
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    ASSERT_TRUE(digested) << disc_image::message(error);
    EXPECT_EQ(seen.others.load(), 0);
    EXPECT_EQ(fixtures::hex(digest.sha1), expected_of_disc().sha1);
}
#endif

// The threads of a digest read through the container opened once: none reads its headers again.
TEST(Digest, ThreadsDoNotOpenTheContainerAgain) {
    for (const bool rvz : {false, true}) {
        const Bytes file = fixtures::wia_container(disc(), rvz ? 0x20000 : 0x200000, rvz);
        fixtures::FakeSource source(file);
        Reader reader;
        Error error = Error::None;
        ASSERT_TRUE(reader.open(source.source(), disc_image::Concurrency::Serial, error));
        const std::size_t opened = source.calls.size();
        // The fake source records every call and is read from one thread: the digest's own
        // reads are what follows the open.
        Digest digest;
        ASSERT_TRUE(disc_image::digest(reader, on_threads(4), digest, error));
        const std::size_t headers = std::count_if(
            source.calls.begin() + static_cast<std::ptrdiff_t>(opened), source.calls.end(),
            [](const fixtures::SourceCall& call) { return call.offset < 0x100; });
        EXPECT_EQ(headers, 0u) << (rvz ? "rvz" : "wia");
    }
}

// Several threads read each stored byte of the container once, whether a block is longer than a
// piece or a piece holds many blocks: no block is read and decoded by two threads. The caller's
// thread only hashes.
TEST(Digest, SeveralThreadsReadEachStoredByteOnce) {
    const std::pair<const char*, Bytes> files[] = {
        {"gcz_2_mib", fixtures::gcz_container(disc(), 0x200000)},
        {"wia_2_mib", fixtures::wia_container(disc(), 0x200000)},
        {"rvz_128_kib", fixtures::wia_container(disc(), 0x20000, true)}};
    for (const auto& [name, file] : files) {
        for (const unsigned threads : {2u, 3u}) {
            SCOPED_TRACE(std::string(name) + ", threads " + std::to_string(threads));
            std::atomic<std::uint64_t> served{0};
            std::atomic<std::uint64_t> served_on_caller{0};
            SharedBytes shared{&file};
            Reader reader;
            Error error = Error::None;
            ASSERT_TRUE(reader.open(shared.source(), disc_image::Concurrency::Concurrent, error));
            shared.served = &served;
            shared.served_on_caller = &served_on_caller;
            Digest digest;
            ASSERT_TRUE(disc_image::digest(reader, on_threads(threads), digest, error))
                << disc_image::message(error);
            EXPECT_EQ(fixtures::hex(digest.sha1), expected_of_disc().sha1);
            // The blocks, and their entries in the tables: a few bytes each.
            EXPECT_LE(served.load(), file.size() + 0x1000);
            EXPECT_EQ(served_on_caller.load(), 0u);
        }
    }
}

// Readers start as the hashing waits for them: over a source slower than the hashing, more
// than the two that start at once read.
TEST(Digest, ReadersStartWhileTheHashingWaitsForThem) {
    struct Slow {
        const Bytes* bytes;
        std::mutex mutex;
        std::set<std::thread::id> readers;

        static bool read(void* context, std::uint64_t offset, void* buffer, std::uint32_t length) {
            auto& self = *static_cast<Slow*>(context);
            {
                const std::lock_guard<std::mutex> lock(self.mutex);
                self.readers.insert(std::this_thread::get_id());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::memcpy(buffer, self.bytes->data() + offset, length);
            return true;
        }
    };
    const Bytes file = fixtures::gcz_container(disc(), 0x8000);
    Slow slow{&file, {}, {}};
    Reader reader;
    Error error = Error::None;
    ASSERT_TRUE(reader.open(disc_image::Source{&slow, file.size(), &Slow::read},
                            disc_image::Concurrency::Concurrent, error));
    Digest digest;
    ASSERT_TRUE(disc_image::digest(reader, on_threads(4), digest, error))
        << disc_image::message(error);
    EXPECT_EQ(fixtures::hex(digest.sha1), expected_of_disc().sha1);
    // The caller's own thread opened the image; two readers start at once, and at least one more
    // while the hashing waits (the fourth may find every piece taken by the others).
    EXPECT_GE(slow.readers.size(), 4u);
    EXPECT_LE(slow.readers.size(), 5u);
}

// After a failed digest the reader says where the first failure in disc order was, the same on
// every run and whatever the number of threads: two damaged blocks, the earlier one named.
TEST(Digest, AFailedDigestNamesTheFirstFailingBlockInDiscOrder) {
    constexpr std::uint32_t kBlock = 0x8000;
    const fixtures::GczParts parts = fixtures::gcz_parts(disc(), kBlock);
    Bytes file = fixtures::gcz_file(parts);
    const auto damage = [&](std::size_t damaged) {
        std::size_t at = fixtures::gcz_data_offset(parts.blocks.size());
        for (std::size_t block = 0; block < damaged; ++block) {
            at += parts.blocks[block].stored.size();
        }
        file.at(at + parts.blocks[damaged].stored.size() / 2) ^= 0x01;
    };
    // The later damage is in a block of zeros, far quicker to read than the noise before it.
    const std::size_t first = 0x480000 / kBlock;
    damage(0x740000 / kBlock);
    damage(first);
    for (int run = 0; run < 4; ++run) {
        for (const unsigned threads : {1u, 3u, 8u}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            SharedBytes shared{&file};
            Reader reader;
            Error error = Error::None;
            ASSERT_TRUE(reader.open(shared.source(), disc_image::Concurrency::Concurrent, error));
            Digest digest;
            EXPECT_FALSE(disc_image::digest(reader, on_threads(threads), digest, error));
            EXPECT_EQ(error, Error::GczBlockChecksumMismatch);
            const disc_image::ReadFailure failure = reader.last_failure();
            EXPECT_EQ(failure.error, Error::GczBlockChecksumMismatch);
            EXPECT_TRUE(failure.in_block);
            EXPECT_EQ(failure.block, first);
            EXPECT_EQ(failure.offset, first * kBlock);
        }
    }
}

// Where a digest fails is the same however many threads read: the start of a block whose check
// fails, or the first byte that the source will not give, never where a reader's step began.
TEST(Digest, AFailureIsNamedAtOnePlaceWhateverTheThreads) {
    struct Row {
        const char* name;
        Bytes file;
        std::uint64_t unreadable;  // in the file
        Error error;
        std::uint64_t offset;
        std::uint64_t block;
    };
    std::vector<Row> rows;
    {
        // A byte of GCZ block 1 of 8 MiB changed: only the whole block's checksum tells it.
        constexpr std::uint32_t kBlock = 0x800000;
        const fixtures::GczParts parts = fixtures::gcz_parts(disc(), kBlock);
        Bytes file = fixtures::gcz_file(parts);
        file.at(fixtures::gcz_data_offset(parts.blocks.size()) + parts.blocks[0].stored.size() +
                parts.blocks[1].stored.size() / 2) ^= 0x01;
        rows.push_back({"gcz_8_mib", file, UINT64_MAX, Error::GczBlockChecksumMismatch, kBlock, 1});
    }
    {
        // A WBFS of 2 MiB blocks whose source fails 1.5 MiB into disc block 2.
        fixtures::WbfsOptions options;
        options.block_shift = 21;
        Bytes file = fixtures::wbfs_container(disc(), options);
        constexpr std::uint64_t kUnreadable = 0x580000;
        const auto from = disc().begin() + kUnreadable;
        const auto stored = std::search(file.begin(), file.end(), from, from + 64);
        ASSERT_NE(stored, file.end());
        rows.push_back({"wbfs_2_mib", file, static_cast<std::uint64_t>(stored - file.begin()),
                        Error::DiscUnreadable, kUnreadable, 2});
    }
    for (const Row& row : rows) {
        for (const unsigned threads : {1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(std::string(row.name) + ", threads " + std::to_string(threads));
            SharedBytes shared{&row.file};
            shared.unreadable = row.unreadable;
            Reader reader;
            Error error = Error::None;
            ASSERT_TRUE(reader.open(shared.source(), disc_image::Concurrency::Concurrent, error));
            Digest digest;
            EXPECT_FALSE(disc_image::digest(reader, on_threads(threads), digest, error));
            EXPECT_EQ(error, row.error) << disc_image::message(error);
            const disc_image::ReadFailure failure = reader.last_failure();
            EXPECT_EQ(failure.error, row.error);
            EXPECT_EQ(failure.offset, row.offset);
            EXPECT_EQ(failure.block, row.block);
            EXPECT_TRUE(failure.in_block);
        }
    }
}

// A digest that succeeds leaves the reader's last failure as it was, whatever reads it, as one
// that fails tells it only its own.
TEST(Digest, ASuccessfulDigestKeepsTheReadersLastFailure) {
    const std::pair<const char*, Bytes> files[] = {
        {"gcz_16_kib", fixtures::gcz_container(disc(), 0x4000)},
        {"gcz_8_mib", fixtures::gcz_container(disc(), 0x800000)},
        {"plain", disc()}};
    for (const auto& [name, file] : files) {
        for (const unsigned threads : kThreadCounts) {
            SCOPED_TRACE(std::string(name) + ", threads " + std::to_string(threads));
            SharedBytes shared{&file};
            Reader reader;
            Error error = Error::None;
            ASSERT_TRUE(reader.open(shared.source(), disc_image::Concurrency::Concurrent, error));
            // The disc's last byte is read from the file's last bytes, which fail for a while.
            shared.unreadable = file.size() - 1;
            unsigned char last = 0;
            EXPECT_FALSE(reader.read(disc().size() - 1, &last, 1, error));
            const disc_image::ReadFailure before = reader.last_failure();
            ASSERT_NE(before.error, Error::None);
            shared.unreadable = UINT64_MAX;
            Digest digest;
            ASSERT_TRUE(disc_image::digest(reader, on_threads(threads), digest, error))
                << disc_image::message(error);
            const disc_image::ReadFailure after = reader.last_failure();
            EXPECT_EQ(after.error, before.error);
            EXPECT_EQ(after.offset, before.offset);
            EXPECT_EQ(after.block, before.block);
            EXPECT_EQ(after.in_block, before.in_block);
        }
    }
}

// A CISO of 1-byte blocks, as the format allows: the zeros past its map are one run, read with
// a few calls however small its blocks.
TEST(Digest, CisoOfOneByteBlocksHashesItsZerosAsOneRun) {
    Bytes small(0x6000, 0);
    std::copy(disc().begin(), disc().begin() + 0x6000, small.begin());
    const Bytes file = fixtures::ciso_container(small, 1);
    fixtures::FakeSource source(file);
    Reader reader;
    Error error = Error::None;
    ASSERT_TRUE(reader.open(source.source(), error));
    Digest digest;
    ASSERT_TRUE(disc_image::digest(reader, on_threads(1), digest, error))
        << disc_image::message(error);
    EXPECT_EQ(digest.size, disc_image::kGameCubeDiscSize);
    Bytes padded = small;
    padded.resize(0x800000, 0);
    std::uint32_t crc = static_cast<std::uint32_t>(crc32_z(0, padded.data(), padded.size()));
    const Bytes zeros(1 << 20, 0);
    for (std::uint64_t done = padded.size(); done < disc_image::kGameCubeDiscSize;
         done += zeros.size()) {
        const auto length = static_cast<std::size_t>(
            std::min<std::uint64_t>(zeros.size(), disc_image::kGameCubeDiscSize - done));
        crc = static_cast<std::uint32_t>(crc32_z(crc, zeros.data(), length));
    }
    EXPECT_EQ(digest.crc32, crc);
    // One call a stored byte at most, and none for the zeros.
    EXPECT_LE(source.calls.size(), 0x6000u + 8);
}

// Six layers of the made-up disc, each but the first with its bytes changed, in a WIA of 8 MiB
// purge groups: more groups than a step each, every one of them unlike the others, so that a
// step hashed out of its place changes the digest.
struct LargeGroups {
    static constexpr std::uint32_t kGroup = 0x800000;
    Bytes disc;
    Bytes file;

    LargeGroups() {
        for (unsigned layer = 0; layer < 6; ++layer) {
            const auto change = static_cast<unsigned char>(layer * 0x25);
            for (const unsigned char byte : ::disc()) {
                disc.push_back(static_cast<unsigned char>(byte ^ change));
            }
        }
        fixtures::WiaOptions options;
        options.chunk_size = kGroup;
        options.method = fixtures::WiaMethod::Purge;
        file = fixtures::wia_file(disc, options);
    }
    static const LargeGroups& made() {
        static const LargeGroups groups;
        return groups;
    }
    // Where the file stores the disc's bytes from `offset` on: purge keeps them as they are.
    std::size_t stored_at(std::uint64_t offset) const {
        const auto from = disc.begin() + static_cast<std::ptrdiff_t>(offset);
        const auto found = std::search(file.begin(), file.end(), from, from + 64);
        EXPECT_NE(found, file.end());
        return static_cast<std::size_t>(found - file.begin());
    }
};

struct Budgeted {
    bool ok = false;
    Error error = Error::None;
    Digest digest;
    disc_image::ReadFailure failure;
};

Budgeted digest_within(const Bytes& file, const DigestOptions& options, std::uint64_t budget) {
    SharedBytes shared{&file};
    Reader reader;
    Budgeted run;
    if (!reader.open(shared.source(), disc_image::Concurrency::Concurrent, run.error)) {
        ADD_FAILURE() << "open: " << disc_image::message(run.error);
        return run;
    }
    run.ok = disc_image::detail::digest_within(reader, options, budget, run.digest, run.error);
    run.failure = reader.last_failure();
    return run;
}

// Groups larger than a step are read by several readers in steps, into a pool of step buffers
// that a small budget keeps to a few: the readers past the group being hashed wait for buffers
// (the smallest budget holds two readers, the head's reserve and one buffer more), and the
// hashes are the disc's whatever the budget, the readers and the hashers.
TEST(Digest, ReadersOfLargeGroupsInASmallPoolHashInDiscOrder) {
    const LargeGroups& groups = LargeGroups::made();
    DigestOptions alone = on_threads(1);
    alone.md5 = true;
    const Budgeted want = digest_within(groups.file, alone, 256u << 20);
    ASSERT_TRUE(want.ok) << disc_image::message(want.error);
    EXPECT_EQ(want.digest.crc32,
              static_cast<std::uint32_t>(crc32_z(0, groups.disc.data(), groups.disc.size())));
    EXPECT_EQ(fixtures::hex(want.digest.sha1),
              fixtures::hex(disc_image::detail::sha1(groups.disc.data(), groups.disc.size())));
    const struct {
        std::uint64_t budget_mib;
        unsigned threads;
        bool md5;
    } rows[] = {{26, 2, false}, {26, 8, true}, {36, 3, false},
                {36, 8, true},  {64, 0, true}, {256, 0, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.budget_mib) + " MiB, threads " +
                     std::to_string(row.threads) + (row.md5 ? ", MD5" : ""));
        DigestOptions options = on_threads(row.threads);
        options.md5 = row.md5;
        for (int run = 0; run < 3; ++run) {
            const Budgeted got = digest_within(groups.file, options, row.budget_mib << 20);
            ASSERT_TRUE(got.ok) << disc_image::message(got.error);
            EXPECT_EQ(got.digest.size, groups.disc.size());
            EXPECT_EQ(got.digest.crc32, want.digest.crc32);
            EXPECT_EQ(fixtures::hex(got.digest.sha1), fixtures::hex(want.digest.sha1));
            if (row.md5) {
                EXPECT_EQ(fixtures::hex(got.digest.md5), fixtures::hex(want.digest.md5));
            }
        }
    }
}

// Readers of large groups in steps fail as those of small blocks do: two damaged groups, the
// earlier one named, on every run, however many read; a stop from the progress callback stops them
// all.
TEST(Digest, ReadersOfLargeGroupsNameTheFirstFailingGroup) {
    const LargeGroups& groups = LargeGroups::made();
    Bytes file = groups.file;
    // In the noise of layers 2 and 4, which no other place in the file holds.
    const std::uint64_t layer = ::disc().size();
    const std::uint64_t first = (2 * layer + 0x400000) / LargeGroups::kGroup;
    file.at(groups.stored_at(4 * layer + 0x400000)) ^= 0x01;
    file.at(groups.stored_at(2 * layer + 0x400000)) ^= 0x01;
    for (const std::uint64_t budget_mib : {26u, 256u}) {
        for (const unsigned threads : {1u, 3u, 8u}) {
            SCOPED_TRACE(std::to_string(budget_mib) + " MiB, threads " + std::to_string(threads));
            for (int run = 0; run < 3; ++run) {
                const Budgeted got = digest_within(file, on_threads(threads), budget_mib << 20);
                EXPECT_FALSE(got.ok);
                EXPECT_EQ(got.error, Error::WiaGroupUndecodable) << disc_image::message(got.error);
                EXPECT_EQ(got.failure.error, got.error);
                EXPECT_TRUE(got.failure.in_block);
                EXPECT_EQ(got.failure.block, first);
            }
        }
    }
    Progress progress;
    progress.stop_at = 3;
    DigestOptions stopping = on_threads(8);
    stopping.progress = &Progress::told;
    stopping.progress_context = &progress;
    const Budgeted stopped = digest_within(groups.file, stopping, 26u << 20);
    EXPECT_FALSE(stopped.ok);
    EXPECT_EQ(stopped.error, Error::DigestStopped);
    EXPECT_EQ(progress.done.size(), 4u);
    EXPECT_EQ(progress.calls_elsewhere, 0u);
}

// A stop from the progress callback wakes the readers that wait for a buffer: the callback
// answers only once they have had the time to fill the small pool and wait.
TEST(Digest, ReadersOfLargeGroupsWaitingForABufferEndOnAStop) {
    const LargeGroups& groups = LargeGroups::made();
    struct Slow {
        static bool told(void*, std::uint64_t, std::uint64_t) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return false;
        }
    };
    for (const unsigned threads : {2u, 8u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        DigestOptions stopping = on_threads(threads);
        stopping.progress = &Slow::told;
        const Budgeted stopped = digest_within(groups.file, stopping, 26u << 20);
        EXPECT_FALSE(stopped.ok);
        EXPECT_EQ(stopped.error, Error::DigestStopped);
    }
}

// A made-up dump, and the one entry that each of its figures tells apart from it.
disc_image::KnownDump made_up_dump(const Digest& digest) {
    disc_image::KnownDump dump{"GF7E01", "Made up", digest.size, digest.crc32, {}, digest.sha1};
    dump.md5 = digest.md5;
    return dump;
}

TEST(KnownDumps, AMatchOnSizeCrcAndSha1FindsItsEntry) {
    DigestOptions options;
    options.md5 = true;
    const Outcome run = digest_of(disc(), options);
    ASSERT_TRUE(run.ok);
    const disc_image::KnownDump other{"GF7E01", "Other", 1, 2, {}, {}};
    const disc_image::KnownDump entries[] = {other, made_up_dump(run.digest)};
    EXPECT_EQ(disc_image::find_dump(run.digest, {entries, 2}), &entries[1]);

    Digest without_md5 = run.digest;
    without_md5.has_md5 = false;
    without_md5.md5 = {};
    EXPECT_EQ(disc_image::find_dump(without_md5, {entries, 2}), &entries[1])
        << "MD5 counts only where the digest has one";
}

TEST(KnownDumps, AnyFigureThatDiffersIsNoMatch) {
    Digest digest;
    digest.size = 1000;
    digest.crc32 = 0x12345678;
    digest.sha1[0] = 0xAB;
    digest.has_md5 = true;
    digest.md5[0] = 0xCD;
    const std::vector<std::function<void(disc_image::KnownDump&)>> changes = {
        [](disc_image::KnownDump& dump) { ++dump.size; },
        [](disc_image::KnownDump& dump) { dump.crc32 ^= 1; },
        [](disc_image::KnownDump& dump) { dump.sha1[19] ^= 1; },
        [](disc_image::KnownDump& dump) { dump.md5[15] ^= 1; },
    };
    for (const auto& change : changes) {
        disc_image::KnownDump dump = made_up_dump(digest);
        ASSERT_EQ(disc_image::find_dump(digest, {&dump, 1}), &dump);
        change(dump);
        EXPECT_EQ(disc_image::find_dump(digest, {&dump, 1}), nullptr);
    }
    EXPECT_EQ(disc_image::find_dump(digest, {}), nullptr);
}

TEST(KnownDumps, TheGoodDumpIsStarFoxAssaultAsListed) {
    const disc_image::KnownDumps good = disc_image::known_good_dumps();
    ASSERT_EQ(good.end() - good.begin(), 1);
    const disc_image::KnownDump& dump = *good.begin();
    EXPECT_STREQ(dump.game_id, "GF7E01");
    EXPECT_STREQ(dump.title, "Star Fox - Assault (USA)");
    EXPECT_EQ(dump.size, 1459978240u);
    EXPECT_EQ(dump.crc32, 0x07166d23u);
    EXPECT_EQ(fixtures::hex(dump.md5), "992e00b7df1960d4ca03c76801502f91");
    EXPECT_EQ(fixtures::hex(dump.sha1), "065341b8575adea00fd0a75e389f135d32840423");
}

}  // namespace
