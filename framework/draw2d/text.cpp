/*
 * Turns formats and strings into text on the screen. The printf-style functions expand their
 * arguments through format_va, then hand the finished string to draw_on_screen, which reads the
 * current drawing size and lets draw_panel_text apply panel mode. Blocks take a longer way:
 * wrap_text splits the text, one panel is filled behind the whole block, and draw_block_line then
 * draws each non-empty line with its decorations. The renderer label and the frame statistics work
 * out their own positions and use the single-line path.
 */
#include "draw2d/text.h"

#include "core/display.h"
#include "core/system.h"
#include "draw2d/int_range.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace ov {
namespace {

constexpr const char* renderer_label_prefix = "Renderer = ";
constexpr int renderer_label_margin = 6; // pixels from the right and bottom edges
constexpr Colour renderer_label_colour(200, 200, 200, 255);
constexpr Colour frame_stats_colour(255, 255, 255, 255);
constexpr int frame_stats_line_gap = 2; // pixels between the lines

// The formatted text up to its first zero byte; empty for a null format or a
// formatting error.
std::string format_va(const char* format, va_list arguments) {
    if (format == nullptr) {
        return {};
    }
    // Formatting runs twice, once to measure and once to write. The first run uses up the list it
    // is given, so it gets a copy and leaves the caller's list intact for the second.
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length <= 0) {
        return {};
    }
    // The measured length leaves out the terminator, which needs the extra byte: "%d" with 42
    // measures 2 and takes a buffer of 3.
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
    return std::string(buffer.data());
}

void draw_on_screen(TTF_Font* font, int x, int y, const Colour& colour, const std::string& text) {
    draw_panel_text(font, x, y, colour, text, screen_width(), screen_height());
}

void draw_centred(int y, TTF_Font* font, const Colour& colour, const std::string& text) {
    if (screen == nullptr) {
        return;
    }
    // A 100 pixel text on a 640 pixel screen starts at 270. Text wider than the screen gets a
    // negative x and runs over both edges.
    draw_on_screen(font, (screen->width - text_length(font, text)) / 2, y, colour, text);
}

// The left edge of a line of width `line_w` in a block of width `block_w`.
int aligned_left(int x, int block_w, int line_w, int align) {
    switch (align) {
    case text_align_centre:
        // The sum is done in 64 bits and clamped, so extreme positions cannot overflow. With x 10,
        // a block of 200 and a line of 50, centring gives 85 and right alignment 160. A line wider
        // than its block starts left of x.
        return detail::clamp_to_int(x + (std::int64_t{block_w} - line_w) / 2);
    case text_align_right:
        return detail::clamp_to_int(std::int64_t{x} + block_w - line_w);
    default:
        return x;
    }
}

// Every copy goes to draw_text_atlas and not to draw_panel_text, which in panel mode would fill a
// panel behind each copy and replace the shadow and outline colours with the panel's text colour.
void draw_block_line(TTF_Font* font, int left, int top, const Colour& colour, const std::string& line,
                     const TextStyle& style) {
    const int draw_w = screen_width();
    const int draw_h = screen_height();
    if (style.shadow) {
        draw_text_atlas(font, detail::moved_clamped(left, style.shadow_dx), detail::moved_clamped(top, style.shadow_dy),
                        style.shadow_colour, line, draw_w, draw_h);
    }
    if (style.outline) {
        // The cost grows with the square of the width: 1 gives 8 copies, 2 gives 24, and the upper
        // clamp of 32 gives 4224 per line.
        const int t = std::clamp(style.outline_width, 1, max_text_outline_width);
        for (int dy = -t; dy <= t; ++dy) {
            for (int dx = -t; dx <= t; ++dx) {
                // Offset (0, 0) is left to the final draw, which must come last so that the line's
                // own colour covers the copies.
                if (dx != 0 || dy != 0) {
                    draw_text_atlas(font, detail::moved_clamped(left, dx), detail::moved_clamped(top, dy),
                                    style.outline_colour, line, draw_w, draw_h);
                }
            }
        }
    }
    draw_text_atlas(font, left, top, colour, line, draw_w, draw_h);
}

} // namespace

void gprintf(int x, int y, TTF_Font* font, const Colour& colour, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string text = format_va(format, arguments);
    va_end(arguments);
    draw_on_screen(font, x, y, colour, text);
}

void gprintf(int x, int y, const Colour& colour, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string text = format_va(format, arguments);
    va_end(arguments);
    draw_on_screen(get_default_monospace_font(), x, y, colour, text);
}

void gprintf_center(int y, TTF_Font* font, const Colour& colour, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string text = format_va(format, arguments);
    va_end(arguments);
    draw_centred(y, font, colour, text);
}

void gprintf_center(int y, const Colour& colour, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string text = format_va(format, arguments);
    va_end(arguments);
    draw_centred(y, get_default_monospace_font(), colour, text);
}

void textprintf(TTF_Font* font, int x, int y, const Colour& colour, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string text = format_va(format, arguments);
    va_end(arguments);
    draw_on_screen(font, x, y, colour, text);
}

void textout(TTF_Font* font, int x, int y, const Colour& colour, const std::string& text) {
    draw_on_screen(font, x, y, colour, text);
}

void draw_formatted_text(TTF_Font* font, int x, int y, const Colour& colour, const std::string& text) {
    draw_on_screen(font, x, y, colour, text);
}

void gl_printf(TTF_Font* font, int x, int y, const Colour& colour, const Colour& background, int draw_w, int draw_h,
               const std::string& text) {
    if (font == nullptr || text.empty()) {
        return;
    }
    if (background.a == 0) {
        draw_panel_text(font, x, y, colour, text, draw_w, draw_h);
        return;
    }
    int text_w = 0;
    const int font_h = text_height(font);
    if (detail::measure_text(font, text, text_w) && text_w > 0 && font_h > 0) {
        fill_rect(x, y, text_w, font_h, draw_w, draw_h, background);
    }
    draw_text_atlas(font, x, y, colour, text, draw_w, draw_h);
}

void draw_text_block(TTF_Font* font, int x, int y, const Colour& colour, const std::string& text,
                     const TextStyle& style) {
    if (font == nullptr || text.empty()) {
        return;
    }
    const std::vector<std::string> lines = wrap_text(font, text, style.wrap_width);
    const int block_w = text_block_width(font, text, style);
    const int line_h = text_height(font);
    Colour ink = colour;
    const TextPanelStyle panel = text_panel_style();
    if (panel.enabled) {
        // Only the line colour gives way to the panel's; shadow and outline keep the colours of
        // the style.
        ink = panel.text_colour;
        const auto count = static_cast<std::int64_t>(lines.size());
        // Spacing lies only between lines: three lines of 20 pixels with a spacing of 4 make 68.
        const std::int64_t block_h = count * line_h + std::max<std::int64_t>(count - 1, 0) * style.line_spacing;
        fill_text_panel(panel, x, y, block_w, block_h, screen_width(), screen_height());
    }
    int top = y;
    for (const std::string& line : lines) {
        // An empty line draws nothing but still moves top down, so blank lines keep their space.
        if (!line.empty()) {
            const int left = aligned_left(x, block_w, text_length(font, line), style.align);
            draw_block_line(font, left, top, ink, line, style);
        }
        top = detail::clamp_to_int(std::int64_t{top} + line_h + style.line_spacing);
    }
}

void draw_renderer_label() {
    TTF_Font* font = get_default_monospace_font();
    if (screen == nullptr || font == nullptr) {
        return;
    }
    const std::string text = renderer_label_prefix + graphics_backend_name();
    // On an 800 by 600 screen, a text of 150 by 16 lands at (644, 578).
    const int x = screen->width - text_length(font, text) - renderer_label_margin;
    const int y = screen->height - text_height(font) - renderer_label_margin;
    draw_on_screen(font, x, y, renderer_label_colour, text);
}

void draw_frame_stats(TTF_Font* font, int x, int y) {
    if (font == nullptr) {
        font = get_default_monospace_font();
    }
    if (font == nullptr) {
        return;
    }
    const FrameStats stats = get_frame_stats();
    // A font 16 pixels high gives a step of 18, so the lines start at y, y + 18 and y + 36.
    const int step = text_height(font) + frame_stats_line_gap;
    textprintf(font, x, y, frame_stats_colour, "%.0f fps  %.1f ms", stats.fps, stats.frame_ms);
    textprintf(font, x, y + step, frame_stats_colour, "meshes %u  instanced %u (%u inst)", stats.mesh_draws,
               stats.instanced_draws, stats.instances);
    textprintf(font, x, y + 2 * step, frame_stats_colour, "blended %u", stats.blended_draws);
}

} // namespace ov
