// What the reader owns for every container: a read after a failure starts afresh, reads are
// bounded, counts from a file are checked before they cost anything, running out of memory is an
// error, and a failed read says where it failed.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "disc_image/disc_image.h"
#include "fake_source.h"
#include "fixtures.h"
#include "named_case.h"
#include "writers/gcz.h"
#include "writers/wbfs.h"
#include "writers/wdf.h"
#include "writers/wia.h"

// tests/data/rvz-group-table-after-a-failed-group.rvz, built into the program.
extern const unsigned char finding_rvz_group_table[];
extern const std::size_t finding_rvz_group_table_size;

namespace {

using disc_image::Error;
using disc_image::Reader;
using fixtures::Bytes;
using fixtures::FakeSource;

// A disc of 0x50000 bytes (not a multiple of 32 KiB past its last group) with noise across its
// blocks, so that a byte served from the wrong place shows.
Bytes noisy_disc(std::size_t size = 0x4C123) {
    fixtures::DiscHeader header;
    header.image_size = size;
    Bytes disc = fixtures::whole_disc(header);
    std::mt19937 noise(0x5EED);
    for (std::size_t i = 0x440; i < disc.size(); i += 3) {
        disc[i] = static_cast<unsigned char>(noise());
    }
    return disc;
}

struct ContainerCase : fixtures::NamedCase {
    std::function<Bytes(const Bytes&)> write;
    // The size of the blocks that a failed read names; 0 for a container without blocks.
    std::uint64_t block_size;
};

const ContainerCase kContainers[] = {
    {{"plain"}, [](const Bytes& disc) { return disc; }, 0},
    {{"ciso"}, [](const Bytes& disc) { return fixtures::ciso_container(disc, 0x4000); }, 0x4000},
    {{"gcz"}, [](const Bytes& disc) { return fixtures::gcz_container(disc, 0x4000); }, 0x4000},
    {{"wdf"}, [](const Bytes& disc) { return fixtures::wdf_container(disc, 2); }, 0},
    {{"wbfs"}, [](const Bytes& disc) { return fixtures::wbfs_container(disc); }, 0x40000},
    {{"wia"}, [](const Bytes& disc) { return fixtures::wia_container(disc, 0x200000); }, 0x200000},
    {{"rvz"},
     [](const Bytes& disc) { return fixtures::wia_container(disc, 0x8000, true); },
     0x8000},
};

Bytes read_range(Reader& reader, std::uint64_t offset, std::uint32_t length, Error& error) {
    Bytes bytes(length, 0xEE);
    if (!reader.read(offset, bytes.data(), length, error)) {
        return {};
    }
    return bytes;
}

// A source over another that records the buffers it is given, and can be told to run out of
// memory.
struct Recorder {
    disc_image::Source inner;
    std::vector<const void*> buffers;
    bool exhausted;

    disc_image::Source source() {
        return disc_image::Source{
            this, inner.size,
            [](void* context, std::uint64_t offset, void* buffer, std::uint32_t length) {
                auto& self = *static_cast<Recorder*>(context);
                self.buffers.push_back(buffer);
                if (self.exhausted) {
                    throw std::bad_alloc();
                }
                return self.inner.read(self.inner.context, offset, buffer, length);
            }};
    }
};

class EveryContainer : public testing::TestWithParam<ContainerCase> {};

// A source that fails for a while, then serves again: the reads after it give what a reader that
// never saw the failure gives, wherever the failed read was.
TEST_P(EveryContainer, ReadAfterAFailedSourceReadStartsAfresh) {
    const Bytes disc = noisy_disc();
    FakeSource source(GetParam().write(disc));
    Reader reader;
    Error error{};
    ASSERT_TRUE(reader.open(source.source(), error)) << disc_image::message(error);
    Bytes buffer(0x9000);
    // Part of the way into a block, then into the next.
    ASSERT_TRUE(reader.read(0x20100, buffer.data(), 0x10, error));
    source.fail_from_call = source.calls.size();
    // Past what the first read could have decoded of its block.
    EXPECT_FALSE(reader.read(0x42000, buffer.data(), 0x9000, error));
    const disc_image::ReadFailure failure = reader.last_failure();
    EXPECT_EQ(failure.error, error);
    EXPECT_GE(failure.offset, 0x42000u);
    EXPECT_LT(failure.offset, 0x4B000u);
    // A stored block of a container of blocks is named as well as a decoded one.
    EXPECT_EQ(failure.in_block, GetParam().block_size != 0);
    if (GetParam().block_size != 0) {
        EXPECT_EQ(failure.block, failure.offset / GetParam().block_size);
    }
    source.fail_from_call = SIZE_MAX;
    for (const std::uint64_t at : {0x20100u, 0x42000u, 0x2FFF0u, 0x400u}) {
        const Bytes got = read_range(reader, at, 0x9000, error);
        EXPECT_EQ(got, Bytes(disc.begin() + at, disc.begin() + at + 0x9000))
            << "at " << at << ": " << disc_image::message(error);
    }
}

// Reads out of order, each crossing block edges, give the disc's bytes.
TEST_P(EveryContainer, ReadsInAnyOrderGiveTheDisc) {
    const Bytes disc = noisy_disc();
    FakeSource source(GetParam().write(disc));
    Reader reader;
    Error error{};
    ASSERT_TRUE(reader.open(source.source(), error)) << disc_image::message(error);
    for (const std::uint64_t at :
         {0x40000u, 0x8000u - 3u, 0u, 0x48000u, 0x7FFEu, 0x4C123u - 0x91u}) {
        const auto length =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(0x1234, disc.size() - at));
        EXPECT_EQ(read_range(reader, at, length, error),
                  Bytes(disc.begin() + at, disc.begin() + at + length))
            << "at " << at;
    }
    EXPECT_EQ(source.reads_past_stated_size, 0u);
    EXPECT_EQ(source.reads_into_null_buffer, 0u);
}

// An empty read never hands the source a null buffer, whatever the container.
TEST_P(EveryContainer, EmptyReadNeverGivesTheSourceANullBuffer) {
    FakeSource fake(GetParam().write(noisy_disc()));
    Recorder recorder{fake.source(), {}, false};
    const disc_image::Source source = recorder.source();
    Reader reader;
    Error error{};
    ASSERT_TRUE(reader.open(source, error)) << disc_image::message(error);
    recorder.buffers.clear();
    EXPECT_TRUE(reader.read(0x100, nullptr, 0, error));
    for (const void* buffer : recorder.buffers) {
        EXPECT_NE(buffer, nullptr);
    }
}

// Small reads of three blocks, then one that goes on past what the first read of the third
// decoded: it gives the third block's bytes, whichever place of the reader's memory kept it.
TEST_P(EveryContainer, ReadGoingOnIntoABlockDecodedInPartGivesTheDisc) {
    const Bytes disc = noisy_disc();
    FakeSource source(GetParam().write(disc));
    Reader reader;
    Error error{};
    ASSERT_TRUE(reader.open(source.source(), error)) << disc_image::message(error);
    for (const auto& [at, length] : std::vector<std::pair<std::uint64_t, std::uint32_t>>{
             {0x10010, 0x10}, {0x20010, 0x10}, {0x30010, 0x10}, {0x30FF0, 0x20}, {0x20FF0, 0x20}}) {
        EXPECT_EQ(read_range(reader, at, length, error),
                  Bytes(disc.begin() + at, disc.begin() + at + length))
            << "at " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Reader, EveryContainer, testing::ValuesIn(kContainers),
                         fixtures::case_name);

// The reader keeps the two blocks it last read: a third read in turn gives up the one read
// longest ago, and the other two are read again without the source.
TEST(ReaderCache, KeepsTheTwoBlocksLastRead) {
    const Bytes disc = noisy_disc();
    FakeSource source(fixtures::gcz_container(disc, 0x4000));
    Reader reader;
    Error error{};
    ASSERT_TRUE(reader.open(source.source(), error));
    for (const std::uint64_t block : {2, 4, 6}) {
        ASSERT_FALSE(read_range(reader, block * 0x4000 + 0x10, 0x10, error).empty());
    }
    source.calls.clear();
    for (const std::uint64_t block : {4, 6, 4}) {
        const std::uint64_t at = block * 0x4000 + 0x20;
        EXPECT_EQ(read_range(reader, at, 0x10, error),
                  Bytes(disc.begin() + at, disc.begin() + at + 0x10));
    }
    EXPECT_TRUE(source.calls.empty());
    const std::uint64_t at = 2 * 0x4000 + 0x20;
    EXPECT_EQ(read_range(reader, at, 0x10, error),
              Bytes(disc.begin() + at, disc.begin() + at + 0x10));
    EXPECT_FALSE(source.calls.empty());
}

// --- WIA and RVZ: counts and versions from the file -------------------------------------------

void set32(Bytes& file, std::size_t offset, std::uint32_t value) {
    fixtures::store_be32(file, offset, value);
}

Error open_error(const Bytes& file) {
    FakeSource source(file);
    Reader reader;
    Error error = Error::None;
    if (reader.open(source.source(), error)) {
        return Error::None;
    }
    return error;
}

// A group count is checked against what the disc can need before any of the table is decoded:
// a small file cannot make a read decode or keep a table of billions of entries.
TEST(WiaCounts, GroupCountAboveWhatTheDiscNeedsIsRefusedAtOpen) {
    for (const bool rvz : {false, true}) {
        for (const std::uint32_t partitions : {0u, 3u}) {
            SCOPED_TRACE("rvz " + std::to_string(rvz) + ", partitions " +
                         std::to_string(partitions));
            const Bytes disc = noisy_disc();
            const std::uint32_t chunk = rvz ? 0x8000 : 0x200000;
            fixtures::WiaOptions options;
            options.rvz = rvz;
            options.chunk_size = chunk;
            options.partition_count = partitions;
            options.partition_entry_size = 0x30;
            const Bytes good = fixtures::wia_file(disc, options);
            const Error invalid = rvz ? Error::RvzGroupCountInvalid : Error::WiaGroupCountInvalid;
            EXPECT_EQ(open_error(good), Error::None);
            // The groups of the disc, one for its one area's rounding and two for each
            // partition's data ranges are the most it can need.
            const std::uint32_t needed =
                static_cast<std::uint32_t>((disc.size() + chunk - 1) / chunk) + 1 + 2 * partitions;
            for (const std::uint32_t count : {needed + 1, 0x10000000u, 0xFFFFFFFFu}) {
                Bytes file = good;
                set32(file, fixtures::kWiaGroupCountField, count);
                fixtures::seal_wia(file);
                EXPECT_EQ(open_error(file), invalid) << "count " << count;
            }
            Bytes file = good;
            set32(file, fixtures::kWiaGroupCountField, needed);
            fixtures::seal_wia(file);
            EXPECT_EQ(open_error(file), Error::None);
        }
    }
}

struct VersionCase : fixtures::NamedCase {
    bool rvz;
    std::uint32_t version;
    std::uint32_t compatible;
    bool opens;
};

class WiaVersions : public testing::TestWithParam<VersionCase> {};

TEST_P(WiaVersions, AreReadOnlyWhereTheLayoutIsThisOne) {
    const VersionCase& c = GetParam();
    Bytes file = fixtures::wia_container(noisy_disc(), c.rvz ? 0x8000 : 0x200000, c.rvz);
    set32(file, 0x04, c.version);
    set32(file, fixtures::kWiaVersionCompatibleField, c.compatible);
    fixtures::seal_wia(file);
    const Error unsupported = c.rvz ? Error::RvzVersionUnsupported : Error::WiaVersionUnsupported;
    EXPECT_EQ(open_error(file), c.opens ? Error::None : unsupported);
}

INSTANTIATE_TEST_SUITE_P(
    Reader, WiaVersions,
    testing::Values(
        VersionCase{{"wia_oldest"}, false, 0x00080000, 0x00080000, true},
        VersionCase{{"wia_older"}, false, 0x0007FFFF, 0x0007FFFF, false},
        VersionCase{{"wia_newer_but_readable_as_older"}, false, 0x01000000, 0x0007FFFF, false},
        VersionCase{{"wia_newest"}, false, 0x01000000, 0x01000000, true},
        VersionCase{{"wia_needs_later"}, false, 0x01000001, 0x01000001, false},
        VersionCase{{"wia_version_below_compatible"}, false, 0x00090000, 0x000A0000, false},
        VersionCase{{"rvz_oldest"}, true, 0x00030000, 0x00030000, true},
        VersionCase{{"rvz_older"}, true, 0x0002FFFF, 0x0002FFFF, false},
        VersionCase{{"rvz_newest"}, true, 0x01000000, 0x01000000, true},
        VersionCase{{"rvz_needs_later"}, true, 0x01000001, 0x01000001, false}),
    fixtures::case_name);

// A group whose data lies past the file fails with its message each time it is read, and the
// groups around it read as they would on a reader that never met it.
TEST(WiaGroups, FailedGroupFailsAlikeEveryTime) {
    for (const bool rvz : {false, true}) {
        const std::uint64_t chunk = rvz ? 0x8000 : 0x200000;
        const Bytes disc = noisy_disc(static_cast<std::size_t>(5 * chunk - 0x123));
        Bytes file = fixtures::wia_container(disc, static_cast<std::uint32_t>(chunk), rvz);
        const std::size_t entry_size =
            rvz ? fixtures::kRvzGroupEntrySize : fixtures::kWiaGroupEntrySize;
        // Group 3's data, said to lie far past the file's end.
        set32(file, fixtures::kWiaGroupTableOffset + 3 * entry_size, 0x40000000);
        fixtures::seal_wia(file);
        FakeSource source(file);
        Reader reader;
        Error error{};
        ASSERT_TRUE(reader.open(source.source(), error)) << disc_image::message(error);
        const Error truncated = rvz ? Error::RvzGroupTruncated : Error::WiaGroupTruncated;
        const std::uint64_t before = 3 * chunk - 0x100;
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(read_range(reader, before, 0x100, error),
                      Bytes(disc.begin() + before, disc.begin() + before + 0x100));
            EXPECT_TRUE(read_range(reader, 3 * chunk + 0x10, 0x10, error).empty());
            EXPECT_EQ(error, truncated);
            const disc_image::ReadFailure failure = reader.last_failure();
            EXPECT_EQ(failure.error, truncated);
            EXPECT_EQ(failure.offset, 3 * chunk + 0x10);
            EXPECT_EQ(failure.block, 3u);
            EXPECT_TRUE(failure.in_block);
            EXPECT_EQ(read_range(reader, 4 * chunk, 0x100, error),
                      Bytes(disc.begin() + 4 * chunk, disc.begin() + 4 * chunk + 0x100));
        }
    }
}

// A disc of many groups: reading its last group, then its first, then its last again, decodes
// the group table afresh as needed and keeps no more of it than a window.
TEST(WiaGroups, TableIsReadAgainForEarlierGroups) {
    const Bytes disc = noisy_disc(0x800000);
    FakeSource source(fixtures::wia_container(disc, 0x8000, true));
    Reader reader;
    Error error{};
    ASSERT_TRUE(reader.open(source.source(), error)) << disc_image::message(error);
    for (const std::uint64_t at : {0x7FF000u, 0x8000u, 0x7F8010u, 0x400000u, 0x100u}) {
        EXPECT_EQ(read_range(reader, at, 0x800, error),
                  Bytes(disc.begin() + at, disc.begin() + at + 0x800))
            << "at " << at;
    }
}

// A file the fuzzer found, read through a Source that states no size: the same read gives the
// same answer whatever was read before it.
TEST(WiaGroups, AReadGivesTheSameAnswerWhateverWasReadBefore) {
    const Bytes file(finding_rvz_group_table,
                     finding_rvz_group_table + finding_rvz_group_table_size);
    const auto answer = [&](const std::vector<std::uint64_t>& before, std::uint64_t at) {
        FakeSource source(file);
        source.stated_size = 0;
        Reader reader;
        Error error{};
        EXPECT_TRUE(reader.open(source.source(), error)) << disc_image::message(error);
        unsigned char byte = 0;
        for (const std::uint64_t offset : before) {
            (void)reader.read(offset, &byte, 1, error);
        }
        return reader.read(at, &byte, 1, error) ? Error::None : error;
    };
    const Error fresh = answer({}, 0x200000);
    // The table's stream is damaged within the window that holds group 2's entry.
    EXPECT_EQ(fresh, Error::RvzGroupTableUndecodable) << disc_image::message(fresh);
    EXPECT_EQ(answer({0x1ffffd}, 0x200000), fresh);
    EXPECT_EQ(answer({0x1ffffd, 0x200000}, 0x200000), fresh);
    EXPECT_EQ(answer({0x200000, 0x1ffffd, 0x10}, 0x200000), fresh);
}

// A container that states a disc larger than any disc is refused at open, so that no read and
// no digest is sized by it: a 64-byte WDF that states 2^60 bytes.
TEST(ReaderLimits, ADiscLargerThanAnyDiscIsRefusedAtOpen) {
    struct Case {
        const char* name;
        std::uint64_t disc_size;
        Error expected;
    };
    for (const Case& c :
         {Case{"2^60 bytes", std::uint64_t{1} << 60, Error::DiscTooLarge},
          Case{"16 GiB and one byte", (std::uint64_t{1} << 34) + 1, Error::DiscTooLarge},
          Case{"16 GiB", std::uint64_t{1} << 34, Error::None}}) {
        Bytes file = fixtures::wdf_container(Bytes(0x440, 0), 1);
        fixtures::store_be64(file, 0x18, c.disc_size);
        EXPECT_EQ(open_error(file), c.expected) << c.name;
    }
    EXPECT_STREQ(disc_image::message(Error::DiscTooLarge),
                 "disc image states a disc larger than any disc");
}

// --- memory, and where a read failed --------------------------------------------------------

// A source that runs out of memory: the library answers with an error, never an exception.
TEST(ReaderMemory, RunningOutOfMemoryIsAnError) {
    const Bytes disc = noisy_disc();
    FakeSource fake(fixtures::gcz_container(disc, 0x4000));
    Recorder recorder{fake.source(), {}, false};
    const disc_image::Source source = recorder.source();
    bool& exhausted = recorder.exhausted;
    Reader reader;
    Error error{};
    exhausted = true;
    EXPECT_FALSE(reader.open(source, error));
    EXPECT_EQ(error, Error::OutOfMemory);
    EXPECT_FALSE(reader.is_open());
    exhausted = false;
    ASSERT_TRUE(reader.open(source, error));
    exhausted = true;
    Bytes buffer(16);
    EXPECT_FALSE(reader.read(0x8000, buffer.data(), 16, error));
    EXPECT_EQ(error, Error::OutOfMemory);
    EXPECT_EQ(reader.last_failure().error, Error::OutOfMemory);
    EXPECT_EQ(reader.last_failure().offset, 0x8000u);
    EXPECT_FALSE(reader.last_failure().in_block) << "no block failed";
    exhausted = false;
    EXPECT_EQ(read_range(reader, 0x8000, 16, error),
              Bytes(disc.begin() + 0x8000, disc.begin() + 0x8010));
}

TEST(ReaderFailure, GczChecksumNamesTheBlock) {
    const Bytes disc = noisy_disc();
    Bytes file = fixtures::gcz_container(disc, 0x4000);
    const std::size_t blocks = (disc.size() + 0x3FFF) / 0x4000;
    fixtures::store_le32(file, fixtures::gcz_checksum_entry(blocks, 5), 0x12345678);
    FakeSource source(file);
    Reader reader;
    Error error{};
    ASSERT_TRUE(reader.open(source.source(), error));
    EXPECT_EQ(reader.last_failure().error, Error::None);
    Bytes buffer(0x100);
    EXPECT_FALSE(reader.read(5 * 0x4000 - 0x80, buffer.data(), 0x100, error));
    EXPECT_EQ(error, Error::GczBlockChecksumMismatch);
    const disc_image::ReadFailure failure = reader.last_failure();
    EXPECT_EQ(failure.error, Error::GczBlockChecksumMismatch);
    EXPECT_EQ(failure.offset, 5u * 0x4000);
    EXPECT_EQ(failure.block, 5u);
    EXPECT_TRUE(failure.in_block);
    // A new open forgets it.
    ASSERT_TRUE(reader.open(source.source(), error));
    EXPECT_EQ(reader.last_failure().error, Error::None);
}

TEST(ReaderState, UnopenedAndFailedReadersSayTheyAreNotOpen) {
    Reader reader;
    EXPECT_FALSE(reader.is_open());
    EXPECT_EQ(reader.disc_size(), 0u);
    EXPECT_EQ(reader.format(), disc_image::Format::Iso);
    EXPECT_EQ(reader.last_failure().error, Error::None);
    FakeSource good(noisy_disc());
    Error error{};
    ASSERT_TRUE(reader.open(good.source(), error));
    EXPECT_TRUE(reader.is_open());
    // Reopened with a source that cannot be used: nothing of the good open is left.
    EXPECT_FALSE(reader.open(disc_image::Source{}, error));
    EXPECT_EQ(error, Error::SourceUnavailable);
    EXPECT_FALSE(reader.is_open());
    EXPECT_EQ(reader.disc_size(), 0u);
    unsigned char byte = 0;
    EXPECT_FALSE(reader.read(0, &byte, 1, error));
    EXPECT_EQ(error, Error::DiscUnreadable);
}

// --- opening by path --------------------------------------------------------------------------

TEST(ReaderOpenFile, ReadsAsTheSameBytesThroughASourceDo) {
    const fixtures::TempDir dir;
    const Bytes disc = noisy_disc();
    for (const ContainerCase& c : kContainers) {
        const Bytes file = c.write(disc);
        Reader by_path;
        Error error{};
        ASSERT_TRUE(by_path.open_file(dir.file(std::string(c.name) + ".img", file), error))
            << c.name << ": " << disc_image::message(error);
        FakeSource fake(file);
        Reader by_source;
        ASSERT_TRUE(by_source.open(fake.source(), error));
        EXPECT_EQ(by_path.format(), by_source.format()) << c.name;
        EXPECT_EQ(by_path.disc_size(), by_source.disc_size()) << c.name;
        EXPECT_EQ(read_range(by_path, 0x3000, 0x20000, error),
                  read_range(by_source, 0x3000, 0x20000, error))
            << c.name;
    }
}

TEST(ReaderOpenFile, FailsWithThePathsProblem) {
    const fixtures::TempDir dir;
    Reader reader;
    Error error{};
    EXPECT_FALSE(reader.open_file(dir.path() / "missing.iso", error));
    EXPECT_EQ(error, Error::FileSizeUnreadable);
    EXPECT_FALSE(reader.open_file(dir.file("empty.iso", {}), error));
    EXPECT_EQ(error, Error::FileSizeUnreadable);
    EXPECT_FALSE(reader.is_open());
    // A failed open by path after a good one reads nothing of the good one.
    ASSERT_TRUE(reader.open_file(dir.file("disc.iso", noisy_disc()), error));
    EXPECT_FALSE(reader.open_file(dir.path() / "missing.iso", error));
    EXPECT_FALSE(reader.is_open());
    EXPECT_EQ(reader.disc_size(), 0u);
    unsigned char byte = 0;
    EXPECT_FALSE(reader.read(0, &byte, 1, error));
}

}  // namespace
