// A source that fails one of the reads a Reader makes while it opens an image: where the source
// states a size that holds the bytes asked for, it failed, and the open says the image cannot be
// read (or gives the container's own "cannot read" error); where it states no size, the image
// may only be short.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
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

namespace {

using disc_image::Error;
using disc_image::Format;
using fixtures::Bytes;
using fixtures::FakeSource;

constexpr Error kUnreadable = Error::ImageUnreadable;

// A whole disc, long enough to span several blocks of each container below.
Bytes test_disc() {
    fixtures::DiscHeader header;
    header.image_size = 0x10000;
    return fixtures::whole_disc(header);
}

// A WBFS drive with a disc in each of its first three slots: the first two copies name no
// GameCube disc, so the open reads all three before the third's block table.
Bytes wbfs_of_three_discs() {
    Bytes file = fixtures::wbfs_container(test_disc(), {9, 21, 2, false});
    file[fixtures::kWbfsDiscTableOffset + 0] = 1;
    file[fixtures::kWbfsDiscTableOffset + 1] = 1;
    return file;
}

Bytes wia_with_a_partition_table(bool rvz) {
    fixtures::WiaOptions options;
    options.rvz = rvz;
    options.chunk_size = rvz ? 0x8000 : 0x200000;
    options.partition_count = 2;
    options.partition_entry_size = 0x30;
    return fixtures::wia_file(test_disc(), options);
}

Bytes rvz_zstd() {
    fixtures::WiaOptions options;
    options.rvz = true;
    options.chunk_size = 0x8000;
    options.method = fixtures::WiaMethod::Zstd;
    return fixtures::wia_file(test_disc(), options);
}

struct FailedReadCase : fixtures::NamedCase {
    Bytes file;
    bool states_size;
    Format format;  // what the file opens as when every read succeeds
    // What the open gives when the source fails its Nth read alone, for each read an open that
    // meets no failure makes: None where it opens all the same.
    std::vector<Error> errors;
};

class FailedRead : public testing::TestWithParam<FailedReadCase> {};

TEST_P(FailedRead, GivesTheErrorOfThatRead) {
    const FailedReadCase& c = GetParam();
    FakeSource good(c.file);
    good.stated_size = c.states_size ? c.file.size() : 0;
    disc_image::Reader reader;
    Error error = Error::WrongGame;
    ASSERT_TRUE(reader.open(good.source(), error)) << disc_image::message(error);
    ASSERT_EQ(reader.format(), c.format);
    ASSERT_EQ(good.calls.size(), c.errors.size()) << "the reads of the open";
    for (std::size_t failing = 0; failing < c.errors.size(); ++failing) {
        SCOPED_TRACE(testing::Message() << "read " << failing << " fails");
        FakeSource fake(c.file);
        fake.stated_size = good.stated_size;
        fake.allow = [&fake, failing](std::uint64_t, std::uint32_t) {
            return fake.calls.size() != failing + 1;
        };
        error = Error::WrongGame;
        const bool opened = reader.open(fake.source(), error);
        EXPECT_EQ(error, c.errors[failing]) << disc_image::message(error);
        EXPECT_EQ(opened, error == Error::None);
        EXPECT_EQ(fake.failures, 1u);
        EXPECT_EQ(fake.reads_past_stated_size, 0u);
        if (!opened) {
            EXPECT_EQ(reader.format(), Format::Iso);
            EXPECT_EQ(reader.disc_size(), 0u);
        }
    }
}

FailedReadCase stated(const char* name, Bytes file, Format format, std::vector<Error> errors) {
    return {{name}, std::move(file), true, format, std::move(errors)};
}

FailedReadCase unstated(const char* name, Bytes file, Format format, std::vector<Error> errors) {
    return {{name}, std::move(file), false, format, std::move(errors)};
}

// The first read of each is the probe of the magic.
INSTANTIATE_TEST_SUITE_P(
    Reader, FailedRead,
    testing::Values(
        stated("plain", test_disc(), Format::Iso, {kUnreadable}),
        stated("ciso", fixtures::ciso_container(test_disc(), 0x4000), Format::Ciso,
               {kUnreadable, Error::CisoHeaderUnreadable}),
        stated("gcz", fixtures::gcz_container(test_disc(), 0x4000), Format::Gcz,
               {kUnreadable, kUnreadable}),
        stated("wdf_version_1", fixtures::wdf_container(test_disc(), 1), Format::Wdf,
               {kUnreadable, Error::WdfHeaderUnreadable, Error::WdfChunkTableUnreadable}),
        stated("wdf_version_2", fixtures::wdf_container(test_disc(), 2), Format::Wdf,
               {kUnreadable, Error::WdfHeaderUnreadable, Error::WdfChunkTableUnreadable}),
        stated("wbfs", fixtures::wbfs_container(test_disc()), Format::Wbfs,
               {kUnreadable, Error::WbfsHeaderUnreadable, Error::WbfsHeaderUnreadable,
                Error::WbfsBlockTableUnreadable}),
        // A header copy that cannot be read is not passed over for the next disc.
        stated("wbfs_of_three_discs", wbfs_of_three_discs(), Format::Wbfs,
               {kUnreadable, Error::WbfsHeaderUnreadable, Error::WbfsHeaderUnreadable, kUnreadable,
                kUnreadable, kUnreadable, Error::WbfsBlockTableUnreadable}),
        // Header 1, header 2, the raw data table; the group table is read when a group is.
        stated("wia", fixtures::wia_container(test_disc(), 0x200000), Format::Wia,
               {kUnreadable, kUnreadable, kUnreadable, kUnreadable}),
        stated("rvz", fixtures::wia_container(test_disc(), 0x8000, true), Format::Rvz,
               {kUnreadable, kUnreadable, kUnreadable, kUnreadable}),
        stated("rvz_zstd", rvz_zstd(), Format::Rvz,
               {kUnreadable, kUnreadable, kUnreadable, kUnreadable}),
        stated("wia_with_a_partition_table", wia_with_a_partition_table(false), Format::Wia,
               {kUnreadable, kUnreadable, kUnreadable, kUnreadable, kUnreadable}),
        stated("rvz_with_a_partition_table", wia_with_a_partition_table(true), Format::Rvz,
               {kUnreadable, kUnreadable, kUnreadable, kUnreadable, kUnreadable}),
        // A source that states no size may end anywhere: a failed probe reads the image as plain,
        // and a failed read keeps the error of a file that ends there.
        unstated("plain_of_no_stated_size", test_disc(), Format::Iso, {Error::None}),
        unstated("ciso_of_no_stated_size", fixtures::ciso_container(test_disc(), 0x4000),
                 Format::Ciso, {Error::None, Error::CisoHeaderUnreadable}),
        unstated("gcz_of_no_stated_size", fixtures::gcz_container(test_disc(), 0x4000), Format::Gcz,
                 {Error::None, Error::DiscUnreadable}),
        unstated("wdf_of_no_stated_size", fixtures::wdf_container(test_disc(), 2), Format::Wdf,
                 {Error::None, Error::WdfHeaderUnreadable, Error::WdfChunkTableUnreadable}),
        // Of several discs, one whose copy cannot be read names none: the next is looked at, and
        // without a GameCube disc's copy the first disc is read.
        unstated("wbfs_of_three_discs_of_no_stated_size", wbfs_of_three_discs(), Format::Wbfs,
                 {Error::None, Error::WbfsHeaderUnreadable, Error::WbfsHeaderUnreadable,
                  Error::None, Error::None, Error::None, Error::WbfsBlockTableUnreadable}),
        unstated("wia_of_no_stated_size", wia_with_a_partition_table(false), Format::Wia,
                 {Error::None, Error::WiaHeader1Truncated, Error::WiaHeader2Truncated,
                  Error::WiaPartitionTableInvalid, Error::WiaRawDataTableTruncated}),
        unstated("rvz_of_no_stated_size", wia_with_a_partition_table(true), Format::Rvz,
                 {Error::None, Error::RvzHeader1Truncated, Error::RvzHeader2Truncated,
                  Error::RvzPartitionTableInvalid, Error::RvzRawDataTableTruncated})),
    fixtures::case_name);

// A source too short for the header its magic names keeps the container's error, and is asked
// for nothing past the magic, which would fail: a file that is short is not one that cannot be
// read.
TEST(FailedRead, ShortSourceIsTruncatedNotUnreadable) {
    struct Case {
        const char* name;
        Bytes file;
        Error error;
    };
    const Bytes wia = fixtures::wia_container(test_disc(), 0x200000);
    const Bytes rvz = fixtures::wia_container(test_disc(), 0x8000, true);
    const auto cut = [](const Bytes& file, std::size_t size) {
        return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
    };
    const Case cases[] = {
        {"ciso_magic_alone", {'C', 'I', 'S', 'O'}, Error::CisoHeaderTruncated},
        {"gcz_magic_alone", {0x01, 0xC0, 0x0B, 0xB1}, Error::GczHeaderTruncated},
        {"wia_header_1_cut", cut(wia, fixtures::kWiaHeader1Size - 1), Error::WiaHeader1Truncated},
        {"rvz_header_1_cut", cut(rvz, fixtures::kWiaHeader1Size - 1), Error::RvzHeader1Truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSource fake(c.file);
        fake.allow = [](std::uint64_t, std::uint32_t length) { return length <= 4; };
        disc_image::Reader reader;
        Error error = Error::WrongGame;
        EXPECT_FALSE(reader.open(fake.source(), error));
        EXPECT_EQ(error, c.error) << disc_image::message(error);
        EXPECT_EQ(fake.failures, 0u);
        EXPECT_EQ(fake.reads_past_stated_size, 0u);
    }
}

// RVZ and WIA share a magic's first bytes but not their messages: a file cut inside header 1
// reads its magic again to name its own, and a source that cannot give it again cannot be read.
TEST(FailedRead, MagicReadAgainThatFails) {
    const Bytes rvz = fixtures::wia_container(test_disc(), 0x8000, true);
    FakeSource fake(Bytes(rvz.begin(), rvz.begin() + fixtures::kWiaHeader1Size - 1));
    fake.fail_from_call = 1;
    disc_image::Reader reader;
    Error error = Error::WrongGame;
    EXPECT_FALSE(reader.open(fake.source(), error));
    EXPECT_EQ(error, kUnreadable) << disc_image::message(error);
}

// A source that ends before the size it states (a file that shrank after it was measured) fails
// a read of bytes it states it holds: the image cannot be read.
TEST(FailedRead, SourceThatEndsBeforeItsStatedSize) {
    struct Case {
        const char* name;
        Bytes file;
        std::uint64_t held;
    };
    const Case cases[] = {
        {"plain_of_no_bytes", test_disc(), 0},
        {"gcz_within_its_header", fixtures::gcz_container(test_disc(), 0x4000), 16},
        {"wia_within_header_2", fixtures::wia_container(test_disc(), 0x200000),
         fixtures::kWiaHeader1Size + 8},
        {"rvz_before_its_raw_data_table", fixtures::wia_container(test_disc(), 0x8000, true),
         fixtures::kWiaRawTableOffset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSource fake(c.file);
        fake.held = c.held;
        disc_image::Reader reader;
        Error error = Error::WrongGame;
        EXPECT_FALSE(reader.open(fake.source(), error));
        EXPECT_EQ(error, kUnreadable) << disc_image::message(error);
    }
}

// A source of fewer bytes than a magic's is too short to name a container and is read as plain,
// whatever its reads would do; one that states the magic's bytes and cannot give them cannot be
// read.
TEST(FailedRead, ProbeOfAStatedMagicThatFails) {
    for (const std::uint64_t size : {std::uint64_t{3}, std::uint64_t{4}}) {
        SCOPED_TRACE(size);
        FakeSource fake(Bytes{'C', 'I', 'S', 'O'});
        fake.stated_size = size;
        fake.fail_from_call = 0;
        disc_image::Reader reader;
        Error error = Error::WrongGame;
        const bool opened = reader.open(fake.source(), error);
        EXPECT_EQ(opened, size < 4);
        EXPECT_EQ(error, size < 4 ? Error::None : kUnreadable);
        EXPECT_EQ(fake.calls.size(), size < 4 ? 0u : 1u);
    }
}

}  // namespace
