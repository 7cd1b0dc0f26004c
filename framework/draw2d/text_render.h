#pragma once
// The two ways a string reaches the screen. The fast way draws printable
// ASCII (with line breaks) from the font's glyph atlas: one 2D submission of
// one textured quad per visible glyph. Anything else (other UTF-8 text,
// tabs, a renderer too small for an atlas) is rendered by the font library as
// one string into a texture that is drawn and destroyed at once.
//
// Text is drawn only through the renderer's 2D batch, into whatever is bound,
// never into a bitmap's CPU pixels. Nothing is drawn without an open display.
// Main thread.

#include "draw2d/bitmap.h"

#include <cstdint>
#include <optional>
#include <string>

typedef struct _TTF_Font TTF_Font;

namespace ov {

// One string rendered into its own texture, owned by the caller until
// destroy_text_texture.
struct TextTexture {
    std::uint32_t texture = 0; // renderer texture; 0 for none
    std::int32_t width = 0;    // pixels
    std::int32_t height = 0;
};

// Draws UTF-8 text with the top-left of its first line at (x, y) in a
// draw_w x draw_h drawing area (normally screen_width() x screen_height()). A
// line feed starts the next line line-skip pixels lower at x; there is no
// kerning. Nothing for a null font or empty text.
void draw_text_atlas(TTF_Font* font, int x, int y, const Colour& colour, const std::string& text, int draw_w,
                     int draw_h);

// The string rendered in the colour (coverage in alpha) into a new texture.
// Empty with SDL's text as the last error when the font library cannot
// render it, and with a message of ours, before anything is rendered, when
// the font measures it larger than the renderer's largest texture; empty
// without a message for a null font, when no renderer is active, or when the
// rendered image still passes the largest texture.
std::optional<TextTexture> build_text_texture(TTF_Font* font, const std::string& text, const Colour& colour);
// One quad of the texture's size with its top-left at (x, y), in white (the
// colour is in the texture). Leaves the premultiplied-alpha switch alone.
// Nothing for texture 0.
void draw_text_texture(const TextTexture& text, int x, int y, int draw_w, int draw_h);
// Destroys the texture on the active renderer and sets the id to 0.
void destroy_text_texture(TextTexture& text);

namespace detail {

// draw_text_texture after switching premultiplied alpha off, as text needs.
void draw_text_texture_straight(const TextTexture& text, int x, int y, int draw_w, int draw_h);

} // namespace detail
} // namespace ov
