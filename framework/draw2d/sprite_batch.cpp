// Sprite batches as quads, and draw_sprite_ex through a batch of one.

#include "draw2d/sprite_batch.h"

#include "core/vertex_list.h"
#include "draw2d/gl2d.h"
#include "draw2d/sprite.h"

#include <algorithm>
#include <cstddef>

namespace ov {
namespace {

using detail::Quad2D;

// A tint's floats, converted again only when the tint changes: the sprites
// of a batch mostly share one.
class TintFloats {
public:
    const detail::VertexColour& of(Colour tint) {
        if (tint != tint_) {
            tint_ = tint;
            floats_ = detail::vertex_colour(tint);
        }
        return floats_;
    }

private:
    Colour tint_{255, 255, 255, 255};
    detail::VertexColour floats_ = detail::white_vertex_colour;
};

// What every sprite of one batch shares: its bitmap, whose texture
// coordinates serve each sprite without a region, the normal-map pass and
// the last tint.
struct BatchShared {
    const Bitmap& drawn;
    detail::RegionUv whole_uv;
    bool normal_pass;
    TintFloats tint;
};

// Writes the sprite's quad, corners TL, TR, BR, BL.
void write_sprite(BatchShared& shared, const SpriteInstance& sprite, Quad2D& out) {
    const bool whole = sprite.src_w < 1 || sprite.src_h < 1;
    const int sw = whole ? shared.drawn.width : sprite.src_w;
    const int sh = whole ? shared.drawn.height : sprite.src_h;
    const detail::RegionUv uv =
        whole ? shared.whole_uv : detail::region_uv(shared.drawn, sprite.src_x, sprite.src_y, sw, sh);
    const float a = static_cast<float>(sw) * sprite.scale_x / 2.0f;
    const float b = static_cast<float>(sh) * sprite.scale_y / 2.0f;
    const detail::SpriteTurn turn(sprite.angle);

    detail::VertexColour colour;
    if (shared.normal_pass) {
        // A negative x scale is a y mirror and a half turn.
        const float flip = sprite.scale_x < 0.0f ? -1.0f : 1.0f;
        const bool y_mirrored = (sprite.scale_x < 0.0f) != (sprite.scale_y < 0.0f);
        colour = detail::normal_transform_colour(flip * turn.cos_theta, flip * turn.sin_theta, y_mirrored);
    } else {
        colour = shared.tint.of(sprite.tint);
    }
    const auto corner = [&](float lx, float ly, float u, float v) {
        return Quad2D::Corner{sprite.x + turn.x(lx, ly), sprite.y + turn.y(lx, ly), u, v};
    };
    out.corners = {corner(-a, -b, uv.left, uv.top), corner(a, -b, uv.right, uv.top), corner(a, b, uv.right, uv.bottom),
                   corner(-a, b, uv.left, uv.bottom)};
    out.r = colour[0];
    out.g = colour[1];
    out.b = colour[2];
    out.a = colour[3];
}

// One submission of `count` sprites, written into a per-thread list that
// keeps its storage between calls.
void submit_sprites(BatchShared& shared, const SpriteInstance* sprites, std::size_t count) {
    thread_local detail::QuadBatch staged;
    staged.resize(count);
    for (std::size_t i = 0; i < count; ++i) write_sprite(shared, sprites[i], staged[i]);
    detail::gl2d_submit_quads(staged.data(), static_cast<int>(count), shared.drawn.texture);
}

} // namespace

void draw_sprite_batch(Bitmap* bitmap, const std::vector<SpriteInstance>& sprites) {
    if (sprites.empty()) {
        return;
    }
    // sprite_source also refuses bitmaps without a positive size.
    const detail::SpriteSource source = detail::sprite_source(bitmap);
    if (!source.drawn) {
        return;
    }
    const Bitmap& drawn = *source.drawn;
    detail::gl2d_prepare(source.width, source.height, &drawn);
    BatchShared shared{drawn, detail::region_uv(drawn, 0, 0, drawn.width, drawn.height), source.normal_pass, {}};
    for (std::size_t first = 0; first < sprites.size(); first += sprite_batch_chunk) {
        const std::size_t count = std::min<std::size_t>(sprite_batch_chunk, sprites.size() - first);
        submit_sprites(shared, sprites.data() + first, count);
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
