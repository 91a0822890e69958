// An in-memory disc_image::Source that records every read and can be told to fail.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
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
    explicit FakeSource(Bytes bytes) : bytes(std::move(bytes)), stated_size(this->bytes.size()) {}

    // The Source to hand to a Reader; this object must outlive it.
    disc_image::Source source() { return disc_image::Source{this, stated_size, &FakeSource::read}; }

    Bytes bytes;
    std::uint64_t stated_size;  // what source() states; 0 states no size
    // Consulted before each read; a false answer makes that read fail.
    std::function<bool(std::uint64_t offset, std::uint32_t length)> allow;
    std::vector<SourceCall> calls;

  private:
    static bool read(void* context, std::uint64_t offset, void* buffer, std::uint32_t length) {
        auto& self = *static_cast<FakeSource*>(context);
        self.calls.push_back({offset, length});
        if (self.allow && !self.allow(offset, length)) {
            return false;
        }
        if (offset > self.bytes.size() || self.bytes.size() - offset < length) {
            return false;
        }
        if (length != 0) {
            std::memcpy(buffer, self.bytes.data() + offset, length);
        }
        return true;
    }
};

}  // namespace fixtures
