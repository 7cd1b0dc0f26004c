/*
 * Overwrites each pixel's fourth byte in place and leaves its colour bytes untouched.
 */
#include "core/window_read_back.h"

namespace ov::detail {

void make_opaque(std::uint8_t* rgba, std::size_t pixel_count) {
    constexpr std::size_t bytes_per_pixel = 4;
    for (std::size_t i = 0; i < pixel_count; ++i) rgba[i * bytes_per_pixel + 3] = 255;
}

} // namespace ov::detail
