// WIA and RVZ files written by dolphin-tool (the emulator's converter) and by wit, as tarnquill
// reports them and as the library reads them back. Both tools run on Linux only, so this test
// is built only there.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "disc_image/disc_image.h"
#include "fake_source.h"
#include "fixtures.h"
#include "named_case.h"
#include "run_tool.h"

namespace {

using fixtures::Bytes;

constexpr std::size_t kFileSizeField = 0x2C;
// Uneven, so that reads start and end inside groups and cross their edges.
constexpr std::size_t kReadPiece = 0x12345;

std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

// A disc with stretches of noise, which does not compress, crossing 2 MiB group edges, and
// zeros between them.
Bytes mixed_disc() {
    fixtures::DiscHeader header;
    // Not a multiple of 32 KiB, so that the last group is short.
    header.image_size = (6 << 20) + 0x1234;
    Bytes disc = fixtures::whole_disc(header);
    std::mt19937 noise(0x71A5);
    const auto fill = [&](std::size_t from, std::size_t to) {
        std::generate(disc.begin() + static_cast<std::ptrdiff_t>(from),
                      disc.begin() + static_cast<std::ptrdiff_t>(to),
                      [&noise] { return static_cast<unsigned char>(noise()); });
    };
    fill(0x100000, 0x1C0123);
    fill(0x1FF000, 0x201234);
    fill(0x3FFF00, 0x480000);
    return disc;
}

Bytes sample_disc() {
    fixtures::DiscHeader header;
    header.image_size = 1 << 20;
    return fixtures::whole_disc(header);
}

std::uint64_t stated_file_size(const std::string& file) {
    std::uint64_t size = 0;
    for (std::size_t i = 0; i < 8 && kFileSizeField + i < file.size(); ++i) {
        size = size << 8 | static_cast<unsigned char>(file[kFileSizeField + i]);
    }
    return size;
}

// The whole disc inside `container`, read through the library in uneven pieces.
Bytes read_through_library(const std::filesystem::path& container) {
    const std::string file = fixtures::slurp(container);
    fixtures::FakeSource source(Bytes(file.begin(), file.end()));
    disc_image::Reader reader;
    disc_image::Error error = disc_image::Error::None;
    if (!reader.open(source.source(), error)) {
        ADD_FAILURE() << "open: " << disc_image::message(error);
        return {};
    }
    Bytes disc(static_cast<std::size_t>(reader.disc_size()));
    for (std::size_t at = 0; at < disc.size(); at += kReadPiece) {
        const auto length = static_cast<std::uint32_t>(std::min(kReadPiece, disc.size() - at));
        if (!reader.read(at, &disc[at], length, error)) {
            ADD_FAILURE() << "read at " << at << ": " << disc_image::message(error);
            return {};
        }
    }
    return disc;
}

class Converted : public testing::Test {
  protected:
    // Runs `command`, failing the test with what it said if it does not end well, unless
    // `ignore_status` (dolphin-tool may crash after writing a complete file).
    void run(const std::string& command, const std::string& name, bool ignore_status = false) {
        const std::filesystem::path log = dir_.path() / (name + ".log");
        const int status = std::system((command + " >" + quoted(log) + " 2>&1").c_str());
        if (!ignore_status) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << command << " ended with status " << status << ":\n"
                << fixtures::slurp(log);
        }
    }

    // The report and the disc read back, against what was converted.
    void expect_read_back(const std::filesystem::path& container, const char* format,
                          const Bytes& disc) {
        const std::string file = fixtures::slurp(container);
        ASSERT_FALSE(file.empty()) << container << " was not written";
        ASSERT_EQ(stated_file_size(file), file.size()) << container << " is incomplete";
        const fixtures::ToolRun report =
            fixtures::run_tool({"--inspect-image=" + container.string()});
        EXPECT_EQ(report.status, 0);
        EXPECT_EQ(report.out, fixtures::report("STAR FOX ASSAULT", format, file.size()) + "\n");
        EXPECT_EQ(report.err, "");
        const Bytes read = read_through_library(container);
        ASSERT_EQ(read.size(), disc.size());
        EXPECT_TRUE(read == disc) << "the disc read back differs";
    }

    fixtures::TempDir dir_;
};

struct DolphinCase : fixtures::NamedCase {
    const char* format;  // dolphin-tool's name
    const char* method;
    int level;
    std::uint32_t block_size;
};

class Dolphin : public Converted, public testing::WithParamInterface<DolphinCase> {
  protected:
    std::filesystem::path convert(const Bytes& disc, const std::string& name) {
        const DolphinCase& row = GetParam();
        const std::filesystem::path in = dir_.file(name + ".iso", disc);
        const std::filesystem::path out = dir_.path() / (name + "." + row.format);
        run(quoted(TARNQUILL_DOLPHIN_TOOL) + " convert -u " + quoted(dir_.path() / "user") +
                " -i " + quoted(in) + " -o " + quoted(out) + " -f " + row.format + " -c " +
                row.method + " -l " + std::to_string(row.level) + " -b " +
                std::to_string(row.block_size),
            name, true);
        return out;
    }

    const char* format_name() const {
        return std::string(GetParam().format) == "rvz" ? "RVZ" : "WIA";
    }
};

TEST_P(Dolphin, SampleDiscReadsBack) {
    const Bytes disc = sample_disc();
    expect_read_back(convert(disc, "sample"), format_name(), disc);
}

TEST_P(Dolphin, DiscOfNoiseAndZerosReadsBack) {
    const Bytes disc = mixed_disc();
    expect_read_back(convert(disc, "mixed"), format_name(), disc);
}

INSTANTIATE_TEST_SUITE_P(
    Interop, Dolphin,
    testing::Values(DolphinCase{{"rvz_none_32_kib"}, "rvz", "none", 0, 0x8000},
                    DolphinCase{{"rvz_zstd_32_kib"}, "rvz", "zstd", 5, 0x8000},
                    DolphinCase{{"rvz_zstd_128_kib"}, "rvz", "zstd", 19, 0x20000},
                    DolphinCase{{"rvz_zstd_2_mib"}, "rvz", "zstd", 1, 0x200000},
                    DolphinCase{{"rvz_bzip2_64_kib"}, "rvz", "bzip2", 9, 0x10000},
                    DolphinCase{{"rvz_lzma_256_kib"}, "rvz", "lzma", 5, 0x40000},
                    DolphinCase{{"rvz_lzma2_1_mib"}, "rvz", "lzma2", 6, 0x100000},
                    DolphinCase{{"wia_none_2_mib"}, "wia", "none", 0, 0x200000},
                    DolphinCase{{"wia_bzip2_2_mib"}, "wia", "bzip2", 9, 0x200000},
                    DolphinCase{{"wia_lzma_4_mib"}, "wia", "lzma", 5, 0x400000},
                    DolphinCase{{"wia_lzma2_2_mib"}, "wia", "lzma2", 9, 0x200000}),
    fixtures::case_name);

// The padding generator's output, stored by dolphin-tool as seeds: with no compression at all,
// the file is far smaller than the padding only if it took the junk path, and every byte then
// comes from the generator.
TEST(DolphinJunk, PaddingIsStoredAsSeedsAndGeneratedOnRead) {
    fixtures::DiscHeader header;
    header.image_size = 4 << 20;
    const Bytes disc = fixtures::junk_padded_disc(header);
    fixtures::TempDir dir;
    const std::filesystem::path in = dir.file("junk.iso", disc);
    const std::filesystem::path out = dir.path() / "junk.rvz";
    const std::string command = quoted(TARNQUILL_DOLPHIN_TOOL) + " convert -u " +
                                quoted(dir.path() / "user") + " -i " + quoted(in) + " -o " +
                                quoted(out) + " -f rvz -c none -b 32768 >/dev/null 2>&1";
    static_cast<void>(std::system(command.c_str()));
    const std::uint64_t padding = disc.size() - fixtures::kWholeDiscSystemSize;
    ASSERT_TRUE(std::filesystem::exists(out));
    EXPECT_LT(std::filesystem::file_size(out), padding / 16);
    const Bytes read = read_through_library(out);
    ASSERT_EQ(read.size(), disc.size());
    EXPECT_TRUE(read == disc) << "the padding read back differs";
}

struct WitCase : fixtures::NamedCase {
    const char* method;
};

class Wit : public Converted, public testing::WithParamInterface<WitCase> {
  protected:
    // wit keeps only what the disc's file system uses: the disc it stores is what it reads
    // back from the plain image.
    void convert_and_check(const Bytes& disc, const std::string& name) {
        const std::filesystem::path in = dir_.file(name + ".iso", disc);
        const std::filesystem::path kept = dir_.path() / (name + ".kept.iso");
        const std::filesystem::path out = dir_.path() / (name + ".wia");
        run(quoted(TARNQUILL_WIT) + " --quiet copy " + quoted(in) + " " + quoted(kept) + " --iso",
            name + ".kept");
        run(quoted(TARNQUILL_WIT) + " --quiet copy " + quoted(in) + " " + quoted(out) +
                " --wia=" + GetParam().method,
            name);
        const std::string kept_disc = fixtures::slurp(kept);
        expect_read_back(out, "WIA", Bytes(kept_disc.begin(), kept_disc.end()));
    }
};

TEST_P(Wit, SampleDiscReadsBack) {
    convert_and_check(sample_disc(), "sample");
}

TEST_P(Wit, DiscOfNoiseAndZerosReadsBack) {
    convert_and_check(mixed_disc(), "mixed");
}

INSTANTIATE_TEST_SUITE_P(Interop, Wit,
                         testing::Values(WitCase{{"none"}, "none"}, WitCase{{"purge"}, "purge"},
                                         WitCase{{"bzip2"}, "bzip2"}, WitCase{{"lzma"}, "lzma"},
                                         WitCase{{"lzma2"}, "lzma2"}),
                         fixtures::case_name);

}  // namespace
