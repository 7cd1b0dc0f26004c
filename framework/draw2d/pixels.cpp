// Pixel access and clearing on both paths.

#include "draw2d/pixels.h"

#include "core/display.h"
#include "draw2d/gl2d.h"

#include <cstring>

namespace ov {
namespace {

// Each call works on one of two stores: the renderer, when draws_on_gpu says so, or the bitmap's
// own RAM bytes. The RAM path calls ensure_ram_pixels before touching a byte and gives up if that
// fails. Both writers then set cpu_newer, which marks the RAM copy as ahead of the texture.
// Reading has no renderer branch and takes the RAM pixels for every bitmap.
constexpr float pixel_centre = 0.5f;

} // namespace

void putpixel(Bitmap* target, int x, int y, Colour colour) {
    if (!target) {
        return;
    }
    if (detail::draws_on_gpu(target)) {
        if (!detail::contains_pixel(*target, x, y)) {
            return;
        }
        detail::gl2d_prepare(screen_width(), screen_height(), nullptr);
        // Pixel 3 is submitted at 3.5, inside the pixel rather than on the edge it shares with
        // pixel 2.
        const detail::Vertex2D point = detail::vertex_2d(static_cast<float>(x) + pixel_centre,
                                                         static_cast<float>(y) + pixel_centre, 0.0f, 0.0f, colour);
        detail::gl2d_submit(detail::PrimitiveType::Points, &point, 1, 0);
        return;
    }
    if (!detail::ensure_ram_pixels(target) || !detail::contains_pixel(*target, x, y)) {
        return;
    }
    detail::write_pixel(*target, x, y, colour);
    target->cpu_newer = true;
}

Colour getpixel(Bitmap* bitmap, int x, int y) {
    // Null is not tested here, so ensure_ram_pixels has to run first: contains_pixel dereferences
    // the bitmap.
    if (!detail::ensure_ram_pixels(bitmap) || !detail::contains_pixel(*bitmap, x, y)) {
        return no_pixel_colour;
    }
    return detail::read_pixel(*bitmap, x, y);
}

void clear_to_colour(Bitmap* target, Colour colour) {
    if (!target) {
        return;
    }
    if (detail::draws_on_gpu(target)) {
        // Clears whatever is bound and marks a bound target's GPU copy newer.
        clear_render_target(colour);
        return;
    }
    if (!detail::ensure_ram_pixels(target)) {
        return;
    }
    // One row pixel by pixel, then whole-row copies.
    const std::size_t row_bytes = static_cast<std::size_t>(target->width) * bitmap_bytes_per_pixel;
    std::uint8_t* first = target->pixels.data();
    for (std::size_t offset = 0; offset < row_bytes; offset += sizeof colour) {
        std::memcpy(first + offset, &colour, sizeof colour);
    }
    // Starts at 1 because row 0 is the source, and memcpy must not overlap.
    for (std::size_t row = 1; row < static_cast<std::size_t>(target->height); ++row) {
        std::memcpy(first + row * row_bytes, first, row_bytes);
    }
    target->cpu_newer = true;
}

} // namespace ov
