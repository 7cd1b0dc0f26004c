#include "draw2d/glyph_atlas.h"

#include "core/display.h"
#include "draw2d/gl2d.h"
#include "draw2d/text_surface.h"
#include "draw2d/utf8.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <memory>
#include <new>

namespace ov {
namespace {

constexpr std::uint32_t space = 0x20;
constexpr std::uint32_t substitute = '?';
constexpr std::uint32_t first_printable = 0x20;
constexpr std::uint32_t last_printable = 0x7E;
// Pixels kept free left of the first glyph of a shelf and right of each glyph.
constexpr std::int32_t glyph_gap = 1;
constexpr std::uint8_t white = 255;

// Owning: an entry exists from the first atlas draw with a font until
// close_font. Freed at exit without calling any renderer.
std::unordered_map<TTF_Font*, std::unique_ptr<FontAtlas>> g_font_atlases;

std::size_t atlas_bytes(std::int32_t width, std::int32_t height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * bitmap_bytes_per_pixel;
}

detail::TextureDesc atlas_texture_desc(const FontAtlas& atlas) {
    return text_texture_desc(atlas.width, atlas.height);
}

// Grows the atlas until a glyph of height `h` fits below the current shelf's
// top; false when the next doubling would pass the renderer's limit (or
// memory runs out).
bool make_room_below(FontAtlas& atlas, const detail::Renderer& renderer, std::int32_t h) {
    while (static_cast<std::int64_t>(atlas.pen_y) + h >= atlas.height) {
        const std::int64_t doubled = 2 * static_cast<std::int64_t>(atlas.height);
        if (doubled > renderer.max_texture_size()) {
            return false;
        }
        try {
            atlas.pixels.resize(atlas_bytes(atlas.width, static_cast<std::int32_t>(doubled)), 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        atlas.height = static_cast<std::int32_t>(doubled);
        atlas.resized = true;
    }
    return true;
}

// Copies the glyph image's coverage into the atlas at the glyph's place;
// uncovered pixels stay fully transparent black.
void copy_coverage(FontAtlas& atlas, const SDL_Surface& image, std::int32_t left, std::int32_t top) {
    const auto* source = static_cast<const std::uint8_t*>(image.pixels);
    for (int row = 0; row < image.h; ++row) {
        const std::uint8_t* in = source + static_cast<std::size_t>(row) * image.pitch;
        std::uint8_t* out = atlas.pixels.data() + atlas_bytes(atlas.width, top + row) +
                            static_cast<std::size_t>(left) * bitmap_bytes_per_pixel;
        for (int column = 0; column < image.w; ++column) {
            const std::uint8_t alpha = in[column * bitmap_bytes_per_pixel + detail::rgba_alpha_offset];
            const std::uint8_t level = alpha > 0 ? white : 0;
            std::uint8_t* pixel = out + column * bitmap_bytes_per_pixel;
            pixel[0] = level;
            pixel[1] = level;
            pixel[2] = level;
            pixel[3] = alpha;
        }
    }
}

// False when the font measures the glyph's image (the size it is rendered
// at) wider than a shelf or too tall for the largest atlas the renderer
// allows, so that it is refused before it is rendered: a font's metrics can
// make a glyph tens of thousands of pixels on a side. True when it cannot be
// measured; the rendered image is checked again either way.
bool may_fit(const FontAtlas& atlas, const detail::Renderer& renderer, std::uint32_t code_point) {
    int w = 0;
    int h = 0;
    if (TTF_SizeUTF8(atlas.font, encode_utf8(code_point).c_str(), &w, &h) != 0) {
        return true;
    }
    // A glyph sits at least one row down; the limit is asked for only past
    // the atlas's own height, which never exceeds it.
    return w <= atlas.width - 2 * glyph_gap && (h < atlas.height || h < renderer.max_texture_size());
}

GlyphInfo make_glyph(FontAtlas& atlas, const detail::Renderer& renderer, std::uint32_t code_point) {
    const GlyphInfo invalid;
    std::uint32_t drawn = code_point;
    if (code_point != space) {
        if (!TTF_GlyphIsProvided32(atlas.font, code_point)) {
            if (!TTF_GlyphIsProvided32(atlas.font, substitute)) {
                return invalid;
            }
            drawn = substitute;
        } else if (code_point == 0) {
            return invalid;
        }
    }

    GlyphInfo glyph;
    if (TTF_GlyphMetrics32(atlas.font, drawn, &glyph.min_x, &glyph.max_x, &glyph.min_y, &glyph.max_y, &glyph.advance) !=
        0) {
        return invalid;
    }
    glyph.valid = true;
    if (code_point == space) {
        return glyph;
    }

    if (!may_fit(atlas, renderer, drawn)) {
        return invalid;
    }
    const SDL_Color opaque_white{white, white, white, white};
    const detail::SurfacePtr image =
        detail::to_rgba_surface(TTF_RenderGlyph32_Blended(atlas.font, drawn, opaque_white));
    if (!image || image->w <= 0 || image->h <= 0) {
        return glyph;
    }
    const std::int32_t w = image->w;
    const std::int32_t h = image->h;
    // Wider than any shelf: it could only be written past the atlas rows.
    if (w > atlas.width - 2 * glyph_gap) {
        return invalid;
    }
    if (atlas.pen_x + w + glyph_gap >= atlas.width) {
        atlas.pen_y += atlas.row_height + glyph_gap;
        atlas.pen_x = glyph_gap;
        atlas.row_height = 0;
    }
    if (!make_room_below(atlas, renderer, h)) {
        return invalid;
    }
    copy_coverage(atlas, *image, atlas.pen_x, atlas.pen_y);
    glyph.width = w;
    glyph.height = h;
    glyph.atlas_x = atlas.pen_x;
    glyph.atlas_y = atlas.pen_y;
    atlas.pen_x += w + glyph_gap;
    atlas.row_height = std::max(atlas.row_height, h);
    atlas.dirty = true;
    return glyph;
}

} // namespace

FontAtlas::FontAtlas(TTF_Font* atlas_font)
    : font(atlas_font), line_skip(TTF_FontLineSkip(atlas_font)),
      pixels(atlas_bytes(font_atlas_width, font_atlas_initial_height), 0), generation(detail::renderer_generation()) {}

void font_atlas_glyph(FontAtlas& atlas, detail::Renderer& renderer, std::uint32_t code_point) {
    if (atlas.glyphs.find(code_point) != atlas.glyphs.end()) {
        return;
    }
    atlas.glyphs.emplace(code_point, make_glyph(atlas, renderer, code_point));
}

bool sync_font_atlas(FontAtlas& atlas, detail::Renderer& renderer) {
    if (!atlas.dirty && !atlas.resized && atlas.texture != 0) {
        return true;
    }
    // Queued vertices still sample the old contents.
    detail::gl2d_flush();
    if (atlas.resized && atlas.texture != 0) {
        renderer.destroy_texture(atlas.texture);
        atlas.texture = 0;
    }
    if (atlas.texture == 0) {
        std::uint32_t id = 0;
        if (!renderer.create_texture(atlas_texture_desc(atlas), id)) {
            return false;
        }
        atlas.texture = id;
    }
    if (!renderer.upload_texture(atlas.texture, atlas.width, atlas.height, atlas.pixels.data())) {
        return false;
    }
    atlas.dirty = false;
    atlas.resized = false;
    return true;
}

namespace detail {

FontAtlas* acquire_font_atlas(TTF_Font* font, Renderer& renderer) {
    auto found = g_font_atlases.find(font);
    if (found != g_font_atlases.end() && found->second->generation != renderer_generation()) {
        // Its texture id belonged to a renderer that no longer exists.
        g_font_atlases.erase(found);
        found = g_font_atlases.end();
    }
    if (found == g_font_atlases.end()) {
        if (renderer.max_texture_size() < font_atlas_width) {
            return nullptr;
        }
        auto atlas = std::make_unique<FontAtlas>(font);
        for (std::uint32_t code_point = first_printable; code_point <= last_printable; ++code_point) {
            font_atlas_glyph(*atlas, renderer, code_point);
        }
        if (!sync_font_atlas(*atlas, renderer)) {
            if (atlas->texture != 0) {
                renderer.destroy_texture(atlas->texture);
            }
            return nullptr;
        }
        found = g_font_atlases.emplace(font, std::move(atlas)).first;
    }
    return found->second->texture != 0 ? found->second.get() : nullptr;
}

const FontAtlas* find_font_atlas(TTF_Font* font) {
    const auto found = g_font_atlases.find(font);
    return found != g_font_atlases.end() ? found->second.get() : nullptr;
}

void discard_font_atlas(TTF_Font* font) {
    const auto found = g_font_atlases.find(font);
    if (found == g_font_atlases.end()) {
        return;
    }
    const FontAtlas& atlas = *found->second;
    Renderer* renderer = active_renderer();
    if (atlas.texture != 0 && renderer != nullptr && atlas.generation == renderer_generation()) {
        renderer->destroy_texture(atlas.texture);
    }
    g_font_atlases.erase(found);
}

} // namespace detail
} // namespace ov
