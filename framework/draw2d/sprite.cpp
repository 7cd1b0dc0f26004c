// Single sprites: each builds its four vertices in fixed storage and submits
// them as one triangle fan.

#include "draw2d/sprite.h"

#include "core/display.h"
#include "draw2d/gl2d.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

namespace ov {
namespace {

using detail::sprite_vertex;
using detail::Vertex2D;
using detail::VertexColour;
using Quad = std::array<Vertex2D, 4>;

constexpr float pi = std::numbers::pi_v<float>;
constexpr float half_turn_degrees = 180.0f;
// Alpha of the transform colour: marks normal-map vertices for the 2D shader.
constexpr float normal_vertex_alpha = -1.0f;

// Prepares the 2D batch for the accepted source and submits the quad as one
// triangle fan.
void submit_quad(const detail::SpriteSource& source, const Quad& corners) {
    detail::gl2d_prepare_and_submit(source.width, source.height, *source.drawn, detail::PrimitiveType::TriangleFan,
                                    corners.data(), static_cast<int>(corners.size()));
}

// The axis-aligned quad of draw_textured_quad once the sprite is accepted.
void submit_region_quad(const detail::SpriteSource& source, int sx, int sy, int sw, int sh, float dx, float dy, int dw,
                        int dh, bool mirror_h, bool mirror_v) {
    detail::RegionUv uv = detail::region_uv(*source.drawn, sx, sy, sw, sh);
    if (mirror_h) {
        std::swap(uv.left, uv.right);
    }
    if (mirror_v) {
        std::swap(uv.top, uv.bottom);
    }
    const float x1 = dx + static_cast<float>(dw < 0 ? sw : dw);
    const float y1 = dy + static_cast<float>(dh < 0 ? sh : dh);
    // A left-right mirror is the picture turned half a turn after a y mirror.
    const VertexColour colour =
        source.normal_pass ? detail::normal_transform_colour(mirror_h ? -1.0f : 1.0f, 0.0f, mirror_h != mirror_v)
                           : detail::white_vertex_colour;
    const Quad corners = {
        sprite_vertex(dx, dy, uv.left, uv.top, colour), sprite_vertex(x1, dy, uv.right, uv.top, colour),
        sprite_vertex(x1, y1, uv.right, uv.bottom, colour), sprite_vertex(dx, y1, uv.left, uv.bottom, colour)};
    submit_quad(source, corners);
}

// The whole sampled bitmap as an axis-aligned quad (see submit_region_quad).
void draw_whole_bitmap(Bitmap* bitmap, float x, float y, int w, int h, bool mirror_h, bool mirror_v) {
    if (const detail::SpriteSource source = detail::sprite_source(bitmap); source.drawn) {
        const Bitmap& drawn = *source.drawn;
        submit_region_quad(source, 0, 0, drawn.width, drawn.height, x, y, w, h, mirror_h, mirror_v);
    }
}

// The colour of a turned sprite: white, or the turn in the normal-map pass.
VertexColour turned_colour(const detail::SpriteSource& source, const detail::SpriteTurn& turn) {
    return source.normal_pass ? detail::normal_transform_colour(turn.cos_theta, turn.sin_theta, false)
                              : detail::white_vertex_colour;
}

// The whole bitmap, w x h (a negative size takes the drawn bitmap's), centred
// on (cx, cy) and turned about its centre.
void draw_textured_quad_rotated(Bitmap* bitmap, float cx, float cy, float degrees, int w, int h) {
    const detail::SpriteSource source = detail::sprite_source(bitmap);
    if (!source.drawn) {
        return;
    }
    const float a = static_cast<float>(w < 0 ? source.drawn->width : w) / 2.0f;
    const float b = static_cast<float>(h < 0 ? source.drawn->height : h) / 2.0f;
    const detail::SpriteTurn turn(degrees);
    const VertexColour colour = turned_colour(source, turn);
    const auto corner = [&](float lx, float ly, float u, float v) {
        return sprite_vertex(cx + turn.x(lx, ly), cy + turn.y(lx, ly), u, v, colour);
    };
    submit_quad(source, {corner(-a, -b, 0.0f, 0.0f), corner(a, -b, 1.0f, 0.0f), corner(a, b, 1.0f, 1.0f),
                         corner(-a, b, 0.0f, 1.0f)});
}

// sprite_source for the region forms, which also refuse an empty region or box.
detail::SpriteSource region_sprite_source(Bitmap* bitmap, int sw, int sh, float dw, float dh) {
    return sw >= 1 && sh >= 1 && dw > 0.0f && dh > 0.0f ? detail::sprite_source(bitmap) : detail::SpriteSource{};
}

} // namespace

void draw_sprite(Bitmap* bitmap, float x, float y) {
    const detail::SpriteSource source = detail::sprite_source(bitmap);
    if (!source.drawn) {
        return;
    }
    const Bitmap& drawn = *source.drawn;
    // OpenGL stores render targets bottom up.
    const bool bottom_up = drawn.render_target != 0 && graphics_backend() == GraphicsBackend::OpenGL;
    submit_region_quad(source, 0, 0, drawn.width, drawn.height, x, y, -1, -1, false, bottom_up);
}

void draw_sprite_stretched(Bitmap* bitmap, float x, float y, int w, int h) {
    draw_whole_bitmap(bitmap, x, y, w, h, false, false);
}

void draw_sprite_h_flip(Bitmap* bitmap, float x, float y) {
    draw_whole_bitmap(bitmap, x, y, -1, -1, true, false);
}

void draw_sprite_v_flip(Bitmap* bitmap, float x, float y) {
    draw_whole_bitmap(bitmap, x, y, -1, -1, false, true);
}

void draw_sprite_rotated(Bitmap* bitmap, float cx, float cy, float degrees) {
    draw_textured_quad_rotated(bitmap, cx, cy, degrees, -1, -1);
}

void draw_sprite_rotated_stretched(Bitmap* bitmap, float cx, float cy, float degrees, int w, int h) {
    if (w < 1 || h < 1) {
        return;
    }
    draw_textured_quad_rotated(bitmap, cx, cy, degrees, w, h);
}

void draw_sprite_region_rotated(Bitmap* bitmap, int sx, int sy, int sw, int sh, float dx, float dy, float dw, float dh,
                                float pivot_x, float pivot_y, float degrees) {
    const detail::SpriteSource source = region_sprite_source(bitmap, sw, sh, dw, dh);
    if (!source.drawn) {
        return;
    }
    const detail::RegionUv uv = detail::region_uv(*source.drawn, sx, sy, sw, sh);
    const detail::SpriteTurn turn(degrees);
    const VertexColour colour = turned_colour(source, turn);
    const float px = dx + pivot_x;
    const float py = dy + pivot_y;
    const auto corner = [&](float lx, float ly, float u, float v) {
        return sprite_vertex(px + turn.x(lx, ly), py + turn.y(lx, ly), u, v, colour);
    };
    submit_quad(source, {corner(-pivot_x, -pivot_y, uv.left, uv.top), corner(dw - pivot_x, -pivot_y, uv.right, uv.top),
                         corner(dw - pivot_x, dh - pivot_y, uv.right, uv.bottom),
                         corner(-pivot_x, dh - pivot_y, uv.left, uv.bottom)});
}

void draw_sprite_region_flipped(Bitmap* bitmap, int sx, int sy, int sw, int sh, float dx, float dy, float dw, float dh,
                                bool flip_h, bool flip_v, bool swap_axes, Colour tint) {
    const detail::SpriteSource source = region_sprite_source(bitmap, sw, sh, dw, dh);
    if (!source.drawn) {
        return;
    }
    const detail::RegionUv uv = detail::region_uv(*source.drawn, sx, sy, sw, sh);
    // A top-bottom flip is a y mirror and a left-right flip a y mirror and a
    // half turn; a transpose is a y mirror and a quarter turn, so swapping the
    // axes turns the picture a quarter further and toggles the mirror.
    VertexColour colour = detail::vertex_colour(tint);
    if (source.normal_pass) {
        const bool one_flip = flip_h != flip_v;
        colour = swap_axes ? detail::normal_transform_colour(0.0f, flip_v ? -1.0f : 1.0f, !one_flip)
                           : detail::normal_transform_colour(flip_h ? -1.0f : 1.0f, 0.0f, one_flip);
    }
    const auto corner = [&](float x, float y, bool right, bool bottom) {
        bool a = flip_h ? !right : right;
        bool b = flip_v ? !bottom : bottom;
        if (swap_axes) {
            std::swap(a, b);
        }
        return sprite_vertex(x, y, a ? uv.right : uv.left, b ? uv.bottom : uv.top, colour);
    };
    const float x1 = dx + dw;
    const float y1 = dy + dh;
    submit_quad(source, {corner(dx, dy, false, false), corner(x1, dy, true, false), corner(x1, y1, true, true),
                         corner(dx, y1, false, true)});
}

namespace detail {

SpriteSource sprite_source(Bitmap* bitmap) {
    SpriteSource source;
    if (!bitmap || draws_on_gpu(bitmap)) {
        return source;
    }
    source.width = screen_width();
    source.height = screen_height();
    if (source.width <= 0 || source.height <= 0) {
        return source;
    }
    source.normal_pass = normal_pass_active();
    if (!source.normal_pass) {
        // prepare_texture_source without its second look at the target.
        source.drawn = texture_current(*bitmap) || upload_bitmap(bitmap) ? bitmap : nullptr;
        return source;
    }
    Bitmap* normal_map = bitmap->normal_map;
    source.drawn = prepare_texture_source(normal_map) ? normal_map : nullptr;
    return source;
}

Vertex2D sprite_vertex(float x, float y, float u, float v, const VertexColour& colour) {
    return {x, y, u, v, colour[0], colour[1], colour[2], colour[3]};
}

void SpriteTurn::turn(float degrees) {
    const float theta = pi * degrees / half_turn_degrees;
    cos_theta = std::cos(theta);
    sin_theta = std::sin(theta);
}

RegionUv region_uv(const Bitmap& bitmap, int sx, int sy, int sw, int sh) {
    // What the divisions give for it, without them.
    if (sx == 0 && sy == 0 && sw == bitmap.width && sh == bitmap.height && sw > 0 && sh > 0) {
        return {};
    }
    const auto bw = static_cast<float>(bitmap.width);
    const auto bh = static_cast<float>(bitmap.height);
    RegionUv uv;
    uv.left = static_cast<float>(sx) / bw;
    uv.right = static_cast<float>(std::int64_t{sx} + sw) / bw;
    uv.top = static_cast<float>(sy) / bh;
    uv.bottom = static_cast<float>(std::int64_t{sy} + sh) / bh;
    return uv;
}

VertexColour normal_transform_colour(float cos_phi, float sin_phi, bool y_mirrored) {
    constexpr float half = 0.5f;
    return {cos_phi * half + half, sin_phi * half + half, y_mirrored ? 0.0f : 1.0f, normal_vertex_alpha};
}

void draw_textured_quad(Bitmap* bitmap, int sx, int sy, int sw, int sh, float dx, float dy, int dw, int dh,
                        bool mirror_h, bool mirror_v) {
    if (const SpriteSource source = sprite_source(bitmap); source.drawn) {
        submit_region_quad(source, sx, sy, sw, sh, dx, dy, dw, dh, mirror_h, mirror_v);
    }
}

} // namespace detail
} // namespace ov
