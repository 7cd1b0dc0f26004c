#pragma once
// The built-in window icon: a glowing orange ring on black.

#include <array>
#include <cstdint>

namespace ov::detail {

inline constexpr int default_icon_size = 64; // pixels on each side
inline constexpr int default_icon_pitch = default_icon_size * 4;

// 64 x 64 RGBA8, rows top down, red byte first, fully opaque. Constant data,
// built at compile time; any thread may read it.
extern const std::array<std::uint8_t, default_icon_size * default_icon_pitch> default_icon_rgba;

} // namespace ov::detail
