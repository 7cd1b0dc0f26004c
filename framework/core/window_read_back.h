#pragma once
// What every back end does to pixels it reads back from the window.

#include <cstddef>
#include <cstdint>

namespace ov::detail {

// Sets the alpha of `pixel_count` RGBA8 pixels to 255. Reads of the window
// (render target 0) go through it on every back end: the window has no
// alpha, whatever the blending left in the image behind it. Any thread.
void make_opaque(std::uint8_t* rgba, std::size_t pixel_count);

} // namespace ov::detail
