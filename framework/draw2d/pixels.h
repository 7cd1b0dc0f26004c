#pragma once
// Whole pixels of a bitmap: setting and reading one, and clearing all.
//
// The target rule of bitmap.h decides the path. On the screen bitmap or the
// bound render target the work goes to the renderer (a point, a clear) and
// lands in whatever is bound. On any other bitmap the CPU pixels change:
// plain stores of the colour's four bytes, no blending, and the texture is
// refreshed when the bitmap is next drawn or bound. Nothing here reports an
// error of its own; when the CPU pixels cannot be made current (a
// block-compressed bitmap, no memory) the call does nothing and that reason
// stays in the last error. Main-thread only.

#include "draw2d/bitmap.h"

namespace ov {

// The colour getpixel answers when it has no pixel to read.
inline constexpr Colour no_pixel_colour{0, 0, 0, 255};

// Nothing outside 0 <= x < width, 0 <= y < height of `target`.
void putpixel(Bitmap* target, int x, int y, Colour colour);
// The pixel's four bytes, read from the CPU pixels (the screen and a bound
// render target are read back, the screen on every call, so reading the
// screen pixel by pixel is slow); no_pixel_colour for a null bitmap, a pixel
// outside it or pixels that cannot be read.
Colour getpixel(Bitmap* bitmap, int x, int y);
// Every pixel of the bitmap; on the screen or the bound target, whatever is
// bound is cleared.
void clear_to_colour(Bitmap* target, Colour colour);

} // namespace ov
