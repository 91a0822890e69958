// Multi-byte fields of on-disk structures, loaded in the byte order their format gives.
#pragma once

#include <cstdint>

namespace disc_image::detail {

// Each loader assembles its value from single bytes by shifts, so neither the host's byte order
// nor the pointer's alignment matters; the caller guarantees that the full width is readable.
inline std::uint16_t load_be16(const unsigned char* bytes) {
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

inline std::uint32_t load_be32(const unsigned char* bytes) {
    // Widened before the shift: a byte promotes to signed int, where 0x80 << 24 would not fit.
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

inline std::uint64_t load_be64(const unsigned char* bytes) {
    return static_cast<std::uint64_t>(load_be32(bytes)) << 32 | load_be32(bytes + 4);
}

inline std::uint32_t load_le32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

inline std::uint64_t load_le64(const unsigned char* bytes) {
    // The first four bytes are the low half here, the high half in `load_be64`.
    return static_cast<std::uint64_t>(load_le32(bytes)) |
           static_cast<std::uint64_t>(load_le32(bytes + 4)) << 32;
}

}  // namespace disc_image::detail
