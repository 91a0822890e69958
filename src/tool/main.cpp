// tarnquill: checks one disc image of Star Fox Assault and prints what its header says as JSON;
// verifying, it also hashes the whole disc and compares it with the known good dump.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "disc_image/disc_image.h"
#include "progress.h"

namespace {

constexpr char kUsage[] = "usage: tarnquill --inspect-image=<path>";
// What --help prints: the usage, each option, and what the exit statuses mean.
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
    "failed (the message on standard error says which), 2 the command line is wrong";
constexpr char kVersion[] = "tarnquill " TARNQUILL_VERSION;
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr std::string_view kInspectOption = "--inspect-image=";
constexpr std::string_view kVerifyOption = "--verify-image=";
constexpr std::string_view kJsonProgressOption = "--progress=json";

// Whether `argument` is exactly the ASCII `option`, whatever the argument's character type.
template <typename CharT>
bool is_option(const std::basic_string<CharT>& argument, std::string_view option) {
    return std::equal(argument.begin(), argument.end(), option.begin(), option.end(),
                      [](CharT have, char want) { return have == static_cast<CharT>(want); });
}

// The path that follows the ASCII `prefix` in `argument`; false when it does not start so or
// names no path.
template <typename CharT>
bool path_after(const std::basic_string<CharT>& argument, std::string_view prefix,
                std::filesystem::path& path) {
    if (argument.size() <= prefix.size() || !is_option(argument.substr(0, prefix.size()), prefix)) {
        return false;
    }
    path = argument.substr(prefix.size());
    return true;
}

// One write of the whole line: standard error is unbuffered.
bool write_line(std::FILE* stream, std::string line) {
    line += '\n';
    return std::fwrite(line.data(), 1, line.size(), stream) == line.size() &&
           std::fflush(stream) == 0;
}

// A message from static storage, in one write from a buffer of its own: telling a failure takes
// no memory that could run out.
int report_failure(const char* message, int status) {
    std::array<char, 512> line{};
    const std::size_t length = std::min(std::strlen(message), line.size() - 1);
    std::memcpy(line.data(), message, length);
    line[length] = '\n';
    std::fwrite(line.data(), 1, length + 1, stderr);
    std::fflush(stderr);
    return status;
}

// Bytes as lower-case hexadecimal, two digits each.
template <typename Bytes>
std::string hex(const Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

// What --help and --version print: asked for, so on standard output and a success.
int print_answer(const char* text) {
    if (!write_line(stdout, text)) {
        return report_failure("cannot write to standard output", kExitFailure);
    }
    return kExitSuccess;
}

// The report with the disc's hashes and whether they are the good dump's.
std::string verdict_report(const disc_image::Info& info, const disc_image::Digest& digest,
                           bool good) {
    std::string json = disc_image::to_json(info);
    // An empty report is the memory it needed, which could not be had.
    if (json.empty()) {
        throw std::bad_alloc();
    }
    json.pop_back();  // the report's closing brace, which now ends the longer object
    const unsigned char crc32[] = {static_cast<unsigned char>(digest.crc32 >> 24),
                                   static_cast<unsigned char>(digest.crc32 >> 16),
                                   static_cast<unsigned char>(digest.crc32 >> 8),
                                   static_cast<unsigned char>(digest.crc32)};
    json += ",\"crc32\":\"" + hex(crc32) + "\",\"sha1\":\"" + hex(digest.sha1) +
            "\",\"good_dump\":" + (good ? "true" : "false") + "}";
    return json;
}

// What a command line asks for.
enum class Command {
    Inspect,
    Verify,                  // with the progress line on a terminal
    VerifyWithJsonProgress,  // with the progress as JSON lines
};

// The command and its path: one option with its path, or --verify-image=<path> and
// --progress=json in either order. False for anything else.
template <typename CharT>
bool read_command_line(int argc, CharT** argv, Command& command, std::filesystem::path& path) {
    if (argc == 2) {
        const std::basic_string<CharT> argument = argv[1];
        if (path_after(argument, kVerifyOption, path)) {
            command = Command::Verify;
            return true;
        }
        command = Command::Inspect;
        return path_after(argument, kInspectOption, path);
    }
    if (argc != 3) {
        return false;
    }
    const std::basic_string<CharT> first = argv[1];
    const std::basic_string<CharT> second = argv[2];
    const bool progress_first = is_option(first, kJsonProgressOption);
    if (!progress_first && !is_option(second, kJsonProgressOption)) {
        return false;
    }
    command = Command::VerifyWithJsonProgress;
    return path_after(progress_first ? second : first, kVerifyOption, path);
}

// The progress of a verification, shown as `json` asks from the digest's start on: a check that
// ends the work before it shows nothing.
struct VerifyProgress {
    bool json;
    std::optional<tarnquill::JsonProgress> lines;
    std::optional<tarnquill::ProgressLine> line;

    static bool update(void* context, std::uint64_t done, std::uint64_t total) noexcept {
        auto& self = *static_cast<VerifyProgress*>(context);
        if (self.json) {
            if (!self.lines) {
                self.lines.emplace(total);
            }
            return tarnquill::JsonProgress::update(&*self.lines, done, total);
        }
        if (!self.line) {
            self.line.emplace();
        }
        return tarnquill::ProgressLine::update(&*self.line, done, total);
    }
};

// The library's verification of the opened image: its message, or the report with the disc's
// hashes and, for a disc that is not the good dump, the message after it.
int verify(disc_image::Reader& reader, bool json_progress) {
    VerifyProgress progress{json_progress, std::nullopt, std::nullopt};
    disc_image::DigestOptions options;
    options.progress = &VerifyProgress::update;
    options.progress_context = &progress;
    disc_image::Verdict verdict;
    disc_image::Error error{};
    const bool good = disc_image::verify(reader, options, verdict, error);
    const bool read_to_end = good || error == disc_image::Error::DiscNotGoodDump;
    if (progress.lines && read_to_end) {
        progress.lines->finish();
    }
    // Erased before the verdict or the message is written.
    progress.line.reset();
    if (!read_to_end) {
        return report_failure(disc_image::message(error), kExitFailure);
    }
    // The hashes are printed either way, so that a launcher can log what it found.
    if (!write_line(stdout, verdict_report(verdict.info, verdict.digest, good))) {
        return report_failure("cannot write report", kExitFailure);
    }
    if (!good) {
        return report_failure(disc_image::message(error), kExitFailure);
    }
    return kExitSuccess;
}

template <typename CharT>
int run(int argc, CharT** argv) {
    if (argc == 2) {
        const std::basic_string<CharT> argument = argv[1];
        if (is_option(argument, "--help")) {
            return print_answer(kHelp);
        }
        if (is_option(argument, "--version")) {
            return print_answer(kVersion);
        }
    }
    Command command = Command::Inspect;
    std::filesystem::path path;
    if (!read_command_line(argc, argv, command, path)) {
        return report_failure(kUsage, kExitUsage);
    }

    disc_image::Reader reader;
    disc_image::Error error{};
    if (!reader.open_file(path, error)) {
        return report_failure(disc_image::message(error), kExitFailure);
    }
    if (command != Command::Inspect) {
        return verify(reader, command == Command::VerifyWithJsonProgress);
    }
    disc_image::Info info{};
    if (!disc_image::inspect(reader, info, error)) {
        return report_failure(disc_image::message(error), kExitFailure);
    }

    // An empty report is the memory it needed, which could not be had.
    std::string report = disc_image::to_json(info);
    if (report.empty()) {
        throw std::bad_alloc();
    }
    // A report lost to a full disk or a closed pipe must not pass for success.
    if (!write_line(stdout, std::move(report))) {
        return report_failure("cannot write report", kExitFailure);
    }
    return kExitSuccess;
}

// `run`, ended by running out of memory anywhere in it with the library's message and status 1.
// The message is written from where it stands, with no memory that could not be had; a report
// that was being put together is never written.
template <typename CharT>
int run_within_memory(int argc, CharT** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        return report_failure(disc_image::message(disc_image::Error::OutOfMemory), kExitFailure);
    }
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    return run_within_memory(argc, argv);
}
#else
int main(int argc, char** argv) {
    // A reader that closed its end of the pipe must see "cannot write report" and status 1,
    // not a silent death by signal.
    std::signal(SIGPIPE, SIG_IGN);
    return run_within_memory(argc, argv);
}
#endif
