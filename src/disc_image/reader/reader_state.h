// What a Reader holds: its source, the container record that reads it, and the cache of the
// blocks it decoded last.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <variant>

#include "reader/block_cache.h"
#include "containers/ciso.h"
#include "reader/file_source.h"
#include "containers/gcz.h"
#include "containers/plain.h"
#include "containers/wbfs.h"
#include "containers/wdf.h"
#include "containers/wia.h"

namespace disc_image {

namespace detail {

// Every container the reader knows, in the order their claims are tried; a plain image is what
// no container claims. Adding a container is one more name here.
template <typename... Claimed>
struct ContainerList {
    using Image = std::variant<std::monostate, PlainImage, Claimed...>;
};
using Containers = ContainerList<CisoImage, GczImage, WdfImage, WbfsImage, WiaImage>;

}  // namespace detail

struct Reader::State {
    // The file that `source` reads, for a Reader opened by path.
    detail::File file;
    Source source;
    Concurrency concurrency = Concurrency::Serial;
    // monostate: unbound, or the last open failed, so nothing is read.
    detail::Containers::Image image;
    detail::BlockCache cache;
    ReadFailure failure;
};

// The library's own view of a Reader's state.
struct ReaderAccess {
    static const Reader::State* state(const Reader& reader) { return reader.state_.get(); }
    // Opens `reader` on the file at `path` or, where it is null, on `source`, leaving nothing
    // of an earlier open; running out of memory is an error like any other.
    static bool open(Reader& reader, const std::filesystem::path* path, Source source,
                     Error& error);
    // Binds `source` to a reset state and decides and checks its container.
    static bool bind(Reader::State& state, Source source, Error& error);
};

namespace detail {

// The size of the container's blocks (or groups): cutting the disc at its multiples never splits
// one. 0 when the container has none (a plain image, WDF) or the reader is not open.
std::uint64_t block_size(const Reader& reader);

}  // namespace detail

}  // namespace disc_image
