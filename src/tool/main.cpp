// tarnquill: checks one disc image of Star Fox Assault and prints what its header says as JSON.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>

#include "disc_image/disc_image.h"

namespace {

constexpr char kUsage[] = "usage: tarnquill --inspect-image=<path>";
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// The stream's position type is signed 64-bit.
constexpr std::uint64_t kStreamOffsetLimit = std::uint64_t{1} << 63;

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

// The image file, read through `read_at`. It must outlive the Reader that reads through it.
struct FileSource {
    std::ifstream stream;
    // Measured once before the stream opened; every read is bounded by it.
    std::uint64_t size = 0;
};

bool read_at(void* context, std::uint64_t offset, void* buffer, std::uint32_t length) {
    auto& file = *static_cast<FileSource*>(context);
    if (offset > file.size || offset >= kStreamOffsetLimit || file.size - offset < length) {
        return false;
    }
    // An end-of-file or failure left by an earlier short read must not block this one.
    file.stream.clear();
    file.stream.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    if (!file.stream) {
        return false;
    }
    file.stream.read(static_cast<char*>(buffer), static_cast<std::streamsize>(length));
    return file.stream.gcount() == static_cast<std::streamsize>(length);
}

int report_failure(const std::string& message, int status) {
    std::cerr << message << '\n';
    return status;
}

template <typename CharT>
int run(int argc, CharT** argv) {
    if (argc != 2) {
        return report_failure(kUsage, kExitUsage);
    }
    const std::basic_string<CharT> argument = argv[1];
    constexpr std::basic_string_view<CharT> prefix = option_prefix<CharT>();
    if (argument.size() <= prefix.size() || argument.compare(0, prefix.size(), prefix) != 0) {
        return report_failure(kUsage, kExitUsage);
    }
    const std::filesystem::path path = argument.substr(prefix.size());

    std::error_code size_error;
    const std::uintmax_t size = std::filesystem::file_size(path, size_error);
    if (size_error || size == 0) {
        return report_failure("cannot read image file size", kExitFailure);
    }

    FileSource file;
    file.size = size;
    // Each read must reach the file as exactly the bytes asked for: no read-ahead.
    file.stream.rdbuf()->pubsetbuf(nullptr, 0);
    file.stream.open(path, std::ios::in | std::ios::binary);
    if (!file.stream) {
        return report_failure("cannot open image", kExitFailure);
    }

    disc_image::Reader reader{};
    std::string error;
    if (!reader.open(disc_image::Source{&file, file.size, read_at}, error)) {
        return report_failure(error, kExitFailure);
    }
    disc_image::Info info{};
    if (!disc_image::inspect(reader, info, error)) {
        return report_failure(error, kExitFailure);
    }

    std::cout << disc_image::to_json(info) << '\n';
    // A report lost to a full disk or a closed pipe must not pass for success.
    std::cout.flush();
    if (!std::cout) {
        return report_failure("cannot write report", kExitFailure);
    }
    return kExitSuccess;
}

}  // namespace

// The driver's tests include this file to reach its internals, without its entry point.
#ifndef TARNQUILL_NO_ENTRY_POINT
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    return run(argc, argv);
}
#else
int main(int argc, char** argv) {
    return run(argc, argv);
}
#endif
#endif
