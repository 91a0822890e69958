// The reader: which container an image is in, and the logical reads that it serves. Every read
// is split here at the edges of the blocks the container names; decoded blocks are kept here,
// in one cache; every range is bounded here; and every failure, running out of memory
// included, becomes an Error here.
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <variant>

#include "disc_image/disc_image.h"
#include "reader/reader_state.h"

namespace disc_image {
namespace {

using detail::Block;
using detail::BlockKind;
using detail::Magic;
using Image = detail::Containers::Image;

template <typename Container>
bool emplace_if_claimed(Image& image, const Magic& magic) {
    if (!Container::claims(magic)) {
        return false;
    }
    image.emplace<Container>();
    return true;
}

// The first container that claims `magic`; a plain image when none does, or when the image is
// too short to name one.
template <typename... Claimed>
void choose_container(detail::ContainerList<Claimed...>, Image& image, const Magic* magic) {
    if (magic == nullptr || !(emplace_if_claimed<Claimed>(image, *magic) || ...)) {
        image.emplace<detail::PlainImage>();
    }
}

template <typename Container>
constexpr bool kIsContainer = !std::is_same_v<std::decay_t<Container>, std::monostate>;

// What the opened container states (`ask` of it), or `unbound` where there is none.
template <typename State, typename Value, typename Ask>
Value stated(const State* state, Value unbound, Ask ask) {
    if (state == nullptr) {
        return unbound;
    }
    return std::visit(
        [&](const auto& image) -> Value {
            if constexpr (kIsContainer<decltype(image)>) {
                return ask(image);
            } else {
                return unbound;
            }
        },
        state->image);
}

// A block is decoded from its start to the first power of two, from 4 KiB, that holds the bytes
// a read needs (or to its end), so that reads in small pieces call the codec rarely and decode
// each byte once, going on from where the last decode stopped. How far depends on the read
// alone, never on the reads before it: a damaged stream fails the same read on every reader.
constexpr std::uint64_t kSmallestDecode = 0x1000;
// Blocks from this size on that a read asks for whole skip the cache; smaller ones, which
// containers may serve from the block before (GCZ's runs of equal blocks), go through it.
constexpr std::uint64_t kDecodedInPlace = std::uint64_t{1} << 20;

std::uint64_t decode_length(std::uint64_t needed, std::uint64_t block_size) {
    std::uint64_t length = kSmallestDecode;
    while (length < needed && length < block_size) {
        length *= 2;
    }
    return std::min(length, block_size);
}

// The bytes [offset, offset + length) of one block into `out`.
template <typename Container>
Error serve(Container& image, const Source& source, detail::BlockCache& cache, const Block& block,
            std::uint64_t offset, unsigned char* out, std::uint32_t length) {
    const std::uint64_t within = offset - block.start;
    switch (block.kind) {
        case BlockKind::Stored:
            return detail::read_source(source, block.source_offset + within, out, length)
                       ? Error::None
                       : Error::DiscUnreadable;
        case BlockKind::Zeros:
            std::memset(out, 0, length);
            return Error::None;
        case BlockKind::Held:
            std::memcpy(out, block.held + within, length);
            return Error::None;
        case BlockKind::Encoded:
            break;
    }
    // A read of a whole large block that the cache does not hold is decoded straight into the
    // caller's buffer: a reader of the whole disc then keeps no second copy of each block.
    if (within == 0 && length == block.size && block.size >= kDecodedInPlace &&
        cache.find(block.index) == nullptr) {
        return image.decode(source, block, out, 0, block.size, cache);
    }
    const std::uint64_t needed = within + length;
    detail::BlockCache::Slot* slot = cache.find(block.index);
    if (slot == nullptr || slot->decoded < needed) {
        if (block.size > detail::kLargestBlock) {
            return Error::OutOfMemory;
        }
        const std::uint64_t from = slot == nullptr ? 0 : slot->decoded;
        const std::uint64_t decoded =
            image.decodes_prefix() ? decode_length(needed, block.size) : block.size;
        slot = &cache.take(block.index, decoded);
        const Error error = image.decode(source, block, slot->bytes.get(), from, decoded, cache);
        if (error != Error::None) {
            return error;
        }
        slot->holds = true;
        slot->decoded = decoded;
    }
    std::memcpy(out, &slot->bytes[static_cast<std::size_t>(within)], length);
    return Error::None;
}

template <typename Container>
Error read_blocks(Container& image, const Source& source, detail::BlockCache& cache,
                  ReadFailure& failure, std::uint64_t offset, unsigned char* buffer,
                  std::uint32_t length) {
    std::uint32_t remaining = length;
    while (remaining != 0) {
        Block block;
        Error error = image.locate(source, offset, block);
        // A block must hold the offset it was asked for, or the read would never advance.
        if (error == Error::None && (offset < block.start || offset - block.start >= block.size)) {
            error = Error::DiscUnreadable;
        }
        if (error == Error::None) {
            const auto piece = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(remaining, block.size - (offset - block.start)));
            error = serve(image, source, cache, block, offset, buffer, piece);
            if (error == Error::None) {
                offset += piece;
                buffer += piece;
                remaining -= piece;
                continue;
            }
        }
        failure = ReadFailure{error, offset, block.index,
                              block.kind == BlockKind::Encoded || image.block_size() != 0};
        return error;
    }
    return Error::None;
}

}  // namespace

namespace detail {

BlockCache::Slot* BlockCache::find(std::uint64_t index) {
    for (Slot& slot : slots_) {
        if (slot.holds && slot.index == index) {
            slot.last_used = ++clock_;
            return &slot;
        }
    }
    return nullptr;
}

const unsigned char* BlockCache::holding(std::uint64_t index, std::uint64_t length) const {
    for (const Slot& slot : slots_) {
        if (slot.holds && slot.index == index && slot.decoded >= length) {
            return slot.bytes.get();
        }
    }
    return nullptr;
}

BlockCache::Slot& BlockCache::take(std::uint64_t index, std::uint64_t length) {
    Slot* chosen = &slots_[0];
    for (Slot& slot : slots_) {
        if (slot.holds && slot.index == index) {
            chosen = &slot;
            break;
        }
        if (!slot.holds || slot.last_used < chosen->last_used) {
            chosen = &slot;
        }
    }
    Slot& slot = *chosen;
    // The bytes decoded already stay for the decode that goes on from them; nothing in the slot
    // counts until that decode has succeeded.
    const std::uint64_t kept = slot.holds && slot.index == index ? slot.decoded : 0;
    slot.holds = false;
    slot.index = index;
    slot.decoded = 0;
    slot.last_used = ++clock_;
    if (slot.capacity < length) {
        std::unique_ptr<unsigned char[]> bytes(new unsigned char[static_cast<std::size_t>(length)]);
        if (kept != 0) {
            std::memcpy(bytes.get(), slot.bytes.get(), static_cast<std::size_t>(kept));
        }
        slot.bytes = std::move(bytes);
        slot.capacity = length;
    }
    return slot;
}

void BlockCache::clear() {
    for (Slot& slot : slots_) {
        slot = Slot{};
    }
}

}  // namespace detail

Reader::Reader() noexcept = default;
Reader::~Reader() = default;
Reader::Reader(Reader&& other) noexcept = default;
Reader& Reader::operator=(Reader&& other) noexcept = default;

bool Reader::open_file(const std::filesystem::path& path, Error& error) {
    const bool opened = ReaderAccess::open(*this, &path, Source{}, error);
    if (state_) {
        state_->concurrency = Concurrency::Concurrent;
    }
    return opened;
}

bool Reader::open(Source source, Error& error) {
    return open(source, Concurrency::Serial, error);
}

bool Reader::open(Source source, Concurrency concurrency, Error& error) {
    const bool opened = ReaderAccess::open(*this, nullptr, source, error);
    if (state_) {
        state_->concurrency = concurrency;
    }
    return opened;
}

bool Reader::is_open() const noexcept {
    return state_ && !std::holds_alternative<std::monostate>(state_->image);
}

ReadFailure Reader::last_failure() const noexcept {
    return state_ ? state_->failure : ReadFailure{};
}

bool ReaderAccess::open(Reader& reader, const std::filesystem::path* path, Source source,
                        Error& error) {
    try {
        if (!reader.state_) {
            reader.state_ = std::make_unique<Reader::State>();
        }
        Reader::State& state = *reader.state_;
        // Nothing of an earlier open is left, whatever this one fails with.
        state.image.emplace<std::monostate>();
        state.cache.clear();
        state.failure = ReadFailure{};
        if (path != nullptr) {
            error = state.file.open(*path);
            if (error != Error::None) {
                return false;
            }
            source = state.file.source();
        } else {
            state.file.close();
        }
        return bind(state, source, error);
    } catch (const std::bad_alloc&) {
        if (reader.state_) {
            reader.state_->image.emplace<std::monostate>();
        }
        error = Error::OutOfMemory;
        return false;
    }
}

bool ReaderAccess::bind(Reader::State& state, Source source, Error& error) {
    state.source = source;
    if (source.read == nullptr || source.context == nullptr) {
        error = Error::SourceUnavailable;
        return false;
    }
    // A size of 0 states nothing, so such a source is still probed.
    Magic magic{};
    const bool named = (source.size == 0 || source.size >= magic.size()) &&
                       source.read(source.context, 0, magic.data(), magic.size());
    // A failed probe is not an error: the image is then read as plain.
    choose_container(detail::Containers{}, state.image, named ? &magic : nullptr);
    error = std::visit(
        [&](auto& image) {
            if constexpr (kIsContainer<decltype(image)>) {
                return image.open(state.source);
            } else {
                return Error::None;
            }
        },
        state.image);
    if (error != Error::None) {
        state.image.emplace<std::monostate>();
        return false;
    }
    return true;
}

bool Reader::read(std::uint64_t offset, void* buffer, std::uint32_t length, Error& error) {
    error = Error::DiscUnreadable;
    if (!is_open()) {
        return false;
    }
    State& state = *state_;
    if (buffer == nullptr && length != 0) {
        return false;
    }
    // A range past the last 64-bit offset would wrap to offset 0 and return the image's first
    // bytes as if they were its last.
    if (length != 0 && length - 1 > std::numeric_limits<std::uint64_t>::max() - offset) {
        return false;
    }
    const std::uint64_t size = disc_size();
    if (size != 0 && (offset > size || size - offset < length)) {
        return false;
    }
    try {
        error = std::visit(
            [&](auto& image) {
                using Container = std::decay_t<decltype(image)>;
                if constexpr (!kIsContainer<Container>) {
                    return Error::DiscUnreadable;
                } else if (length == 0) {
                    if constexpr (std::is_same_v<Container, detail::PlainImage>) {
                        // An empty read of a plain image reaches the source too: it alone says
                        // whether the offset can be read. It is given a buffer all the same.
                        unsigned char nothing = 0;
                        return state.source.read(state.source.context, offset, &nothing, 0)
                                   ? Error::None
                                   : Error::DiscUnreadable;
                    } else {
                        return Error::None;
                    }
                } else {
                    return read_blocks(image, state.source, state.cache, state.failure, offset,
                                       static_cast<unsigned char*>(buffer), length);
                }
            },
            state.image);
    } catch (const std::bad_alloc&) {
        state.cache.clear();
        error = Error::OutOfMemory;
        state.failure = ReadFailure{error, offset, 0, false};
    }
    return error == Error::None;
}

Format Reader::format() const noexcept {
    return stated(state_.get(), Format::Iso, [](const auto& image) { return image.format(); });
}

std::uint64_t Reader::disc_size() const noexcept {
    return stated(state_.get(), std::uint64_t{0},
                  [](const auto& image) -> std::uint64_t { return image.disc_size(); });
}

namespace detail {

std::uint64_t block_size(const Reader& reader) {
    return stated(ReaderAccess::state(reader), std::uint64_t{0},
                  [](const auto& image) -> std::uint64_t { return image.block_size(); });
}

}  // namespace detail

}  // namespace disc_image
