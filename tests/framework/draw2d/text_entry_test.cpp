// The text entry points: formatting, centring, panels, boxes, the text cache,
// text blocks, the renderer label and the frame statistics.
#include "text_display_support.h"

#include "core/error.h"
#include "draw2d/glyph_atlas.h"
#include "draw2d/text.h"
#include "draw2d/text_panel.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace {

using ov::detail::PrimitiveType;
using ov_test::quads_of;
using TextEntry = ov_test::TextDisplayTest;

constexpr std::uint64_t triangles = static_cast<std::uint64_t>(PrimitiveType::Triangles);
constexpr std::uint64_t fan = static_cast<std::uint64_t>(PrimitiveType::TriangleFan);
const ov::Colour red(255, 0, 0, 255);

// Vertices hold channels as floats from 0 to 1, so a byte of 51 is expected as 0.2. The float
// comparison leaves room for rounding in the division.
void expect_colour(const ov::detail::Vertex2D& v, ov::Colour c) {
    EXPECT_FLOAT_EQ(v.r, c.r / 255.0f);
    EXPECT_FLOAT_EQ(v.g, c.g / 255.0f);
    EXPECT_FLOAT_EQ(v.b, c.b / 255.0f);
    EXPECT_FLOAT_EQ(v.a, c.a / 255.0f);
}

// An untextured fan of four corners from (x, y) to (x + w, y + h).
void expect_rect(const ov::test::RendererCall& submit, float x, float y, float w, float h, ov::Colour c) {
    // The ids of a 2D submission are its primitive, vertex count and texture, and texture 0 marks
    // a plain fill.
    EXPECT_EQ(submit.ids, (std::vector<std::uint64_t>{fan, 4, 0}));
    // Guards the indexing below. A failure here leaves this helper but not the test that called
    // it, so the caller carries on with its next check.
    ASSERT_EQ(submit.vertices.size(), 4u);
    const auto& v = submit.vertices;
    EXPECT_EQ(v[0].x, x);
    EXPECT_EQ(v[0].y, y);
    EXPECT_EQ(v[1].x, x + w);
    EXPECT_EQ(v[1].y, y);
    EXPECT_EQ(v[2].x, x + w);
    EXPECT_EQ(v[2].y, y + h);
    EXPECT_EQ(v[3].x, x);
    EXPECT_EQ(v[3].y, y + h);
    for (const auto& vertex : v) {
        expect_colour(vertex, c);
    }
}

// Counts the glyphs that were drawn, at six vertices each. Spaces add no vertices, so "a b" counts
// as 2.
int glyph_quads(const ov::test::RendererCall& submit) {
    EXPECT_EQ(submit.ids[0], triangles);
    return static_cast<int>(submit.vertices.size() / 6);
}

TEST_F(TextEntry, PanelModeDrawsTheRectangleThenTheTextInThePanelsColour) {
    ov::TextPanelStyle style;
    style.enabled = true;
    ov::set_text_panel_style(style);
    // The gprintf overload without a font draws in the default monospace font, so the expected
    // panel size has to be measured with that one and not with the fixture's font.
    TTF_Font* def = ov::get_default_monospace_font();
    ov::gprintf(10, 10, red, "Hi");
    const auto s = submits();
    ASSERT_EQ(s.size(), 2u);
    const auto tw = static_cast<float>(ov::text_length(def, "Hi"));
    const auto fh = static_cast<float>(ov::text_height(def));
    // The default margins are 5 across and 1 down, applied on both sides: the left edge is 10 - 5
    // = 5, the top is 10 - 1 = 9, and the size grows by 10 and 2.
    expect_rect(*s[0], 5, 9, tw + 10, fh + 2, ov::Colour(38, 34, 58, 210));
    EXPECT_EQ(glyph_quads(*s[1]), 2);
    for (const auto& vertex : s[1]->vertices) {
        // The caller passed red, but with the panel on the style's text colour replaces it.
        expect_colour(vertex, ov::Colour(255, 240, 170, 255));
    }
    EXPECT_EQ(log().last("set_premultiplied_alpha")->ids[0], 0u);
    EXPECT_EQ(ov::text_panel_style().margin_x, 5);

    // Without panel mode only the text, in the caller's colour.
    ov::set_text_panel_style(ov::TextPanelStyle{});
    // The log still holds the panel and text drawn above, which would spoil the count of one.
    log().clear();
    ov::textout(font, 10, 10, red, "Hi");
    ASSERT_EQ(submits().size(), 1u);
    expect_colour(submits()[0]->vertices[0], red);
}

TEST_F(TextEntry, FormatsAreTheCallersAndTextStopsAtItsFirstZeroByte) {
    const char* no_format = nullptr;
    // A null format and a format that yields an empty string both end without a submission.
    ov::gprintf(0, 0, font, red, no_format);
    ov::textprintf(font, 0, 0, red, "%s", "");
    EXPECT_EQ(submits().size(), 0u);

    // The %c argument puts a zero byte in the middle of the formatted text, so "cd" is formatted
    // but not drawn.
    ov::gprintf(0, 0, font, red, "%s%c%s", "ab", 0, "cd");
    ASSERT_EQ(submits().size(), 1u);
    EXPECT_EQ(glyph_quads(*submits()[0]), 2);

    log().clear();
    const std::string long_text(5000, 'x');
    // All 5000 characters must arrive in the one submission; formatting into a shorter fixed
    // buffer would cut the count.
    ov::textprintf(font, 0, 0, red, "%s", long_text.c_str());
    EXPECT_EQ(glyph_quads(*submits()[0]), 5000);

    // Strings are never formats: "%" signs are drawn as they are.
    log().clear();
    // Seven characters give seven quads and "%d%%" gives four. Taken as formats, these strings
    // would read arguments that were not passed, and "%%" would shrink to one sign.
    ov::textout(font, 0, 0, red, "100%s%n");
    ov::draw_formatted_text(font, 0, 0, red, "%d%%");
    ASSERT_EQ(submits().size(), 2u);
    EXPECT_EQ(glyph_quads(*submits()[0]), 7);
    EXPECT_EQ(glyph_quads(*submits()[1]), 4);
}

TEST_F(TextEntry, CentredTextUsesTheScreenBitmapsWidthAndNeedsADisplay) {
    ov::gprintf_center(100, font, red, "%s", "Game Over");
    const int w = ov::text_length(font, "Game Over");
    const auto q = quads_of(*submits()[0]);
    const ov::FontAtlas* atlas = ov::detail::find_font_atlas(font);
    // The halving is done in whole pixels, so an odd remainder rounds down: nine characters of 7
    // pixels are 63 wide and start at (960 - 63) / 2 = 448. A glyph with a negative min_x begins
    // that much further left, while a positive one does not move the quad.
    const float expected_x = static_cast<float>((960 - w) / 2) + std::min(atlas->glyphs.at('G').min_x, 0);
    EXPECT_EQ(q[0].left, expected_x);
    EXPECT_EQ(q[0].top, 100.0f);
    log().clear();
    ov::gprintf_center(7, red, "x");
    ASSERT_EQ(submits().size(), 1u) << "the default monospace font";

    // With the display closed these calls have no screen to measure or draw on. Nothing is checked
    // after them: the test passes if they return.
    ov::display_shutdown();
    ov::gprintf_center(100, font, red, "x");
    ov::gprintf_center(100, red, "x");
    ov::draw_renderer_label();
    ov::draw_frame_stats(nullptr, 0, 0);
}

TEST_F(TextEntry, BoxedTextDrawsABoxOfTheTextsSizeWhateverThePanelSays) {
    ov::TextPanelStyle style;
    style.enabled = true;
    ov::set_text_panel_style(style);
    const ov::Colour box(0, 0, 255, 255);
    // A box colour that is not transparent overrides the enabled panel: the box has the text's
    // exact size without margins, and the text keeps the caller's red. The 640 x 480 passed here,
    // not the screen's size, sets up the 2D pass.
    ov::gl_printf(font, 20, 30, red, box, 640, 480, "box");
    auto s = submits();
    ASSERT_EQ(s.size(), 2u);
    expect_rect(*s[0], 20, 30, static_cast<float>(ov::text_length(font, "box")),
                static_cast<float>(ov::text_height(font)), box);
    expect_colour(s[1]->vertices[0], red);
    EXPECT_EQ(log().last("begin_2d")->ids, (std::vector<std::uint64_t>{640, 480}));

    // A transparent background follows the panel rule.
    log().clear();
    // Zero alpha means no box, so the panel comes back with its margin, 20 - 5 = 15, and its text
    // colour.
    ov::gl_printf(font, 20, 30, red, ov::Colour(0, 0, 255, 0), 640, 480, "box");
    s = submits();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0]->vertices[0].x, 15.0f);
    expect_colour(s[1]->vertices[0], style.text_colour);

    log().clear();
    // A null font or an empty string draws nothing at all, not even the background of an opaque
    // box or an enabled panel.
    ov::gl_printf(nullptr, 20, 30, red, box, 640, 480, "box");
    ov::gl_printf(font, 20, 30, red, box, 640, 480, "");
    ov::draw_panel_text(font, 0, 0, red, "", 640, 480);
    EXPECT_EQ(submits().size(), 0u);
}

TEST_F(TextEntry, TheCacheRendersAStringOnceAndAgainWhenAnythingChanges) {
    ov::TextCache* cache = ov::create_text_cache();
    EXPECT_EQ(cache->colour, ov::Colour(0, 0, 0, 255));
    EXPECT_FALSE(cache->texture.has_value());
    // The two identical calls share one texture but still submit one draw each. The texture holds
    // the whole string, so it is drawn as a single fan of four corners instead of one quad a
    // glyph.
    ov::textout_cached(cache, font, 5, 6, red, "caf\xC3\xA9");
    ov::textout_cached(cache, font, 5, 6, red, "caf\xC3\xA9");
    EXPECT_EQ(log().count("create_texture"), 1u);
    EXPECT_EQ(log().count("destroy_texture"), 0u);
    EXPECT_EQ(submits().size(), 2u);
    const std::uint32_t first = cache->texture->texture;
    EXPECT_EQ(submits()[1]->ids, (std::vector<std::uint64_t>{fan, 4, first}));

    // One step of alpha is enough to make the cached texture stale. The old texture has to be
    // destroyed when it is replaced, or each change would leak one.
    ov::textout_cached(cache, font, 5, 6, ov::Colour(255, 0, 0, 254), "caf\xC3\xA9");
    EXPECT_EQ(log().count("create_texture"), 2u);
    ASSERT_EQ(log().count("destroy_texture"), 1u);
    EXPECT_EQ(log().last("destroy_texture")->ids[0], first);

    // Panel mode: the panel follows the texture's size.
    ov::TextPanelStyle style;
    style.enabled = true;
    ov::set_text_panel_style(style);
    log().clear();
    // The cache stores the colour actually drawn, which is the panel's and not the red passed in.
    ov::textout_cached(cache, font, 50, 60, red, "abc");
    const ov::TextTexture t = *cache->texture;
    EXPECT_EQ(cache->colour, style.text_colour);
    ASSERT_EQ(submits().size(), 2u);
    expect_rect(*submits()[0], 45, 59, static_cast<float>(t.width + 10), static_cast<float>(t.height + 2),
                style.background);
    ov::set_text_panel_style(ov::TextPanelStyle{});

    // After a display restart the held id means nothing: it is forgotten, not destroyed.
    reopen_display();
    // Font, colour and text equal those of the last cached draw, so the new texture can come only
    // from the restart. Destroying the old id here could hit a texture of the new renderer that
    // happens to have the same number.
    ov::textout_cached(cache, font, 50, 60, style.text_colour, "abc");
    EXPECT_EQ(log().count("destroy_texture"), 0u);
    EXPECT_EQ(log().count("create_texture"), 1u);

    log().clear();
    // The id is read before the cache is destroyed, as the cache must not be used afterwards.
    const std::uint32_t held = cache->texture->texture;
    ov::destroy_text_cache(cache);
    ASSERT_EQ(log().count("destroy_texture"), 1u);
    EXPECT_EQ(log().last("destroy_texture")->ids[0], held);
    ov::destroy_text_cache(nullptr);

    // Without a cache the common rule draws through the atlas.
    log().clear();
    ov::textout_cached(nullptr, font, 0, 0, red, "abc");
    EXPECT_EQ(submits()[0]->ids[0], triangles);
}

TEST_F(TextEntry, TextBlocksDrawShadowOutlineAndLinePerLineInOrder) {
    ov::TextStyle style;
    style.shadow = true;
    style.shadow_dx = 2;
    style.shadow_dy = 3;
    style.shadow_colour = ov::Colour(1, 2, 3, 255);
    style.outline = true;
    style.outline_width = 0; // counts as 1
    style.outline_colour = ov::Colour(9, 9, 9, 255);
    style.line_spacing = 4;
    ov::draw_text_block(font, 100, 200, red, "ab\n\ncd", style);
    const auto s = submits();
    // A line that is not empty takes ten submissions: one shadow, eight outline copies and the
    // text. Indices 0 to 9 belong to "ab" and 10 to 19 to "cd", with the text at 9 and 19.
    ASSERT_EQ(s.size(), 2u * (1 + 8 + 1));
    const int line_h = ov::text_height(font);
    const auto first = [&](std::size_t i) { return quads_of(*s[i])[0]; };
    // Offsets are measured from the main text's own left edge, because the first glyph may start a
    // little to the left of x = 100.
    const float a_left = first(9).left;
    EXPECT_EQ(first(9).top, 200.0f);
    expect_colour(s[0]->vertices[0], style.shadow_colour);
    EXPECT_EQ(first(0).left, a_left + 2);
    EXPECT_EQ(first(0).top, 203.0f);
    // The outline goes row by row from (-1, -1) to (1, 1), skipping the centre.
    const int offsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    for (int i = 0; i < 8; ++i) {
        expect_colour(s[1 + i]->vertices[0], style.outline_colour);
        EXPECT_EQ(first(1 + i).left, a_left + offsets[i][0]) << i;
        EXPECT_EQ(first(1 + i).top, 200.0f + offsets[i][1]) << i;
    }
    expect_colour(s[9]->vertices[0], red);
    // The empty middle line draws nothing but takes its place.
    EXPECT_EQ(first(19).top, 200.0f + 2 * (line_h + 4));

    // Alignment inside the wrap width.
    ov::TextStyle aligned;
    aligned.wrap_width = 200;
    const int w = ov::text_length(font, "abc");
    // Alignment 0 is left, 1 centred and 2 right. "abc" is 21 pixels wide, so in 200 pixels it
    // moves by 0, 89 and 179.
    for (const auto& [align, offset] : {std::pair{0, 0}, std::pair{1, (200 - w) / 2}, std::pair{2, 200 - w}}) {
        log().clear();
        aligned.align = align;
        ov::draw_text_block(font, 10, 0, red, "abc", aligned);
        ASSERT_EQ(submits().size(), 1u);
        EXPECT_EQ(submits()[0]->vertices[0].x,
                  10.0f + offset + std::min(ov::detail::find_font_atlas(font)->glyphs.at('a').min_x, 0))
            << align;
    }

    // Panel mode spans the block and recolours only the main text.
    ov::TextPanelStyle panel;
    panel.enabled = true;
    ov::set_text_panel_style(panel);
    log().clear();
    style.outline = false;
    ov::draw_text_block(font, 100, 200, red, "ab\ncd", style);
    // One panel for the whole block comes first, then a shadow and a text for each of the two
    // lines.
    ASSERT_EQ(submits().size(), 5u);
    // The height is two lines and the one gap of 4 between them, plus a margin of 1 above and
    // below. No gap follows the last line.
    expect_rect(*submits()[0], 95, 199, static_cast<float>(ov::text_length(font, "ab") + 10),
                static_cast<float>(2 * line_h + 4 + 2), panel.background);
    expect_colour(submits()[1]->vertices[0], style.shadow_colour);
    expect_colour(submits()[2]->vertices[0], panel.text_colour);
}

TEST_F(TextEntry, OutlinesWiderThanTheLimitDrawTheWidestRing) {
    ov::TextStyle style;
    style.outline = true;
    constexpr int widest = ov::max_text_outline_width;
    constexpr std::size_t ring = 2 * widest + 1;
    for (const int width : {widest + 1, 1000, INT_MAX}) {
        log().clear();
        style.outline_width = width;
        ov::draw_text_block(font, 100, 200, red, "a", style);
        const auto s = submits();
        // The outline is a full square of copies without its centre, and the main text adds one. A
        // width of 2 would give 5 * 5 - 1 + 1 = 25. INT_MAX cannot be doubled in an int, so the
        // limit has to apply before the ring is worked out.
        ASSERT_EQ(s.size(), ring * ring - 1 + 1) << width;
        const float a_left = quads_of(*s.back())[0].left;
        // The first copy is the ring's top left corner. The last submission is the text itself, so
        // the one before it is the bottom right corner.
        EXPECT_EQ(quads_of(*s.front())[0].left, a_left - widest) << width;
        EXPECT_EQ(quads_of(*s.front())[0].top, 200.0f - widest) << width;
        EXPECT_EQ(quads_of(*s[s.size() - 2])[0].top, 200.0f + widest) << width;
    }
}

TEST_F(TextEntry, PositionsAndSpacingsAtTheEndsOfTheIntRangeStayThere) {
    // Offsets past the int range hold at its ends: the copies land far off
    // the screen, and the line stays where it was asked for.
    ov::TextStyle shadowed;
    shadowed.shadow = true;
    shadowed.shadow_dx = INT_MAX;
    shadowed.shadow_dy = INT_MIN;
    ov::TextStyle outlined;
    outlined.outline = true;
    ov::TextStyle spaced;
    spaced.line_spacing = INT_MAX;
    spaced.wrap_width = INT_MAX;
    spaced.align = ov::text_align_right;
    ov::TextPanelStyle wide_panel;
    wide_panel.enabled = true;
    wide_panel.margin_x = INT_MAX;
    wide_panel.margin_y = INT_MAX;
    struct Case {
        const char* name;
        std::function<void()> draw;
        float first_left, first_top; // of the first submission's first quad
    };
    const Case cases[] = {
        {"shadow", [&] { ov::draw_text_block(font, INT_MAX, 0, red, "a", shadowed); }, float(INT_MAX), float(INT_MIN)},
        {"outline", [&] { ov::draw_text_block(font, INT_MIN, INT_MIN, red, "a", outlined); }, float(INT_MIN),
         float(INT_MIN)},
        {"spacing", [&] { ov::draw_text_block(font, INT_MAX, 0, red, "a\nb", spaced); }, float(INT_MAX), 0.0f},
    };
    for (const Case& c : cases) {
        log().clear();
        c.draw();
        ASSERT_FALSE(submits().empty()) << c.name;
        const ov_test::Quad first = quads_of(*submits().front())[0];
        // Next to 2^31 neighbouring floats are at least 128 apart, so a tolerance of 64 accepts
        // just the end value itself there. A sum that wrapped round would land at the other end of
        // the range.
        EXPECT_NEAR(first.left, c.first_left, 64.0f) << c.name;
        EXPECT_NEAR(first.top, c.first_top, 64.0f) << c.name;
    }
    // Two gaps of INT_MAX and three lines exceed an int, and the height stays at the maximum
    // instead of turning negative.
    EXPECT_EQ(ov::text_block_height(font, "a\nb\nc", spaced), INT_MAX);

    // A panel's margins past the int range give its largest size.
    ov::set_text_panel_style(wide_panel);
    for (const auto& draw :
         std::vector<std::function<void()>>{[&] { ov::textout(font, 10, 20, red, "abc"); },
                                            [&] { ov::draw_text_block(font, 10, 20, red, "abc", ov::TextStyle{}); }}) {
        log().clear();
        draw();
        ASSERT_FALSE(submits().empty());
        // From (10, 20) less the margins, INT_MAX wide and high.
        const auto& v = submits().front()->vertices;
        ASSERT_EQ(v.size(), 4u);
        EXPECT_EQ(v[0].x, float(10 - INT_MAX));
        EXPECT_EQ(v[0].y, float(20 - INT_MAX));
        // The far edge is exactly 10 only if position and size are added before rounding to float.
        // As floats, 10 - INT_MAX and INT_MAX become -2^31 and 2^31, and their sum would be 0.
        EXPECT_EQ(v[2].x, 10.0f);
        EXPECT_EQ(v[2].y, 20.0f);
    }
}

TEST_F(TextEntry, TheRendererLabelSitsInTheBottomRightCorner) {
    ov::draw_renderer_label();
    TTF_Font* def = ov::get_default_monospace_font();
    const std::string text = "Renderer = OpenGL";
    ASSERT_EQ(submits().size(), 1u);
    const auto q = quads_of(*submits()[0]);
    ASSERT_EQ(q.size(), 15u); // the spaces draw nothing
    // The label keeps 6 pixels from the right and bottom edges, measured with the default font
    // that draws it.
    const float x = static_cast<float>(960 - ov::text_length(def, text) - 6);
    EXPECT_EQ(q[0].left, x + std::min(ov::detail::find_font_atlas(def)->glyphs.at('R').min_x, 0));
    EXPECT_EQ(q[0].top, static_cast<float>(720 - ov::text_height(def) - 6));
    expect_colour(submits()[0]->vertices[0], ov::Colour(200, 200, 200, 255));
}

TEST_F(TextEntry, FrameStatisticsAreThreeWhiteLines) {
    ov::draw_frame_stats(nullptr, 4, 8);
    const auto s = submits();
    ASSERT_EQ(s.size(), 3u);
    TTF_Font* def = ov::get_default_monospace_font();
    // Lines are a text height and 2 pixels apart, starting at the y passed in. The null font
    // stands for the default one, so the step is measured with that.
    const int step = ov::text_height(def) + 2;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(quads_of(*s[i])[0].top, static_cast<float>(8 + i * step)) << i;
        expect_colour(s[i]->vertices[0], ov::Colour(255, 255, 255, 255));
    }
    // "0 fps  0.0 ms", "meshes 0  instanced 0 (0 inst)", "blended 0" before any frame.
    EXPECT_EQ(glyph_quads(*s[0]), 9);
    EXPECT_EQ(glyph_quads(*s[1]), 24);
    EXPECT_EQ(glyph_quads(*s[2]), 8);
}

} // namespace
