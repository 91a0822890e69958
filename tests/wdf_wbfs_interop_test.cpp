// WDF and WBFS files written by wit (and its drive tool wwt), as tarnquill and the library read
// them; dolphin-tool, which reads WBFS but writes neither, checks the WBFS disc's header. The
// tools run on Linux only, so this test is built only there.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "disc_image/disc_image.h"
#include "fixtures.h"
#include "named_case.h"
#include "run_tool.h"
#include "writers/wbfs.h"

namespace {

using fixtures::Bytes;

// The file that the larger disc's file table names: incompressible data, zeros, data, crossing
// the edges of every block size below.
// Not a multiple of 32 KiB: wit rounds the last run of a WDF up past the end of such a disc.
constexpr std::size_t kLargeDiscSize = (8 << 20) + 0x1234;
constexpr std::size_t kFileOffset = 0x100000;
constexpr std::size_t kNoiseSize = 0x100000 + 0x1234;
constexpr std::size_t kZerosSize = 0x200000;
constexpr std::size_t kFileSize = kNoiseSize + kZerosSize + kNoiseSize;
// The file table: the root directory and one file, then the name table.
constexpr std::size_t kFstOffsetField = 0x424;
constexpr std::size_t kFstSizeField = 0x428;
constexpr std::size_t kFstMaxSizeField = 0x42C;
constexpr std::size_t kFstEntrySize = 12;
constexpr char kFileName[] = "data.bin";
constexpr std::size_t kFstSize = 2 * kFstEntrySize + sizeof kFileName;
constexpr std::size_t kReadPiece = 0x10001;

std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

std::uint32_t be32(const Bytes& bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) << 24 | bytes[offset + 1] << 16 |
           bytes[offset + 2] << 8 | bytes[offset + 3];
}

// The sample disc, whose file table is empty.
Bytes sample_disc() {
    fixtures::DiscHeader header;
    header.image_size = 1 << 20;
    return fixtures::whole_disc(header);
}

// A disc of 8 MiB with one file, which wit keeps.
Bytes large_disc() {
    fixtures::DiscHeader header;
    header.image_size = kLargeDiscSize;
    Bytes disc = fixtures::whole_disc(header);
    const std::size_t fst = be32(disc, kFstOffsetField);
    disc[fst + kFstEntrySize] = 0;  // a file, whose name starts the name table
    fixtures::store_be32(disc, fst + kFstEntrySize + 4, kFileOffset);
    fixtures::store_be32(disc, fst + kFstEntrySize + 8, kFileSize);
    fixtures::store_be32(disc, fst + 8, 2);  // the root and the file
    std::copy(std::begin(kFileName), std::end(kFileName), disc.begin() + fst + 2 * kFstEntrySize);
    fixtures::store_be32(disc, kFstSizeField, kFstSize);
    fixtures::store_be32(disc, kFstMaxSizeField, kFstSize);
    // The engine's output is fixed by the standard, so every platform builds the same disc.
    std::mt19937 noise(0x3D7F);
    for (const std::size_t start : {kFileOffset, kFileOffset + kNoiseSize + kZerosSize}) {
        std::generate_n(disc.begin() + start, kNoiseSize,
                        [&noise] { return static_cast<unsigned char>(noise()); });
    }
    return disc;
}

// A Source over an open file stream.
bool read_stream(void* context, std::uint64_t offset, void* buffer, std::uint32_t length) {
    auto& stream = *static_cast<std::ifstream*>(context);
    stream.clear();
    stream.seekg(static_cast<std::streamoff>(offset));
    stream.read(static_cast<char*>(buffer), length);
    return stream.gcount() == static_cast<std::streamsize>(length);
}

// Reads `size` disc bytes of `container` through the library and compares them, piece by piece,
// with the first `size` bytes of the plain image `expected`.
void expect_disc(const std::filesystem::path& container, const std::filesystem::path& expected,
                 std::uint64_t size, disc_image::Format format) {
    std::ifstream file(container, std::ios::binary);
    std::ifstream plain(expected, std::ios::binary);
    ASSERT_TRUE(file && plain);
    disc_image::Reader reader;
    disc_image::Error error{};
    ASSERT_TRUE(reader.open({&file, std::filesystem::file_size(container), &read_stream}, error))
        << disc_image::message(error);
    ASSERT_EQ(reader.format(), format);
    Bytes got(kReadPiece);
    Bytes want(kReadPiece);
    for (std::uint64_t at = 0; at < size; at += kReadPiece) {
        const auto piece =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(kReadPiece, size - at));
        ASSERT_TRUE(reader.read(at, got.data(), piece, error)) << "at " << at;
        ASSERT_TRUE(read_stream(&plain, at, want.data(), piece)) << "at " << at;
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + piece, want.begin())) << "at " << at;
    }
}

class Tools : public testing::Test {
  protected:
    // Runs `command`, its standard output into `out` (by default with its errors), failing the
    // test with what it printed if it does not succeed.
    void run(const std::string& command, const std::filesystem::path& out = {}) const {
        const std::filesystem::path log = dir_.path() / "command.log";
        const std::string output =
            out.empty() ? " >" + quoted(log) + " 2>&1" : " >" + quoted(out) + " 2>" + quoted(log);
        const int status = std::system((command + output).c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << command << " ended with status " << status << ":\n"
            << fixtures::slurp(log);
    }

    std::filesystem::path wit_copy(const std::filesystem::path& in, const std::string& name,
                                   const std::string& options) const {
        const std::filesystem::path out = dir_.path() / name;
        run(quoted(TARNQUILL_WIT) + " --quiet copy " + quoted(in) + " " + quoted(out) + " " +
            options);
        return out;
    }

    void expect_report(const std::filesystem::path& container, const char* format) const {
        const fixtures::ToolRun run = fixtures::run_tool({"--inspect-image=" + container.string()});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, fixtures::report("STAR FOX ASSAULT", format,
                                            std::filesystem::file_size(container)) +
                               "\n");
        EXPECT_EQ(run.err, "");
    }

    fixtures::TempDir dir_;
};

struct ToolCase : fixtures::NamedCase {
    bool large;
    const char* options;
};

Bytes disc_of(const ToolCase& c) {
    return c.large ? large_disc() : sample_disc();
}

class WitWdf : public Tools, public testing::WithParamInterface<ToolCase> {};

// wit cannot read back its own WDF of such small discs, so the disc is compared with what wit
// keeps of the plain disc: its used areas, zeros elsewhere.
TEST_P(WitWdf, ReportsAndReadsTheDiscWitKept) {
    const Bytes disc = disc_of(GetParam());
    const std::filesystem::path plain = dir_.file("sfa.iso", disc);
    const std::filesystem::path kept = wit_copy(plain, "kept.iso", "--iso");
    const std::filesystem::path wdf = wit_copy(plain, "sfa.wdf", GetParam().options);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(fixtures::slurp(wdf).substr(0, 8), std::string("WII\x01"
                                                             "DISC",
                                                             8));
    expect_report(wdf, "WDF");
    expect_disc(wdf, kept, disc.size(), disc_image::Format::Wdf);
}

INSTANTIATE_TEST_SUITE_P(
    Wit, WitWdf,
    testing::Values(ToolCase{{"sample_v1"}, false, "--wdf1"},
                    ToolCase{{"sample_v2"}, false, "--wdf2"},
                    ToolCase{{"large_v1"}, true, "--wdf1"},
                    ToolCase{{"large_v1_aligned_to_512_bytes"}, true, "--wdf1 --align-wdf=512"},
                    ToolCase{{"large_v2"}, true, "--wdf2"},
                    ToolCase{{"large_v2_unaligned"}, true, "--wdf2 --align-wdf=1"},
                    ToolCase{{"large_v2_aligned_to_32_kib"}, true, "--wdf2 --align-wdf=32K"},
                    ToolCase{{"large_v2_aligned_to_1_mib"}, true, "--wdf2 --align-wdf=1M"}),
    fixtures::case_name);

struct WbfsCase : ToolCase {
    const char* format_options;  // how wwt formats the drive; empty: wit writes the file
    unsigned block_shift;
    bool dolphin_reads;  // dolphin-tool opens no WBFS of drive sectors larger than 512 bytes
};

class WitWbfs : public Tools, public testing::WithParamInterface<WbfsCase> {};

// wit reads a WBFS back as a Wii disc's worth of bytes, zeros past the disc: the library's disc
// ends at a GameCube disc's size, and up to there the two agree.
TEST_P(WitWbfs, ReportsAndReadsTheDiscAsWitReadsIt) {
    const WbfsCase& c = GetParam();
    const Bytes disc = disc_of(c);
    const std::filesystem::path plain = dir_.file("sfa.iso", disc);
    std::filesystem::path wbfs = dir_.path() / "sfa.wbfs";
    if (std::string(c.format_options).empty()) {
        wbfs = wit_copy(plain, "sfa.wbfs", "--wbfs");
    } else {
#ifndef TARNQUILL_WWT
        FAIL() << "wwt, which comes with wit, is not installed: run tests/install-deps.sh";
#else
        run(quoted(TARNQUILL_WWT) + " --quiet format --force " + c.format_options + " " +
            quoted(wbfs));
        run(quoted(TARNQUILL_WWT) + " --quiet --part " + quoted(wbfs) + " add " + quoted(plain));
#endif
    }
    ASSERT_FALSE(HasFailure());
    const std::string head = fixtures::slurp(wbfs).substr(0, 12);
    ASSERT_EQ(head.substr(0, 4), "WBFS");
    ASSERT_EQ(static_cast<unsigned char>(head[fixtures::kWbfsBlockShiftField]), c.block_shift);
    expect_report(wbfs, "WBFS");
    const std::filesystem::path read_back = wit_copy(wbfs, "read_back.iso", "--iso");
    ASSERT_FALSE(HasFailure());
    expect_disc(wbfs, read_back, fixtures::kWbfsGameCubeDiscSize, disc_image::Format::Wbfs);

    if (!c.dolphin_reads) {
        return;
    }
    const std::filesystem::path json = dir_.path() / "header.json";
    run(quoted(TARNQUILL_DOLPHIN_TOOL) + " header -j -i " + quoted(wbfs), json);
    const std::string header = fixtures::slurp(json);
    EXPECT_NE(header.find("\"game_id\":\"GF7E01\""), std::string::npos) << header;
    EXPECT_NE(header.find("\"internal_name\":\"STAR FOX ASSAULT\""), std::string::npos) << header;
}

INSTANTIATE_TEST_SUITE_P(
    Wit, WitWbfs,
    testing::Values(WbfsCase{{{"sample_by_wit"}, false, ""}, "", 21, true},
                    WbfsCase{{{"large_by_wit"}, true, ""}, "", 21, true},
                    WbfsCase{
                        {{"large_in_blocks_of_1_mib"}, true, ""}, "--size 64m --wss 1M", 20, true},
                    WbfsCase{{{"large_in_blocks_of_8_mib_sectors_of_2_kib"}, true, ""},
                             "--size 200m --wss 8M --hss 2048",
                             23,
                             false}),
    fixtures::case_name);

}  // namespace
