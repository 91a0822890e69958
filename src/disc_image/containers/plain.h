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
    // One block, stored from the source's start; as long as the source, or unbounded where the
    // source states no size.
    Error locate(std::uint64_t, Block& block) const {
        block.kind = BlockKind::Stored;
        block.size = size_ != 0 ? size_ : std::numeric_limits<std::uint64_t>::max();
        return Error::None;
    }

  private:
    std::uint64_t size_ = 0;
};

}  // namespace disc_image::detail
