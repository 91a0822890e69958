// The library's file source: positioned reads bounded by the size measured at open.
#include "reader/file_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "fixtures.h"

namespace {

using disc_image::Error;
using disc_image::detail::File;
using fixtures::Bytes;

class FileSource : public testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < 100; ++i) {
            bytes_.push_back(static_cast<unsigned char>(i + 1));
        }
        path_ = dir_.file("image.bin", bytes_);
        ASSERT_EQ(file_.open(path_), Error::None);
    }

    bool read(std::uint64_t offset, void* buffer, std::uint32_t length) {
        const disc_image::Source source = file_.source();
        return source.read(source.context, offset, buffer, length);
    }

    fixtures::TempDir dir_;
    Bytes bytes_;
    std::filesystem::path path_;
    File file_;
};

TEST_F(FileSource, StatesTheMeasuredSize) {
    EXPECT_EQ(file_.size(), 100u);
    EXPECT_EQ(file_.source().size, 100u);
}

TEST_F(FileSource, ReadsExactlyTheRange) {
    Bytes buffer(10, 0);
    ASSERT_TRUE(read(90, buffer.data(), 10));
    EXPECT_EQ(buffer, Bytes(bytes_.begin() + 90, bytes_.end()));
    ASSERT_TRUE(read(3, buffer.data(), 2));
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(buffer[1], 5);
}

TEST_F(FileSource, EmptyReadAtTheEndSucceeds) {
    unsigned char byte = 0;
    EXPECT_TRUE(read(100, &byte, 0));
    EXPECT_FALSE(read(101, &byte, 0));
}

TEST_F(FileSource, OutOfBoundsReadsAreRefused) {
    Bytes buffer(8, 0);
    EXPECT_FALSE(read(100, buffer.data(), 1));
    EXPECT_FALSE(read(95, buffer.data(), 8));
    EXPECT_FALSE(read(std::numeric_limits<std::uint64_t>::max(), buffer.data(), 1));
    ASSERT_TRUE(read(92, buffer.data(), 8));
    EXPECT_EQ(buffer, Bytes(bytes_.begin() + 92, bytes_.end()));
}

TEST_F(FileSource, RecoversAfterTheFileShrank) {
    std::filesystem::resize_file(path_, 50);
    Bytes buffer(20, 0);
    EXPECT_FALSE(read(40, buffer.data(), 20));
    EXPECT_FALSE(read(60, buffer.data(), 20));
    ASSERT_TRUE(read(30, buffer.data(), 20));
    EXPECT_EQ(buffer, Bytes(bytes_.begin() + 30, bytes_.begin() + 50));
}

TEST_F(FileSource, BytesAppendedAfterOpenAreNotRead) {
    {
        std::ofstream out(path_, std::ios::binary | std::ios::app);
        out.write("grown", 5);
        ASSERT_TRUE(out.flush());
    }
    Bytes buffer(5, 0);
    EXPECT_FALSE(read(100, buffer.data(), 5));
    EXPECT_EQ(file_.source().size, 100u);
}

TEST_F(FileSource, ServesSeveralThreadsAtOnce) {
    constexpr int kThreads = 4;
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 2000; ++round) {
                const std::uint64_t offset = static_cast<std::uint64_t>((t * 17 + round) % 90);
                unsigned char piece[10];
                if (!read(offset, piece, sizeof piece) ||
                    !std::equal(piece, piece + sizeof piece, bytes_.begin() + offset)) {
                    ++wrong[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

TEST_F(FileSource, ReopeningAnotherPathReadsThatFile) {
    const Bytes other = {'o', 't', 'h', 'e', 'r'};
    ASSERT_EQ(file_.open(dir_.file("other.bin", other)), Error::None);
    Bytes buffer(5, 0);
    ASSERT_TRUE(read(0, buffer.data(), 5));
    EXPECT_EQ(buffer, other);
    EXPECT_FALSE(read(5, buffer.data(), 1));
}

TEST(FileSourceOpen, FailsWithWhatWentWrong) {
    const fixtures::TempDir dir;
    File file;
    EXPECT_EQ(file.open(dir.path() / "missing.bin"), Error::FileSizeUnreadable);
    EXPECT_EQ(file.open(dir.file("empty.bin", {})), Error::FileSizeUnreadable);
    EXPECT_EQ(file.open(dir.path()), Error::FileSizeUnreadable);
    // A failed open leaves nothing to read.
    unsigned char byte = 0;
    EXPECT_FALSE(file.source().read(file.source().context, 0, &byte, 1));
}

#ifndef _WIN32
// What is opened is what is measured: a FIFO, a device or a directory has no size to read, and
// opening one returns at once, without waiting for a writer.
TEST(FileSourceOpen, RefusesWhatIsNotARegularFile) {
    const fixtures::TempDir dir;
    const std::filesystem::path fifo = dir.path() / "fifo.bin";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path link = dir.path() / "link.bin";
    std::filesystem::create_symlink(fifo, link);
    File file;
    for (const std::filesystem::path& path :
         {fifo, link, std::filesystem::path("/dev/null"), dir.path()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(file.open(path), Error::FileSizeUnreadable);
        EXPECT_EQ(file.size(), 0u);
    }
}

// The path turns between a FIFO and two regular files of other sizes while it is opened again
// and again. Measured before it is opened, it would be read with another file's size, or its
// open would wait for a writer: every open returns, and one that succeeds reads the whole file it
// opened, at its own size.
TEST(FileSourceOpen, PathThatChangesWhileItIsOpened) {
    const fixtures::TempDir dir;
    const std::filesystem::path small = dir.file("small.bin", Bytes(100, 's'));
    const std::filesystem::path large = dir.file("large.bin", Bytes(300, 'l'));
    const std::filesystem::path fifo = dir.path() / "fifo.bin";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path image = dir.path() / "image.bin";
    const std::filesystem::path staged = dir.path() / "staged.bin";
    std::filesystem::copy_file(small, image);

    std::atomic<bool> done{false};
    std::thread changer([&] {
        const std::filesystem::path* turns[] = {&fifo, &large, &fifo, &small};
        for (std::size_t turn = 0; !done.load(); ++turn) {
            std::filesystem::remove(staged);
            std::filesystem::create_hard_link(*turns[turn % std::size(turns)], staged);
            std::filesystem::rename(staged, image);
            // An open that waits for a writer is let go, so that such a reader fails this test
            // rather than hangs it.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) {
                ::close(writer);
            }
        }
    });
    constexpr int kOpens = 20000;
    int opened = 0;
    int refused = 0;
    int misread = 0;
    int other_errors = 0;
    File file;
    Bytes bytes;
    for (int i = 0; i < kOpens; ++i) {
        const Error error = file.open(image);
        if (error == Error::FileSizeUnreadable) {
            ++refused;
            continue;
        }
        if (error != Error::None) {
            ++other_errors;
            continue;
        }
        ++opened;
        bytes.assign(static_cast<std::size_t>(file.size()), 0);
        const disc_image::Source source = file.source();
        const bool whole =
            source.read(source.context, 0, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        const unsigned char letter = file.size() == 100 ? 's' : 'l';
        if (!whole || (file.size() != 100 && file.size() != 300) ||
            bytes != Bytes(bytes.size(), letter)) {
            ++misread;
        }
    }
    done = true;
    changer.join();
    EXPECT_EQ(misread, 0);
    EXPECT_EQ(other_errors, 0);
    // Both kinds of file were met.
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
}
#endif

// Offsets past 4 GiB need 64-bit positions; one cut to 32 bits would land in the file's first
// bytes, and one through a signed 32-bit long would fail from 2 GiB on.
TEST(FileSourcePastFourGib, ReadsTheBytesThere) {
    constexpr std::uint64_t kFourGib = std::uint64_t{1} << 32;
    const Bytes head = {'h', 'e', 'a', 'd', 'h', 'e', 'a', 'd'};
    const Bytes tail = {'t', 'a', 'i', 'l', 0xF0, 0xF1, 0xF2, 0xF3};
    const fixtures::TempDir dir;
    const std::filesystem::path path = dir.sparse_file("large.bin", {head, kFourGib});
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(tail.data()),
                  static_cast<std::streamsize>(tail.size()));
        ASSERT_TRUE(out.flush());
    }
    File file;
    ASSERT_EQ(file.open(path), Error::None);
    ASSERT_EQ(file.size(), kFourGib + tail.size());
    const disc_image::Source source = file.source();

    Bytes buffer(tail.size(), 0xEE);
    ASSERT_TRUE(source.read(source.context, kFourGib, buffer.data(), 8));
    EXPECT_EQ(buffer, tail);
    // Across the 4 GiB line: the hole's last zeros, then the tail's start.
    ASSERT_TRUE(source.read(source.context, kFourGib - 4, buffer.data(), 8));
    EXPECT_EQ(buffer, (Bytes{0, 0, 0, 0, 't', 'a', 'i', 'l'}));
    ASSERT_TRUE(source.read(source.context, 0, buffer.data(), 8));
    EXPECT_EQ(buffer, head);
}

}  // namespace
