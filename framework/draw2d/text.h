#pragma once
// Writing text: printf-style and string entry points in the caller's font or
// the default monospace font, centred lines, panels, wrapped and aligned text
// blocks with shadow and outline, cached strings and the renderer label.
//
// Unless a function takes a drawing size, text is drawn in the current
// drawing size (screen_width() x screen_height()) with its top-left at
// (x, y). Every entry point follows panel mode (text_panel.h). A null font,
// empty text or a null format draws nothing; measurements that fail count as
// zero width. Everything here needs an open display and is main-thread only.

#include "core/printf_format.h"
#include "draw2d/bitmap.h"
#include "draw2d/font.h"
#include "draw2d/text_cache.h"
#include "draw2d/text_layout.h"
#include "draw2d/text_panel.h"
#include "draw2d/text_render.h"

#include <string>

namespace ov {

// Formatted text at (x, y) in the font, or in the default monospace font.
void gprintf(int x, int y, TTF_Font* font, const Colour& colour, const char* format, ...) OV_PRINTF_FORMAT(5, 6);
void gprintf(int x, int y, const Colour& colour, const char* format, ...) OV_PRINTF_FORMAT(4, 5);
// Formatted text centred across the screen bitmap's width; nothing while no
// display is open.
void gprintf_center(int y, TTF_Font* font, const Colour& colour, const char* format, ...) OV_PRINTF_FORMAT(4, 5);
void gprintf_center(int y, const Colour& colour, const char* format, ...) OV_PRINTF_FORMAT(3, 4);
void textprintf(TTF_Font* font, int x, int y, const Colour& colour, const char* format, ...) OV_PRINTF_FORMAT(5, 6);

// The string as it is (never used as a format).
void textout(TTF_Font* font, int x, int y, const Colour& colour, const std::string& text);
void draw_formatted_text(TTF_Font* font, int x, int y, const Colour& colour, const std::string& text);
// In the given drawing size. A background with non-zero alpha puts a box of
// exactly the text's size behind it and draws the text in the caller's
// colour whatever panel mode says; a fully transparent one follows the
// common rule.
void gl_printf(TTF_Font* font, int x, int y, const Colour& colour, const Colour& background, int draw_w, int draw_h,
               const std::string& text);

// The text wrapped and aligned inside the style's block width, one line under
// the other; per line the shadow first, then the outline copies, then the
// line. In panel mode one panel spans the whole block.
void draw_text_block(TTF_Font* font, int x, int y, const Colour& colour, const std::string& text,
                     const TextStyle& style);

// "Renderer = " and the back end's name in the bottom-right corner of the
// screen bitmap; nothing without a display.
void draw_renderer_label();

// The last frame's statistics as three lines of white text at (x, y), in the
// font or, for null, the default monospace font; nothing without a font.
void draw_frame_stats(TTF_Font* font, int x, int y);

} // namespace ov
