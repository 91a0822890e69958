// A whole disc made here, converted by wit and by dolphin-tool into every container they write,
// verified by tarnquill: the hashes it prints are those Python's hashlib and zlib give for the
// plain image. One byte changed far past the header gives the container's message where it
// stores a check for that byte, and otherwise the hashes of the changed disc. A copy scrubbed by
// wit is told apart from the disc. Both tools run on Linux only, so this test is built only there.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "fixtures.h"
#include "named_case.h"
#include "run_tool.h"

namespace {

using fixtures::Bytes;

constexpr std::uint64_t kWholeDisc = 1459978240;
// The noise, which no container compresses, lies far past the header; the changed byte is in
// its middle.
constexpr std::uint64_t kNoiseOffset = 0x40000000;
constexpr std::size_t kNoiseSize = 1 << 20;
constexpr std::uint64_t kChangedOffset = kNoiseOffset + kNoiseSize / 2;
// Bytes on either side of the changed one that find it in a container that stores it as it is.
constexpr std::size_t kNeedleSide = 32;
constexpr char kNoMatch[] = "disc does not match the good dump\n";

std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

Bytes noise() {
    std::mt19937 generator(0x5EED);
    Bytes bytes(kNoiseSize);
    std::generate(bytes.begin(), bytes.end(),
                  [&] { return static_cast<unsigned char>(generator()); });
    return bytes;
}

// A whole disc: the system area, padding up to 4 MiB, zeros, and the noise at 1 GiB.
void write_whole_disc(const std::filesystem::path& path) {
    fixtures::DiscHeader header;
    header.image_size = 4 << 20;
    fixtures::write_sparse_file(path, {fixtures::junk_padded_disc(header), kWholeDisc});
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(kNoiseOffset));
    const Bytes bytes = noise();
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.flush()) << "cannot write " << path;
}

// What Python's zlib and hashlib give for the file, with the byte at `flip` inverted when it is
// given: `,"crc32":"...","sha1":"..."`, as the report carries them.
std::string python_hashes(const std::filesystem::path& path, std::int64_t flip = -1) {
    const std::filesystem::path out = path.string() + ".hashes";
    const std::string script =
        "import hashlib, sys, zlib\n"
        "path, flip = sys.argv[1], int(sys.argv[2])\n"
        "crc, sha1, at = 0, hashlib.sha1(), 0\n"
        "with open(path, 'rb') as f:\n"
        "    while piece := bytearray(f.read(1 << 24)):\n"
        "        if at <= flip < at + len(piece):\n"
        "            piece[flip - at] ^= 0xFF\n"
        "        crc, at = zlib.crc32(piece, crc), at + len(piece)\n"
        "        sha1.update(piece)\n"
        "print(',\"crc32\":\"%08x\",\"sha1\":\"%s\"' % (crc, sha1.hexdigest()), end='')\n";
    const std::filesystem::path script_file = path.string() + ".py";
    fixtures::write_file(script_file, Bytes(script.begin(), script.end()));
    const std::string command = std::string(TARNQUILL_PYTHON) + " " + quoted(script_file) + " " +
                                quoted(path) + " " + std::to_string(flip) + " >" + quoted(out);
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    return fixtures::slurp(out);
}

// The line --verify-image prints for a disc with `hashes` that is not the good dump.
std::string unmatched(const char* format, const std::filesystem::path& file,
                      const std::string& hashes) {
    std::string report =
        fixtures::report("STAR FOX ASSAULT", format, std::filesystem::file_size(file));
    report.pop_back();
    return report + hashes + ",\"good_dump\":false}\n";
}

// Inverts the byte of the noise at kChangedOffset where `container` stores it as it is: found
// by the bytes around it, which occur once.
void change_stored_byte(const std::filesystem::path& container) {
    const Bytes bytes = noise();
    const std::size_t middle = static_cast<std::size_t>(kChangedOffset - kNoiseOffset);
    const std::string needle(bytes.begin() + static_cast<std::ptrdiff_t>(middle - kNeedleSide),
                             bytes.begin() + static_cast<std::ptrdiff_t>(middle + kNeedleSide));
    std::string file = fixtures::slurp(container);
    const std::size_t at = file.find(needle);
    ASSERT_NE(at, std::string::npos) << container << " does not store the noise as it is";
    ASSERT_EQ(file.find(needle, at + 1), std::string::npos);
    file[at + kNeedleSide] = static_cast<char>(file[at + kNeedleSide] ^ 0xFF);
    fixtures::write_file(container, Bytes(file.begin(), file.end()));
}

struct ConversionCase : fixtures::NamedCase {
    const char* command;  // a tool's arguments after the input and output files (see convert)
    const char* extension;
    const char* format;  // the report's
    // What a changed byte of the noise gives: the container's message, or null for none (the
    // hashes of the changed disc).
    const char* changed_message;
};

class Conversion : public testing::TestWithParam<ConversionCase> {
  protected:
    // Runs wit or dolphin-tool on the disc; "dolphin" and "wit" in the row's command say which.
    std::filesystem::path convert(const std::filesystem::path& disc) {
        const ConversionCase& row = GetParam();
        const std::filesystem::path out = dir_.path() / (std::string("disc.") + row.extension);
        const std::string tool_and_arguments = row.command;
        const std::string arguments = tool_and_arguments.substr(tool_and_arguments.find(' ') + 1);
        std::string command;
        if (tool_and_arguments.rfind("dolphin", 0) == 0) {
            command = quoted(TARNQUILL_DOLPHIN_TOOL) + " convert -u " +
                      quoted(dir_.path() / "user") + " -i " + quoted(disc) + " -o " + quoted(out) +
                      " " + arguments;
        } else {
            command = quoted(TARNQUILL_WIT) + " --quiet copy " + quoted(disc) + " " + quoted(out) +
                      " " + arguments;
        }
        const std::filesystem::path log = dir_.path() / "convert.log";
        // dolphin-tool may crash after writing a complete file: its verdict is the file's.
        static_cast<void>(std::system((command + " >" + quoted(log) + " 2>&1").c_str()));
        EXPECT_TRUE(std::filesystem::exists(out)) << command << ":\n" << fixtures::slurp(log);
        return out;
    }

    fixtures::TempDir dir_;
};

TEST_P(Conversion, VerifiesAsThePlainImageAndTellsAChangedByte) {
    const std::filesystem::path disc = dir_.path() / "disc.iso";
    write_whole_disc(disc);
    const std::string hashes = python_hashes(disc);
    const std::filesystem::path container = convert(disc);
    ASSERT_TRUE(std::filesystem::exists(container));
    const char* format = GetParam().format;
    const fixtures::ToolRun verified = fixtures::run_tool({"--verify-image=" + container.string()});
    EXPECT_EQ(verified.status, 1);
    EXPECT_EQ(verified.out, unmatched(format, container, hashes));
    EXPECT_EQ(verified.err, kNoMatch);

    change_stored_byte(container);
    const fixtures::ToolRun changed = fixtures::run_tool({"--verify-image=" + container.string()});
    EXPECT_EQ(changed.status, 1);
    if (GetParam().changed_message != nullptr) {
        EXPECT_EQ(changed.out, "");
        EXPECT_EQ(changed.err, std::string(GetParam().changed_message) + "\n");
    } else {
        EXPECT_EQ(changed.out,
                  unmatched(format, container,
                            python_hashes(disc, static_cast<std::int64_t>(kChangedOffset))));
        EXPECT_EQ(changed.err, kNoMatch);
    }
    // The inspection reads only the header, which is whole.
    const fixtures::ToolRun inspected =
        fixtures::run_tool({"--inspect-image=" + container.string()});
    EXPECT_EQ(inspected.status, 0);
    EXPECT_EQ(
        inspected.out,
        fixtures::report("STAR FOX ASSAULT", format, std::filesystem::file_size(container)) + "\n");
    EXPECT_EQ(inspected.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Interop, Conversion,
    testing::Values(
        ConversionCase{{"dolphin_gcz_32_kib"},
                       "dolphin -f gcz -b 32768",
                       "gcz",
                       "GCZ",
                       "GCZ block checksum does not match"},
        ConversionCase{{"dolphin_rvz_zstd_128_kib"},
                       "dolphin -f rvz -c zstd -l 5 -b 131072",
                       "rvz",
                       "RVZ",
                       nullptr},
        ConversionCase{
            {"dolphin_rvz_none_32_kib"}, "dolphin -f rvz -c none -b 32768", "rvz", "RVZ", nullptr},
        ConversionCase{
            {"dolphin_wia_none_2_mib"}, "dolphin -f wia -c none -b 2097152", "wia", "WIA", nullptr},
        // --raw keeps every byte of the disc, not only what its file system uses.
        ConversionCase{{"wit_ciso"}, "wit --raw --ciso", "ciso", "CISO", nullptr},
        ConversionCase{{"wit_wdf"}, "wit --raw --wdf", "wdf", "WDF", nullptr},
        ConversionCase{{"wit_wbfs"}, "wit --raw --wbfs", "wbfs", "WBFS", nullptr},
        ConversionCase{{"wit_wia_none"}, "wit --raw --wia=none", "wia", "WIA", nullptr},
        // Purge stores a SHA-1 of every stretch it keeps.
        ConversionCase{{"wit_wia_purge"},
                       "wit --raw --wia=purge",
                       "wia",
                       "WIA",
                       "cannot decompress WIA group"}),
    fixtures::case_name);

// wit's default copy keeps only what the disc's file system uses: a whole dump no more.
TEST(Scrubbed, CopyIsNotTheDisc) {
    fixtures::TempDir dir;
    const std::filesystem::path disc = dir.path() / "disc.iso";
    write_whole_disc(disc);
    const std::filesystem::path scrubbed = dir.path() / "scrubbed.iso";
    const std::string command = quoted(TARNQUILL_WIT) + " --quiet copy " + quoted(disc) + " " +
                                quoted(scrubbed) + " --iso >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string hashes = python_hashes(scrubbed);
    EXPECT_NE(hashes, python_hashes(disc));
    // wit writes the whole disc's size, zeros where it keeps nothing.
    ASSERT_EQ(std::filesystem::file_size(scrubbed), kWholeDisc);
    const fixtures::ToolRun verified = fixtures::run_tool({"--verify-image=" + scrubbed.string()});
    EXPECT_EQ(verified.status, 1);
    EXPECT_EQ(verified.out, unmatched("ISO", scrubbed, hashes));
    EXPECT_EQ(verified.err, kNoMatch);
}

}  // namespace
