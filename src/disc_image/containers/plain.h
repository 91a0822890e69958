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
    // The source's bytes from `offset` on, as one block: to the source's stated size, or to the
    // end of the 64-bit range where it states none. A block from 0 could not reach that range's
    // last byte in a 64-bit size, and every read is one source call.
    Error locate(std::uint64_t offset, Block& block) const {
        constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();
        block.kind = BlockKind::Stored;
        block.start = offset;
        block.source_offset = offset;
        if (size_ != 0) {
            block.size = size_ - offset;
        } else {
            block.size = offset == 0 ? kLast : kLast - offset + 1;
        }
        return Error::None;
    }

  private:
    std::uint64_t size_ = 0;
};

}  // namespace disc_image::detail
