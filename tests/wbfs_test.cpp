// WBFS files: the checks of the header, the disc table and the block table, and the disc read
// back.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "disc_image/disc_image.h"
#include "fake_source.h"
#include "fixtures.h"
#include "named_case.h"
#include "open_case.h"
#include "writers/wbfs.h"

namespace {

using disc_image::Error;
using disc_image::Format;
using disc_image::Reader;
using fixtures::Bytes;
using fixtures::FakeSource;
using fixtures::WbfsOptions;

// The smallest blocks whose block 0 holds a disc slot.
constexpr std::uint32_t kBlock = 1 << 18;

Bytes pattern(std::size_t size, unsigned char seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(seed + i * 7 + (i >> 8));
    }
    return bytes;
}

// A disc of 8 blocks of 256 KiB: the system area, a block of zeros, data across a block edge,
// zeros to the end.
Bytes test_disc() {
    fixtures::DiscHeader header;
    header.image_size = 8 * kBlock;
    Bytes disc = fixtures::whole_disc(header);
    const Bytes noise = pattern(kBlock + 0x123, 5);
    std::copy(noise.begin(), noise.end(), disc.begin() + 2 * kBlock + 0x100);
    return disc;
}

Bytes wbfs(const WbfsOptions& options = {}) {
    return fixtures::wbfs_container(test_disc(), options);
}

Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

Bytes with_byte(Bytes bytes, std::size_t offset, unsigned char value) {
    bytes[offset] = value;
    return bytes;
}

const std::size_t kTableAt = fixtures::wbfs_block_table_offset({});

// --- open --------------------------------------------------------------------------------

using fixtures::fails;
using fixtures::OpenCase;
using fixtures::opens;

class WbfsOpen : public testing::TestWithParam<OpenCase> {};

TEST_P(WbfsOpen, ChecksHeaderAndTables) {
    fixtures::expect_open(GetParam(), Format::Wbfs);
}

// The first read is the reader's probe of the magic, then the header, the disc table and the
// block table.
INSTANTIATE_TEST_SUITE_P(
    Wbfs, WbfsOpen,
    testing::Values(
        opens("sectors_of_512_bytes", wbfs()), opens("sectors_of_32_kib", wbfs({15, 18, 0, false})),
        opens("blocks_of_2_mib_in_the_second_slot", wbfs({10, 21, 1, false})),
        opens("every_block_stored", wbfs({9, 18, 0, true})),
        fails("header_truncated", cut(wbfs(), 11), Error::WbfsHeaderTruncated),
        fails("header_sector_truncated", cut(wbfs(), 511), Error::WbfsHeaderTruncated),
        fails("header_unreadable", wbfs(), Error::WbfsHeaderUnreadable, 1),
        fails("disc_table_unreadable", wbfs(), Error::WbfsHeaderUnreadable, 2),
        fails("sectors_of_256_bytes", with_byte(wbfs(), fixtures::kWbfsSectorShiftField, 8),
              Error::WbfsSectorSizeInvalid),
        // Sectors of one byte hold no header.
        fails("sector_shift_0", with_byte(wbfs(), fixtures::kWbfsSectorShiftField, 0),
              Error::WbfsSectorSizeInvalid),
        // The header sector alone: its disc table is whole, the slot's block table is missing.
        fails("file_of_exactly_512_bytes", cut(wbfs(), 512), Error::WbfsBlockTableTruncated),
        fails("file_of_exactly_512_bytes_without_a_disc",
              with_byte(cut(wbfs(), 512), fixtures::kWbfsDiscTableOffset, 0), Error::WbfsNoDisc),
        fails("sectors_of_64_kib", with_byte(wbfs(), fixtures::kWbfsSectorShiftField, 16),
              Error::WbfsSectorSizeInvalid),
        fails("blocks_smaller_than_a_wii_sector",
              with_byte(wbfs(), fixtures::kWbfsBlockShiftField, 14), Error::WbfsSectorSizeInvalid),
        fails("blocks_of_4_gib", with_byte(wbfs(), fixtures::kWbfsBlockShiftField, 32),
              Error::WbfsSectorSizeInvalid),
        fails("no_disc", with_byte(wbfs(), fixtures::kWbfsDiscTableOffset, 0), Error::WbfsNoDisc),
        fails("block_table_truncated", cut(wbfs(), kTableAt + 1), Error::WbfsBlockTableTruncated),
        fails("block_table_unreadable", wbfs(), Error::WbfsBlockTableUnreadable, 3),
        fails("block_number_past_the_file", with_byte(wbfs(), kTableAt + 1, 0xFF),
              Error::WbfsBlockOutsideFile),
        fails("last_block_one_byte_short", cut(wbfs(), 4 * kBlock - 1),
              Error::WbfsBlockOutsideFile)),
    fixtures::case_name);

// --- reads ---------------------------------------------------------------------------------

Bytes read_in_pieces(Reader& reader, std::uint64_t size) {
    static constexpr std::uint32_t kPieces[] = {1, 0x37, 0x1000, 7, 0x8001, 0x3FF, 0x10000};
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
    WbfsOptions options;
};

class WbfsRead : public testing::TestWithParam<ReadCase> {};

TEST_P(WbfsRead, DiscReadsBackByteForByteThenZerosToTheGameCubeSize) {
    const Bytes disc = test_disc();
    FakeSource fake(fixtures::wbfs_container(disc, GetParam().options));
    Reader reader;
    Error error{};
    ASSERT_TRUE(reader.open(fake.source(), error));
    EXPECT_EQ(reader.disc_size(), fixtures::kWbfsGameCubeDiscSize);
    EXPECT_EQ(read_in_pieces(reader, disc.size()), disc);
    fake.calls.clear();
    Bytes tail(0x10000, 0xEE);
    ASSERT_TRUE(reader.read(fixtures::kWbfsGameCubeDiscSize - tail.size(), tail.data(),
                            static_cast<std::uint32_t>(tail.size()), error));
    EXPECT_EQ(tail, Bytes(tail.size(), 0));
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_FALSE(reader.read(fixtures::kWbfsGameCubeDiscSize - 1, tail.data(), 2, error));
    EXPECT_EQ(error, Error::DiscUnreadable);
    EXPECT_EQ(fake.reads_past_stated_size, 0u);
}

INSTANTIATE_TEST_SUITE_P(Wbfs, WbfsRead,
                         testing::Values(ReadCase{{"blocks_of_256_kib"}, {9, 18, 0, false}},
                                         ReadCase{{"blocks_of_512_kib"}, {9, 19, 0, false}},
                                         ReadCase{{"zero_blocks_stored"}, {12, 18, 0, true}},
                                         ReadCase{{"blocks_larger_than_the_disc"},
                                                  {9, 22, 0, false}},
                                         ReadCase{{"third_slot"}, {9, 21, 2, false}}),
                         fixtures::case_name);

TEST(WbfsRead, BlocksNotStoredReadAsZerosWithoutTheSource) {
    FakeSource fake(wbfs());
    Reader reader;
    Error error{};
    ASSERT_TRUE(reader.open(fake.source(), error));
    fake.calls.clear();
    // The second block of the disc holds zeros, so the file does not store it; the data that
    // follows comes from drive block 2.
    Bytes bytes(kBlock + 0x200, 0xEE);
    ASSERT_TRUE(reader.read(kBlock, bytes.data(), static_cast<std::uint32_t>(bytes.size()), error));
    const Bytes disc = test_disc();
    EXPECT_EQ(bytes, Bytes(disc.begin() + kBlock, disc.begin() + 2 * kBlock + 0x200));
    EXPECT_EQ(fake.calls, (std::vector<fixtures::SourceCall>{{2 * kBlock, 0x200}}));
}

TEST(WbfsRead, SourceFailureFailsTheRead) {
    FakeSource fake(wbfs());
    Reader reader;
    Error error{};
    ASSERT_TRUE(reader.open(fake.source(), error));
    fake.fail_from_call = fake.calls.size();
    unsigned char bytes[4] = {};
    EXPECT_FALSE(reader.read(0, bytes, 4, error));
    EXPECT_EQ(error, Error::DiscUnreadable);
}

// A drive that holds another disc before the GameCube disc: the GameCube disc is the one read,
// and a drive of other discs alone reads its first.
TEST(WbfsRead, GameCubeDiscIsFoundAmongOtherDiscs) {
    fixtures::DiscHeader header;
    header.image_size = 0x40000;
    const Bytes disc = fixtures::whole_disc(header);
    const WbfsOptions options{9, 21, 2, false};
    Bytes file = fixtures::wbfs_container(disc, options);
    file[fixtures::kWbfsDiscTableOffset + 0] = 1;  // a disc whose header copy is not GameCube's
    file[fixtures::kWbfsDiscTableOffset + 1] = 1;
    FakeSource fake(file);
    Reader reader;
    Error error{};
    ASSERT_TRUE(reader.open(fake.source(), error)) << disc_image::message(error);
    disc_image::Info info;
    ASSERT_TRUE(disc_image::inspect(reader, info, error)) << disc_image::message(error);
    EXPECT_EQ(info.game_id, "GF7E01");

    // Without a GameCube disc's copy anywhere, the first disc is read: its empty table is zeros.
    Bytes no_copy = file;
    const std::size_t slot2_copy =
        fixtures::wbfs_block_table_offset(options) - fixtures::kWbfsDiscHeaderCopySize;
    std::fill_n(no_copy.begin() + static_cast<std::ptrdiff_t>(slot2_copy), 0x20, 0);
    FakeSource other(no_copy);
    ASSERT_TRUE(reader.open(other.source(), error));
    EXPECT_FALSE(disc_image::inspect(reader, info, error));
    EXPECT_EQ(error, Error::NotGameCubeDisc);
}

// --- inspection ----------------------------------------------------------------------------

TEST(WbfsInspect, ReadsTheSameWhateverTheDiscHolds) {
    // A disc of its header alone, and the same with a block stored at the GameCube disc's end.
    const WbfsOptions options{9, 21, 0, false};
    const Bytes small = fixtures::wbfs_container(fixtures::disc_header(), options);
    Bytes large = small;
    const std::size_t last_entry = fixtures::wbfs_block_table_offset(options) +
                                   2 * ((fixtures::kWbfsGameCubeDiscSize >> options.block_shift));
    large[last_entry + 1] = 1;
    std::vector<std::vector<fixtures::SourceCall>> calls;
    for (const Bytes* file : {&small, static_cast<const Bytes*>(&large)}) {
        FakeSource fake(*file);
        Reader reader;
        disc_image::Info info;
        Error error{};
        ASSERT_TRUE(reader.open(fake.source(), error));
        ASSERT_TRUE(disc_image::inspect(reader, info, error));
        EXPECT_EQ(info.format, Format::Wbfs);
        calls.push_back(fake.calls);
    }
    // The probe, the header, the disc table, the block table, the disc header.
    EXPECT_EQ(calls[0].size(), 5u);
    EXPECT_EQ(calls[0], calls[1]);
}

}  // namespace

namespace {

// The block table's last entry, the block that holds a GameCube disc's last byte, is read like
// every other.
TEST(WbfsRead, LastBlockOfTheGameCubeDiscReadsFromItsEntry) {
    Bytes file = wbfs();
    const std::uint64_t last_block = (fixtures::kWbfsGameCubeDiscSize - 1) / kBlock;
    const auto stored_as = static_cast<std::uint16_t>(file.size() / kBlock);
    const Bytes last = pattern(kBlock, 0x77);
    file.insert(file.end(), last.begin(), last.end());
    fixtures::store_be16(file, kTableAt + 2 * last_block, stored_as);
    FakeSource fake(file);
    Reader reader;
    Error error{};
    ASSERT_TRUE(reader.open(fake.source(), error)) << disc_image::message(error);
    const std::uint64_t start = last_block * kBlock;
    const auto length = static_cast<std::uint32_t>(fixtures::kWbfsGameCubeDiscSize - start);
    Bytes tail(length);
    ASSERT_TRUE(reader.read(start, tail.data(), length, error)) << disc_image::message(error);
    EXPECT_EQ(tail, Bytes(last.begin(), last.begin() + length));
    // The entry before it is not stored.
    unsigned char byte = 0xEE;
    ASSERT_TRUE(reader.read(start - 1, &byte, 1, error));
    EXPECT_EQ(byte, 0);
}

}  // namespace
