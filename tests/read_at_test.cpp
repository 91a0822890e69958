// The driver's file-backed source, reached by compiling the driver into this test.
#define TARNQUILL_NO_ENTRY_POINT
#include "../src/tool/main.cpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <limits>

#include "fixtures.h"

namespace {

using fixtures::Bytes;

class ReadAt : public testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < 100; ++i) {
            bytes_.push_back(static_cast<unsigned char>(i + 1));
        }
        path_ = dir_.file("image.bin", bytes_);
        file_.size = bytes_.size();
        file_.stream = open_unbuffered(path_);
        ASSERT_NE(file_.stream, nullptr);
    }

    // Leaves the stream at the end of the file with its end-of-file indicator set, as a short
    // read would.
    void hit_end_of_file() {
        unsigned char byte = 0;
        ASSERT_TRUE(seek_to(file_.stream, bytes_.size()));
        ASSERT_EQ(std::fread(&byte, 1, 1, file_.stream), 0u);
        ASSERT_TRUE(std::feof(file_.stream));
    }

    bool read(std::uint64_t offset, void* buffer, std::uint32_t length) {
        return read_at(&file_, offset, buffer, length);
    }

    fixtures::TempDir dir_;
    Bytes bytes_;
    std::filesystem::path path_;
    FileSource file_;
};

TEST_F(ReadAt, ReadsExactlyTheRange) {
    Bytes buffer(10, 0);
    ASSERT_TRUE(read(90, buffer.data(), 10));
    EXPECT_EQ(buffer, Bytes(bytes_.begin() + 90, bytes_.end()));
    ASSERT_TRUE(read(3, buffer.data(), 2));
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(buffer[1], 5);
}

TEST_F(ReadAt, EmptyReadAtTheEndSucceeds) {
    EXPECT_TRUE(read(100, nullptr, 0));
    EXPECT_EQ(std::ftell(file_.stream), 100);
}

TEST_F(ReadAt, OutOfBoundsReadsLeaveTheStreamAlone) {
    Bytes buffer(8, 0);
    ASSERT_TRUE(read(40, buffer.data(), 2));
    hit_end_of_file();
    EXPECT_FALSE(read(100, buffer.data(), 1));
    EXPECT_FALSE(read(101, buffer.data(), 0));
    EXPECT_FALSE(read(95, buffer.data(), 8));
    EXPECT_FALSE(read(std::numeric_limits<std::uint64_t>::max(), buffer.data(), 1));
    // Untouched: the state and position set above are still there.
    EXPECT_TRUE(std::feof(file_.stream));
    EXPECT_EQ(std::ftell(file_.stream), 100);
}

TEST_F(ReadAt, OffsetsBeyondTheStreamPositionTypeAreRefused) {
    // A file stated this large can still not be addressed past the signed position range.
    file_.size = std::numeric_limits<std::uint64_t>::max();
    Bytes buffer(1, 0);
    hit_end_of_file();
    EXPECT_FALSE(read(std::uint64_t{1} << 63, buffer.data(), 1));
    EXPECT_TRUE(std::feof(file_.stream));
}

TEST_F(ReadAt, RecoversAfterTheFileShrank) {
    std::filesystem::resize_file(path_, 50);
    Bytes buffer(20, 0);
    EXPECT_FALSE(read(40, buffer.data(), 20));
    EXPECT_FALSE(read(60, buffer.data(), 20));
    // The failed reads left end-of-file behind; the next read clears it.
    EXPECT_TRUE(std::feof(file_.stream));
    ASSERT_TRUE(read(30, buffer.data(), 20));
    EXPECT_EQ(buffer, Bytes(bytes_.begin() + 30, bytes_.begin() + 50));
}

}  // namespace
