// The padding generator: the bytes Dolphin's converter reproduced from the seeds it stored for a
// made-up disc, and a seed's stream read from any position in pieces of any size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/hashes.h"
#include "codecs/junk.h"
#include "fixtures.h"
#include "named_case.h"

namespace {

using disc_image::detail::JunkSeed;
using disc_image::detail::JunkStream;
using disc_image::detail::kJunkSectorSize;
using fixtures::Bytes;

using fixtures::hex;

std::string sha1_hex(const unsigned char* data, std::size_t size) {
    return hex(disc_image::detail::sha1(data, size));
}

JunkSeed seed_from_hex(const std::string& text) {
    JunkSeed seed{};
    for (std::size_t i = 0; i < seed.size(); ++i) {
        seed[i] = static_cast<unsigned char>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
    }
    return seed;
}

Bytes stream_bytes(const JunkSeed& seed, std::uint64_t position, std::size_t size) {
    JunkStream stream(seed);
    stream.seek(position);
    Bytes bytes(size);
    stream.read(bytes.data(), bytes.size());
    return bytes;
}

// --- what Dolphin stored and read back ------------------------------------------------------
//
// Dolphin's converter (dolphin-tool convert -f rvz -b 131072 -c zstd -l 5) made an RVZ file of
// 74,416 bytes of the 8 MiB junk_padded_disc of the default header, storing every sector past
// the first as one junk run of 32 KiB and a seed. The seeds below are the ones it stored; the
// digests and bytes are those of the disc it converted that file back to, which is the disc
// it was given.

constexpr std::size_t kConvertedDiscSize = 8 << 20;
// A run that starts here within its sector reads from this far into its seed's stream.
constexpr std::size_t kWithinSector = 0x1234;

struct ConvertedSector : fixtures::NamedCase {
    std::uint64_t disc_offset;
    const char* seed;
    const char* sector_sha1;
    const char* first_bytes;
    const char* bytes_within;  // the 8 bytes at kWithinSector into the sector
};

const ConvertedSector kConvertedSectors[] = {
    {{"Sector1"},
     0x8000,
     "d91945cc0f8f85da0e35f55aacf763370c04bed2eaddcec61fcf54f0815102860a43b26ffe71a827139e5c618b4c"
     "11240bfe74a7d2d56fdc878817a52fd74919c885fdbf",
     "ef9b51f75c12761bc20032ec9007440711a6a9b0",
     "a967a30fd40face1",
     "496e40a216956bff"},
    {{"Sector2"},
     0x10000,
     "b017ad014322adefa7e558f5fdc30b0cc449fe8aa740869a8fd31a43c1439d6a0677d89aaece88d8042d9b25cda7"
     "4ded9a6579078eae7292ddd6e4de524d11c925af1a68",
     "7365758aad3f974984321a78bba2e008b228f235",
     "4819449a88387eb0",
     "73e60c4534110117"},
    {{"LastSector"},
     0x7F8000,
     "c0c80cc62b4c3f988030854e5eca4980b435a55e52f3025d4e0ffbd609b03f99dd57a47b670f5f0d14e1498764c2"
     "94cb4a1932f201a8674e4bc8bc7ec2164687b43528a1",
     "9b4219260304d6937df7c03a80190c6a842913e4",
     "0d756ff78a8b9afb",
     "aebac44809693ec6"},
};

class DolphinJunkRuns : public testing::TestWithParam<ConvertedSector> {};

const Bytes& converted_disc() {
    static const Bytes disc = [] {
        fixtures::DiscHeader header;
        header.image_size = kConvertedDiscSize;
        return fixtures::junk_padded_disc(header);
    }();
    return disc;
}

TEST_P(DolphinJunkRuns, ASectorsRunGivesTheSectorsBytes) {
    const ConvertedSector& c = GetParam();
    const Bytes sector = stream_bytes(seed_from_hex(c.seed), 0, kJunkSectorSize);
    EXPECT_EQ(sha1_hex(sector.data(), sector.size()), c.sector_sha1);
    EXPECT_EQ(hex(Bytes(sector.begin(), sector.begin() + 8)), c.first_bytes);
}

TEST_P(DolphinJunkRuns, ARunStartingWithinTheSectorReadsOnFromThere) {
    const ConvertedSector& c = GetParam();
    Bytes bytes(8);
    disc_image::detail::junk_run_bytes(seed_from_hex(c.seed), c.disc_offset + kWithinSector, 0,
                                       bytes.data(), bytes.size());
    EXPECT_EQ(hex(bytes), c.bytes_within);
    // The same bytes from a run that started at the sector, read from within it.
    disc_image::detail::junk_run_bytes(seed_from_hex(c.seed), c.disc_offset, kWithinSector,
                                       bytes.data(), bytes.size());
    EXPECT_EQ(hex(bytes), c.bytes_within);
}

TEST_P(DolphinJunkRuns, TheMadeUpDiscHasTheBytesDolphinReadBack) {
    const ConvertedSector& c = GetParam();
    EXPECT_EQ(sha1_hex(converted_disc().data() + c.disc_offset, kJunkSectorSize), c.sector_sha1);
}

INSTANTIATE_TEST_SUITE_P(Junk, DolphinJunkRuns, testing::ValuesIn(kConvertedSectors),
                         fixtures::case_name);

TEST(DolphinJunk, SeedsDifferingOnlyInBitsTheOutputDropsGiveOneStream) {
    // Dolphin recovers a seed from the bytes, and bits 16 and 17 of the first word never reach
    // them: its seed for sector 1 is the made-up disc's with bit 16 flipped.
    const JunkSeed dolphins = seed_from_hex(kConvertedSectors[0].seed);
    const JunkSeed made_up = fixtures::made_up_junk_seed("GF7E01", 0, 1);
    JunkSeed difference{};
    std::transform(dolphins.begin(), dolphins.end(), made_up.begin(), difference.begin(),
                   [](unsigned char a, unsigned char b) { return a ^ b; });
    JunkSeed bit_16{};
    bit_16[1] = 0x01;
    EXPECT_EQ(difference, bit_16);
    EXPECT_EQ(stream_bytes(dolphins, 0, kJunkSectorSize),
              stream_bytes(made_up, 0, kJunkSectorSize));
}

TEST(DolphinJunk, TheFirstSectorIsPaddedPastTheSystemArea) {
    // Dolphin stored this sector as data: its padding starts within it, after the file table.
    const Bytes& disc = converted_disc();
    fixtures::DiscHeader header;
    header.image_size = kConvertedDiscSize;
    const Bytes plain = fixtures::whole_disc(header);
    const std::size_t system = fixtures::kWholeDiscSystemSize;
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + system, disc.begin()));
    EXPECT_EQ(sha1_hex(disc.data() + system, kJunkSectorSize - system),
              "36d941a0062b2dac95cc6f884f0814c37213d19e");
}

// --- any position, any pieces ---------------------------------------------------------------

constexpr std::size_t kState = JunkStream::kBytesPerState;
constexpr std::uint64_t kFar = 1 << 20;

struct Slice : fixtures::NamedCase {
    std::uint64_t position;
    std::size_t size;
};

const Slice kSlices[] = {
    {{"Start"}, 0, 16},
    {{"WithinAWord"}, 1, 7},
    {{"AcrossAStateMidWord"}, kState - 1, 3},
    {{"OneWholeState"}, kState, kState},
    {{"AcrossThreeStates"}, 2 * kState - 1, kState + 2},
    // A stream goes on past its sector; a run that does too reads on from the same seed.
    {{"PastTheSector"}, kJunkSectorSize - 8, 16},
    {{"Far"}, kFar + 3, 1000},
};

class JunkSlices : public testing::TestWithParam<Slice> {};

// The stream as one read from its start, long enough for every slice.
const Bytes& whole_stream() {
    static const Bytes stream =
        stream_bytes(fixtures::made_up_junk_seed("GF7E01", 0, 7), 0, kFar + 2 * kJunkSectorSize);
    return stream;
}

Bytes expected_slice(const Slice& s) {
    const auto first = whole_stream().begin() + static_cast<std::ptrdiff_t>(s.position);
    return Bytes(first, first + static_cast<std::ptrdiff_t>(s.size));
}

TEST_P(JunkSlices, ASeekedReadIsThatPartOfTheStream) {
    const Slice& s = GetParam();
    EXPECT_EQ(stream_bytes(fixtures::made_up_junk_seed("GF7E01", 0, 7), s.position, s.size),
              expected_slice(s));
}

INSTANTIATE_TEST_SUITE_P(Junk, JunkSlices, testing::ValuesIn(kSlices), fixtures::case_name);

TEST(JunkStream, OneStreamSeeksForwardsAndBack) {
    JunkStream stream(fixtures::made_up_junk_seed("GF7E01", 0, 7));
    std::vector<Slice> order(std::begin(kSlices), std::end(kSlices));
    const std::vector<Slice> backwards(order.rbegin(), order.rend());
    order.insert(order.end(), backwards.begin(), backwards.end());
    for (const Slice& s : order) {
        stream.seek(s.position);
        Bytes bytes(s.size);
        stream.read(bytes.data(), bytes.size());
        EXPECT_EQ(bytes, expected_slice(s)) << s.name;
        EXPECT_EQ(stream.position(), s.position + s.size) << s.name;
    }
}

TEST(JunkStream, UnevenPiecesReadOnWhereTheLastEnded) {
    const std::vector<std::size_t> sizes = {1, 3, 4, 0, 2083, 2085, kState, 5, 7000};
    const std::size_t total = 3 * kJunkSectorSize;
    JunkStream stream(fixtures::made_up_junk_seed("GF7E01", 0, 7));
    Bytes bytes(total);
    std::size_t done = 0;
    for (std::size_t i = 0; done < total; ++i) {
        const std::size_t size = std::min(sizes[i % sizes.size()], total - done);
        stream.read(bytes.data() + done, size);
        done += size;
    }
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), whole_stream().begin()));
}

}  // namespace
