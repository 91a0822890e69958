// The reader: which container an image is in, and the logical reads that it serves.
#include <limits>
#include <memory>
#include <type_traits>
#include <variant>

#include "disc_image/disc_image.h"
#include "reader_state.h"

namespace disc_image {
namespace {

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

}  // namespace

Reader::Reader() noexcept = default;
Reader::~Reader() = default;
Reader::Reader(Reader&& other) noexcept = default;
Reader& Reader::operator=(Reader&& other) noexcept = default;

bool Reader::open_file(const std::filesystem::path& path, Error& error) {
    if (!state_) {
        state_ = std::make_unique<State>();
    }
    State& state = *state_;
    state.image.emplace<std::monostate>();
    state.failure = ReadFailure{};
    error = state.file.open(path);
    if (error != Error::None) {
        return false;
    }
    return ReaderAccess::open(state, state.file.source(), error);
}

bool Reader::open(Source source, Error& error) {
    if (!state_) {
        state_ = std::make_unique<State>();
    }
    state_->file.close();
    return ReaderAccess::open(*state_, source, error);
}

bool Reader::is_open() const noexcept {
    return state_ && !std::holds_alternative<std::monostate>(state_->image);
}

ReadFailure Reader::last_failure() const noexcept {
    return state_ ? state_->failure : ReadFailure{};
}

bool ReaderAccess::open(Reader::State& state, Source source, Error& error) {
    state.failure = ReadFailure{};
    state.source = source;
    state.image.emplace<std::monostate>();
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
    if (!state_ || std::holds_alternative<std::monostate>(state_->image)) {
        return false;
    }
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
    const Source& source = state_->source;
    error = std::visit(
        [&](auto& image) {
            if constexpr (kIsContainer<decltype(image)>) {
                return image.read(source, offset, static_cast<unsigned char*>(buffer), length);
            } else {
                return Error::DiscUnreadable;
            }
        },
        state_->image);
    if (error != Error::None) {
        state_->failure = ReadFailure{error, offset, 0, false};
        return false;
    }
    return true;
}

Format Reader::format() const noexcept {
    if (!state_) {
        return Format::Iso;
    }
    return std::visit(
        [](const auto& image) {
            if constexpr (kIsContainer<decltype(image)>) {
                return image.format();
            } else {
                return Format::Iso;
            }
        },
        state_->image);
}

std::uint64_t Reader::disc_size() const noexcept {
    if (!state_) {
        return 0;
    }
    return std::visit(
        [](const auto& image) -> std::uint64_t {
            if constexpr (kIsContainer<decltype(image)>) {
                return image.disc_size();
            } else {
                return 0;
            }
        },
        state_->image);
}

namespace detail {

std::uint64_t block_size(const Reader&) {
    return 0;
}

}  // namespace detail

}  // namespace disc_image
