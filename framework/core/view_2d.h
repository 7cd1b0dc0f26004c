#pragma once
// How a back end maps the 2D virtual screen onto its pixels: the projection
// of virtual pixels into clip space, and the clip rectangle as a scissor in
// whole pixels. Keeps no state; any thread.

#include "core/renderer.h"

#include <array>
#include <cstdint>

namespace ov::detail {

// 16 floats, column-major.
using Projection2D = std::array<float, 16>;

// Virtual pixel (x, y), origin top left and y down, lands at clip
// (2 (x + offset_x) / width - 1, 1 - 2 (y + offset_y) / height). A size
// below 1 zeroes its scale.
Projection2D projection_2d_for(std::int32_t width, std::int32_t height, float offset_x, float offset_y);

// `projection` followed by a move of `pixels` towards the bottom of a target
// `target_height` pixels high (clip y pointing up); unchanged for a height of
// 0. A back end whose rasteriser breaks exact ties the other way passes a
// sub-pixel step here.
Projection2D moved_down(const float* projection, float pixels, std::uint32_t target_height);

// Rounds a scaled right or bottom clip edge up unless it is (nearly) whole.
inline constexpr float clip_edge_round_up = 0.999f;

// Truncates toward zero like a cast, saturating at the int range (NaN gives
// 0), so an absurd clip rectangle cannot overflow the conversion.
std::int32_t truncate_to_int(float value);

struct Size2D {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// A scissor in whole pixels, origin top left; never outside its area.
struct PixelRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// `clip`, in pixels of a `view` virtual screen moved by the screen offset,
// as a scissor of the `area` pixels that screen is drawn over: each virtual
// pixel is area / view pixels (1 for a view size below 1); left and top
// truncated, right and bottom rounded up, all kept inside the area.
PixelRect clip_to_pixels(const ClipRect2D& clip, float offset_x, float offset_y, Size2D view, Size2D area);

} // namespace ov::detail
