// A plain image: the disc itself, byte for byte.
#pragma once

#include <cstdint>
#include <limits>
#include <variant>

#include "reader/container.h"

namespace disc_image::detail {

struct PlainImage {
    using Decoder = std::monostate;

    Error open(const Source& source) {
        size_ = source.size;
        return Error::None;
    }
    Format format() const { return Format::Iso; }
    std::uint64_t disc_size() const { return size_; }
    std::uint64_t block_size() const { return 0; }
    // The bytes from `offset` on, stored as they are; to the source's end, or to the end of the
    // 64-bit range where the source states no size (whose last byte is read like any other).
    Error locate(std::uint64_t offset, Block& block) const {
        block.kind = BlockKind::Stored;
        block.start = offset;
        block.source_offset = offset;
        if (size_ != 0) {
            block.size = size_ - offset;
        } else {
            block.size = offset == 0 ? std::numeric_limits<std::uint64_t>::max()
                                     : std::numeric_limits<std::uint64_t>::max() - offset + 1;
        }
        return Error::None;
    }

  private:
    std::uint64_t size_ = 0;
};

}  // namespace disc_image::detail
