// Running out of memory at any allocation, as the failing allocator (failing_allocator.h) makes
// it: the Nth allocation fails, or every one from the Nth on, for every N up to the allocations a
// run makes. Through the C interface and the C++ API, every call answers success with the right
// bytes or out of memory, never a crash, an exception or a damage error, and once the one failure
// is past, every later call succeeds. Through the program, a run gives what it gives with all the
// memory it wants, or status 1, the memory message and no report. Each run is a process of its
// own, so that a crash is a failed row rather than the end of the test.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "disc_image/disc_image.h"
#include "disc_image/disc_image_c.h"
#include "failing_allocator.h"
#include "fixtures.h"
#include "named_case.h"
#include "run_tool.h"
#include "writers/gcz.h"
#include "writers/wbfs.h"
#include "writers/wdf.h"
#include "writers/wia.h"

namespace {

using fixtures::Bytes;

constexpr char kMemoryMessage[] = "not enough memory to read the image\n";
// Beyond any count of allocations a run of these makes: a sweep that gets here never ends.
constexpr unsigned long long kMostAllocations = 200000;

// A disc of 3 MiB: the system area, then noise in a few places and zeros elsewhere, so that
// every container stores and compresses some of it and leaves some out.
Bytes small_disc() {
    fixtures::DiscHeader header;
    header.image_size = 0x300000;
    Bytes disc = fixtures::whole_disc(header);
    std::mt19937 noise(0x0DD5EED);
    for (const std::size_t start : {0x40000, 0x150000, 0x2F0000}) {
        for (std::size_t i = start; i < start + 0x9000; i += 2) {
            disc[i] = static_cast<unsigned char>(noise());
        }
    }
    return disc;
}

Bytes wia_with(const Bytes& disc, bool rvz, std::uint32_t chunk_size, fixtures::WiaMethod method) {
    fixtures::WiaOptions options;
    options.rvz = rvz;
    options.chunk_size = chunk_size;
    options.method = method;
    return fixtures::wia_file(disc, options);
}

struct Container : fixtures::NamedCase {
    std::function<Bytes(const Bytes&)> write;
    // Whether the container states the disc's size: one that does not is read, and digested, to
    // a whole disc's, too far for a run at each allocation.
    bool digested;
};

const Container kContainers[] = {
    {{"plain"}, [](const Bytes& disc) { return disc; }, true},
    {{"ciso"}, [](const Bytes& disc) { return fixtures::ciso_container(disc, 0x8000); }, false},
    {{"gcz"}, [](const Bytes& disc) { return fixtures::gcz_container(disc, 0x8000); }, true},
    {{"wdf"}, [](const Bytes& disc) { return fixtures::wdf_container(disc, 2); }, true},
    {{"wbfs"}, [](const Bytes& disc) { return fixtures::wbfs_container(disc); }, false},
    {{"wia_bzip2"},
     [](const Bytes& disc) { return wia_with(disc, false, 0x200000, fixtures::WiaMethod::Bzip2); },
     true},
    {{"wia_lzma"},
     [](const Bytes& disc) { return wia_with(disc, false, 0x200000, fixtures::WiaMethod::Lzma); },
     true},
    {{"wia_lzma2"},
     [](const Bytes& disc) { return wia_with(disc, false, 0x200000, fixtures::WiaMethod::Lzma2); },
     true},
    {{"rvz_zstd"},
     [](const Bytes& disc) { return wia_with(disc, true, 0x8000, fixtures::WiaMethod::Zstd); },
     true},
};

// The ranges each run reads: within the header, across two blocks of noise, and deep in.
struct Range {
    std::uint64_t offset;
    std::uint32_t length;
};
constexpr std::array<Range, 3> kRanges = {{{0x1C, 0x40}, {0x147FF0, 0x10020}, {0x2F4321, 0x3000}}};
constexpr std::size_t kLongestRange = 0x10020;

// What a run through the C interface did: each call's answer, and whether what it gave is what
// it gives with all the memory it wants. Plain data, written by the run's process to its parent.
struct CCall {
    bool made = false;
    disc_image_error error = DISC_IMAGE_ERROR_NONE;
    bool right = false;
    bool threw = false;  // through the C++ API, which throws nothing
};
struct CRun {
    CCall open;
    CCall inspect;
    CCall report;
    std::array<CCall, kRanges.size()> reads;
    CCall digest;
    // The ranges again, after whatever failed above.
    std::array<CCall, kRanges.size()> reads_again;
    unsigned long long asked = 0;
    unsigned long long failed = 0;
};

// What the calls give with all the memory they want.
struct Expected {
    disc_image_info info{};
    std::string report;
    std::array<Bytes, kRanges.size()> reads;
    disc_image_digest digest{};
    disc_image::Info cxx_info;
};

// One run of the calls, the allocator armed for it; nothing here allocates but the library.
CRun run_c_interface(const std::string& path, unsigned threads, bool digested,
                     const Expected& expected, unsigned long long nth, bool from_on) {
    CRun run;
    std::array<unsigned char, kLongestRange> bytes{};
    std::array<char, 512> report{};
    const auto read_all = [&](disc_image_reader* reader, std::array<CCall, kRanges.size()>& calls) {
        for (std::size_t i = 0; i < kRanges.size(); ++i) {
            calls[i].made = true;
            calls[i].error =
                disc_image_read(reader, kRanges[i].offset, bytes.data(), kRanges[i].length);
            calls[i].right =
                std::memcmp(bytes.data(), expected.reads[i].data(), kRanges[i].length) == 0;
        }
    };
    failing_allocator_arm(nth, from_on ? 1 : 0);
    disc_image_reader* reader = nullptr;
    run.open.made = true;
    run.open.error = disc_image_open_path(path.c_str(), &reader);
    run.open.right = reader != nullptr;
    if (run.open.error == DISC_IMAGE_ERROR_NONE) {
        disc_image_info info{};
        run.inspect.made = true;
        run.inspect.error = disc_image_inspect(reader, &info);
        run.inspect.right = std::memcmp(&info, &expected.info, sizeof info) == 0;
        run.report.made = true;
        run.report.error = disc_image_report(&expected.info, report.data(), report.size());
        run.report.right = expected.report == report.data();
        read_all(reader, run.reads);
        if (digested) {
            disc_image_digest digest{};
            run.digest.made = true;
            run.digest.error =
                disc_image_digest_disc(reader, threads, 0, nullptr, nullptr, &digest);
            run.digest.right = std::memcmp(&digest, &expected.digest, sizeof digest) == 0;
        }
        read_all(reader, run.reads_again);
        disc_image_close(reader);
    }
    run.asked = failing_allocator_asked();
    run.failed = failing_allocator_failed();
    failing_allocator_arm(0, 0);
    return run;
}

// The same calls through the C++ API: the allocator armed for them alone, what they gave
// judged once it is not.
CRun run_cxx_api(const std::filesystem::path& path, unsigned threads, bool digested,
                 const Expected& expected, unsigned long long nth, bool from_on) {
    CRun run;
    std::array<unsigned char, kLongestRange> bytes{};
    disc_image::Info info;
    std::string report;
    const auto call = [](CCall& made, auto&& function) {
        made.made = true;
        try {
            made.error = static_cast<disc_image_error>(function());
        } catch (...) {
            made.threw = true;
            made.error = DISC_IMAGE_ERROR_UNEXPECTED;
        }
    };
    const auto read_all = [&](disc_image::Reader& reader,
                              std::array<CCall, kRanges.size()>& calls) {
        for (std::size_t i = 0; i < kRanges.size(); ++i) {
            call(calls[i], [&] {
                disc_image::Error error{};
                return reader.read(kRanges[i].offset, bytes.data(), kRanges[i].length, error)
                           ? disc_image::Error::None
                           : error;
            });
            calls[i].right =
                std::memcmp(bytes.data(), expected.reads[i].data(), kRanges[i].length) == 0;
        }
    };
    failing_allocator_arm(nth, from_on ? 1 : 0);
    {
        disc_image::Reader reader;
        call(run.open, [&] {
            disc_image::Error error{};
            return reader.open_file(path, error) ? disc_image::Error::None : error;
        });
        run.open.right = true;
        if (run.open.error == DISC_IMAGE_ERROR_NONE) {
            call(run.inspect, [&] {
                disc_image::Error error{};
                return disc_image::inspect(reader, info, error) ? disc_image::Error::None : error;
            });
            call(run.report, [&] {
                report = disc_image::to_json(expected.cxx_info);
                return report.empty() ? disc_image::Error::OutOfMemory : disc_image::Error::None;
            });
            read_all(reader, run.reads);
            if (digested) {
                call(run.digest, [&] {
                    disc_image::DigestOptions options;
                    options.threads = threads;
                    disc_image::Digest digest;
                    disc_image::Error error{};
                    if (!disc_image::digest(reader, options, digest, error)) {
                        return error;
                    }
                    run.digest.right = digest.size == expected.digest.size &&
                                       digest.crc32 == expected.digest.crc32 &&
                                       std::memcmp(digest.sha1.data(), expected.digest.sha1,
                                                   digest.sha1.size()) == 0;
                    return disc_image::Error::None;
                });
            }
            read_all(reader, run.reads_again);
        }
    }
    run.asked = failing_allocator_asked();
    run.failed = failing_allocator_failed();
    failing_allocator_arm(0, 0);
    run.inspect.right = disc_image::to_json(info) == expected.report;
    run.report.right = report == expected.report;
    return run;
}

// run_c_interface in a process of its own: false, with what ended it, when it did not end well.
bool run_apart(const std::function<CRun()>& calls, CRun& run, std::string& ending) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        ending = "no pipe";
        return false;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        const CRun result = calls();
        const bool written = write(pipe_ends[1], &result, sizeof result) == sizeof result;
        _exit(written ? 0 : 3);
    }
    close(pipe_ends[1]);
    const bool got = child > 0 && read(pipe_ends[0], &run, sizeof run) == sizeof run;
    close(pipe_ends[0]);
    int status = 0;
    if (child <= 0 || waitpid(child, &status, 0) != child) {
        ending = "no process";
        return false;
    }
    if (WIFSIGNALED(status)) {
        ending = "signal " + std::to_string(WTERMSIG(status));
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !got) {
        ending = "exit status " + std::to_string(WEXITSTATUS(status));
        return false;
    }
    return true;
}

// The first allocation a sweep fails: 1, or, to look into one run under a debugger, the one
// this names.
unsigned long long first_allocation() {
    const char* setting = std::getenv("TARNQUILL_OUT_OF_MEMORY_FIRST");
    return setting != nullptr && *setting != '\0' ? std::strtoull(setting, nullptr, 10) : 1;
}

// A row's complaint about one call, or empty when it answered as it may.
std::string judge(const char* name, const CCall& call) {
    if (!call.made) {
        return "";
    }
    if (call.threw) {
        return std::string(name) + " threw; ";
    }
    if (call.error == DISC_IMAGE_ERROR_NONE) {
        return call.right ? "" : std::string(name) + " succeeded with the wrong answer; ";
    }
    if (call.error == DISC_IMAGE_ERROR_OUT_OF_MEMORY) {
        return "";
    }
    return std::string(name) + " failed with \"" + disc_image_error_message(call.error) + "\"; ";
}

std::string judge(const CRun& run, bool from_on) {
    std::string complaint = judge("open", run.open) + judge("inspect", run.inspect) +
                            judge("report", run.report) + judge("digest", run.digest);
    int out_of_memory = 0;
    for (const CCall* call : {&run.open, &run.inspect, &run.report, &run.digest}) {
        out_of_memory += call->made && call->error == DISC_IMAGE_ERROR_OUT_OF_MEMORY;
    }
    for (std::size_t i = 0; i < kRanges.size(); ++i) {
        complaint += judge("read", run.reads[i]) + judge("read again", run.reads_again[i]);
        out_of_memory += run.reads[i].error == DISC_IMAGE_ERROR_OUT_OF_MEMORY;
        out_of_memory += run.reads_again[i].error == DISC_IMAGE_ERROR_OUT_OF_MEMORY;
    }
    // One allocation that failed fails one call at most: nothing of it stays for the next.
    if (!from_on && out_of_memory > 1) {
        complaint +=
            std::to_string(out_of_memory) + " calls ran out of memory for one allocation; ";
    }
    return complaint;
}

struct CRow : fixtures::NamedCase {
    const Container* container;
    unsigned threads;
    bool from_on;
    bool cxx;  // through the C++ API rather than the C interface
};

std::vector<CRow> c_rows() {
    std::vector<CRow> rows;
    static std::vector<std::string> names;
    names.reserve(std::size(kContainers) * 8);
    for (const Container& container : kContainers) {
        for (const unsigned threads : {1u, 3u}) {
            // Without a digest the thread count changes nothing.
            if (!container.digested && threads != 1) {
                continue;
            }
            for (const bool from_on : {false, true}) {
                for (const bool cxx : {false, true}) {
                    names.push_back(std::string(cxx ? "cxx_" : "c_") + container.name + "_threads" +
                                    std::to_string(threads) + (from_on ? "_from_n_on" : "_nth"));
                    rows.push_back({{names.back().c_str()}, &container, threads, from_on, cxx});
                }
            }
        }
    }
    return rows;
}

class OutOfMemoryThroughTheLibrary : public testing::TestWithParam<CRow> {};

TEST_P(OutOfMemoryThroughTheLibrary, EveryAllocationFailsCleanly) {
    const CRow& row = GetParam();
    fixtures::TempDir dir;
    const std::string path = dir.file("image", row.container->write(small_disc())).u8string();

    Expected expected;
    disc_image_reader* reader = nullptr;
    ASSERT_EQ(disc_image_open_path(path.c_str(), &reader), DISC_IMAGE_ERROR_NONE);
    ASSERT_EQ(disc_image_inspect(reader, &expected.info), DISC_IMAGE_ERROR_NONE);
    std::array<char, 512> report{};
    ASSERT_EQ(disc_image_report(&expected.info, report.data(), report.size()),
              DISC_IMAGE_ERROR_NONE);
    expected.report = report.data();
    for (std::size_t i = 0; i < kRanges.size(); ++i) {
        expected.reads[i].resize(kRanges[i].length);
        ASSERT_EQ(
            disc_image_read(reader, kRanges[i].offset, expected.reads[i].data(), kRanges[i].length),
            DISC_IMAGE_ERROR_NONE);
    }
    if (row.container->digested) {
        ASSERT_EQ(
            disc_image_digest_disc(reader, row.threads, 0, nullptr, nullptr, &expected.digest),
            DISC_IMAGE_ERROR_NONE);
    }
    disc_image_close(reader);
    const std::filesystem::path path_name = std::filesystem::u8path(path);
    {
        disc_image::Reader cxx_reader;
        disc_image::Error error{};
        ASSERT_TRUE(cxx_reader.open_file(path_name, error));
        ASSERT_TRUE(disc_image::inspect(cxx_reader, expected.cxx_info, error));
    }

    unsigned long long nth = first_allocation();
    for (; nth < kMostAllocations; ++nth) {
        CRun run;
        std::string ending;
        if (!run_apart(
                [&] {
                    return row.cxx ? run_cxx_api(path_name, row.threads, row.container->digested,
                                                 expected, nth, row.from_on)
                                   : run_c_interface(path, row.threads, row.container->digested,
                                                     expected, nth, row.from_on);
                },
                run, ending)) {
            ADD_FAILURE() << "allocation " << nth << (row.from_on ? " on" : "") << ": " << ending;
            continue;
        }
        const std::string complaint = judge(run, row.from_on);
        EXPECT_EQ(complaint, "") << "allocation " << nth << (row.from_on ? " on" : "");
        if (run.failed == 0) {
            break;
        }
    }
    EXPECT_LT(nth, kMostAllocations);
    std::cout << row.name << ": " << nth - 1 << " allocations\n";
}

INSTANTIATE_TEST_SUITE_P(Containers, OutOfMemoryThroughTheLibrary, testing::ValuesIn(c_rows()),
                         fixtures::case_name);

// The program is run only where the allocator can be preloaded into it (no sanitizer keeps
// the C library's allocator for itself).
#ifdef TARNQUILL_FAILING_ALLOCATOR

// What one run of the program gave, and the allocations it asked for and failed.
struct ProgramRun {
    fixtures::ToolRun run;
    unsigned long long asked = 0;
    unsigned long long failed = 0;
};

// The program run with the failing allocator preloaded: its `nth` allocation fails (and every one
// after it, `from_on`); 0 fails none.
ProgramRun run_program(const std::vector<std::string>& args, const std::filesystem::path& count,
                       unsigned long long nth, bool from_on) {
    const std::string setting = std::to_string(nth) + (from_on ? "+" : "");
    setenv("LD_PRELOAD", TARNQUILL_FAILING_ALLOCATOR, 1);
    setenv("TARNQUILL_FAILING_ALLOCATION", setting.c_str(), 1);
    setenv("TARNQUILL_ALLOCATION_COUNT", count.c_str(), 1);
    std::filesystem::remove(count);
    fixtures::ToolOptions options;
    options.tool = TARNQUILL_DYNAMIC_PROGRAM;
    ProgramRun result{fixtures::run_tool(args, options)};
    unsetenv("LD_PRELOAD");
    unsetenv("TARNQUILL_FAILING_ALLOCATION");
    unsetenv("TARNQUILL_ALLOCATION_COUNT");
    std::ifstream counted(count);
    if (!(counted >> result.asked >> result.failed)) {
        result.asked = 0;
        result.failed = 0;
    }
    return result;
}

struct ProgramRow : fixtures::NamedCase {
    const Container* container;
    bool verify;
    bool from_on;
};

std::vector<ProgramRow> program_rows() {
    std::vector<ProgramRow> rows;
    static std::vector<std::string> names;
    names.reserve(std::size(kContainers) * 4);
    for (const Container& container : kContainers) {
        for (const bool verify : {false, true}) {
            // A disc read to a whole disc's size is verified by no run at each allocation: the
            // digest's allocations are those of the other containers' rows.
            if (verify && !container.digested) {
                continue;
            }
            for (const bool from_on : {false, true}) {
                names.push_back(std::string(container.name) + (verify ? "_verify" : "_inspect") +
                                (from_on ? "_from_n_on" : "_nth"));
                rows.push_back({{names.back().c_str()}, &container, verify, from_on});
            }
        }
    }
    return rows;
}

class OutOfMemoryThroughProgram : public testing::TestWithParam<ProgramRow> {};

TEST_P(OutOfMemoryThroughProgram, EveryAllocationFailsCleanly) {
    const ProgramRow& row = GetParam();
    fixtures::TempDir dir;
    const std::filesystem::path image = dir.file("image", row.container->write(small_disc()));
    const std::filesystem::path count = dir.path() / "allocations";
    const std::vector<std::string> args = {(row.verify ? "--verify-image=" : "--inspect-image=") +
                                           image.u8string()};

    const ProgramRun whole = run_program(args, count, 0, false);
    ASSERT_GT(whole.asked, 0u) << "the failing allocator was not preloaded";
    ASSERT_EQ(whole.failed, 0u);
    // The digest of a disc of another size never starts: only the cheap checks are made.
    if (row.verify) {
        EXPECT_EQ(whole.run.status, 1);
        EXPECT_EQ(whole.run.out, row.container->digested ? "" : whole.run.out);
    } else {
        EXPECT_EQ(whole.run.status, 0) << whole.run.err;
    }

    unsigned long long nth = first_allocation();
    for (; nth < kMostAllocations; ++nth) {
        const ProgramRun run = run_program(args, count, nth, row.from_on);
        const bool as_whole = run.run.status == whole.run.status && run.run.out == whole.run.out &&
                              run.run.err == whole.run.err;
        const bool out_of_memory =
            run.run.status == 1 && run.run.out.empty() && run.run.err == kMemoryMessage;
        EXPECT_TRUE(as_whole || out_of_memory)
            << "allocation " << nth << (row.from_on ? " on" : "") << ": status " << run.run.status
            << ", out \"" << run.run.out << "\", err \"" << run.run.err << "\"";
        if (run.run.status >= 0 && run.failed == 0) {
            break;
        }
    }
    EXPECT_LT(nth, kMostAllocations);
    std::cout << row.name << ": " << nth - 1 << " allocations\n";
}

INSTANTIATE_TEST_SUITE_P(Containers, OutOfMemoryThroughProgram, testing::ValuesIn(program_rows()),
                         fixtures::case_name);

#endif  // TARNQUILL_FAILING_ALLOCATOR

// An image in memory whose reads take no memory, and whose `fail_read`th read from now fails.
struct MemorySource {
    const Bytes* bytes = nullptr;
    unsigned long long fail_read = 0;  // 0: none fails
    unsigned long long reads = 0;
    unsigned long long failures = 0;

    static bool read(void* context, std::uint64_t offset, void* buffer, std::uint32_t length) {
        auto& self = *static_cast<MemorySource*>(context);
        if (++self.reads == self.fail_read) {
            ++self.failures;
            return false;
        }
        if (offset > self.bytes->size() || self.bytes->size() - offset < length) {
            return false;
        }
        std::memcpy(buffer, self.bytes->data() + offset, length);
        return true;
    }
    disc_image::Source source() {
        return disc_image::Source{this, bytes->size(), &MemorySource::read};
    }
};

// A disc of 48 MiB whose every 32 KiB group starts with its own number and holds noise after it,
// so that a group's bytes served for another's show.
constexpr std::uint32_t kGroupSize = 0x8000;
Bytes disc_of_numbered_groups() {
    fixtures::DiscHeader header;
    header.image_size = 48u << 20;
    Bytes disc = fixtures::whole_disc(header);
    std::mt19937 noise(0x6E0);
    for (std::size_t group = 1; group < disc.size() / kGroupSize; ++group) {
        unsigned char* bytes = &disc[group * kGroupSize];
        fixtures::store_be32(disc, group * kGroupSize, static_cast<std::uint32_t>(group));
        for (std::size_t i = 4; i < 0x100; ++i) {
            bytes[i] = static_cast<unsigned char>(noise());
        }
    }
    return disc;
}

struct GroupTableRow : fixtures::NamedCase {
    fixtures::WiaMethod method;
    // The source's read fails, rather than an allocation.
    bool source_fails;
};

class GroupTableAfterAFailure : public testing::TestWithParam<GroupTableRow> {};

// The group table is decoded in windows as reads need them: a window whose decode fails for want
// of memory or of a source read leaves the table as it was, and the same Reader reads the group
// again right. Group 200's read decodes the table's windows to entry 200; group 300's needs the
// next, whichever of its allocations or reads fails.
TEST_P(GroupTableAfterAFailure, TheSameReaderReadsTheGroupAgainRight) {
    static const Bytes disc = disc_of_numbered_groups();
    const Bytes file = wia_with(disc, true, kGroupSize, GetParam().method);
    constexpr std::uint64_t kEarlier = 200 * std::uint64_t{kGroupSize};
    constexpr std::uint64_t kAsked = 300 * std::uint64_t{kGroupSize};
    constexpr std::uint32_t kLength = 0x100;
    unsigned long long nth = first_allocation();
    for (; nth < kMostAllocations; ++nth) {
        MemorySource memory{&file};
        disc_image::Reader reader;
        disc_image::Error error{};
        ASSERT_TRUE(reader.open(memory.source(), error)) << disc_image::message(error);
        std::array<unsigned char, kLength> bytes{};
        ASSERT_TRUE(reader.read(kEarlier, bytes.data(), kLength, error))
            << disc_image::message(error);

        if (GetParam().source_fails) {
            memory.fail_read = memory.reads + nth;
        } else {
            failing_allocator_arm(nth, 0);
        }
        const bool read = reader.read(kAsked, bytes.data(), kLength, error);
        const unsigned long long failed =
            GetParam().source_fails ? memory.failures : failing_allocator_failed();
        failing_allocator_arm(0, 0);
        memory.fail_read = 0;
        const Bytes wanted(disc.begin() + kAsked, disc.begin() + kAsked + kLength);
        if (read) {
            EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), wanted) << "failure " << nth;
        } else {
            EXPECT_EQ(error, GetParam().source_fails ? disc_image::Error::DiscUnreadable
                                                     : disc_image::Error::OutOfMemory)
                << "failure " << nth << ": " << disc_image::message(error);
        }
        bytes.fill(0);
        EXPECT_TRUE(reader.read(kAsked, bytes.data(), kLength, error))
            << "failure " << nth << ": " << disc_image::message(error);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), wanted) << "failure " << nth;
        if (failed == 0) {
            break;
        }
    }
    EXPECT_LT(nth, kMostAllocations);
    std::cout << GetParam().name << ": " << nth - 1 << " failures\n";
}

INSTANTIATE_TEST_SUITE_P(
    Rvz, GroupTableAfterAFailure,
    testing::Values(GroupTableRow{{"stored_allocation"}, fixtures::WiaMethod::None, false},
                    GroupTableRow{{"zstd_allocation"}, fixtures::WiaMethod::Zstd, false},
                    GroupTableRow{{"stored_source_read"}, fixtures::WiaMethod::None, true},
                    GroupTableRow{{"zstd_source_read"}, fixtures::WiaMethod::Zstd, true}),
    fixtures::case_name);

}  // namespace
