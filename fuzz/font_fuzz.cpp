// Feeds arbitrary bytes to the font loader as a font file in memory. What
// opens is measured and wrapped, and its glyphs and a line of text are
// rendered and converted to RGBA rows as the glyph atlas and the text drawing
// convert them (the atlas itself needs a renderer), skipping, as they do,
// what measures too large for them. Any crash, hang, sanitizer
// report or runaway allocation is a fault; failures with a message are the
// expected outcome.
#include "core/renderer.h"
#include "draw2d/font.h"
#include "draw2d/glyph_atlas.h"
#include "draw2d/text_layout.h"
#include "draw2d/text_surface.h"
#include "draw2d/utf8.h"

#include <SDL_ttf.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int point_size = 16;
constexpr int wrap_width = 40;
const SDL_Color white{255, 255, 255, 255};
// ASCII, Latin-1, Greek, CJK and an emoji, with a line feed and a code point the
// font is unlikely to hold.
const std::string text = "Wrap me, please: caf\xC3\xA9 \xCE\xA9\xCE\xB1 \xE6\x96\x87\xE5\xAD\x97\n"
                         "\xF0\x9F\x98\x80 end \xF4\x8F\xBF\xBF";
// Rendered whole, as text is drawn without an atlas; short, since a font may
// make each glyph hundreds of pixels wide.
const char line[] = "A?g \xC3\xA9\xE6\x96\x87";
const std::uint32_t code_points[] = {' ', '?', 'A', 'g', '~', 0, 0xE9, 0x3A9, 0x6587, 0x1F600, 0x10FFFF};

// What the glyph atlas renders: no wider than a shelf, shorter than a texture.
constexpr int glyph_max_width = ov::font_atlas_width - 2;
constexpr int glyph_max_height = ov::detail::default_max_texture_size - 1;
// Lines up to a texture's side are drawn, but a line of 16384 x 16384 pixels
// and its conversion would pass the fuzzer's memory limit.
constexpr int line_max_side = 4096;

bool measures_within(TTF_Font* font, const std::string& utf8, int max_width, int max_height) {
    int w = 0;
    int h = 0;
    return TTF_SizeUTF8(font, utf8.c_str(), &w, &h) == 0 && w <= max_width && h <= max_height;
}

void convert(SDL_Surface* rendered) {
    const ov::detail::SurfacePtr rgba = ov::detail::to_rgba_surface(rendered);
    if (!rgba) return;
    std::vector<std::uint8_t> scratch;
    (void)ov::detail::packed_rgba_rows(*rgba, scratch);
}

void exercise(TTF_Font* font) {
    (void)ov::text_height(font);
    (void)ov::text_length(font, text);
    (void)ov::wrap_text(font, text, wrap_width);
    ov::TextStyle style;
    style.wrap_width = wrap_width;
    (void)ov::text_block_width(font, text, style);
    for (const std::uint32_t code_point : code_points) {
        int min_x = 0, max_x = 0, min_y = 0, max_y = 0, advance = 0;
        if (!TTF_GlyphIsProvided32(font, code_point) ||
            TTF_GlyphMetrics32(font, code_point, &min_x, &max_x, &min_y, &max_y, &advance) != 0 ||
            !measures_within(font, ov::encode_utf8(code_point), glyph_max_width, glyph_max_height)) {
            continue;
        }
        convert(TTF_RenderGlyph32_Blended(font, code_point, white));
    }
    if (measures_within(font, line, line_max_side, line_max_side)) convert(TTF_RenderUTF8_Blended(font, line, white));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool started = TTF_Init() == 0;
    if (!started) std::abort();
    TTF_Font* font = ov::open_font_from_memory(data, size, point_size);
    if (font == nullptr) return 0;
    exercise(font);
    ov::close_font(font);
    return 0;
}
