// WIA and RVZ containers as the library reads them, from files the tests' own writer makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "disc_image/disc_image.h"
#include "fake_source.h"
#include "fixtures.h"
#include "named_case.h"
#include "writers/wia.h"

namespace {

using disc_image::Error;
using disc_image::Format;
using fixtures::Bytes;
using fixtures::FakeSource;

// At 32 KiB a group, the 0x50000-byte disc used in most tests spans ten groups, so reads have to
// cross group edges.
constexpr std::uint32_t kRvzChunk = 0x8000;
// At 2 MiB a group, the same 0x50000-byte disc fits in a single group that it does not fill.
constexpr std::uint32_t kWiaChunk = 0x200000;

// A whole disc with a stretch of noise and one of zeros, crossing group edges.
Bytes test_disc(std::size_t size) {
    fixtures::DiscHeader header;
    header.image_size = size;
    Bytes disc = fixtures::whole_disc(header);
    // The fixed seed gives the same bytes on each call, so a failing case can be repeated exactly.
    std::mt19937 noise(0x3157);
    // Both ends are clamped to the disc, so a 0x4000-byte disc gets an empty noise range instead
    // of a write past its end. On a 0x50000-byte disc with 32 KiB groups, the noise starts inside
    // the first group and ends inside the fifth.
    const std::size_t noise_start = std::min<std::size_t>(size, 0x6100);
    const std::size_t noise_end = std::min<std::size_t>(size, 0x23456);
    std::generate(disc.begin() + noise_start, disc.begin() + noise_end,
                  [&noise] { return static_cast<unsigned char>(noise()); });
    return disc;
}

// Opens `file` and, when that works, reads its disc header: the first failure, or None.
Error first_failure(const Bytes& file) {
    FakeSource source(file);
    disc_image::Reader reader;
    Error error = Error::None;
    // Damage that opening does not notice can still show up in the header read below, so both
    // steps count towards the result.
    if (!reader.open(source.source(), error)) {
        return error;
    }
    disc_image::Info info;
    if (!disc_image::read_disc_header(reader, info, error)) {
        return error;
    }
    return Error::None;
}

// Turns the WIA wording of a message into the RVZ one by replacing the first "WIA". The search is
// case-sensitive, so "WIA Wii partition data is not supported" keeps its "Wii". A message without
// "WIA" comes back unchanged.
std::string for_container(std::string message, bool rvz) {
    const std::size_t at = message.find("WIA");
    if (rvz && at != std::string::npos) {
        message.replace(at, 3, "RVZ");
    }
    return message;
}

struct DamageCase : fixtures::NamedCase {
    // Edits the file in place. The flag lets one row write a different value for each container,
    // as the compression method row does.
    std::function<void(Bytes& file, bool rvz)> damage;
    const char* message;  // as a WIA file gives it; an RVZ file names itself instead
};

// The parameter pairs a damage row with the container flag, true meaning RVZ.
class Damaged : public testing::TestWithParam<std::tuple<DamageCase, bool>> {};

TEST_P(Damaged, GivesItsMessage) {
    const auto& [row, rvz] = GetParam();
    Bytes file = fixtures::wia_container(test_disc(0x50000), rvz ? kRvzChunk : kWiaChunk, rvz);
    // The file must open before it is damaged; otherwise the failure checked below could come from
    // the writer and not from the row's edit.
    ASSERT_EQ(first_failure(file), Error::None);
    row.damage(file, rvz);
    EXPECT_EQ(disc_image::message(first_failure(file)), for_container(row.message, rvz));
}

// Leaves the header hashes as they were. Use it for several edits that share one later seal, or
// for the raw data and group tables, whose rows reach their own errors without sealing.
void set32(Bytes& file, std::size_t field, std::uint32_t value) {
    fixtures::store_be32(file, field, value);
}

// Sealing after the edit lets the file pass the header hash checks, so the reader gets as far as
// the check on the field's value. Without it, a row would end in a hash mismatch message instead.
void set32_sealed(Bytes& file, std::size_t field, std::uint32_t value) {
    set32(file, field, value);
    fixtures::seal_wia(file);
}

// Reads a big-endian value, so the bytes 00 00 00 0A give 10. The top byte is widened to unsigned
// before the shift because 0x80 << 24 does not fit a signed int; the lower bytes are shifted by 16
// at most and do fit.
std::uint32_t get32(const Bytes& file, std::size_t field) {
    return static_cast<std::uint32_t>(file[field]) << 24 | file[field + 1] << 16 |
           file[field + 2] << 8 | file[field + 3];
}

// Cuts the file to `size` and states that size, so that only what lies past it is missing.
void cut_stated(Bytes& file, std::size_t size) {
    // The size is stored and sealed while the headers are still whole. Cutting first would be
    // wrong for a cut inside header 2, since part of what is to be sealed would be gone.
    fixtures::store_be64(file, fixtures::kWiaFileSizeField, size);
    fixtures::seal_wia(file);
    file.resize(size);
}

// The first group entry's stored-size field.
std::size_t first_group_size_field() {
    // The entry begins with the group's 32-bit position in the file, and the stored size follows
    // it.
    return fixtures::kWiaGroupTableOffset + 4;
}

// Rows that flip a bit and do not seal test a hash check itself; rows that seal test a check that
// comes after the hashes. Each row's name becomes part of a test name, so it has to be unique and
// made of letters, digits and underscores.
const DamageCase kDamage[] = {
    {{"header_1_cut"},
     [](Bytes& f, bool) { f.resize(fixtures::kWiaHeader1Size - 1); },
     "WIA header 1 is truncated"},
    {{"header_1_changed"},
     [](Bytes& f, bool) { f[fixtures::kWiaDiscSizeField] ^= 1; },
     "WIA header 1 hash does not match"},
    {{"needs_later_version"},
     [](Bytes& f, bool) { set32_sealed(f, fixtures::kWiaVersionCompatibleField, 0x02000000); },
     "WIA version is not supported"},
    {{"file_cut"}, [](Bytes& f, bool) { f.pop_back(); }, "WIA file is truncated"},
    {{"header_2_too_small"},
     [](Bytes& f, bool) { set32_sealed(f, fixtures::kWiaHeader2SizeField, 0x80); },
     "WIA header 2 size is invalid"},
    {{"header_2_cut"},
     [](Bytes& f, bool) { cut_stated(f, fixtures::kWiaHeader2Offset + 0x40); },
     "WIA header 2 is truncated"},
    {{"header_2_changed"},
     [](Bytes& f, bool) { f[fixtures::kWiaDiscTypeField + 3] ^= 1; },
     "WIA header 2 hash does not match"},
    {{"unknown_disc_type"},
     [](Bytes& f, bool) { set32_sealed(f, fixtures::kWiaDiscTypeField, 3); },
     "WIA disc type is not supported"},
    {{"disc_type_0"},
     [](Bytes& f, bool) { set32_sealed(f, fixtures::kWiaDiscTypeField, 0); },
     "WIA disc type is not supported"},
    // WIA has no Zstandard, RVZ no purge.
    {{"other_containers_method"},
     [](Bytes& f, bool rvz) { set32_sealed(f, fixtures::kWiaCompressionField, rvz ? 1 : 5); },
     "WIA compression method is not supported"},
    {{"lzma_without_properties"},
     [](Bytes& f, bool) { set32_sealed(f, fixtures::kWiaCompressionField, 3); },
     "WIA compressor data is invalid"},
    {{"chunk_not_a_whole_sector"},
     [](Bytes& f, bool) { set32_sealed(f, fixtures::kWiaChunkSizeField, 0x12345); },
     "WIA chunk size is invalid"},
    {{"disc_shorter_than_its_header_copy"},
     [](Bytes& f, bool) {
         // The header copy is 0x80 bytes long, so 0x7F is the largest disc size that is too small
         // for it.
         fixtures::store_be64(f, fixtures::kWiaDiscSizeField, 0x7F);
         fixtures::seal_wia(f);
     },
     "WIA disc size is invalid"},
    {{"partition_table_past_the_file"},
     [](Bytes& f, bool) {
         // This edit needs no seal of its own, because the next line seals both. Count and entry
         // size together ask for a table of 0x30 bytes.
         set32(f, fixtures::kWiaPartitionCountField, 1);
         set32_sealed(f, fixtures::kWiaPartitionEntrySizeField, 0x30);
         cut_stated(f, fixtures::kWiaRawTableOffset + 0x10);
     },
     "WIA partition table is invalid"},
    {{"partition_table_changed"},
     [](Bytes& f, bool) {
         // The stored hash is changed, not the table. Sealing then makes header 2 consistent
         // again, so the mismatch found is the partition table's and not header 2's.
         f[fixtures::kWiaPartitionHashField] ^= 1;
         fixtures::seal_wia(f);
     },
     "WIA partition table hash does not match"},
    {{"raw_data_table_past_the_file"},
     [](Bytes& f, bool) {
         // The table now starts at the file's last byte, which leaves one byte for it.
         fixtures::store_be64(f, fixtures::kWiaRawTableField, f.size() - 1);
         fixtures::seal_wia(f);
     },
     "WIA raw data table is truncated"},
    {{"raw_data_table_short"},
     [](Bytes& f, bool) { set32_sealed(f, fixtures::kWiaRawTableSizeField, 0x10); },
     "cannot decompress WIA raw data table"},
    {{"raw_data_area_with_a_group_too_many"},
     [](Bytes& f, bool) {
         // The group count is the last field of a raw data entry, after a 64-bit offset, a 64-bit
         // size and the 32-bit index of the first group.
         const std::size_t groups = fixtures::kWiaRawTableOffset + 0x14;
         set32(f, groups, get32(f, groups) + 1);
     },
     "WIA raw data table is invalid"},
    {{"group_table_past_the_file"},
     [](Bytes& f, bool) { set32_sealed(f, fixtures::kWiaGroupTableSizeField, 0x100000); },
     "WIA group table is truncated"},
    {{"group_table_short"},
     [](Bytes& f, bool) { set32_sealed(f, fixtures::kWiaGroupTableSizeField, 4); },
     "cannot decompress WIA group table"},
    {{"group_past_the_file"},
     [](Bytes& f, bool) { set32(f, fixtures::kWiaGroupTableOffset, 0x40000000); },
     "WIA group is truncated"},
    {{"group_short"},
     [](Bytes& f, bool) { set32(f, first_group_size_field(), 0x100); },
     "cannot decompress WIA group"},
};

// Gives names such as rvz_file_cut and wia_file_cut. The prefix keeps the two runs of a row apart,
// as googletest needs distinct names.
std::string damage_name(const testing::TestParamInfo<std::tuple<DamageCase, bool>>& info) {
    return std::string(std::get<1>(info.param) ? "rvz_" : "wia_") + std::get<0>(info.param).name;
}

// Combine runs each damage row twice, once as WIA and once as RVZ.
INSTANTIATE_TEST_SUITE_P(Wia, Damaged,
                         testing::Combine(testing::ValuesIn(kDamage), testing::Bool()),
                         damage_name);

// Reads the whole disc in pieces of `piece` bytes.
Bytes read_all(disc_image::Reader& reader, std::size_t size, std::size_t piece) {
    Bytes out(size);
    for (std::size_t at = 0; at < size; at += piece) {
        // The last piece is cut to what is left: with 0x4C123 bytes in pieces of 0x9001, eight
        // full pieces are followed by one of 0x411B.
        const auto length = static_cast<std::uint32_t>(std::min(piece, size - at));
        Error error = Error::None;
        // An EXPECT is used because the ASSERT macros need a function that returns void.
        EXPECT_TRUE(reader.read(at, &out[at], length, error)) << disc_image::message(error);
    }
    return out;
}

struct GoodCase : fixtures::NamedCase {
    bool rvz;
    std::uint32_t chunk;
    std::size_t disc_size;
};

class Good : public testing::TestWithParam<GoodCase> {};

TEST_P(Good, ReadsBackByteForByteInUnevenPieces) {
    const GoodCase& row = GetParam();
    const Bytes disc = test_disc(row.disc_size);
    FakeSource source(fixtures::wia_container(disc, row.chunk, row.rvz));
    disc_image::Reader reader;
    Error error = Error::None;
    ASSERT_TRUE(reader.open(source.source(), error)) << disc_image::message(error);
    EXPECT_EQ(reader.format(), row.rvz ? Format::Rvz : Format::Wia);
    EXPECT_EQ(reader.disc_size(), disc.size());
    // None of these sizes divides a group evenly, so pieces straddle group edges at shifting
    // places. A full piece of 0x9001 is longer than a 32 KiB group and touches at least two. The
    // reader is shared by the three passes, so each later pass also jumps back from the disc's end
    // to its start.
    for (const std::size_t piece : {std::size_t{0x7F}, std::size_t{0x1235}, std::size_t{0x9001}}) {
        EXPECT_EQ(read_all(reader, disc.size(), piece), disc) << "pieces of " << piece;
    }
    // Past the disc nothing reads.
    unsigned char byte = 0;
    EXPECT_FALSE(reader.read(disc.size(), &byte, 1, error));
}

// The sizes pick out group edges. 0x4C123 is nine full 32 KiB groups and a tenth of 0x4123 bytes;
// 0x280000 is one full 2 MiB group and a quarter of the next; 0x4000 ends before the noise would
// start.
INSTANTIATE_TEST_SUITE_P(
    Wia, Good,
    testing::Values(GoodCase{{"rvz_32_kib_groups"}, true, kRvzChunk, 0x50000},
                    GoodCase{{"rvz_last_group_short"}, true, kRvzChunk, 0x4C123},
                    GoodCase{{"rvz_2_mib_group_larger_than_the_disc"}, true, kWiaChunk, 0x50000},
                    GoodCase{{"wia_two_groups"}, false, kWiaChunk, 0x280000},
                    GoodCase{{"wia_one_group"}, false, kWiaChunk, 0x4000}),
    fixtures::case_name);

// Inspection costs the same few reads of a few bytes whatever the disc's size.
TEST(Wia, InspectionReadsAFewSmallPiecesWhateverTheDiscsSize) {
    std::vector<std::size_t> calls;
    // The discs are 1 MiB and 64 MiB, or 32 and 2048 groups, so work done per group would show as
    // a clear difference.
    for (const std::size_t size : {std::size_t{1} << 20, std::size_t{1} << 26}) {
        FakeSource source(fixtures::wia_container(test_disc(size), kRvzChunk, true));
        disc_image::Reader reader;
        Error error = Error::None;
        ASSERT_TRUE(reader.open(source.source(), error));
        disc_image::Info info;
        ASSERT_TRUE(disc_image::inspect(reader, info, error)) << disc_image::message(error);
        std::uint64_t bytes = 0;
        for (const fixtures::SourceCall& call : source.calls) {
            bytes += call.length;
        }
        // The calls counted include those made by open, since the list is not cleared after it.
        EXPECT_LE(source.calls.size(), 8U);
        EXPECT_LE(bytes, 0x4000U);
        calls.push_back(source.calls.size());
    }
    // Equal counts also catch growth small enough to stay under the limit of 8.
    EXPECT_EQ(calls[0], calls[1]);
}

// Reading a disc from its start to its end reads each stored group once.
TEST(Wia, SequentialReadReadsEachGroupOnce) {
    const Bytes disc = test_disc(0x50000);
    FakeSource source(fixtures::wia_container(disc, kRvzChunk, true));
    disc_image::Reader reader;
    Error error = Error::None;
    ASSERT_TRUE(reader.open(source.source(), error));
    // Drops the calls made while opening, so that only the reads of disc data are counted.
    source.calls.clear();
    // A 32 KiB group is read in 64 pieces of 0x200 bytes. Fetching the group again for each piece
    // would multiply the bytes read and break the limit below.
    EXPECT_EQ(read_all(reader, disc.size(), 0x200), disc);
    std::uint64_t bytes = 0;
    for (const fixtures::SourceCall& call : source.calls) {
        bytes += call.length;
    }
    EXPECT_LE(bytes, source.held);
}

// A Wii disc opens and shows its header, but what lies in its partitions is not read.
TEST(Wia, WiiPartitionDataFailsWithItsMessage) {
    for (const bool rvz : {false, true}) {
        Bytes file = fixtures::wia_container(test_disc(0x50000), rvz ? kRvzChunk : kWiaChunk, rvz);
        set32(file, fixtures::kWiaDiscTypeField, 2);
        // The raw data then covers the first 32 KiB only, in one group.
        fixtures::store_be64(file, fixtures::kWiaRawTableOffset + 8, kRvzChunk - 0x80);
        // The group count has to agree with the shortened area, or opening would fail on an
        // invalid raw data table.
        set32(file, fixtures::kWiaRawTableOffset + 0x14, 1);
        // One seal after all the edits covers the changed disc type in header 2.
        fixtures::seal_wia(file);
        FakeSource source(file);
        disc_image::Reader reader;
        Error error = Error::None;
        ASSERT_TRUE(reader.open(source.source(), error)) << disc_image::message(error);
        disc_image::Info info;
        EXPECT_TRUE(disc_image::read_disc_header(reader, info, error));
        EXPECT_EQ(info.game_id, "GF7E01");
        unsigned char byte = 0;
        // This is the first byte after the raw data. It still lies within the 0x50000-byte disc,
        // so the refusal is about partition data and not about the disc's end.
        EXPECT_FALSE(reader.read(kRvzChunk, &byte, 1, error));
        EXPECT_EQ(disc_image::message(error),
                  for_container("WIA Wii partition data is not supported", rvz));
    }
}

}  // namespace
