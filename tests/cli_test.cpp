// The tarnquill program as its callers see it: standard output, standard error, exit status.
#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#endif

#include "fixtures.h"
#include "named_case.h"
#include "run_tool.h"
#include "writers/gcz.h"
#include "writers/wbfs.h"
#include "writers/wdf.h"
#include "writers/wia.h"

namespace {

using fixtures::Bytes;
using fixtures::DiscHeader;
using fixtures::ToolOptions;
using fixtures::ToolRun;

constexpr char kUsage[] = "usage: tarnquill --inspect-image=<path>\n";
constexpr char kHelp[] =
    "usage: tarnquill --inspect-image=<path>\n"
    "       tarnquill --verify-image=<path> [--progress=json]\n"
    "       tarnquill --help\n"
    "       tarnquill --version\n"
    "\n"
    "  --inspect-image=<path>  check that the image holds Star Fox Assault and print its report\n"
    "  --verify-image=<path>   check it, then hash the whole disc and compare with the good dump\n"
    "  --progress=json         with --verify-image only: the progress on standard error as JSON\n"
    "                          lines, each {\"done_bytes\":N,\"total_bytes\":M}\n"
    "  --help                  print this text\n"
    "  --version               print the version\n"
    "\n"
    "exit status: 0 the report was printed (verifying: the disc is the good dump), 1 a check\n"
    "failed (the message on standard error says which), 2 the command line is wrong\n";
constexpr char kNoSize[] = "cannot read image file size\n";
constexpr char kVersion[] = "tarnquill " TARNQUILL_VERSION "\n";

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

class Cli : public testing::Test {
  protected:
    fixtures::TempDir dir_;
};

TEST_F(Cli, ReportsAPlainImage) {
    DiscHeader header;
    header.image_size = 65536;
    const auto image = dir_.file("sfa.iso", fixtures::disc_header(header));
    expect_run(fixtures::run_tool({option(image)}), 0,
               fixtures::report("STAR FOX ASSAULT", "ISO", 65536) + "\n", "");
}

TEST_F(Cli, ReportsACisoContainerWithTheContainerSize) {
    DiscHeader header;
    header.image_size = 1 << 20;
    const Bytes container = fixtures::ciso_container(fixtures::disc_header(header), 0x8000);
    const auto image = dir_.file("sfa.ciso", container);
    expect_run(fixtures::run_tool({option(image)}), 0,
               fixtures::report("STAR FOX ASSAULT", "CISO", container.size()) + "\n", "");
}

TEST_F(Cli, ReportsAGczContainerWithTheContainerSize) {
    DiscHeader header;
    header.image_size = 1 << 20;
    const Bytes container = fixtures::gcz_container(fixtures::disc_header(header), 0x4000);
    const auto image = dir_.file("sfa.gcz", container);
    expect_run(fixtures::run_tool({option(image)}), 0,
               fixtures::report("STAR FOX ASSAULT", "GCZ", container.size()) + "\n", "");
}

TEST_F(Cli, ReportsWiaAndRvzContainersWithTheContainerSize) {
    DiscHeader header;
    header.image_size = 1 << 20;
    const Bytes disc = fixtures::whole_disc(header);
    for (const bool rvz : {false, true}) {
        const Bytes container = fixtures::wia_container(disc, 0x200000, rvz);
        const auto image = dir_.file(rvz ? "sfa.rvz" : "sfa.wia", container);
        expect_run(
            fixtures::run_tool({option(image)}), 0,
            fixtures::report("STAR FOX ASSAULT", rvz ? "RVZ" : "WIA", container.size()) + "\n", "");
    }
}

TEST_F(Cli, ReportsWdfAndWbfsContainersWithTheContainerSize) {
    DiscHeader header;
    header.image_size = 1 << 20;
    const Bytes disc = fixtures::whole_disc(header);
    const std::vector<std::pair<const char*, Bytes>> containers = {
        {"WDF", fixtures::wdf_container(disc, 1)},
        {"WDF", fixtures::wdf_container(disc, 2, 64, true)},
        {"WBFS", fixtures::wbfs_container(disc)}};
    for (const auto& [format, container] : containers) {
        const auto image = dir_.file("sfa.image", container);
        expect_run(fixtures::run_tool({option(image)}), 0,
                   fixtures::report("STAR FOX ASSAULT", format, container.size()) + "\n", "");
    }
}

TEST_F(Cli, ReportsTheHeaderBytesEscapedAndNothingElseChanged) {
    // The byte 0xE9 alone is not UTF-8: the report carries it as it is, unescaped.
    DiscHeader header;
    header.name = "Say \"hi\" \\ \x01\t\xE9";
    header.revision = 255;
    const auto image = dir_.file("sfa.iso", fixtures::disc_header(header));
    expect_run(fixtures::run_tool({option(image)}), 0,
               fixtures::report("Say \\\"hi\\\" \\\\ \\u0001\\t\xE9", "ISO", 1088, 255) + "\n", "");
}

TEST_F(Cli, FileNameOutsideAscii) {
    // No legacy ANSI code page holds both Cyrillic letters and an emoji (one beyond 16 bits, at
    // that): on Windows, only a wide argument and a wide path reach this file.
    const auto image = dir_.file(u8"Звёздный Лис \U0001F98A.iso", fixtures::disc_header());
    expect_run(fixtures::run_tool({option(image)}), 0,
               fixtures::report("STAR FOX ASSAULT", "ISO", 1088) + "\n", "");
}

TEST_F(Cli, PathIsTakenAsWritten) {
    // No trimming and no unquoting: a second "=" and spaces belong to the file name.
    const Bytes image = fixtures::disc_header();
    dir_.file("=x", image);
    dir_.file(" spaced  name.iso ", image);
    ToolOptions in_dir;
    in_dir.working_dir = dir_.path();
    const std::string expected = fixtures::report("STAR FOX ASSAULT", "ISO", 1088) + "\n";
    expect_run(fixtures::run_tool({"--inspect-image==x"}, in_dir), 0, expected, "");
    expect_run(fixtures::run_tool({"--inspect-image= spaced  name.iso "}, in_dir), 0, expected, "");
    expect_run(fixtures::run_tool({"--inspect-image=spaced  name.iso"}, in_dir), 1, "", kNoSize);
}

TEST_F(Cli, HelpAndVersionAnswerOnStandardOutput) {
    expect_run(fixtures::run_tool({"--help"}), 0, kHelp, "");
    expect_run(fixtures::run_tool({"--version"}), 0, kVersion, "");
}

TEST_F(Cli, LostAnswerIsAFailure) {
    std::vector<ToolOptions> lost_outputs(2);
    lost_outputs[0].read_only_stdout = true;
    lost_outputs[1].broken_pipe_stdout = true;
#ifndef _WIN32
    lost_outputs.emplace_back().stdout_file = "/dev/full";
#endif
    for (const ToolOptions& options : lost_outputs) {
        for (const char* asked : {"--help", "--version"}) {
            SCOPED_TRACE(asked);
            expect_run(fixtures::run_tool({asked}, options), 1, "",
                       "cannot write to standard output\n");
        }
    }
}

TEST_F(Cli, MalformedCommandLinesPrintUsage) {
    const std::string valid = option(dir_.file("sfa.iso", fixtures::disc_header()));
    const std::string verify = "--verify-image=" + valid.substr(16);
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
        // --help and --version only ever stand alone, spelt exactly so.
        {"--help", "--version"},
        {"--version", valid},
        {valid, "--help"},
        {"--help="},
        {"--version "},
        {"--HELP"},
        {"-help"},
        {"-h"},
        {"-V"},
        {"--help=" + valid.substr(16)},
        {"--verify-image="},
        {"--verify-image"},
        {"--VERIFY-IMAGE=" + valid.substr(16)},
        {"--verify-image" + valid.substr(16)},
        {"--verify-image=" + valid.substr(16), valid},
        // --progress=json only ever stands beside one --verify-image=<path>, spelt exactly so.
        {"--progress=json"},
        {"--progress=json", "--progress=json"},
        {valid, "--progress=json"},
        {"--progress=json", valid},
        {verify, "--progress=json", "--progress=json"},
        {"--progress=json", verify, "--progress=json"},
        {verify, verify},
        {verify, "--progress=JSON"},
        {verify, "--progress=text"},
        {verify, "--progress"},
        {verify, "--progress="},
        {verify, "--progress=json "},
        {"--progress=json=" + valid.substr(16)},
        {"--progress=json", "--verify-image="},
        {"--progress=json", "--verify-image"},
        {"--help", "--progress=json"},
        {"--progress=json", "--version"},
    };
    for (const auto& args : command_lines) {
        SCOPED_TRACE(testing::PrintToString(args));
        expect_run(fixtures::run_tool(args), 2, "", kUsage);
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
    // The tool runs as an ordinary user, who may not read the build folder (a checkout in a
    // private home): it is copied, with the shared library it finds beside itself, where that
    // user may run it, whatever the umask.
    using std::filesystem::perms;
    const perms runnable = perms::owner_all | perms::group_read | perms::group_exec |
                           perms::others_read | perms::others_exec;
    std::filesystem::permissions(dir_.path(), runnable);
    std::vector<std::string> files = {fixtures::tool_path().filename().string()};
#ifdef TARNQUILL_TOOL_LIBRARY
    files.push_back(TARNQUILL_TOOL_LIBRARY);
#endif
    for (const std::string& file : files) {
        std::filesystem::copy_file(fixtures::tool_path().parent_path() / file, dir_.path() / file);
        std::filesystem::permissions(dir_.path() / file, runnable);
    }
    ToolOptions options;
    options.unprivileged = true;
    options.tool = dir_.path() / files.front();
    expect_run(fixtures::run_tool({option(image)}, options), 1, "", "cannot open image\n");
}
#endif

// Block sizes of every kind, each holding the disc header in its stored block 0 (32 KiB blocks are
// ReportsACisoContainerWithTheContainerSize). Blocks smaller than the header split it, and its
// zero blocks are not stored.
struct BlockSizeCase : fixtures::NamedCase {
    std::uint32_t block_size;
};

class CliBlockSize : public Cli, public testing::WithParamInterface<BlockSizeCase> {};

TEST_P(CliBlockSize, ReportsTheDisc) {
    const fixtures::SparseFile container =
        fixtures::sparse_ciso_container(fixtures::disc_header(), GetParam().block_size);
    const auto image = dir_.sparse_file("sfa.ciso", container);
    expect_run(fixtures::run_tool({option(image)}), 0,
               fixtures::report("STAR FOX ASSAULT", "CISO", container.size) + "\n", "");
}

INSTANTIATE_TEST_SUITE_P(Cli, CliBlockSize,
                         testing::Values(BlockSizeCase{"one_byte", 1},
                                         BlockSizeCase{"three_bytes", 3},
                                         BlockSizeCase{"thousand_bytes", 1000},
                                         BlockSizeCase{"two_mib", 0x200000},
                                         BlockSizeCase{"largest", 0xFFFFFFFF}),
                         fixtures::case_name);

// A file in, status 1 and its one message out: the wrong file as users pick it, and a file that
// fails each stage of the inspection, each rejected at once.
struct RejectedFileCase : fixtures::NamedCase {
    std::function<std::filesystem::path(const fixtures::TempDir& dir)> make;
    const char* err;
};

class RejectedFile : public Cli, public testing::WithParamInterface<RejectedFileCase> {};

TEST_P(RejectedFile, GetsItsOneMessage) {
    const std::filesystem::path path = GetParam().make(dir_);
    expect_run(fixtures::run_tool({option(path)}), 1, "", GetParam().err);
}

RejectedFileCase file_case(const char* name, Bytes bytes, const char* err) {
    return {name,
            [name, bytes](const fixtures::TempDir& dir) {
                return dir.file(std::string(name) + ".iso", bytes);
            },
            err};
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

// Long enough to hold a disc header, so only the header's content can reject them.
constexpr std::size_t kForeignFileSize = 4096;

// The start of another container's header.
Bytes other_container(Bytes magic) {
    magic.resize(kForeignFileSize, 0);
    return magic;
}

Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

Bytes without_last_byte(Bytes bytes) {
    bytes.pop_back();
    return bytes;
}

Bytes wdf_overlapping_runs() {
    fixtures::WdfLayout layout;
    layout.disc_size = fixtures::kDiscHeaderSize;
    layout.data = fixtures::disc_header();
    layout.runs = {{0, fixtures::kWdfHeaderSize, fixtures::kDiscHeaderSize},
                   {0x400, fixtures::kWdfHeaderSize, 0x40}};
    return fixtures::wdf_layout(layout);
}

// The one-block GCZ container of the disc header, with `damage` applied to its bytes.
template <typename Damage>
Bytes gcz_damaged(Damage damage) {
    Bytes file = fixtures::gcz_container(fixtures::disc_header(), 0x4000);
    damage(file);
    return file;
}

Bytes random_bytes() {
    // The engine's output is fixed by the standard, so the bytes are the same everywhere.
    std::mt19937 engine(20261230);
    Bytes bytes(kForeignFileSize);
    for (unsigned char& byte : bytes) {
        byte = static_cast<unsigned char>(engine());
    }
    return bytes;
}

// The PSP's compressed ISO starts with "CISO" too. Read as a CISO header, its header size (0x18)
// is the block size and its uncompressed size and block size (2048) fill the first map entries:
// the 0x08 of 2048, at offset 0x11, is never a valid entry. So a file too short to hold a whole
// CISO header is truncated, and any other fails on the map, whatever its uncompressed size.
RejectedFileCase psp_case(const char* name, std::uint64_t uncompressed_size, const char* err) {
    return {name,
            [name, uncompressed_size](const fixtures::TempDir& dir) {
                return dir.sparse_file(std::string(name) + ".cso",
                                       fixtures::psp_compressed_iso(uncompressed_size));
            },
            err};
}

constexpr char kTruncatedImage[] = "disc image is truncated or unreadable\n";
constexpr char kNoDiscHeader[] = "image does not contain a valid GameCube disc header\n";
constexpr char kWrongGame[] = "disc is not Star Fox Assault (expected game ID GF7E01)\n";
constexpr char kCisoTruncated[] = "CISO header is truncated\n";
constexpr char kCisoInvalidMap[] = "CISO block map contains an invalid entry\n";
constexpr char kCisoDataTruncated[] = "CISO block data is truncated\n";

// A container of a whole disc, changed by `damage`.
Bytes damaged_wia(bool rvz, const std::function<void(Bytes&)>& damage) {
    DiscHeader header;
    header.image_size = 0x10000;
    Bytes file =
        fixtures::wia_container(fixtures::whole_disc(header), rvz ? 0x8000 : 0x200000, rvz);
    damage(file);
    return file;
}

std::vector<RejectedFileCase> rejected_files() {
    std::vector<RejectedFileCase> cases = {
        {"missing", [](const auto& dir) { return dir.path() / "missing.iso"; }, kNoSize},
        {"directory",
         [](const auto& dir) {
             std::filesystem::create_directory(dir.path() / "folder.iso");
             return dir.path() / "folder.iso";
         },
         kNoSize},
        file_case("empty", {}, kNoSize),
        file_case("one_byte", {'G'}, kTruncatedImage),
        file_case("three_bytes_of_the_ciso_magic", {'C', 'I', 'S'}, kTruncatedImage),
        file_case("four_bytes", {'G', 'F', '7', 'E'}, kTruncatedImage),
        file_case("one_byte_short",
                  fixtures::disc_header(header_with("GF7E01", fixtures::kDiscHeaderSize - 1)),
                  kTruncatedImage),
        file_case("no_disc_magic", fixtures::disc_header(header_without_magic()), kNoDiscHeader),
        file_case("wbfs_blocks_of_256_bytes",
                  other_container({'W', 'B', 'F', 'S', 0, 0, 0, 1, 9, 8}),
                  "WBFS sector size is invalid\n"),
        file_case("wbfs_header_truncated", {'W', 'B', 'F', 'S', 0, 0, 0, 1, 9, 21},
                  "WBFS header is truncated\n"),
        file_case("wbfs_block_outside_the_file",
                  cut(fixtures::wbfs_container(fixtures::disc_header()), (2 << 18) - 1),
                  "WBFS block is outside the file\n"),
        file_case("wdf_magic_alone", {'W', 'I', 'I', 0x01, 'D', 'I', 'S', 'C'},
                  "WDF header is truncated\n"),
        file_case("wdf_chunk_table_outside_the_file",
                  without_last_byte(fixtures::wdf_container(fixtures::disc_header(), 2)),
                  "WDF chunk table is outside the file\n"),
        file_case("wdf_chunks_overlap", wdf_overlapping_runs(), "WDF chunks overlap\n"),
        file_case("the_gcz_magic_alone", {0x01, 0xC0, 0x0B, 0xB1}, "GCZ header is truncated\n"),
        file_case("gcz_header_of_zeros", other_container({0x01, 0xC0, 0x0B, 0xB1}),
                  "GCZ block size is zero\n"),
        file_case("gcz_checksum_flipped",
                  gcz_damaged([](Bytes& file) { file[fixtures::gcz_checksum_entry(1, 0)] ^= 1; }),
                  "GCZ block checksum does not match\n"),
        file_case("gcz_block_not_zlib", gcz_damaged([](Bytes& file) {
                      const std::size_t data = fixtures::gcz_data_offset(1);
                      std::fill(file.begin() + data, file.end(), 0xA5);
                      const Bytes stored(file.begin() + data, file.end());
                      fixtures::store_le32(file, fixtures::gcz_checksum_entry(1, 0),
                                           fixtures::gcz_checksum(stored));
                  }),
                  "cannot decompress GCZ block\n"),
        file_case("gcz_of_another_game",
                  fixtures::gcz_container(fixtures::disc_header(header_with("GF7P01")), 0x4000),
                  kWrongGame),
        file_case("random_bytes", random_bytes(), kNoDiscHeader),
        file_case("other_game", fixtures::disc_header(header_with("GF7P01")), kWrongGame),
        file_case("the_ciso_magic_alone", {'C', 'I', 'S', 'O'}, kCisoTruncated),
        file_case("ciso_header_truncated", {'C', 'I', 'S', 'O', 0, 8, 0, 0}, kCisoTruncated),
        file_case("ciso_block_size_zero", fixtures::ciso_layout(0, {}, {}),
                  "CISO block size is zero\n"),
        file_case("ciso_invalid_map", fixtures::ciso_layout(2048, {2}, {}), kCisoInvalidMap),
        file_case("ciso_data_truncated", fixtures::ciso_layout(2048, {1, 1}, Bytes(4095, 1)),
                  kCisoDataTruncated),
        {"ciso_largest_block_one_byte_short",
         [](const auto& dir) {
             fixtures::SparseFile container =
                 fixtures::sparse_ciso_container(fixtures::disc_header(), 0xFFFFFFFF);
             --container.size;
             return dir.sparse_file("sfa.ciso", container);
         },
         kCisoDataTruncated},
        file_case("ciso_without_blocks", fixtures::ciso_layout(2048, {}, {}), kNoDiscHeader),
        file_case("the_wia_magic_alone", {'W', 'I', 'A', 0x01}, "WIA header 1 is truncated\n"),
        file_case("rvz_header_1_changed",
                  damaged_wia(true, [](Bytes& f) { f[fixtures::kWiaDiscSizeField] ^= 1; }),
                  "RVZ header 1 hash does not match\n"),
        file_case("wia_header_2_changed",
                  damaged_wia(false, [](Bytes& f) { f[fixtures::kWiaDiscTypeField] ^= 1; }),
                  "WIA header 2 hash does not match\n"),
        file_case("rvz_group_past_the_file",
                  damaged_wia(true,
                              [](Bytes& f) {
                                  fixtures::store_be32(f, fixtures::kWiaGroupTableOffset,
                                                       0x40000000);
                              }),
                  "RVZ group is truncated\n"),
        file_case("rvz_group_short",
                  damaged_wia(true,
                              [](Bytes& f) {
                                  fixtures::store_be32(f, fixtures::kWiaGroupTableOffset + 4,
                                                       0x100);
                              }),
                  "cannot decompress RVZ group\n"),
        // 28 bytes: the header and the index's end entry.
        psp_case("psp_empty", 0, kCisoTruncated),
        // 4132 bytes.
        psp_case("psp_two_blocks", 4096, kCisoTruncated),
        // 30808 and 32860 bytes: the last that is shorter than a CISO header, and the first that
        // is not; the 0x80 of its size, at offset 9, is already invalid.
        psp_case("psp_fifteen_blocks", 15 * 2048, kCisoTruncated),
        psp_case("psp_sixteen_blocks", 16 * 2048, kCisoInvalidMap),
        // The size's 0x01 at offset 10 is a valid entry, a stored block; the 0x08 is not.
        psp_case("psp_sixty_four_kib", 0x10000, kCisoInvalidMap),
        psp_case("psp_one_mib", 0x100000, kCisoInvalidMap),
        // A dual-layer UMD's size: 3.5 MB of index before 1.8 GB of blocks.
        psp_case("psp_dual_layer_umd", 0x6B800000, kCisoInvalidMap),
    };
#ifndef _WIN32
    const std::vector<RejectedFileCase> posix_cases = {
        // Opening a FIFO for reading would wait for a writer: it is opened without waiting, and
        // what was opened is refused.
        {"fifo",
         [](const auto& dir) {
             const std::filesystem::path fifo = dir.path() / "fifo.iso";
             if (::mkfifo(fifo.c_str(), 0600) != 0) {
                 throw std::runtime_error("mkfifo failed");
             }
             return fifo;
         },
         kNoSize},
        {"dev_null", [](const auto&) { return std::filesystem::path("/dev/null"); }, kNoSize},
        {"dangling_symbolic_link",
         [](const auto& dir) {
             const std::filesystem::path link = dir.path() / "link.iso";
             std::filesystem::create_symlink(dir.path() / "gone.iso", link);
             return link;
         },
         kNoSize},
    };
    cases.insert(cases.end(), posix_cases.begin(), posix_cases.end());
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cli, RejectedFile, testing::ValuesIn(rejected_files()),
                         fixtures::case_name);

#ifdef __linux__
// The loopback interface has no link speed: the kernel's file for it is a regular file of 4096
// bytes whose every read fails, as a file on a failing disc does. Inspection and verification
// both say that the image cannot be read, not that it holds no disc.
TEST_F(Cli, FileWhoseReadsFailCannotBeRead) {
    const std::filesystem::path path = "/sys/class/net/lo/speed";
    struct stat file {};
    unsigned char byte = 0;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool reads_fail = descriptor >= 0 && ::fstat(descriptor, &file) == 0 &&
                            S_ISREG(file.st_mode) && file.st_size >= 4 &&
                            ::pread(descriptor, &byte, 1, 0) < 0;
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    if (!reads_fail) {
        GTEST_SKIP() << path << " is not a file whose reads fail here";
    }
    for (const char* verb : {"--inspect-image=", "--verify-image="}) {
        SCOPED_TRACE(verb);
        expect_run(fixtures::run_tool({verb + path.string()}), 1, "", "cannot read image\n");
    }
}
#endif

TEST_F(Cli, LostReportIsAFailure) {
    const auto image = dir_.file("sfa.iso", fixtures::disc_header());
#ifndef _WIN32
    ToolOptions full_disk;
    full_disk.stdout_file = "/dev/full";
    expect_run(fixtures::run_tool({option(image)}, full_disk), 1, "", "cannot write report\n");
    // A terminal's stream is line-buffered: the C library writes the line itself, returns a short
    // count, and has nothing left for the flush to fail on.
    ToolOptions hung_up_terminal;
    hung_up_terminal.hung_up_terminal_stdout = true;
    expect_run(fixtures::run_tool({option(image)}, hung_up_terminal), 1, "",
               "cannot write report\n");
#endif
    ToolOptions read_only;
    read_only.read_only_stdout = true;
    expect_run(fixtures::run_tool({option(image)}, read_only), 1, "", "cannot write report\n");
    ToolOptions closed;
    closed.close_stdout = true;
    expect_run(fixtures::run_tool({option(image)}, closed), 1, "", "cannot write report\n");
    // A caller that stopped reading learns why there is no report, as from any lost write.
    ToolOptions broken_pipe;
    broken_pipe.broken_pipe_stdout = true;
    expect_run(fixtures::run_tool({option(image)}, broken_pipe), 1, "", "cannot write report\n");
}

// --verify-image: the inspection's checks, then NKit's mark and the size, then every byte.
constexpr std::uint64_t kWholeDisc = 1459978240;
constexpr char kNoMatch[] = "disc does not match the good dump\n";
constexpr char kOtherSize[] = "disc size differs from the good dump\n";
// The hashes of the expected disc's header followed by zeros to the size of a whole disc, as
// Python's hashlib and zlib give them.
constexpr char kHeaderAndZerosHashes[] =
    ",\"crc32\":\"b98c8c60\",\"sha1\":\"88a9d94357427367c5994cfea5ba8ca1c7ad16d1\","
    "\"good_dump\":false}";

std::string verify_option(const std::filesystem::path& path) {
    return "--verify-image=" + path.u8string();
}

// The report of `format` with `size_bytes`, closed by the hashes of the header and zeros.
std::string unmatched_report(const char* format, std::uint64_t size_bytes) {
    std::string report = fixtures::report("STAR FOX ASSAULT", format, size_bytes);
    report.pop_back();
    return report + kHeaderAndZerosHashes + "\n";
}

// How far a verification hashes the disc.
enum class Hashed {
    Nothing,    // a check before the digest fails
    Partly,     // the digest fails
    Completed,  // to the disc's end
};

constexpr char kJsonProgress[] = "--progress=json";

// Standard error of a verification with --progress=json: its progress lines, then `message`.
// Each line is exactly {"done_bytes":N,"total_bytes":M}, M the whole disc's size and N never
// going back: from none done when the digest starts to the whole disc, when it completes, in the
// last line alone.
void expect_json_progress(const std::string& err, Hashed hashed, const std::string& message) {
    const std::string newline = native_lines("\n");
    const std::string start = "{\"done_bytes\":";
    const std::string end = ",\"total_bytes\":" + std::to_string(kWholeDisc) + "}" + newline;
    std::vector<std::uint64_t> done;
    std::size_t at = 0;
    while (err.compare(at, start.size(), start) == 0) {
        const std::size_t line_end = err.find(newline, at);
        ASSERT_NE(line_end, std::string::npos) << err;
        const std::string line = err.substr(at, line_end + newline.size() - at);
        done.push_back(std::strtoull(line.c_str() + start.size(), nullptr, 10));
        EXPECT_EQ(line, start + std::to_string(done.back()) + end);
        at = line_end + newline.size();
    }
    EXPECT_EQ(err.substr(at), native_lines(message));
    if (hashed == Hashed::Nothing) {
        EXPECT_EQ(done, std::vector<std::uint64_t>{});
        return;
    }
    ASSERT_FALSE(done.empty()) << err;
    EXPECT_EQ(done.front(), 0u);
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end())) << err;
    EXPECT_EQ(std::count(done.begin(), done.end(), kWholeDisc), hashed == Hashed::Completed ? 1 : 0)
        << err;
    EXPECT_EQ(done.back() == kWholeDisc, hashed == Hashed::Completed) << err;
}

struct VerifyCase : fixtures::NamedCase {
    std::function<std::filesystem::path(const fixtures::TempDir&)> image;
    int status;
    std::function<std::string(const std::filesystem::path&)> out;
    const char* err;
    Hashed hashed;
};

class Verify : public testing::TestWithParam<VerifyCase> {};

TEST_P(Verify, GivesItsVerdict) {
    fixtures::TempDir dir;
    const std::filesystem::path image = GetParam().image(dir);
    expect_run(fixtures::run_tool({verify_option(image)}), GetParam().status, GetParam().out(image),
               GetParam().err);
}

// The same verdict and message, with the progress as JSON lines before the message; the option
// stands before or after the path.
TEST_P(Verify, GivesItsVerdictAfterJsonProgress) {
    fixtures::TempDir dir;
    const std::filesystem::path image = GetParam().image(dir);
    const std::vector<std::vector<std::string>> command_lines = {
        {verify_option(image), kJsonProgress}, {kJsonProgress, verify_option(image)}};
    for (const auto& args : command_lines) {
        SCOPED_TRACE(testing::PrintToString(args));
        const ToolRun run = fixtures::run_tool(args);
        EXPECT_EQ(run.status, GetParam().status);
        EXPECT_EQ(run.out, native_lines(GetParam().out(image)));
        expect_json_progress(run.err, GetParam().hashed, GetParam().err);
    }
}

std::string nothing(const std::filesystem::path&) {
    return "";
}

Bytes small_disc() {
    DiscHeader header;
    header.image_size = 1 << 20;
    return fixtures::disc_header(header);
}

std::vector<VerifyCase> verify_cases() {
    return {
        {{"plain_disc_of_another_size"},
         [](const fixtures::TempDir& dir) { return dir.file("sfa.iso", small_disc()); },
         1,
         nothing,
         kOtherSize,
         Hashed::Nothing},
        {{"gcz_disc_of_another_size"},
         [](const fixtures::TempDir& dir) {
             return dir.file("sfa.gcz", fixtures::gcz_container(small_disc(), 0x4000));
         },
         1,
         nothing,
         kOtherSize,
         Hashed::Nothing},
        {{"rvz_disc_of_another_size"},
         [](const fixtures::TempDir& dir) {
             return dir.file("sfa.rvz", fixtures::wia_container(small_disc(), 0x20000, true));
         },
         1,
         nothing,
         kOtherSize,
         Hashed::Nothing},
        // The mark comes before the size: an NKit image is never a whole disc.
        {{"nkit_mark"},
         [](const fixtures::TempDir& dir) {
             Bytes disc = small_disc();
             const unsigned char mark[] = {'N', 'K', 'I', 'T'};
             std::copy(std::begin(mark), std::end(mark), disc.begin() + 0x200);
             return dir.file("sfa.nkit.iso", disc);
         },
         1,
         nothing,
         "disc is an NKit image, not a whole dump\n",
         Hashed::Nothing},
        // Of the good dump's size too: nothing is hashed, and no progress is shown.
        {{"nkit_mark_on_a_whole_disc"},
         [](const fixtures::TempDir& dir) {
             Bytes header = fixtures::disc_header();
             const unsigned char mark[] = {'N', 'K', 'I', 'T'};
             std::copy(std::begin(mark), std::end(mark), header.begin() + 0x200);
             return dir.sparse_file("sfa.nkit.iso", {header, kWholeDisc});
         },
         1,
         nothing,
         "disc is an NKit image, not a whole dump\n",
         Hashed::Nothing},
        // The inspection's own messages, and nothing read past them.
        {{"other_game"},
         [](const fixtures::TempDir& dir) {
             DiscHeader header;
             header.game_id = "GALE01";
             return dir.sparse_file("other.iso", {fixtures::disc_header(header), kWholeDisc});
         },
         1,
         nothing,
         "disc is not Star Fox Assault (expected game ID GF7E01)\n",
         Hashed::Nothing},
        {{"no_disc_header"},
         [](const fixtures::TempDir& dir) { return dir.file("zeros.iso", Bytes(0x440)); },
         1,
         nothing,
         "image does not contain a valid GameCube disc header\n",
         Hashed::Nothing},
        {{"empty_file"},
         [](const fixtures::TempDir& dir) { return dir.file("empty.iso", {}); },
         1,
         nothing,
         "cannot read image file size\n",
         Hashed::Nothing},
        // A stored block that lies past the file's end fails as the container says.
        {{"wbfs_block_cut_off"},
         [](const fixtures::TempDir& dir) {
             Bytes disc = small_disc();
             std::fill(disc.begin() + 0x80000, disc.end(), 0x5A);
             Bytes file = fixtures::wbfs_container(disc);
             file.resize(file.size() - 0x1000);
             return dir.file("cut.wbfs", file);
         },
         1,
         nothing,
         "WBFS block is outside the file\n",
         Hashed::Nothing},
    };
}

// A GCZ container of a whole disc, the disc header then zeros in 2 MiB blocks, whose block in the
// middle of the disc fails its checksum: the digest gets that far.
Bytes whole_gcz_with_a_bad_block() {
    constexpr std::uint32_t kBlockSize = 0x200000;
    fixtures::GczParts parts;
    parts.disc_size = kWholeDisc;
    parts.block_size = kBlockSize;
    parts.block_count = static_cast<std::uint32_t>((kWholeDisc + kBlockSize - 1) / kBlockSize);
    Bytes first = fixtures::disc_header();
    first.resize(kBlockSize);
    parts.blocks.push_back({fixtures::zlib_compressed(first)});
    parts.blocks.resize(parts.block_count, {fixtures::zlib_compressed(Bytes(kBlockSize))});
    Bytes file = fixtures::gcz_file(parts);
    file[fixtures::gcz_checksum_entry(parts.block_count, parts.block_count / 2)] ^= 1;
    return file;
}

// Hashed far: a whole disc each, through the program. Apart from the quick cases, so that the run
// of the command-line tests under valgrind leaves them out.
std::vector<VerifyCase> whole_disc_cases() {
    return {
        {{"gcz_block_in_the_middle_damaged"},
         [](const fixtures::TempDir& dir) {
             return dir.file("sfa.gcz", whole_gcz_with_a_bad_block());
         },
         1,
         nothing,
         "GCZ block checksum does not match\n",
         Hashed::Partly},
        {{"whole_plain_disc_of_zeros"},
         [](const fixtures::TempDir& dir) {
             return dir.sparse_file("sfa.iso", {fixtures::disc_header(), kWholeDisc});
         },
         1,
         [](const std::filesystem::path&) { return unmatched_report("ISO", kWholeDisc); },
         kNoMatch,
         Hashed::Completed},
        // A container that states no size holds a whole disc: zeros where it stores nothing.
        {{"ciso_read_to_a_whole_disc"},
         [](const fixtures::TempDir& dir) {
             return dir.file("sfa.ciso", fixtures::ciso_container(small_disc(), 0x8000));
         },
         1,
         [](const std::filesystem::path& image) {
             return unmatched_report("CISO", std::filesystem::file_size(image));
         },
         kNoMatch,
         Hashed::Completed},
        {{"wbfs_read_to_a_whole_disc"},
         [](const fixtures::TempDir& dir) {
             return dir.file("sfa.wbfs", fixtures::wbfs_container(small_disc()));
         },
         1,
         [](const std::filesystem::path& image) {
             return unmatched_report("WBFS", std::filesystem::file_size(image));
         },
         kNoMatch,
         Hashed::Completed},
    };
}

INSTANTIATE_TEST_SUITE_P(Cli, Verify, testing::ValuesIn(verify_cases()), fixtures::case_name);
INSTANTIATE_TEST_SUITE_P(CliWholeDisc, Verify, testing::ValuesIn(whole_disc_cases()),
                         fixtures::case_name);

TEST_F(Cli, InspectionOfAnImageThatFailsVerificationStillPasses) {
    const auto image = dir_.sparse_file("sfa.iso", {fixtures::disc_header(), kWholeDisc});
    expect_run(fixtures::run_tool({option(image)}), 0,
               fixtures::report("STAR FOX ASSAULT", "ISO", kWholeDisc) + "\n", "");
}

TEST(CliWholeDisc, LostVerdictIsAFailure) {
    fixtures::TempDir dir;
    const auto image = dir.sparse_file("sfa.iso", {fixtures::disc_header(), kWholeDisc});
    ToolOptions broken_pipe;
    broken_pipe.broken_pipe_stdout = true;
    expect_run(fixtures::run_tool({verify_option(image)}, broken_pipe), 1, "",
               "cannot write report\n");
    const ToolRun run = fixtures::run_tool({verify_option(image), kJsonProgress}, broken_pipe);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    expect_json_progress(run.err, Hashed::Completed, "cannot write report\n");
}

// A program that stopped reading the progress still gets the verdict: the progress is not it.
TEST(CliWholeDisc, LostJsonProgressLeavesTheVerdict) {
    fixtures::TempDir dir;
    const auto image = dir.sparse_file("sfa.iso", {fixtures::disc_header(), kWholeDisc});
    ToolOptions broken_pipe;
    broken_pipe.broken_pipe_stderr = true;
    expect_run(fixtures::run_tool({verify_option(image), kJsonProgress}, broken_pipe), 1,
               unmatched_report("ISO", kWholeDisc), "");
}

#ifndef _WIN32
// What a terminal showed while the tool ran with `args`, both streams on it (`script` gives the
// tool one), and the tool's exit status; the terminal's line ends are kept (CR LF).
std::string on_terminal(const fixtures::TempDir& dir, const std::vector<std::string>& args,
                        int& status) {
    const std::filesystem::path typescript = dir.path() / "typescript";
    std::string tool_command = "'" + fixtures::tool_path().string() + "'";
    for (const std::string& arg : args) {
        tool_command += " '" + arg + "'";
    }
    // `script` copies what the terminal showed to its own standard output.
    const std::string command = "script -qec \"" + tool_command + "\" /dev/null </dev/null >'" +
                                typescript.string() + "' 2>&1";
    const int wait_status = std::system(command.c_str());
    status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return fixtures::slurp(typescript);
}

// The terminal ends each line in CR LF.
std::string terminal_lines(std::string text) {
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) {
        text.replace(at, 1, "\r\n");
    }
    return text;
}

// On a terminal the progress line is drawn on standard error from its first state, redrawn in
// place and blanked before the verdict. Through a pipe (every other test here) standard error
// holds the one message alone.
TEST(CliWholeDisc, ProgressLineOnATerminalOnly) {
    fixtures::TempDir dir;
    const auto image = dir.sparse_file("sfa.iso", {fixtures::disc_header(), kWholeDisc});
    int status = 0;
    const std::string seen = on_terminal(dir, {verify_option(image)}, status);
    EXPECT_EQ(status, 1);
    const std::string verdict = terminal_lines(unmatched_report("ISO", kWholeDisc) + kNoMatch);
    const std::size_t progress_end = seen.find('{');
    ASSERT_NE(progress_end, std::string::npos) << seen;
    EXPECT_EQ(seen.substr(progress_end), verdict);
    const std::string progress = seen.substr(0, progress_end);
    const std::string first = "\rverifying: 0%";
    EXPECT_EQ(progress.rfind(first, 0), 0u) << progress;
    EXPECT_EQ(progress.find('\n'), std::string::npos) << progress;
    // Blanked: a return, as many spaces as the widest line drawn, and a return.
    const std::size_t blank_start = progress.rfind('\r', progress.size() - 2);
    ASSERT_NE(blank_start, std::string::npos);
    const std::string blank = progress.substr(blank_start);
    EXPECT_GE(blank.size(), first.size() + 1);
    EXPECT_EQ(blank, "\r" + std::string(blank.size() - 2, ' ') + "\r");
}

// Asked for, the JSON lines take the progress line's place even on a terminal: nothing else
// comes before the verdict.
TEST(CliWholeDisc, JsonProgressInPlaceOfTheLine) {
    fixtures::TempDir dir;
    const auto image = dir.sparse_file("sfa.iso", {fixtures::disc_header(), kWholeDisc});
    int status = 0;
    std::string seen = on_terminal(dir, {kJsonProgress, verify_option(image)}, status);
    EXPECT_EQ(status, 1);
    // Back to the lines the tool wrote: each CR LF the terminal made, and no other return.
    for (std::size_t at = seen.find("\r\n"); at != std::string::npos; at = seen.find("\r\n", at)) {
        seen.erase(at, 1);
    }
    EXPECT_EQ(seen.find('\r'), std::string::npos) << seen;
    expect_json_progress(seen, Hashed::Completed, unmatched_report("ISO", kWholeDisc) + kNoMatch);
}
#endif

#ifdef __linux__
// The program writes nothing but its two streams. A run is traced with strace, and the trace
// must hold no open for writing, no write to a descriptor other than 1 and 2, and no call that
// changes a file in some other way.
const std::set<std::string> kChangingCalls = {
    "creat",     "mkdir",           "mkdirat",     "mknod",        "mknodat",      "unlink",
    "unlinkat",  "rmdir",           "rename",      "renameat",     "renameat2",    "link",
    "linkat",    "symlink",         "symlinkat",   "truncate",     "ftruncate",    "fallocate",
    "chmod",     "fchmod",          "fchmodat",    "chown",        "fchown",       "lchown",
    "fchownat",  "utime",           "utimes",      "utimensat",    "futimesat",    "setxattr",
    "lsetxattr", "fsetxattr",       "removexattr", "lremovexattr", "fremovexattr", "sendfile",
    "splice",    "copy_file_range", "tee",         "vmsplice",     "mount",        "umount2",
};
const std::set<std::string> kOpenCalls = {"open", "openat", "openat2"};
const std::set<std::string> kWriteCalls = {"write", "pwrite64", "writev", "pwritev", "pwritev2"};
const char* const kWriteFlags[] = {"O_WRONLY", "O_RDWR",   "O_CREAT",
                                   "O_TRUNC",  "O_APPEND", "O_TMPFILE"};

struct Trace {
    std::vector<std::string> violations;
    bool read_the_image = false;
    std::set<int> written_descriptors;  // other than the program's own pipes
};

// The descriptors in a "pipe2([5, 6], ...)" argument list.
std::set<int> pipe_ends(const std::string& arguments) {
    std::set<int> ends;
    const char* at = arguments.c_str() + arguments.find('[') + 1;
    for (int i = 0; i < 2; ++i) {
        char* end = nullptr;
        ends.insert(static_cast<int>(std::strtol(at, &end, 10)));
        at = end + (*end == ',' ? 1 : 0);
    }
    return ends;
}

// strace prints "PID name(arguments) = result"; a call that blocks is split over an
// "<unfinished ...>" line, which holds the arguments, and a "<... name resumed>" line.
Trace read_trace(const std::filesystem::path& log, const std::filesystem::path& image) {
    Trace trace;
    // The sanitizer runtime tests whether memory is readable by writing it into a pipe of its
    // own; what goes into such a pipe never leaves the process.
    std::set<int> own_pipes;
    std::ifstream in(log);
    const std::string quoted_image = "\"" + image.string() + "\"";
    for (std::string line; std::getline(in, line);) {
        const std::size_t name_start = line.find_first_not_of("0123456789 ");
        const std::size_t paren = line.find('(', name_start);
        if (name_start == std::string::npos || line.compare(name_start, 4, "<...") == 0 ||
            paren == std::string::npos) {
            continue;
        }
        const std::string name = line.substr(name_start, paren - name_start);
        const std::string arguments = line.substr(paren + 1);
        if (kChangingCalls.count(name) != 0) {
            trace.violations.push_back(line);
        } else if (kOpenCalls.count(name) != 0) {
            // The flags follow the path, inside which strace escapes quotes as \".
            std::size_t end = arguments.find('"');
            if (end != std::string::npos) {
                for (++end; end < arguments.size() && arguments[end] != '"'; ++end) {
                    end += arguments[end] == '\\' ? 1 : 0;
                }
            }
            const std::string flags = end < arguments.size() ? arguments.substr(end) : arguments;
            for (const char* flag : kWriteFlags) {
                if (flags.find(flag) != std::string::npos) {
                    trace.violations.push_back(line);
                    break;
                }
            }
            if (arguments.find(quoted_image) != std::string::npos) {
                trace.read_the_image = true;
            }
        } else if (name == "pipe" || name == "pipe2") {
            const std::set<int> ends = pipe_ends(arguments);
            own_pipes.insert(ends.begin(), ends.end());
        } else if (name == "close") {
            own_pipes.erase(std::atoi(arguments.c_str()));
        } else if (kWriteCalls.count(name) != 0) {
            const int descriptor = std::atoi(arguments.c_str());
            if (own_pipes.count(descriptor) != 0) {
                continue;
            }
            trace.written_descriptors.insert(descriptor);
            if (descriptor != 1 && descriptor != 2) {
                trace.violations.push_back(line);
            }
        } else if (name == "mmap" && arguments.find("PROT_WRITE") != std::string::npos &&
                   arguments.find("MAP_SHARED") != std::string::npos) {
            trace.violations.push_back(line);
        }
    }
    return trace;
}

// Runs the tool under a wrapper command for as long as this object lives.
class ToolWrapper {
  public:
    explicit ToolWrapper(const std::string& command) {
        if (const char* previous = std::getenv(kVariable)) {
            previous_ = previous;
            had_previous_ = true;
        }
        ::setenv(kVariable, command.c_str(), 1);
    }
    ~ToolWrapper() {
        if (had_previous_) {
            ::setenv(kVariable, previous_.c_str(), 1);
        } else {
            ::unsetenv(kVariable);
        }
    }
    ToolWrapper(const ToolWrapper&) = delete;
    ToolWrapper& operator=(const ToolWrapper&) = delete;

  private:
    static constexpr char kVariable[] = "TARNQUILL_TEST_WRAPPER";
    std::string previous_;
    bool had_previous_ = false;
};

struct TracedCase : fixtures::NamedCase {
    Bytes image;
    int status;
    std::string out;
    std::string err;
};

class NothingWritten : public Cli, public testing::WithParamInterface<TracedCase> {};

TEST_P(NothingWritten, ButTheTwoStreams) {
    const TracedCase& c = GetParam();
    const auto image = dir_.file("image.bin", c.image);
    const std::filesystem::path log = dir_.path() / "trace.log";
    ToolRun run;
    {
        // LeakSanitizer stops the world with ptrace, which a traced process cannot do.
        const ToolWrapper strace("strace -f -qq -e signal=none -e trace=%file,%desc -o " +
                                 log.string() + " -E ASAN_OPTIONS=detect_leaks=0");
        run = fixtures::run_tool({option(image)});
    }
    expect_run(run, c.status, c.out, c.err);
    const Trace trace = read_trace(log, image);
    EXPECT_TRUE(trace.read_the_image) << "the trace does not show the image being opened";
    EXPECT_EQ(trace.written_descriptors, (std::set<int>{c.status == 0 ? 1 : 2}));
    EXPECT_EQ(trace.violations, std::vector<std::string>{});
}

Bytes large_disc(const char* game_id) {
    return fixtures::disc_header(header_with(game_id, 1 << 20));
}

TracedCase accepted(const char* name, const Bytes& image, const char* format) {
    return {name, image, 0, fixtures::report("STAR FOX ASSAULT", format, image.size()) + "\n", ""};
}

TracedCase rejected(const char* name, const Bytes& image) {
    return {name, image, 1, "", "disc is not Star Fox Assault (expected game ID GF7E01)\n"};
}

constexpr std::uint32_t kTracedBlockSize = 0x8000;

// Not under the "Cli" prefix: the tool runs under strace here, never under another wrapper.
INSTANTIATE_TEST_SUITE_P(
    Traced, NothingWritten,
    testing::Values(
        accepted("plain_image", large_disc("GF7E01"), "ISO"),
        accepted("ciso_container", fixtures::ciso_container(large_disc("GF7E01"), kTracedBlockSize),
                 "CISO"),
        accepted("wdf_container", fixtures::wdf_container(large_disc("GF7E01"), 2), "WDF"),
        accepted("wbfs_container", fixtures::wbfs_container(large_disc("GF7E01")), "WBFS"),
        accepted("wia_container", fixtures::wia_container(large_disc("GF7E01"), 0x200000), "WIA"),
        accepted("rvz_container",
                 fixtures::wia_container(large_disc("GF7E01"), kTracedBlockSize, true), "RVZ"),
        rejected("plain_image_of_another_game", large_disc("GF7P01")),
        rejected("ciso_container_of_another_game",
                 fixtures::ciso_container(large_disc("GF7P01"), kTracedBlockSize))),
    fixtures::case_name);
#endif

}  // namespace
