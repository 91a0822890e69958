// WIA and RVZ files stored with every method the formats know, as the library reads them: whole
// and in pieces, damaged and cut, at the edges of their fields, and after reads that failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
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
using fixtures::Bytes;
using fixtures::FakeSource;
using fixtures::WiaArea;
using fixtures::WiaMethod;
using fixtures::WiaOptions;
using fixtures::WiaStream;

// Disc offsets divided by this give RVZ group numbers throughout the tests, as in 0x30000 / 0x8000
// = group 6. The damage cases name their groups by such numbers, so a change here moves which
// bytes they reach.
constexpr std::uint32_t kRvzChunk = 0x8000;
constexpr std::uint32_t kWiaChunk = 0x200000;
// Divides both chunk sizes, so a piece that starts at a multiple of it stays within one group: 8
// pieces make a 32 KiB group and 512 a 2 MiB one.
constexpr std::size_t kPiece = 0x1000;
constexpr std::uint64_t kSector = 0x8000;

// The seed is fixed by the caller, so two calls of a disc function give the same bytes. The tests
// depend on that when they build a disc once for the file and again for the comparison or for a
// packing. The range is not checked: start + size must not pass the end of the disc.
void add_noise(Bytes& disc, std::size_t start, std::size_t size, unsigned seed) {
    std::mt19937 noise(seed);
    // Each draw is 32 bits wide and only its low byte is kept.
    std::generate_n(disc.begin() + static_cast<std::ptrdiff_t>(start), size,
                    [&noise] { return static_cast<unsigned char>(noise()); });
}

// Repeats a phrase of 17 characters, counted from `start` and not from the disc's beginning. The
// stretch must lie within the disc.
void add_text(Bytes& disc, std::size_t start, std::size_t size) {
    static constexpr char kText[] = "STAR FOX ASSAULT ";
    for (std::size_t i = 0; i < size; ++i) {
        // The size less one leaves out the string's closing zero, so that the period is 17 and not
        // 18.
        disc[start + i] = static_cast<unsigned char>(kText[i % (sizeof kText - 1)]);
    }
}

// A disc of zeros past its system area, with a stretch of noise larger than a decoder's input
// buffer, then a stretch of bytes that compress, and noise at its end, so that its short last
// group holds more than zeros.
constexpr std::size_t kTextStart = 0x60000;  // of 32 KiB groups 12 and 13
// 0x60000 / 0x8000 = 12, which holds for 32 KiB groups only. The RVZ damage cases aim at this
// group because it compresses; a group of noise may be stored as it is, and damage to it would not
// reach a decoder.
constexpr std::uint32_t kTextGroup = kTextStart / 0x8000;

// At the default size a WIA file has two groups of 2 MiB, the second one of 0xC1234 bytes, and an
// RVZ file has 88 whole groups of 32 KiB and one of 0x1234 bytes. `size` must be at least 0x6100,
// or the subtraction below wraps round and the noise runs past the end.
Bytes gamecube_disc(std::size_t size = 0x2C1234) {
    fixtures::DiscHeader header;
    header.image_size = size;
    Bytes disc = fixtures::whole_disc(header);
    // A smaller disc gets noise up to its end: for 0x41234 bytes the stretch is 0x3B134 long
    // instead of 0x50000.
    add_noise(disc, 0x6100, std::min<std::size_t>(0x50000, size - 0x6100), 0x3157);
    // The text needs the disc to reach 0x70000, so the discs of 0x41234 and 0x61234 bytes go
    // without it. Cases that aim at the text group must keep the default size.
    if (size >= kTextStart + 0x10000) {
        add_text(disc, kTextStart, 0x10000);
    }
    // Written last, over whatever the first stretch left there. With the default size these bytes
    // run from 0x2C0000, exactly the short last group of 32 KiB groups.
    add_noise(disc, size - 0x1234, 0x1234, 0x3158);
    return disc;
}

// A disc of padding past its system area, with a stretch of noise, a sector of zeros, one that
// starts with bytes that compress, and one whose first 0x101 bytes are not its padding; its
// short last group is padding.
constexpr std::size_t kPaddedDiscSize = 0x58123;
// Group 5 of 32 KiB groups. Its first 0x4000 bytes are text and the rest stays padding, so its
// packing is a data run that a compressor can shrink, then a junk run.
constexpr std::size_t kCompressibleSector = 0x28000;
constexpr std::size_t kDataThenJunkSector = 0x30000;
constexpr std::uint32_t kDataRunBeforeJunk = 0x101;

// In 32 KiB groups, the noise from 0x6100 to 0x16100 ends within group 2, group 3 is padding
// alone, group 4 zeros, group 5 text then padding, group 6 a short data run then padding, and
// group 11 the last 0x123 bytes. The damage cases and the prior reads name some of these groups by
// number, so moving a stretch changes what they test.
Bytes padded_disc() {
    fixtures::DiscHeader header;
    header.image_size = kPaddedDiscSize;
    Bytes disc = fixtures::junk_padded_disc(header);
    add_noise(disc, 0x6100, 0x10000, 0x3159);
    std::fill_n(disc.begin() + 0x20000, kSector, 0);
    add_text(disc, kCompressibleSector, 0x4000);
    // A byte's complement differs from the byte, so none of these can match the padding by chance.
    // That makes the data run exactly 0x101 bytes long; a fixed value could agree with the padding
    // somewhere.
    for (std::size_t i = 0; i < kDataRunBeforeJunk; ++i) {
        disc[kDataThenJunkSector + i] = static_cast<unsigned char>(~disc[kDataThenJunkSector + i]);
    }
    return disc;
}

// The padded disc with one byte of a sector of padding changed: its packing holds a data run of
// that one byte between two runs of padding.
constexpr std::size_t kByteAmidPadding = 0x40000 + 0x1234;

// The byte is at 0x41234, which is 0x1234 bytes into group 8 of 32 KiB groups, with padding on
// both sides of it in the same group.
Bytes padded_disc_with_a_byte_changed() {
    Bytes disc = padded_disc();
    // The complement is certain to differ from the padding, so the run of data cannot vanish.
    disc[kByteAmidPadding] = static_cast<unsigned char>(~disc[kByteAmidPadding]);
    return disc;
}

// A disc of runs of four equal bytes past its header, in one group of 180,000 bytes. bzip2 keeps
// each run as its four bytes and a count, five symbols for four bytes, the most a block of a
// group's bytes can hold: its block of 225,000 symbols is larger than 180,000 bytes suggest.
Bytes runs_of_four_disc() {
    // Less than one WIA chunk of 2 MiB, so the whole disc is a single short group.
    constexpr std::size_t kSize = 180000;
    constexpr std::size_t kRun = 4;
    fixtures::DiscHeader header;
    header.image_size = kSize;
    Bytes disc = fixtures::disc_header(header);
    for (std::size_t at = fixtures::kDiscHeaderSize; at < kSize; ++at) {
        // The letter changes every four bytes, giving aaaabbbbaaaa and so on. The change matters:
        // two neighbouring runs of the same letter would merge into one of eight, which bzip2
        // keeps in five symbols, and the block would no longer grow.
        disc[at] = static_cast<unsigned char>('a' + at / kRun % 2);
    }
    return disc;
}

// Passed to the writer as `junk_seed`, to tell it which seed makes the padding of a sector. It has
// to agree with the padding that `junk_padded_disc` writes, or the writer could not store that
// padding as junk runs, and the packing tests look for those runs.
std::optional<disc_image::detail::JunkSeed> padding_seed(std::uint64_t sector) {
    return fixtures::made_up_junk_seed("GF7E01", 0, sector);
}

// Fields not set here keep the defaults of `WiaOptions`. The `with_...` helpers further down take
// the result by value and give back a changed copy, so they can be nested inside the case tables.
WiaOptions wia(WiaMethod method, std::uint32_t chunk = kWiaChunk) {
    WiaOptions options;
    options.method = method;
    options.chunk_size = chunk;
    return options;
}

// Builds on `wia` and adds what RVZ needs. An unpacked file is one whose `junk_seed` is left
// unset.
WiaOptions rvz(WiaMethod method, std::uint32_t chunk = kRvzChunk, bool packed = true) {
    WiaOptions options = wia(method, chunk);
    options.rvz = true;
    // The seed function does double duty: `DamagedStream` and `WiaAfterOtherReads` read a set
    // `junk_seed` as the sign that the case wants the padded disc, and use the mostly zero disc
    // otherwise.
    if (packed) {
        options.junk_seed = padding_seed;
    }
    return options;
}

// One read's outcome as a single value, so that a test can compare two reads, or a read with an
// expected failure, in one check that covers the error and the bytes together.
struct ReadResult {
    bool ok;
    Error error;
    Bytes bytes;  // what the read gave, when it worked

    bool operator==(const ReadResult& other) const {
        return ok == other.ok && error == other.error && bytes == other.bytes;
    }
};

// GoogleTest prints a failed comparison with this. It gives the number of bytes and not the bytes,
// which may be a whole disc of nearly 3 MiB.
std::ostream& operator<<(std::ostream& os, const ReadResult& result) {
    return os << (result.ok ? "read " : "failed: ") << disc_image::message(result.error) << " ("
              << result.bytes.size() << " bytes)";
}

// The buffer is sized before the call, as the reader writes straight into it. The length goes to
// the reader as 32 bits, so it must be below 4 GiB.
ReadResult read_at(disc_image::Reader& reader, std::uint64_t offset, std::size_t length) {
    ReadResult result{false, Error::None, Bytes(length)};
    result.ok =
        reader.read(offset, result.bytes.data(), static_cast<std::uint32_t>(length), result.error);
    // What a failed read leaves in the buffer is dropped. Two failures with the same error
    // therefore compare equal, and a failure equals `ReadResult{false, error, {}}` whatever length
    // was asked for.
    if (!result.ok) {
        result.bytes.clear();
    }
    return result;
}

// The disc read in pieces of `piece` bytes, front to back or back to front; empty after the
// first read that fails.
Bytes read_pieces(disc_image::Reader& reader, std::size_t size, std::size_t piece, bool backwards) {
    Bytes out(size);
    // Rounded up, so that a short last piece counts: 0x2C1234 bytes in pieces of 0x1000 make 706
    // pieces, the last of 0x234 bytes.
    const std::size_t pieces = (size + piece - 1) / piece;
    for (std::size_t i = 0; i < pieces; ++i) {
        // Going backwards changes the order of the pieces and not their edges. For 706 pieces the
        // first read is at 705 * 0x1000 = 0x2C1000, and `std::min` cuts it to the 0x234 bytes that
        // are left.
        const std::size_t at = (backwards ? pieces - 1 - i : i) * piece;
        Error error = Error::None;
        if (!reader.read(at, &out[at], static_cast<std::uint32_t>(std::min(piece, size - at)),
                         error)) {
            // An ASSERT macro returns without a value and would not compile in a function that
            // returns bytes, so the failure is recorded and the empty result makes the caller's
            // comparison fail too.
            ADD_FAILURE() << "at " << at << ": " << disc_image::message(error);
            return {};
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Every method, read back.

struct RoundTripCase : fixtures::NamedCase {
    WiaOptions options;
    // A function and not a finished disc, so the disc is built when its test runs and not when the
    // suite is registered. `gamecube_disc` has a parameter, default or not, and does not convert
    // to this type, which is why the rows wrap it in a lambda.
    Bytes (*disc)();
};

class WiaRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// The first reader goes through the disc three times and keeps whatever state it has between the
// passes. The second starts backwards with nothing read before, so a group that could only be
// reached after an earlier one would show there.
TEST_P(WiaRoundTrip, ReadsTheDiscWholeAndInPiecesInAnyOrder) {
    const RoundTripCase& row = GetParam();
    const Bytes disc = row.disc();
    FakeSource source(fixtures::wia_file(disc, row.options));
    disc_image::Reader reader;
    Error error = Error::None;
    ASSERT_TRUE(reader.open(source.source(), error)) << disc_image::message(error);
    EXPECT_EQ(reader.format(), row.options.rvz ? Format::Rvz : Format::Wia);
    EXPECT_EQ(reader.disc_size(), disc.size());
    // A single call that spans all the groups. A failed read gives no bytes, so it shows up as a
    // difference here as well.
    EXPECT_EQ(read_at(reader, 0, disc.size()).bytes, disc);
    EXPECT_EQ(read_pieces(reader, disc.size(), kPiece, false), disc);
    // From the last group to the first: each group after a later one.
    EXPECT_EQ(read_pieces(reader, disc.size(), kPiece, true), disc);
    disc_image::Reader fresh;
    ASSERT_TRUE(fresh.open(source.source(), error));
    EXPECT_EQ(read_pieces(fresh, disc.size(), kPiece, true), disc);
    // The first offset past the disc is refused with no bytes given, even for a length of one.
    EXPECT_EQ(read_at(reader, disc.size(), 1), (ReadResult{false, Error::DiscUnreadable, {}}));
    // Checked last, so that it covers the opens, the passes and the refused read of both readers,
    // which share this source.
    EXPECT_EQ(source.reads_past_stated_size, 0U);
}

// A source that fails at any read after the open, a group's last bytes and the stream's end
// included, fails the read with the generic message, never a container's, and gives no bytes.
TEST_P(WiaRoundTrip, AFailedSourceReadAnywhereIsUnreadable) {
    const RoundTripCase& row = GetParam();
    const Bytes disc = row.disc();
    const Bytes file = fixtures::wia_file(disc, row.options);
    FakeSource good(file);
    disc_image::Reader reader;
    Error error = Error::None;
    ASSERT_TRUE(reader.open(good.source(), error)) << disc_image::message(error);
    // The number of source reads that the open made, taken before any disc read. Calls with this
    // index or a later one belong to reading the disc.
    const std::size_t opening = good.calls.size();
    ASSERT_EQ(read_at(reader, 0, disc.size()).bytes, disc);
    // The good run recorded how many source reads the disc takes. If the open makes 5 and the
    // whole run 9, the loop tries failures from call 5, 6, 7 and 8. This needs the reader to make
    // the same calls in the same order each time.
    for (std::size_t failing = opening; failing < good.calls.size(); ++failing) {
        FakeSource source(file);
        source.fail_from_call = failing;
        disc_image::Reader failed;
        // The open has to succeed here because its calls come before `failing`; otherwise the case
        // would test the open and not the read.
        ASSERT_TRUE(failed.open(source.source(), error));
        EXPECT_EQ(read_at(failed, 0, disc.size()), (ReadResult{false, Error::DiscUnreadable, {}}))
            << "read " << failing;
    }
}

WiaOptions with_dictionary(WiaOptions options, std::uint32_t dictionary) {
    options.lzma_dictionary = dictionary;
    return options;
}

// Purge appears only in the WIA rows and Zstandard only in the RVZ rows. The sizes also give lone
// and short groups: the default disc is smaller than one 4 MiB group, the padded disc of 0x58123
// bytes is one short 2 MiB group, and 0x41234 bytes in 64 KiB groups make four whole ones and one
// of 0x1234 bytes.
INSTANTIATE_TEST_SUITE_P(
    Methods, WiaRoundTrip,
    testing::Values(
        RoundTripCase{{"wia_none"}, wia(WiaMethod::None), [] { return gamecube_disc(); }},
        RoundTripCase{{"wia_purge"}, wia(WiaMethod::Purge), [] { return gamecube_disc(); }},
        RoundTripCase{{"wia_bzip2"}, wia(WiaMethod::Bzip2), [] { return gamecube_disc(); }},
        RoundTripCase{{"wia_lzma"}, wia(WiaMethod::Lzma), [] { return gamecube_disc(); }},
        RoundTripCase{{"wia_lzma2"}, wia(WiaMethod::Lzma2), [] { return gamecube_disc(); }},
        // A dictionary far larger than a group, and the smallest there is.
        RoundTripCase{{"wia_lzma_64_mib_dictionary"},
                      with_dictionary(wia(WiaMethod::Lzma), 0x4000000),
                      [] { return gamecube_disc(); }},
        RoundTripCase{{"wia_lzma2_4_kib_dictionary"},
                      with_dictionary(wia(WiaMethod::Lzma2), 0x1000),
                      [] { return gamecube_disc(); }},
        RoundTripCase{{"wia_bzip2_blocks_as_large_as_a_group_allows"},
                      wia(WiaMethod::Bzip2),
                      runs_of_four_disc},
        RoundTripCase{{"wia_purge_4_mib_groups"},
                      wia(WiaMethod::Purge, 2 * kWiaChunk),
                      [] { return gamecube_disc(); }},
        RoundTripCase{{"rvz_none_packed"}, rvz(WiaMethod::None), padded_disc},
        RoundTripCase{{"rvz_none_packed_data_run_of_one_byte"},
                      rvz(WiaMethod::None),
                      padded_disc_with_a_byte_changed},
        RoundTripCase{{"rvz_bzip2_packed"}, rvz(WiaMethod::Bzip2), padded_disc},
        RoundTripCase{{"rvz_lzma_packed"}, rvz(WiaMethod::Lzma), padded_disc},
        RoundTripCase{{"rvz_lzma2_packed"}, rvz(WiaMethod::Lzma2), padded_disc},
        RoundTripCase{{"rvz_zstd_packed"}, rvz(WiaMethod::Zstd), padded_disc},
        RoundTripCase{
            {"rvz_zstd_packed_2_mib_group"}, rvz(WiaMethod::Zstd, kWiaChunk), padded_disc},
        RoundTripCase{{"rvz_zstd_2_mib_groups"},
                      rvz(WiaMethod::Zstd, kWiaChunk, false),
                      [] { return gamecube_disc(); }},
        RoundTripCase{{"rvz_bzip2_2_mib_groups"},
                      rvz(WiaMethod::Bzip2, kWiaChunk, false),
                      [] { return gamecube_disc(); }},
        RoundTripCase{{"rvz_lzma2_64_kib_groups"},
                      rvz(WiaMethod::Lzma2, 0x10000, false),
                      [] { return gamecube_disc(0x41234); }}),
    fixtures::case_name);

// The packed group that starts with 0x101 bytes of data and ends in padding is stored as those
// two runs, and reads back in 4 KiB pieces.
TEST(RvzPacking, DataRunOf0x101BytesThenPaddingReadsInPieces) {
    const Bytes disc = padded_disc();
    WiaOptions options = rvz(WiaMethod::None);
    // 0x30000 / 0x8000 = 6. The hook below is given every stored stream with its index and picks
    // this one out.
    const auto group = static_cast<std::uint32_t>(kDataThenJunkSector / kRvzChunk);
    Bytes runs;
    // The hook only copies the stream and leaves the file as it was. With method None the stored
    // bytes are the packing itself, so the runs can be looked at without decompressing.
    options.alter = [&](WiaStream stream, std::uint32_t index, Bytes& stored) {
        if (stream == WiaStream::Group && index == group) {
            runs = stored;
        }
    };
    FakeSource source(fixtures::wia_file(disc, options));
    // Guards the indexing below. `runs` is still empty if the group never came through the hook.
    // The 8 counts the two run headers of four bytes.
    ASSERT_GE(runs.size(), 8 + kDataRunBeforeJunk);
    EXPECT_EQ(runs[0] << 24 | runs[1] << 16 | runs[2] << 8 | runs[3], kDataRunBeforeJunk);
    // The first run is its header at 0 and 0x101 bytes of data, so the second header is at 4 +
    // 0x101 = 0x105.
    const unsigned char* junk = &runs[4 + kDataRunBeforeJunk];
    // The cast matters when the top byte is 0x80 or more, which shifted by 24 does not fit an int.
    // The first header needs none, as its value is only 0x101. The length expected here is 0x8000
    // - 0x101 = 0x7EFF.
    EXPECT_EQ(std::uint32_t{junk[0]} << 24 | junk[1] << 16 | junk[2] << 8 | junk[3],
              fixtures::kRvzJunkRun | (kRvzChunk - kDataRunBeforeJunk));
    // The junk run costs its header and one seed, though it stands for 0x7EFF bytes of the disc.
    EXPECT_EQ(runs.size(), 8 + kDataRunBeforeJunk + disc_image::detail::kJunkSeedSize);

    disc_image::Reader reader;
    Error error = Error::None;
    ASSERT_TRUE(reader.open(source.source(), error)) << disc_image::message(error);
    // Eight reads on one reader. The first crosses from data to padding at 0x101, and the others
    // each start in the middle of the junk run, so the generator has to go on from where the last
    // piece ended.
    for (std::size_t at = kDataThenJunkSector; at < kDataThenJunkSector + kRvzChunk; at += kPiece) {
        const ReadResult piece = read_at(reader, at, kPiece);
        ASSERT_TRUE(piece.ok) << piece;
        EXPECT_TRUE(std::equal(piece.bytes.begin(), piece.bytes.end(), disc.begin() + at))
            << "at " << at;
    }
}

// A read of a packed group's first 4 KiB decodes no further: a packing damaged just past them
// (its second run's header says no bytes) fails only the reads that reach the damage.
TEST(RvzPacking, ReadOfAGroupsFirst4KibDecodesNoFurther) {
    Bytes disc = padded_disc();
    // Starts at 0x101 because `padded_disc` has already changed the bytes before that;
    // complementing them again would turn them back into padding. After the loop the first 0x1000
    // bytes all differ from the padding and form one data run.
    for (std::size_t i = kDataRunBeforeJunk; i < kPiece; ++i) {
        disc[kDataThenJunkSector + i] = static_cast<unsigned char>(~disc[kDataThenJunkSector + i]);
    }
    WiaOptions options = rvz(WiaMethod::None);
    const auto group = static_cast<std::uint32_t>(kDataThenJunkSector / kRvzChunk);
    std::uint32_t first_run = 0;
    options.alter = [&](WiaStream stream, std::uint32_t index, Bytes& stored) {
        // The size is checked so that the first header, the 0x1000 bytes of data and the second
        // header are all there before they are read and written.
        if (stream == WiaStream::Group && index == group && stored.size() >= 8 + kPiece) {
            first_run =
                std::uint32_t{stored[0]} << 24 | stored[1] << 16 | stored[2] << 8 | stored[3];
            // The second header is at 4 + 0x1000 = 0x1004. It keeps the mark of a junk run and
            // loses its length, so only a decoder that goes past the first run meets it.
            fixtures::store_be32(stored, 4 + kPiece, fixtures::kRvzJunkRun);
        }
    };
    FakeSource source(fixtures::wia_file(disc, options));
    // Shows that the damage went where it was meant to. Were the first run of another length, the
    // header written above would have landed inside data, or `first_run` would still be 0.
    ASSERT_EQ(first_run, kPiece);
    disc_image::Reader reader;
    Error error = Error::None;
    ASSERT_TRUE(reader.open(source.source(), error)) << disc_image::message(error);
    const ReadResult start = read_at(reader, kDataThenJunkSector, kPiece);
    ASSERT_TRUE(start.ok) << start;
    EXPECT_TRUE(
        std::equal(start.bytes.begin(), start.bytes.end(), disc.begin() + kDataThenJunkSector));
    // One byte is enough, at the first offset of the second run. It uses the reader that has just
    // served the first 4 KiB, so an earlier success must not hide the damage.
    EXPECT_FALSE(read_at(reader, kDataThenJunkSector + kPiece, 1).ok);
}

// bzip2 hands out a block only once it has read all of it, and holds what does not fit the
// caller's buffer; a stream that ends with its last block (its end marker cut off) still gives
// every byte of that block, in any pieces.
TEST(WiaBzip2, BlockHeldPastTheStoredBytesIsStillServed) {
    // A bzip2 stream ends with up to 7 filler bits after the marker, and the cut still leaves the
    // last block whole. With 3 filler bits, cutting 80 bits takes those 3 and the last 77 of the
    // marker, and 3 bits of the marker remain.
    constexpr std::size_t kEndMarkerSize = 10;  // 48-bit magic and 32-bit CRC, whole bytes
    for (const bool packed : {false, true}) {
        WiaOptions options = packed ? rvz(WiaMethod::Bzip2) : wia(WiaMethod::Bzip2);
        const Bytes expected = packed ? padded_disc() : gamecube_disc();
        options.alter = [](WiaStream stream, std::uint32_t, Bytes& stored) {
            // RVZ keeps a group that bzip2 does not shrink as it is.
            static constexpr unsigned char kBzip2Magic[] = {'B', 'Z', 'h', '9', 0x31, 0x41, 0x59};
            // The first four bytes open a bzip2 stream and the next three begin a block. The size
            // is compared first, so that seven bytes are there to look at.
            const bool bzip2 =
                stored.size() > sizeof kBzip2Magic &&
                std::equal(std::begin(kBzip2Magic), std::end(kBzip2Magic), stored.begin());
            // Only real bzip2 streams lose their end. Ten bytes taken off a group that is stored
            // as it is would be ten bytes of the disc, and the read would rightly fail.
            if (stream == WiaStream::Group && bzip2) {
                stored.resize(stored.size() - kEndMarkerSize);
            }
        };
        FakeSource source(fixtures::wia_file(expected, options));
        // Two readers on the same source, so that the held block is handed out once into a buffer
        // for the whole disc and once in 4 KiB steps, neither helped by the other's state.
        disc_image::Reader whole;
        disc_image::Reader pieces;
        Error error = Error::None;
        ASSERT_TRUE(whole.open(source.source(), error)) << disc_image::message(error);
        ASSERT_TRUE(pieces.open(source.source(), error));
        EXPECT_EQ(read_at(whole, 0, expected.size()).bytes, expected) << "packed " << packed;
        EXPECT_EQ(read_pieces(pieces, expected.size(), kPiece, false), expected)
            << "packed " << packed;
    }
}

// ---------------------------------------------------------------------------------------------
// DamagedStream and cut streams: the first failure of a read of the whole disc in pieces, which
// serves nothing but the disc's bytes before it, and fails the same way when asked again.

struct DamageCase : fixtures::NamedCase {
    WiaOptions options;
    WiaStream stream;
    // Read together with `stream`: the raw data and group tables are damaged at index 0.
    std::uint32_t index;  // of the group
    // Applied to the bytes as they are stored, after compression, so the damage meets the decoder
    // and not the disc's contents.
    std::function<void(Bytes& stored)> damage;
    const char* message;
};

void cut_to_half(Bytes& stored) {
    stored.resize(stored.size() / 2);
}

// An exclusive or with a single bit set always changes the byte, whatever it was, and keeps the
// stream's length.
void flip_middle(Bytes& stored) {
    stored[stored.size() / 2] ^= 0x10;
}

// Of use only where the stream does not already begin with `value`; the rows choose values that
// cannot start the stream in question.
void set_first(Bytes& stored, unsigned char value) {
    stored[0] = value;
}

// The first purge run's header says the run starts before the bytes already given.
void purge_run_out_of_order(Bytes& stored) {
    fixtures::store_be32(stored, 0, 0xFFFFFFF0);
}

void packed_run_past_the_group(Bytes& stored) {
    fixtures::store_be32(stored, 0, 0x7FFFFFFF);
}

// 0x10000 is twice the 32 KiB of the group. The length alone is at fault, as the mark of a junk
// run is kept.
void packed_junk_run_past_the_group(Bytes& stored) {
    fixtures::store_be32(stored, 0, fixtures::kRvzJunkRun | 0x10000);
}

// The packing of the padded disc's group `index`, as RVZ stores it uncompressed.
Bytes packing_of_group(std::uint32_t index) {
    // No compression, so that the hook sees the packing. The file that `wia_file` builds is thrown
    // away, and the result is empty if the disc has no group `index`.
    WiaOptions options = rvz(WiaMethod::None);
    Bytes packing;
    options.alter = [&](WiaStream stream, std::uint32_t at, Bytes& stored) {
        if (stream == WiaStream::Group && at == index) {
            packing = stored;
        }
    };
    (void)fixtures::wia_file(padded_disc(), options);
    return packing;
}

// The group's stream decompresses to one byte more than the packing it holds.
void packing_and_a_byte(Bytes& stored) {
    // The group and the method must be those of the row that uses this. The packing still yields
    // the whole 32 KiB, so the extra zero byte breaks no run and is found only by a decoder that
    // checks whether the stream has ended too.
    Bytes longer = packing_of_group(kCompressibleSector / kRvzChunk);
    longer.push_back(0);
    stored = fixtures::wia_compressed(WiaMethod::Zstd, longer);
}

class DamagedStream : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedStream, FailsWithItsMessageAndServesNothingWrong) {
    const DamageCase& row = GetParam();
    // The disc follows from the options, so a row with packing gets the padded disc and its group
    // numbers refer to that disc's layout.
    const Bytes disc = row.options.junk_seed ? padded_disc() : gamecube_disc();
    WiaOptions options = row.options;
    bool damaged = false;
    options.alter = [&](WiaStream stream, std::uint32_t index, Bytes& stored) {
        if (stream == row.stream && index == row.index) {
            // An ASSERT in a lambda leaves only the lambda. The test itself is stopped by the
            // check of `damaged` below, which also catches a row whose stream and index match
            // nothing.
            ASSERT_FALSE(stored.empty()) << "the damaged stream is stored as nothing";
            row.damage(stored);
            damaged = true;
        }
    };
    FakeSource source(fixtures::wia_file(disc, options));
    ASSERT_TRUE(damaged);
    disc_image::Reader reader;
    Error error = Error::None;
    std::string first_failure;
    // A damaged table may already stop the open. Its message is then the first failure, the loop
    // below does not run, and the rows need not say which of the two steps reports it.
    if (!reader.open(source.source(), error)) {
        first_failure = disc_image::message(error);
    }
    for (std::size_t at = 0; first_failure.empty() && at < disc.size(); at += kPiece) {
        const std::size_t length = std::min(kPiece, disc.size() - at);
        const ReadResult piece = read_at(reader, at, length);
        if (!piece.ok) {
            first_failure = disc_image::message(piece.error);
            // The same read on the same reader must give the same error and no bytes, so a failed
            // decode may not leave behind a group that the second attempt would serve.
            EXPECT_EQ(read_at(reader, at, length), piece) << "asked again";
            break;
        }
        // Pieces before the damage must be right. For the second WIA group, which starts at
        // 0x200000, that means up to 512 good pieces before a failure is due.
        ASSERT_TRUE(std::equal(piece.bytes.begin(), piece.bytes.end(), disc.begin() + at))
            << "wrong bytes at " << at;
    }
    // If nothing failed the string is still empty and differs from the row's message, so damage
    // that goes unnoticed fails the test.
    EXPECT_EQ(first_failure, row.message);
    EXPECT_EQ(source.reads_past_stated_size, 0U);
}

// Leaves `junk_seed` unset, so these rows run on the disc with the text group, and the stored
// stream holds the group's bytes with no packing between.
WiaOptions rvz_unpacked(WiaMethod method) {
    return rvz(method, kRvzChunk, false);
}

const char kWiaGroup[] = "cannot decompress WIA group";
const char kRvzGroup[] = "cannot decompress RVZ group";
const char kWiaGroupTable[] = "cannot decompress WIA group table";
const char kRvzGroupTable[] = "cannot decompress RVZ group table";
const char kWiaRawTable[] = "cannot decompress WIA raw data table";
const char kRvzRawTable[] = "cannot decompress RVZ raw data table";

// The WIA rows use group 0 or 1, the only two there are. The unpacked RVZ rows use the text group,
// as its stream is compressed. Of the packed ones, group 3 is padding alone and ends in a seed, so
// taking off one byte cuts that seed, while group 6 starts with a data run, so its first four
// bytes are that run's length. The purge row keeps 19 bytes, one less than a SHA-1 hash.
INSTANTIATE_TEST_SUITE_P(
    Streams, DamagedStream,
    testing::Values(DamageCase{{"wia_purge_group_cut"},
                               wia(WiaMethod::Purge),
                               WiaStream::Group,
                               0,
                               cut_to_half,
                               kWiaGroup},
                    DamageCase{{"wia_purge_group_changed"},
                               wia(WiaMethod::Purge),
                               WiaStream::Group,
                               0,
                               flip_middle,
                               kWiaGroup},
                    DamageCase{{"wia_purge_run_out_of_order"},
                               wia(WiaMethod::Purge),
                               WiaStream::Group,
                               1,
                               purge_run_out_of_order,
                               kWiaGroup},
                    DamageCase{{"wia_purge_shorter_than_its_hash"},
                               wia(WiaMethod::Purge),
                               WiaStream::Group,
                               1,
                               [](Bytes& s) { s.resize(19); },
                               kWiaGroup},
                    DamageCase{{"wia_bzip2_group_cut"},
                               wia(WiaMethod::Bzip2),
                               WiaStream::Group,
                               0,
                               cut_to_half,
                               kWiaGroup},
                    DamageCase{{"wia_bzip2_group_changed"},
                               wia(WiaMethod::Bzip2),
                               WiaStream::Group,
                               1,
                               flip_middle,
                               kWiaGroup},
                    DamageCase{{"wia_lzma_group_cut"},
                               wia(WiaMethod::Lzma),
                               WiaStream::Group,
                               0,
                               cut_to_half,
                               kWiaGroup},
                    // A range coder's first byte is always zero.
                    DamageCase{{"wia_lzma_group_not_lzma"},
                               wia(WiaMethod::Lzma),
                               WiaStream::Group,
                               1,
                               [](Bytes& s) { set_first(s, 0xFF); },
                               kWiaGroup},
                    DamageCase{{"wia_lzma2_group_cut"},
                               wia(WiaMethod::Lzma2),
                               WiaStream::Group,
                               1,
                               cut_to_half,
                               kWiaGroup},
                    // No LZMA2 chunk starts with a control byte of 3 to 0x7F.
                    DamageCase{{"wia_lzma2_group_not_lzma2"},
                               wia(WiaMethod::Lzma2),
                               WiaStream::Group,
                               0,
                               [](Bytes& s) { set_first(s, 0x05); },
                               kWiaGroup},
                    DamageCase{{"wia_bzip2_raw_data_table_cut"},
                               wia(WiaMethod::Bzip2),
                               WiaStream::RawTable,
                               0,
                               cut_to_half,
                               kWiaRawTable},
                    DamageCase{{"wia_lzma2_group_table_cut"},
                               wia(WiaMethod::Lzma2),
                               WiaStream::GroupTable,
                               0,
                               cut_to_half,
                               kWiaGroupTable},
                    DamageCase{{"wia_purge_group_table_changed"},
                               wia(WiaMethod::Purge),
                               WiaStream::GroupTable,
                               0,
                               flip_middle,
                               kWiaGroupTable},
                    DamageCase{{"rvz_zstd_group_cut"},
                               rvz_unpacked(WiaMethod::Zstd),
                               WiaStream::Group,
                               kTextGroup,
                               cut_to_half,
                               kRvzGroup},
                    DamageCase{{"rvz_zstd_group_not_zstd"},
                               rvz_unpacked(WiaMethod::Zstd),
                               WiaStream::Group,
                               kTextGroup,
                               [](Bytes& s) { set_first(s, 0x00); },
                               kRvzGroup},
                    DamageCase{{"rvz_bzip2_group_changed"},
                               rvz_unpacked(WiaMethod::Bzip2),
                               WiaStream::Group,
                               kTextGroup,
                               flip_middle,
                               kRvzGroup},
                    DamageCase{{"rvz_zstd_group_table_cut"},
                               rvz_unpacked(WiaMethod::Zstd),
                               WiaStream::GroupTable,
                               0,
                               cut_to_half,
                               kRvzGroupTable},
                    DamageCase{{"rvz_zstd_group_table_not_zstd"},
                               rvz_unpacked(WiaMethod::Zstd),
                               WiaStream::GroupTable,
                               0,
                               [](Bytes& s) { set_first(s, 0x00); },
                               kRvzGroupTable},
                    DamageCase{{"rvz_lzma_raw_data_table_cut"},
                               rvz_unpacked(WiaMethod::Lzma),
                               WiaStream::RawTable,
                               0,
                               cut_to_half,
                               kRvzRawTable},
                    // Packing, stored as it is so that the runs can be reached.
                    DamageCase{{"rvz_packed_cut_in_a_seed"},
                               rvz(WiaMethod::None),
                               WiaStream::Group,
                               3,
                               [](Bytes& s) { s.resize(s.size() - 1); },
                               kRvzGroup},
                    DamageCase{{"rvz_packed_data_run_past_the_group"},
                               rvz(WiaMethod::None),
                               WiaStream::Group,
                               6,
                               packed_run_past_the_group,
                               kRvzGroup},
                    DamageCase{{"rvz_packed_junk_run_past_the_group"},
                               rvz(WiaMethod::None),
                               WiaStream::Group,
                               3,
                               packed_junk_run_past_the_group,
                               kRvzGroup},
                    DamageCase{{"rvz_zstd_packed_cut"},
                               rvz(WiaMethod::Zstd),
                               WiaStream::Group,
                               kCompressibleSector / kRvzChunk,
                               cut_to_half,
                               kRvzGroup},
                    // A packing that ends before its stream does, which only the stream's end
                    // shows.
                    DamageCase{{"rvz_zstd_packed_stream_past_the_packing"},
                               rvz(WiaMethod::Zstd),
                               WiaStream::Group,
                               kCompressibleSector / kRvzChunk,
                               packing_and_a_byte,
                               kRvzGroup}),
    fixtures::case_name);

// ---------------------------------------------------------------------------------------------
// Header fields at and past their limits: a file that opens and reads back, or the open's
// message.

struct FieldCase : fixtures::NamedCase {
    WiaOptions options;
    // Works on the finished file, so a field changed here disagrees with the layout that the
    // options produced. Left empty when the options alone make the case.
    std::function<void(Bytes& file)> change;  // then the headers are hashed again
    const char* message;                      // empty: opens and reads back
};

class WiaFields : public testing::TestWithParam<FieldCase> {};

TEST_P(WiaFields, OpenAndReadOrGiveTheirMessage) {
    const FieldCase& row = GetParam();
    // A small disc of 0x41234 bytes is enough, since most rows are decided by the open. In 32 KiB
    // groups it still has a short last one.
    const Bytes disc = gamecube_disc(0x41234);
    Bytes file = fixtures::wia_file(disc, row.options);
    // An empty `std::function` tests as false, which is what `{}` in a row gives.
    if (row.change) {
        row.change(file);
        // Has to come after the change. With the old hashes the open could fail over the hash, and
        // the row would not reach the check of its own field.
        fixtures::seal_wia(file);
    }
    FakeSource source(file);
    disc_image::Reader reader;
    Error error = Error::None;
    const bool opened = reader.open(source.source(), error);
    // Checked for both outcomes: after an open that works the error is still None, whose message
    // is the empty string that those rows expect.
    EXPECT_EQ(disc_image::message(error), std::string(row.message));
    if (opened) {
        EXPECT_EQ(read_at(reader, 0, disc.size()).bytes, disc);
    }
}

// The lower bound of compatibility comes first and the file's own version second. They are set
// apart so that a row can make them disagree, as with 0x00090000 and 0x0008FFFF, where the version
// is below what it claims to be compatible with.
WiaOptions with_version(WiaOptions options, std::uint32_t compatible, std::uint32_t version) {
    options.version_compatible = compatible;
    options.version = version;
    return options;
}

WiaOptions with_header2_size(WiaOptions options, std::uint32_t size) {
    options.header2_size = size;
    return options;
}

// What counts is the product: 0x1000 entries of 0x10 bytes come to 0x10000 bytes, the same as one
// entry of 0x10000, and both open. One entry of 0x10001 bytes is refused.
WiaOptions with_partitions(std::uint32_t count, std::uint32_t entry_size) {
    WiaOptions options = wia(WiaMethod::Bzip2);
    options.partition_count = count;
    options.partition_entry_size = entry_size;
    return options;
}

WiaOptions with_compressor_data_size(WiaOptions options, std::uint8_t size) {
    options.compressor_data_size = size;
    return options;
}

void set_byte(Bytes& file, std::size_t field, unsigned char value) {
    file[field] = value;
}

// The rows sit on a limit or one step past it. An LZMA model byte goes up to 9 * 5 * 5 - 1 = 224,
// so 225 is the first refused. 0x18000 is a multiple of 32 KiB and above the RVZ minimum, so only
// the rule about powers of two can refuse it. 32 KiB is a good chunk size for RVZ but not for WIA.
INSTANTIATE_TEST_SUITE_P(
    Limits, WiaFields,
    testing::Values(
        FieldCase{{"wia_oldest_version"},
                  with_version(wia(WiaMethod::None), 0x00080000, 0x00080000),
                  {},
                  ""},
        FieldCase{{"wia_older_than_the_oldest_version"},
                  with_version(wia(WiaMethod::None), 0x0007FFFF, 0x01000000),
                  {},
                  "WIA version is not supported"},
        FieldCase{{"wia_newest_version"},
                  with_version(wia(WiaMethod::None), 0x01000000, 0x01000000),
                  {},
                  ""},
        FieldCase{{"wia_needs_a_newer_version"},
                  with_version(wia(WiaMethod::None), 0x01000001, 0x01000001),
                  {},
                  "WIA version is not supported"},
        FieldCase{{"wia_version_below_its_compatible_version"},
                  with_version(wia(WiaMethod::None), 0x00090000, 0x0008FFFF),
                  {},
                  "WIA version is not supported"},
        FieldCase{{"rvz_oldest_version"},
                  with_version(rvz(WiaMethod::Zstd), 0x00030000, 0x00030000),
                  {},
                  ""},
        FieldCase{{"rvz_older_than_the_oldest_version"},
                  with_version(rvz(WiaMethod::Zstd), 0x0002FFFF, 0x01000000),
                  {},
                  "RVZ version is not supported"},
        FieldCase{{"rvz_newest_version"},
                  with_version(rvz(WiaMethod::Zstd), 0x01000000, 0x01000000),
                  {},
                  ""},
        FieldCase{{"rvz_needs_a_newer_version"},
                  with_version(rvz(WiaMethod::Zstd), 0x01000001, 0x01000001),
                  {},
                  "RVZ version is not supported"},
        FieldCase{
            {"header_2_of_0x100_bytes"}, with_header2_size(wia(WiaMethod::Lzma2), 0x100), {}, ""},
        FieldCase{{"rvz_header_2_of_0x100_bytes"},
                  with_header2_size(rvz(WiaMethod::Zstd), 0x100),
                  {},
                  ""},
        FieldCase{{"partition_table_of_0x10000_bytes"}, with_partitions(1, 0x10000), {}, ""},
        FieldCase{{"partition_table_of_0x10001_bytes"},
                  with_partitions(1, 0x10001),
                  {},
                  "WIA partition table is invalid"},
        FieldCase{{"partition_table_of_many_small_entries"}, with_partitions(0x1000, 0x10), {}, ""},
        FieldCase{{"none_with_7_bytes_of_compressor_data"},
                  with_compressor_data_size(wia(WiaMethod::None), 7),
                  {},
                  ""},
        FieldCase{{"none_with_8_bytes_of_compressor_data"},
                  with_compressor_data_size(wia(WiaMethod::None), 8),
                  {},
                  "WIA compressor data is invalid"},
        FieldCase{{"lzma_with_4_property_bytes"},
                  with_compressor_data_size(wia(WiaMethod::Lzma), 4),
                  {},
                  "WIA compressor data is invalid"},
        FieldCase{{"lzma_with_6_property_bytes"},
                  with_compressor_data_size(wia(WiaMethod::Lzma), 6),
                  {},
                  "WIA compressor data is invalid"},
        // lc, lp and pb: 9 x 5 x 5 values.
        FieldCase{{"lzma_model_byte_past_its_values"},
                  wia(WiaMethod::Lzma),
                  [](Bytes& f) { set_byte(f, fixtures::kWiaCompressorDataField, 225); },
                  "WIA compressor data is invalid"},
        FieldCase{{"lzma2_without_its_property"},
                  with_compressor_data_size(wia(WiaMethod::Lzma2), 0),
                  {},
                  "WIA compressor data is invalid"},
        FieldCase{{"lzma2_with_2_property_bytes"},
                  with_compressor_data_size(wia(WiaMethod::Lzma2), 2),
                  {},
                  "WIA compressor data is invalid"},
        // 40 is a dictionary of 4 GiB less a byte; a stream needs no more than it decodes to.
        FieldCase{{"lzma2_largest_dictionary"},
                  wia(WiaMethod::Lzma2),
                  [](Bytes& f) { set_byte(f, fixtures::kWiaCompressorDataField, 40); },
                  ""},
        FieldCase{{"lzma2_dictionary_past_the_largest"},
                  wia(WiaMethod::Lzma2),
                  [](Bytes& f) { set_byte(f, fixtures::kWiaCompressorDataField, 41); },
                  "WIA compressor data is invalid"},
        FieldCase{{"rvz_lzma2_dictionary_past_the_largest"},
                  rvz(WiaMethod::Lzma2),
                  [](Bytes& f) { set_byte(f, fixtures::kWiaCompressorDataField, 41); },
                  "RVZ compressor data is invalid"},
        FieldCase{{"chunk_size_0"},
                  wia(WiaMethod::Bzip2),
                  [](Bytes& f) { fixtures::store_be32(f, fixtures::kWiaChunkSizeField, 0); },
                  "WIA chunk size is invalid"},
        FieldCase{{"rvz_chunk_size_0"},
                  rvz(WiaMethod::Zstd),
                  [](Bytes& f) { fixtures::store_be32(f, fixtures::kWiaChunkSizeField, 0); },
                  "RVZ chunk size is invalid"},
        FieldCase{{"rvz_chunk_below_32_kib"},
                  rvz(WiaMethod::Zstd),
                  [](Bytes& f) { fixtures::store_be32(f, fixtures::kWiaChunkSizeField, 0x4000); },
                  "RVZ chunk size is invalid"},
        FieldCase{{"rvz_chunk_not_a_power_of_two"},
                  rvz(WiaMethod::Zstd),
                  [](Bytes& f) { fixtures::store_be32(f, fixtures::kWiaChunkSizeField, 0x18000); },
                  "RVZ chunk size is invalid"},
        FieldCase{{"wia_chunk_of_32_kib"},
                  wia(WiaMethod::None),
                  [](Bytes& f) { fixtures::store_be32(f, fixtures::kWiaChunkSizeField, 0x8000); },
                  "WIA chunk size is invalid"}),
    fixtures::case_name);

// ---------------------------------------------------------------------------------------------
// Raw data areas, and discs at the sizes' limits.

struct AreaCase : fixtures::NamedCase {
    WiaOptions options;
    std::size_t disc_size;
    const char* open_message;  // empty: opens
    // Where reads fail once opened; every other byte of the disc reads back.
    std::uint64_t hole_start = 0;
    // The end is not part of the hole. With both fields left at 0 no piece lies before the end, so
    // a row without them expects every read to work.
    std::uint64_t hole_end = 0;
};

class WiaAreas : public testing::TestWithParam<AreaCase> {};

TEST_P(WiaAreas, ReadWhatTheyCover) {
    const AreaCase& row = GetParam();
    const Bytes disc = gamecube_disc(row.disc_size);
    FakeSource source(fixtures::wia_file(disc, row.options));
    disc_image::Reader reader;
    Error error = Error::None;
    const bool opened = reader.open(source.source(), error);
    // Stops the test on a wrong message, whether the open worked or not. A row that expects a
    // refusal ends just below, with nothing read.
    ASSERT_EQ(disc_image::message(error), std::string(row.open_message));
    if (!opened) {
        return;
    }
    for (std::size_t at = 0; at < disc.size(); at += kPiece) {
        const std::size_t length = std::min(kPiece, disc.size() - at);
        const ReadResult piece = read_at(reader, at, length);
        // True when the piece and the hole share a byte. For a hole from 0x10000 to 0x18000, the
        // piece at 0xF000 ends just at 0x10000 and is read, and so is the one at 0x18000; the
        // eight between them fail. The holes start at multiples of the piece size, so no piece is
        // part hole and part data.
        if (at + length > row.hole_start && at < row.hole_end) {
            EXPECT_EQ(disc_image::message(piece.error),
                      std::string(row.options.rvz ? "RVZ" : "WIA") +
                          " Wii partition data is not supported")
                << "at " << at;
            // The reader is kept after the failure, so the pieces past a hole also show that an
            // unsupported read does not spoil later ones.
            continue;
        }
        ASSERT_TRUE(piece.ok) << "at " << at << ": " << piece;
        EXPECT_TRUE(std::equal(piece.bytes.begin(), piece.bytes.end(), disc.begin() + at))
            << "at " << at;
    }
}

// Each area is a start and a size, so {0x80, 0x8000 - 0x80} ends at 0x8000. The disc type decides
// what a gap means: with the default of 1 the open refuses areas that leave one, while a Wii disc
// opens and only reads of the gap fail.
WiaOptions with_areas(WiaOptions options, std::vector<WiaArea> areas, std::uint32_t type = 1) {
    options.areas = std::move(areas);
    options.disc_type = type;
    return options;
}

constexpr std::uint32_t kWiiDisc = 2;
// 12 groups of 32 KiB and 0x1234 bytes more, so the last area ends in the middle of a sector.
constexpr std::size_t kAreaDisc = 0x61234;

// The row whose second area starts at 0x9000 has both areas within the sector from 0x8000 to
// 0x10000, so that sector's bytes come from two areas. The row with an empty area has it start
// where the next one does, which must not count as a gap or as a wrong order.
INSTANTIATE_TEST_SUITE_P(
    RawData, WiaAreas,
    testing::Values(
        AreaCase{{"second_area_from_32_kib"},
                 with_areas(rvz(WiaMethod::Zstd, kRvzChunk, false),
                            {{0x80, 0x8000 - 0x80}, {0x8000, kAreaDisc - 0x8000}}),
                 kAreaDisc,
                 ""},
        AreaCase{{"wia_second_area_from_32_kib"},
                 with_areas(wia(WiaMethod::Bzip2),
                            {{0x80, 0x8000 - 0x80}, {0x8000, kAreaDisc - 0x8000}}),
                 kAreaDisc,
                 ""},
        AreaCase{{"second_area_within_the_first_areas_last_sector"},
                 with_areas(rvz(WiaMethod::Lzma2, kRvzChunk, false),
                            {{0x80, 0x9000 - 0x80}, {0x9000, kAreaDisc - 0x9000}}),
                 kAreaDisc,
                 ""},
        AreaCase{
            {"area_from_0"}, with_areas(wia(WiaMethod::Purge), {{0, kAreaDisc}}), kAreaDisc, ""},
        AreaCase{{"rvz_area_from_0"},
                 with_areas(rvz(WiaMethod::Zstd, kRvzChunk, false), {{0, kAreaDisc}}),
                 kAreaDisc,
                 ""},
        AreaCase{{"gamecube_areas_with_a_hole"},
                 with_areas(rvz(WiaMethod::Zstd, kRvzChunk, false),
                            {{0x80, 0x10000 - 0x80}, {0x18000, kAreaDisc - 0x18000}}),
                 kAreaDisc,
                 "RVZ raw data table is invalid"},
        AreaCase{{"gamecube_area_ending_before_the_disc"},
                 with_areas(wia(WiaMethod::None), {{0x80, kAreaDisc - 0x1000 - 0x80}}),
                 kAreaDisc,
                 "WIA raw data table is invalid"},
        AreaCase{
            {"gamecube_areas_out_of_order"},
            with_areas(wia(WiaMethod::None), {{0x8000, kAreaDisc - 0x8000}, {0x80, 0x8000 - 0x80}}),
            kAreaDisc,
            "WIA raw data table is invalid"},
        AreaCase{{"wii_areas_with_a_hole"},
                 with_areas(rvz(WiaMethod::Zstd, kRvzChunk, false),
                            {{0x80, 0x10000 - 0x80}, {0x18000, kAreaDisc - 0x18000}}, kWiiDisc),
                 kAreaDisc,
                 "",
                 0x10000,
                 0x18000},
        AreaCase{{"wii_area_ending_before_the_disc"},
                 with_areas(wia(WiaMethod::Lzma), {{0x80, 0x20000 - 0x80}}, kWiiDisc),
                 kAreaDisc,
                 "",
                 0x20000,
                 kAreaDisc},
        AreaCase{{"wii_empty_area_among_others"},
                 with_areas(wia(WiaMethod::None),
                            {{0x80, 0x8000 - 0x80}, {0x8000, 0}, {0x8000, kAreaDisc - 0x8000}},
                            kWiiDisc),
                 kAreaDisc,
                 ""}),
    fixtures::case_name);

// A disc of nothing but the header copy, and the largest disc.
TEST(WiaDiscSize, HeaderCopyAloneReadsAndNothingPastIt) {
    const Bytes disc = gamecube_disc(0x41234);
    const Bytes header(disc.begin(), disc.begin() + 0x80);
    // Both formats are tried with the same 0x80 bytes, which the file's own header already holds.
    for (const WiaOptions& options : {wia(WiaMethod::Bzip2), rvz(WiaMethod::Zstd)}) {
        FakeSource source(fixtures::wia_file(header, options));
        disc_image::Reader reader;
        Error error = Error::None;
        ASSERT_TRUE(reader.open(source.source(), error)) << disc_image::message(error);
        EXPECT_EQ(reader.disc_size(), 0x80U);
        EXPECT_EQ(read_at(reader, 0, 0x80).bytes, header);
        // One byte inside the disc and one past it. The read is refused as a whole and the good
        // byte is not handed out.
        EXPECT_EQ(read_at(reader, 0x7F, 2), (ReadResult{false, Error::DiscUnreadable, {}}));
    }
}

TEST(WiaDiscSize, LargestDiscReadsToItsEndAndOneLargerIsRefused) {
    // 16 GiB, past what 32 bits hold, so offsets cut to 32 bits would show at the disc's end.
    constexpr std::uint64_t kLargest = std::uint64_t{1} << 34;
    const Bytes disc = gamecube_disc(0x41234);
    for (const bool is_rvz : {false, true}) {
        // RVZ gets 2 MiB groups here as well: 2^34 / 2^21 is 8,192 groups, where 32 KiB groups
        // would make 524,288.
        WiaOptions options =
            is_rvz ? rvz(WiaMethod::Zstd, kWiaChunk, false) : wia(WiaMethod::Lzma2);
        // Only the stated size grows. `disc` is still 0x41234 bytes, and what lies past them is
        // expected to read as zeros, as the check of the last 4 KiB shows.
        options.disc_size = kLargest;
        FakeSource source(fixtures::wia_file(disc, options));
        disc_image::Reader reader;
        Error error = Error::None;
        ASSERT_TRUE(reader.open(source.source(), error)) << disc_image::message(error);
        EXPECT_EQ(reader.disc_size(), kLargest);
        EXPECT_EQ(read_at(reader, 0, disc.size()).bytes, disc);
        EXPECT_EQ(read_at(reader, kLargest - kPiece, kPiece).bytes, Bytes(kPiece, 0));
        EXPECT_FALSE(read_at(reader, kLargest, 1).ok);

        // One sector more than the limit, so the size is still a multiple of 32 KiB and can only
        // be refused for being too large.
        options.disc_size = kLargest + kSector;
        FakeSource larger(fixtures::wia_file(disc, options));
        // Opens with the reader that still has the largest disc open, so the refusal must come
        // from the new file. `larger` is not read any further.
        EXPECT_FALSE(reader.open(larger.source(), error));
        EXPECT_EQ(disc_image::message(error),
                  std::string(is_rvz ? "RVZ" : "WIA") + " disc size is invalid");
    }
}

// ---------------------------------------------------------------------------------------------
// A read gives what it gives on a fresh reader, whatever reads came before it: reads elsewhere,
// reads that the source failed, groups and tables that failed to decode.

struct Layout {
    // Taken from the header of the finished file, so the tests can tell by its offset what a
    // source read is for.
    std::uint64_t groups_start;  // the groups lie between the raw data table and the group table
    std::uint64_t group_table;
};

std::uint64_t load_be(const Bytes& file, std::size_t field, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // `at` throws for a field past the end of the file instead of reading beyond it. Up to 8
        // bytes fit in the result: the bytes 01 02 give 0x0102.
        value = value << 8 | file.at(field + i);
    }
    return value;
}

Layout layout_of(const Bytes& file) {
    // The groups begin where the raw data table ends: a table at 0x200 of 0x40 bytes would put
    // them at 0x240.
    return {load_be(file, fixtures::kWiaRawTableField, 8) +
                load_be(file, fixtures::kWiaRawTableSizeField, 4),
            load_be(file, fixtures::kWiaGroupTableField, 8)};
}

// Which reads of the source fail before the source mends: the first one in a part of the file.
enum class Failing { Nothing, GroupTableOnce, GroupDataOnce, GroupDataTwice };

struct PriorRead {
    std::uint64_t offset;
    std::size_t length;
};

struct FreshCase : fixtures::NamedCase {
    WiaOptions options;
    Failing failing;
    // Their results are ignored. They are there for the state they leave in the reader, and in
    // some rows they are meant to fail.
    std::vector<PriorRead> before;
    PriorRead read;
    // The group, if any, whose stored stream is cut to half.
    std::optional<std::uint32_t> cut_group = std::nullopt;
};

class WiaAfterOtherReads : public testing::TestWithParam<FreshCase> {};

TEST_P(WiaAfterOtherReads, GiveWhatAFreshReaderGives) {
    const FreshCase& row = GetParam();
    const Bytes disc = row.options.junk_seed ? padded_disc() : gamecube_disc();
    WiaOptions options = row.options;
    options.alter = [&row](WiaStream stream, std::uint32_t index, Bytes& stored) {
        // An empty optional equals no index, so a row without a group to cut leaves every stream
        // alone.
        if (stream == WiaStream::Group && row.cut_group == index) {
            stored.resize(stored.size() / 2);
        }
    };
    const Bytes file = fixtures::wia_file(disc, options);
    const Layout layout = layout_of(file);

    FakeSource fresh_source(file);
    disc_image::Reader fresh;
    Error error = Error::None;
    ASSERT_TRUE(fresh.open(fresh_source.source(), error)) << disc_image::message(error);
    // What a reader gives with nothing read before it and a source that never fails. If the row
    // reads the very group that is cut, this is a failure, and the used reader has to fail in the
    // same way.
    const ReadResult expected = read_at(fresh, row.read.offset, row.read.length);
    // Without a cut the expected bytes are held against the disc itself, so that two readers wrong
    // in the same way do not pass.
    if (!row.cut_group) {
        ASSERT_TRUE(expected.ok) << expected;
        ASSERT_TRUE(std::equal(expected.bytes.begin(), expected.bytes.end(),
                               disc.begin() + static_cast<std::ptrdiff_t>(row.read.offset)));
    }

    FakeSource source(file);
    // Set to 1 for the rows with no failures too, where `fails` is never true and it is not used
    // up.
    int failures_left = row.failing == Failing::GroupDataTwice ? 2 : 1;
    // Called for the source's reads, those of the open included. The open has to succeed below, so
    // in the failing rows it may not read the part that fails; the first disc read has to be the
    // one that meets it.
    source.allow = [&](std::uint64_t offset, std::uint32_t) {
        // The group table comes after the groups, so any offset from its start on counts as the
        // table, and what lies between the raw data table and it as group data.
        const bool in_table = offset >= layout.group_table;
        const bool in_groups = offset >= layout.groups_start && !in_table;
        const bool fails =
            (row.failing == Failing::GroupTableOnce && in_table) ||
            ((row.failing == Failing::GroupDataOnce || row.failing == Failing::GroupDataTwice) &&
             in_groups);
        // Only refused reads count down. Once none are left the source reads everything, so the
        // prior reads use up the failures and the read under test finds a source that works.
        if (fails && failures_left > 0) {
            --failures_left;
            return false;
        }
        return true;
    };
    disc_image::Reader reader;
    ASSERT_TRUE(reader.open(source.source(), error)) << disc_image::message(error);
    for (const PriorRead& prior : row.before) {
        (void)read_at(reader, prior.offset, prior.length);
    }
    // Passes only if the reader tries again what failed before, and does not keep a failed table
    // or a half-read group as if it were good.
    EXPECT_EQ(read_at(reader, row.read.offset, row.read.length), expected);
    // And once more, now that the source reads everything.
    EXPECT_EQ(read_at(reader, row.read.offset, row.read.length), expected);
}

// These offsets are 0x1000 into their groups, except the one for group 3, so the wanted bytes are
// not a stream's first ones. The names hold for their own chunk size: 0x9000 is in group 1 of 32
// KiB groups but in group 0 of a WIA file, which is why that has its own entry at 0x201000.
constexpr PriorRead kGroup0{0x1000, kPiece};
constexpr PriorRead kGroup1{kRvzChunk + 0x1000, kPiece};
constexpr PriorRead kGroup3{3 * kRvzChunk, kPiece};
constexpr PriorRead kWiaGroup1{kWiaChunk + 0x1000, kPiece};

// A last value of 1 cuts group 1. Those rows ask for another group after the failure, or for the
// cut group again once another was read in between, when the reader may no longer hold what it
// knew of it. The row with two failures reads the group twice beforehand, so that the second
// attempt can fail as well.
INSTANTIATE_TEST_SUITE_P(Reads, WiaAfterOtherReads,
                         testing::Values(FreshCase{{"group_1_before_group_0"},
                                                   rvz(WiaMethod::Zstd),
                                                   Failing::Nothing,
                                                   {kGroup1},
                                                   kGroup0},
                                         FreshCase{{"wia_group_1_before_group_0"},
                                                   wia(WiaMethod::Lzma),
                                                   Failing::Nothing,
                                                   {kWiaGroup1},
                                                   kGroup0},
                                         FreshCase{{"rvz_group_3_then_1_then_0"},
                                                   rvz(WiaMethod::Bzip2),
                                                   Failing::Nothing,
                                                   {kGroup3, kGroup1},
                                                   kGroup0},
                                         FreshCase{{"after_a_failed_read_of_the_group_table"},
                                                   rvz(WiaMethod::Zstd),
                                                   Failing::GroupTableOnce,
                                                   {kGroup1},
                                                   kGroup1,
                                                   {}},
                                         FreshCase{{"after_a_failed_read_of_the_purge_group_table"},
                                                   wia(WiaMethod::Purge),
                                                   Failing::GroupTableOnce,
                                                   {kGroup0},
                                                   kGroup0,
                                                   {}},
                                         FreshCase{{"after_a_failed_read_of_the_group"},
                                                   rvz(WiaMethod::Zstd),
                                                   Failing::GroupDataOnce,
                                                   {kGroup1},
                                                   kGroup1},
                                         FreshCase{{"after_a_failed_read_of_the_wia_group"},
                                                   wia(WiaMethod::Lzma2),
                                                   Failing::GroupDataOnce,
                                                   {kWiaGroup1},
                                                   kWiaGroup1},
                                         FreshCase{{"after_two_failed_reads_of_a_group"},
                                                   rvz(WiaMethod::Bzip2, kRvzChunk, false),
                                                   Failing::GroupDataTwice,
                                                   {kGroup1, kGroup1},
                                                   kGroup1},
                                         FreshCase{{"other_group_after_one_that_failed_to_decode"},
                                                   rvz(WiaMethod::Zstd),
                                                   Failing::Nothing,
                                                   {kGroup1},
                                                   kGroup0,
                                                   1},
                                         FreshCase{{"same_group_after_it_failed_to_decode"},
                                                   rvz(WiaMethod::Zstd),
                                                   Failing::Nothing,
                                                   {kGroup1, kGroup0},
                                                   kGroup1,
                                                   1},
                                         FreshCase{{"wia_group_after_one_that_failed_to_decode"},
                                                   wia(WiaMethod::Bzip2),
                                                   Failing::Nothing,
                                                   {kWiaGroup1},
                                                   kGroup0,
                                                   1},
                                         FreshCase{{"packed_group_after_a_failed_read_of_it"},
                                                   rvz(WiaMethod::None),
                                                   Failing::GroupDataOnce,
                                                   {kGroup3},
                                                   kGroup3}),
                         fixtures::case_name);

}  // namespace
