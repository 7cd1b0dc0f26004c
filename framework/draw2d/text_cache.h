#pragma once
// A one-entry cache of a rendered string: text that stays the same from frame
// to frame is rendered by the font library once and then drawn from its
// texture. Main thread.

#include "draw2d/bitmap.h"
#include "draw2d/text_render.h"

#include <optional>
#include <string>

typedef struct _TTF_Font TTF_Font;

namespace ov {

// Made by create_text_cache, owned by the caller until destroy_text_cache.
struct TextCache {
    std::string text; // the cached string
    TTF_Font* font = nullptr;
    Colour colour{0, 0, 0, 255}; // the colour the texture was made with
    std::optional<TextTexture> texture;
    // Display generation whose renderer made the texture: a texture of an
    // older display is forgotten, never drawn or destroyed.
    int generation = 0;
};

TextCache* create_text_cache();
// Destroys the cached texture and frees the cache; nothing for null.
void destroy_text_cache(TextCache* cache);

// Draws the text with its top-left at (x, y) in the screen's drawing size,
// from the cache's texture when the cache holds this font, text and colour
// (the panel's text colour in panel mode), else rendering it anew into the
// cache. Any UTF-8 text is drawn whole by the font library. In panel mode the
// panel follows the texture's size. Without a cache, the common rule of
// draw_panel_text applies. Nothing for a null font or empty text.
void textout_cached(TextCache* cache, TTF_Font* font, int x, int y, const Colour& colour, const std::string& text);

} // namespace ov
