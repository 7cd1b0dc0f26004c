#pragma once
// The CPU branch of the solid-colour shapes of draw.h: integer pixel work in
// the CPU pixels of a memory bitmap (any bitmap that is neither the screen nor
// the bound render target). Each point is a plain 4-byte store, skipped when
// outside the bitmap; there is no blending and no antialiasing, and the values
// the rasterisers round are rounded half away from zero. After each shape (each
// segment of arcs and splines) a render-target bitmap with newer CPU pixels is
// uploaded, so an unbound render target shows the drawing at once.
//
// The public functions check their arguments (null bitmap, negative radii,
// null points) before they get here. Main thread.

#include "draw2d/bitmap.h"
#include "draw2d/draw_geometry.h"

#include <cstdint>

namespace ov::detail {

// Stores pixels into a memory bitmap's CPU copy, which it makes current
// (ensure_ram_pixels) at the first point and then reuses. When the copy cannot
// be made current every store is skipped and the last error says why. Each
// store sets the bitmap's cpu_newer.
class PixelWriter {
public:
    explicit PixelWriter(Bitmap* bitmap) : bitmap_(bitmap) {}

    // One pixel; nothing outside the bitmap.
    void plot(std::int64_t x, std::int64_t y, Colour colour);
    // Pixels x0...x1 (both included) of row y, clipped to the bitmap.
    void span(std::int64_t x0, std::int64_t x1, std::int64_t y, Colour colour);
    // Makes the CPU copy current now, as a first plotted point would even
    // outside the bitmap. Filled shapes that always plot points call it before
    // their clipped scan, which may store nothing. False when it cannot be.
    bool ready();

private:
    void store(std::int64_t x, std::int64_t y, Colour colour);

    enum class State { Unchecked, Current, Unavailable };
    Bitmap* bitmap_;
    State state_ = State::Unchecked;
};

// Uploads a render-target bitmap whose CPU pixels are newer than its texture.
void refresh_render_target(Bitmap* bitmap);

void raster_rectfill(Bitmap* bitmap, float x1, float y1, float x2, float y2, Colour colour);
void raster_rect(Bitmap* bitmap, float x1, float y1, float x2, float y2, Colour colour, float thickness);
void raster_line(Bitmap* bitmap, float x1, float y1, float x2, float y2, Colour colour, float thickness);
void raster_triangle(Bitmap* bitmap, float x1, float y1, float x2, float y2, float x3, float y3, Colour colour,
                     float thickness);
void raster_trianglefill(Bitmap* bitmap, float x1, float y1, float x2, float y2, float x3, float y3, Colour colour);
void raster_circlefill(Bitmap* bitmap, float cx, float cy, float r, Colour colour);
// The outline of a circle too (rx = ry).
void raster_ellipse(Bitmap* bitmap, float cx, float cy, float rx, float ry, Colour colour, float thickness);
void raster_ellipsefill(Bitmap* bitmap, float cx, float cy, float rx, float ry, Colour colour);
void raster_arc(Bitmap* bitmap, float cx, float cy, float radius, const ArcSegments& arc, Colour colour,
                float thickness);
void raster_spline(Bitmap* bitmap, const float points[8], Colour colour, float thickness);

} // namespace ov::detail
