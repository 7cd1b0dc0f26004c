#pragma once
// Per-font glyph atlases: one RGBA texture per font into which single glyphs
// are rendered once and packed on shelves, left to right, a new shelf below
// when a row is full, with one pixel of gap right of and below each glyph and
// a one-pixel margin at the top and left. The atlas keeps its width and
// doubles its height when a glyph does not fit, up to the renderer's maximum
// texture size. Its pixels are white with the glyph coverage in alpha; text
// colour comes from the vertex colour.
//
// Atlases are made by the first atlas draw with a font (text_render.h) and
// live until close_font. An atlas belongs to the display that made it: after
// the display is shut down and opened again it is dropped (its texture id
// meant something only to the old renderer) and built anew.
//
// Main thread.

#include "core/renderer.h"
#include "draw2d/glyph_quads_cache.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

typedef struct _TTF_Font TTF_Font;

namespace ov {

// Where one code point's glyph lies in its atlas.
struct GlyphInfo {
    // Metrics reported by the font library, in pixels.
    std::int32_t min_x = 0;
    std::int32_t max_x = 0;
    std::int32_t min_y = 0;
    std::int32_t max_y = 0;
    std::int32_t advance = 0;
    // The glyph's image in the atlas; 0 x 0 when it has none (the space, an
    // empty or failed rendering).
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t atlas_x = 0; // column of the image's top-left pixel
    std::int32_t atlas_y = 0; // row of the image's top-left pixel
    // False for a glyph that cannot be drawn at all: it is skipped and does
    // not move the pen. Every other field of an invalid glyph is 0.
    bool valid = false;
};

// Text textures (atlases and whole strings) are drawn a texel to a pixel and
// sampled nearest, so each pixel shows its texel exactly on every back end;
// a linear filter would mix in the neighbours wherever a back end moves its
// sample points by a sub-pixel step (Vulkan's, to break ties as OpenGL does).
inline constexpr detail::TextureFilter text_texture_filter = detail::TextureFilter::Nearest;

// The texture of an atlas or a whole string of the given size.
inline detail::TextureDesc text_texture_desc(std::int32_t width, std::int32_t height) {
    detail::TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.filter = text_texture_filter;
    desc.glyphs = true;
    return desc;
}

inline constexpr std::int32_t font_atlas_width = 512;          // pixels; never changes
inline constexpr std::int32_t font_atlas_initial_height = 256; // pixels; doubles as needed

struct FontAtlas {
    explicit FontAtlas(TTF_Font* atlas_font);

    TTF_Font* font = nullptr;
    std::uint32_t texture = 0; // renderer texture; 0 while none exists
    std::int32_t width = font_atlas_width;
    std::int32_t height = font_atlas_initial_height;
    std::int32_t line_skip = 0; // vertical step of a line break
    // Every code point ever requested, failed ones included (never retried).
    std::unordered_map<std::uint32_t, GlyphInfo> glyphs;
    // RGBA, rows top down, width * 4 bytes a row.
    std::vector<std::uint8_t> pixels;
    std::int32_t pen_x = 1;      // column of the next glyph on the current shelf
    std::int32_t pen_y = 1;      // top row of the current shelf
    std::int32_t row_height = 0; // tallest glyph on the current shelf
    bool dirty = false;          // pixels changed since the last upload
    bool resized = false;        // height changed since the texture was made
    int generation = 0;          // display generation whose renderer made `texture`
    // Strings drawn from the atlas, as their glyph quads.
    detail::GlyphQuadsCache laid_out;
};

// Adds the code point's glyph unless the atlas has an entry for it already. A
// code point the font lacks takes the glyph of '?' (stored under the requested
// code point) or, without one, becomes invalid; so do code point 0, glyphs
// whose metrics fail, and glyphs too large for the largest atlas the renderer
// allows. A glyph whose rendering fails keeps its metrics and has no image.
void font_atlas_glyph(FontAtlas& atlas, detail::Renderer& renderer, std::uint32_t code_point);

// Brings the atlas texture up to date: creates it when missing, re-creates it
// after growth, and uploads the whole atlas when it changed; queued 2D work is
// drawn first. False when creating or uploading fails.
bool sync_font_atlas(FontAtlas& atlas, detail::Renderer& renderer);

namespace detail {

// The font's atlas, made on first use (with the printable ASCII glyphs, 32 to
// 126) and uploaded; an atlas of an older display generation is dropped
// without touching its texture and made anew. Null when the renderer's
// maximum texture size is below the atlas width, when the new atlas cannot be
// uploaded (a later call tries again), or when the atlas has lost its
// texture; the caller then draws the string as a whole.
FontAtlas* acquire_font_atlas(TTF_Font* font, Renderer& renderer);

// The font's atlas as it stands, or null; makes nothing.
const FontAtlas* find_font_atlas(TTF_Font* font);

// Frees the font's atlas, if it has one, destroying its texture when the
// renderer that made it is still the active one.
void discard_font_atlas(TTF_Font* font);

} // namespace detail
} // namespace ov
