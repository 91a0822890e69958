// The C interface's texts and report against the C++ library's; what it reads is checked by
// c_interface/check_images.c on the files write_test_images writes. This file also compiles the
// C header as C++.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "disc_image/disc_image.h"
#include "disc_image/disc_image_c.h"
#include "named_case.h"

namespace {

// Past every value either side knows, so that unknown values are compared too.
constexpr std::uint32_t kValuesCompared = 1100;

// EXPECT_STREQ compares contents, so the two sides may keep separate copies of a text, and it
// takes two null pointers as equal. The cast lets the loop ask the C++ side about numbers that
// have no enumerator.
TEST(CInterface, GivesTheLibrarysMessageForEveryErrorItShares) {
    for (std::uint32_t value = 0; value < kValuesCompared; ++value) {
        // Both ends are skipped too. The C interface's own codes have to stay one unbroken range
        // for this test, and the library must give no meaning of its own to a number inside it;
        // their texts are checked in the next test.
        if (value >= DISC_IMAGE_ERROR_NULL_ARGUMENT && value <= DISC_IMAGE_ERROR_UNEXPECTED) {
            continue;
        }
        EXPECT_STREQ(disc_image_error_message(value),
                     disc_image::message(static_cast<disc_image::Error>(value)))
            << value;
    }
}

TEST(CInterface, GivesItsOwnFailuresTextsOfTheirOwn) {
    for (const disc_image_error error :
         {DISC_IMAGE_ERROR_NULL_ARGUMENT, DISC_IMAGE_ERROR_BUFFER_TOO_SMALL,
          DISC_IMAGE_ERROR_UNEXPECTED}) {
        // Building a std::string needs a non-null text, and it makes the inequality below compare
        // characters, not addresses.
        const std::string text = disc_image_error_message(error);
        EXPECT_FALSE(text.empty()) << error;
        EXPECT_NE(text, disc_image::message(disc_image::Error::DiscUnreadable)) << error;
    }
}

// Every value of the list of errors by its constant's name, the C interface's own too; no name
// for any other value.
TEST(CInterface, NamesEveryErrorAsItsConstant) {
    // Filled by the macro below, then used to tell which values must have no name.
    std::set<std::uint32_t> listed;
// Expands once for an entry of the list and uses only c_name and value. Stringizing c_name gives
// the expected text, so an entry with c_name X checks DISC_IMAGE_ERROR_X against "X".
#define DISC_IMAGE_EXPECT_NAME(name, c_name, value, message)                 \
    EXPECT_STREQ(disc_image_error_name(DISC_IMAGE_ERROR_##c_name), #c_name); \
    listed.insert(value);
    DISC_IMAGE_ALL_ERRORS(DISC_IMAGE_EXPECT_NAME)
#undef DISC_IMAGE_EXPECT_NAME
    EXPECT_STREQ(disc_image_error_name(DISC_IMAGE_ERROR_NONE), "NONE");
    // In the macro, the constant and the expected text both come from the list and would change
    // together. A literal holds the spelling callers see.
    EXPECT_STREQ(disc_image_error_name(DISC_IMAGE_ERROR_DISC_NOT_GOOD_DUMP), "DISC_NOT_GOOD_DUMP");
    // The C interface's own three are spelled out because the loop below leaves their range alone,
    // whether or not the list holds them.
    EXPECT_STREQ(disc_image_error_name(DISC_IMAGE_ERROR_NULL_ARGUMENT), "NULL_ARGUMENT");
    EXPECT_STREQ(disc_image_error_name(DISC_IMAGE_ERROR_BUFFER_TOO_SMALL), "BUFFER_TOO_SMALL");
    EXPECT_STREQ(disc_image_error_name(DISC_IMAGE_ERROR_UNEXPECTED), "UNEXPECTED");
    for (std::uint32_t value = 0; value < kValuesCompared; ++value) {
        // Only a value that is neither listed nor in the C interface's range must give null, so
        // gaps between listed numbers are checked as well as the values after the last one.
        if (listed.count(value) == 0 &&
            (value < DISC_IMAGE_ERROR_NULL_ARGUMENT || value > DISC_IMAGE_ERROR_UNEXPECTED)) {
            EXPECT_EQ(disc_image_error_name(value), nullptr) << value;
        }
    }
    // Far past the loop's end: a lookup has to bound the value, not just cover the numbers near
    // the list.
    EXPECT_EQ(disc_image_error_name(UINT32_MAX), nullptr);
}

// No range is skipped here, unlike for the errors: the C interface has no formats of its own, so
// an unknown number must also get the same answer from both sides.
TEST(CInterface, NamesEveryFormatAsTheLibraryDoes) {
    for (std::uint32_t value = 0; value < kValuesCompared; ++value) {
        EXPECT_STREQ(disc_image_format_name(value),
                     disc_image::format_name(static_cast<disc_image::Format>(value)))
            << value;
    }
}

// An aggregate with a base: in ReportCase{{"unknown_format"}, ...} the inner braces fill the
// NamedCase part and the rest fills info.
struct ReportCase : fixtures::NamedCase {
    disc_image::Info info;
};

class CReport : public testing::TestWithParam<ReportCase> {};

// The C struct of `info`, filled in as a caller would: each string copied, zeros after it.
disc_image_info c_info(const disc_image::Info& info) {
    // The zeros matter for short strings: a 16-byte name leaves 16 zeros in its 32-byte array. The
    // report must drop those trailing zeros yet keep a NUL inside a name, as in "STAR\0FOX".
    disc_image_info out{};
    // Copied by size, not as a C string, so bytes after an inner NUL arrive too. Nothing here
    // checks the length: a case's strings must fit their arrays of 6, 32 and 8 bytes.
    std::memcpy(out.game_id, info.game_id.data(), info.game_id.size());
    std::memcpy(out.internal_name, info.internal_name.data(), info.internal_name.size());
    std::memcpy(out.region, info.region.data(), info.region.size());
    out.revision = info.revision;
    // The numbers of the two enums must agree for this cast, and 99 goes through unchanged to test
    // the unknown format.
    out.format = static_cast<disc_image_format>(info.format);
    out.size_bytes = info.size_bytes;
    return out;
}

TEST_P(CReport, IsTheLibrarysReport) {
    const disc_image::Info& info = GetParam().info;
    const disc_image_info in_c = c_info(info);
    // Must hold the longest escaped strings: 32 control bytes at six characters each already take
    // 192.
    char report[DISC_IMAGE_REPORT_CAPACITY];
    // ASSERT, because the buffer is uninitialised until the call succeeds.
    ASSERT_EQ(disc_image_report(&in_c, report, sizeof report), DISC_IMAGE_ERROR_NONE);
    // The comparison reads the array up to its NUL, so it also needs the report to be terminated
    // and a NUL in a string to be escaped, not written raw.
    EXPECT_EQ(report, disc_image::to_json(info));
}

// Takes std::string so that a case can pass one built with a length: std::string("STAR\0FOX", 8)
// keeps all 8 bytes, where the bare literal would stop at "STAR".
disc_image::Info disc_info(std::string game_id, std::string name, std::string region,
                           unsigned revision, disc_image::Format format, std::uint64_t size) {
    disc_image::Info out;
    out.game_id = std::move(game_id);
    out.internal_name = std::move(name);
    out.region = std::move(region);
    out.revision = revision;
    out.format = format;
    out.size_bytes = size;
    return out;
}

// Strings that fill their arrays, bytes that need escaping (NUL and control bytes as \u00XX),
// the largest numbers, and a format this version does not know.
INSTANTIATE_TEST_SUITE_P(
    Reports, CReport,
    testing::Values(ReportCase{{"expected_disc"},
                               disc_info("GF7E01", "STAR FOX ASSAULT", "USA", 0,
                                         disc_image::Format::Rvz, 1 << 20)},
                    ReportCase{{"escaped_bytes"},
                               disc_info(std::string("GF\0E\x01\"", 6), "a\"b\\c\td\ne\x7f\xe9",
                                         "Unknown", 255, disc_image::Format::Iso, UINT64_MAX)},
                    ReportCase{{"name_of_32_control_bytes"},
                               disc_info("GF7E01", std::string(32, '\x1f'), "Europe", 1,
                                         disc_image::Format::Wbfs, 0)},
                    ReportCase{{"name_with_a_nul_inside"},
                               disc_info("GF7E01", std::string("STAR\0FOX", 8), "Japan", 3,
                                         disc_image::Format::Ciso, 7)},
                    ReportCase{
                        {"unknown_format"},
                        disc_info("GF7E01", "", "USA", 0, static_cast<disc_image::Format>(99), 1)}),
    fixtures::case_name);

TEST(CInterface, ReportsNoMoreThanTheStructHolds) {
    // A caller's struct with no NUL anywhere: every string is cut at its array's end.
    disc_image_info full;
    // Fills the numbers as well, so they are set afterwards; the other order would overwrite them.
    std::memset(&full, 'A', sizeof full);
    full.revision = 0;
    full.format = DISC_IMAGE_FORMAT_ISO;
    full.size_bytes = 0;
    char report[DISC_IMAGE_REPORT_CAPACITY];
    ASSERT_EQ(disc_image_report(&full, report, sizeof report), DISC_IMAGE_ERROR_NONE);
    // The counts 6, 32 and 8 are the array widths. Written out in full, the text also fixes the
    // order of the keys and the absence of spaces.
    EXPECT_EQ(std::string(report), "{\"valid\":true,\"game_id\":\"" + std::string(6, 'A') +
                                       "\",\"internal_name\":\"" + std::string(32, 'A') +
                                       "\",\"region\":\"" + std::string(8, 'A') +
                                       "\",\"revision\":0,\"format\":\"ISO\",\"size_bytes\":0}");
}

TEST(CInterface, TellsTheVersionItWasBuiltAs) {
    EXPECT_STREQ(disc_image_version(), TARNQUILL_EXPECTED_VERSION);
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
    // All three numbers must be read, or the check below would compute with zeros left from the
    // start.
    ASSERT_EQ(std::sscanf(disc_image_version(), "%u.%u.%u", &major, &minor, &patch), 3);
    // Three decimal digits each for minor and patch: 1.2.3 gives (1 * 1000 + 2) * 1000 + 3 =
    // 1002003.
    EXPECT_EQ(disc_image_version_number(), (major * 1000 + minor) * 1000 + patch);
}

TEST(CInterface, ListsTheLibrarysKnownGoodDumps) {
    const disc_image::KnownDumps dumps = disc_image::known_good_dumps();
    // With an empty list the loop would pass without comparing anything; the digest tests below
    // also rely on entry 0.
    ASSERT_GT(dumps.count, 0u);
    std::uint32_t index = 0;
    // The index moves in step with the library's list, so both must give the dumps in the same
    // order.
    for (const disc_image::KnownDump& dump : dumps) {
        const disc_image_known_dump* in_c = disc_image_known_good_dump(index);
        ASSERT_NE(in_c, nullptr) << index;
        EXPECT_STREQ(in_c->game_id, dump.game_id);
        EXPECT_STREQ(in_c->title, dump.title);
        EXPECT_EQ(in_c->size, dump.size);
        EXPECT_EQ(in_c->crc32, dump.crc32);
        EXPECT_EQ(std::memcmp(in_c->md5, dump.md5.data(), sizeof in_c->md5), 0);
        EXPECT_EQ(std::memcmp(in_c->sha1, dump.sha1.data(), sizeof in_c->sha1), 0);
        // Equal addresses, not just equal contents: the tests of disc_image_find_good_dump compare
        // pointers.
        EXPECT_EQ(disc_image_known_good_dump(index), in_c) << "the same static entry each time";
        ++index;
    }
    // After the loop the index equals the count, so this is the first one past the end.
    EXPECT_EQ(disc_image_known_good_dump(index), nullptr);
    EXPECT_EQ(disc_image_known_good_dump(UINT32_MAX), nullptr);
}

// The digest of the good dump, with its MD5 or without.
disc_image_digest good_digest(bool with_md5) {
    // Dereferenced unchecked: the list must have at least one dump.
    const disc_image_known_dump& good = *disc_image_known_good_dump(0);
    disc_image_digest digest{};
    digest.size = good.size;
    digest.crc32 = good.crc32;
    std::memcpy(digest.sha1, good.sha1, sizeof digest.sha1);
    digest.has_md5 = with_md5 ? 1 : 0;
    if (with_md5) {
        std::memcpy(digest.md5, good.md5, sizeof digest.md5);
    }
    return digest;
}

TEST(CInterface, FindsTheGoodDumpADigestMatches) {
    const disc_image_known_dump* good = disc_image_known_good_dump(0);
    disc_image_digest digest = good_digest(false);
    // Expects the very entry that disc_image_known_good_dump returns, not a copy of it.
    EXPECT_EQ(disc_image_find_good_dump(&digest), good);
    digest = good_digest(true);
    EXPECT_EQ(disc_image_find_good_dump(&digest), good);

    struct Change {
        const char* name;
        void (*apply)(disc_image_digest&);
    };
    // Each change spoils one field by the least amount and leaves the others matching, so a field
    // left out of the comparison shows up by name. Byte 19 is the last of the SHA-1, which catches
    // a comparison that stops short.
    const Change changes[] = {
        {"size", [](disc_image_digest& d) { d.size -= 1; }},
        {"crc32", [](disc_image_digest& d) { d.crc32 ^= 1; }},
        {"sha1", [](disc_image_digest& d) { d.sha1[19] ^= 1; }},
        {"md5 where the digest has one", [](disc_image_digest& d) { d.md5[0] ^= 1; }},
    };
    for (const Change& change : changes) {
        // Built afresh each time, or an earlier change would hide whether the current one is
        // noticed.
        digest = good_digest(true);
        change.apply(digest);
        EXPECT_EQ(disc_image_find_good_dump(&digest), nullptr) << change.name;
    }
    // An MD5 that the digest says it does not have is not compared.
    digest = good_digest(false);
    digest.md5[0] ^= 1;
    EXPECT_EQ(disc_image_find_good_dump(&digest), good);
    EXPECT_EQ(disc_image_find_good_dump(nullptr), nullptr);
}

// A plain image in memory whose reads note how many overlap and on which threads they run.
struct WatchedImage {
    std::vector<unsigned char> bytes;
    // The number of reads now inside the callback; most_at_once keeps the highest it has been.
    std::atomic<int> reading{0};
    std::atomic<int> most_at_once{0};
    // Guards threads, since a std::set cannot take inserts from several threads at once. The tests
    // read the set without the lock, after the digest has finished and the reader is closed.
    std::mutex threads_lock;
    std::set<std::thread::id> threads;

    explicit WatchedImage(std::size_t size) : bytes(size) {
        // Marks the first byte of each 4096-byte page with the page's number modulo 256: offset
        // 4096 gets 1, offset 1048576 gets 0 again. Neighbouring pages differ, so hashing them in
        // the wrong order changes the digest.
        for (std::size_t i = 0; i < size; i += 4096) {
            bytes[i] = static_cast<unsigned char>(i >> 12);
        }
    }

    static int read(void* context, std::uint64_t offset, void* buffer, std::uint32_t length) {
        auto& image = *static_cast<WatchedImage*>(context);
        const int now = ++image.reading;
        int most = image.most_at_once.load();
        // When another thread changes the maximum first, the failed exchange reloads it into most.
        // With now at 2 and a 3 just stored, most becomes 3 and the loop ends without lowering it.
        while (now > most && !image.most_at_once.compare_exchange_weak(most, now)) {
        }
        {
            // Released before the sleep below; held any longer, it would itself keep the reads
            // from overlapping.
            const std::lock_guard<std::mutex> hold(image.threads_lock);
            image.threads.insert(std::this_thread::get_id());
        }
        // Long enough for reads on other threads to overlap this one, were there any.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Subtracts instead of adding, as offset + length could wrap around; the first test keeps
        // the subtraction from going below zero. An empty read at exactly the end counts as
        // inside.
        const bool inside = offset <= image.bytes.size() && length <= image.bytes.size() - offset;
        if (inside) {
            std::memcpy(buffer, image.bytes.data() + offset, length);
        }
        --image.reading;
        return inside ? 1 : 0;
    }
};

constexpr std::size_t kWatchedImageSize = 64u << 20;
constexpr std::uint32_t kDigestThreads = 4;

using OpenCallbacks = disc_image_error (*)(void*, uint64_t, disc_image_read_function,
                                           disc_image_reader**);

// Checks with EXPECT because gtest's ASSERT macros only work in functions that return void. The
// image is the callback's context, so it must outlive the reader, which is closed before
// returning.
disc_image_digest digest_through(OpenCallbacks open, WatchedImage& image) {
    disc_image_reader* reader = nullptr;
    disc_image_digest digest{};
    EXPECT_EQ(open(&image, image.bytes.size(), &WatchedImage::read, &reader),
              DISC_IMAGE_ERROR_NONE);
    EXPECT_EQ(disc_image_digest_disc(reader, kDigestThreads, 0, nullptr, nullptr, &digest),
              DISC_IMAGE_ERROR_NONE);
    disc_image_close(reader);
    return digest;
}

TEST(CInterface, ReadsCallbacksFromOneThreadAtATimeUnlessOpenedConcurrent) {
    WatchedImage serial(kWatchedImageSize);
    // Asks for kDigestThreads threads as the concurrent run does, so only the way of opening keeps
    // its reads apart.
    const disc_image_digest one_thread = digest_through(&disc_image_open_callbacks, serial);
    EXPECT_EQ(serial.most_at_once.load(), 1);

    WatchedImage concurrent(kWatchedImageSize);
    const disc_image_digest threads =
        digest_through(&disc_image_open_concurrent_callbacks, concurrent);
    // Counts the threads that read, not overlapping reads, so it does not depend on how the
    // machine schedules them.
    EXPECT_GT(concurrent.threads.size(), 1u);
    EXPECT_EQ(threads.size, kWatchedImageSize);
    // Both hashes depend on byte order, so data read by several threads must still be hashed in
    // disc order.
    EXPECT_EQ(threads.crc32, one_thread.crc32);
    EXPECT_EQ(std::memcmp(threads.sha1, one_thread.sha1, sizeof threads.sha1), 0);
}

TEST(CInterface, OpensConcurrentCallbacksAsPlainOnes) {
    int placeholder = 0;
    // A non-null address that is never dereferenced: the null check below then proves that the
    // failed open cleared it.
    disc_image_reader* reader = reinterpret_cast<disc_image_reader*>(&placeholder);
    EXPECT_EQ(disc_image_open_concurrent_callbacks(nullptr, 0, nullptr, &reader),
              DISC_IMAGE_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(reader, nullptr);
    EXPECT_EQ(disc_image_open_concurrent_callbacks(nullptr, 0, &WatchedImage::read, nullptr),
              DISC_IMAGE_ERROR_NULL_ARGUMENT);
    // An image that cannot be read opens and reads as it does through disc_image_open_callbacks.
    const auto unreadable = [](void*, std::uint64_t, void*, std::uint32_t) { return 0; };
    for (const OpenCallbacks open :
         {&disc_image_open_callbacks, &disc_image_open_concurrent_callbacks}) {
        // Opening succeeds even with a callback that always fails; the failure only appears at the
        // first read.
        ASSERT_EQ(open(nullptr, 0, unreadable, &reader), DISC_IMAGE_ERROR_NONE);
        unsigned char byte = 0;
        EXPECT_EQ(disc_image_read(reader, 0, &byte, 1), DISC_IMAGE_ERROR_DISC_UNREADABLE);
        disc_image_close(reader);
    }
}

}  // namespace

namespace {

// An empty read is bounded as every read is: at the disc's end it reads, past it it fails, with
// a buffer or none; the C++ Reader answers alike.
TEST(CInterface, FailsAnEmptyReadPastTheDisc) {
    WatchedImage image(1 << 20);
    disc_image_reader* reader = nullptr;
    ASSERT_EQ(disc_image_open_callbacks(&image, image.bytes.size(), &WatchedImage::read, &reader),
              DISC_IMAGE_ERROR_NONE);
    disc_image::Reader cxx;
    disc_image::Error error = disc_image::Error::None;
    // Both readers share one image. The C++ source's callback answers with a bool, so the lambda
    // turns the C callback's 1 or 0 into one.
    ASSERT_TRUE(cxx.open(disc_image::Source{&image, image.bytes.size(),
                                            [](void* context, std::uint64_t offset, void* buffer,
                                               std::uint32_t length) {
                                                return WatchedImage::read(context, offset, buffer,
                                                                          length) != 0;
                                            }},
                         error));
    struct Row {
        std::uint64_t offset;
        disc_image_error expected;
    };
    const std::uint64_t end = image.bytes.size();
    // The last offset is the largest there is, where adding a length to it could wrap and look
    // like an offset inside the disc.
    const Row rows[] = {{0, DISC_IMAGE_ERROR_NONE},
                        {end, DISC_IMAGE_ERROR_NONE},
                        {end + 1, DISC_IMAGE_ERROR_DISC_UNREADABLE},
                        {UINT64_MAX, DISC_IMAGE_ERROR_DISC_UNREADABLE}};
    unsigned char byte = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.offset);
        // No buffer is needed for zero bytes, so null must not turn into a null-argument error,
        // nor hide the offset's own failure.
        EXPECT_EQ(disc_image_read(reader, row.offset, nullptr, 0), row.expected);
        EXPECT_EQ(disc_image_read(reader, row.offset, &byte, 0), row.expected);
        EXPECT_EQ(cxx.read(row.offset, &byte, 0, error), row.expected == DISC_IMAGE_ERROR_NONE);
    }
    disc_image_close(reader);
}

}  // namespace
