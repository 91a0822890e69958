// Writes the fuzz target's seed corpus: fixture images behind plans that read them in the ways
// that matter. Usage: make_seeds <directory>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "container_writers.h"
#include "fixtures.h"
#include "fuzz_input.h"

namespace {

using fixtures::Bytes;
using fixtures::DiscHeader;
using fuzz_input::Plan;
using fuzz_input::ReadRequest;

DiscHeader sized(std::size_t size) {
    DiscHeader header;
    header.image_size = size;
    return header;
}

struct Seed {
    const char* name;
    Bytes image;
    const char* name_suffix = "";
    // Behind the plans that digest it alone: a disc of megabytes costs every plan its digest,
    // and the plans that read it in other ways read nothing that the smaller seeds do not.
    bool digests_only = false;
};

std::vector<Seed> images() {
    DiscHeader odd_name = sized(4096);
    odd_name.name = std::string("\"q\\\b\t\n\f\r\x01\x1f\x7f\xff  \0", 16);
    DiscHeader other_game;
    other_game.game_id = "GF7P01";
    DiscHeader no_magic;
    no_magic.magic = {0x3D, 0x9F, 0x33, 0xC2};
    // A disc with code that does not compress, small enough that each container of it stays
    // within the run's -max_len (fuzz/run.sh).
    constexpr std::size_t kWholeDiscSize = 0x8000;
    const Bytes whole = fixtures::whole_disc(sized(kWholeDiscSize));
    std::vector<Seed> seeds = {
        {"plain", fixtures::disc_header()},
        {"plain_whole_disc", whole},
        {"plain_odd_name", fixtures::disc_header(odd_name)},
        {"plain_other_game", fixtures::disc_header(other_game)},
        {"plain_no_magic", fixtures::disc_header(no_magic)},
        {"plain_one_byte_short", fixtures::disc_header(sized(fixtures::kDiscHeaderSize - 1))},
        {"one_byte", Bytes{'G'}},
        {"magic_only", Bytes{'C', 'I', 'S', 'O'}},
        {"ciso_32k", fixtures::ciso_container(fixtures::disc_header(sized(0x20000)), 0x8000)},
        {"ciso_odd_name", fixtures::ciso_container(fixtures::disc_header(odd_name), 3)},
        {"ciso_header_truncated", Bytes{'C', 'I', 'S', 'O', 0, 8, 0, 0}},
        {"ciso_block_size_zero", fixtures::ciso_layout(0, {}, {})},
        {"ciso_invalid_map", fixtures::ciso_layout(2048, {1, 2}, Bytes(2048, 0))},
        {"ciso_data_truncated", fixtures::ciso_layout(2048, {1, 1}, Bytes(4095, 1))},
        {"ciso_without_blocks", fixtures::ciso_layout(2048, {}, {})},
    };
    // Each container the tests write, holding the whole disc, then a disc of padding (which RVZ
    // packs as seeds); the writers only the seeds use hold both.
    const Bytes padded = fixtures::junk_padded_disc(sized(0x10000));
    for (const fuzz_input::ContainerWriter& writer : fuzz_input::kContainerWriters) {
        seeds.push_back({writer.name, writer.write(whole, {})});
    }
    const auto with_padding = [&](const fuzz_input::ContainerWriter& writer, bool also_whole) {
        if (also_whole) {
            seeds.push_back({writer.name, writer.write(whole, {})});
        }
        seeds.push_back({writer.name, writer.write(padded, {}), "_padded"});
    };
    for (const fuzz_input::ContainerWriter& writer : fuzz_input::kContainerWriters) {
        with_padding(writer, false);
    }
    for (const fuzz_input::ContainerWriter& writer : fuzz_input::kSeedOnlyWriters) {
        with_padding(writer, true);
    }
    // Discs of a few MiB, which the digest hands to two readers and to three: the whole disc,
    // then zeros, which these containers store in a few bytes a block.
    const struct {
        std::size_t size;
        const char* suffix;
    } large_discs[] = {{0x108000, "_two_readers"}, {0x208000, "_three_readers"}};
    for (const auto& large : large_discs) {
        Bytes disc = whole;
        disc.resize(large.size, 0);
        seeds.push_back({"gcz_32k", fixtures::gcz_container(disc, 0x8000), large.suffix, true});
        seeds.push_back(
            {"wia_purge",
             fixtures::wia_file(disc, fuzz_input::wia_options(fixtures::WiaMethod::Purge)),
             large.suffix, true});
        seeds.push_back(
            {"rvz_zstd_packed",
             fixtures::wia_file(disc, fuzz_input::rvz_options(fixtures::WiaMethod::Zstd)),
             large.suffix, true});
    }
    return seeds;
}

// Reads of the header, across block boundaries, past the map and over the largest offset.
Plan plan(std::uint8_t size_kind, std::uint8_t fail_from_call) {
    Plan plan;
    plan.size_kind = size_kind;
    plan.fail_from_call = fail_from_call;
    plan.size_delta = 100;
    plan.reads = {
        ReadRequest{fuzz_input::kOffsetNear, 0, 0x440},
        ReadRequest{fuzz_input::kOffsetNear, 2000, 5000},
        ReadRequest{fuzz_input::kOffsetMapped, 32760ull * 2048 - 4, 64},
        ReadRequest{fuzz_input::kOffsetFromTop | fuzz_input::kLengthRaw, 6,
                    std::numeric_limits<std::uint32_t>::max()},
    };
    plan.revision = 3;
    plan.format = 1;
    plan.size_bytes = std::numeric_limits<std::uint64_t>::max();
    plan.string_ends = {6, 32, 4};
    return plan;
}

// The plan with the digest of several threads on the `threads`th thread count of the plan's
// list, within its `budget`th budget.
Plan digesting(Plan plan, std::uint8_t threads, std::uint8_t budget) {
    plan.size_kind =
        static_cast<std::uint8_t>(plan.size_kind | threads << fuzz_input::kDigestThreadsShift |
                                  budget << fuzz_input::kDigestBudgetShift);
    return plan;
}

// Reads that meet the end of the image bytes: empty ones one past it and at it, one that runs a
// byte over it, one that ends at it.
Plan at_the_end() {
    using fuzz_input::kOffsetFromEnd;
    using fuzz_input::kPastEnd;
    Plan at_end = plan(fuzz_input::kSizeTrue, fuzz_input::kNeverFail);
    at_end.reads = {
        ReadRequest{kOffsetFromEnd, kPastEnd - 1, 0},
        ReadRequest{kOffsetFromEnd, kPastEnd, 0},
        // The length to the end, plus the slack's 3 - 2.
        ReadRequest{kOffsetFromEnd | fuzz_input::kLengthToEnd, kPastEnd + 16, 3},
        ReadRequest{kOffsetFromEnd, kPastEnd + 0x800, 0x800},
    };
    return at_end;
}

// Reads of four gigabytes through a source that states no size: a container that states none
// either (CISO) serves them, and the fuzz target makes each one only where it fails before
// writing, having worked out from its first steps that it does.
Plan long_reads() {
    using fuzz_input::kLengthRaw;
    using fuzz_input::kOffsetNear;
    constexpr std::uint32_t kLongest = std::numeric_limits<std::uint32_t>::max();
    Plan long_reads = plan(fuzz_input::kSizeNone, fuzz_input::kNeverFail);
    long_reads.reads = {
        ReadRequest{kOffsetNear | kLengthRaw, 0, kLongest},
        ReadRequest{kOffsetNear | kLengthRaw, 0x8003, kLongest - 3},
        ReadRequest{fuzz_input::kOffsetMapped | kLengthRaw, 32760ull * 3 - 1, kLongest},
        ReadRequest{kOffsetNear | kLengthRaw | fuzz_input::kNullBuffer, 0, kLongest},
    };
    return long_reads;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_seeds <directory>\n";
        return 2;
    }
    try {
        const std::filesystem::path dir = argv[1];
        std::filesystem::create_directories(dir);
        struct NamedPlan {
            const char* name;
            Plan plan;
        };
        // Each digests on another thread count within another budget.
        const std::vector<NamedPlan> plans = {
            {"true_size", digesting(plan(fuzz_input::kSizeTrue, fuzz_input::kNeverFail), 1, 2)},
            {"shrunk", digesting(plan(fuzz_input::kSizeLarger, fuzz_input::kNeverFail), 0, 1)},
            {"failing_reads", digesting(plan(fuzz_input::kSizeNone, 2), 3, 3)},
            {"at_the_end", digesting(at_the_end(), 2, 0)},
            {"long_reads", digesting(long_reads(), 1, 1)},
        };
        const std::vector<NamedPlan> digest_plans = {
            {"three_threads", digesting(plan(fuzz_input::kSizeTrue, fuzz_input::kNeverFail), 2, 2)},
            {"eight_threads_shrunk",
             digesting(plan(fuzz_input::kSizeLarger, fuzz_input::kNeverFail), 3, 1)},
        };
        for (const Seed& seed : images()) {
            for (const NamedPlan& p : seed.digests_only ? digest_plans : plans) {
                Bytes bytes = fuzz_input::encode(p.plan);
                bytes.insert(bytes.end(), seed.image.begin(), seed.image.end());
                fixtures::write_file(
                    dir / (std::string(seed.name) + seed.name_suffix + "-" + p.name), bytes);
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "make_seeds: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
