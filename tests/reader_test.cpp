// The reader: container detection, the plain read path and the CISO block-mapped read path.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "disc_image/disc_image.h"
#include "fake_source.h"
#include "fixtures.h"
#include "named_case.h"

namespace {

using disc_image::Format;
using disc_image::Reader;
using fixtures::Bytes;
using fixtures::FakeSource;
using fixtures::SourceCall;

constexpr std::uint32_t kHeader = fixtures::kCisoHeaderSize;

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Bytes whose value tells where they came from, so a misplaced read shows.
Bytes pattern(std::size_t size, unsigned char seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(seed + i * 7 + (i >> 8));
    }
    return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

void expect_failed_state(const Reader& reader) {
    EXPECT_EQ(reader.format, Format::Iso);
    EXPECT_EQ(reader.block_size, 0u);
    EXPECT_TRUE(reader.block_map.empty());
}

// --- detection -----------------------------------------------------------------------------

struct DetectCase : fixtures::NamedCase {
    Bytes bytes;
    std::uint64_t stated_size;
    bool reads_fail;
    std::vector<SourceCall> expected_calls;
};

class PlainDetection : public testing::TestWithParam<DetectCase> {};

TEST_P(PlainDetection, OpensAsPlainImage) {
    const DetectCase& c = GetParam();
    FakeSource fake(c.bytes);
    fake.stated_size = c.stated_size;
    if (c.reads_fail) {
        fake.allow = [](std::uint64_t, std::uint32_t) { return false; };
    }
    Reader reader{};
    std::string error = "stale";
    ASSERT_TRUE(reader.open(fake.source(), error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(reader.format, Format::Iso);
    EXPECT_EQ(reader.block_size, 0u);
    EXPECT_TRUE(reader.block_map.empty());
    EXPECT_EQ(fake.calls, c.expected_calls);
}

INSTANTIATE_TEST_SUITE_P(
    Reader, PlainDetection,
    testing::Values(
        DetectCase{"three_bytes_of_the_magic", text("CIS"), 3, false, {}},
        DetectCase{"one_byte", text("C"), 1, false, {}},
        DetectCase{"no_stated_size_and_failing_reads", {}, 0, true, {{0, 4}}},
        DetectCase{"lower_case_magic", text("ciso and more"), 13, false, {{0, 4}}},
        DetectCase{
            "disc_header", fixtures::disc_header(), fixtures::kDiscHeaderSize, false, {{0, 4}}},
        DetectCase{"magic_probe_fails", text("CISO"), 4, true, {{0, 4}}}),
    fixtures::case_name);

TEST(Reader, MissingReadFunctionOrContextIsUnavailable) {
    FakeSource fake(fixtures::disc_header());
    disc_image::Source no_read = fake.source();
    no_read.read = nullptr;
    disc_image::Source no_context = fake.source();
    no_context.context = nullptr;
    for (const disc_image::Source& source : {no_read, no_context}) {
        Reader reader{};
        std::string error;
        EXPECT_FALSE(reader.open(source, error));
        EXPECT_EQ(error, "image source is unavailable");
        expect_failed_state(reader);
        EXPECT_FALSE(reader.read(0, nullptr, 0));
    }
    EXPECT_TRUE(fake.calls.empty());
}

TEST(Reader, UnboundReaderReadsNothing) {
    const Reader reader{};
    unsigned char byte = 0;
    EXPECT_FALSE(reader.read(0, &byte, 1));
    EXPECT_FALSE(reader.read(0, nullptr, 0));
}

TEST(Reader, HandBuiltCisoReaderWithoutABlockSizeReadsNothing) {
    // A Reader is a plain record: a caller may claim a container without opening one. With no
    // block size there is no block to map an offset to, whatever the map says.
    FakeSource fake(fixtures::ciso_container(fixtures::disc_header(), 2048));
    for (const std::size_t map_entries : {std::size_t{0}, fixtures::kCisoMapEntries}) {
        SCOPED_TRACE("map entries " + std::to_string(map_entries));
        Reader reader{};
        reader.source = fake.source();
        reader.format = Format::Ciso;
        reader.block_map.assign(map_entries, 0);
        Bytes buffer(16, 0xEE);
        EXPECT_FALSE(reader.read(0, buffer.data(), 16));
        EXPECT_FALSE(reader.read(4096, buffer.data(), 1));
        EXPECT_FALSE(reader.read(std::numeric_limits<std::uint64_t>::max(), buffer.data(), 1));
        EXPECT_EQ(buffer, Bytes(16, 0xEE));
    }
    EXPECT_TRUE(fake.calls.empty());
}

TEST(Reader, ReopeningStartsAfresh) {
    FakeSource ciso(fixtures::ciso_container(fixtures::disc_header(), 2048));
    FakeSource plain(fixtures::disc_header());
    Reader reader{};
    std::string error;
    ASSERT_TRUE(reader.open(ciso.source(), error));
    ASSERT_EQ(reader.format, Format::Ciso);
    ASSERT_TRUE(reader.open(plain.source(), error));
    EXPECT_EQ(reader.format, Format::Iso);
    EXPECT_EQ(reader.block_size, 0u);
    EXPECT_TRUE(reader.block_map.empty());
    EXPECT_EQ(reader.source.context, &plain);
}

TEST(Reader, FormatNames) {
    EXPECT_STREQ(disc_image::format_name(Format::Iso), "ISO");
    EXPECT_STREQ(disc_image::format_name(Format::Ciso), "CISO");
    EXPECT_STREQ(disc_image::format_name(static_cast<Format>(2)), "ISO");
    EXPECT_STREQ(disc_image::format_name(static_cast<Format>(0xFFFFFFFF)), "ISO");
}

// --- plain reads ---------------------------------------------------------------------------

struct PlainReadCase : fixtures::NamedCase {
    std::uint64_t stated_size;
    std::uint64_t offset;
    std::uint32_t length;
    bool null_buffer;
    bool expected;
    bool reaches_source;
};

class PlainRead : public testing::TestWithParam<PlainReadCase> {};

TEST_P(PlainRead, BoundsAgainstStatedSize) {
    const PlainReadCase& c = GetParam();
    FakeSource fake(pattern(100, 1));
    fake.stated_size = c.stated_size;
    Reader reader{};
    std::string error;
    ASSERT_TRUE(reader.open(fake.source(), error));
    fake.calls.clear();

    Bytes buffer(c.length, 0xEE);
    void* destination = c.null_buffer ? nullptr : buffer.data();
    EXPECT_EQ(reader.read(c.offset, destination, c.length), c.expected);
    if (c.reaches_source) {
        EXPECT_EQ(fake.calls, (std::vector<SourceCall>{{c.offset, c.length}}));
    } else {
        EXPECT_TRUE(fake.calls.empty());
    }
    if (c.expected && !c.null_buffer) {
        EXPECT_EQ(buffer, Bytes(fake.data + c.offset, fake.data + c.offset + c.length));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reader, PlainRead,
    testing::Values(PlainReadCase{"whole_source", 100, 0, 100, false, true, true},
                    PlainReadCase{"tail", 100, 90, 10, false, true, true},
                    PlainReadCase{"empty_read_at_end", 100, 100, 0, false, true, true},
                    PlainReadCase{"empty_read_with_null_buffer", 100, 5, 0, true, true, true},
                    PlainReadCase{"null_buffer", 100, 0, 1, true, false, false},
                    PlainReadCase{"one_past_the_end", 100, 99, 2, false, false, false},
                    PlainReadCase{"offset_past_the_end", 100, 101, 0, false, false, false},
                    PlainReadCase{"largest_offset", 100, std::numeric_limits<std::uint64_t>::max(),
                                  1, false, false, false},
                    // With no stated size the source alone decides.
                    PlainReadCase{"no_stated_size_within", 0, 10, 20, false, true, true},
                    PlainReadCase{"no_stated_size_beyond", 0, 99, 2, false, false, true}),
    fixtures::case_name);

// --- CISO validation -----------------------------------------------------------------------

struct CisoOpenCase : fixtures::NamedCase {
    Bytes container;
    const char* error;  // empty when the container is valid
};

Bytes without_last(Bytes bytes) {
    bytes.pop_back();
    return bytes;
}

Bytes with_byte(Bytes bytes, std::size_t offset, unsigned char value) {
    bytes[offset] = value;
    return bytes;
}

class CisoOpen : public testing::TestWithParam<CisoOpenCase> {};

TEST_P(CisoOpen, ValidatesTheHeader) {
    const CisoOpenCase& c = GetParam();
    FakeSource fake(c.container);
    Reader reader{};
    std::string error = "stale";
    const bool valid = std::string(c.error).empty();
    EXPECT_EQ(reader.open(fake.source(), error), valid);
    EXPECT_EQ(error, c.error);
    if (valid) {
        EXPECT_EQ(reader.format, Format::Ciso);
        EXPECT_EQ(reader.block_map.size(), fixtures::kCisoMapEntries);
    } else {
        expect_failed_state(reader);
    }
}

const Bytes kThreeBlocks = pattern(3 * 1000, 9);
const Bytes kThreeBlockMap = {1, 1, 1};

INSTANTIATE_TEST_SUITE_P(
    Reader, CisoOpen,
    testing::Values(
        CisoOpenCase{"header_one_byte_short", without_last(fixtures::ciso_layout(1000, {}, {})),
                     "CISO header is truncated"},
        CisoOpenCase{"magic_alone", text("CISO"), "CISO header is truncated"},
        CisoOpenCase{"header_only_no_blocks", fixtures::ciso_layout(1000, {}, {}), ""},
        CisoOpenCase{"block_size_zero", fixtures::ciso_layout(0, {1}, pattern(10, 1)),
                     "CISO block size is zero"},
        CisoOpenCase{"first_map_entry_two", fixtures::ciso_layout(1000, {2}, {}),
                     "CISO block map contains an invalid entry"},
        CisoOpenCase{"last_map_entry_ff",
                     with_byte(fixtures::ciso_layout(1000, {}, {}), kHeader - 1, 0xFF),
                     "CISO block map contains an invalid entry"},
        // The map is checked whole before the data is measured.
        CisoOpenCase{"invalid_entry_after_missing_data", fixtures::ciso_layout(1000, {1, 1, 7}, {}),
                     "CISO block map contains an invalid entry"},
        CisoOpenCase{"data_one_byte_short",
                     fixtures::ciso_layout(1000, kThreeBlockMap, without_last(kThreeBlocks)),
                     "CISO block data is truncated"},
        CisoOpenCase{"data_exact", fixtures::ciso_layout(1000, kThreeBlockMap, kThreeBlocks), ""},
        CisoOpenCase{
            "trailing_bytes_ignored",
            fixtures::ciso_layout(1000, kThreeBlockMap, concat({kThreeBlocks, text("xyz")})), ""},
        CisoOpenCase{"largest_block_size_without_blocks", fixtures::ciso_layout(0xFFFFFFFF, {}, {}),
                     ""}),
    fixtures::case_name);

TEST(CisoOpen, HeaderIsOneReadAfterTheMagic) {
    FakeSource fake(fixtures::ciso_layout(1000, kThreeBlockMap, kThreeBlocks));
    Reader reader{};
    std::string error;
    ASSERT_TRUE(reader.open(fake.source(), error));
    EXPECT_EQ(fake.calls, (std::vector<SourceCall>{{0, 4}, {0, kHeader}}));
}

TEST(CisoOpen, TruncatedHeaderIsNotRead) {
    FakeSource fake(text("CISO1234"));
    Reader reader{};
    std::string error;
    EXPECT_FALSE(reader.open(fake.source(), error));
    EXPECT_EQ(fake.calls, (std::vector<SourceCall>{{0, 4}}));
}

TEST(CisoOpen, UnstatedSizeSkipsSizeTestsButNotTheHeaderRead) {
    FakeSource short_file(text("CISO1234"));
    short_file.stated_size = 0;
    Reader reader{};
    std::string error;
    EXPECT_FALSE(reader.open(short_file.source(), error));
    EXPECT_EQ(error, "cannot read CISO header");
    expect_failed_state(reader);

    // The data can't be measured, so a container missing its blocks still opens.
    FakeSource missing_data(fixtures::ciso_layout(1000, kThreeBlockMap, {}));
    missing_data.stated_size = 0;
    EXPECT_TRUE(reader.open(missing_data.source(), error));
    EXPECT_EQ(error, "");
    unsigned char byte = 0;
    EXPECT_FALSE(reader.read(0, &byte, 1));
}

TEST(CisoOpen, MapBecomesDirectIndices) {
    FakeSource fake(fixtures::ciso_layout(4, {0, 1, 0, 0, 1, 1}, pattern(12, 0)));
    Reader reader{};
    std::string error;
    ASSERT_TRUE(reader.open(fake.source(), error));
    EXPECT_EQ(reader.block_size, 4u);
    std::vector<std::int32_t> expected(fixtures::kCisoMapEntries, -1);
    expected[1] = 0;
    expected[4] = 1;
    expected[5] = 2;
    EXPECT_EQ(reader.block_map, expected);
}

TEST(CisoOpen, MapIndicesCountAcrossRunsOfAbsentBlocks) {
    // Stored blocks on both sides of 8-entry boundaries, after long absent runs, and last.
    const std::vector<std::size_t> stored = {7, 8, 100, 4000, fixtures::kCisoMapEntries - 1};
    Bytes map(fixtures::kCisoMapEntries, 0);
    std::vector<std::int32_t> expected(fixtures::kCisoMapEntries, -1);
    for (std::size_t k = 0; k < stored.size(); ++k) {
        map[stored[k]] = 1;
        expected[stored[k]] = static_cast<std::int32_t>(k);
    }
    FakeSource fake(fixtures::ciso_layout(4, map, pattern(4 * stored.size(), 0)));
    Reader reader{};
    std::string error;
    ASSERT_TRUE(reader.open(fake.source(), error));
    EXPECT_EQ(reader.block_map, expected);
}

// --- CISO reads ----------------------------------------------------------------------------

// A container of block size 4 whose logical blocks 0, 2 and 3 are stored; 1 and 4+ are not.
class CisoRead : public testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(reader_.open(fake_.source(), error));
        fake_.calls.clear();
    }

    // The logical image this container holds, for any range.
    Bytes logical(std::uint64_t offset, std::uint32_t length) const {
        Bytes image = concat({Bytes(stored_.begin(), stored_.begin() + 4), Bytes(4, 0),
                              Bytes(stored_.begin() + 4, stored_.end())});
        Bytes out;
        for (std::uint64_t i = offset; i < offset + length; ++i) {
            out.push_back(i < image.size() ? image[i] : 0);
        }
        return out;
    }

    const Bytes stored_ = pattern(12, 0x40);
    FakeSource fake_{fixtures::ciso_layout(4, {1, 0, 1, 1}, stored_)};
    Reader reader_{};
};

TEST_F(CisoRead, SplitsAtBlockBoundariesAndZeroFillsMissingBlocks) {
    struct Case {
        std::uint64_t offset;
        std::uint32_t length;
        std::vector<SourceCall> calls;
    };
    const Case cases[] = {
        {0, 4, {{kHeader, 4}}},
        {1, 2, {{kHeader + 1, 2}}},
        // Stored block 0, then missing block 1, then stored blocks 2 and 3.
        {2, 12, {{kHeader + 2, 2}, {kHeader + 4, 4}, {kHeader + 8, 2}}},
        {4, 4, {}},
        {5, 5, {{kHeader + 4, 2}}},
        {14, 10, {{kHeader + 10, 2}}},
        {16, 100, {}},
        {7, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + " length " + std::to_string(c.length));
        fake_.calls.clear();
        Bytes buffer(c.length, 0xEE);
        ASSERT_TRUE(reader_.read(c.offset, buffer.data(), c.length));
        EXPECT_EQ(buffer, logical(c.offset, c.length));
        EXPECT_EQ(fake_.calls, c.calls);
    }
}

TEST_F(CisoRead, PastTheMapReadsZerosWithoutTheSource) {
    const std::uint64_t past_map = std::uint64_t{fixtures::kCisoMapEntries} * 4;
    for (const std::uint64_t offset :
         {past_map - 1, past_map, past_map * 1000, std::numeric_limits<std::uint64_t>::max() - 7}) {
        Bytes buffer(8, 0xEE);
        EXPECT_TRUE(reader_.read(offset, buffer.data(), 8)) << offset;
        EXPECT_EQ(buffer, Bytes(8, 0)) << offset;
    }
    EXPECT_TRUE(fake_.calls.empty());
}

TEST_F(CisoRead, RangePastTheLargestOffsetFailsInsteadOfWrapping) {
    constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t offset;
        std::uint32_t length;
        bool expected;
    };
    const Case cases[] = {
        {kLast - 6, 8, false},
        {kLast, 2, false},
        // Wrapped, these would run on through stored blocks 0, 2 and 3.
        {kLast - 1, 16, false},
        {kLast - 2, 3, true},
        // The last byte itself is still an offset like any other.
        {kLast, 1, true},
        {kLast - 7, 8, true},
        {kLast, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + " length " + std::to_string(c.length));
        Bytes buffer(c.length, 0xEE);
        EXPECT_EQ(reader_.read(c.offset, buffer.data(), c.length), c.expected);
        if (c.expected) {
            EXPECT_EQ(buffer, Bytes(c.length, 0));
        }
    }
    EXPECT_TRUE(fake_.calls.empty());
}

TEST(CisoReadAtTheTop, LastOffsetStartingABlockStillCannotWrap) {
    // Both sizes divide 2^64 - 1, so the last offset starts a block (with size 4 it ends one) and
    // a wrapped read would resume inside block 0 rather than at its start.
    for (const std::uint32_t block_size : {3u, 0xFFFFFFFFu}) {
        SCOPED_TRACE("block size " + std::to_string(block_size));
        FakeSource fake(fixtures::ciso_layout(block_size, {1}, pattern(3, 9)));
        fake.stated_size = 0;
        Reader reader{};
        std::string error;
        ASSERT_TRUE(reader.open(fake.source(), error)) << error;
        fake.calls.clear();
        Bytes buffer(4, 0xEE);
        EXPECT_FALSE(reader.read(std::numeric_limits<std::uint64_t>::max() - 1, buffer.data(), 4));
        EXPECT_TRUE(fake.calls.empty());
        EXPECT_TRUE(reader.read(std::numeric_limits<std::uint64_t>::max() - 3, buffer.data(), 4));
        EXPECT_EQ(buffer, Bytes(4, 0));
        EXPECT_TRUE(fake.calls.empty());
    }
}

TEST_F(CisoRead, NullBufferOnlyForEmptyReads) {
    EXPECT_TRUE(reader_.read(0, nullptr, 0));
    EXPECT_FALSE(reader_.read(0, nullptr, 1));
    EXPECT_TRUE(fake_.calls.empty());
}

TEST_F(CisoRead, SourceFailureFailsTheRead) {
    fake_.allow = [](std::uint64_t offset, std::uint32_t) { return offset < kHeader + 8; };
    Bytes buffer(16, 0);
    EXPECT_TRUE(reader_.read(0, buffer.data(), 12));
    EXPECT_FALSE(reader_.read(0, buffer.data(), 16));
}

TEST_F(CisoRead, StoredBlockBeyondStatedSizeFailsWithoutTheSource) {
    // Opened while the data was there; the size the source states now ends inside block 3.
    reader_.source.size = kHeader + 10;
    Bytes buffer(4, 0);
    EXPECT_TRUE(reader_.read(8, buffer.data(), 2));
    fake_.calls.clear();
    EXPECT_FALSE(reader_.read(12, buffer.data(), 4));
    EXPECT_TRUE(fake_.calls.empty());
}

TEST(CisoReadLargestBlockSize, OffsetsPastFourGibMapExactly) {
    // Blocks of the largest 32-bit size put stored data past 4 GiB in the source: it keeps only
    // the header in memory and gives every later byte the low byte of its offset.
    constexpr std::uint64_t kBlock = 0xFFFFFFFF;
    FakeSource large(fixtures::ciso_layout(0xFFFFFFFF, {1, 1}, {}));
    large.stated_size = kHeader + 2 * kBlock;
    large.offset_bytes_beyond = true;
    Reader reader{};
    std::string error;
    ASSERT_TRUE(reader.open(large.source(), error)) << error;
    large.calls.clear();

    // The end of block 0 and the start of block 1, then the end of block 1 and missing block 2.
    Bytes buffer(0x20, 0xEE);
    ASSERT_TRUE(reader.read(kBlock - 0x10, buffer.data(), 0x20));
    Bytes expected;
    for (std::uint64_t at = kHeader + kBlock - 0x10; at < kHeader + kBlock + 0x10; ++at) {
        expected.push_back(static_cast<unsigned char>(at));
    }
    EXPECT_EQ(buffer, expected);
    ASSERT_TRUE(reader.read(2 * kBlock - 1, buffer.data(), 2));
    EXPECT_EQ(buffer[0], static_cast<unsigned char>(kHeader + 2 * kBlock - 1));
    EXPECT_EQ(buffer[1], 0);
    EXPECT_EQ(large.calls, (std::vector<SourceCall>{{kHeader + kBlock - 0x10, 0x10},
                                                    {kHeader + kBlock, 0x10},
                                                    {kHeader + 2 * kBlock - 1, 1}}));
}

TEST(CisoReadOddBlockSizes, EveryByteMapsToItsBlock) {
    const Bytes image = pattern(5000, 3);
    for (const std::uint32_t block_size : {1u, 3u, 7u, 1000u, 4096u, 5000u, 6000u}) {
        SCOPED_TRACE("block size " + std::to_string(block_size));
        Bytes sparse = image;
        // Knock out every other block so stored and missing blocks alternate.
        for (std::size_t start = block_size; start < sparse.size(); start += 2 * block_size) {
            std::fill_n(sparse.begin() + start,
                        std::min<std::size_t>(block_size, sparse.size() - start), 0);
        }
        if (sparse.size() / block_size > fixtures::kCisoMapEntries) {
            continue;
        }
        FakeSource fake(fixtures::ciso_container(sparse, block_size));
        Reader reader{};
        std::string error;
        ASSERT_TRUE(reader.open(fake.source(), error)) << error;
        Bytes whole(sparse.size() + 17, 0xEE);
        ASSERT_TRUE(reader.read(0, whole.data(), static_cast<std::uint32_t>(whole.size())));
        EXPECT_EQ(Bytes(whole.begin(), whole.begin() + sparse.size()), sparse);
        EXPECT_EQ(Bytes(whole.begin() + sparse.size(), whole.end()), Bytes(17, 0));
        for (const std::uint64_t offset : {1ull, 999ull, 2500ull, 4999ull}) {
            unsigned char byte = 0xEE;
            ASSERT_TRUE(reader.read(offset, &byte, 1));
            EXPECT_EQ(byte, sparse[offset]) << offset;
        }
    }
}

}  // namespace
