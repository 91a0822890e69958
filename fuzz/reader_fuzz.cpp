// Feeds arbitrary bytes to Reader::open, Reader::read, read_disc_header, inspect, to_json and
// digest through the tests' fake Source, and checks every answer against what the raw bytes say,
// worked out here on their own; then wraps the bytes, as a plain disc, in every container the tests
// can write and reads them back. Input: a fuzz_input::Plan, then the image bytes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <openssl/evp.h>
#include <sanitizer/asan_interface.h>
#include <zlib.h>

#include "codecs/hashes.h"
#include "container_writers.h"
#include "digest/digest_within.h"
#include "disc_image/disc_image.h"
#include "fake_source.h"
#include "fixtures.h"
#include "fuzz_input.h"

namespace {

using disc_image::Error;
using disc_image::Format;
using disc_image::Info;
using disc_image::Reader;
using fixtures::Bytes;
using fixtures::FakeSource;
using fuzz_input::Plan;
using fuzz_input::ReadRequest;
using Call = fixtures::SourceCall;
using Sha1 = decltype(disc_image::Digest::sha1);

constexpr std::array<std::uint8_t, 4> kCisoMagic = {'C', 'I', 'S', 'O'};
constexpr std::size_t kCisoBlockSizeOffset = 4;
constexpr std::size_t kCisoMapOffset = 8;
constexpr std::size_t kCisoHeaderSize = fixtures::kCisoHeaderSize;
constexpr std::size_t kCisoMapEntries = fixtures::kCisoMapEntries;
constexpr std::uint8_t kCisoBlockStored = 1;
constexpr std::uint32_t kMagicProbeSize = 4;
constexpr std::size_t kDiscHeaderSize = fixtures::kDiscHeaderSize;
constexpr std::size_t kDiscMagicOffset = 0x1C;
constexpr std::size_t kGameIdSize = 6;
constexpr std::size_t kRegionOffset = 0x03;
constexpr std::size_t kRevisionOffset = 0x07;
constexpr std::size_t kNameOffset = 0x20;
constexpr std::size_t kNameSize = 32;
constexpr char kExpectedGameId[] = "GF7E01";
constexpr std::uint64_t kLastOffset = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kNearWindow = 0x10000;
constexpr std::uint64_t kMappedWindow = 0x1000000;
constexpr std::uint8_t kBufferFill = 0xEE;
// What a call's error holds before the call, so that a call that leaves it unset shows.
constexpr auto kStaleError = static_cast<Error>(0xDEAD);
// The round trip's pieces: the plan's lengths up to this, and one long piece among them so that
// no input needs more than a few dozen reads per container.
constexpr std::uint32_t kMaxPiece = 0x1000;
constexpr std::uint32_t kLongPiece = 0x2345;
// How far past the disc's end a container that states a larger size is read.
constexpr std::uint32_t kPaddingWindow = 0x1000;

void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

// The reader may never ask the source for bytes past its stated size, nor pass it a null buffer
// for bytes; the source counts such reads.
void check_source_calls(const FakeSource& source) {
    check(source.reads_past_stated_size == 0,
          "the reader asked the source for bytes past its stated size");
    check(source.reads_into_null_buffer == 0, "the reader passed a null buffer to the source");
}

// Lends a source, for as long as it lives, the memory the calls of the last one were recorded in,
// so that recording thousands of calls does not grow a new list for every source.
class RecordedCalls {
  public:
    explicit RecordedCalls(FakeSource& source) : source_(source) {
        source_.calls.swap(kept());
        source_.calls.clear();
    }
    ~RecordedCalls() { kept().swap(source_.calls); }
    RecordedCalls(const RecordedCalls&) = delete;
    RecordedCalls& operator=(const RecordedCalls&) = delete;

  private:
    static std::vector<Call>& kept() {
        static std::vector<Call> calls;
        return calls;
    }
    FakeSource& source_;
};

std::vector<Call> calls_since(const FakeSource& source, std::size_t before) {
    return {source.calls.begin() + static_cast<std::ptrdiff_t>(before), source.calls.end()};
}

std::uint32_t le32(const std::uint8_t* bytes) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

// The source calls a correct reader makes from here on, and what the fake source answers them.
class CallModel {
  public:
    explicit CallModel(const FakeSource& source)
        : source_(source), next_index_(source.calls.size()) {}

    bool call(std::uint64_t offset, std::uint32_t length) {
        calls.push_back({offset, length});
        const std::size_t index = next_index_++;
        return index < source_.fail_from_call && offset <= source_.held &&
               source_.held - offset >= length;
    }

    bool within_stated(std::uint64_t offset, std::uint64_t length) const {
        const std::uint64_t stated = source_.stated_size;
        return stated == 0 || (offset <= stated && stated - offset >= length);
    }

    // After a read of `length` stored bytes at `offset` failed, the reader looks for the first
    // byte the source will not give, halving the read: the calls that makes.
    void narrow(std::uint64_t offset, std::uint32_t length) {
        std::uint32_t readable = 0;
        std::uint32_t failing = length;
        while (failing - readable > 1) {
            const std::uint32_t middle = readable + (failing - readable) / 2;
            const std::uint64_t from = offset + readable;
            if (within_stated(from, middle - readable) && call(from, middle - readable)) {
                readable = middle;
            } else {
                failing = middle;
            }
        }
    }

    std::vector<Call> calls;

  private:
    const FakeSource& source_;
    std::size_t next_index_;
};

// What a correct open does, worked out from the raw bytes and the source's behaviour.
struct OpenModel {
    Error error = Error::None;
    bool bound = true;  // false: open failed, and every read fails without a source call
    Format format = Format::Iso;
    std::uint64_t disc_size = 0;
    std::uint32_t block_size = 0;
    // CISO: per map entry, the index of its block among the stored ones, or -1. Sixteen bits
    // hold every index of the map's 32,760 entries, and keep the table small enough for the
    // fuzzer's allocator to hand out cheaply.
    std::vector<std::int16_t> stored_index;
    std::vector<Call> calls;
};

OpenModel model_open(const FakeSource& source) {
    OpenModel model;
    CallModel calls(source);
    const std::uint64_t stated = source.stated_size;
    auto done = [&](Error error) {
        model.error = error;
        model.bound = error == Error::None;
        model.calls = std::move(calls.calls);
        if (!model.bound) {
            model.format = Format::Iso;
            model.disc_size = 0;
        }
        return std::move(model);
    };
    // A plain image is what no container claims, also when too short to name one.
    model.disc_size = stated;
    if (stated != 0 && stated < kMagicProbeSize) {
        return done(Error::None);
    }
    // A source that states the magic's bytes and cannot give them cannot be read; one that
    // states no size may only be short.
    if (!calls.call(0, kMagicProbeSize)) {
        return done(stated != 0 ? Error::ImageUnreadable : Error::None);
    }
    if (!std::equal(kCisoMagic.begin(), kCisoMagic.end(), source.data)) {
        return done(Error::None);
    }
    model.format = Format::Ciso;
    model.disc_size = 0;
    if (stated != 0 && stated < kCisoHeaderSize) {
        return done(Error::CisoHeaderTruncated);
    }
    if (!calls.call(0, kCisoHeaderSize)) {
        return done(Error::CisoHeaderUnreadable);
    }
    model.block_size = le32(source.data + kCisoBlockSizeOffset);
    if (model.block_size == 0) {
        return done(Error::CisoBlockSizeZero);
    }
    std::int16_t stored = 0;
    model.stored_index.reserve(kCisoMapEntries);
    for (std::size_t i = 0; i < kCisoMapEntries; ++i) {
        const std::uint8_t entry = source.data[kCisoMapOffset + i];
        if (entry > kCisoBlockStored) {
            return done(Error::CisoBlockMapInvalid);
        }
        model.stored_index.push_back(
            static_cast<std::int16_t>(entry == kCisoBlockStored ? stored++ : -1));
    }
    if (stated != 0 &&
        static_cast<std::uint64_t>(stored) * model.block_size > stated - kCisoHeaderSize) {
        return done(Error::CisoBlockDataTruncated);
    }
    return done(Error::None);
}

// What a correct read does, byte by byte from the raw container.
struct ReadModel {
    Error error = Error::None;
    std::vector<std::uint8_t> bytes;
    std::vector<Call> calls;
    bool writes = false;  // whether any byte of the buffer is written, even on failure
};

ReadModel model_read(const OpenModel& opened, const FakeSource& source, std::uint64_t offset,
                     std::uint32_t length, bool null_buffer) {
    ReadModel model;
    CallModel calls(source);
    auto done = [&](Error error) {
        model.error = error;
        model.calls = std::move(calls.calls);
        return std::move(model);
    };
    if (!opened.bound || (null_buffer && length != 0)) {
        return done(Error::DiscUnreadable);
    }
    if (length != 0 && offset > kLastOffset - (length - 1)) {
        return done(Error::DiscUnreadable);
    }
    const std::uint64_t size = opened.disc_size;
    if (size != 0 && (offset > size || size - offset < length)) {
        return done(Error::DiscUnreadable);
    }
    if (opened.format == Format::Iso) {
        if (!calls.call(offset, length)) {
            calls.narrow(offset, length);
            return done(Error::DiscUnreadable);
        }
        model.writes = length != 0;
        model.bytes.assign(source.data + offset, source.data + offset + length);
        return done(Error::None);
    }
    // A read longer than the ones checked is made only where it fails before writing (see
    // check_read), so it is modelled up to its first step that writes, and its bytes are never
    // compared: four gigabytes of 3-byte blocks would take the model minutes and the memory of
    // their bytes.
    const bool long_read = length > fuzz_input::kMaxCheckedRead;
    model.bytes.assign(long_read ? 0 : length, 0);
    // Block by block: each step stays within one logical block.
    for (std::uint32_t done_bytes = 0; done_bytes < length;) {
        const std::uint64_t at = offset + done_bytes;
        const std::uint64_t block = at / opened.block_size;
        const std::uint64_t within = at % opened.block_size;
        const auto step = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(opened.block_size - within, length - done_bytes));
        if (block < opened.stored_index.size() && opened.stored_index[block] >= 0) {
            const std::uint64_t stored_at =
                kCisoHeaderSize +
                static_cast<std::uint64_t>(opened.stored_index[block]) * opened.block_size + within;
            if (!calls.within_stated(stored_at, step) || !calls.call(stored_at, step)) {
                calls.narrow(stored_at, step);
                return done(Error::DiscUnreadable);
            }
            if (!long_read) {
                std::memcpy(model.bytes.data() + done_bytes, source.data + stored_at, step);
            }
        }
        model.writes = true;
        if (long_read) {
            return done(Error::None);
        }
        done_bytes += step;
    }
    return done(Error::None);
}

std::uint64_t resolve_offset(const ReadRequest& request, std::uint64_t held) {
    if (request.kind & fuzz_input::kOffsetFromEnd) {
        return held + fuzz_input::kPastEnd - request.offset % kNearWindow;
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

void check_read(Reader& reader, FakeSource& source, const OpenModel& opened,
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
    const bool null_buffer = (request.kind & fuzz_input::kNullBuffer) != 0;
    ReadModel model = model_read(opened, source, offset, length, null_buffer);
    // A read longer than the buffer is only made where it must fail before writing anything;
    // ASan then catches a reader that writes regardless.
    if (length > fuzz_input::kMaxCheckedRead && (model.error == Error::None || model.writes)) {
        length = fuzz_input::kMaxCheckedRead;
        model = model_read(opened, source, offset, length, null_buffer);
    }
    // The read's room is the start of one buffer kept from read to read, poisoned past the
    // read's length: AddressSanitizer catches a reader that writes past it, or before it, as it
    // would with a buffer of the read's own size, and no buffer is made and cleared for each read.
    static std::vector<std::uint8_t> room(fuzz_input::kMaxCheckedRead);
    const std::size_t room_size = std::min(length, fuzz_input::kMaxCheckedRead);
    ASAN_UNPOISON_MEMORY_REGION(room.data(), room.size());
    std::fill_n(room.begin(), room_size, kBufferFill);
    ASAN_POISON_MEMORY_REGION(room.data() + room_size, room.size() - room_size);
    const auto buffer = room.begin();
    void* destination = null_buffer ? nullptr : room.data();

    const std::size_t calls_before = source.calls.size();
    Error error = kStaleError;
    const bool ok = reader.read(offset, destination, length, error);
    check_source_calls(source);
    check(calls_since(source, calls_before) == model.calls,
          "a read made other source calls than the container calls for");
    check(ok == (error == Error::None), "a read's result disagrees with its error");
    check(error == model.error, "a read's error disagrees with the container");
    if (ok) {
        check(std::equal(model.bytes.begin(), model.bytes.end(), buffer),
              "a read returned bytes the container does not hold there");
    }
    ASAN_UNPOISON_MEMORY_REGION(room.data(), room.size());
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
    check(report.literal(",\"format\":") && report.string(text) &&
              text == disc_image::format_name(info.format),
          "the report's format");
    check(report.literal(",\"size_bytes\":") && report.number(number) && number == info.size_bytes,
          "the report's size_bytes");
    check(report.literal("}") && report.at_end(), "the report's end");
}

bool same_info(const Info& a, const Info& b) {
    return a.game_id == b.game_id && a.internal_name == b.internal_name && a.region == b.region &&
           a.revision == b.revision && a.format == b.format && a.size_bytes == b.size_bytes;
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

// An Info no header gives, so that a call that writes to it on failure shows.
Info stale_info() {
    Info info;
    info.game_id = "stale";
    info.internal_name = "stale name";
    info.region = "stale region";
    info.revision = 1000;
    info.format = static_cast<Format>(0xBAD);
    info.size_bytes = 12345;
    return info;
}

using HeaderCall = bool (*)(Reader&, Info&, Error&);

// read_disc_header, or inspect when `only_expected_game`, against the header the container holds.
void check_header(Reader& reader, FakeSource& source, const OpenModel& opened, HeaderCall call,
                  bool only_expected_game) {
    const ReadModel header = model_read(opened, source, 0, kDiscHeaderSize, false);
    Error expected_error = header.error;
    Info expected;
    if (expected_error == Error::None &&
        !std::equal(fixtures::kDiscMagic.begin(), fixtures::kDiscMagic.end(),
                    header.bytes.begin() + kDiscMagicOffset)) {
        expected_error = Error::NotGameCubeDisc;
    }
    if (expected_error == Error::None) {
        const auto* bytes = reinterpret_cast<const char*>(header.bytes.data());
        expected.game_id.assign(bytes, kGameIdSize);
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
        if (only_expected_game && expected.game_id != kExpectedGameId) {
            expected_error = Error::WrongGame;
        }
    }

    const std::size_t calls_before = source.calls.size();
    Info info = stale_info();
    Error error = kStaleError;
    const bool ok = call(reader, info, error);
    check_source_calls(source);
    check(calls_since(source, calls_before) == header.calls,
          "a header read made other source calls than the container calls for");
    check(ok == (error == Error::None), "a header read's result disagrees with its error");
    check(error == expected_error, "a header read gave the wrong error");
    if (!ok) {
        check(same_info(info, stale_info()), "a failed header read changed the Info");
        return;
    }
    check(same_info(info, expected), "a header read filled the Info wrongly");
    check_report(info);
}

// Every check of an opened (or failed) reader: its state, the plan's reads and the header.
void check_opened(Reader& reader, FakeSource& source, const OpenModel& opened, const Plan& plan) {
    check(reader.format() == opened.format, "open left the wrong format");
    check(reader.disc_size() == opened.disc_size, "open left the wrong disc size");
    for (const ReadRequest& request : plan.reads) {
        check_read(reader, source, opened, request);
    }
    check_header(reader, source, opened, &disc_image::read_disc_header, false);
    check_header(reader, source, opened, &disc_image::inspect, true);
}

void check_open(Reader& reader, FakeSource& source, const OpenModel& model) {
    const std::size_t calls_before = source.calls.size();
    Error error = kStaleError;
    const bool ok = reader.open(source.source(), error);
    check_source_calls(source);
    check(calls_since(source, calls_before) == model.calls,
          "open made other source calls than the container calls for");
    check(ok == (error == Error::None), "open's result disagrees with its error");
    check(error == model.error, "open gave the wrong error");
}

// A reader whose last open bound a valid CISO container, so that a reopen that keeps old state
// shows.
Reader& previously_opened() {
    static const Bytes container = fixtures::ciso_container(fixtures::disc_header(), 2048);
    static FakeSource source{container.data(), container.size(), container.size()};
    static Reader reader;
    // Its calls are of no interest; left to pile up they would grow for the whole run.
    source.calls.clear();
    Error error = kStaleError;
    check(reader.open(source.source(), error), "the reopen fixture does not open");
    return reader;
}

// One open of the image and every check after it, by `reader`: a fresh one, or one whose last
// open bound another container.
// The containers whose every check the model does not follow, by the magic that names them.
struct UnmodelledContainer {
    std::array<std::uint8_t, kMagicProbeSize> magic;
    std::array<Format, 2> formats;  // what a reader of it may report
};
constexpr UnmodelledContainer kUnmodelled[] = {
    {{0x01, 0xC0, 0x0B, 0xB1}, {Format::Gcz, Format::Gcz}},
    {{'W', 'I', 'I', 0x01}, {Format::Wdf, Format::Wdf}},
    {{'W', 'B', 'F', 'S'}, {Format::Wbfs, Format::Wbfs}},
    {{'W', 'I', 'A', 0x01}, {Format::Wia, Format::Wia}},
    {{'R', 'V', 'Z', 0x01}, {Format::Rvz, Format::Rvz}},
};

const UnmodelledContainer* unmodelled(const std::uint8_t* image, std::size_t size) {
    for (const UnmodelledContainer& container : kUnmodelled) {
        if (size >= kMagicProbeSize &&
            std::equal(container.magic.begin(), container.magic.end(), image)) {
            return &container;
        }
    }
    return nullptr;
}

// For a container the model does not follow, what holds of any reader: results agree with their
// errors, no source call goes past the stated size, a failed open reads nothing, nothing is read
// past the disc's stated size, a read gives the same bytes every time, and a failed header read
// leaves the Info untouched.
void check_unmodelled(Reader& reader, FakeSource& source, const UnmodelledContainer& container,
                      const Plan& plan) {
    Error error = kStaleError;
    const bool opened = reader.open(source.source(), error);
    check_source_calls(source);
    check(opened == (error == Error::None), "open's result disagrees with its error");
    check(source.fail_from_call != 0 || source.stated_size < kMagicProbeSize ||
              error == Error::ImageUnreadable,
          "a source that states its magic and fails to give it was read");
    if (!opened) {
        check(reader.format() == Format::Iso && reader.disc_size() == 0,
              "a failed open left a container behind");
    } else {
        // A source too short to name a container, or that states no size and fails its probe,
        // holds a plain image.
        const bool probed = source.fail_from_call != 0 &&
                            (source.stated_size == 0 || source.stated_size >= kMagicProbeSize);
        const Format format = reader.format();
        check(probed ? format == container.formats[0] || format == container.formats[1]
                     : format == Format::Iso,
              "a container opened as another format");
    }
    const std::uint64_t disc_size = reader.disc_size();
    // Kept from input to input, rather than made and cleared for every pass.
    static std::vector<std::uint8_t> first(fuzz_input::kMaxCheckedRead);
    static std::vector<std::uint8_t> again(fuzz_input::kMaxCheckedRead);
    for (const ReadRequest& request : plan.reads) {
        const std::uint64_t offset = resolve_offset(request, source.held);
        const std::uint32_t length = request.length % (fuzz_input::kMaxCheckedRead + 1);
        const std::size_t calls_before = source.calls.size();
        error = kStaleError;
        const bool ok = reader.read(offset, first.data(), length, error);
        check(ok == (error == Error::None), "a read's result disagrees with its error");
        const bool past_disc =
            disc_size != 0 && (offset > disc_size || disc_size - offset < length);
        if (!opened || past_disc) {
            check(!ok && error == Error::DiscUnreadable && source.calls.size() == calls_before,
                  "a read past the disc, or of a failed open, was not refused");
        }
        if (ok) {
            check(reader.read(offset, again.data(), length, error) &&
                      std::equal(first.begin(), first.begin() + length, again.begin()),
                  "a read gave other bytes the second time");
        }
    }
    for (const auto header : {&disc_image::read_disc_header, &disc_image::inspect}) {
        Info info = stale_info();
        error = kStaleError;
        const bool ok = header(reader, info, error);
        check(ok == (error == Error::None), "a header read's result disagrees with its error");
        check(ok || same_info(info, stale_info()), "a failed header read changed the Info");
        if (ok) {
            check_report(info);
        }
    }
    check_source_calls(source);
}

void run_pass(Reader& reader, const std::uint8_t* image, std::size_t size, std::uint64_t stated,
              std::size_t fail_from_call, const Plan& plan) {
    FakeSource source{image, size, stated};
    source.fail_from_call = fail_from_call;
    const RecordedCalls recorded(source);
    if (const UnmodelledContainer* container = unmodelled(image, size)) {
        check_unmodelled(reader, source, *container, plan);
        return;
    }
    const OpenModel opened = model_open(source);
    check_open(reader, source, opened);
    check_opened(reader, source, opened, plan);

    // A moved reader reads on as before; the one it left reads nothing.
    Reader moved(std::move(reader));
    check_read(moved, source, opened, plan.reads[0]);
    OpenModel nothing;
    nothing.bound = false;
    check_opened(reader, source, nothing, plan);
    reader = std::move(moved);
}

// to_json of any Info, not only of the ones a header gives.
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

// The digest of a disc no larger than these is taken and checked; a container may state a disc
// of gigabytes, which an input of a few bytes must not make the fuzzer read. The input's own disc
// may hold three of the pieces the digest hands its readers, of 1 MiB each where it cuts a disc
// of blocks, and costs an input a few milliseconds to digest: the memory a digest takes afresh is
// mapped by AddressSanitizer and cleared by the kernel page by page. A written container's disc
// is smaller.
constexpr std::uint64_t kMaxDigestDisc = 1 << 20;
constexpr std::uint64_t kMaxInputDigestDisc = (2u << 20) + 0x10000;

// The SHA-1 the digest's is checked against, from a library of its own (OpenSSL's), so that it
// shares no code with the digest's, and is fast without the fuzzer's instrumentation.
Sha1 reference_sha1(const std::uint8_t* bytes, std::size_t size) {
    Sha1 digest{};
    unsigned int length = 0;
    check(EVP_Digest(bytes, size, digest.data(), &length, EVP_sha1(), nullptr) == 1 &&
              length == digest.size(),
          "OpenSSL cannot take a SHA-1");
    return digest;
}

// A disc whose bytes the fuzzer knows, with its hashes taken once for every container that holds
// it.
struct KnownDisc {
    Bytes bytes;
    std::uint32_t crc32 = 0;
    Sha1 sha1{};
};

// How a digest is taken: by `digest`, on one thread, or within a budget on a number of threads.
struct DigestWay {
    unsigned threads = 1;
    std::uint64_t budget = 0;  // 0: the library's own
    std::uint64_t largest_disc = kMaxDigestDisc;
};

// The way the plan chooses, from the bits of its size_kind above the size's.
DigestWay digest_way(const Plan& plan) {
    const auto choice = [&plan](unsigned shift) {
        return static_cast<std::size_t>((plan.size_kind >> shift) & fuzz_input::kDigestChoiceMask);
    };
    return {fuzz_input::kDigestThreads[choice(fuzz_input::kDigestThreadsShift)],
            fuzz_input::kDigestBudgets[choice(fuzz_input::kDigestBudgetShift)],
            kMaxInputDigestDisc};
}

bool same_digest(const disc_image::Digest& a, const disc_image::Digest& b) {
    return a.size == b.size && a.crc32 == b.crc32 && a.sha1 == b.sha1 && a.has_md5 == b.has_md5 &&
           a.md5 == b.md5;
}

// The whole-disc digest, however many threads take it, is the hash of the disc read in one
// piece, or fails as that read does, leaving the digest untouched: every thread count gives the
// answer of one. Where the disc is `known`, that read gives its bytes, whose hashes were taken
// already.
void check_digest(Reader& reader, const DigestWay& way, const KnownDisc* known = nullptr) {
    const std::uint64_t size = disc_image::digest_size(reader);
    if (!reader.is_open() || size > way.largest_disc) {
        return;
    }
    disc_image::DigestOptions options;
    options.threads = way.threads;
    disc_image::Digest digest;
    const disc_image::Digest untouched = digest;
    Error error = kStaleError;
    const bool hashed = way.budget == 0 ? disc_image::digest(reader, options, digest, error)
                                        : disc_image::detail::digest_within(
                                              reader, options, way.budget, digest, error);
    // Kept from input to input: the fuzzer's allocator would map and clear a new one each time.
    static std::vector<std::uint8_t> disc;
    disc.resize(static_cast<std::size_t>(size));
    Error read_error = kStaleError;
    const bool read =
        reader.read(0, disc.data(), static_cast<std::uint32_t>(disc.size()), read_error);
    check(hashed == read, "the digest and a read of the whole disc disagree on success");
    if (!hashed) {
        check(error == read_error, "the digest fails with another error than the whole read");
        check(same_digest(digest, untouched), "a failed digest changed its digest");
        check(known == nullptr, "a written container fails a read of its whole disc");
        return;
    }
    check(error == Error::None, "a digest that succeeded left an error");
    check(digest.size == size, "the digest hashed another size than the disc's");
    if (known != nullptr) {
        check(std::equal(disc.begin(), disc.end(), known->bytes.begin(), known->bytes.end()),
              "a whole read of a written container gives other bytes than its disc");
        check(digest.crc32 == known->crc32, "the digest's CRC-32 is not the disc's");
        check(digest.sha1 == known->sha1, "the digest's SHA-1 is not the disc's");
        return;
    }
    check(digest.crc32 == crc32_z(0, disc.data(), disc.size()),
          "the digest's CRC-32 is not the disc's");
    check(digest.sha1 == reference_sha1(disc.data(), disc.size()),
          "the digest's SHA-1 is not the disc's");
}

// The fake source behind a lock: a source that the digest's threads may read at once, as they
// read a file. The fake records every call, in the order the threads make them.
class LockedSource {
  public:
    explicit LockedSource(FakeSource& fake) : fake_(fake.source()) {}
    LockedSource(const LockedSource&) = delete;
    LockedSource& operator=(const LockedSource&) = delete;

    disc_image::Source source() { return {this, fake_.size, &LockedSource::read}; }

  private:
    static bool read(void* context, std::uint64_t offset, void* buffer, std::uint32_t length) {
        auto& self = *static_cast<LockedSource*>(context);
        const std::lock_guard<std::mutex> lock(self.mutex_);
        return self.fake_.read(self.fake_.context, offset, buffer, length);
    }

    disc_image::Source fake_;
    std::mutex mutex_;
};

// The digest of the input, through a source that several threads may read at once, which states
// the size the plan chooses (a file that shrank fails its reads past its end, whichever thread
// makes them), on the thread count and within the budget the plan chooses.
void check_input_digest(const std::uint8_t* image, std::size_t size, std::uint64_t stated,
                        const Plan& plan) {
    FakeSource fake{image, size, stated};
    const RecordedCalls recorded(fake);
    LockedSource locked(fake);
    Reader reader;
    Error error = kStaleError;
    if (reader.open(locked.source(), disc_image::Concurrency::Concurrent, error)) {
        check_digest(reader, digest_way(plan));
    }
    check_source_calls(fake);
}

// The image taken as a plain disc, wrapped in each container the tests write, reads back byte
// for byte in uneven pieces; past the disc, a container reads zeros up to the size it states and
// fails beyond.
void check_round_trip(const std::uint8_t* image, std::size_t size, const Plan& plan) {
    std::array<std::uint32_t, fuzz_input::kReadCount + 1> pieces{};
    for (std::size_t i = 0; i < fuzz_input::kReadCount; ++i) {
        pieces[i] = 1 + plan.reads[i].length % kMaxPiece;
    }
    pieces.back() = kLongPiece;
    // Each row takes the image's first bytes, up to its own bound, as its disc: a few lengths in
    // all, whose hashes are taken once each. A writer gives the same container for the same disc,
    // and the fuzzer's next input, a mutation of this one, often keeps the bytes a row takes: a
    // row's last container is read again, not written again, while its disc stays the same.
    struct Written {
        bool valid = false;
        KnownDisc disc;
        Bytes container;
    };
    static std::array<Written, std::size(fuzz_input::kContainerWriters)> written;
    std::array<const KnownDisc*, std::size(fuzz_input::kContainerWriters)> taken{};
    std::size_t taken_count = 0;
    for (std::size_t row = 0; row < written.size(); ++row) {
        const fuzz_input::ContainerWriter& writer = fuzz_input::kContainerWriters[row];
        const std::size_t length = std::min(size, writer.largest_disc);
        if (length < writer.smallest_disc) {
            continue;
        }
        Written& last = written[row];
        if (!last.valid ||
            !std::equal(last.disc.bytes.begin(), last.disc.bytes.end(), image, image + length)) {
            last.valid = false;
            const auto same = std::find_if(
                taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(taken_count),
                [&](const KnownDisc* disc) { return disc->bytes.size() == length; });
            if (same != taken.begin() + static_cast<std::ptrdiff_t>(taken_count)) {
                last.disc = **same;
            } else {
                last.disc.bytes.assign(image, image + length);
                last.disc.crc32 = static_cast<std::uint32_t>(crc32_z(0, image, length));
                last.disc.sha1 = reference_sha1(image, length);
            }
            last.container = writer.write(last.disc.bytes, std::move(last.container));
            last.valid = true;
        }
        taken[taken_count++] = &last.disc;
        const KnownDisc& known = last.disc;
        const Bytes& disc = known.bytes;
        const Bytes& container = last.container;
        FakeSource source{container.data(), container.size(), container.size()};
        const RecordedCalls recorded(source);
        Reader reader;
        Error error = kStaleError;
        check(reader.open(source.source(), error) && error == Error::None,
              "a written container does not open");
        check(reader.format() == writer.format, "a written container opens as another format");
        const std::uint64_t stated = reader.disc_size();
        check(stated == 0 || stated >= disc.size(), "a written container states a smaller disc");

        std::vector<std::uint8_t> buffer(std::max(kLongPiece, kPaddingWindow));
        for (std::size_t at = 0, piece = 0; at < disc.size(); ++piece) {
            const auto length = static_cast<std::uint32_t>(
                std::min<std::size_t>(pieces[piece % pieces.size()], disc.size() - at));
            check(reader.read(at, buffer.data(), length, error) && error == Error::None,
                  "a written container fails a read within its disc");
            check(std::equal(buffer.begin(), buffer.begin() + length, disc.begin() + at),
                  "a written container reads back other bytes than its disc");
            at += length;
        }
        check(!writer.states_disc_size || stated == disc.size(),
              "a written container states another size than its disc's");
        const std::uint64_t padding =
            writer.states_disc_size ? 0
            : stated == 0           ? kPaddingWindow
                                    : std::min<std::uint64_t>(stated - disc.size(), kPaddingWindow);
        if (padding != 0) {
            std::fill(buffer.begin(), buffer.end(), kBufferFill);
            const auto length = static_cast<std::uint32_t>(padding);
            check(reader.read(disc.size(), buffer.data(), length, error) && error == Error::None,
                  "a written container fails a read past its disc within its size");
            static const std::vector<std::uint8_t> kZeros(kPaddingWindow);
            check(std::memcmp(buffer.data(), kZeros.data(), length) == 0,
                  "a written container reads other than zeros past its disc");
        }
        if (stated != 0) {
            const std::size_t calls_before = source.calls.size();
            check(!reader.read(stated, buffer.data(), 1, error) && error == Error::DiscUnreadable,
                  "a written container reads past the size it states");
            const std::uint64_t back = std::min<std::uint64_t>(stated, kMaxPiece);
            check(!reader.read(stated - back, buffer.data(), static_cast<std::uint32_t>(back + 1),
                               error) &&
                      error == Error::DiscUnreadable,
                  "a written container reads across the size it states");
            check(source.calls.size() == calls_before,
                  "a read past a written container's size reached the source");
        }
        if (writer.states_disc_size) {
            check_digest(reader, DigestWay{}, &known);
        }
        check_source_calls(source);
    }
}

// What holds whatever the input: a reader that was never opened, or opened on no source.
void check_unbound() {
    const Plan plan;
    OpenModel nothing;
    nothing.bound = false;
    FakeSource unused{nullptr, 0, 0};
    Reader never_opened;
    check_opened(never_opened, unused, nothing, plan);

    const disc_image::Source no_context{nullptr, 0, unused.source().read};
    const disc_image::Source no_read{&unused, 0, nullptr};
    for (const disc_image::Source& source : {disc_image::Source{}, no_context, no_read}) {
        Reader& reader = previously_opened();
        Error error = kStaleError;
        check(!reader.open(source, error) && error == Error::SourceUnavailable,
              "open of no source did not fail as unavailable");
        check_opened(reader, unused, nothing, plan);
    }
    check(unused.calls.empty(), "a reader without a source called one");

    check(std::strcmp(disc_image::format_name(Format::Iso), "ISO") == 0 &&
              std::strcmp(disc_image::format_name(Format::Ciso), "CISO") == 0,
          "format_name names a container wrongly");
}

// The hashes and checksums a mutation broke, made good again, so that the reader gets past them
// to the tables and the blocks; empty for an image that holds none.
Bytes sealed_copy(const std::uint8_t* data, std::size_t size) {
    constexpr std::array<std::uint8_t, kMagicProbeSize> kWia = {'W', 'I', 'A', 0x01};
    constexpr std::array<std::uint8_t, kMagicProbeSize> kRvz = {'R', 'V', 'Z', 0x01};
    constexpr std::array<std::uint8_t, kMagicProbeSize> kGcz = {0x01, 0xC0, 0x0B, 0xB1};
    if (size < kMagicProbeSize) {
        return {};
    }
    const auto named = [data](const std::array<std::uint8_t, kMagicProbeSize>& magic) {
        return std::equal(magic.begin(), magic.end(), data);
    };
    if (named(kWia) || named(kRvz)) {
        Bytes image(data, data + size);
        fixtures::seal_wia_partition_table(image);
        fixtures::seal_wia(image);
        return image;
    }
    if (named(kGcz)) {
        Bytes image(data, data + size);
        fixtures::seal_gcz(image);
        return image;
    }
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool unbound_checked = (check_unbound(), true);
    (void)unbound_checked;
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
    const Bytes sealed = sealed_copy(data, size);
    const std::uint8_t* image = size == 0 ? &kNothing : sealed.empty() ? data : sealed.data();
    constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

    Reader first;
    run_pass(first, image, size, size, kNever, plan);
    Reader second;
    run_pass(second, image, size, 0, kNever, plan);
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
    const std::size_t fail_from =
        plan.fail_from_call == fuzz_input::kNeverFail ? kNever : plan.fail_from_call;
    run_pass(previously_opened(), image, size, stated, fail_from, plan);
    check_any_report(image, size, plan);
    check_input_digest(image, size, stated, plan);
    check_round_trip(image, size, plan);
    return 0;
}
