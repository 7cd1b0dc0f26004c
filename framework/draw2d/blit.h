#pragma once
// Copies of a bitmap region into another bitmap: at natural size, skipping
// transparent pixels, or scaled.
//
// The destination decides the path (the target rule of bitmap.h). Into the
// screen bitmap or the bound render target, the clipped source region is
// drawn as a sprite quad (sprite.h: its refusals, blending and normal-map
// pass apply, and a render-target source is drawn as stored, which is upside
// down on OpenGL). Into any other bitmap, pixels are copied: plain 4-byte
// stores without blending, the destination position rounded half away from
// zero, and only pixels whose source and destination both lie inside their
// bitmaps. A source may then be the screen or the bound target, which is read
// back. Nothing is reported; null bitmaps draw nothing. Main-thread only.

#include "draw2d/bitmap.h"

namespace ov {

// The w x h region at (sx, sy) of `source` to (dx, dy) of `destination`.
// Copying within one memory bitmap goes row by row from the top, each row
// from the left, reading pixels that earlier rows may already have written.
void blit(Bitmap* source, Bitmap* destination, int sx, int sy, float dx, float dy, int w, int h);
// As blit, except that into a memory bitmap source pixels of alpha 0 are
// skipped and leave the destination as it was (on the GPU path blending
// hides them).
void masked_blit(Bitmap* source, Bitmap* destination, int sx, int sy, float dx, float dy, int w, int h);
// The sw x sh region at (sx, sy) scaled to dw x dh at (dx, dy): nearest-pixel
// sampling without filtering into a memory bitmap. Nothing when any size is
// below 1.
void stretch_blit(Bitmap* source, Bitmap* destination, int sx, int sy, int sw, int sh, float dx, float dy, int dw,
                  int dh);

} // namespace ov
