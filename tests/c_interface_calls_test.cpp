// The C interface's calls on images of every container, built by the fixtures: a progress
// callback that closes its handle, the verdicts of disc_image_verify, the failure that
// disc_image_get_last_failure hands to C (against the C++ Reader's), and the digest's MD5 flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "disc_image/disc_image.h"
#include "disc_image/disc_image_c.h"
#include "fixtures.h"
#include "named_case.h"
#include "writers/gcz.h"
#include "writers/wbfs.h"
#include "writers/wdf.h"
#include "writers/wia.h"

namespace {

using fixtures::Bytes;

constexpr std::uint64_t kWholeDisc = disc_image::kGameCubeDiscSize;

// An image in memory as concurrent C callbacks: zeros past its bytes up to the size it states,
// and a read that `fails` names fails.
struct MemoryImage {
    Bytes bytes;
    std::uint64_t size = 0;
    std::function<bool(std::uint64_t offset, std::uint32_t length)> fails;

    explicit MemoryImage(Bytes image, std::uint64_t stated = 0)
        : bytes(std::move(image)), size(stated != 0 ? stated : bytes.size()) {}

    static int read(void* context, std::uint64_t offset, void* buffer, std::uint32_t length) {
        const auto& image = *static_cast<const MemoryImage*>(context);
        if (offset > image.size || length > image.size - offset ||
            (image.fails && image.fails(offset, length))) {
            return 0;
        }
        auto* out = static_cast<unsigned char*>(buffer);
        std::fill(out, out + length, 0);
        if (offset < image.bytes.size()) {
            const auto held = static_cast<std::size_t>(
                std::min<std::uint64_t>(length, image.bytes.size() - offset));
            std::memcpy(out, image.bytes.data() + offset, held);
        }
        return 1;
    }

    static bool read_cxx(void* context, std::uint64_t offset, void* buffer, std::uint32_t length) {
        return read(context, offset, buffer, length) != 0;
    }

    disc_image_reader* open() {
        disc_image_reader* reader = nullptr;
        EXPECT_EQ(disc_image_open_concurrent_callbacks(this, size, &MemoryImage::read, &reader),
                  DISC_IMAGE_ERROR_NONE);
        return reader;
    }

    // The C++ Reader over the same bytes, to compare with.
    void open(disc_image::Reader& reader) {
        disc_image::Error error = disc_image::Error::None;
        ASSERT_TRUE(reader.open(disc_image::Source{this, size, &MemoryImage::read_cxx},
                                disc_image::Concurrency::Concurrent, error))
            << disc_image::message(error);
    }
};

Bytes padded_disc(std::size_t size) {
    fixtures::DiscHeader header;
    header.image_size = size;
    return fixtures::junk_padded_disc(header);
}

// Every container, with a disc of 16 MiB: GCZ's blocks of 8 MiB among them, which each reader
// decodes in steps.
struct ContainerCase : fixtures::NamedCase {
    Bytes (*file)(const Bytes& disc);
};

const Bytes& sixteen_mib_disc() {
    static const Bytes disc = padded_disc(16 << 20);
    return disc;
}

const ContainerCase kContainers[] = {
    {{"iso"}, [](const Bytes& disc) { return disc; }},
    {{"ciso"}, [](const Bytes& disc) { return fixtures::ciso_container(disc, 0x8000); }},
    {{"gcz_16_kib"}, [](const Bytes& disc) { return fixtures::gcz_container(disc, 0x4000); }},
    {{"gcz_8_mib"}, [](const Bytes& disc) { return fixtures::gcz_container(disc, 8 << 20); }},
    {{"wdf"}, [](const Bytes& disc) { return fixtures::wdf_container(disc, 1); }},
    {{"wbfs"}, [](const Bytes& disc) { return fixtures::wbfs_container(disc); }},
    {{"wia"}, [](const Bytes& disc) { return fixtures::wia_container(disc, 0x200000); }},
    {{"rvz"}, [](const Bytes& disc) { return fixtures::wia_container(disc, 0x8000, true); }},
};

// A progress callback that closes the handle it is told about, then answers `go_on`.
struct Closer {
    disc_image_reader* reader;
    int go_on;
    int calls = 0;

    static int close(void* context, std::uint64_t, std::uint64_t) {
        auto& self = *static_cast<Closer*>(context);
        ++self.calls;
        disc_image_close(self.reader);
        return self.go_on;
    }
};

class CloseFromProgress : public testing::TestWithParam<ContainerCase> {};

// Whatever the progress answers after closing, the digest stops at once and the handle is freed
// as it returns; a use of it after the close would show under AddressSanitizer, a handle never
// freed under LeakSanitizer.
TEST_P(CloseFromProgress, StopsTheDigestAndFreesTheHandleAsItReturns) {
    MemoryImage image(GetParam().file(sixteen_mib_disc()));
    for (const std::uint32_t threads : {1u, 2u, 3u, 8u}) {
        for (const int go_on : {0, 1}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, answering " << go_on);
            Closer closer{image.open(), go_on};
            ASSERT_NE(closer.reader, nullptr);
            disc_image_digest digest;
            std::memset(&digest, 0xA5, sizeof digest);
            const disc_image_digest untouched = digest;
            EXPECT_EQ(
                disc_image_digest_disc(closer.reader, threads, 0, &Closer::close, &closer, &digest),
                DISC_IMAGE_ERROR_DIGEST_STOPPED);
            EXPECT_EQ(closer.calls, 1);
            EXPECT_EQ(std::memcmp(&digest, &untouched, sizeof digest), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DigestInC, CloseFromProgress, testing::ValuesIn(kContainers),
                         fixtures::case_name);

// A whole disc of the good dump's size: the expected disc's header, then zeros.
MemoryImage whole_disc_of_zeros() {
    return MemoryImage(fixtures::disc_header(), kWholeDisc);
}

// The progress of a verification, and where it closes the handle: at its `close_at`th call.
struct Watched {
    disc_image_reader* reader = nullptr;
    int close_at = 0;  // 0: never
    std::vector<std::uint64_t> done;
    std::uint64_t total = 0;

    static int tell(void* context, std::uint64_t done, std::uint64_t total) {
        auto& self = *static_cast<Watched*>(context);
        self.done.push_back(done);
        self.total = total;
        if (static_cast<int>(self.done.size()) == self.close_at) {
            disc_image_close(self.reader);
        }
        return 1;
    }
};

TEST(DigestInCVerify, AClosingProgressStopsItBeforeOrDuringTheDigest) {
    MemoryImage image = whole_disc_of_zeros();
    for (const int close_at : {1, 2}) {
        SCOPED_TRACE(close_at);
        Watched watched;
        watched.reader = image.open();
        watched.close_at = close_at;
        disc_image_verdict verdict;
        EXPECT_EQ(disc_image_verify(watched.reader, 2, 0, &Watched::tell, &watched, &verdict),
                  DISC_IMAGE_ERROR_DIGEST_STOPPED);
        EXPECT_EQ(watched.done.size(), static_cast<std::size_t>(close_at));
        EXPECT_EQ(watched.done.front(), 0u) << "told of the digest's start first";
        EXPECT_STREQ(verdict.info.game_id, "GF7E01");
        EXPECT_EQ(verdict.digest.size, 0u);
        EXPECT_EQ(verdict.dump, nullptr);
    }
}

struct VerdictCase : fixtures::NamedCase {
    MemoryImage (*image)();
    disc_image_error error;
    const char* game_id;  // the verdict's, "" when the disc was not inspected
    bool digested;        // the digest was filled in, and the progress told
};

class CVerdict : public testing::TestWithParam<VerdictCase> {};

// The hashes of the expected disc's header followed by zeros to the size of a whole disc, as
// Python's hashlib and zlib give them.
constexpr std::uint32_t kHeaderAndZerosCrc32 = 0xb98c8c60;
constexpr char kHeaderAndZerosSha1[] = "88a9d94357427367c5994cfea5ba8ca1c7ad16d1";

TEST_P(CVerdict, IsTheToolsVerdict) {
    MemoryImage image = GetParam().image();
    disc_image_reader* reader = image.open();
    ASSERT_NE(reader, nullptr);
    Watched watched;
    disc_image_verdict verdict;
    std::memset(&verdict, 0xA5, sizeof verdict);
    EXPECT_EQ(disc_image_verify(reader, 0, 0, &Watched::tell, &watched, &verdict),
              GetParam().error);
    EXPECT_STREQ(verdict.info.game_id, GetParam().game_id);
    EXPECT_EQ(verdict.dump, nullptr) << "no test image is the good dump";
    if (!GetParam().digested) {
        EXPECT_EQ(watched.done, std::vector<std::uint64_t>{}) << "nothing shown before the digest";
        EXPECT_EQ(verdict.digest.size, 0u);
        disc_image_close(reader);
        return;
    }
    ASSERT_FALSE(watched.done.empty());
    EXPECT_EQ(watched.done.front(), 0u);
    EXPECT_EQ(watched.done.back(), kWholeDisc);
    EXPECT_EQ(watched.total, kWholeDisc);
    EXPECT_EQ(verdict.digest.size, kWholeDisc);
    EXPECT_EQ(verdict.digest.crc32, kHeaderAndZerosCrc32);
    EXPECT_EQ(fixtures::hex(verdict.digest.sha1), kHeaderAndZerosSha1);
    EXPECT_EQ(verdict.digest.has_md5, 0u);
    EXPECT_EQ(disc_image_find_good_dump(&verdict.digest), nullptr);
    disc_image_close(reader);
}

MemoryImage with_mark(std::uint64_t size) {
    Bytes disc = fixtures::disc_header();
    const unsigned char mark[] = {'N', 'K', 'I', 'T'};
    std::copy(std::begin(mark), std::end(mark), disc.begin() + 0x200);
    return MemoryImage(disc, size);
}

INSTANTIATE_TEST_SUITE_P(
    Verdicts, CVerdict,
    testing::Values(VerdictCase{{"other_game"},
                                [] {
                                    fixtures::DiscHeader header;
                                    header.game_id = "GALE01";
                                    return MemoryImage(fixtures::disc_header(header), kWholeDisc);
                                },
                                DISC_IMAGE_ERROR_WRONG_GAME,
                                "",
                                false},
                    // The mark comes before the size: an NKit image is never a whole disc.
                    VerdictCase{{"nkit_mark_on_a_small_disc"},
                                [] { return with_mark(1 << 20); },
                                DISC_IMAGE_ERROR_DISC_IS_NKIT,
                                "GF7E01",
                                false},
                    VerdictCase{{"nkit_mark_on_a_whole_disc"},
                                [] { return with_mark(kWholeDisc); },
                                DISC_IMAGE_ERROR_DISC_IS_NKIT,
                                "GF7E01",
                                false},
                    VerdictCase{{"small_disc"},
                                [] { return MemoryImage(padded_disc(1 << 20)); },
                                DISC_IMAGE_ERROR_DISC_SIZE_MISMATCH,
                                "GF7E01",
                                false},
                    VerdictCase{{"whole_disc_of_zeros"},
                                whole_disc_of_zeros,
                                DISC_IMAGE_ERROR_DISC_NOT_GOOD_DUMP,
                                "GF7E01",
                                true}),
    fixtures::case_name);

// The failure a C caller is handed, field by field, against the C++ Reader's for the same reads.
void expect_same_failure(disc_image_reader* reader, const disc_image::Reader& cxx) {
    disc_image_read_failure failure;
    std::memset(&failure, 0xA5, sizeof failure);
    ASSERT_EQ(disc_image_get_last_failure(reader, &failure), DISC_IMAGE_ERROR_NONE);
    const disc_image::ReadFailure expected = cxx.last_failure();
    EXPECT_EQ(failure.error, static_cast<disc_image_error>(expected.error));
    EXPECT_EQ(failure.offset, expected.offset);
    EXPECT_EQ(failure.block, expected.block);
    EXPECT_EQ(failure.in_block, expected.in_block ? 1u : 0u);
}

struct FailureCase : fixtures::NamedCase {
    MemoryImage (*image)();
    std::uint64_t read_offset;  // a read of 0x100 bytes from here fails
    disc_image_error error;
    std::uint32_t in_block;
    std::uint64_t block;
};

class CLastFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(CLastFailure, IsTheReadersFailureFieldByField) {
    MemoryImage image = GetParam().image();
    disc_image_reader* reader = image.open();
    ASSERT_NE(reader, nullptr);
    disc_image::Reader cxx;
    image.open(cxx);

    disc_image_read_failure failure;
    ASSERT_EQ(disc_image_get_last_failure(reader, &failure), DISC_IMAGE_ERROR_NONE);
    EXPECT_EQ(failure.error, DISC_IMAGE_ERROR_NONE);
    EXPECT_EQ(failure.in_block, 0u);

    const std::uint64_t offset = GetParam().read_offset;
    unsigned char bytes[0x100];
    EXPECT_EQ(disc_image_read(reader, offset, bytes, sizeof bytes), GetParam().error);
    disc_image::Error error = disc_image::Error::None;
    EXPECT_FALSE(cxx.read(offset, bytes, sizeof bytes, error));
    ASSERT_EQ(disc_image_get_last_failure(reader, &failure), DISC_IMAGE_ERROR_NONE);
    EXPECT_EQ(failure.error, GetParam().error);
    EXPECT_EQ(failure.in_block, GetParam().in_block);
    EXPECT_EQ(failure.block, GetParam().block);
    EXPECT_NE(failure.offset, 0u) << "every failing read here starts past the first block";
    expect_same_failure(reader, cxx);

    // A read that succeeds keeps the failure.
    EXPECT_EQ(disc_image_read(reader, 0, bytes, sizeof bytes), DISC_IMAGE_ERROR_NONE);
    EXPECT_TRUE(cxx.read(0, bytes, sizeof bytes, error));
    expect_same_failure(reader, cxx);

    // A digest on one thread hands the first failure in disc order to both.
    disc_image_digest digest;
    EXPECT_EQ(disc_image_digest_disc(reader, 1, 0, nullptr, nullptr, &digest), GetParam().error);
    disc_image::DigestOptions options;
    options.threads = 1;
    disc_image::Digest cxx_digest;
    EXPECT_FALSE(disc_image::digest(cxx, options, cxx_digest, error));
    expect_same_failure(reader, cxx);
    disc_image_close(reader);
}

constexpr std::uint32_t kGczBlock = 0x4000;

// A GCZ of 16 KiB blocks whose block 3 fails its checksum.
MemoryImage gcz_with_a_bad_block() {
    Bytes file = fixtures::gcz_container(padded_disc(1 << 20), kGczBlock);
    const std::size_t blocks = (1 << 20) / kGczBlock;
    file[fixtures::gcz_checksum_entry(blocks, 3)] ^= 1;
    return MemoryImage(file);
}

// A CISO of 32 KiB blocks whose source fails within the data of block 2, the third stored.
MemoryImage ciso_failing_in_block_2() {
    MemoryImage image(fixtures::ciso_container(padded_disc(1 << 20), 0x8000, true));
    image.fails = [](std::uint64_t offset, std::uint32_t length) {
        constexpr std::uint64_t kBlock2 = fixtures::kCisoHeaderSize + 2 * 0x8000;
        return offset < kBlock2 + 0x8000 && offset + length > kBlock2;
    };
    return image;
}

// A plain image whose source fails from 0x9000 on: no block to name.
MemoryImage plain_failing_past_0x9000() {
    MemoryImage image(padded_disc(1 << 20));
    image.fails = [](std::uint64_t offset, std::uint32_t length) {
        return offset + length > 0x9000;
    };
    return image;
}

INSTANTIATE_TEST_SUITE_P(Failures, CLastFailure,
                         testing::Values(FailureCase{{"gcz_checksum"},
                                                     gcz_with_a_bad_block,
                                                     3 * kGczBlock + 0x80,
                                                     DISC_IMAGE_ERROR_GCZ_BLOCK_CHECKSUM_MISMATCH,
                                                     1,
                                                     3},
                                         FailureCase{{"ciso_source"},
                                                     ciso_failing_in_block_2,
                                                     2 * 0x8000 + 0x100,
                                                     DISC_IMAGE_ERROR_DISC_UNREADABLE,
                                                     1,
                                                     2},
                                         FailureCase{{"plain_source"},
                                                     plain_failing_past_0x9000,
                                                     0x9000,
                                                     DISC_IMAGE_ERROR_DISC_UNREADABLE,
                                                     0,
                                                     0}),
                         fixtures::case_name);

// Any nonzero `md5` asks for the MD5, a negative one too; 0 asks for none.
TEST(CDigest, AsksForTheMd5WithAnyNonzeroFlag) {
    MemoryImage image(padded_disc(1 << 20));
    disc_image::Reader cxx;
    image.open(cxx);
    disc_image::DigestOptions options;
    options.md5 = true;
    disc_image::Digest expected;
    disc_image::Error error = disc_image::Error::None;
    ASSERT_TRUE(disc_image::digest(cxx, options, expected, error));

    disc_image_reader* reader = image.open();
    for (const int md5 : {1, -1, 2}) {
        SCOPED_TRACE(md5);
        disc_image_digest digest{};
        ASSERT_EQ(disc_image_digest_disc(reader, 2, md5, nullptr, nullptr, &digest),
                  DISC_IMAGE_ERROR_NONE);
        EXPECT_EQ(digest.has_md5, 1u);
        EXPECT_EQ(std::memcmp(digest.md5, expected.md5.data(), sizeof digest.md5), 0);
        EXPECT_EQ(digest.crc32, expected.crc32);
    }
    disc_image_digest digest;
    std::memset(&digest, 0xA5, sizeof digest);
    ASSERT_EQ(disc_image_digest_disc(reader, 2, 0, nullptr, nullptr, &digest),
              DISC_IMAGE_ERROR_NONE);
    EXPECT_EQ(digest.has_md5, 0u);
    disc_image_close(reader);
}

}  // namespace
