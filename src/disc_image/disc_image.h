// Reading and identifying GameCube disc images of Star Fox Assault, plain or in a CISO container.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disc_image/disc_image_export.h"

namespace disc_image {

// Where image bytes come from. The Source owns nothing: `context` is handed back unchanged to
// every `read` and must outlive every read made through a Reader that holds this Source.
struct Source {
    void* context = nullptr;
    // Total bytes in the source; 0 states no size, and then nothing is bounded by it.
    std::uint64_t size = 0;
    // Copies exactly `length` bytes from `offset` into `buffer`, or returns false.
    bool (*read)(void* context, std::uint64_t offset, void* buffer, std::uint32_t length) = nullptr;
};

// The container of an opened image.
enum class Format : std::uint32_t {
    Iso = 0,   // plain image: a logical offset is the source offset
    Ciso = 1,  // block-sparse CISO container
};

// An opened image, serving logical image bytes from its Source whatever the container.
// A value-initialised Reader is unbound; `open` binds it.
struct DISC_IMAGE_EXPORT Reader {
    Source source;
    Format format = Format::Iso;
    // The CISO block size; 0 except in a validated CISO container.
    std::uint32_t block_size = 0;
    // One entry per CISO map entry: -1 for a block that is not stored, else its index among
    // the stored blocks. Empty except in a validated CISO container.
    std::vector<std::int32_t> block_map;

    // Binds `source` and decides its container. On failure `error` holds the reason and the
    // reader is left bound but unusable (format Iso, block size 0, empty map).
    [[nodiscard]] bool open(Source source, std::string& error);

    // Copies `length` logical image bytes from logical `offset` into `buffer`. A failed read
    // may already have written part of the buffer.
    [[nodiscard]] bool read(std::uint64_t offset, void* buffer, std::uint32_t length) const;
};

// What a disc header says, with the container it came in and the source's size.
struct Info {
    std::string game_id;
    std::string internal_name;  // the name field without trailing NUL and space bytes
    std::string region;
    std::uint8_t revision = 0;
    Format format = Format::Iso;
    std::uint64_t size_bytes = 0;  // for a CISO container, the container's size
};

// Accepts only a GameCube disc header of Star Fox Assault (game ID GF7E01) and fills `info`.
[[nodiscard]] DISC_IMAGE_EXPORT bool inspect(const Reader& reader, Info& info, std::string& error);

// "CISO" for Format::Ciso, "ISO" for any other value.
DISC_IMAGE_EXPORT const char* format_name(Format format);

// The one-line JSON report of `info`, without a trailing newline.
DISC_IMAGE_EXPORT std::string to_json(const Info& info);

}  // namespace disc_image
