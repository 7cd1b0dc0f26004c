// Sprite batches as triangle lists, and draw_sprite_ex through a batch of one.

#include "draw2d/sprite_batch.h"

#include "core/display.h"
#include "draw2d/gl2d.h"
#include "draw2d/sprite.h"

#include <algorithm>
#include <cstddef>

namespace ov {
namespace {

using detail::Vertex2D;

constexpr std::size_t vertices_per_sprite = 6;

// Writes the sprite's two triangles (TL, TR, BR) and (TL, BR, BL) at `out`.
void write_sprite(const Bitmap& drawn, const SpriteInstance& sprite, bool normal_pass, Vertex2D* out) {
    const bool whole = sprite.src_w < 1 || sprite.src_h < 1;
    const int sx = whole ? 0 : sprite.src_x;
    const int sy = whole ? 0 : sprite.src_y;
    const int sw = whole ? drawn.width : sprite.src_w;
    const int sh = whole ? drawn.height : sprite.src_h;
    const detail::RegionUv uv = detail::region_uv(drawn, sx, sy, sw, sh);
    const float a = static_cast<float>(sw) * sprite.scale_x / 2.0f;
    const float b = static_cast<float>(sh) * sprite.scale_y / 2.0f;
    const detail::SpriteTurn turn(sprite.angle);

    detail::VertexColour colour;
    if (normal_pass) {
        // A negative x scale is a y mirror and a half turn.
        const float flip = sprite.scale_x < 0.0f ? -1.0f : 1.0f;
        const bool y_mirrored = (sprite.scale_x < 0.0f) != (sprite.scale_y < 0.0f);
        colour = detail::normal_transform_colour(flip * turn.cos_theta, flip * turn.sin_theta, y_mirrored);
    } else {
        colour = detail::vertex_colour(sprite.tint);
    }
    const auto corner = [&](float lx, float ly, float u, float v) {
        return detail::sprite_vertex(sprite.x + turn.x(lx, ly), sprite.y + turn.y(lx, ly), u, v, colour);
    };
    const Vertex2D tl = corner(-a, -b, uv.left, uv.top);
    const Vertex2D br = corner(a, b, uv.right, uv.bottom);
    out[0] = tl;
    out[1] = corner(a, -b, uv.right, uv.top);
    out[2] = br;
    out[3] = tl;
    out[4] = br;
    out[5] = corner(-a, b, uv.left, uv.bottom);
}

// One submission of `count` sprites: written straight into the renderer's
// batch, or, when it offers no room there, into a per-thread list that keeps
// its storage between calls and is then submitted.
void submit_sprites(const Bitmap& drawn, const SpriteInstance* sprites, std::size_t count) {
    const bool normal_pass = detail::normal_pass_active();
    const std::size_t vertex_count = vertices_per_sprite * count;
    const int submitted = static_cast<int>(vertex_count);
    Vertex2D* out = detail::gl2d_append_triangles(submitted, drawn.texture);
    const bool staged_here = out == nullptr;
    thread_local std::vector<Vertex2D> staged;
    if (staged_here) {
        staged.resize(vertex_count);
        out = staged.data();
    }
    for (std::size_t i = 0; i < count; ++i) {
        write_sprite(drawn, sprites[i], normal_pass, out + vertices_per_sprite * i);
    }
    if (staged_here) {
        detail::gl2d_submit(detail::PrimitiveType::Triangles, out, submitted, drawn.texture);
    }
}

} // namespace

void draw_sprite_batch(Bitmap* bitmap, const std::vector<SpriteInstance>& sprites) {
    if (sprites.empty()) {
        return;
    }
    // sprite_texture also refuses bitmaps without a positive size.
    Bitmap* drawn = detail::sprite_texture(bitmap);
    if (!drawn) {
        return;
    }
    detail::gl2d_prepare(screen_width(), screen_height(), drawn);
    for (std::size_t first = 0; first < sprites.size(); first += sprite_batch_chunk) {
        const std::size_t count = std::min<std::size_t>(sprite_batch_chunk, sprites.size() - first);
        submit_sprites(*drawn, sprites.data() + first, count);
    }
}

void draw_sprite_ex(Bitmap* bitmap, const SpriteParams& params) {
    if (!bitmap) {
        return;
    }
    // Made on the thread's first call and kept until the thread ends.
    thread_local std::vector<SpriteInstance> single(1);

    const bool region = params.src_w >= 1 && params.src_h >= 1;
    const float rw = static_cast<float>(region ? params.src_w : bitmap->width);
    const float rh = static_cast<float>(region ? params.src_h : bitmap->height);
    // The centre's offset from the pivot, turned with the sprite, so the
    // pivot stays at (x, y); flips then mirror in place about the centre.
    constexpr float centre = 0.5f;
    const float ox = (centre - params.pivot_x) * rw * params.scale_x;
    const float oy = (centre - params.pivot_y) * rh * params.scale_y;
    const detail::SpriteTurn turn(params.angle);

    SpriteInstance& sprite = single.front();
    sprite.x = params.x + turn.x(ox, oy);
    sprite.y = params.y + turn.y(ox, oy);
    sprite.scale_x = params.flip_x ? -params.scale_x : params.scale_x;
    sprite.scale_y = params.flip_y ? -params.scale_y : params.scale_y;
    sprite.angle = params.angle;
    sprite.src_x = params.src_x;
    sprite.src_y = params.src_y;
    sprite.src_w = params.src_w;
    sprite.src_h = params.src_h;
    sprite.tint = params.tint;
    draw_sprite_batch(bitmap, single);
}

} // namespace ov
