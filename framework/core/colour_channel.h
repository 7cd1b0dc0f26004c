#pragma once
// A colour channel's byte as the float that clears, vertices and shader
// records take: the byte divided by 255, so 0 to 1. Any thread.

namespace ov::detail {

// The byte that stands for a full channel (1.0).
inline constexpr float colour_channel_max = 255.0f;

inline constexpr float channel_float(unsigned char byte) {
    return static_cast<float>(byte) / colour_channel_max;
}

} // namespace ov::detail
