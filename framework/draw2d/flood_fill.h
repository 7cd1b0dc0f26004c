#pragma once
// Filling a connected region of one colour.

#include "draw2d/bitmap.h"

namespace ov {

// Sets every pixel four-connected to (x, y) that has the start pixel's colour
// (all four bytes) to `colour`; diagonal neighbours are not connected. Works
// on the CPU pixels whatever the bitmap is: on the screen bitmap only its
// read-back copy changes and nothing shown does. A render-target bitmap gets
// its texture refreshed at once. Nothing for a null bitmap, a start outside
// it, unreadable pixels, or a start pixel already in `colour` (no flag
// changes then). Costs a few steps per filled pixel. Main-thread only.
void flood_fill(Bitmap* bitmap, int x, int y, Colour colour);

} // namespace ov
