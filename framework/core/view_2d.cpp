/*
 * Maps virtual pixels into clip space with a column-major matrix and turns a clip rectangle into a
 * whole-pixel scissor. The two paths share no code, so drawing and clipping line up only if the
 * caller gives both the same offset and view size. Scissor edges pass through truncate_to_int
 * before being clamped to the area as integers.
 */
#include "core/view_2d.h"

#include <algorithm>

namespace ov::detail {
namespace {

// Pixels of the area per virtual pixel along one axis.
float pixel_scale(std::int32_t area, std::int32_t view) {
    return view >= 1 ? static_cast<float>(area) / static_cast<float>(view) : 1.0f;
}

} // namespace

Projection2D projection_2d_for(std::int32_t width, std::int32_t height, float offset_x, float offset_y) {
    Projection2D m{};
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    m[0] = width >= 1 ? 2.0f / w : 0.0f;
    m[5] = height >= 1 ? -2.0f / h : 0.0f;
    m[10] = -1.0f;
    // With width 800 and offset 40 this is 0.1 - 1 = -0.9, where x = 0 lands.
    m[12] = width >= 1 ? 2.0f * offset_x / w - 1.0f : -1.0f;
    m[13] = height >= 1 ? 1.0f - 2.0f * offset_y / h : 1.0f;
    m[15] = 1.0f;
    return m;
}

Projection2D moved_down(const float* projection, float pixels, std::uint32_t target_height) {
    Projection2D m{};
    std::copy(projection, projection + m.size(), m.begin());
    if (target_height == 0) return m;
    // y' = y - t w, with t the move in normalised units (2 / height per pixel).
    const float t = 2.0f * pixels / static_cast<float>(target_height);
    // Subtracting a multiple of the w row keeps the shift at t after the divide by w, whatever w
    // is.
    for (int column = 0; column < 4; ++column) m[column * 4 + 1] -= t * m[column * 4 + 3];
    return m;
}

std::int32_t truncate_to_int(float value) {
    if (!(value == value)) return 0;
    // Casting a float outside the int range is undefined, so the clamp must come first.
    constexpr float int_limit = 2147483520.0f; // the largest float below 2^31
    return static_cast<std::int32_t>(std::clamp(value, -int_limit, int_limit));
}

PixelRect clip_to_pixels(const ClipRect2D& clip, float offset_x, float offset_y, Size2D view, Size2D area) {
    const std::int32_t area_w = std::max(area.width, 0);
    const std::int32_t area_h = std::max(area.height, 0);
    const float sx = pixel_scale(area_w, view.width);
    const float sy = pixel_scale(area_h, view.height);
    PixelRect rect;
    rect.left = std::clamp(truncate_to_int((clip.x + offset_x) * sx), 0, area_w);
    rect.top = std::clamp(truncate_to_int((clip.y + offset_y) * sy), 0, area_h);
    // An edge at 10.0 stays 10, while 10.25 becomes 11.249 and truncates to 11.
    const std::int32_t right = truncate_to_int((clip.x + clip.width + offset_x) * sx + clip_edge_round_up);
    const std::int32_t bottom = truncate_to_int((clip.y + clip.height + offset_y) * sy + clip_edge_round_up);
    // left is already within 0 and area_w, so the bounds are ordered and an inverted clip gives
    // width 0.
    rect.width = std::clamp(right, rect.left, area_w) - rect.left;
    rect.height = std::clamp(bottom, rect.top, area_h) - rect.top;
    return rect;
}

} // namespace ov::detail
