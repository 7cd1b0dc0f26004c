#pragma once
// Sprites: a bitmap, or a rectangular region of it, drawn as one textured
// quad. Sprites take no target: the quad goes to the renderer's 2D batch and
// lands in whatever is being drawn into (the bound render target, else the
// window), in drawing pixels, origin top left, y down. Angles are degrees and
// positive angles turn clockwise on the screen.
//
// Nothing is drawn, and nothing reported, for a null bitmap, the screen
// bitmap, the bitmap bound as the render target (a target cannot be drawn
// into itself), a drawing size that is not positive, a bitmap whose texture
// cannot be made current, or, during the normal-map pass, a bitmap without a
// normal map. During that pass each sprite draws its bitmap's normal map
// instead, and its vertices carry how the picture was turned and mirrored.
//
// Render-target bitmaps are stored bottom up on OpenGL: only draw_sprite
// compensates, every other sprite form (and the blits) draws them as stored.
// Everything here is main-thread only.

#include "core/renderer.h"
#include "draw2d/bitmap.h"
#include "draw2d/gl2d.h"

namespace ov {

// The whole bitmap at its own size, top-left corner at (x, y); upright on
// every back end, render targets included.
void draw_sprite(Bitmap* bitmap, float x, float y);
// The whole bitmap in the w x h box at (x, y); a negative w or h keeps the
// bitmap's width or height.
void draw_sprite_stretched(Bitmap* bitmap, float x, float y, int w, int h);
// As draw_sprite, mirrored left to right.
void draw_sprite_h_flip(Bitmap* bitmap, float x, float y);
// As draw_sprite, mirrored top to bottom.
void draw_sprite_v_flip(Bitmap* bitmap, float x, float y);
// The whole bitmap at its own size, centred on (cx, cy), turned about its centre.
void draw_sprite_rotated(Bitmap* bitmap, float cx, float cy, float degrees);
// As draw_sprite_rotated at size w x h; nothing for w or h below 1.
void draw_sprite_rotated_stretched(Bitmap* bitmap, float cx, float cy, float degrees, int w, int h);
// The source region (sx, sy, sw, sh) scaled into the box (dx, dy, dw, dh) and
// turned about the pivot, given in pixels from the box's top-left corner.
// Nothing for sw or sh below 1 or dw or dh of 0 or less.
void draw_sprite_region_rotated(Bitmap* bitmap, int sx, int sy, int sw, int sh, float dx, float dy, float dw, float dh,
                                float pivot_x, float pivot_y, float degrees);
// The source region scaled into the box (dx, dy, dw, dh), mirrored (flip_h,
// flip_v) and then transposed (swap_axes), the texture multiplied by the tint.
// Nothing for sw or sh below 1 or dw or dh of 0 or less.
void draw_sprite_region_flipped(Bitmap* bitmap, int sx, int sy, int sw, int sh, float dx, float dy, float dw, float dh,
                                bool flip_h, bool flip_v, bool swap_axes, Colour tint);

namespace detail {

// What a sprite of `bitmap` draws from, looked up once a sprite: the bitmap
// it samples now, with its texture current (the bitmap itself, or its normal
// map during the normal-map pass; null when the sprite is refused, see the
// top of this file), and the drawing area it lands in.
struct SpriteSource {
    Bitmap* drawn = nullptr;
    int width = 0;  // screen_width()
    int height = 0; // screen_height()
    bool normal_pass = false;
};
SpriteSource sprite_source(Bitmap* bitmap);

// A vertex of the colour (see VertexColour in draw2d/gl2d.h).
Vertex2D sprite_vertex(float x, float y, float u, float v, const VertexColour& colour);

// A sprite angle's rotation: θ = 3.1415927 × degrees / 180 in float. Turns
// the local offset (lx, ly) into (lx cos θ - ly sin θ, lx sin θ + ly cos θ).
struct SpriteTurn {
    float cos_theta = 1.0f;
    float sin_theta = 0.0f;

    // Upright sprites, the common case, keep the exact (1, 0) without a call.
    explicit SpriteTurn(float degrees) {
        if (degrees != 0.0f) turn(degrees);
    }
    float x(float lx, float ly) const { return lx * cos_theta - ly * sin_theta; }
    float y(float lx, float ly) const { return lx * sin_theta + ly * cos_theta; }

private:
    void turn(float degrees);
};

// Texture coordinates of the region (sx, sy, sw, sh) of a bitmap: sx / width
// to (sx + sw) / width and sy / height to (sy + sh) / height. Regions are not
// clipped; outside 0..1 the renderer's sampler decides. The whole bitmap is
// exactly 0..1.
struct RegionUv {
    float left = 0.0f;
    float right = 1.0f;
    float top = 0.0f;
    float bottom = 1.0f;
};
RegionUv region_uv(const Bitmap& bitmap, int sx, int sy, int sw, int sh);

// The four sprite vertices' transform colour during the normal-map pass:
// (cos φ · 0.5 + 0.5, sin φ · 0.5 + 0.5, m, -1), where the texture is turned
// on screen by φ after a mirror of its y axis when `y_mirrored` (m = 0).
VertexColour normal_transform_colour(float cos_phi, float sin_phi, bool y_mirrored);

// The region (sx, sy, sw, sh) of `bitmap` as an axis-aligned quad with its
// top-left corner at (dx, dy), dw x dh pixels (a negative dw or dh takes sw or
// sh), optionally mirrored; white, or the transform colour in the normal-map
// pass. The sprite refusals apply. Shared by the sprites, the blits and the
// mouse cursor.
void draw_textured_quad(Bitmap* bitmap, int sx, int sy, int sw, int sh, float dx, float dy, int dw, int dh,
                        bool mirror_h, bool mirror_v);

} // namespace detail
} // namespace ov
