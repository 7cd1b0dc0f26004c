#include "draw2d/text_render.h"

#include "core/display.h"
#include "core/error.h"
#include "draw2d/gl2d.h"
#include "draw2d/glyph_atlas.h"
#include "draw2d/text_surface.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ov {
namespace {

using detail::PrimitiveType;
using detail::Quad2D;
using detail::Vertex2D;

constexpr char line_feed = '\n';
constexpr char carriage_return = '\r';
constexpr unsigned char first_printable = 0x20;
constexpr unsigned char last_printable = 0x7E;
// C1 control characters, never drawn.
constexpr std::uint32_t first_c1_control = 0x7F;
constexpr std::uint32_t last_c1_control = 0x9F;
constexpr int text_quad_vertices = 4;
constexpr Colour text_texture_tint(255, 255, 255, 255);

// Reused by every atlas draw of the thread of a string too long for the
// atlas to keep, so steady text allocates nothing.
thread_local std::vector<Quad2D> long_text_quads;

// The atlas holds printable ASCII; line breaks it handles itself.
bool atlas_serves(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte >= first_printable && byte <= last_printable) || c == line_feed || c == carriage_return;
    });
}

bool is_drawable(std::uint32_t code_point) {
    return code_point >= first_printable && (code_point < first_c1_control || code_point > last_c1_control);
}

// The whole-string path: render, draw, destroy. The back end draws the queued
// quad before it lets the texture go.
void draw_text_once(TTF_Font* font, int x, int y, const Colour& colour, const std::string& text, int draw_w,
                    int draw_h) {
    std::optional<TextTexture> rendered = build_text_texture(font, text, colour);
    if (!rendered || rendered->texture == 0) {
        return;
    }
    detail::draw_text_texture_straight(*rendered, x, y, draw_w, draw_h);
    destroy_text_texture(*rendered);
}

void append_glyph_quad(std::vector<Quad2D>& out, const FontAtlas& atlas, const GlyphInfo& glyph, float pen_x,
                       float pen_y, const detail::VertexColour& colour) {
    const float left = pen_x + static_cast<float>(std::min(glyph.min_x, 0));
    const float right = left + static_cast<float>(glyph.width);
    const float top = pen_y;
    const float bottom = pen_y + static_cast<float>(glyph.height);
    const auto atlas_w = static_cast<float>(atlas.width);
    const auto atlas_h = static_cast<float>(atlas.height);
    const float u0 = static_cast<float>(glyph.atlas_x) / atlas_w;
    const float u1 = static_cast<float>(glyph.atlas_x + glyph.width) / atlas_w;
    const float v0 = static_cast<float>(glyph.atlas_y) / atlas_h;
    const float v1 = static_cast<float>(glyph.atlas_y + glyph.height) / atlas_h;
    const auto [r, g, b, a] = colour;
    // Clockwise from the top left, as a triangle list (0, 1, 2), (0, 2, 3) of it.
    const Quad2D::Corner top_left{left, top, u0, v0};
    const Quad2D::Corner top_right{right, top, u1, v0};
    const Quad2D::Corner bottom_right{right, bottom, u1, v1};
    const Quad2D::Corner bottom_left{left, bottom, u0, v1};
    out.push_back(Quad2D{{top_left, top_right, bottom_right, bottom_left}, r, g, b, a});
}

// The second pass: pen movement and quads, looking glyphs up only. The text
// is printable ASCII and line breaks (atlas_serves): each byte its own code
// point.
void build_glyph_quads(const FontAtlas& atlas, int x, int y, const Colour& colour, const std::string& text,
                       std::vector<Quad2D>& out) {
    const detail::VertexColour vertex_colour = detail::vertex_colour(colour);
    const auto start_x = static_cast<float>(x);
    float pen_x = start_x;
    float pen_y = static_cast<float>(y);
    for (const char c : text) {
        if (c == line_feed) {
            pen_x = start_x;
            pen_y += static_cast<float>(atlas.line_skip);
            continue;
        }
        const auto code_point = static_cast<unsigned char>(c);
        if (!is_drawable(code_point)) {
            continue;
        }
        const auto found = atlas.glyphs.find(code_point);
        if (found == atlas.glyphs.end() || !found->second.valid) {
            continue;
        }
        const GlyphInfo& glyph = found->second;
        if (glyph.width > 0 && glyph.height > 0) {
            append_glyph_quad(out, atlas, glyph, pen_x, pen_y, vertex_colour);
        }
        pen_x += static_cast<float>(glyph.advance);
    }
}

// The string's quads: the ones kept from an earlier draw of it, else laid out
// now (and kept when the atlas keeps strings that long).
const std::vector<Quad2D>& glyph_quads(FontAtlas& atlas, int x, int y, const Colour& colour, const std::string& text) {
    const detail::GlyphQuadsKey key{text, x, y, colour, atlas.height};
    if (const std::vector<Quad2D>* kept = atlas.laid_out.find(key)) {
        return *kept;
    }
    std::vector<Quad2D>* out = atlas.laid_out.make(key);
    if (out == nullptr) {
        long_text_quads.clear();
        out = &long_text_quads;
    }
    out->reserve(text.size());
    build_glyph_quads(atlas, x, y, colour, text, *out);
    return *out;
}

} // namespace

void draw_text_atlas(TTF_Font* font, int x, int y, const Colour& colour, const std::string& text, int draw_w,
                     int draw_h) {
    if (font == nullptr || text.empty()) {
        return;
    }
    detail::Renderer* renderer = detail::active_renderer();
    FontAtlas* atlas =
        renderer != nullptr && atlas_serves(text) ? detail::acquire_font_atlas(font, *renderer) : nullptr;
    if (atlas == nullptr) {
        draw_text_once(font, x, y, colour, text, draw_w, draw_h);
        return;
    }

    detail::gl2d_prepare(draw_w, draw_h, nullptr);
    // Adding the text's glyphs to the atlas would add none: the atlas serves
    // printable ASCII only, and every glyph of it went in when the atlas was
    // made (acquire_font_atlas).
    if (!sync_font_atlas(*atlas, *renderer)) {
        return;
    }
    const std::vector<Quad2D>& quads = glyph_quads(*atlas, x, y, colour, text);
    if (!quads.empty()) {
        detail::gl2d_submit_quads(quads.data(), static_cast<int>(quads.size()), atlas->texture);
    }
}

std::optional<TextTexture> build_text_texture(TTF_Font* font, const std::string& text, const Colour& colour) {
    if (font == nullptr) {
        return std::nullopt;
    }
    detail::Renderer* renderer = detail::active_renderer();
    if (renderer == nullptr) {
        return std::nullopt;
    }
    // Measured before it is rendered: a font's metrics can make a few
    // characters tens of thousands of pixels on a side, gigabytes rendered
    // and converted only for the texture to be refused.
    int width = 0;
    int height = 0;
    if (TTF_SizeUTF8(font, text.c_str(), &width, &height) == 0 && !detail::texture_fits(*renderer, width, height)) {
        return detail::fail("Text of " + std::to_string(width) + "x" + std::to_string(height) +
                                " pixels is larger than the largest texture (" +
                                std::to_string(renderer->max_texture_size()) + " pixels a side)",
                            std::optional<TextTexture>());
    }
    const SDL_Color ink{colour.r, colour.g, colour.b, colour.a};
    SDL_Surface* rendered = TTF_RenderUTF8_Blended(font, text.c_str(), ink);
    if (rendered == nullptr) {
        return detail::fail(SDL_GetError(), std::optional<TextTexture>());
    }
    const detail::SurfacePtr rgba = detail::to_rgba_surface(rendered);
    if (!rgba) {
        return detail::fail(SDL_GetError(), std::optional<TextTexture>());
    }
    // The rendered image is held to the limit too, for a font that could not
    // measure it.
    if (!detail::texture_fits(*renderer, rgba->w, rgba->h)) {
        return std::nullopt;
    }
    const detail::TextureDesc desc = text_texture_desc(rgba->w, rgba->h);
    std::uint32_t id = 0;
    const bool created = renderer->create_texture(desc, id);
    std::vector<std::uint8_t> scratch;
    if (!created || !renderer->upload_texture(id, rgba->w, rgba->h, detail::packed_rgba_rows(*rgba, scratch))) {
        if (id != 0) {
            renderer->destroy_texture(id);
        }
        return std::nullopt;
    }
    return TextTexture{id, rgba->w, rgba->h};
}

void draw_text_texture(const TextTexture& text, int x, int y, int draw_w, int draw_h) {
    if (text.texture == 0) {
        return;
    }
    const auto left = static_cast<float>(x);
    const auto top = static_cast<float>(y);
    const float right = left + static_cast<float>(text.width);
    const float bottom = top + static_cast<float>(text.height);
    const Vertex2D quad[text_quad_vertices] = {
        detail::vertex_2d(left, top, 0.0f, 0.0f, text_texture_tint),
        detail::vertex_2d(right, top, 1.0f, 0.0f, text_texture_tint),
        detail::vertex_2d(right, bottom, 1.0f, 1.0f, text_texture_tint),
        detail::vertex_2d(left, bottom, 0.0f, 1.0f, text_texture_tint),
    };
    detail::gl2d_begin(draw_w, draw_h);
    detail::gl2d_submit(PrimitiveType::TriangleFan, quad, text_quad_vertices, text.texture);
}

void destroy_text_texture(TextTexture& text) {
    if (text.texture == 0) {
        return;
    }
    if (detail::Renderer* renderer = detail::active_renderer()) {
        renderer->destroy_texture(text.texture);
    }
    text.texture = 0;
}

namespace detail {

void draw_text_texture_straight(const TextTexture& text, int x, int y, int draw_w, int draw_h) {
    if (Renderer* renderer = active_renderer()) {
        renderer->set_premultiplied_alpha(false);
    }
    draw_text_texture(text, x, y, draw_w, draw_h);
}

} // namespace detail
} // namespace ov
