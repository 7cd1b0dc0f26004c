#pragma once
// Fields of file formats, little-endian (ZIP, DDS, VOC) and big-endian (PNG, JPEG,
// AIFF, FLAC), assembled byte by byte so the host's byte order does not
// matter. The caller keeps the bytes in range. Pure functions; any thread.

#include <cstdint>

namespace ov::detail {

inline std::uint16_t load_le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::uint32_t load_le24(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16;
}

inline std::uint32_t load_le32(const std::uint8_t* p) {
    return load_le24(p) | static_cast<std::uint32_t>(p[3]) << 24;
}

inline std::uint16_t load_be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

inline std::uint32_t load_be24(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]);
}

inline std::uint32_t load_be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | load_be24(p + 1);
}

} // namespace ov::detail
