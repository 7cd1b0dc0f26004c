// Strings reaching the renderer: the glyph-atlas path with its exact quads,
// the whole-string texture path, and atlases across display restarts.
#include "text_display_support.h"

#include "core/error.h"
#include "draw2d/font.h"
#include "draw2d/glyph_atlas.h"
#include "draw2d/text_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using ov::detail::PrimitiveType;
using ov_test::Quad;
using ov_test::quads_of;
using TextAtlasDraw = ov_test::TextDisplayTest;

// The first id of a recorded submit_2d is its primitive type, so these two values tell the paths
// apart: glyphs from the atlas arrive as Triangles, a string rendered whole arrives as one
// TriangleFan.
constexpr std::uint64_t triangles = static_cast<std::uint64_t>(PrimitiveType::Triangles);
constexpr std::uint64_t fan = static_cast<std::uint64_t>(PrimitiveType::TriangleFan);
// All four channels differ, so a swapped channel shows up in the vertex and pixel checks.
const ov::Colour ink(10, 200, 30, 128);

TEST_F(TextAtlasDraw, AFreshFontMakesItsAtlasAndDrawsOneQuadPerGlyph) {
    ov::draw_text_atlas(font, 10, 20, ink, "HELLO", 800, 600);

    // The list also names destroy_texture, which the expected sequence lacks: the atlas has to
    // outlive the draw. The 2D batch is flushed before the texture is created and filled, and only
    // then does drawing begin.
    EXPECT_EQ(calls_among({"flush_2d", "create_texture", "upload_texture", "begin_2d", "set_premultiplied_alpha",
                           "submit_2d", "destroy_texture"}),
              (std::vector<std::string>{"flush_2d", "create_texture", "upload_texture", "begin_2d",
                                        "set_premultiplied_alpha", "submit_2d"}));
    const ov::FontAtlas* atlas = ov::detail::find_font_atlas(font);
    ASSERT_NE(atlas, nullptr);
    // 95 is the count of printable ASCII characters, 0x20 to 0x7E, so the whole range is in the
    // atlas after the first draw and not just the letters of "HELLO".
    EXPECT_EQ(atlas->glyphs.size(), 95u);
    constexpr std::uint64_t nearest = 0;
    EXPECT_EQ(log().last("create_texture")->ids, (std::vector<std::uint64_t>{512, 256, nearest, 0, 0, atlas->texture}));
    EXPECT_EQ(log().last("begin_2d")->ids, (std::vector<std::uint64_t>{800, 600}));
    EXPECT_EQ(log().last("set_premultiplied_alpha")->ids[0], 0u);
    const auto* submit = log().last("submit_2d");
    // Two triangles of three vertices for each of the five glyphs give 30.
    EXPECT_EQ(submit->ids, (std::vector<std::uint64_t>{triangles, 30, atlas->texture}));

    const std::vector<Quad> quads = quads_of(*submit);
    ASSERT_EQ(quads.size(), 5u);
    const std::string text = "HELLO";
    float pen = 10.0f;
    for (std::size_t i = 0; i < quads.size(); ++i) {
        const ov::GlyphInfo& glyph = atlas->glyphs.at(static_cast<unsigned char>(text[i]));
        // A glyph reaching left of its origin shifts its quad left, while a positive min_x does
        // not move it: with the pen at 10, min_x -2 gives 8 and min_x 3 gives 10.
        const float left = pen + static_cast<float>(std::min(glyph.min_x, 0));
        EXPECT_EQ(quads[i].left, left) << i;
        EXPECT_EQ(quads[i].right, left + glyph.width) << i;
        EXPECT_EQ(quads[i].top, 20.0f) << i;
        EXPECT_EQ(quads[i].bottom, 20.0f + glyph.height) << i;
        EXPECT_FLOAT_EQ(quads[i].u0, glyph.atlas_x / 512.0f) << i;
        EXPECT_FLOAT_EQ(quads[i].u1, (glyph.atlas_x + glyph.width) / 512.0f) << i;
        EXPECT_FLOAT_EQ(quads[i].v0, glyph.atlas_y / 256.0f) << i;
        EXPECT_FLOAT_EQ(quads[i].v1, (glyph.atlas_y + glyph.height) / 256.0f) << i;
        // The pen moves by the glyph's advance, not by the width of its quad, so neighbouring
        // quads may overlap or leave gaps.
        pen += static_cast<float>(glyph.advance);
    }
    // Here the colour travels in the vertices, scaled from 0..255 to 0..1, which lets one atlas
    // serve strings of different colours.
    for (const auto& vertex : submit->vertices) {
        EXPECT_FLOAT_EQ(vertex.r, 10 / 255.0f);
        EXPECT_FLOAT_EQ(vertex.g, 200 / 255.0f);
        EXPECT_FLOAT_EQ(vertex.b, 30 / 255.0f);
        EXPECT_FLOAT_EQ(vertex.a, 128 / 255.0f);
    }

    // The second call renders and uploads nothing and submits the same vertices.
    const auto first_vertices = submit->vertices;
    // `submit` points at a call recorded in the log, so its vertices are copied before this clear
    // and `submit` must not be used after it.
    log().clear();
    ov::draw_text_atlas(font, 10, 20, ink, "HELLO", 800, 600);
    EXPECT_EQ(calls_among({"flush_2d", "create_texture", "upload_texture", "submit_2d"}),
              (std::vector<std::string>{"submit_2d"}));
    const auto& again = log().last("submit_2d")->vertices;
    ASSERT_EQ(again.size(), first_vertices.size());
    for (std::size_t i = 0; i < again.size(); ++i) {
        EXPECT_EQ(again[i].x, first_vertices[i].x);
        EXPECT_EQ(again[i].u, first_vertices[i].u);
    }
}

// The last submission is `text` laid out from the atlas at (x, y) in
// `colour`: one quad per glyph (the text has no spaces) at its pen position,
// with the atlas's texture coordinates at its present height.
void expect_laid_out(const ov::test::RendererCall& submit, const ov::FontAtlas& atlas, const std::string& text, int x,
                     int y, ov::Colour colour) {
    const std::vector<Quad> quads = quads_of(submit);
    // A failed ASSERT leaves only this helper, not the test that called it. Sizes are compared in
    // bytes, so the text must be plain ASCII as well as free of spaces.
    ASSERT_EQ(quads.size(), text.size()) << text;
    float pen = static_cast<float>(x);
    // Taken from the atlas instead of the fixed 256 of the first test, because the caller also
    // uses this helper after the atlas has grown.
    const auto height = static_cast<float>(atlas.height);
    for (std::size_t i = 0; i < quads.size(); ++i) {
        const ov::GlyphInfo& glyph = atlas.glyphs.at(static_cast<unsigned char>(text[i]));
        const float left = pen + static_cast<float>(std::min(glyph.min_x, 0));
        EXPECT_EQ(quads[i].left, left) << text << " " << i;
        EXPECT_EQ(quads[i].top, static_cast<float>(y)) << text << " " << i;
        // Stale coordinates fail here: a glyph at atlas_y 64 has v 0.25 in an atlas 256 high but
        // 0.125 in one 512 high. A glyph in the top row has v0 zero at either height, so for it
        // only v1 can reveal the change.
        EXPECT_EQ(quads[i].v0, static_cast<float>(glyph.atlas_y) / height) << text << " " << i;
        EXPECT_EQ(quads[i].v1, static_cast<float>(glyph.atlas_y + glyph.height) / height) << text << " " << i;
        pen += static_cast<float>(glyph.advance);
    }
    for (const auto& vertex : submit.vertices) {
        EXPECT_EQ(vertex.r, colour.r / 255.0f) << text;
        EXPECT_EQ(vertex.a, colour.a / 255.0f) << text;
    }
}

// A string drawn again at its place in its colour is submitted as it was
// laid out before; any change of text, place or colour, and the atlas growing
// (its texture coordinates), give the string laid out anew, and so does a
// string too long to be kept.
TEST_F(TextAtlasDraw, AStringDrawnAgainIsSubmittedAsLaidOutForItsPlaceColourAndAtlas) {
    struct Draw {
        std::string text;
        int x, y;
        ov::Colour colour;
    };
    const ov::Colour other_ink(200, 10, 30, 255);
    // The second entry repeats the first. The next four each differ from it in one thing only: x,
    // y, colour or text. "HELLO" then returns after those changes, and the 300-character string is
    // drawn twice to cover text too long to keep.
    const Draw draws[] = {
        {"HELLO", 10, 20, ink},
        {"HELLO", 10, 20, ink},
        {"HELLO", 11, 20, ink},
        {"HELLO", 10, 21, ink},
        {"HELLO", 10, 20, other_ink},
        {"HELLP", 10, 20, ink},
        {"HELLO", 10, 20, ink},
        {std::string(300, 'W'), 0, 0, ink},
        {std::string(300, 'W'), 0, 0, ink},
    };
    // Each draw is checked before the next one, since the check reads the last submission. The
    // atlas is looked up afresh each time, so the same lambda serves before and after the growth.
    const auto draw_all = [&] {
        for (const Draw& d : draws) {
            ov::draw_text_atlas(font, d.x, d.y, d.colour, d.text, 800, 600);
            const ov::FontAtlas* atlas = ov::detail::find_font_atlas(font);
            ASSERT_NE(atlas, nullptr);
            expect_laid_out(*log().last("submit_2d"), *atlas, d.text, d.x, d.y, d.colour);
        }
    };
    draw_all();

    // Glyphs beyond ASCII (as another path may add) until the atlas grows.
    ov::detail::Renderer& renderer = *ov::detail::active_renderer();
    ov::FontAtlas* atlas = ov::detail::acquire_font_atlas(font, renderer);
    ASSERT_NE(atlas, nullptr);
    // The loop ends at the first glyph that makes the atlas taller, or at 0x3000 if none does; the
    // assertion after it then stops the test, as the second round would prove nothing.
    for (std::uint32_t c = 0xA0; c < 0x3000 && atlas->height == ov::font_atlas_initial_height; ++c) {
        ov::font_atlas_glyph(*atlas, renderer, c);
    }
    ASSERT_GT(atlas->height, ov::font_atlas_initial_height);
    // The same strings, places and colours as before, so a layout kept from the first round would
    // match on all of them and differ only in its texture coordinates.
    draw_all();
}

TEST_F(TextAtlasDraw, SpacesAdvanceAndLineFeedsReturnToTheStartOneLineLower) {
    ov::draw_text_atlas(font, 10, 20, ink, "A B", 960, 720);
    const ov::FontAtlas* atlas = ov::detail::find_font_atlas(font);
    ASSERT_NE(atlas, nullptr);
    std::vector<Quad> quads = quads_of(*log().last("submit_2d"));
    ASSERT_EQ(quads.size(), 2u);
    const ov::GlyphInfo& b = atlas->glyphs.at('B');
    // 'A' and the space each advance 7 in the test font, which puts the pen for 'B' at 24. The
    // space moves the pen but has no quad, hence two quads for three characters.
    EXPECT_EQ(quads[1].left, 10.0f + 7 + 7 + std::min(b.min_x, 0));

    // All three texts must lay out alike: a carriage return adds no quad and no advance, whether
    // it stands before a line feed, at the start or at the end.
    for (const std::string text : {"AB\nCD", "AB\r\nCD", "\rAB\nCD\r"}) {
        log().clear();
        ov::draw_text_atlas(font, 10, 20, ink, text, 960, 720);
        quads = quads_of(*log().last("submit_2d"));
        ASSERT_EQ(quads.size(), 4u) << text;
        EXPECT_EQ(quads[2].top, 20.0f + atlas->line_skip) << text;
        // Taking the bearing of 'A' off its quad gives back the pen at the start of the line;
        // adding the bearing of 'C' gives where the second line's first quad must lie.
        EXPECT_EQ(quads[2].left,
                  quads[0].left - std::min(atlas->glyphs.at('A').min_x, 0) + std::min(atlas->glyphs.at('C').min_x, 0))
            << text;
    }
}

TEST_F(TextAtlasDraw, OtherTextIsRenderedWholeIntoATextureDrawnAndDestroyedAtOnce) {
    // One text holds a character beyond ASCII in UTF-8, the other a tab; either is enough to send
    // the whole string past the atlas.
    for (const std::string text : {"caf\xC3\xA9", "a\tb"}) {
        log().clear();
        ov::draw_text_atlas(font, 30, 40, ink, text, 960, 720);
        EXPECT_EQ(ov::detail::find_font_atlas(font), nullptr) << "no atlas is made for " << text;
        EXPECT_EQ(calls_among({"create_texture", "upload_texture", "set_premultiplied_alpha", "begin_2d", "submit_2d",
                               "destroy_texture"}),
                  (std::vector<std::string>{"create_texture", "upload_texture", "set_premultiplied_alpha", "begin_2d",
                                            "submit_2d", "destroy_texture"}));
        const auto* created = log().last("create_texture");
        const auto w = static_cast<float>(created->ids[0]);
        const auto h = static_cast<float>(created->ids[1]);
        EXPECT_EQ(created->ids[2], 0u) << "nearest";
        // The last id of a recorded create_texture is the one the renderer handed out; the
        // submission and the destruction below must both name it.
        const std::uint64_t id = created->ids[5];
        const auto* submit = log().last("submit_2d");
        EXPECT_EQ(submit->ids, (std::vector<std::uint64_t>{fan, 4, id}));
        // The fan runs round the rectangle from the top left: vertex 1 is at the right edge,
        // vertex 2 is the bottom right corner and vertex 3 is at the bottom edge.
        const auto& v = submit->vertices;
        ASSERT_EQ(v.size(), 4u);
        EXPECT_EQ(v[0].x, 30.0f);
        EXPECT_EQ(v[0].y, 40.0f);
        EXPECT_EQ(v[2].x, 30.0f + w);
        EXPECT_EQ(v[2].y, 40.0f + h);
        EXPECT_EQ(v[1].u, 1.0f);
        EXPECT_EQ(v[3].v, 1.0f);
        // The vertices stay white because the texture already carries the ink; passing the ink
        // here too would apply the colour twice.
        for (const auto& vertex : v) {
            EXPECT_EQ(vertex.r, 1.0f);
            EXPECT_EQ(vertex.a, 1.0f);
        }
        EXPECT_EQ(log().last("destroy_texture")->ids[0], id);
        // The colour is in the texture.
        const auto pixels = std::any_cast<std::vector<std::uint8_t>>(log().last("upload_texture")->record);
        bool inked = false;
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            // Pixels are four bytes each, red first and alpha last. One pixel with the ink's red
            // and green that is not fully transparent is enough.
            inked = inked || (pixels[i] == ink.r && pixels[i + 1] == ink.g && pixels[i + 3] > 0);
        }
        EXPECT_TRUE(inked);
    }
}

TEST_F(TextAtlasDraw, SmallRenderersAndFailedAtlasesFallBackToWholeStrings) {
    // The atlas starts out 512 wide, so a limit of 256 rules it out, while the short string still
    // fits a texture of its own.
    log().max_texture_size = 256;
    ov::draw_text_atlas(font, 0, 0, ink, "abc", 960, 720);
    EXPECT_EQ(ov::detail::find_font_atlas(font), nullptr);
    EXPECT_EQ(log().count("destroy_texture"), 1u);
    EXPECT_EQ(log().last("submit_2d")->ids[0], fan);
    log().max_texture_size = ov::detail::default_max_texture_size;

    // The atlas cannot be uploaded: its texture goes, the string goes whole
    // (and fails too here), and a later call tries the atlas again.
    log().clear();
    log().fail("upload_texture");
    ov::draw_text_atlas(font, 0, 0, ink, "abc", 960, 720);
    EXPECT_EQ(ov::detail::find_font_atlas(font), nullptr);
    // One texture for the attempted atlas and one for the whole string that follows. Both uploads
    // fail, so both textures must be destroyed and nothing submitted.
    EXPECT_EQ(log().count("create_texture"), 2u);
    EXPECT_EQ(log().count("destroy_texture"), 2u);
    EXPECT_EQ(log().count("submit_2d"), 0u);
    log().stop_failing("upload_texture");
    log().clear();
    ov::draw_text_atlas(font, 0, 0, ink, "abc", 960, 720);
    ASSERT_NE(ov::detail::find_font_atlas(font), nullptr);
    EXPECT_EQ(log().last("submit_2d")->ids[0], triangles);
}

TEST_F(TextAtlasDraw, WholeStringsWiderThanTheTextureSizeDrawNothing) {
    // Above the size every device takes, so the renderer's limit decides.
    constexpr int limit = 2 * ov::detail::guaranteed_texture_size;
    log().max_texture_size = limit;
    std::string text;
    while (ov::text_length(font, text) <= limit) text += "caf\xC3\xA9 ";
    // The loop stops at the first length past the limit, so this text is too wide by at most one
    // word. Its accented letters keep it off the atlas path, so no atlas calls mix into the counts
    // below.
    ov::draw_text_atlas(font, 0, 0, ink, text, 960, 720);
    EXPECT_FALSE(ov::build_text_texture(font, text, ink).has_value());
    EXPECT_EQ(calls_among({"create_texture", "upload_texture", "submit_2d"}), std::vector<std::string>{});

    // One word less fits.
    text.resize(text.size() - std::string("caf\xC3\xA9 ").size());
    // The word is six bytes, as the accented letter takes two. Without it the text is back at the
    // length the loop last found to be within the limit.
    std::optional<ov::TextTexture> fits = ov::build_text_texture(font, text, ink);
    ASSERT_TRUE(fits.has_value());
    // A texture from build_text_texture belongs to the caller, unlike the one draw_text_atlas
    // makes and destroys itself.
    ov::destroy_text_texture(*fits);
}

TEST_F(TextAtlasDraw, NothingIsDrawnForANullFontEmptyTextOrWithoutADisplay) {
    ov::draw_text_atlas(nullptr, 0, 0, ink, "abc", 960, 720);
    ov::draw_text_atlas(font, 0, 0, ink, "", 960, 720);
    EXPECT_TRUE(log().calls.empty());
    EXPECT_FALSE(ov::build_text_texture(nullptr, "abc", ink).has_value());
    // A default-constructed TextTexture holds no texture; drawing and destroying it must both
    // leave the log empty.
    ov::TextTexture none;
    ov::draw_text_texture(none, 0, 0, 960, 720);
    ov::destroy_text_texture(none);
    EXPECT_TRUE(log().calls.empty());

    ov::display_shutdown();
    // With the display shut down, both paths are tried: plain ASCII for the atlas and an accented
    // word for the whole string.
    ov::draw_text_atlas(font, 0, 0, ink, "abc", 960, 720);
    ov::draw_text_atlas(font, 0, 0, ink, "caf\xC3\xA9", 960, 720);
    EXPECT_FALSE(ov::build_text_texture(font, "abc", ink).has_value());
    EXPECT_EQ(ov::detail::find_font_atlas(font), nullptr);
}

TEST_F(TextAtlasDraw, TextMeasuredLargerThanTheLargestTextureIsRefusedBeforeItIsRendered) {
    // A font's metrics can make a few characters tens of thousands of pixels
    // on a side: such text must cost neither its image nor a texture.
    // Above the size every device takes, so the renderer's limit decides.
    constexpr int limit = 2 * ov::detail::guaranteed_texture_size;
    log().max_texture_size = limit;
    std::string text;
    while (ov::text_length(font, text) <= limit) text += "WWWW";
    const int width = ov::text_length(font, text);
    // Created after the measuring, so that it covers the refused build and not the work of
    // text_length.
    const ov_test::SdlAllocationWatch watch;
    EXPECT_FALSE(ov::build_text_texture(font, text, ink).has_value());
    EXPECT_NE(ov::last_error().find("larger than the largest texture"), std::string::npos) << ov::last_error();
    EXPECT_EQ(log().count("create_texture"), 0u);
    // Width times height times four bytes is the size of the rendered image. If the largest SDL
    // allocation stays below that, the text was refused from its measurements alone.
    EXPECT_LT(watch.largest(), static_cast<std::size_t>(width) * static_cast<std::size_t>(ov::text_height(font)) * 4);
}

TEST_F(TextAtlasDraw, AtlasesOfAnEarlierDisplayAreRebuiltWithoutTouchingTheNewRenderersIds) {
    ov::draw_text_atlas(font, 0, 0, ink, "abc", 960, 720);
    // The id is kept as a plain number, since the atlas that held it is replaced once the display
    // has been reopened.
    const std::uint32_t old_texture = ov::detail::find_font_atlas(font)->texture;
    reopen_display();

    // The new renderer hands out the same ids again: the old one must be
    // neither drawn with nor destroyed.
    std::uint32_t newer = 0;
    ov::detail::TextureDesc desc;
    desc.width = desc.height = 4;
    ASSERT_TRUE(ov::detail::active_renderer()->create_texture(desc, newer));
    // Confirms the collision the test depends on: the new renderer's first texture has the very id
    // the stale atlas still remembers.
    ASSERT_EQ(newer, old_texture);
    log().clear();
    ov::draw_text_atlas(font, 0, 0, ink, "abc", 960, 720);
    // A destroy here would carry the old id and so take away `newer`, which belongs to someone
    // else.
    EXPECT_EQ(log().count("destroy_texture"), 0u);
    EXPECT_EQ(log().count("create_texture"), 1u);
    const std::uint32_t rebuilt = ov::detail::find_font_atlas(font)->texture;
    EXPECT_NE(rebuilt, newer);
    EXPECT_EQ(log().last("submit_2d")->ids[2], rebuilt);

    // Closing a font whose atlas is stale destroys nothing.
    TTF_Font* other = ov::open_font(ov_test::font_file(ov_test::sans_font_file).string(), 10);
    ov::draw_text_atlas(other, 0, 0, ink, "abc", 960, 720);
    reopen_display();
    // The atlas of `other` was made before the second reopening, so its id means nothing to the
    // renderer now active.
    ov::close_font(other);
    EXPECT_EQ(log().count("destroy_texture"), 0u);

    // A current atlas is destroyed with its font.
    TTF_Font* current = ov::open_font(ov_test::font_file(ov_test::sans_font_file).string(), 11);
    ov::draw_text_atlas(current, 0, 0, ink, "abc", 960, 720);
    const std::uint32_t current_texture = ov::detail::find_font_atlas(current)->texture;
    log().clear();
    ov::close_font(current);
    // Exactly one destroy, with the atlas's id checked next: the font's atlas goes and no other
    // texture with it.
    ASSERT_EQ(log().count("destroy_texture"), 1u);
    EXPECT_EQ(log().last("destroy_texture")->ids[0], current_texture);
}

TEST_F(TextAtlasDraw, ShuttingTheDisplayDownDestroysTheDefaultFontsAtlasOnItsOwnRenderer) {
    TTF_Font* monospace = ov::get_default_monospace_font();
    ASSERT_NE(monospace, nullptr);
    ov::draw_text_atlas(monospace, 0, 0, ink, "abc", 960, 720);
    // Read before the shutdown, because that closes the default font and its atlas goes with it;
    // `monospace` must not be used afterwards.
    const std::uint32_t atlas_texture = ov::detail::find_font_atlas(monospace)->texture;
    ASSERT_NE(atlas_texture, 0u);
    log().clear();

    // The display counts the shutdown before it closes the font; the renderer
    // that made the atlas is still there and must get its texture back.
    ov::display_shutdown();
    ASSERT_EQ(log().count("destroy_texture"), 1u);
    EXPECT_EQ(log().last("destroy_texture")->ids[0], atlas_texture);
}

TEST_F(TextAtlasDraw, ClosingAFontThatNeverDrewOnlyClosesIt) {
    TTF_Font* unused = ov::open_font(ov_test::font_file(ov_test::sans_font_file).string(), 10);
    ASSERT_NE(unused, nullptr);
    ov::close_font(unused);
    // A font gets its atlas on its first draw, so one that was opened and closed without drawing
    // has nothing to give back to the renderer.
    EXPECT_TRUE(log().calls.empty());
}

} // namespace
