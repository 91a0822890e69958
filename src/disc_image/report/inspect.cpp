// The disc header: whether the image holds a GameCube disc, and which.
#include <algorithm>
#include <array>
#include <cstddef>
#include <new>
#include <utility>

#include "disc_image/disc_image.h"
#include "reader/reader_state.h"

namespace disc_image {
namespace {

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

// read_disc_header, which may throw std::bad_alloc for the Info's strings.
bool read_header_into(Reader& reader, Info& info, Error& error) {
    std::array<unsigned char, kDiscHeaderSize> header{};
    if (!reader.read(0, header.data(), kDiscHeaderSize, error)) {
        return false;
    }
    if (!std::equal(kDiscMagic.begin(), kDiscMagic.end(), header.begin() + kDiscMagicOffset)) {
        error = Error::NotGameCubeDisc;
        return false;
    }
    const auto* bytes = reinterpret_cast<const char*>(header.data());
    Info read;
    read.game_id.assign(bytes + kGameIdOffset, kGameIdSize);
    read.internal_name.assign(bytes + kNameOffset, kNameSize);
    std::string& name = read.internal_name;
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & kNamePaddingMask) == 0) {
        name.pop_back();
    }
    read.region = region_name(header[kRegionOffset]);
    read.revision = header[kRevisionOffset];
    read.format = reader.format();
    read.size_bytes = ReaderAccess::state(reader)->image->source.size;
    info = std::move(read);
    return true;
}

}  // namespace

// The Info's strings are the only memory these take; moving them into `info` takes none, so a
// failure leaves it untouched.
bool read_disc_header(Reader& reader, Info& info, Error& error) noexcept {
    try {
        return read_header_into(reader, info, error);
    } catch (const std::bad_alloc&) {
        error = Error::OutOfMemory;
        return false;
    }
}

bool inspect(Reader& reader, Info& info, Error& error) noexcept {
    Info read;
    if (!read_disc_header(reader, read, error)) {
        return false;
    }
    if (read.game_id != kExpectedGameId) {
        error = Error::WrongGame;
        return false;
    }
    info = std::move(read);
    return true;
}

}  // namespace disc_image
