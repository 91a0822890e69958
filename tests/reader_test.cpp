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
#include "writers/wia.h"

namespace {

using disc_image::Error;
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

// Reads through `reader`; a plain image or a CISO container fails a read for one reason only.
bool read_ok(Reader& reader, std::uint64_t offset, void* buffer, std::uint32_t length) {
    Error error = Error::WrongGame;
    const bool ok = reader.read(offset, buffer, length, error);
    EXPECT_EQ(error, ok ? Error::None : Error::DiscUnreadable);
    return ok;
}

// A reader whose open failed reads nothing, not even the source's bytes as a plain image.
void expect_failed_state(Reader& reader, FakeSource& fake) {
    EXPECT_EQ(reader.format(), Format::Iso);
    EXPECT_EQ(reader.disc_size(), 0u);
    const std::size_t calls = fake.calls.size();
    unsigned char bytes[4] = {};
    EXPECT_FALSE(read_ok(reader, 0, bytes, 4));
    EXPECT_FALSE(read_ok(reader, 0, nullptr, 0));
    EXPECT_EQ(fake.calls.size(), calls);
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
    Error error = Error::WrongGame;
    ASSERT_TRUE(reader.open(fake.source(), error));
    EXPECT_EQ(error, Error::None);
    EXPECT_EQ(reader.format(), Format::Iso);
    EXPECT_EQ(reader.disc_size(), c.stated_size);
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
            "disc_header", fixtures::disc_header(), fixtures::kDiscHeaderSize, false, {{0, 4}}}),
    fixtures::case_name);

TEST(Reader, MissingReadFunctionOrContextIsUnavailable) {
    FakeSource fake(fixtures::disc_header());
    disc_image::Source no_read = fake.source();
    no_read.read = nullptr;
    disc_image::Source no_context = fake.source();
    no_context.context = nullptr;
    for (const disc_image::Source& source : {no_read, no_context}) {
        Reader reader{};
        Error error{};
        EXPECT_FALSE(reader.open(source, error));
        EXPECT_EQ(error, Error::SourceUnavailable);
        expect_failed_state(reader, fake);
        EXPECT_FALSE(read_ok(reader, 0, nullptr, 0));
    }
    EXPECT_TRUE(fake.calls.empty());
}

TEST(Reader, UnboundReaderReadsNothing) {
    Reader reader;
    unsigned char byte = 0;
    EXPECT_FALSE(read_ok(reader, 0, &byte, 1));
    EXPECT_FALSE(read_ok(reader, 0, nullptr, 0));
}

TEST(Reader, FailedCisoReadsNothingAtAll) {
    // Its first bytes are readable, but a container that failed its checks is no plain image.
    FakeSource fake(fixtures::ciso_layout(0, {1}, pattern(10, 1)));
    Reader reader;
    Error error{};
    ASSERT_FALSE(reader.open(fake.source(), error));
    EXPECT_EQ(error, Error::CisoBlockSizeZero);
    expect_failed_state(reader, fake);
}

TEST(Reader, MovedReaderKeepsItsImage) {
    FakeSource fake(fixtures::ciso_container(fixtures::disc_header(), 2048));
    Reader reader;
    Error error{};
    ASSERT_TRUE(reader.open(fake.source(), error));
    Reader moved = std::move(reader);
    EXPECT_EQ(moved.format(), Format::Ciso);
    Bytes header(fixtures::kDiscHeaderSize);
    ASSERT_TRUE(read_ok(moved, 0, header.data(), fixtures::kDiscHeaderSize));
    EXPECT_EQ(header, fixtures::disc_header());
}

TEST(Reader, ReopeningStartsAfresh) {
    FakeSource ciso(fixtures::ciso_container(fixtures::disc_header(), 2048));
    FakeSource plain(fixtures::disc_header());
    Reader reader{};
    Error error{};
    ASSERT_TRUE(reader.open(ciso.source(), error));
    ASSERT_EQ(reader.format(), Format::Ciso);
    ASSERT_TRUE(reader.open(plain.source(), error));
    EXPECT_EQ(reader.format(), Format::Iso);
    EXPECT_EQ(reader.disc_size(), fixtures::kDiscHeaderSize);
    ciso.calls.clear();
    Bytes header(fixtures::kDiscHeaderSize);
    ASSERT_TRUE(read_ok(reader, 0, header.data(), fixtures::kDiscHeaderSize));
    EXPECT_EQ(header, fixtures::disc_header());
    EXPECT_TRUE(ciso.calls.empty());
}

TEST(Reader, UnopenedReaderStatesNoDisc) {
    const Reader reader;
    EXPECT_EQ(reader.disc_size(), 0u);
    EXPECT_EQ(reader.format(), Format::Iso);
}

// A reopen that fails leaves nothing of the image opened before it.
TEST(Reader, ReopeningWithAnUnusableSourceAfterAGoodOpenReadsNothing) {
    fixtures::DiscHeader header;
    header.image_size = 0x10000;
    const Bytes disc = fixtures::whole_disc(header);
    for (const Bytes& file : {fixtures::wia_container(disc, 0x8000, true),
                              fixtures::ciso_container(disc, 2048), disc}) {
        FakeSource good(file);
        FakeSource unused(file);
        disc_image::Source no_read = unused.source();
        no_read.read = nullptr;
        for (const disc_image::Source& unusable : {disc_image::Source{}, no_read}) {
            Reader reader;
            Error error{};
            ASSERT_TRUE(reader.open(good.source(), error));
            EXPECT_FALSE(reader.open(unusable, error));
            EXPECT_EQ(error, Error::SourceUnavailable);
            expect_failed_state(reader, good);
        }
        EXPECT_TRUE(unused.calls.empty());
    }
}

// A file that grew after its size was taken reads as the size it stated: nothing past it is
// asked of the source.
TEST(Reader, FileThatGrewReadsAsTheSizeItStated) {
    fixtures::DiscHeader header;
    header.image_size = 0x10000;
    const Bytes disc = fixtures::whole_disc(header);
    const Bytes grown = concat({disc, pattern(0x1000, 3)});
    FakeSource plain(grown.data(), grown.size(), disc.size());
    Reader reader;
    Error error{};
    ASSERT_TRUE(reader.open(plain.source(), error));
    EXPECT_EQ(reader.disc_size(), disc.size());
    Bytes all(disc.size());
    ASSERT_TRUE(read_ok(reader, 0, all.data(), static_cast<std::uint32_t>(all.size())));
    EXPECT_EQ(all, disc);
    unsigned char byte = 0;
    EXPECT_FALSE(read_ok(reader, disc.size(), &byte, 1));

    for (const Bytes& file :
         {fixtures::wia_container(disc, 0x8000, true), fixtures::ciso_container(disc, 2048)}) {
        const Bytes grown_file = concat({file, pattern(0x1000, 4)});
        FakeSource container(grown_file.data(), grown_file.size(), file.size());
        ASSERT_TRUE(reader.open(container.source(), error)) << disc_image::message(error);
        ASSERT_TRUE(read_ok(reader, 0, all.data(), static_cast<std::uint32_t>(all.size())));
        EXPECT_EQ(all, disc);
        EXPECT_EQ(container.reads_past_stated_size, 0u);
    }
    EXPECT_EQ(plain.reads_past_stated_size, 0u);
}

TEST(Reader, FormatNames) {
    EXPECT_STREQ(disc_image::format_name(Format::Iso), "ISO");
    EXPECT_STREQ(disc_image::format_name(Format::Ciso), "CISO");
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
    Error error{};
    ASSERT_TRUE(reader.open(fake.source(), error));
    fake.calls.clear();

    Bytes buffer(c.length, 0xEE);
    void* destination = c.null_buffer ? nullptr : buffer.data();
    EXPECT_EQ(read_ok(reader, c.offset, destination, c.length), c.expected);
    if (c.reaches_source) {
        ASSERT_FALSE(fake.calls.empty());
        EXPECT_EQ(fake.calls.front(), (SourceCall{c.offset, c.length}));
        // A read that fails then looks for the first byte the source will not give, within it.
        if (c.expected) {
            EXPECT_EQ(fake.calls.size(), 1u);
        }
        for (const SourceCall& call : fake.calls) {
            EXPECT_GE(call.offset, c.offset);
            EXPECT_LE(call.offset - c.offset + call.length, c.length);
        }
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
                    PlainReadCase{"no_stated_size_beyond", 0, 99, 2, false, false, true},
                    // The 64-bit range's last byte is an offset like any other, asked of the
                    // source in the one call that reaches it.
                    PlainReadCase{"no_stated_size_last_byte", 0,
                                  std::numeric_limits<std::uint64_t>::max(), 1, false, false, true},
                    PlainReadCase{"no_stated_size_into_last_byte", 0,
                                  std::numeric_limits<std::uint64_t>::max() - 1, 2, false, false,
                                  true}),
    fixtures::case_name);

// --- CISO validation -----------------------------------------------------------------------

struct CisoOpenCase : fixtures::NamedCase {
    Bytes container;
    Error error;  // None when the container is valid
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
    Error error = Error::WrongGame;
    const bool valid = c.error == Error::None;
    EXPECT_EQ(reader.open(fake.source(), error), valid);
    EXPECT_EQ(error, c.error);
    if (valid) {
        EXPECT_EQ(reader.format(), Format::Ciso);
        EXPECT_EQ(reader.disc_size(), 0u);
    } else {
        expect_failed_state(reader, fake);
    }
}

const Bytes kThreeBlocks = pattern(3 * 1000, 9);
const Bytes kThreeBlockMap = {1, 1, 1};

INSTANTIATE_TEST_SUITE_P(
    Reader, CisoOpen,
    testing::Values(
        CisoOpenCase{"header_one_byte_short", without_last(fixtures::ciso_layout(1000, {}, {})),
                     Error::CisoHeaderTruncated},
        CisoOpenCase{"magic_alone", text("CISO"), Error::CisoHeaderTruncated},
        CisoOpenCase{"header_only_no_blocks", fixtures::ciso_layout(1000, {}, {}), Error::None},
        CisoOpenCase{"block_size_zero", fixtures::ciso_layout(0, {1}, pattern(10, 1)),
                     Error::CisoBlockSizeZero},
        CisoOpenCase{"first_map_entry_two", fixtures::ciso_layout(1000, {2}, {}),
                     Error::CisoBlockMapInvalid},
        CisoOpenCase{"last_map_entry_ff",
                     with_byte(fixtures::ciso_layout(1000, {}, {}), kHeader - 1, 0xFF),
                     Error::CisoBlockMapInvalid},
        // The map is checked whole before the data is measured.
        CisoOpenCase{"invalid_entry_after_missing_data", fixtures::ciso_layout(1000, {1, 1, 7}, {}),
                     Error::CisoBlockMapInvalid},
        CisoOpenCase{"data_one_byte_short",
                     fixtures::ciso_layout(1000, kThreeBlockMap, without_last(kThreeBlocks)),
                     Error::CisoBlockDataTruncated},
        CisoOpenCase{"data_exact", fixtures::ciso_layout(1000, kThreeBlockMap, kThreeBlocks),
                     Error::None},
        CisoOpenCase{
            "trailing_bytes_ignored",
            fixtures::ciso_layout(1000, kThreeBlockMap, concat({kThreeBlocks, text("xyz")})),
            Error::None},
        CisoOpenCase{"largest_block_size_without_blocks", fixtures::ciso_layout(0xFFFFFFFF, {}, {}),
                     Error::None}),
    fixtures::case_name);

TEST(CisoOpen, HeaderIsOneReadAfterTheMagic) {
    FakeSource fake(fixtures::ciso_layout(1000, kThreeBlockMap, kThreeBlocks));
    Reader reader{};
    Error error{};
    ASSERT_TRUE(reader.open(fake.source(), error));
    EXPECT_EQ(fake.calls, (std::vector<SourceCall>{{0, 4}, {0, kHeader}}));
}

TEST(CisoOpen, TruncatedHeaderIsNotRead) {
    FakeSource fake(text("CISO1234"));
    Reader reader{};
    Error error{};
    EXPECT_FALSE(reader.open(fake.source(), error));
    EXPECT_EQ(fake.calls, (std::vector<SourceCall>{{0, 4}}));
}

TEST(CisoOpen, UnstatedSizeSkipsSizeTestsButNotTheHeaderRead) {
    FakeSource short_file(text("CISO1234"));
    short_file.stated_size = 0;
    Reader reader{};
    Error error{};
    EXPECT_FALSE(reader.open(short_file.source(), error));
    EXPECT_EQ(error, Error::CisoHeaderUnreadable);
    expect_failed_state(reader, short_file);

    // The data can't be measured, so a container missing its blocks still opens.
    FakeSource missing_data(fixtures::ciso_layout(1000, kThreeBlockMap, {}));
    missing_data.stated_size = 0;
    EXPECT_TRUE(reader.open(missing_data.source(), error));
    EXPECT_EQ(error, Error::None);
    unsigned char byte = 0;
    EXPECT_FALSE(read_ok(reader, 0, &byte, 1));
}

// Each block's bytes, as the container's block of `block_size` at `block` reads them back.
Bytes read_block(Reader& reader, std::uint32_t block_size, std::size_t block) {
    Bytes bytes(block_size, 0xEE);
    EXPECT_TRUE(read_ok(reader, std::uint64_t{block} * block_size, bytes.data(), block_size));
    return bytes;
}

TEST(CisoOpen, EachStoredBlockReadsItsOwnData) {
    // Stored blocks on both sides of 8-entry boundaries, first, after long absent runs, and last.
    const std::vector<std::size_t> stored = {
        0, 1, 4, 5, 7, 8, 100, 4000, 4001, 4008, fixtures::kCisoMapEntries - 1};
    Bytes map(fixtures::kCisoMapEntries, 0);
    for (const std::size_t block : stored) {
        map[block] = 1;
    }
    const Bytes data = pattern(4 * stored.size(), 0);
    FakeSource fake(fixtures::ciso_layout(4, map, data));
    Reader reader;
    Error error{};
    ASSERT_TRUE(reader.open(fake.source(), error));
    for (std::size_t k = 0; k < stored.size(); ++k) {
        SCOPED_TRACE("block " + std::to_string(stored[k]));
        EXPECT_EQ(read_block(reader, 4, stored[k]),
                  Bytes(data.begin() + 4 * k, data.begin() + 4 * k + 4));
    }
    for (const std::size_t absent : {2u, 3u, 6u, 9u, 99u, 101u, 4002u, 4007u, 4009u}) {
        SCOPED_TRACE("block " + std::to_string(absent));
        EXPECT_EQ(read_block(reader, 4, absent), Bytes(4, 0));
    }
}

// --- CISO reads ----------------------------------------------------------------------------

// A container of block size 4 whose logical blocks 0, 2 and 3 are stored; 1 and 4+ are not.
class CisoRead : public testing::Test {
  protected:
    void SetUp() override {
        Error error{};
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
        ASSERT_TRUE(read_ok(reader_, c.offset, buffer.data(), c.length));
        EXPECT_EQ(buffer, logical(c.offset, c.length));
        EXPECT_EQ(fake_.calls, c.calls);
    }
}

// The map's last entry is block 32,759: a read across its end takes the stored block, then zeros.
TEST(CisoReadAtTheMapsEnd, LastMappedBlockThenZeros) {
    for (const std::uint32_t block_size : {4u, 2048u}) {
        Bytes map(fixtures::kCisoMapEntries, 0);
        map.back() = 1;
        const Bytes stored = pattern(block_size, 0x21);
        FakeSource fake(fixtures::ciso_layout(block_size, map, stored));
        Reader reader;
        Error error{};
        ASSERT_TRUE(reader.open(fake.source(), error));
        fake.calls.clear();
        const std::uint64_t past_map = std::uint64_t{fixtures::kCisoMapEntries} * block_size;
        Bytes buffer(2 * block_size, 0xEE);
        ASSERT_TRUE(read_ok(reader, past_map - block_size, buffer.data(), 2 * block_size));
        EXPECT_EQ(buffer, concat({stored, Bytes(block_size, 0)}));
        EXPECT_EQ(fake.calls, (std::vector<SourceCall>{{kHeader, block_size}}));
        ASSERT_TRUE(read_ok(reader, past_map, buffer.data(), block_size));
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + block_size), Bytes(block_size, 0));
    }
}

TEST_F(CisoRead, PastTheMapReadsZerosWithoutTheSource) {
    const std::uint64_t past_map = std::uint64_t{fixtures::kCisoMapEntries} * 4;
    for (const std::uint64_t offset :
         {past_map - 1, past_map, past_map * 1000, std::numeric_limits<std::uint64_t>::max() - 7}) {
        Bytes buffer(8, 0xEE);
        EXPECT_TRUE(read_ok(reader_, offset, buffer.data(), 8)) << offset;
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
        EXPECT_EQ(read_ok(reader_, c.offset, buffer.data(), c.length), c.expected);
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
        Error error{};
        ASSERT_TRUE(reader.open(fake.source(), error)) << disc_image::message(error);
        fake.calls.clear();
        Bytes buffer(4, 0xEE);
        EXPECT_FALSE(
            read_ok(reader, std::numeric_limits<std::uint64_t>::max() - 1, buffer.data(), 4));
        EXPECT_TRUE(fake.calls.empty());
        EXPECT_TRUE(
            read_ok(reader, std::numeric_limits<std::uint64_t>::max() - 3, buffer.data(), 4));
        EXPECT_EQ(buffer, Bytes(4, 0));
        EXPECT_TRUE(fake.calls.empty());
    }
}

// A plain image whose source states no size reads up to the last 64-bit offset through the
// source, its last byte included, and past it nothing.
TEST(PlainReadAtTheTop, LastByteOfTheRangeReachesTheSource) {
    FakeSource fake(pattern(2, 5));
    fake.stated_size = 0;
    fake.offset_bytes_beyond = true;
    Reader reader{};
    Error error{};
    ASSERT_TRUE(reader.open(fake.source(), error)) << disc_image::message(error);
    constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();
    for (const std::uint64_t offset : {kLast, kLast - 7}) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        fake.calls.clear();
        const auto length = static_cast<std::uint32_t>(kLast - offset + 1);
        Bytes buffer(length, 0xEE);
        EXPECT_TRUE(read_ok(reader, offset, buffer.data(), length));
        ASSERT_EQ(fake.calls.size(), 1u);
        EXPECT_EQ(fake.calls[0], (fixtures::SourceCall{offset, length}));
    }
    fake.calls.clear();
    Bytes buffer(2, 0xEE);
    EXPECT_FALSE(read_ok(reader, kLast, buffer.data(), 2));
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(CisoRead, NullBufferOnlyForEmptyReads) {
    EXPECT_TRUE(read_ok(reader_, 0, nullptr, 0));
    EXPECT_FALSE(read_ok(reader_, 0, nullptr, 1));
    EXPECT_TRUE(fake_.calls.empty());
}

TEST_F(CisoRead, SourceFailureFailsTheRead) {
    fake_.allow = [](std::uint64_t offset, std::uint32_t) { return offset < kHeader + 8; };
    Bytes buffer(16, 0);
    EXPECT_TRUE(read_ok(reader_, 0, buffer.data(), 12));
    EXPECT_FALSE(read_ok(reader_, 0, buffer.data(), 16));
}

TEST(CisoReadLargestBlockSize, OffsetsPastFourGibMapExactly) {
    // Blocks of the largest 32-bit size put stored data past 4 GiB in the source: it keeps only
    // the header in memory and gives every later byte the low byte of its offset.
    constexpr std::uint64_t kBlock = 0xFFFFFFFF;
    FakeSource large(fixtures::ciso_layout(0xFFFFFFFF, {1, 1}, {}));
    large.stated_size = kHeader + 2 * kBlock;
    large.offset_bytes_beyond = true;
    Reader reader{};
    Error error{};
    ASSERT_TRUE(reader.open(large.source(), error)) << disc_image::message(error);
    large.calls.clear();

    // The end of block 0 and the start of block 1, then the end of block 1 and missing block 2.
    Bytes buffer(0x20, 0xEE);
    ASSERT_TRUE(read_ok(reader, kBlock - 0x10, buffer.data(), 0x20));
    Bytes expected;
    for (std::uint64_t at = kHeader + kBlock - 0x10; at < kHeader + kBlock + 0x10; ++at) {
        expected.push_back(static_cast<unsigned char>(at));
    }
    EXPECT_EQ(buffer, expected);
    ASSERT_TRUE(read_ok(reader, 2 * kBlock - 1, buffer.data(), 2));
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
        Error error{};
        ASSERT_TRUE(reader.open(fake.source(), error)) << disc_image::message(error);
        Bytes whole(sparse.size() + 17, 0xEE);
        ASSERT_TRUE(read_ok(reader, 0, whole.data(), static_cast<std::uint32_t>(whole.size())));
        EXPECT_EQ(Bytes(whole.begin(), whole.begin() + sparse.size()), sparse);
        EXPECT_EQ(Bytes(whole.begin() + sparse.size(), whole.end()), Bytes(17, 0));
        for (const std::uint64_t offset : {1ull, 999ull, 2500ull, 4999ull}) {
            unsigned char byte = 0xEE;
            ASSERT_TRUE(read_ok(reader, offset, &byte, 1));
            EXPECT_EQ(byte, sparse[offset]) << offset;
        }
    }
}

}  // namespace
