// How the fuzz target reads its input: a fixed-size plan of what to do, then the image bytes.
// Shared by the target and the seed maker so that seeds hold real fixture images.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz_input {

// How a read request turns its raw offset and length into the ones passed to Reader::read.
enum OffsetKind : std::uint8_t {
    kOffsetRaw = 0,      // the raw 64-bit value
    kOffsetNear = 1,     // within the first 64 KiB: the header and the first blocks
    kOffsetMapped = 2,   // within the first 16 MiB: anywhere in a small image's block map
    kOffsetFromTop = 3,  // within 64 KiB below the largest 64-bit offset
};
constexpr std::uint8_t kOffsetKindMask = 0x03;
// Set: the raw 32-bit length, however large; clear: the raw length bounded to kMaxCheckedRead.
constexpr std::uint8_t kLengthRaw = 0x04;
constexpr std::uint8_t kNullBuffer = 0x08;
// Set: the offset counts back from just past the end of the image bytes, so reads meet the end
// from both sides.
constexpr std::uint8_t kOffsetFromEnd = 0x10;
constexpr std::uint64_t kPastEnd = 2;
// Set: the length reaches the end of the image bytes, give or take two bytes.
constexpr std::uint8_t kLengthToEnd = 0x20;
// Long enough to span several blocks of the largest block size the seeds use.
constexpr std::uint32_t kMaxCheckedRead = 0x18000;

struct ReadRequest {
    std::uint8_t kind = 0;
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
};

// How the third pass over the image states its size (the first two state the true size and 0).
enum SizeKind : std::uint8_t {
    kSizeLarger = 0,   // the file shrank after its size was taken
    kSizeSmaller = 1,  // the file grew after its size was taken
    kSizeTrue = 2,
    kSizeNone = 3,
};
constexpr std::uint8_t kSizeKindMask = 0x03;
// The rest of the same byte chooses how the input's digest runs: on which of these thread
// counts, within which of these budgets, each by the two bits at its shift.
constexpr unsigned kDigestThreadsShift = 2;
constexpr unsigned kDigestBudgetShift = 4;
constexpr std::uint8_t kDigestChoiceMask = 0x03;
constexpr std::array<unsigned, 4> kDigestThreads = {1, 2, 3, 8};
// Small enough that a digest holds a few MiB, however many threads: from one that leaves no
// room for two readers to one that holds several readers of large blocks.
constexpr std::array<std::uint64_t, 4> kDigestBudgets = {3u << 20, 6u << 20, 12u << 20, 32u << 20};
// From this source call on (counting from 0), every read of the third pass fails.
constexpr std::uint8_t kNeverFail = 0xFF;

constexpr std::size_t kReadCount = 4;

struct Plan {
    std::uint8_t size_kind = kSizeTrue;  // and the digest's choices above it
    std::uint8_t fail_from_call = kNeverFail;
    std::uint16_t size_delta = 0;
    std::array<ReadRequest, kReadCount> reads{};
    // An Info handed straight to to_json: its strings are cut from the image bytes.
    std::uint8_t revision = 0;
    std::uint32_t format = 0;
    std::uint64_t size_bytes = 0;
    std::array<std::uint8_t, 3> string_ends{};  // game_id, internal_name, region
};

// 1 + 1 + 2, 13 per read, 1 + 4 + 8 + 3.
constexpr std::size_t kPlanSize = 4 + kReadCount * 13 + 16;

namespace detail {

template <typename T>
T load(const std::uint8_t*& at) {
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        value = static_cast<T>(value | static_cast<T>(static_cast<T>(*at++) << (8 * i)));
    }
    return value;
}

template <typename T>
void store(std::vector<std::uint8_t>& out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

}  // namespace detail

// Reads a plan from exactly kPlanSize bytes; all values are little-endian.
inline Plan decode(const std::uint8_t* bytes) {
    Plan plan;
    plan.size_kind = detail::load<std::uint8_t>(bytes);
    plan.fail_from_call = detail::load<std::uint8_t>(bytes);
    plan.size_delta = detail::load<std::uint16_t>(bytes);
    for (ReadRequest& read : plan.reads) {
        read.kind = detail::load<std::uint8_t>(bytes);
        read.offset = detail::load<std::uint64_t>(bytes);
        read.length = detail::load<std::uint32_t>(bytes);
    }
    plan.revision = detail::load<std::uint8_t>(bytes);
    plan.format = detail::load<std::uint32_t>(bytes);
    plan.size_bytes = detail::load<std::uint64_t>(bytes);
    for (std::uint8_t& end : plan.string_ends) {
        end = detail::load<std::uint8_t>(bytes);
    }
    return plan;
}

inline std::vector<std::uint8_t> encode(const Plan& plan) {
    std::vector<std::uint8_t> out;
    detail::store(out, plan.size_kind);
    detail::store(out, plan.fail_from_call);
    detail::store(out, plan.size_delta);
    for (const ReadRequest& read : plan.reads) {
        detail::store(out, read.kind);
        detail::store(out, read.offset);
        detail::store(out, read.length);
    }
    detail::store(out, plan.revision);
    detail::store(out, plan.format);
    detail::store(out, plan.size_bytes);
    for (const std::uint8_t end : plan.string_ends) {
        detail::store(out, end);
    }
    return out;
}

}  // namespace fuzz_input
