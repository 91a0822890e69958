// The reader: which container an image is in, and the logical reads that it serves. Every read
// is split here at the edges of the blocks the container names; decoded blocks are kept here,
// in each handle's cache; every range is bounded here; and every failure, running out of memory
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
using detail::OpenedImage;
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

template <typename Container>
constexpr bool kDecodes =
    !std::is_same_v<typename std::decay_t<Container>::Decoder, std::monostate>;

// What the opened container answers to `ask`, or `unbound` where there is none.
template <typename Value, typename Ask>
Value ask_container(const OpenedImage* image, Value unbound, Ask ask) {
    if (image == nullptr) {
        return unbound;
    }
    return std::visit(
        [&](const auto& container) -> Value {
            if constexpr (kIsContainer<decltype(container)>) {
                return ask(container);
            } else {
                return unbound;
            }
        },
        image->image);
}

// A block is decoded from its start to the first power of two, from 4 KiB, that holds the bytes
// a read needs (or to its end), so that reads in small pieces call the codec rarely and decode
// each byte once, going on from where the last decode stopped. How far depends on the read
// alone, never on the reads before it: a damaged stream fails the same read on every reader.
constexpr std::uint64_t kSmallestDecode = 0x1000;

std::uint64_t decode_length(std::uint64_t needed, std::uint64_t block_size) {
    std::uint64_t length = kSmallestDecode;
    while (length < needed && length < block_size) {
        length *= 2;
    }
    return std::min(length, block_size);
}

// The block of `container` that holds `offset`, as the reader may serve it: one that does not
// hold the offset would never let a read advance, and an encoded block larger than any the
// reader keeps would claim memory the file may not have.
template <typename Container>
Error locate_block(const Container& container, std::uint64_t offset, Block& block) {
    const Error error = container.locate(offset, block);
    if (error != Error::None) {
        return error;
    }
    if (offset < block.start || offset - block.start >= block.size) {
        return Error::DiscUnreadable;
    }
    if (block.kind == BlockKind::Encoded && block.size > detail::kLargestBlock) {
        return Error::OutOfMemory;
    }
    return Error::None;
}

// How far into a failed read of `length` stored bytes from `offset` the source reads: the
// first byte it will not give, found by halving with `scratch` (of `length` bytes), so that where
// a read fails does not depend on how the reads before it were cut.
std::uint32_t first_unreadable(const Source& source, std::uint64_t offset, unsigned char* scratch,
                               std::uint32_t length) {
    std::uint32_t readable = 0;
    std::uint32_t failing = length;
    while (failing - readable > 1) {
        const std::uint32_t middle = readable + (failing - readable) / 2;
        if (detail::read_source(source, offset + readable, scratch, middle - readable)) {
            readable = middle;
        } else {
            failing = middle;
        }
    }
    return readable;
}

// Decides and checks the container of `image.source`; `image.image` stays monostate on failure.
Error bind(OpenedImage& image) {
    const Source& source = image.source;
    if (source.read == nullptr || source.context == nullptr) {
        return Error::SourceUnavailable;
    }
    // A size of 0 states nothing, so such a source is still probed, and one whose probe fails
    // may only be short: its image is then read as plain. A source that states the magic's bytes
    // and cannot give them is unreadable, whatever container it holds.
    Magic magic{};
    const bool probed = source.size == 0 || source.size >= magic.size();
    const bool named = probed && source.read(source.context, 0, magic.data(), magic.size());
    if (probed && !named && source.size != 0) {
        return Error::ImageUnreadable;
    }
    choose_container(detail::Containers{}, image.image, named ? &magic : nullptr);
    Error error = std::visit(
        [&](auto& container) {
            if constexpr (kIsContainer<decltype(container)>) {
                return container.open(source);
            } else {
                return Error::None;
            }
        },
        image.image);
    // No stated size may drive a loop past what a disc can hold; a plain image is the file's
    // own bytes, however many.
    if (error == Error::None && !std::holds_alternative<detail::PlainImage>(image.image) &&
        ask_container(&image, std::uint64_t{0}, [](const auto& c) { return c.disc_size(); }) >
            detail::kLargestDisc) {
        error = Error::DiscTooLarge;
    }
    if (error != Error::None) {
        image.image.emplace<std::monostate>();
    }
    return error;
}

}  // namespace

namespace detail {

DecodingHandle::DecodingHandle(std::shared_ptr<const OpenedImage> image)
    : image_(std::move(image)) {}

template <typename Container>
typename Container::Decoder& DecodingHandle::decoder_of() {
    using Decoder = typename Container::Decoder;
    if (!std::holds_alternative<Decoder>(decoder_)) {
        decoder_.emplace<Decoder>();
    }
    return std::get<Decoder>(decoder_);
}

void DecodingHandle::forget_everything() noexcept {
    cache_.clear();
    decoder_.emplace<std::monostate>();
}

void DecodingHandle::record(Error error, std::uint64_t offset, const Block& block, bool blocked) {
    failure_ = ReadFailure{error, offset, block.index, blocked};
}

template <typename Container>
Error DecodingHandle::read_within(const Container& container, const Block& block,
                                  std::uint64_t offset, unsigned char* out, std::uint32_t length) {
    const Source& source = image_->source;
    const std::uint64_t within = offset - block.start;
    switch (block.kind) {
        case BlockKind::Stored:
            return read_source(source, block.source_offset + within, out, length)
                       ? Error::None
                       : Error::DiscUnreadable;
        case BlockKind::Zeros:
            std::memset(out, 0, length);
            return Error::None;
        case BlockKind::InMemory:
            std::memcpy(out, block.bytes + within, length);
            return Error::None;
        case BlockKind::Encoded:
            break;
    }
    if constexpr (!kDecodes<Container>) {
        return Error::DiscUnreadable;
    } else {
        auto& decoder = decoder_of<Container>();
        // A read of a whole block that the cache does not hold is decoded straight into the
        // caller's buffer: a reader of the whole disc then keeps no second copy of each block.
        if (within == 0 && length == block.size && cache_.find(block.index) == nullptr) {
            return container.decode(source, decoder, block, 0, out, block.size);
        }
        const std::uint64_t needed = within + length;
        BlockCache::Slot* slot = cache_.find(block.index);
        if (slot == nullptr || slot->decoded < needed) {
            const std::uint64_t decoded =
                container.decodes_prefix() ? decode_length(needed, block.size) : block.size;
            // Bytes decoded already are gone on from only where this decoder stopped at them.
            std::uint64_t from = slot == nullptr ? 0 : slot->decoded;
            if (from != 0 && container.resumes_at(decoder, block) != from) {
                from = 0;
            }
            slot = &cache_.take(block.index, decoded);
            const Error error = container.decode(source, decoder, block, from,
                                                 slot->bytes.get() + from, decoded - from);
            if (error != Error::None) {
                return error;
            }
            slot->holds = true;
            slot->decoded = decoded;
        }
        std::memcpy(out, &slot->bytes[static_cast<std::size_t>(within)], length);
        return Error::None;
    }
}

template <typename Container>
Error DecodingHandle::read_blocks(const Container& container, std::uint64_t offset,
                                  unsigned char* buffer, std::uint32_t length) {
    const std::uint64_t first = offset;
    std::uint32_t remaining = length;
    while (remaining != 0) {
        Block block;
        Error error = locate_block(container, offset, block);
        if (error == Error::None) {
            const auto piece = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(remaining, block.size - (offset - block.start)));
            error = read_within(container, block, offset, buffer, piece);
            if (error == Error::None) {
                offset += piece;
                buffer += piece;
                remaining -= piece;
                continue;
            }
        }
        // A decoder names only the block that failed: the failure is the read's first byte inside
        // it. Stored bytes name the first byte the source will not give.
        std::uint64_t failed_at = offset;
        const bool inside = offset >= block.start && offset - block.start < block.size;
        if (error != Error::None && inside && block.kind == BlockKind::Encoded) {
            failed_at = std::max(first, block.start);
        } else if (error == Error::DiscUnreadable && inside && block.kind == BlockKind::Stored) {
            const auto piece = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(remaining, block.size - (offset - block.start)));
            failed_at += first_unreadable(
                image_->source, block.source_offset + (offset - block.start), buffer, piece);
        }
        record(error, failed_at, block,
               block.kind == BlockKind::Encoded || container.block_size() != 0);
        return error;
    }
    return Error::None;
}

Error DecodingHandle::read(std::uint64_t offset, unsigned char* buffer, std::uint32_t length) {
    if (buffer == nullptr && length != 0) {
        return Error::DiscUnreadable;
    }
    // A range past the last 64-bit offset would wrap to offset 0 and return the image's first
    // bytes as if they were its last.
    if (length != 0 && length - 1 > std::numeric_limits<std::uint64_t>::max() - offset) {
        return Error::DiscUnreadable;
    }
    const std::uint64_t size =
        ask_container(image_.get(), std::uint64_t{0}, [](const auto& c) { return c.disc_size(); });
    if (size != 0 && (offset > size || size - offset < length)) {
        return Error::DiscUnreadable;
    }
    try {
        return std::visit(
            [&](const auto& container) {
                using Container = std::decay_t<decltype(container)>;
                if constexpr (!kIsContainer<Container>) {
                    return Error::DiscUnreadable;
                } else if (length == 0) {
                    if constexpr (std::is_same_v<Container, PlainImage>) {
                        // An empty read of a plain image reaches the source too: it alone says
                        // whether the offset can be read. It is given a buffer all the same.
                        unsigned char nothing = 0;
                        const Source& source = image_->source;
                        return source.read(source.context, offset, &nothing, 0)
                                   ? Error::None
                                   : Error::DiscUnreadable;
                    } else {
                        return Error::None;
                    }
                } else {
                    return read_blocks(container, offset, buffer, length);
                }
            },
            image_->image);
    } catch (const std::bad_alloc&) {
        forget_everything();
        failure_ = ReadFailure{Error::OutOfMemory, offset, 0, false};
        return Error::OutOfMemory;
    }
}

template <typename Container>
Error DecodingHandle::stream_block_in_steps(const Container& container, const Block& block,
                                            std::uint64_t start, std::uint64_t offset,
                                            std::uint64_t end, const StepSink& sink) {
    // The block is decoded from its start once; its bytes before `offset` (served by another
    // block, as WIA's copy of the disc header is) are decoded only to reach those after them,
    // and those past `end` (the padding of a last block that runs past the disc's end) only to
    // reach its end and its checks.
    const std::uint64_t skip = offset - block.start;
    const std::uint64_t wanted = end - block.start;
    auto& decoder = decoder_of<Container>();
    for (std::uint64_t done = 0; done < block.size;) {
        const auto piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(sink.step, block.size - done));
        unsigned char* buffer = sink.buffer(sink.context);
        if (buffer == nullptr) {
            return Error::DigestStopped;
        }
        // A codec that checks its bytes only at the end checks them with the last step, and a
        // failure there fails the whole stream, so nothing unchecked outlives it.
        const Error error = container.decode(image_->source, decoder, block, done, buffer, piece);
        if (error != Error::None) {
            record(error, std::max(start, block.start), block, true);
            return error;
        }
        if (done + piece > skip && done < wanted) {
            const std::size_t passed = done >= skip ? 0 : static_cast<std::size_t>(skip - done);
            const auto taken =
                static_cast<std::size_t>(std::min<std::uint64_t>(piece, wanted - done));
            if (!sink.take(sink.context, buffer + passed, taken - passed)) {
                return Error::DigestStopped;
            }
        }
        done += piece;
    }
    return Error::None;
}

template <typename Container>
Error DecodingHandle::stream_blocks(const Container& container, std::uint64_t offset,
                                    std::uint64_t length, const StepSink& sink) {
    const std::uint64_t start = offset;
    const std::uint64_t end = offset + length;
    while (offset < end) {
        Block block;
        Error error = locate_block(container, offset, block);
        if (error != Error::None) {
            record(error, offset, block,
                   block.kind == BlockKind::Encoded || container.block_size() != 0);
            return error;
        }
        const std::uint64_t block_end =
            std::min(end, block.start + std::min(block.size, UINT64_MAX - block.start));
        if constexpr (kDecodes<Container>) {
            if (block.kind == BlockKind::Encoded && block.size > sink.step) {
                error = stream_block_in_steps(container, block, start, offset, block_end, sink);
                if (error != Error::None) {
                    return error;
                }
                offset = block_end;
                continue;
            }
        }
        // A step of whole blocks: it ends before the block that its last byte would split, where
        // that block is decoded and starts within the step.
        std::uint64_t step_end = offset + std::min<std::uint64_t>(sink.step, end - offset);
        Block last;
        if (step_end < end && locate_block(container, step_end - 1, last) == Error::None &&
            last.kind == BlockKind::Encoded && last.start > offset && last.start < step_end &&
            step_end - last.start < last.size) {
            step_end = last.start;
        }
        unsigned char* buffer = sink.buffer(sink.context);
        if (buffer == nullptr) {
            return Error::DigestStopped;
        }
        const auto piece = static_cast<std::uint32_t>(step_end - offset);
        error = read_blocks(container, offset, buffer, piece);
        if (error != Error::None) {
            return error;
        }
        if (!sink.take(sink.context, buffer, piece)) {
            return Error::DigestStopped;
        }
        offset = step_end;
    }
    return Error::None;
}

Error DecodingHandle::stream(std::uint64_t offset, std::uint64_t length, const StepSink& sink) {
    try {
        return std::visit(
            [&](const auto& container) {
                using Container = std::decay_t<decltype(container)>;
                if constexpr (!kIsContainer<Container>) {
                    return Error::DiscUnreadable;
                } else {
                    return stream_blocks(container, offset, length, sink);
                }
            },
            image_->image);
    } catch (const std::bad_alloc&) {
        forget_everything();
        failure_ = ReadFailure{Error::OutOfMemory, offset, 0, false};
        return Error::OutOfMemory;
    }
}

BlockCache::Slot* BlockCache::find(std::uint64_t index) {
    for (Slot& slot : slots_) {
        if (slot.holds && slot.index == index) {
            slot.last_used = ++clock_;
            return &slot;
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

Error locate(const OpenedImage& image, std::uint64_t offset, Block& block) {
    return ask_container(&image, Error::DiscUnreadable, [&](const auto& container) {
        return locate_block(container, offset, block);
    });
}

std::uint64_t block_size(const OpenedImage& image) {
    return ask_container(&image, std::uint64_t{0},
                         [](const auto& container) { return container.block_size(); });
}

std::uint64_t decoder_memory(const OpenedImage& image) {
    return ask_container(&image, std::uint64_t{0}, [](const auto& container) -> std::uint64_t {
        if constexpr (kDecodes<decltype(container)>) {
            return container.decoder_memory();
        } else {
            return 0;
        }
    });
}

std::uint64_t decoder_memory_in_steps(const OpenedImage& image) {
    return ask_container(&image, std::uint64_t{0}, [](const auto& container) -> std::uint64_t {
        if constexpr (kDecodes<decltype(container)>) {
            return container.decoder_memory_in_steps();
        } else {
            return 0;
        }
    });
}

bool decodes(const OpenedImage& image) {
    return ask_container(&image, false,
                         [](const auto& container) { return kDecodes<decltype(container)>; });
}

}  // namespace detail

Reader::Reader() noexcept = default;
Reader::~Reader() = default;
Reader::Reader(Reader&& other) noexcept = default;
Reader& Reader::operator=(Reader&& other) noexcept = default;

bool Reader::open_file(const std::filesystem::path& path, Error& error) {
    return ReaderAccess::open(*this, &path, Source{}, Concurrency::Concurrent, error);
}

bool Reader::open(Source source, Error& error) {
    return open(source, Concurrency::Serial, error);
}

bool Reader::open(Source source, Concurrency concurrency, Error& error) {
    return ReaderAccess::open(*this, nullptr, source, concurrency, error);
}

bool Reader::is_open() const noexcept {
    return state_ && state_->handle != nullptr;
}

ReadFailure Reader::last_failure() const noexcept {
    if (!state_) {
        return ReadFailure{};
    }
    return state_->handle ? state_->handle->failure() : state_->failure;
}

bool ReaderAccess::open(Reader& reader, const std::filesystem::path* path, Source source,
                        Concurrency concurrency, Error& error) {
    try {
        if (!reader.state_) {
            reader.state_ = std::make_unique<Reader::State>();
        }
        Reader::State& state = *reader.state_;
        // A digest of this reader under way reads the image it holds, and tells its handle where
        // it failed: the open is refused from its progress callback, and leaves it as it was.
        if (state.digests != 0) {
            error = Error::ReaderBusy;
            return false;
        }
        // Nothing of an earlier open is left, whatever this one fails with. The image an
        // earlier open shared goes when the last handle on it does.
        state.handle.reset();
        state.image.reset();
        state.failure = ReadFailure{};
        auto image = std::make_shared<detail::OpenedImage>();
        if (path != nullptr) {
            error = image->file.open(*path);
            if (error != Error::None) {
                return false;
            }
            image->source = image->file.source();
        } else {
            image->source = source;
        }
        image->concurrency = concurrency;
        error = bind(*image);
        if (error != Error::None) {
            return false;
        }
        auto handle = std::make_unique<detail::DecodingHandle>(image);
        state.image = std::move(image);
        state.handle = std::move(handle);
        return true;
    } catch (const std::bad_alloc&) {
        if (reader.state_) {
            reader.state_->handle.reset();
            reader.state_->image.reset();
        }
        error = Error::OutOfMemory;
        return false;
    }
}

bool Reader::read(std::uint64_t offset, void* buffer, std::uint32_t length, Error& error) {
    if (!is_open()) {
        error = Error::DiscUnreadable;
        return false;
    }
    error = state_->handle->read(offset, static_cast<unsigned char*>(buffer), length);
    return error == Error::None;
}

Format Reader::format() const noexcept {
    return ask_container(state_ ? state_->image.get() : nullptr, Format::Iso,
                         [](const auto& container) { return container.format(); });
}

std::uint64_t Reader::disc_size() const noexcept {
    return ask_container(
        state_ ? state_->image.get() : nullptr, std::uint64_t{0},
        [](const auto& container) -> std::uint64_t { return container.disc_size(); });
}

}  // namespace disc_image
