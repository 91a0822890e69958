#include "disc_image/disc_image.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>

namespace disc_image {
namespace {

// CISO container: a fixed header holding the magic, the block size and a one-byte-per-block
// presence map, followed by the stored blocks in map order.
constexpr std::array<unsigned char, 4> kCisoMagic = {'C', 'I', 'S', 'O'};
constexpr std::size_t kCisoBlockSizeOffset = 4;
constexpr std::size_t kCisoMapOffset = 8;
constexpr std::size_t kCisoHeaderSize = 0x8000;
// The map fills the header after the magic and the block size.
constexpr std::size_t kCisoMapEntries = kCisoHeaderSize - kCisoMapOffset;
constexpr unsigned char kCisoBlockAbsent = 0;
constexpr unsigned char kCisoBlockStored = 1;
constexpr std::int32_t kBlockNotStored = -1;
// The map is walked in groups of entries that are tested for zero as one 64-bit word.
constexpr std::size_t kCisoMapGroup = sizeof(std::uint64_t);
static_assert(kCisoMapEntries % kCisoMapGroup == 0, "the map splits into whole groups");

// GameCube disc header.
constexpr std::size_t kDiscHeaderSize = 0x440;
constexpr std::size_t kGameIdOffset = 0x00;
constexpr std::size_t kGameIdSize = 6;
constexpr std::size_t kRegionOffset = 0x03;
constexpr std::size_t kRevisionOffset = 0x07;
constexpr std::size_t kDiscMagicOffset = 0x1C;
constexpr std::array<unsigned char, 4> kDiscMagic = {0xC2, 0x33, 0x9F, 0x3D};
constexpr std::size_t kNameOffset = 0x20;
constexpr std::size_t kNameSize = 32;
// Clears the one bit that tells a space (0x20) from a NUL (0x00).
constexpr unsigned char kNamePaddingMask = 0xDF;
constexpr char kExpectedGameId[] = "GF7E01";

bool fail_ciso(Reader& reader, std::string& error, const char* message) {
    reader.block_size = 0;
    reader.block_map.clear();
    error = message;
    return false;
}

std::uint32_t load_le32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Validates the container behind a "CISO" magic and turns its map into direct indices.
bool open_ciso(Reader& reader, std::string& error) {
    const Source& source = reader.source;
    if (source.size != 0 && source.size < kCisoHeaderSize) {
        return fail_ciso(reader, error, "CISO header is truncated");
    }
    std::array<unsigned char, kCisoHeaderSize> header{};
    if (!source.read(source.context, 0, header.data(), kCisoHeaderSize)) {
        return fail_ciso(reader, error, "cannot read CISO header");
    }
    reader.block_size = load_le32(&header[kCisoBlockSizeOffset]);
    if (reader.block_size == 0) {
        return fail_ciso(reader, error, "CISO block size is zero");
    }
    reader.block_map.assign(kCisoMapEntries, kBlockNotStored);
    std::int32_t stored_blocks = 0;
    for (std::size_t group = 0; group < kCisoMapEntries; group += kCisoMapGroup) {
        // Absent blocks, most of any map, are already in place: a group of them is skipped whole.
        std::uint64_t group_bytes = 0;
        std::memcpy(&group_bytes, &header[kCisoMapOffset + group], kCisoMapGroup);
        if (group_bytes == 0) {
            continue;
        }
        for (std::size_t i = group; i < group + kCisoMapGroup; ++i) {
            const unsigned char entry = header[kCisoMapOffset + i];
            if (entry == kCisoBlockStored) {
                reader.block_map[i] = stored_blocks++;
            } else if (entry != kCisoBlockAbsent) {
                return fail_ciso(reader, error, "CISO block map contains an invalid entry");
            }
        }
    }
    // At most 32760 blocks of under 4 GiB each: the product fits in 64 bits.
    const std::uint64_t data_size = static_cast<std::uint64_t>(stored_blocks) * reader.block_size;
    if (source.size != 0 && data_size > source.size - kCisoHeaderSize) {
        return fail_ciso(reader, error, "CISO block data is truncated");
    }
    reader.format = Format::Ciso;
    error.clear();
    return true;
}

bool read_ciso(const Reader& reader, std::uint64_t offset, unsigned char* buffer,
               std::uint32_t length) {
    // A Reader is a plain record: one built by hand may claim a container it has no block size
    // for, and nothing then maps to a block.
    if (reader.block_size == 0) {
        return false;
    }
    if (length == 0) {
        return true;
    }
    // A range past the last 64-bit offset would wrap to offset 0 and return the image's first
    // bytes as if they were its last.
    if (length - 1 > std::numeric_limits<std::uint64_t>::max() - offset) {
        return false;
    }
    const Source& source = reader.source;
    std::uint32_t remaining = length;
    while (remaining != 0) {
        const std::uint64_t block = offset / reader.block_size;
        const auto within = static_cast<std::uint32_t>(offset % reader.block_size);
        const std::uint32_t chunk = std::min(reader.block_size - within, remaining);
        if (block >= reader.block_map.size() || reader.block_map[block] < 0) {
            std::memset(buffer, 0, chunk);
        } else {
            const std::uint64_t stored_at =
                kCisoHeaderSize +
                static_cast<std::uint64_t>(reader.block_map[block]) * reader.block_size + within;
            if (source.size != 0 && (stored_at > source.size || source.size - stored_at < chunk)) {
                return false;
            }
            if (!source.read(source.context, stored_at, buffer, chunk)) {
                return false;
            }
        }
        offset += chunk;
        buffer += chunk;
        remaining -= chunk;
    }
    return true;
}

const char* region_name(unsigned char region) {
    switch (region) {
        case 'E':
            return "USA";
        case 'J':
            return "Japan";
        case 'P':
            return "Europe";
        default:
            return "Unknown";
    }
}

std::string json_escape(const std::string& text) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size() + 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
            case '\b':
                escaped += "\\b";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\f':
                escaped += "\\f";
                break;
            case '\r':
                escaped += "\\r";
                break;
            case '"':
                escaped += "\\\"";
                break;
            case '\\':
                escaped += "\\\\";
                break;
            default:
                if (byte < 0x20) {
                    escaped += "\\u00";
                    escaped += kHexDigits[byte >> 4];
                    escaped += kHexDigits[byte & 0x0F];
                } else {
                    escaped += c;
                }
        }
    }
    return escaped;
}

}  // namespace

bool Reader::open(Source new_source, std::string& error) {
    source = new_source;
    format = Format::Iso;
    block_size = 0;
    block_map.clear();
    if (source.read == nullptr || source.context == nullptr) {
        error = "image source is unavailable";
        return false;
    }
    // Too short to hold the magic; a size of 0 states nothing, so it is still probed.
    const bool holds_magic = source.size == 0 || source.size >= kCisoMagic.size();
    if (holds_magic) {
        std::array<unsigned char, kCisoMagic.size()> magic{};
        // A failed probe is not an error: the image is then read as plain.
        if (source.read(source.context, 0, magic.data(), kCisoMagic.size()) &&
            magic == kCisoMagic) {
            return open_ciso(*this, error);
        }
    }
    error.clear();
    return true;
}

bool Reader::read(std::uint64_t offset, void* buffer, std::uint32_t length) const {
    if (source.read == nullptr || source.context == nullptr) {
        return false;
    }
    if (buffer == nullptr && length != 0) {
        return false;
    }
    if (format == Format::Ciso) {
        return read_ciso(*this, offset, static_cast<unsigned char*>(buffer), length);
    }
    if (source.size != 0 && (offset > source.size || source.size - offset < length)) {
        return false;
    }
    return source.read(source.context, offset, buffer, length);
}

bool inspect(const Reader& reader, Info& info, std::string& error) {
    std::array<unsigned char, kDiscHeaderSize> header{};
    if (!reader.read(0, header.data(), kDiscHeaderSize)) {
        error = "disc image is truncated or unreadable";
        return false;
    }
    if (!std::equal(kDiscMagic.begin(), kDiscMagic.end(), header.begin() + kDiscMagicOffset)) {
        error = "image does not contain a valid GameCube disc header";
        return false;
    }
    const auto* bytes = reinterpret_cast<const char*>(header.data());
    info.game_id.assign(bytes + kGameIdOffset, kGameIdSize);
    if (info.game_id != kExpectedGameId) {
        error = "disc is not Star Fox Assault (expected game ID GF7E01)";
        return false;
    }
    std::string name(bytes + kNameOffset, kNameSize);
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & kNamePaddingMask) == 0) {
        name.pop_back();
    }
    info.internal_name = std::move(name);
    info.region = region_name(header[kRegionOffset]);
    info.revision = header[kRevisionOffset];
    info.format = reader.format;
    info.size_bytes = reader.source.size;
    error.clear();
    return true;
}

const char* format_name(Format format) {
    return format == Format::Ciso ? "CISO" : "ISO";
}

std::string to_json(const Info& info) {
    std::string json = "{\"valid\":true,\"game_id\":\"";
    json += json_escape(info.game_id);
    json += "\",\"internal_name\":\"";
    json += json_escape(info.internal_name);
    json += "\",\"region\":\"";
    json += json_escape(info.region);
    json += "\",\"revision\":";
    json += std::to_string(info.revision);
    json += ",\"format\":\"";
    json += format_name(info.format);
    json += "\",\"size_bytes\":";
    json += std::to_string(info.size_bytes);
    json += '}';
    return json;
}

}  // namespace disc_image
