// The one recording disc_image::Source of the tests and the fuzz target: bytes in memory that it
// serves, records every read of, and can be told to fail.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "disc_image/disc_image.h"
#include "fixtures.h"

namespace fixtures {

struct SourceCall {
    std::uint64_t offset;
    std::uint32_t length;
    bool operator==(const SourceCall& other) const {
        return offset == other.offset && length == other.length;
    }
};

class FakeSource {
  public:
    // Serves its own copy of `bytes`, stating their size.
    explicit FakeSource(Bytes bytes) : owned_(std::move(bytes)) {
        data = owned_.data();
        held = owned_.size();
        stated_size = held;
    }
    // Serves the `held` bytes at `data`, which the caller keeps alive and unchanged.
    FakeSource(const unsigned char* data, std::uint64_t held, std::uint64_t stated_size)
        : data(data), held(held), stated_size(stated_size) {}
    // A Reader holds a pointer to this object.
    FakeSource(const FakeSource&) = delete;
    FakeSource& operator=(const FakeSource&) = delete;

    // The Source to hand to a Reader; this object must outlive it.
    disc_image::Source source() { return disc_image::Source{this, stated_size, &FakeSource::read}; }

    const unsigned char* data = nullptr;
    // How many bytes at `data` can be read; lowering it is a file that shrank.
    std::uint64_t held = 0;
    std::uint64_t stated_size = 0;  // what source() states; 0 states no size
    // Past the held bytes, a byte is the low byte of its offset instead of unreadable, so a
    // source of gigabytes keeps only its start in memory.
    bool offset_bytes_beyond = false;
    // This read (counting from 0) and every later one fail.
    std::size_t fail_from_call = std::numeric_limits<std::size_t>::max();
    // Consulted before each read; a false answer makes that read fail.
    std::function<bool(std::uint64_t offset, std::uint32_t length)> allow;

    std::vector<SourceCall> calls;
    std::size_t failures = 0;
    // Reads that no reader may ask for, counted so that a test can say which it saw.
    std::size_t reads_past_stated_size = 0;
    std::size_t reads_into_null_buffer = 0;  // of at least one byte; such a read fails

  private:
    static bool read(void* context, std::uint64_t offset, void* buffer, std::uint32_t length) {
        auto& self = *static_cast<FakeSource*>(context);
        const std::size_t index = self.calls.size();
        self.calls.push_back({offset, length});
        if (self.stated_size != 0 &&
            (offset > self.stated_size || self.stated_size - offset < length)) {
            ++self.reads_past_stated_size;
        }
        if (buffer == nullptr && length != 0) {
            ++self.reads_into_null_buffer;
            return self.fail();
        }
        if (index >= self.fail_from_call || (self.allow && !self.allow(offset, length))) {
            return self.fail();
        }
        // An empty read past the held bytes fails too, as one past the end of a file does.
        const bool within_held = offset <= self.held && self.held - offset >= length;
        if (!within_held && !self.offset_bytes_beyond) {
            return self.fail();
        }
        auto* out = static_cast<unsigned char*>(buffer);
        const std::uint64_t held_part =
            offset >= self.held ? 0 : std::min<std::uint64_t>(self.held - offset, length);
        if (held_part != 0) {
            std::memcpy(out, self.data + offset, static_cast<std::size_t>(held_part));
        }
        for (std::uint64_t i = held_part; i < length; ++i) {
            out[i] = static_cast<unsigned char>(offset + i);
        }
        return true;
    }

    bool fail() {
        ++failures;
        return false;
    }

    Bytes owned_;
};

}  // namespace fixtures
