#pragma once
// Makes exact ties on the Vulkan back end fall where OpenGL puts them.
//
// 2D drawing keeps y pointing up through a flipped viewport, so each back end
// sees the picture mirrored against the other's rasteriser, and whatever
// rule breaks an exact tie (a line along a pixel boundary, an edge through
// a pixel centre, a texture coordinate on a texel boundary) picks the other
// side: a line at y = 58.0 lands on row 58 on OpenGL and on row 57 here.
// Moving the picture down by one sub-pixel step of the rasteriser, far below
// anything visible, turns every such tie the way OpenGL resolves it.

#include <array>
#include <cstdint>

namespace ov::detail {

// `projection` (column-major, 16 floats) followed by a move of one
// sub-pixel step (1 / 2^subpixel_bits of a pixel) towards the bottom of a
// flipped-viewport target `height` pixels high. Keeps no state; any thread.
std::array<float, 16> tie_nudged_projection(const float* projection, std::uint32_t height, std::uint32_t subpixel_bits);

} // namespace ov::detail
