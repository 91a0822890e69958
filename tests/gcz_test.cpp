// GCZ containers: the checks of the header, the tables and each block, the disc read back byte for
// byte, and what an inspection reads.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "disc_image/disc_image.h"
#include "fake_source.h"
#include "fixtures.h"
#include "named_case.h"
#include "writers/gcz.h"

namespace {

using disc_image::Error;
using disc_image::Format;
using disc_image::Reader;
using fixtures::Bytes;
using fixtures::FakeSource;
using fixtures::GczParts;
using fixtures::GczStore;
using fixtures::SourceCall;

constexpr std::uint32_t kBlock = 0x4000;

// A whole disc of a few blocks and a bit, with a stretch that does not compress and one of zeros.
Bytes mixed_disc(std::size_t size = 5 * kBlock + 123) {
    fixtures::DiscHeader header;
    header.image_size = size;
    Bytes disc = fixtures::whole_disc(header);
    std::mt19937 noise(7);
    const std::size_t noisy_end = std::min(size, std::size_t{3 * kBlock + 99});
    std::generate(disc.begin() + 2 * kBlock - 5, disc.begin() + noisy_end,
                  [&noise] { return static_cast<unsigned char>(noise()); });
    return disc;
}

// Blocks of zeros, which compress to the same bytes, between blocks of noise, stored as is: a
// block inflated once must never stand in for a block stored as is, nor the other way round.
Bytes alternating_disc() {
    Bytes disc = mixed_disc(8 * kBlock);
    std::fill(disc.begin() + kBlock, disc.end(), 0);
    std::mt19937 noise(11);
    for (const std::size_t block : {2u, 5u}) {
        std::generate(disc.begin() + block * kBlock, disc.begin() + (block + 1) * kBlock,
                      [&noise] { return static_cast<unsigned char>(noise()); });
    }
    return disc;
}

Bytes disc_header_of_size(std::size_t size) {
    fixtures::DiscHeader header;
    header.image_size = size;
    return fixtures::disc_header(header);
}

// The error that inspecting `file` ends with, whether opening or reading the header gives it.
Error inspect_error(FakeSource& fake) {
    Reader reader;
    Error error = Error::None;
    if (!reader.open(fake.source(), error)) {
        return error;
    }
    disc_image::Info info;
    return disc_image::inspect(reader, info, error) ? Error::None : error;
}

// --- damaged files --------------------------------------------------------------------------

struct DamageCase : fixtures::NamedCase {
    std::function<Bytes()> file;
    Error expected;
    std::uint64_t stated_size = std::numeric_limits<std::uint64_t>::max();  // max: the file's
};

// A one-block container of the disc header, with `damage` applied to its parts.
DamageCase parts_case(const char* name, std::function<void(GczParts&)> damage, Error expected,
                      GczStore store = GczStore::Compressed) {
    return {{name},
            [damage, store] {
                GczParts parts = fixtures::gcz_parts(mixed_disc(), kBlock, store);
                damage(parts);
                return fixtures::gcz_file(parts);
            },
            expected};
}

// The container of the disc, with `damage` applied to its bytes.
DamageCase bytes_case(const char* name, std::function<void(Bytes&)> damage, Error expected,
                      GczStore store = GczStore::Compressed) {
    return {{name},
            [damage, store] {
                Bytes file = fixtures::gcz_container(mixed_disc(), kBlock, store);
                damage(file);
                return file;
            },
            expected};
}

class GczDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(GczDamage, GivesItsMessage) {
    FakeSource fake(GetParam().file());
    if (GetParam().stated_size != std::numeric_limits<std::uint64_t>::max()) {
        fake.stated_size = GetParam().stated_size;
    }
    EXPECT_EQ(inspect_error(fake), GetParam().expected);
    EXPECT_EQ(fake.reads_past_stated_size, 0u);
}

constexpr std::size_t kBlocks = 6;
const std::size_t kData = fixtures::gcz_data_offset(kBlocks);

INSTANTIATE_TEST_SUITE_P(
    Gcz, GczDamage,
    testing::Values(
        DamageCase{{"magic_alone"},
                   [] {
                       return Bytes{0x01, 0xC0, 0x0B, 0xB1};
                   },
                   Error::GczHeaderTruncated},
        bytes_case(
            "header_one_byte_short", [](Bytes& f) { f.resize(fixtures::kGczHeaderSize - 1); },
            Error::GczHeaderTruncated),
        parts_case(
            "block_size_zero", [](GczParts& p) { p.block_size = 0; }, Error::GczBlockSizeZero),
        parts_case(
            "block_size_past_64_mib", [](GczParts& p) { p.block_size = (64u << 20) + 1; },
            Error::GczBlockSizeTooLarge),
        parts_case(
            "one_block_too_many", [](GczParts& p) { ++p.block_count; },
            Error::GczBlockCountMismatch),
        parts_case(
            "disc_one_byte_past_the_blocks",
            [](GczParts& p) { p.disc_size = std::uint64_t{kBlocks} * kBlock + 1; },
            Error::GczBlockCountMismatch),
        parts_case(
            "disc_a_block_shorter", [](GczParts& p) { p.disc_size -= kBlock; },
            Error::GczBlockCountMismatch),
        bytes_case(
            "table_one_byte_short", [](Bytes& f) { f.resize(kData - 1); },
            Error::GczBlockTableTruncated),
        // A count of 2^32 - 1 one-byte blocks: nothing is allocated for the tables it names.
        parts_case(
            "largest_count_in_a_small_file",
            [](GczParts& p) {
                p.block_size = 1;
                p.block_count = std::numeric_limits<std::uint32_t>::max();
                p.disc_size = p.block_count;
            },
            Error::GczBlockTableTruncated),
        bytes_case(
            "data_one_byte_short", [](Bytes& f) { f.pop_back(); }, Error::GczBlockDataTruncated),
        DamageCase{{"data_size_wraps_without_a_stated_size"},
                   [] {
                       Bytes f = fixtures::gcz_container(mixed_disc(), kBlock);
                       fixtures::store_le64(f, fixtures::kGczCompressedSizeOffset,
                                            std::numeric_limits<std::uint64_t>::max());
                       return f;
                   },
                   Error::GczBlockDataTruncated,
                   0},
        // The largest size whose end still fits in 64 bits: only the source could refuse it,
        // and this one states no size.
        DamageCase{{"data_size_at_the_largest_end_without_a_stated_size"},
                   [] {
                       Bytes f = fixtures::gcz_container(mixed_disc(), kBlock);
                       fixtures::store_le64(f, fixtures::kGczCompressedSizeOffset,
                                            std::numeric_limits<std::uint64_t>::max() - kData);
                       return f;
                   },
                   Error::None,
                   0},
        bytes_case(
            "block_ends_before_it_starts",
            [](Bytes& f) {
                fixtures::store_le64(f, fixtures::gcz_offset_entry(0), f.size() - kData);
            },
            Error::GczBlockOutsideFile),
        bytes_case(
            "next_block_starts_past_the_data",
            [](Bytes& f) {
                fixtures::store_le64(f, fixtures::gcz_offset_entry(1), f.size() - kData + 1);
            },
            Error::GczBlockOutsideFile),
        parts_case(
            "compressed_block_past_zlib_bound",
            [](GczParts& p) { p.blocks[0].stored.resize(2 * kBlock); }, Error::GczBlockTooLarge),
        parts_case(
            "block_as_is_one_byte_long", [](GczParts& p) { p.blocks[0].stored.push_back(0); },
            Error::GczBlockTooLarge, GczStore::AsIs),
        bytes_case(
            "compressed_byte_flipped", [](Bytes& f) { f[kData + 3] ^= 1; },
            Error::GczBlockChecksumMismatch),
        bytes_case(
            "checksum_flipped", [](Bytes& f) { f[fixtures::gcz_checksum_entry(kBlocks, 0)] ^= 1; },
            Error::GczBlockChecksumMismatch),
        bytes_case(
            "byte_as_is_flipped", [](Bytes& f) { f[kData + 0x100] ^= 1; },
            Error::GczBlockChecksumMismatch, GczStore::AsIs),
        parts_case(
            "not_zlib", [](GczParts& p) { p.blocks[0].stored = Bytes(100, 0xA5); },
            Error::GczBlockUndecodable),
        // A zlib header that asks for a preset dictionary, and the dictionary's checksum.
        parts_case(
            "stream_needs_a_dictionary",
            [](GczParts& p) { p.blocks[0].stored = {0x78, 0x20, 0, 0, 0, 1}; },
            Error::GczBlockUndecodable),
        parts_case(
            "empty_compressed_block", [](GczParts& p) { p.blocks[0].stored.clear(); },
            Error::GczBlockUndecodable),
        parts_case(
            "byte_after_the_stream", [](GczParts& p) { p.blocks[0].stored.push_back(0); },
            Error::GczBlockUndecodable),
        parts_case(
            "stream_cut_short", [](GczParts& p) { p.blocks[0].stored.resize(20); },
            Error::GczBlockUndecodable),
        parts_case(
            "inflates_one_byte_short",
            [](GczParts& p) {
                p.blocks[0].stored = fixtures::zlib_compressed(Bytes(kBlock - 1, 0));
            },
            Error::GczBlockLengthMismatch),
        parts_case(
            "inflates_one_byte_long",
            [](GczParts& p) {
                p.blocks[0].stored = fixtures::zlib_compressed(Bytes(kBlock + 1, 0));
            },
            Error::GczBlockLengthMismatch),
        parts_case(
            "as_is_one_byte_short", [](GczParts& p) { p.blocks[0].stored.pop_back(); },
            Error::GczBlockLengthMismatch, GczStore::AsIs),
        // The header's block, the last, is neither the whole block nor cut at the disc's end.
        DamageCase{{"last_block_between_the_disc_end_and_the_block_end"},
                   [] {
                       GczParts p = fixtures::gcz_parts(fixtures::disc_header(), kBlock,
                                                        GczStore::Compressed);
                       p.blocks[0].stored = fixtures::zlib_compressed(
                           disc_header_of_size(fixtures::kDiscHeaderSize + 1));
                       return fixtures::gcz_file(p);
                   },
                   Error::GczBlockLengthMismatch},
        // Well formed, but a disc of no bytes has no header to read.
        parts_case(
            "empty_disc",
            [](GczParts& p) {
                p.disc_size = 0;
                p.block_count = 0;
                p.blocks.clear();
            },
            Error::DiscUnreadable),
        parts_case(
            "no_disc_header",
            [](GczParts& p) { p = fixtures::gcz_parts(Bytes(kBlock, 0), kBlock); },
            Error::NotGameCubeDisc)),
    fixtures::case_name);

// A source that fails at any of the reads an inspection makes gives a generic message, never a
// container's: the open's read of the header (read 1), which the source states it holds, says
// the image cannot be read.
TEST(Gcz, FailedSourceReadsAreUnreadable) {
    const Bytes file = fixtures::gcz_container(mixed_disc(), kBlock);
    FakeSource good(file);
    ASSERT_EQ(inspect_error(good), Error::None);
    for (std::size_t failing = 1; failing < good.calls.size(); ++failing) {
        FakeSource fake(file);
        fake.fail_from_call = failing;
        EXPECT_EQ(inspect_error(fake),
                  failing == 1 ? Error::ImageUnreadable : Error::DiscUnreadable)
            << "read " << failing;
    }
}

// A disc of no bytes states no size that bounds a read, so the container refuses every offset
// itself: whatever bytes follow its header are no table of blocks.
TEST(Gcz, EmptyDiscReadsNothingAnywhere) {
    GczParts parts = fixtures::gcz_parts(mixed_disc(), kBlock);
    parts.disc_size = 0;
    parts.block_count = 0;
    parts.blocks.clear();
    Bytes file = fixtures::gcz_file(parts);
    file.insert(file.end(), 4 * fixtures::kGczOffsetEntrySize, 0xFF);
    FakeSource fake(file);
    Reader reader;
    Error error{};
    ASSERT_TRUE(reader.open(fake.source(), error)) << disc_image::message(error);
    for (const std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{kBlock} + 3}) {
        unsigned char byte = 0;
        EXPECT_FALSE(reader.read(offset, &byte, 1, error));
        EXPECT_EQ(error, Error::DiscUnreadable) << offset;
    }
}

// --- good files -----------------------------------------------------------------------------

struct GoodCase : fixtures::NamedCase {
    Bytes disc;
    std::uint32_t block_size;
    GczStore store;
    bool pad_last;
};

class GczReadBack : public testing::TestWithParam<GoodCase> {};

// Uneven pieces that cross every kind of block edge, and then the same bytes backwards, so that
// every read also misses the cached block.
TEST_P(GczReadBack, ReadsTheDiscByteForByte) {
    const GoodCase& c = GetParam();
    const Bytes file =
        fixtures::gcz_file(fixtures::gcz_parts(c.disc, c.block_size, c.store, c.pad_last));
    FakeSource fake(file);
    Reader reader;
    Error error{};
    ASSERT_TRUE(reader.open(fake.source(), error));
    EXPECT_EQ(reader.format(), Format::Gcz);
    EXPECT_EQ(reader.disc_size(), c.disc.size());

    const std::uint32_t pieces[] = {1, 4095, c.block_size, 7, 3 * c.block_size + 1, 1000};
    Bytes forward(c.disc.size());
    std::vector<std::pair<std::uint64_t, std::uint32_t>> spans;
    for (std::uint64_t at = 0, i = 0; at < c.disc.size(); ++i) {
        const auto length = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(pieces[i % std::size(pieces)], c.disc.size() - at));
        spans.emplace_back(at, length);
        ASSERT_TRUE(reader.read(at, &forward[at], length, error)) << at;
        at += length;
    }
    EXPECT_TRUE(forward == c.disc);

    Bytes backward(c.disc.size());
    for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
        ASSERT_TRUE(reader.read(span->first, &backward[span->first], span->second, error));
    }
    EXPECT_TRUE(backward == c.disc);

    unsigned char byte = 0;
    EXPECT_FALSE(reader.read(c.disc.size(), &byte, 1, error));
    EXPECT_EQ(error, Error::DiscUnreadable);
    EXPECT_EQ(fake.reads_past_stated_size, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Gcz, GczReadBack,
    testing::Values(
        GoodCase{{"as_the_writers_store_it"}, mixed_disc(), kBlock, GczStore::Smaller, true},
        GoodCase{{"all_compressed"}, mixed_disc(), kBlock, GczStore::Compressed, true},
        GoodCase{{"all_as_is"}, mixed_disc(), kBlock, GczStore::AsIs, true},
        GoodCase{{"last_cut_at_the_disc_end"}, mixed_disc(), kBlock, GczStore::Smaller, false},
        GoodCase{{"last_as_is_cut_at_the_disc_end"}, mixed_disc(), kBlock, GczStore::AsIs, false},
        GoodCase{{"disc_of_whole_blocks"}, mixed_disc(6 * kBlock), kBlock, GczStore::Smaller, true},
        GoodCase{{"equal_blocks_between_blocks_as_is"},
                 alternating_disc(),
                 kBlock,
                 GczStore::Smaller,
                 true},
        GoodCase{{"odd_blocks"}, mixed_disc(), 1000, GczStore::Smaller, true},
        GoodCase{
            {"one_block_larger_than_the_disc"}, mixed_disc(), 0x20000, GczStore::Smaller, true},
        GoodCase{{"largest_block_cut_at_the_disc_end"},
                 mixed_disc(),
                 64u << 20,
                 GczStore::Compressed,
                 false}),
    fixtures::case_name);

// --- what inspecting and reading cost ---------------------------------------------------------

// A GCZ file of a disc of `disc_size` bytes, its header first and zeros after, built without
// compressing every block: all the zero blocks share one compression.
Bytes zero_disc_container(std::uint64_t disc_size) {
    GczParts parts = fixtures::gcz_parts(disc_header_of_size(kBlock), kBlock);
    const fixtures::GczBlock zeros = fixtures::gcz_parts(Bytes(kBlock, 0), kBlock).blocks[0];
    parts.disc_size = disc_size;
    parts.block_count = static_cast<std::uint32_t>(disc_size / kBlock);
    parts.blocks.resize(parts.block_count, zeros);
    return fixtures::gcz_file(parts);
}

// Five small reads and one block, however large the disc: the magic, the header, the block's
// offsets, its checksum and the block.
TEST(Gcz, InspectionReadsTheSameWhateverTheDiscSize) {
    std::vector<std::vector<SourceCall>> seen;
    for (const std::uint64_t disc_size : {std::uint64_t{4} << 20, std::uint64_t{89088} * kBlock}) {
        const Bytes file = zero_disc_container(disc_size);
        FakeSource fake(file);
        ASSERT_EQ(inspect_error(fake), Error::None);
        const std::uint64_t blocks = disc_size / kBlock;
        const std::uint64_t data = fixtures::gcz_data_offset(blocks);
        ASSERT_EQ(fake.calls.size(), 5u);
        EXPECT_EQ(fake.calls[0], (SourceCall{0, 4}));
        EXPECT_EQ(fake.calls[1], (SourceCall{0, 32}));
        EXPECT_EQ(fake.calls[2], (SourceCall{32, 16}));
        EXPECT_EQ(fake.calls[3], (SourceCall{32 + 8 * blocks, 4}));
        EXPECT_EQ(fake.calls[4].offset, data);
        EXPECT_LT(fake.calls[4].length, kBlock);
        std::vector<SourceCall> relative = fake.calls;
        relative[3].offset -= 8 * blocks;
        relative[4].offset -= data;
        seen.push_back(relative);
    }
    EXPECT_EQ(seen[0], seen[1]);
}

// Reading a disc from start to end in pieces smaller than a block fetches each block once.
TEST(Gcz, ReadsEachBlockOnceFromStartToEnd) {
    const Bytes disc = mixed_disc();
    const fixtures::GczParts parts = fixtures::gcz_parts(disc, kBlock);
    const Bytes file = fixtures::gcz_file(parts);
    FakeSource fake(file);
    Reader reader;
    Error error{};
    ASSERT_TRUE(reader.open(fake.source(), error));
    const std::size_t opening = fake.calls.size();
    Bytes piece(1000);
    for (std::uint64_t at = 0; at < disc.size(); at += piece.size()) {
        const auto length =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(piece.size(), disc.size() - at));
        ASSERT_TRUE(reader.read(at, piece.data(), length, error));
    }
    // The offsets, the checksum and the block itself, per block.
    EXPECT_EQ(fake.calls.size() - opening, 3 * parts.blocks.size());
}

}  // namespace

namespace {

// Two blocks whose stored bytes differ but are of one size, read one after the other, each give
// their own bytes: the block last inflated is reused only for the same stored bytes.
TEST(Gcz, TwoDifferentStoredBlocksOfOneSizeReadOneAfterTheOther) {
    constexpr std::uint32_t kBlockSize = 0x4000;
    fixtures::DiscHeader header;
    header.image_size = 3 * kBlockSize;
    Bytes disc = fixtures::disc_header(header);
    // Block 1 a repeated text, block 2 the same text with its last letter changed to the first
    // letter that zlib stores in as many bytes.
    const std::string text = "tarnquill";
    for (std::size_t i = 0; i < kBlockSize; ++i) {
        disc[kBlockSize + i] = static_cast<unsigned char>(text[i % text.size()]);
    }
    const Bytes block1(disc.begin() + kBlockSize, disc.begin() + 2 * kBlockSize);
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        std::string other = text;
        other.back() = letter;
        for (std::size_t i = 0; i < kBlockSize; ++i) {
            disc[2 * kBlockSize + i] = static_cast<unsigned char>(other[i % other.size()]);
        }
        const Bytes block2(disc.begin() + 2 * kBlockSize, disc.end());
        if (block2 != block1 &&
            fixtures::zlib_compressed(block2).size() == fixtures::zlib_compressed(block1).size()) {
            break;
        }
    }
    for (const GczStore store : {GczStore::Compressed, GczStore::AsIs}) {
        const GczParts parts = fixtures::gcz_parts(disc, kBlockSize, store);
        ASSERT_EQ(parts.blocks[1].stored.size(), parts.blocks[2].stored.size());
        ASSERT_NE(parts.blocks[1].stored, parts.blocks[2].stored);
        FakeSource fake(fixtures::gcz_file(parts));
        Reader reader;
        Error error{};
        ASSERT_TRUE(reader.open(fake.source(), error)) << disc_image::message(error);
        for (const std::size_t block : {1, 2, 1, 0, 2}) {
            Bytes bytes(kBlockSize);
            ASSERT_TRUE(reader.read(block * kBlockSize, bytes.data(), kBlockSize, error));
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), disc.begin() + block * kBlockSize))
                << "block " << block;
        }
    }
}

// The whole-disc digest of an opened reader on the caller's thread: the error it ends with (None
// when it succeeds) and the CRC-32 it gives.
struct OneThreadDigest {
    Error error = Error::None;
    std::uint32_t crc32 = 0;
};
OneThreadDigest digest_on_one_thread(Reader& reader) {
    disc_image::DigestOptions options;
    options.threads = 1;
    disc_image::Digest digest;
    OneThreadDigest got;
    if (disc_image::digest(reader, options, digest, got.error)) {
        got.error = Error::None;
        got.crc32 = digest.crc32;
    }
    return got;
}

// Blocks larger than a step are decoded in steps by the whole-disc digest, a piece of their
// stored bytes at a time, and whole by a read of the block: every damage to such a block gives
// the same error both ways, and a good file the disc's bytes.
TEST(Gcz, BlocksDecodedInStepsFailAsBlocksReadWhole) {
    constexpr std::uint32_t kLarge = 8u << 20;
    fixtures::DiscHeader header;
    header.image_size = 2 * kLarge + (3u << 20) + 0x123;
    Bytes disc = fixtures::whole_disc(header);
    std::mt19937 noise(5);
    std::generate(disc.begin() + kLarge + (1u << 20), disc.begin() + kLarge + (3u << 20),
                  [&noise] { return static_cast<unsigned char>(noise()); });
    // A damage `after_checksum` is made to the file's bytes of the block, past the checksum the
    // table keeps of them; any other is made to the block before the file is put together.
    const struct {
        const char* name;
        GczStore store;
        std::function<void(fixtures::GczBlock&)> damage;
        Error expected;
        bool after_checksum = false;
    } rows[] = {
        {"good", GczStore::Compressed, [](fixtures::GczBlock&) {}, Error::None},
        {"good_as_is", GczStore::AsIs, [](fixtures::GczBlock&) {}, Error::None},
        // The checksum is told apart from the stream's own failure, wherever the byte is.
        {"stored_byte_flipped_early", GczStore::Compressed,
         [](fixtures::GczBlock& b) { b.stored[40] ^= 0x10; }, Error::GczBlockChecksumMismatch,
         true},
        {"stored_byte_flipped_late", GczStore::Compressed,
         [](fixtures::GczBlock& b) { b.stored[b.stored.size() - 9] ^= 0x10; },
         Error::GczBlockChecksumMismatch, true},
        {"as_is_byte_flipped", GczStore::AsIs,
         [](fixtures::GczBlock& b) { b.stored[kLarge - 1] ^= 1; }, Error::GczBlockChecksumMismatch,
         true},
        {"not_zlib", GczStore::Compressed,
         [](fixtures::GczBlock& b) { b.stored = Bytes(100, 0xA5); }, Error::GczBlockUndecodable},
        {"empty", GczStore::Compressed, [](fixtures::GczBlock& b) { b.stored.clear(); },
         Error::GczBlockUndecodable},
        {"byte_after_the_stream", GczStore::Compressed,
         [](fixtures::GczBlock& b) { b.stored.push_back(0); }, Error::GczBlockUndecodable},
        {"stream_cut_in_half", GczStore::Compressed,
         [](fixtures::GczBlock& b) { b.stored.resize(b.stored.size() / 2); },
         Error::GczBlockUndecodable},
        {"inflates_one_byte_short", GczStore::Compressed,
         [](fixtures::GczBlock& b) { b.stored = fixtures::zlib_compressed(Bytes(kLarge - 1, 7)); },
         Error::GczBlockLengthMismatch},
        {"inflates_one_byte_long", GczStore::Compressed,
         [](fixtures::GczBlock& b) { b.stored = fixtures::zlib_compressed(Bytes(kLarge + 1, 7)); },
         Error::GczBlockLengthMismatch},
        {"inflates_a_step_long", GczStore::Compressed,
         [](fixtures::GczBlock& b) {
             b.stored = fixtures::zlib_compressed(Bytes(kLarge + (4u << 20), 7));
         },
         Error::GczBlockLengthMismatch},
        {"as_is_one_byte_short", GczStore::AsIs, [](fixtures::GczBlock& b) { b.stored.pop_back(); },
         Error::GczBlockLengthMismatch},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        GczParts parts = fixtures::gcz_parts(disc, kLarge, row.store);
        Bytes file;
        if (row.after_checksum) {
            file = fixtures::gcz_file(parts);
            fixtures::GczBlock damaged = parts.blocks[1];
            row.damage(damaged);
            const std::size_t at =
                fixtures::gcz_data_offset(parts.blocks.size()) + parts.blocks[0].stored.size();
            std::copy(damaged.stored.begin(), damaged.stored.end(), file.begin() + at);
        } else {
            row.damage(parts.blocks[1]);
            file = fixtures::gcz_file(parts);
        }

        FakeSource whole(file);
        Reader reader;
        Error error = Error::None;
        ASSERT_TRUE(reader.open(whole.source(), error)) << disc_image::message(error);
        Bytes block(kLarge);
        const bool whole_read = reader.read(kLarge, block.data(), kLarge, error);
        EXPECT_EQ(whole_read ? Error::None : error, row.expected) << disc_image::message(error);

        FakeSource stepped(file);
        ASSERT_TRUE(reader.open(stepped.source(), error));
        const OneThreadDigest digest = digest_on_one_thread(reader);
        EXPECT_EQ(digest.error, row.expected) << disc_image::message(digest.error);
        if (digest.error == Error::None) {
            EXPECT_EQ(std::equal(block.begin(), block.end(), disc.begin() + kLarge), true);
            EXPECT_EQ(digest.crc32,
                      static_cast<std::uint32_t>(crc32_z(0, disc.data(), disc.size())));
        } else {
            EXPECT_EQ(reader.last_failure().block, 1u);
        }
        // The stored bytes are read a piece at a time: compressed ones as the inflater needs
        // them, those stored as is a step at a time.
        EXPECT_EQ(stepped.reads_past_stated_size, 0u);
        const std::uint64_t piece = row.store == GczStore::AsIs ? 4u << 20 : 256u << 10;
        for (const SourceCall& call : stepped.calls) {
            EXPECT_LE(call.length, piece);
        }
    }
}

// Zeros and padding compress alike: a block decoded in steps and stored as the last one that
// inflated to one byte throughout is served as that byte, not inflated again, with its own
// checksum still checked; blocks alike of more than one byte are inflated each time.
TEST(Gcz, BlocksInStepsStoredAsAUniformBlockAreThatBlock) {
    constexpr std::uint32_t kLarge = 8u << 20;
    fixtures::DiscHeader header;
    header.image_size = 6 * kLarge;
    Bytes disc = fixtures::whole_disc(header);
    // Zeros, zeros, two bytes in turn twice (alike, but not one byte), zeros.
    std::fill(disc.begin() + kLarge, disc.end(), 0);
    for (std::size_t at = 3 * kLarge; at < 5 * kLarge; ++at) {
        disc[at] = static_cast<unsigned char>(1 + at % 2);
    }
    const GczParts parts = fixtures::gcz_parts(disc, kLarge, GczStore::Compressed);
    ASSERT_EQ(parts.blocks[1].stored, parts.blocks[2].stored);
    ASSERT_EQ(parts.blocks[1].stored, parts.blocks[5].stored);
    ASSERT_EQ(parts.blocks[3].stored, parts.blocks[4].stored);
    const auto flip_checksum = [&](std::size_t block) {
        Bytes file = fixtures::gcz_file(parts);
        file[fixtures::gcz_checksum_entry(parts.blocks.size(), block)] ^= 1;
        return file;
    };
    const struct {
        const char* name;
        Bytes file;
        Error expected;
        std::uint64_t failed_block;
    } rows[] = {
        {"every_block_good", fixtures::gcz_file(parts), Error::None, 0},
        {"checksum_of_a_block_stored_alike_flipped", flip_checksum(2),
         Error::GczBlockChecksumMismatch, 2},
        {"checksum_of_the_last_block_flipped", flip_checksum(5), Error::GczBlockChecksumMismatch,
         5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSource source(row.file);
        Reader reader;
        Error error = Error::None;
        ASSERT_TRUE(reader.open(source.source(), error)) << disc_image::message(error);
        const OneThreadDigest digest = digest_on_one_thread(reader);
        EXPECT_EQ(digest.error, row.expected) << disc_image::message(digest.error);
        if (digest.error == Error::None) {
            EXPECT_EQ(digest.crc32,
                      static_cast<std::uint32_t>(crc32_z(0, disc.data(), disc.size())));
        } else {
            EXPECT_EQ(reader.last_failure().block, row.failed_block);
        }
    }
}

}  // namespace
