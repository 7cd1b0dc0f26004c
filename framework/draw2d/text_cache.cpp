/*
 * Keeps one rendered string and redraws it from its texture. textout_cached compares font, text,
 * colour and display generation with what the cache holds; on a mismatch it empties the cache,
 * builds a new texture and records all four, then draws the panel, if enabled, and the texture
 * over it.
 */
#include "draw2d/text_cache.h"

#include "core/display.h"
#include "draw2d/text_panel.h"

namespace ov {
namespace {

// Forgets the held texture, destroying it only on the renderer that made it.
void empty_cache(TextCache& cache) {
    if (cache.texture && cache.generation == detail::renderer_generation()) {
        destroy_text_texture(*cache.texture);
    }
    cache.texture.reset();
    cache.text.clear();
    cache.font = nullptr;
}

bool cache_holds(const TextCache& cache, TTF_Font* font, const std::string& text, const Colour& colour) {
    return cache.texture && cache.generation == detail::renderer_generation() && cache.font == font &&
           cache.text == text && cache.colour == colour;
}

} // namespace

TextCache* create_text_cache() {
    return new TextCache();
}

void destroy_text_cache(TextCache* cache) {
    if (cache == nullptr) {
        return;
    }
    empty_cache(*cache);
    delete cache;
}

void textout_cached(TextCache* cache, TTF_Font* font, int x, int y, const Colour& colour, const std::string& text) {
    if (font == nullptr || text.empty()) {
        return;
    }
    const int draw_w = screen_width();
    const int draw_h = screen_height();
    if (cache == nullptr) {
        draw_panel_text(font, x, y, colour, text, draw_w, draw_h);
        return;
    }
    const TextPanelStyle panel = text_panel_style();
    // The colour compared is the one really drawn, so a change of panel mode or of its text colour
    // renders anew only when that colour differs.
    const Colour ink = panel.enabled ? panel.text_colour : colour;
    if (!cache_holds(*cache, font, text, ink)) {
        // Emptying first means a failed build leaves nothing stale behind: this call draws nothing
        // and the next one tries again.
        empty_cache(*cache);
        std::optional<TextTexture> rendered = build_text_texture(font, text, ink);
        if (!rendered) {
            return;
        }
        cache->texture = *rendered;
        cache->font = font;
        cache->text = text;
        cache->colour = ink;
        cache->generation = detail::renderer_generation();
    }
    const TextTexture& texture = *cache->texture;
    if (panel.enabled) {
        // A texture of 100 by 20 with margins 8 and 4 gets a panel of 116 by 28.
        const int panel_w = texture.width + 2 * panel.margin_x;
        const int panel_h = texture.height + 2 * panel.margin_y;
        if (panel_w > 0 && panel_h > 0) {
            fill_rect(x - panel.margin_x, y - panel.margin_y, panel_w, panel_h, draw_w, draw_h, panel.background);
        }
    }
    detail::draw_text_texture_straight(texture, x, y, draw_w, draw_h);
}

} // namespace ov
