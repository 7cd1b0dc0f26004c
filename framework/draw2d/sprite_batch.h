#pragma once
// Sprite batches: many sprites of one bitmap in as few submissions as
// possible, each turned and scaled about its centre; and draw_sprite_ex, one
// sprite placed by a pivot. The sprite rules of sprite.h apply (where the
// quads land, what is refused, the normal-map pass). Main-thread only.

#include "draw2d/bitmap.h"

#include <cstdint>
#include <vector>

namespace ov {

// One sprite of a batch.
struct SpriteInstance {
    float x = 0.0f; // centre, drawing pixels
    float y = 0.0f;
    float scale_x = 1.0f; // a negative factor mirrors the sprite about its centre
    float scale_y = 1.0f;
    float angle = 0.0f; // degrees, clockwise on the screen
    // Source region in bitmap pixels; the whole bitmap when src_w or src_h is below 1.
    std::int32_t src_x = 0;
    std::int32_t src_y = 0;
    std::int32_t src_w = 0;
    std::int32_t src_h = 0;
    Colour tint{255, 255, 255, 255}; // multiplied into the texture
};

// The placement of draw_sprite_ex.
struct SpriteParams {
    float x = 0.0f; // where the pivot lands
    float y = 0.0f;
    // The pivot as a fraction of the scaled sprite: (0, 0) top left, (1, 1) bottom right.
    float pivot_x = 0.0f;
    float pivot_y = 0.0f;
    float scale_x = 1.0f;
    float scale_y = 1.0f;
    float angle = 0.0f;  // degrees, about the pivot
    bool flip_x = false; // mirrors in place about the sprite's centre
    bool flip_y = false;
    std::int32_t src_x = 0;
    std::int32_t src_y = 0;
    std::int32_t src_w = 0; // whole bitmap unless both src_w and src_h are 1 or more
    std::int32_t src_h = 0;
    Colour tint{255, 255, 255, 255};
};

// Sprites per submission of a batch (one 80-byte quad each, 640 KiB; as
// triangle lists, six vertices each: 49,152 vertices).
inline constexpr int sprite_batch_chunk = 8192;

// Every instance in order, all from `bitmap`, as submissions of at most
// sprite_batch_chunk quads, each drawn as two triangles. Nothing for an empty
// list. The quads are written into a per-thread list kept between calls: once
// warm, a call allocates nothing.
void draw_sprite_batch(Bitmap* bitmap, const std::vector<SpriteInstance>& sprites);
// One sprite through the batch. The instance list it uses is per thread and
// made once, so a thread's later calls allocate no list.
void draw_sprite_ex(Bitmap* bitmap, const SpriteParams& params);

} // namespace ov
