// WDF containers: the checks of the header and of the chunk table, and the disc read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "disc_image/disc_image.h"
#include "fake_source.h"
#include "fixtures.h"
#include "named_case.h"
#include "open_case.h"
#include "writers/wdf.h"

namespace {

using disc_image::Error;
using disc_image::Format;
using disc_image::Reader;
using fixtures::Bytes;
using fixtures::FakeSource;
using fixtures::WdfLayout;
using fixtures::WdfRun;

constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kDataAt = fixtures::kWdfHeaderSize;

// Bytes whose value tells where they came from, so a misplaced read shows.
Bytes pattern(std::size_t size, unsigned char seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(seed + i * 7 + (i >> 8));
    }
    return bytes;
}

// Two runs of a 4 KiB disc, stored one after the other.
WdfLayout two_runs(std::uint32_t version) {
    WdfLayout layout;
    layout.version = version;
    layout.disc_size = 0x1000;
    layout.data = pattern(0x100, 3);
    layout.runs = {{0, kDataAt, 0x80}, {0x800, kDataAt + 0x80, 0x80}};
    return layout;
}

Bytes layout_with(std::uint32_t version, const std::function<void(WdfLayout&)>& change) {
    WdfLayout layout = two_runs(version);
    change(layout);
    return fixtures::wdf_layout(layout);
}

Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

Bytes with_byte(Bytes bytes, std::size_t offset, unsigned char value) {
    bytes[offset] = value;
    return bytes;
}

// --- open --------------------------------------------------------------------------------

using fixtures::fails;
using fixtures::OpenCase;
using fixtures::opens;

class WdfOpen : public testing::TestWithParam<OpenCase> {};

TEST_P(WdfOpen, ChecksHeaderAndChunkTable) {
    fixtures::expect_open(GetParam(), Format::Wdf);
}

// The first read is the reader's probe of the magic, the second the header, the third the
// chunk table.
INSTANTIATE_TEST_SUITE_P(
    Wdf, WdfOpen,
    testing::Values(
        opens("version_1", fixtures::wdf_layout(two_runs(1))),
        opens("version_2", fixtures::wdf_layout(two_runs(2))),
        opens("runs_out_of_order",
              layout_with(2, [](WdfLayout& l) { std::swap(l.runs[0], l.runs[1]); })),
        opens("adjacent_runs", layout_with(2, [](WdfLayout& l) { l.runs[1].disc_offset = 0x80; })),
        opens("runs_sharing_file_bytes",
              layout_with(1, [](WdfLayout& l) { l.runs[1].file_offset = kDataAt; })),
        opens("empty_run_at_the_disc_end", layout_with(2,
                                                       [](WdfLayout& l) {
                                                           l.runs.push_back({0x1000, 0, 0});
                                                       })),
        opens("run_ending_at_the_file_end",
              layout_with(2, [](WdfLayout& l) { l.runs[1].size = 0x80 + 8 + 2 * 24; })),
        opens("larger_version_2_header",
              layout_with(2, [](WdfLayout& l) { l.header_size = kDataAt + 0x100; })),
        opens("no_runs", layout_with(1, [](WdfLayout& l) { l.runs.clear(); })),
        // The file is its header and nothing more: the table of no runs is the header's own
        // magic, at offset 0.
        opens("header_alone_whose_magic_is_an_empty_table", cut(layout_with(2,
                                                                            [](WdfLayout& l) {
                                                                                l.data.clear();
                                                                                l.runs.clear();
                                                                                l.table_offset = 0;
                                                                            }),
                                                                kDataAt)),
        // The run rounded up past the disc's end ends there, so a run that starts at the end
        // overlaps nothing; it holds no byte of the disc.
        opens("run_at_the_disc_end_after_one_rounded_past_it",
              layout_with(2,
                          [](WdfLayout& l) {
                              l.runs[1].disc_offset = 0x1000 - 0x7F;
                              l.runs.push_back({0x1000, kDataAt, 0x10});
                          })),
        fails("header_truncated", cut(fixtures::wdf_layout(two_runs(2)), 0x37),
              Error::WdfHeaderTruncated),
        fails("header_unreadable", fixtures::wdf_layout(two_runs(2)), Error::WdfHeaderUnreadable,
              1),
        fails("magic_invalid", with_byte(fixtures::wdf_layout(two_runs(2)), 7, 'c'),
              Error::WdfMagicInvalid),
        fails("version_0", layout_with(0, [](WdfLayout&) {}), Error::WdfVersionUnsupported),
        fails("version_3", layout_with(3, [](WdfLayout&) {}), Error::WdfVersionUnsupported),
        fails("header_size_below_its_fields",
              layout_with(2, [](WdfLayout& l) { l.header_size = 0x37; }),
              Error::WdfHeaderSizeInvalid),
        fails("header_size_past_the_file",
              layout_with(2, [](WdfLayout& l) { l.header_size = 0x10000; }),
              Error::WdfHeaderSizeInvalid),
        fails("chunk_table_too_large",
              layout_with(2, [](WdfLayout& l) { l.chunk_count = (1 << 20) + 1; }),
              Error::WdfChunkTableTooLarge),
        fails("chunk_table_one_entry_past_the_file",
              layout_with(1, [](WdfLayout& l) { l.chunk_count = 3; }),
              Error::WdfChunkTableOutsideFile),
        fails("chunk_table_one_byte_past_the_file",
              layout_with(2, [](WdfLayout& l) { l.table_offset = kDataAt + 0x100 + 1; }),
              Error::WdfChunkTableOutsideFile),
        fails("chunk_table_at_the_largest_offset",
              layout_with(2, [](WdfLayout& l) { l.table_offset = kTop; }),
              Error::WdfChunkTableOutsideFile),
        fails("chunk_table_unreadable", fixtures::wdf_layout(two_runs(2)),
              Error::WdfChunkTableUnreadable, 2),
        fails("chunk_table_magic_invalid",
              layout_with(2, [](WdfLayout& l) { l.table_magic[0] = 'w'; }),
              Error::WdfChunkTableMagicInvalid),
        fails("run_one_byte_past_the_file",
              layout_with(2, [](WdfLayout& l) { l.runs[1].size = 0x80 + 8 + 2 * 24 + 1; }),
              Error::WdfChunkOutsideFile),
        fails("run_wrapping_past_the_largest_offset",
              layout_with(2, [](WdfLayout& l) { l.runs[0].file_offset = kTop; }),
              Error::WdfChunkOutsideFile),
        fails("run_starting_past_the_disc",
              layout_with(2, [](WdfLayout& l) { l.runs[1].disc_offset = 0x1001; }),
              Error::WdfChunkOutsideDisc),
        fails("run_wrapping_past_the_disc",
              layout_with(1, [](WdfLayout& l) { l.runs[1].disc_offset = kTop; }),
              Error::WdfChunkOutsideDisc),
        fails("empty_run_past_the_disc",
              layout_with(2,
                          [](WdfLayout& l) {
                              l.runs.push_back({0x1001, 0, 0});
                          }),
              Error::WdfChunkOutsideDisc),
        fails("runs_overlapping_by_a_byte",
              layout_with(2, [](WdfLayout& l) { l.runs[1].disc_offset = 0x7F; }),
              Error::WdfChunksOverlap),
        // More runs of one offset than a sort handles without a strict order.
        fails("many_runs_at_one_offset",
              layout_with(2,
                          [](WdfLayout& l) {
                              l.runs.assign(64, {0x100, kDataAt, 1});
                          }),
              Error::WdfChunksOverlap),
        fails("runs_out_of_order_overlapping",
              layout_with(1,
                          [](WdfLayout& l) {
                              l.runs.insert(l.runs.begin(), {0x840, kDataAt, 0x10});
                          }),
              Error::WdfChunksOverlap)),
    fixtures::case_name);

TEST(WdfOpen, UnstatedSizeStillReadsTheTableInBoundedSlices) {
    // A count at the bound of entries that are not there: the source fails the first slice past
    // the file, before the table's whole size is ever allocated.
    const Bytes file = layout_with(2, [](WdfLayout& l) { l.chunk_count = 1 << 20; });
    FakeSource fake(file);
    fake.stated_size = 0;
    Reader reader;
    Error error{};
    EXPECT_FALSE(reader.open(fake.source(), error));
    EXPECT_EQ(error, Error::WdfChunkTableUnreadable);
    ASSERT_EQ(fake.calls.size(), 3u);
    EXPECT_EQ(fake.calls[2].length, 1u << 16);
}

// --- reads ---------------------------------------------------------------------------------

// A disc with stretches the writer stores and holes it leaves out: the system area, zeros,
// data of every byte value, a byte alone among zeros, and zeros to the end.
Bytes test_disc() {
    fixtures::DiscHeader header;
    header.image_size = 0x30000;
    Bytes disc = fixtures::whole_disc(header);
    const Bytes noise = pattern(0x9001, 11);
    std::copy(noise.begin(), noise.end(), disc.begin() + 0x10000);
    disc[0x20000] = 0x5A;
    return disc;
}

// Reads the whole disc through `reader` in pieces of uneven sizes, so that pieces start and end
// inside runs, inside holes and on their edges.
Bytes read_in_pieces(Reader& reader, std::uint64_t size) {
    static constexpr std::uint32_t kPieces[] = {1, 0x37, 0x1000, 7, 0x8001, 0x3FF};
    Bytes all(size);
    std::uint64_t at = 0;
    for (std::size_t i = 0; at < size; ++i) {
        const auto piece = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(kPieces[i % std::size(kPieces)], size - at));
        Error error{};
        EXPECT_TRUE(reader.read(at, &all[at], piece, error)) << "at " << at;
        at += piece;
    }
    return all;
}

struct ReadCase : fixtures::NamedCase {
    std::uint32_t version;
    std::size_t hole;
    bool table_first;
};

class WdfRead : public testing::TestWithParam<ReadCase> {};

TEST_P(WdfRead, DiscReadsBackByteForByte) {
    const ReadCase& c = GetParam();
    const Bytes disc = test_disc();
    FakeSource fake(fixtures::wdf_container(disc, c.version, c.hole, c.table_first));
    Reader reader;
    Error error{};
    ASSERT_TRUE(reader.open(fake.source(), error));
    EXPECT_EQ(reader.disc_size(), disc.size());
    EXPECT_EQ(read_in_pieces(reader, disc.size()), disc);
    unsigned char byte = 0;
    EXPECT_FALSE(reader.read(disc.size(), &byte, 1, error));
    EXPECT_EQ(error, Error::DiscUnreadable);
    EXPECT_EQ(fake.reads_past_stated_size, 0u);
}

INSTANTIATE_TEST_SUITE_P(Wdf, WdfRead,
                         testing::Values(ReadCase{{"version_1"}, 1, 64, false},
                                         ReadCase{{"version_2"}, 2, 64, false},
                                         ReadCase{{"version_2_table_first"}, 2, 64, true},
                                         ReadCase{{"single_zero_bytes_are_holes"}, 2, 1, false},
                                         ReadCase{{"one_run_per_stretch"}, 1, 0x4000, false}),
                         fixtures::case_name);

// A chunk table larger than one slice of it is read slice by slice from where each lies, and no
// further than its end, which is the file's.
TEST(WdfRead, ChunkTableOfManySlicesReadsBack) {
    Bytes disc = test_disc();
    // Runs of three bytes, each followed by one zero byte.
    for (std::size_t at = 0x10000; at < 0x28000; ++at) {
        disc[at] = at % 4 == 3 ? 0 : static_cast<unsigned char>(at % 251 + 1);
    }
    for (const std::uint32_t version : {1u, 2u}) {
        FakeSource fake(fixtures::wdf_container(disc, version, 1));
        Reader reader;
        Error error{};
        ASSERT_TRUE(reader.open(fake.source(), error)) << disc_image::message(error);
        EXPECT_EQ(read_in_pieces(reader, disc.size()), disc) << "version " << version;
        EXPECT_EQ(fake.reads_past_stated_size, 0u);
    }
}

TEST(WdfRead, HolesReadAsZerosWithoutTheSource) {
    FakeSource fake(fixtures::wdf_layout(two_runs(2)));
    Reader reader;
    Error error{};
    ASSERT_TRUE(reader.open(fake.source(), error));
    fake.calls.clear();
    Bytes hole(0x780, 0xEE);
    ASSERT_TRUE(reader.read(0x80, hole.data(), 0x780, error));
    EXPECT_EQ(hole, Bytes(0x780, 0));
    EXPECT_TRUE(fake.calls.empty());
    // Across both runs: one read of each, the hole between them zeros.
    Bytes across(0x800);
    ASSERT_TRUE(reader.read(0x40, across.data(), 0x800, error));
    const Bytes data = pattern(0x100, 3);
    EXPECT_EQ(Bytes(across.begin(), across.begin() + 0x40),
              Bytes(data.begin() + 0x40, data.begin() + 0x80));
    EXPECT_EQ(Bytes(across.begin() + 0x7C0, across.end()),
              Bytes(data.begin() + 0x80, data.begin() + 0xC0));
    EXPECT_EQ(fake.calls,
              (std::vector<fixtures::SourceCall>{{kDataAt + 0x40, 0x40}, {kDataAt + 0x80, 0x40}}));
}

TEST(WdfRead, SourceFailureFailsTheRead) {
    FakeSource fake(fixtures::wdf_layout(two_runs(1)));
    Reader reader;
    Error error{};
    ASSERT_TRUE(reader.open(fake.source(), error));
    fake.fail_from_call = fake.calls.size();
    unsigned char bytes[4] = {};
    EXPECT_FALSE(reader.read(0x7E, bytes, 4, error));
    EXPECT_EQ(error, Error::DiscUnreadable);
}

// wit rounds its last run up to the alignment it writes, past the disc's end when the disc ends
// inside it: such a run serves the disc's bytes up to the end, and nothing past it is read.
TEST(WdfRead, RunRoundedUpPastTheDiscsEndIsReadUpToIt) {
    for (const std::uint32_t version : {1u, 2u}) {
        FakeSource fake(layout_with(version, [](WdfLayout& l) {
            l.runs[1].disc_offset = 0x1000 - 0x7F;
            l.disc_size = 0x1000;
        }));
        Reader reader;
        Error error{};
        ASSERT_TRUE(reader.open(fake.source(), error)) << disc_image::message(error);
        EXPECT_EQ(reader.disc_size(), 0x1000u);
        const Bytes data = pattern(0x100, 3);
        Bytes tail(0x7F, 0xEE);
        fake.calls.clear();
        ASSERT_TRUE(reader.read(0x1000 - 0x7F, tail.data(), 0x7F, error));
        EXPECT_EQ(tail, Bytes(data.begin() + 0x80, data.begin() + 0xFF));
        EXPECT_EQ(fake.calls, (std::vector<fixtures::SourceCall>{{kDataAt + 0x80, 0x7F}}));
        unsigned char byte = 0;
        EXPECT_FALSE(reader.read(0x1000, &byte, 1, error));
    }
}

// A run whose file range wraps past the last 64-bit offset is refused even where the source
// states no size to bound it.
TEST(WdfOpen, RunWrappingPastTheLargestOffsetIsRefusedWithoutAStatedSize) {
    FakeSource fake(layout_with(2, [](WdfLayout& l) { l.runs[0].file_offset = kTop - 0x10; }));
    fake.stated_size = 0;
    Reader reader;
    Error error{};
    EXPECT_FALSE(reader.open(fake.source(), error));
    EXPECT_EQ(error, Error::WdfChunkOutsideFile);
}

TEST(WdfRead, DiscOfSizeZeroReadsNothing) {
    FakeSource fake(layout_with(2, [](WdfLayout& l) {
        l.disc_size = 0;
        l.runs.clear();
    }));
    Reader reader;
    Error error{};
    ASSERT_TRUE(reader.open(fake.source(), error));
    unsigned char byte = 0;
    EXPECT_FALSE(reader.read(0, &byte, 1, error));
    EXPECT_EQ(error, Error::DiscUnreadable);
    // No stated size bounds the read: the container refuses every offset itself.
    EXPECT_FALSE(reader.read(0x10, &byte, 1, error));
    EXPECT_EQ(error, Error::DiscUnreadable);
    EXPECT_TRUE(reader.read(0, &byte, 0, error));
}

// --- inspection ----------------------------------------------------------------------------

TEST(WdfInspect, ReadsTheSameWhateverTheDiscSize) {
    // The header's runs on a disc of 4 MiB and on one of 1.4 GiB.
    std::vector<std::vector<fixtures::SourceCall>> calls;
    for (const std::uint64_t disc_size : {std::uint64_t{4} << 20, std::uint64_t{1459978240}}) {
        const Bytes header = fixtures::disc_header();
        WdfLayout layout;
        layout.disc_size = disc_size;
        layout.data = header;
        layout.runs = {{0, kDataAt, 0x20}, {0x20, kDataAt + 0x20, header.size() - 0x20}};
        FakeSource fake(fixtures::wdf_layout(layout));
        Reader reader;
        disc_image::Info info;
        Error error{};
        ASSERT_TRUE(reader.open(fake.source(), error));
        ASSERT_TRUE(disc_image::inspect(reader, info, error));
        EXPECT_EQ(info.format, Format::Wdf);
        EXPECT_EQ(info.game_id, "GF7E01");
        calls.push_back(fake.calls);
    }
    // The probe, the header, the table, then the disc header's two runs.
    EXPECT_EQ(calls[0].size(), 5u);
    EXPECT_EQ(calls[0], calls[1]);
}

}  // namespace
