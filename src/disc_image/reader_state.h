// What a Reader holds: its source, the container record that reads it, and the cache of the
// blocks it decoded last.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <variant>

#include "ciso.h"
#include "file_source.h"
#include "gcz.h"
#include "plain.h"
#include "wbfs.h"
#include "wdf.h"
#include "wia.h"

namespace disc_image {

namespace detail {

// Every container the reader knows, in the order their claims are tried; a plain image is what
// no container claims. Adding a container is one more name here.
template <typename... Claimed>
struct ContainerList {
    using Image = std::variant<std::monostate, PlainImage, Claimed...>;
};
using Containers = ContainerList<CisoImage, GczImage, WdfImage, WbfsImage, WiaImage>;

// The blocks a reader decoded last, a few slots that every container shares: enough for a read
// that crosses from one block into the next, and for the disc header's block beside the one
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

}  // namespace detail

struct Reader::State {
    // The file that `source` reads, for a Reader opened by path.
    detail::File file;
    Source source;
    // monostate: unbound, or the last open failed, so nothing is read.
    detail::Containers::Image image;
    detail::BlockCache cache;
    ReadFailure failure;
};

// The library's own view of a Reader's state.
struct ReaderAccess {
    static const Reader::State* state(const Reader& reader) { return reader.state_.get(); }
    // Binds `source` to the reader's state and decides and checks its container.
    static bool open(Reader::State& state, Source source, Error& error);
};

namespace detail {

// The size of the container's blocks (or groups): cutting the disc at its multiples never splits
// one. 0 when the container has none (a plain image, WDF) or the reader is not open.
std::uint64_t block_size(const Reader& reader);

}  // namespace detail

}  // namespace disc_image
