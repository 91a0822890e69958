// The reader's cache of decoded blocks, which every container shares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace disc_image::detail {

// The blocks a decoding handle decoded last, a few slots that every container shares: enough for a
// read that crosses from one block into the next, and for the disc header's block beside the one
// being read. A slot holds a block's first `decoded` bytes; its buffer grows only as far as
// reads have needed, so that reading a block's first bytes costs those bytes, not the block.
class BlockCache {
  public:
    static constexpr std::size_t kSlots = 2;
    struct Slot {
        bool holds = false;
        std::uint64_t index = 0;
        std::uint64_t decoded = 0;
        std::uint64_t capacity = 0;
        std::uint64_t last_used = 0;
        std::unique_ptr<unsigned char[]> bytes;
    };

    // The slot that holds block `index`, or null.
    Slot* find(std::uint64_t index);
    // The slot to decode block `index` into, with room for `length` bytes: the one that holds
    // it, else the one used longest ago. It holds nothing until the caller says it does.
    Slot& take(std::uint64_t index, std::uint64_t length);
    void clear();

  private:
    std::array<Slot, kSlots> slots_;
    std::uint64_t clock_ = 0;
};

}  // namespace disc_image::detail
