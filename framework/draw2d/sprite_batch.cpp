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
constexpr std::size_t chunk_vertices = vertices_per_sprite * sprite_batch_chunk;

void submit_triangles(const Bitmap& drawn, std::vector<Vertex2D>& vertices) {
    detail::gl2d_submit(detail::PrimitiveType::Triangles, vertices.data(), static_cast<int>(vertices.size()),
                        drawn.texture);
    vertices.clear();
}

// Appends the sprite's two triangles (TL, TR, BR) and (TL, BR, BL).
void append_sprite(const Bitmap& drawn, const SpriteInstance& sprite, std::vector<Vertex2D>& out) {
    const bool whole = sprite.src_w < 1 || sprite.src_h < 1;
    const int sx = whole ? 0 : sprite.src_x;
    const int sy = whole ? 0 : sprite.src_y;
    const int sw = whole ? drawn.width : sprite.src_w;
    const int sh = whole ? drawn.height : sprite.src_h;
    const detail::RegionUv uv = detail::region_uv(drawn, sx, sy, sw, sh);
    const float a = static_cast<float>(sw) * sprite.scale_x / 2.0f;
    const float b = static_cast<float>(sh) * sprite.scale_y / 2.0f;
    const detail::SpriteTurn turn(sprite.angle);

    detail::VertexColour colour = detail::vertex_colour(sprite.tint);
    if (detail::normal_pass_active()) {
        // A negative x scale is a y mirror and a half turn.
        const float flip = sprite.scale_x < 0.0f ? -1.0f : 1.0f;
        const bool y_mirrored = (sprite.scale_x < 0.0f) != (sprite.scale_y < 0.0f);
        colour = detail::normal_transform_colour(flip * turn.cos_theta, flip * turn.sin_theta, y_mirrored);
    }
    const auto corner = [&](float lx, float ly, float u, float v) {
        return detail::sprite_vertex(sprite.x + turn.x(lx, ly), sprite.y + turn.y(lx, ly), u, v, colour);
    };
    const Vertex2D tl = corner(-a, -b, uv.left, uv.top);
    const Vertex2D tr = corner(a, -b, uv.right, uv.top);
    const Vertex2D br = corner(a, b, uv.right, uv.bottom);
    const Vertex2D bl = corner(-a, b, uv.left, uv.bottom);
    out.insert(out.end(), {tl, tr, br, tl, br, bl});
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
    std::vector<Vertex2D> vertices;
    vertices.reserve(std::min(vertices_per_sprite * sprites.size(), chunk_vertices));
    detail::gl2d_prepare(screen_width(), screen_height(), drawn);
    for (const SpriteInstance& sprite : sprites) {
        append_sprite(*drawn, sprite, vertices);
        if (vertices.size() >= chunk_vertices) {
            submit_triangles(*drawn, vertices);
        }
    }
    if (!vertices.empty()) {
        submit_triangles(*drawn, vertices);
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
