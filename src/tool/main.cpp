// tarnquill: checks one disc image of Star Fox Assault and prints what its header says as JSON.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "disc_image/disc_image.h"

namespace {

constexpr char kUsage[] = "usage: tarnquill --inspect-image=<path>";
constexpr char kVersion[] = "tarnquill " TARNQUILL_VERSION;
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

template <typename CharT>
constexpr std::basic_string_view<CharT> option_prefix();
template <>
constexpr std::basic_string_view<char> option_prefix<char>() {
    return "--inspect-image=";
}
template <>
constexpr std::basic_string_view<wchar_t> option_prefix<wchar_t>() {
    return L"--inspect-image=";
}

// Whether `argument` is exactly the ASCII `option`, whatever the argument's character type.
template <typename CharT>
bool is_option(const std::basic_string<CharT>& argument, std::string_view option) {
    return std::equal(argument.begin(), argument.end(), option.begin(), option.end(),
                      [](CharT have, char want) { return have == static_cast<CharT>(want); });
}

// One write of the whole line: standard error is unbuffered.
bool write_line(std::FILE* stream, std::string line) {
    line += '\n';
    return std::fwrite(line.data(), 1, line.size(), stream) == line.size() &&
           std::fflush(stream) == 0;
}

int report_failure(const std::string& message, int status) {
    write_line(stderr, message);
    return status;
}

// What --help and --version print: asked for, so on standard output and a success.
int print_answer(const char* text) {
    if (!write_line(stdout, text)) {
        return report_failure("cannot write to standard output", kExitFailure);
    }
    return kExitSuccess;
}

template <typename CharT>
int run(int argc, CharT** argv) {
    if (argc != 2) {
        return report_failure(kUsage, kExitUsage);
    }
    const std::basic_string<CharT> argument = argv[1];
    if (is_option(argument, "--help")) {
        return print_answer(kUsage);
    }
    if (is_option(argument, "--version")) {
        return print_answer(kVersion);
    }
    constexpr std::basic_string_view<CharT> prefix = option_prefix<CharT>();
    if (argument.size() <= prefix.size() || argument.compare(0, prefix.size(), prefix) != 0) {
        return report_failure(kUsage, kExitUsage);
    }
    const std::filesystem::path path = argument.substr(prefix.size());

    disc_image::Reader reader;
    disc_image::Error error{};
    if (!reader.open_file(path, error)) {
        return report_failure(disc_image::message(error), kExitFailure);
    }
    disc_image::Info info{};
    if (!disc_image::inspect(reader, info, error)) {
        return report_failure(disc_image::message(error), kExitFailure);
    }

    // A report lost to a full disk or a closed pipe must not pass for success.
    if (!write_line(stdout, disc_image::to_json(info))) {
        return report_failure("cannot write report", kExitFailure);
    }
    return kExitSuccess;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    return run(argc, argv);
}
#else
int main(int argc, char** argv) {
    // A reader that closed its end of the pipe must see "cannot write report" and status 1,
    // not a silent death by signal.
    std::signal(SIGPIPE, SIG_IGN);
    return run(argc, argv);
}
#endif
