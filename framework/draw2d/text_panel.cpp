/*
 * Holds one shared panel style and fills the rectangles behind text. draw_panel_text looks at that
 * style: when it is enabled, fill_text_panel adds the margins and calls fill_rect, and the text
 * follows in the panel's colour; otherwise the text is drawn alone in the caller's colour.
 */
#include "draw2d/text_panel.h"

#include "draw2d/font.h"
#include "draw2d/gl2d.h"
#include "draw2d/int_range.h"
#include "draw2d/text_render.h"

namespace ov {
namespace {

using detail::PrimitiveType;
using detail::Vertex2D;

constexpr int rect_vertices = 4;

TextPanelStyle text_panel;

} // namespace

void set_text_panel_style(const TextPanelStyle& style) {
    text_panel = style;
}

TextPanelStyle text_panel_style() {
    // The caller gets a copy, so the style it works with stays the same even if another is set
    // later.
    return text_panel;
}

void draw_panel_text(TTF_Font* font, int x, int y, const Colour& colour, const std::string& text, int draw_w,
                     int draw_h) {
    if (!text_panel.enabled || font == nullptr || text.empty()) {
        draw_text_atlas(font, x, y, colour, text, draw_w, draw_h);
        return;
    }
    fill_text_panel(text_panel, x, y, text_length(font, text), text_height(font), draw_w, draw_h);
    draw_text_atlas(font, x, y, text_panel.text_colour, text, draw_w, draw_h);
}

void fill_text_panel(const TextPanelStyle& panel, int x, int y, std::int64_t content_w, std::int64_t content_h,
                     int draw_w, int draw_h) {
    // Margins count on both sides: content of 100 by 20 at (50, 50) with margins 8 and 4 fills 116
    // by 28 from (42, 46).
    fill_rect(detail::moved_clamped(x, -std::int64_t{panel.margin_x}),
              detail::moved_clamped(y, -std::int64_t{panel.margin_y}),
              detail::clamp_to_int(content_w + 2 * std::int64_t{panel.margin_x}),
              detail::clamp_to_int(content_h + 2 * std::int64_t{panel.margin_y}), draw_w, draw_h, panel.background);
}

void fill_rect(int x, int y, int w, int h, int draw_w, int draw_h, const Colour& colour) {
    if (w <= 0 || h <= 0) {
        return;
    }
    const auto left = static_cast<float>(x);
    const auto top = static_cast<float>(y);
    // Widening before the addition keeps a far edge beyond the int range from overflowing.
    const auto right = static_cast<float>(static_cast<long long>(x) + w);
    const auto bottom = static_cast<float>(static_cast<long long>(y) + h);
    // The corners run round the outline in order, as a triangle fan needs to cover the whole
    // rectangle.
    const Vertex2D corners[rect_vertices] = {
        detail::vertex_2d(left, top, 0.0f, 0.0f, colour),
        detail::vertex_2d(right, top, 0.0f, 0.0f, colour),
        detail::vertex_2d(right, bottom, 0.0f, 0.0f, colour),
        detail::vertex_2d(left, bottom, 0.0f, 0.0f, colour),
    };
    detail::gl2d_prepare(draw_w, draw_h, nullptr);
    detail::gl2d_submit(PrimitiveType::TriangleFan, corners, rect_vertices, 0);
}

} // namespace ov
