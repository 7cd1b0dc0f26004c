#pragma once
// Multi-line text layout: word wrapping and the size of a wrapped block.
// Widths are measured with the font library; these need the font library
// started but no display. Main thread.

#include "draw2d/bitmap.h"

#include <cstdint>
#include <string>
#include <vector>

typedef struct _TTF_Font TTF_Font;

namespace ov {

// The widest outline ring: each line costs (2 x width + 1)^2 - 1 copies.
inline constexpr std::int32_t max_text_outline_width = 32;

// How draw_text_block lays out and decorates its lines.
struct TextStyle {
    std::int32_t align = 0;        // 0 left, 1 centre, 2 right; any other value aligns left
    std::int32_t wrap_width = 0;   // maximum line width in pixels; 0 or less breaks only at line feeds
    std::int32_t line_spacing = 0; // extra pixels between consecutive lines
    bool shadow = false;           // a copy of each line drawn first, offset
    Colour shadow_colour{0, 0, 0, 255};
    std::int32_t shadow_dx = 0;
    std::int32_t shadow_dy = 0;
    bool outline = false; // copies of each line around it, every offset within the width
    Colour outline_colour{0, 0, 0, 255};
    std::int32_t outline_width = 1; // ring radius in pixels, clamped to 1..max_text_outline_width
};

inline constexpr std::int32_t text_align_left = 0;
inline constexpr std::int32_t text_align_centre = 1;
inline constexpr std::int32_t text_align_right = 2;

// The lines of UTF-8 text: a line at every line feed (a text ending in one
// ends with an empty line; one carriage return before it is dropped) and,
// with a positive max_width, wherever the next word would make the line wider
// than max_width. A wrapped line keeps the spaces after its last word; the
// last line of a paragraph loses them; leading spaces stay. A word wider than
// max_width on its own is broken between UTF-8 characters (a character wider
// than max_width stands alone). Text the font cannot measure counts as
// fitting. Empty for a null font.
std::vector<std::string> wrap_text(TTF_Font* font, const std::string& text, int max_width);

// The block's width: the wrap width when positive, else its widest line.
int text_block_width(TTF_Font* font, const std::string& text, const TextStyle& style);
// The block's height: its lines at the font's height with the line spacing
// between them.
int text_block_height(TTF_Font* font, const std::string& text, const TextStyle& style);

} // namespace ov
