// The tarnquill program as its callers see it: standard output, standard error, exit status.
#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "run_tool.h"

namespace {

using fixtures::Bytes;
using fixtures::DiscHeader;
using fixtures::ToolOptions;
using fixtures::ToolRun;

constexpr char kUsage[] = "usage: tarnquill --inspect-image=<path>\n";
constexpr char kNoSize[] = "cannot read image file size\n";

std::string option(const std::filesystem::path& path) {
    return "--inspect-image=" + path.u8string();
}

// The console streams are in text mode on Windows, where each line ends in CR LF.
std::string native_lines(const std::string& text) {
#ifdef _WIN32
    std::string lines;
    for (const char c : text) {
        lines += c == '\n' ? "\r\n" : std::string(1, c);
    }
    return lines;
#else
    return text;
#endif
}

void expect_run(const ToolRun& run, int status, const std::string& out, const std::string& err) {
    EXPECT_EQ(run.status, status);
    EXPECT_EQ(run.out, native_lines(out));
    EXPECT_EQ(run.err, native_lines(err));
}

std::string report(const std::string& name, const char* format, std::uint64_t size) {
    return "{\"valid\":true,\"game_id\":\"GF7E01\",\"internal_name\":\"" + name +
           "\",\"region\":\"USA\",\"revision\":0,\"format\":\"" + format +
           "\",\"size_bytes\":" + std::to_string(size) + "}\n";
}

class Cli : public testing::Test {
  protected:
    fixtures::TempDir dir_;
};

TEST_F(Cli, ReportsAPlainImage) {
    DiscHeader header;
    header.image_size = 65536;
    const auto image = dir_.file("sfa.iso", fixtures::disc_header(header));
    expect_run(fixtures::run_tool({option(image)}), 0, report("STAR FOX ASSAULT", "ISO", 65536),
               "");
}

TEST_F(Cli, ReportsACisoContainerWithTheContainerSize) {
    DiscHeader header;
    header.image_size = 1 << 20;
    const Bytes container = fixtures::ciso_container(fixtures::disc_header(header), 0x8000);
    const auto image = dir_.file("sfa.ciso", container);
    expect_run(fixtures::run_tool({option(image)}), 0,
               report("STAR FOX ASSAULT", "CISO", container.size()), "");
}

TEST_F(Cli, FileNameOutsideAscii) {
    // No legacy ANSI code page holds both Cyrillic letters and an emoji (one beyond 16 bits, at
    // that): on Windows, only a wide argument and a wide path reach this file.
    const auto image = dir_.file(u8"Звёздный Лис \U0001F98A.iso", fixtures::disc_header());
    expect_run(fixtures::run_tool({option(image)}), 0, report("STAR FOX ASSAULT", "ISO", 1088), "");
}

TEST_F(Cli, PathIsTakenAsWritten) {
    // No trimming and no unquoting: a second "=" and spaces belong to the file name.
    const Bytes image = fixtures::disc_header();
    dir_.file("=x", image);
    dir_.file(" spaced  name.iso ", image);
    ToolOptions in_dir;
    in_dir.working_dir = dir_.path();
    const std::string expected = report("STAR FOX ASSAULT", "ISO", 1088);
    expect_run(fixtures::run_tool({"--inspect-image==x"}, in_dir), 0, expected, "");
    expect_run(fixtures::run_tool({"--inspect-image= spaced  name.iso "}, in_dir), 0, expected, "");
    expect_run(fixtures::run_tool({"--inspect-image=spaced  name.iso"}, in_dir), 1, "", kNoSize);
}

TEST_F(Cli, MalformedCommandLinesPrintUsage) {
    const std::string valid = option(dir_.file("sfa.iso", fixtures::disc_header()));
    const std::vector<std::vector<std::string>> command_lines = {
        {},
        {valid, valid},
        {valid, ""},
        {""},
        {"--inspect-image="},
        {"--inspect-image"},
        {"--inspect-image:" + valid.substr(16)},
        {"--inspect-image" + valid.substr(16)},
        {"--INSPECT-IMAGE=" + valid.substr(16)},
        {"-inspect-image=" + valid.substr(16)},
        {" " + valid},
        {"--inspect"},
        {"x"},
    };
    for (const auto& args : command_lines) {
        SCOPED_TRACE(testing::PrintToString(args));
        expect_run(fixtures::run_tool(args), 2, "", kUsage);
    }
}

TEST_F(Cli, FilesWithoutASizeAreRejectedBeforeOpening) {
    const auto empty = dir_.file("empty.iso", {});
    std::filesystem::create_directory(dir_.path() / "folder.iso");
    for (const std::filesystem::path& path :
         {dir_.path() / "missing.iso", dir_.path() / "folder.iso", empty}) {
        SCOPED_TRACE(path.string());
        expect_run(fixtures::run_tool({option(path)}), 1, "", kNoSize);
    }
}

#ifdef _WIN32
TEST_F(Cli, UnopenableFile) {
    const auto image = dir_.file("locked.iso", fixtures::disc_header());
    // Held open with no sharing, the file still has a size but cannot be opened again.
    const HANDLE lock = ::CreateFileW(image.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    expect_run(fixtures::run_tool({option(image)}), 1, "", "cannot open image\n");
    ::CloseHandle(lock);
}
#else
TEST_F(Cli, UnopenableFile) {
    const auto image = dir_.file("locked.iso", fixtures::disc_header());
    std::filesystem::permissions(image, std::filesystem::perms::none);
    // The tool runs as an ordinary user, so it is copied where that user may run it.
    ToolOptions options;
    options.unprivileged = true;
    options.tool = dir_.path() / "tarnquill";
    std::filesystem::copy_file(fixtures::tool_path(), options.tool);
    expect_run(fixtures::run_tool({option(image)}, options), 1, "", "cannot open image\n");
}
#endif

struct FailureCase {
    const char* name;
    Bytes image;
    const char* err;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class CliFailure : public Cli, public testing::WithParamInterface<FailureCase> {};

TEST_P(CliFailure, PrintsTheStageMessage) {
    const auto image = dir_.file("image.bin", GetParam().image);
    expect_run(fixtures::run_tool({option(image)}), 1, "", GetParam().err);
}

DiscHeader header_with(const char* game_id, std::size_t size = fixtures::kDiscHeaderSize) {
    DiscHeader header;
    header.game_id = game_id;
    header.image_size = size;
    return header;
}

DiscHeader header_without_magic() {
    DiscHeader header;
    header.magic = {0x3D, 0x9F, 0x33, 0xC2};
    return header;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliFailure,
    testing::Values(
        FailureCase{"one_byte", Bytes{'G'}, "disc image is truncated or unreadable\n"},
        FailureCase{"one_byte_short",
                    fixtures::disc_header(header_with("GF7E01", fixtures::kDiscHeaderSize - 1)),
                    "disc image is truncated or unreadable\n"},
        FailureCase{"no_disc_magic", fixtures::disc_header(header_without_magic()),
                    "image does not contain a valid GameCube disc header\n"},
        FailureCase{"other_game", fixtures::disc_header(header_with("GF7P01")),
                    "disc is not Star Fox Assault (expected game ID GF7E01)\n"},
        FailureCase{"ciso_header_truncated", Bytes{'C', 'I', 'S', 'O', 0, 8, 0, 0},
                    "CISO header is truncated\n"},
        FailureCase{"ciso_block_size_zero", fixtures::ciso_layout(0, {}, {}),
                    "CISO block size is zero\n"},
        FailureCase{"ciso_invalid_map", fixtures::ciso_layout(2048, {2}, {}),
                    "CISO block map contains an invalid entry\n"},
        FailureCase{"ciso_data_truncated", fixtures::ciso_layout(2048, {1, 1}, Bytes(4095, 1)),
                    "CISO block data is truncated\n"},
        FailureCase{"ciso_without_blocks", fixtures::ciso_layout(2048, {}, {}),
                    "image does not contain a valid GameCube disc header\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Block sizes of every kind, each holding the disc header in its stored block 0 (32 KiB blocks are
// ReportsACisoContainerWithTheContainerSize). Blocks smaller than the header split it, and its
// zero blocks are not stored.
struct BlockSizeCase {
    const char* name;
    std::uint32_t block_size;
};

void PrintTo(const BlockSizeCase& c, std::ostream* os) {
    *os << c.name;
}

class CliBlockSize : public Cli, public testing::WithParamInterface<BlockSizeCase> {};

TEST_P(CliBlockSize, ReportsTheDisc) {
    const fixtures::SparseFile container =
        fixtures::sparse_ciso_container(fixtures::disc_header(), GetParam().block_size);
    const auto image = dir_.sparse_file("sfa.ciso", container);
    expect_run(fixtures::run_tool({option(image)}), 0,
               report("STAR FOX ASSAULT", "CISO", container.size), "");
}

INSTANTIATE_TEST_SUITE_P(Cli, CliBlockSize,
                         testing::Values(BlockSizeCase{"one_byte", 1},
                                         BlockSizeCase{"three_bytes", 3},
                                         BlockSizeCase{"thousand_bytes", 1000},
                                         BlockSizeCase{"two_mib", 0x200000},
                                         BlockSizeCase{"largest", 0xFFFFFFFF}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Cli, LargestBlockOneByteShortIsTruncated) {
    fixtures::SparseFile container =
        fixtures::sparse_ciso_container(fixtures::disc_header(), 0xFFFFFFFF);
    --container.size;
    const auto image = dir_.sparse_file("sfa.ciso", container);
    expect_run(fixtures::run_tool({option(image)}), 1, "", "CISO block data is truncated\n");
}

// The PSP's compressed ISO starts with "CISO" too. Read as a CISO header, its header size (0x18)
// is the block size and its uncompressed size and block size (2048) fill the first map entries:
// the 0x08 of 2048, at offset 0x11, is never a valid entry. So a file too short to hold a whole
// CISO header is truncated, and any other fails on the map, whatever its uncompressed size.
struct PspCase {
    const char* name;
    std::uint64_t uncompressed_size;
    const char* err;
};

void PrintTo(const PspCase& c, std::ostream* os) {
    *os << c.name;
}

class CliPspCompressedIso : public Cli, public testing::WithParamInterface<PspCase> {};

TEST_P(CliPspCompressedIso, FailsAsACisoContainer) {
    const auto image =
        dir_.sparse_file("game.cso", fixtures::psp_compressed_iso(GetParam().uncompressed_size));
    expect_run(fixtures::run_tool({option(image)}), 1, "", GetParam().err);
}

constexpr char kCisoTruncated[] = "CISO header is truncated\n";
constexpr char kCisoInvalidMap[] = "CISO block map contains an invalid entry\n";

INSTANTIATE_TEST_SUITE_P(
    Cli, CliPspCompressedIso,
    testing::Values(
        // 28 bytes: the header and the index's end entry.
        PspCase{"empty", 0, kCisoTruncated},
        // 4132 bytes.
        PspCase{"two_blocks", 4096, kCisoTruncated},
        // 30808 and 32860 bytes: the last that is shorter than a CISO header, and the first that
        // is not; the 0x80 of its size, at offset 9, is already invalid.
        PspCase{"fifteen_blocks", 15 * 2048, kCisoTruncated},
        PspCase{"sixteen_blocks", 16 * 2048, kCisoInvalidMap},
        // The size's 0x01 at offset 10 is a valid entry, a stored block; the 0x08 is not.
        PspCase{"sixty_four_kib", 0x10000, kCisoInvalidMap},
        PspCase{"one_mib", 0x100000, kCisoInvalidMap},
        // A dual-layer UMD's size: 3.5 MB of index before 1.8 GB of blocks.
        PspCase{"dual_layer_umd", 0x6B800000, kCisoInvalidMap}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Cli, LostReportIsAFailure) {
    const auto image = dir_.file("sfa.iso", fixtures::disc_header());
#ifndef _WIN32
    ToolOptions full_disk;
    full_disk.stdout_file = "/dev/full";
    expect_run(fixtures::run_tool({option(image)}, full_disk), 1, "", "cannot write report\n");
#endif
    ToolOptions read_only;
    read_only.read_only_stdout = true;
    expect_run(fixtures::run_tool({option(image)}, read_only), 1, "", "cannot write report\n");
    ToolOptions closed;
    closed.close_stdout = true;
    expect_run(fixtures::run_tool({option(image)}, closed), 1, "", "cannot write report\n");
}

}  // namespace
