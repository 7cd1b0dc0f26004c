#pragma once
// Panel mode: while the global panel style is enabled, every text entry point
// draws each piece of text over a filled rectangle, in the panel's own text
// colour. Main thread.

#include "draw2d/bitmap.h"

#include <cstdint>
#include <string>

typedef struct _TTF_Font TTF_Font;

namespace ov {

struct TextPanelStyle {
    bool enabled = false;
    Colour background{38, 34, 58, 210};
    Colour text_colour{255, 240, 170, 255}; // replaces the caller's colour in panel mode
    std::int32_t margin_x = 5;              // pixels of panel left and right of the text
    std::int32_t margin_y = 1;              // pixels of panel above and below the text
};

void set_text_panel_style(const TextPanelStyle& style);
TextPanelStyle text_panel_style();

// The common rule of the text entry points, in a draw_w x draw_h drawing
// area: in panel mode (with a font and text) a panel of the font's height and
// the text's width plus the margins, then the text in the panel's colour;
// otherwise draw_text_atlas in the caller's colour.
void draw_panel_text(TTF_Font* font, int x, int y, const Colour& colour, const std::string& text, int draw_w,
                     int draw_h);

// The panel's background behind content_w x content_h pixels of text whose
// top-left is (x, y): the text grown by the margins, held to the int range.
// Nothing when that leaves no area.
void fill_text_panel(const TextPanelStyle& panel, int x, int y, std::int64_t content_w, std::int64_t content_h,
                     int draw_w, int draw_h);

// A filled w x h rectangle with its top-left at (x, y), untextured; nothing
// when w or h is 0 or less.
void fill_rect(int x, int y, int w, int h, int draw_w, int draw_h, const Colour& colour);

} // namespace ov
