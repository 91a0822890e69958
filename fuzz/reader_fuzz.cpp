// Feeds arbitrary bytes to Reader::open, Reader::read, inspect and to_json through the tests' fake
// Source, and checks every answer against what the raw bytes say, worked out here on their own.
// Input: a fuzz_input::Plan, then the image bytes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "disc_image/disc_image.h"
#include "fake_source.h"
#include "fixtures.h"
#include "fuzz_input.h"

namespace {

using disc_image::Format;
using disc_image::Info;
using disc_image::Reader;
using fuzz_input::Plan;
using fuzz_input::ReadRequest;

constexpr std::array<std::uint8_t, 4> kCisoMagic = {'C', 'I', 'S', 'O'};
constexpr std::size_t kCisoBlockSizeOffset = 4;
constexpr std::size_t kCisoMapOffset = 8;
constexpr std::size_t kCisoHeaderSize = fixtures::kCisoHeaderSize;
constexpr std::size_t kCisoMapEntries = fixtures::kCisoMapEntries;
constexpr std::uint32_t kMagicProbeSize = 4;
constexpr std::size_t kDiscHeaderSize = fixtures::kDiscHeaderSize;
constexpr std::size_t kDiscMagicOffset = 0x1C;
constexpr std::size_t kGameIdSize = 6;
constexpr std::size_t kRegionOffset = 0x03;
constexpr std::size_t kRevisionOffset = 0x07;
constexpr std::size_t kNameOffset = 0x20;
constexpr std::size_t kNameSize = 32;
constexpr std::uint64_t kLastOffset = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kNearWindow = 0x10000;
constexpr std::uint64_t kMappedWindow = 0x1000000;
constexpr std::uint8_t kBufferFill = 0xEE;

constexpr const char* kOpenMessages[] = {
    "image source is unavailable",
    "CISO header is truncated",
    "cannot read CISO header",
    "CISO block size is zero",
    "CISO block map contains an invalid entry",
    "CISO block data is truncated",
};
constexpr const char* kInspectMessages[] = {
    "disc image is truncated or unreadable",
    "image does not contain a valid GameCube disc header",
    "disc is not Star Fox Assault (expected game ID GF7E01)",
};

void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

template <std::size_t N>
bool is_one_of(const std::string& text, const char* const (&messages)[N]) {
    return std::any_of(std::begin(messages), std::end(messages),
                       [&](const char* message) { return text == message; });
}

using Call = fixtures::SourceCall;
using fixtures::FakeSource;

// The reader may never ask the source for bytes past its stated size, nor pass it a null buffer
// for bytes; the source counts such reads.
void check_source_calls(const FakeSource& source) {
    check(source.reads_past_stated_size == 0,
          "the reader asked the source for bytes past its stated size");
    check(source.reads_into_null_buffer == 0, "the reader passed a null buffer to the source");
}

std::uint32_t le32(const std::uint8_t* bytes) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

// What a correct open must do, worked out from the raw bytes and the source's behaviour.
struct OpenModel {
    bool ok = true;
    std::string error;
    Format format = Format::Iso;
    std::uint32_t block_size = 0;
    std::vector<std::int32_t> block_map;
    std::vector<Call> calls;
};

OpenModel model_open(const FakeSource& source) {
    OpenModel model;
    const std::uint64_t stated = source.stated_size;
    auto call_succeeds = [&](std::uint64_t offset, std::uint32_t length) {
        const std::size_t index = model.calls.size();
        model.calls.push_back({offset, length});
        return index < source.fail_from_call && offset <= source.held &&
               source.held - offset >= length;
    };
    if (stated != 0 && stated < kMagicProbeSize) {
        return model;
    }
    if (!call_succeeds(0, kMagicProbeSize) ||
        !std::equal(kCisoMagic.begin(), kCisoMagic.end(), source.data)) {
        return model;
    }
    auto fail = [&](const char* message) {
        model.ok = false;
        model.error = message;
        return model;
    };
    if (stated != 0 && stated < kCisoHeaderSize) {
        return fail("CISO header is truncated");
    }
    if (!call_succeeds(0, kCisoHeaderSize)) {
        return fail("cannot read CISO header");
    }
    const std::uint32_t block_size = le32(source.data + kCisoBlockSizeOffset);
    if (block_size == 0) {
        return fail("CISO block size is zero");
    }
    std::vector<std::int32_t> map;
    std::int32_t stored = 0;
    for (std::size_t i = 0; i < kCisoMapEntries; ++i) {
        const std::uint8_t entry = source.data[kCisoMapOffset + i];
        if (entry > 1) {
            return fail("CISO block map contains an invalid entry");
        }
        map.push_back(entry == 1 ? stored++ : -1);
    }
    if (stated != 0 && static_cast<std::uint64_t>(stored) * block_size > stated - kCisoHeaderSize) {
        return fail("CISO block data is truncated");
    }
    model.format = Format::Ciso;
    model.block_size = block_size;
    model.block_map = std::move(map);
    return model;
}

// What a correct read returns, computed byte by byte from the raw container.
struct ReadModel {
    bool ok = true;
    std::vector<std::uint8_t> bytes;
    bool touches_source = true;      // false: it must fail or succeed without a source call
    std::uint64_t stored_bytes = 0;  // CISO: the logical bytes that come from stored blocks
};

ReadModel model_read(const OpenModel& opened, const FakeSource& source, std::uint64_t offset,
                     std::uint32_t length) {
    ReadModel model;
    const std::uint64_t stated = source.stated_size;
    const std::uint64_t held = source.held;
    if (opened.format == Format::Iso) {
        if (stated != 0 && (offset > stated || stated - offset < length)) {
            model.ok = false;
            model.touches_source = false;
            return model;
        }
        model.ok = offset <= held && held - offset >= length;
        if (model.ok) {
            model.bytes.assign(source.data + offset, source.data + offset + length);
        }
        return model;
    }
    if (length != 0 && offset > kLastOffset - (length - 1)) {
        model.ok = false;
        model.touches_source = false;
        return model;
    }
    model.bytes.assign(length, 0);
    // Block by block: each step stays within one logical block.
    for (std::uint32_t done = 0; done < length;) {
        const std::uint64_t at = offset + done;
        const std::uint64_t block = at / opened.block_size;
        const std::uint64_t within = at % opened.block_size;
        const auto step = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(opened.block_size - within, length - done));
        if (block < opened.block_map.size() && opened.block_map[block] >= 0) {
            model.stored_bytes += step;
            const std::uint64_t stored_at =
                kCisoHeaderSize +
                static_cast<std::uint64_t>(opened.block_map[block]) * opened.block_size + within;
            const std::uint64_t stored_end = stored_at + step;
            if (stored_end > held || (stated != 0 && stored_end > stated)) {
                model.ok = false;
            } else {
                std::memcpy(model.bytes.data() + done, source.data + stored_at, step);
            }
        }
        done += step;
    }
    model.touches_source = model.stored_bytes != 0;
    return model;
}

std::uint64_t resolve_offset(const ReadRequest& request, std::uint64_t held) {
    if (request.kind & fuzz_input::kOffsetFromEnd) {
        return held - request.offset % kNearWindow;
    }
    switch (request.kind & fuzz_input::kOffsetKindMask) {
        case fuzz_input::kOffsetNear:
            return request.offset % kNearWindow;
        case fuzz_input::kOffsetMapped:
            return request.offset % kMappedWindow;
        case fuzz_input::kOffsetFromTop:
            return kLastOffset - request.offset % kNearWindow;
        default:
            return request.offset;
    }
}

void check_read(const Reader& reader, FakeSource& source, const OpenModel& opened,
                const ReadRequest& request) {
    const std::uint64_t offset = resolve_offset(request, source.held);
    std::uint32_t length = request.kind & fuzz_input::kLengthRaw
                               ? request.length
                               : request.length % (fuzz_input::kMaxCheckedRead + 1);
    if (request.kind & fuzz_input::kLengthToEnd) {
        constexpr std::uint32_t kSlack = 2;
        length = static_cast<std::uint32_t>(source.held - offset +
                                            request.length % (2 * kSlack + 1) - kSlack);
    }
    // A read longer than the buffer is only made where it must fail before writing anything (a
    // plain read out of bounds, a CISO read past the largest offset); ASan then catches a reader
    // that writes regardless.
    if (length > fuzz_input::kMaxCheckedRead) {
        const bool fails_unwritten = opened.format == Format::Iso
                                         ? !model_read(opened, source, offset, length).ok
                                         : offset > kLastOffset - (length - 1);
        if (!fails_unwritten) {
            length = fuzz_input::kMaxCheckedRead;
        }
    }
    const ReadModel model = model_read(opened, source, offset, length);
    const bool null_buffer = (request.kind & fuzz_input::kNullBuffer) != 0;
    std::vector<std::uint8_t> buffer(std::min(length, fuzz_input::kMaxCheckedRead), kBufferFill);
    void* destination = null_buffer ? nullptr : buffer.data();

    const std::size_t calls_before = source.calls.size();
    const std::size_t failures_before = source.failures;
    const bool ok = reader.read(offset, destination, length);
    check_source_calls(source);
    const std::vector<Call> calls(source.calls.begin() + calls_before, source.calls.end());

    if (null_buffer && length != 0) {
        check(!ok && calls.empty(), "a read into a null buffer did not fail at once");
        return;
    }
    if (source.failures != failures_before) {
        check(!ok, "a read succeeded although the source failed");
    } else {
        check(ok == model.ok, "a read's result disagrees with the container");
    }
    if (ok) {
        check(std::equal(model.bytes.begin(), model.bytes.end(), buffer.begin()),
              "a read returned bytes the container does not hold there");
    }
    if (!model.touches_source) {
        check(calls.empty(), "a read called the source where it must not");
    }
    if (opened.format == Format::Iso) {
        if (model.touches_source) {
            check(calls == std::vector<Call>{{offset, length}},
                  "a plain read did not reach the source as exactly one call");
        }
        return;
    }
    std::uint64_t fetched = 0;
    for (const Call& call : calls) {
        check(call.offset >= kCisoHeaderSize, "a CISO read fetched header bytes");
        const std::uint64_t within_data = call.offset - kCisoHeaderSize;
        check(
            call.length != 0 && within_data % opened.block_size + call.length <= opened.block_size,
            "a CISO source call does not lie within one stored block");
        fetched += call.length;
    }
    if (ok) {
        check(fetched == model.stored_bytes, "a CISO read fetched other than its stored bytes");
    }
}

// A minimal reader of the report that accepts only canonical escapes and canonical decimals, so
// a report that reads back to the Info is the one right report.
class ReportReader {
  public:
    explicit ReportReader(const std::string& text) : text_(text) {}

    bool literal(const char* expected) {
        const std::size_t length = std::strlen(expected);
        if (text_.compare(at_, length, expected) != 0) {
            return false;
        }
        at_ += length;
        return true;
    }

    bool string(std::string& out) {
        static constexpr char kHex[] = "0123456789abcdef";
        static constexpr char kNamed[][2] = {{'b', '\b'}, {'t', '\t'}, {'n', '\n'}, {'f', '\f'},
                                             {'r', '\r'}, {'"', '"'},  {'\\', '\\'}};
        if (!literal("\"")) {
            return false;
        }
        out.clear();
        while (at_ < text_.size()) {
            const auto byte = static_cast<unsigned char>(text_[at_++]);
            if (byte == '"') {
                return true;
            }
            if (byte < 0x20) {
                return false;
            }
            if (byte != '\\') {
                out += static_cast<char>(byte);
                continue;
            }
            if (at_ >= text_.size()) {
                return false;
            }
            const char escape = text_[at_++];
            const auto named = std::find_if(std::begin(kNamed), std::end(kNamed),
                                            [&](const char* pair) { return pair[0] == escape; });
            if (named != std::end(kNamed)) {
                out += (*named)[1];
                continue;
            }
            if (escape != 'u' || text_.compare(at_, 2, "00") != 0 || at_ + 4 > text_.size()) {
                return false;
            }
            const char* high = std::strchr(kHex, text_[at_ + 2]);
            const char* low = std::strchr(kHex, text_[at_ + 3]);
            if (high == nullptr || low == nullptr || *high == '\0' || *low == '\0') {
                return false;
            }
            const auto value = static_cast<unsigned char>((high - kHex) * 16 + (low - kHex));
            const bool has_name = std::any_of(std::begin(kNamed), std::end(kNamed),
                                              [&](const char* pair) { return pair[1] == value; });
            if (value >= 0x20 || has_name) {
                return false;
            }
            out += static_cast<char>(value);
            at_ += 4;
        }
        return false;
    }

    bool number(std::uint64_t& out) {
        const std::size_t start = at_;
        out = 0;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            const unsigned digit = static_cast<unsigned>(text_[at_++] - '0');
            if (out > (kLastOffset - digit) / 10) {
                return false;
            }
            out = out * 10 + digit;
        }
        const std::size_t digits = at_ - start;
        return digits != 0 && (digits == 1 || text_[start] != '0');
    }

    bool at_end() const { return at_ == text_.size(); }

  private:
    const std::string& text_;
    std::size_t at_ = 0;
};

void check_report(const Info& info) {
    const std::string json = disc_image::to_json(info);
    const char* format = info.format == Format::Ciso ? "CISO" : "ISO";
    check(std::strcmp(disc_image::format_name(info.format), format) == 0,
          "format_name names the wrong container");
    ReportReader report(json);
    std::string text;
    std::uint64_t number = 0;
    check(report.literal("{\"valid\":true,\"game_id\":") && report.string(text) &&
              text == info.game_id,
          "the report's game_id");
    check(
        report.literal(",\"internal_name\":") && report.string(text) && text == info.internal_name,
        "the report's internal_name");
    check(report.literal(",\"region\":") && report.string(text) && text == info.region,
          "the report's region");
    check(report.literal(",\"revision\":") && report.number(number) && number == info.revision,
          "the report's revision");
    check(report.literal(",\"format\":") && report.string(text) && text == format,
          "the report's format");
    check(report.literal(",\"size_bytes\":") && report.number(number) && number == info.size_bytes,
          "the report's size_bytes");
    check(report.literal("}") && report.at_end(), "the report's end");
}

const char* region_of(std::uint8_t byte) {
    switch (byte) {
        case 'E':
            return "USA";
        case 'J':
            return "Japan";
        case 'P':
            return "Europe";
        default:
            return "Unknown";
    }
}

void check_inspect(const Reader& reader, FakeSource& source, const OpenModel& opened) {
    Info info;
    std::string error = "stale";
    const std::size_t failures_before = source.failures;
    const bool ok = disc_image::inspect(reader, info, error);
    check_source_calls(source);
    check(ok == error.empty(), "inspect's result disagrees with its error text");
    check(ok || is_one_of(error, kInspectMessages), "inspect failed with an unknown message");

    const ReadModel header = model_read(opened, source, 0, kDiscHeaderSize);
    Info expected;
    std::string expected_error;
    if (!header.ok || source.failures != failures_before) {
        expected_error = "disc image is truncated or unreadable";
    } else if (!std::equal(fixtures::kDiscMagic.begin(), fixtures::kDiscMagic.end(),
                           header.bytes.begin() + kDiscMagicOffset)) {
        expected_error = "image does not contain a valid GameCube disc header";
    } else {
        const auto* bytes = reinterpret_cast<const char*>(header.bytes.data());
        expected.game_id.assign(bytes, kGameIdSize);
        if (expected.game_id != "GF7E01") {
            expected_error = "disc is not Star Fox Assault (expected game ID GF7E01)";
        } else {
            std::size_t name_length = kNameSize;
            while (name_length != 0 && (bytes[kNameOffset + name_length - 1] == '\0' ||
                                        bytes[kNameOffset + name_length - 1] == ' ')) {
                --name_length;
            }
            expected.internal_name.assign(bytes + kNameOffset, name_length);
            expected.region = region_of(header.bytes[kRegionOffset]);
            expected.revision = header.bytes[kRevisionOffset];
            expected.format = opened.format;
            expected.size_bytes = source.stated_size;
        }
    }
    check(error == expected_error, "inspect gave the wrong message");
    check(info.game_id == expected.game_id && info.internal_name == expected.internal_name &&
              info.region == expected.region && info.revision == expected.revision &&
              info.format == expected.format && info.size_bytes == expected.size_bytes,
          "inspect filled the Info wrongly");
    if (ok) {
        check_report(info);
    }
}

void check_opened_state(const Reader& reader, bool ok, const std::string& error,
                        const OpenModel& model) {
    check(ok == error.empty(), "open's result disagrees with its error text");
    check(ok || is_one_of(error, kOpenMessages), "open failed with an unknown message");
    check(ok == model.ok && error == model.error, "open's answer disagrees with the container");
    check(reader.format == model.format && reader.block_size == model.block_size &&
              reader.block_map == model.block_map,
          "open left the wrong reader state");
}

// A reader that held a valid CISO container before, so a reopen that keeps old state shows.
const Reader& previously_opened() {
    static const fixtures::Bytes container =
        fixtures::ciso_container(fixtures::disc_header(), 2048);
    static FakeSource source{container.data(), container.size(), container.size()};
    static Reader reader = [] {
        Reader opened{};
        std::string error;
        check(opened.open(source.source(), error), "the reopen fixture does not open");
        return opened;
    }();
    return reader;
}

void run_pass(const std::uint8_t* image, std::size_t size, std::uint64_t stated,
              std::uint32_t fail_from_call, const Plan& plan) {
    FakeSource source{image, size, stated};
    source.fail_from_call = fail_from_call;
    const OpenModel opened = model_open(source);

    Reader reader{};
    std::string error = "stale";
    const bool ok = reader.open(source.source(), error);
    check_source_calls(source);
    check(source.calls == opened.calls, "open made other source calls than it must");
    check_opened_state(reader, ok, error, opened);

    FakeSource again{image, size, stated};
    again.fail_from_call = fail_from_call;
    Reader reopened = previously_opened();
    error = "stale";
    check_opened_state(reopened, reopened.open(again.source(), error), error, opened);
    check_source_calls(again);
    check(again.calls == opened.calls, "a reopen made other source calls than a first open");

    if (!ok) {
        return;
    }
    for (const ReadRequest& request : plan.reads) {
        check_read(reader, source, opened, request);
    }
    check_inspect(reader, source, opened);
}

// to_json of any Info, not only of the ones inspect makes.
void check_any_report(const std::uint8_t* image, std::size_t size, const Plan& plan) {
    Info info;
    std::size_t start = 0;
    std::string* fields[] = {&info.game_id, &info.internal_name, &info.region};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t end = std::min<std::size_t>(start + plan.string_ends[i], size);
        fields[i]->assign(reinterpret_cast<const char*>(image) + start, end - start);
        start = end;
    }
    info.revision = plan.revision;
    info.format = static_cast<Format>(plan.format);
    info.size_bytes = plan.size_bytes;
    check_report(info);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Plan plan;
    if (size >= fuzz_input::kPlanSize) {
        plan = fuzz_input::decode(data);
        data += fuzz_input::kPlanSize;
        size -= fuzz_input::kPlanSize;
    } else {
        size = 0;
    }
    // A valid pointer even for an empty image, which the source never reads from.
    static const std::uint8_t kNothing = 0;
    const std::uint8_t* image = size == 0 ? &kNothing : data;
    constexpr std::uint32_t kNever = std::numeric_limits<std::uint32_t>::max();

    run_pass(image, size, size, kNever, plan);
    run_pass(image, size, 0, kNever, plan);
    std::uint64_t stated = size;
    switch (plan.size_kind & fuzz_input::kSizeKindMask) {
        case fuzz_input::kSizeLarger:
            stated += plan.size_delta;
            break;
        case fuzz_input::kSizeSmaller:
            stated -= std::min<std::uint64_t>(plan.size_delta, size);
            break;
        case fuzz_input::kSizeNone:
            stated = 0;
            break;
        default:
            break;
    }
    const std::uint32_t fail_from =
        plan.fail_from_call == fuzz_input::kNeverFail ? kNever : plan.fail_from_call;
    run_pass(image, size, stated, fail_from, plan);
    check_any_report(image, size, plan);
    return 0;
}
