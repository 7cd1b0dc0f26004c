// Glyph atlases without a display: shelf packing, growth, substitutes, the
// invalid-glyph rules and uploads, against a recording renderer that is not
// installed as the active one.
#include "font_test_support.h"
#include "recording_renderer.h"

#include "draw2d/glyph_atlas.h"
#include "draw2d/utf8.h"

#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using ov::FontAtlas;
using ov::GlyphInfo;
using ov_test::FontPtr;
using ov_test::mono_font_file;
using ov_test::open_test_font;
using ov_test::sans_font_file;

constexpr std::uint32_t first_printable = 32;
constexpr std::uint32_t last_printable = 126;

class GlyphAtlas : public ov_test::FontLibraryTest {
protected:
    // The test and the renderer share this log: the test reads calls from it and sets limits and
    // failures in it. It stands before `renderer`, which is initialised from it.
    std::shared_ptr<ov::test::RecordingLog> log = std::make_shared<ov::test::RecordingLog>();
    ov::test::RecordingRenderer renderer{log};

    void add_printable(FontAtlas& atlas) {
        for (std::uint32_t c = first_printable; c <= last_printable; ++c) {
            ov::font_atlas_glyph(atlas, renderer, c);
        }
    }
};

// With exclusive ends, boxes that only touch do not overlap: one ending at 7 and one starting at 7
// are apart.
struct Box {
    int left, top, right, bottom; // right and bottom exclusive
};

// Every glyph image inside the atlas, one pixel of gap to its right and below
// it, and no two images (with their gaps) overlapping.
void expect_packed(const FontAtlas& atlas) {
    std::vector<Box> boxes;
    for (const auto& [code_point, glyph] : atlas.glyphs) {
        // Blank and invalid glyphs have no image and take no room, so their coordinates mean
        // nothing here.
        if (glyph.width == 0) {
            continue;
        }
        EXPECT_GE(glyph.atlas_x, 1) << code_point;
        EXPECT_GE(glyph.atlas_y, 1) << code_point;
        // The strict comparison leaves at least one free column at the right edge; the next check
        // does the same for the bottom row.
        EXPECT_LT(glyph.atlas_x + glyph.width, atlas.width) << code_point;
        EXPECT_LT(glyph.atlas_y + glyph.height, atlas.height) << code_point;
        // The box takes in the gap. An image 5 wide at x = 1 gives left 1 and right 7, and 7 is
        // the first column its neighbour may use.
        boxes.push_back(
            {glyph.atlas_x, glyph.atlas_y, glyph.atlas_x + glyph.width + 1, glyph.atlas_y + glyph.height + 1});
    }
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
            // Two boxes are apart as soon as one ends at or before the start of the other on
            // either axis. Starting `j` after `i` tests each pair once.
            const bool apart = boxes[i].right <= boxes[j].left || boxes[j].right <= boxes[i].left ||
                               boxes[i].bottom <= boxes[j].top || boxes[j].bottom <= boxes[i].top;
            EXPECT_TRUE(apart) << "glyph images " << i << " and " << j << " overlap";
        }
    }
}

TEST_F(GlyphAtlas, PrintableAsciiPacksOnShelvesOfWhiteCoverage) {
    FontPtr font = open_test_font(mono_font_file, 12);
    ASSERT_TRUE(font);
    FontAtlas atlas(font.get());
    EXPECT_EQ(atlas.width, 512);
    EXPECT_EQ(atlas.height, 256);
    EXPECT_EQ(atlas.line_skip, TTF_FontLineSkip(font.get()));
    EXPECT_EQ(atlas.pixels.size(), 512u * 256u * 4u);
    add_printable(atlas);

    // Codes 32 to 126 inclusive make 95 entries, the space among them although it has no image.
    EXPECT_EQ(atlas.glyphs.size(), 95u);
    EXPECT_EQ(atlas.height, 256);
    EXPECT_TRUE(atlas.dirty);
    EXPECT_FALSE(atlas.resized);
    for (const auto& [code_point, glyph] : atlas.glyphs) {
        EXPECT_TRUE(glyph.valid) << code_point;
        EXPECT_EQ(glyph.advance, 7) << code_point;
    }
    // The space is valid and advances the pen like the others, but stores no image. Its atlas_x of
    // 0 can't be taken for a place, since images start at 1.
    const GlyphInfo& space = atlas.glyphs.at(' ');
    EXPECT_EQ(space.width, 0);
    EXPECT_EQ(space.atlas_x, 0);
    // The first image sits in the corner margin; the next one follows it with one pixel of gap.
    const GlyphInfo& bang = atlas.glyphs.at('!');
    EXPECT_EQ(bang.atlas_x, 1);
    EXPECT_EQ(bang.atlas_y, 1);
    const GlyphInfo& quote = atlas.glyphs.at('"');
    EXPECT_EQ(quote.atlas_x, 1 + bang.width + 1);
    EXPECT_EQ(quote.atlas_y, 1);
    const GlyphInfo& a = atlas.glyphs.at('A');
    EXPECT_EQ(a.width, 8);
    EXPECT_EQ(a.height, 14);
    expect_packed(atlas);

    // Every pixel is white with coverage in alpha, or all zero; images cover something.
    int covered = 0;
    for (std::size_t i = 0; i < atlas.pixels.size(); i += 4) {
        const std::uint8_t alpha = atlas.pixels[i + 3];
        // A pixel without coverage must be zero in all four bytes, not transparent white.
        const std::uint8_t level = alpha > 0 ? 255 : 0;
        ASSERT_EQ(atlas.pixels[i], level);
        ASSERT_EQ(atlas.pixels[i + 1], level);
        ASSERT_EQ(atlas.pixels[i + 2], level);
        covered += alpha > 0;
    }
    // Asks for more than 950 covered pixels, ten per glyph on average, without depending on the
    // exact rasterisation.
    EXPECT_GT(covered, 95 * 10);
    // The top and left margins stay empty.
    for (int x = 0; x < atlas.width; ++x) {
        EXPECT_EQ(atlas.pixels[x * 4 + 3], 0) << x;
    }
    EXPECT_TRUE(log->calls.empty()) << "adding glyphs only asks the renderer's limit when growing";
}

TEST_F(GlyphAtlas, EntriesAreMadeOnceAndFailuresAreRemembered) {
    FontPtr font = open_test_font(mono_font_file, 12);
    ASSERT_TRUE(font);
    FontAtlas atlas(font.get());
    ov::font_atlas_glyph(atlas, renderer, 'A');
    // A copy, not a reference: the later comparison needs the place as it was before the second
    // call.
    const GlyphInfo first = atlas.glyphs.at('A');
    // The pen is where the next image on the shelf goes. If it has not moved, the second call
    // found the entry and packed nothing.
    const int pen = atlas.pen_x;
    ov::font_atlas_glyph(atlas, renderer, 'A');
    EXPECT_EQ(atlas.pen_x, pen);
    EXPECT_EQ(atlas.glyphs.at('A').atlas_x, first.atlas_x);

    // Code point 0 is never drawn as itself: invalid when the font claims
    // it, else the '?' substitute.
    ov::font_atlas_glyph(atlas, renderer, 0);
    // Added after code point 0, so the substitute can't rely on '?' being in the atlas already.
    ov::font_atlas_glyph(atlas, renderer, '?');
    const GlyphInfo& zero = atlas.glyphs.at(0);
    // Which rule applies depends on whether the font maps code point 0, so the test asks the font
    // and checks the matching outcome.
    if (TTF_GlyphIsProvided32(font.get(), 0)) {
        EXPECT_FALSE(zero.valid);
        EXPECT_EQ(zero.advance, 0);
    } else {
        EXPECT_TRUE(zero.valid);
        EXPECT_EQ(zero.width, atlas.glyphs.at('?').width);
    }
    // The entries are 'A', 0 and '?'; asking for 'A' twice adds nothing.
    EXPECT_EQ(atlas.glyphs.size(), 3u);
}

TEST_F(GlyphAtlas, AMissingGlyphTakesTheQuestionMarkUnderItsOwnCodePoint) {
    FontPtr font = open_test_font(mono_font_file, 12);
    ASSERT_TRUE(font);
    constexpr std::uint32_t cjk = 0x4E2D;
    // The test means something only if the font lacks this character. The check after it shows
    // that the font does cover code points beyond ASCII.
    ASSERT_FALSE(TTF_GlyphIsProvided32(font.get(), cjk));
    ASSERT_TRUE(TTF_GlyphIsProvided32(font.get(), 0xE9));
    FontAtlas atlas(font.get());
    ov::font_atlas_glyph(atlas, renderer, '?');
    ov::font_atlas_glyph(atlas, renderer, cjk);
    const GlyphInfo& question = atlas.glyphs.at('?');
    const GlyphInfo& substituted = atlas.glyphs.at(cjk);
    EXPECT_TRUE(substituted.valid);
    EXPECT_EQ(substituted.advance, question.advance);
    EXPECT_EQ(substituted.width, question.width);
    EXPECT_EQ(substituted.height, question.height);
    EXPECT_EQ(substituted.min_x, question.min_x);
    EXPECT_NE(substituted.atlas_x, question.atlas_x) << "rendered into a place of its own";
}

TEST_F(GlyphAtlas, GrowthDoublesTheHeightKeepingRowsAndIsBoundedByTheRenderer) {
    FontPtr big = open_test_font(mono_font_file, 43);
    ASSERT_TRUE(big);
    FontAtlas atlas(big.get());
    std::vector<std::uint8_t> before_growth;
    std::uint32_t grower = 0;
    for (std::uint32_t c = first_printable; c <= last_printable; ++c) {
        // Which glyph will trigger the growth isn't known in advance, so the pixels are copied
        // before each one.
        const std::vector<std::uint8_t> before = atlas.pixels;
        ov::font_atlas_glyph(atlas, renderer, c);
        // Only the first change of size is kept, which pairs the old pixels with the glyph that
        // caused it.
        if (atlas.pixels.size() != before.size() && before_growth.empty()) {
            before_growth = before;
            grower = c;
        }
    }
    // One doubling, from 256 rows to 512, holds the whole set at this size.
    EXPECT_EQ(atlas.height, 512);
    EXPECT_TRUE(atlas.resized);
    EXPECT_EQ(atlas.pixels.size(), 512u * 512u * 4u);
    ASSERT_EQ(before_growth.size(), 512u * 256u * 4u);
    // Everything above the shelf of the glyph that made the atlas grow is unchanged.
    const std::size_t kept = static_cast<std::size_t>(atlas.glyphs.at(grower).atlas_y) * 512 * 4;
    EXPECT_GT(kept, 0u);
    EXPECT_TRUE(std::equal(before_growth.begin(), before_growth.begin() + kept, atlas.pixels.begin()))
        << "existing rows keep their place";
    expect_packed(atlas);

    // A renderer limited to 512 rows cannot hold size 59: the glyphs that
    // needed more rows are invalid, the others stay.
    log->max_texture_size = 512;
    FontPtr bigger = open_test_font(mono_font_file, 59);
    ASSERT_TRUE(bigger);
    FontAtlas limited(bigger.get());
    add_printable(limited);
    EXPECT_EQ(limited.height, 512);
    // The number of refused glyphs depends on the font's metrics, so the test asks only for at
    // least one.
    int invalid = 0;
    for (const auto& [code_point, glyph] : limited.glyphs) {
        if (!glyph.valid) {
            ++invalid;
            EXPECT_EQ(glyph.advance, 0);
            EXPECT_EQ(glyph.width, 0);
        }
    }
    EXPECT_GT(invalid, 0);
    // '!' is the second glyph added, long before the rows run out, and later refusals must not
    // spoil it.
    EXPECT_TRUE(limited.glyphs.at('!').valid);
    expect_packed(limited);
}

TEST_F(GlyphAtlas, GlyphsLargerThanTheLargestAtlasAreInvalidAndWriteNothing) {
    // A 'W' of DejaVu Sans at 600 points is wider than a shelf of 510 pixels.
    FontPtr huge = open_test_font(sans_font_file, 600);
    ASSERT_TRUE(huge);
    FontAtlas atlas(huge.get());
    ov::font_atlas_glyph(atlas, renderer, 'W');
    EXPECT_FALSE(atlas.glyphs.at('W').valid);
    // The pen is still in the corner margin and the atlas is not dirty, so a refused glyph neither
    // uses up room nor causes an upload.
    EXPECT_EQ(atlas.pen_x, 1);
    EXPECT_FALSE(atlas.dirty);
    // One refusal must not block the glyphs after it. This 'i' is narrow enough for a shelf but,
    // as the limited atlas below shows, needs more than 256 rows, so the atlas grows for it.
    ov::font_atlas_glyph(atlas, renderer, 'i');
    EXPECT_TRUE(atlas.glyphs.at('i').valid);
    expect_packed(atlas);

    // Taller than a renderer of 256 rows allows.
    log->max_texture_size = 256;
    FontAtlas low(huge.get());
    ov::font_atlas_glyph(low, renderer, 'i');
    EXPECT_FALSE(low.glyphs.at('i').valid);
    // When growth is refused, both the height and the buffer stay as they were.
    EXPECT_EQ(low.height, 256);
    EXPECT_EQ(low.pixels.size(), 512u * 256u * 4u);
}

TEST_F(GlyphAtlas, GlyphsTooLargeForTheAtlasAreRefusedBeforeTheyAreRendered) {
    // A font's metrics can make every glyph thousands of pixels on a side;
    // such a glyph must cost neither the image nor its conversion.
    FontPtr huge = open_test_font(sans_font_file, 600);
    ASSERT_TRUE(huge);
    log->max_texture_size = 256;
    // The two letters cover both refusals: 'W' is too wide for a shelf, and 'i' is too tall for
    // 256 rows.
    for (const std::uint32_t code_point : {std::uint32_t{'W'}, std::uint32_t{'i'}}) {
        int w = 0;
        int h = 0;
        // Measuring gives the size without rendering. The product w * h * 4 below is what a 32-bit
        // image of the glyph would take, and every single allocation must stay under it.
        ASSERT_EQ(TTF_SizeUTF8(huge.get(), ov::encode_utf8(code_point).c_str(), &w, &h), 0);
        FontAtlas atlas(huge.get());
        // Started only after the measuring, so that just the glyph call counts. It ends with each
        // turn of the loop, which keeps to one watch at a time.
        const ov_test::SdlAllocationWatch watch;
        ov::font_atlas_glyph(atlas, renderer, code_point);
        EXPECT_FALSE(atlas.glyphs.at(code_point).valid) << code_point;
        EXPECT_LT(watch.largest(), static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4) << code_point;
    }
}

TEST_F(GlyphAtlas, SyncCreatesUploadsAndRecreatesOnlyWhenNeeded) {
    // At size 43 the printable set outgrows 256 rows, which the second half of the test needs.
    FontPtr font = open_test_font(mono_font_file, 43);
    ASSERT_TRUE(font);
    FontAtlas atlas(font.get());
    ov::font_atlas_glyph(atlas, renderer, 'A');
    ASSERT_TRUE(ov::sync_font_atlas(atlas, renderer));
    EXPECT_EQ(log->names(), (std::vector<std::string>{"create_texture", "upload_texture"}));
    const auto* created = log->last("create_texture");
    constexpr std::uint64_t nearest = 0;
    // The ids start with the width and height and end with the texture's handle, which must be the
    // one the atlas stored.
    EXPECT_EQ(created->ids, (std::vector<std::uint64_t>{512, 256, nearest, 0, 0, atlas.texture}));
    EXPECT_EQ(created->values, (std::vector<float>{1.0f}));
    EXPECT_EQ(log->last("upload_texture")->ids, (std::vector<std::uint64_t>{atlas.texture, 512, 256}));
    // The upload carries the whole pixel buffer, not just the part that changed.
    EXPECT_EQ(std::any_cast<std::vector<std::uint8_t>>(log->last("upload_texture")->record), atlas.pixels);

    log->clear();
    ASSERT_TRUE(ov::sync_font_atlas(atlas, renderer));
    EXPECT_TRUE(log->calls.empty()) << "a clean atlas is not uploaded again";

    // Syncing a resized atlas replaces the handle, so the old one is kept to check which texture
    // was destroyed.
    const std::uint32_t old_texture = atlas.texture;
    for (std::uint32_t c = first_printable; c <= last_printable; ++c) {
        ov::font_atlas_glyph(atlas, renderer, c);
    }
    ASSERT_TRUE(atlas.resized);
    log->clear();
    ASSERT_TRUE(ov::sync_font_atlas(atlas, renderer));
    EXPECT_EQ(log->names(), (std::vector<std::string>{"destroy_texture", "create_texture", "upload_texture"}));
    EXPECT_EQ(log->last("destroy_texture")->ids[0], old_texture);
    // The second id is the height, so the new texture has the doubled 512 rows.
    EXPECT_EQ(log->last("create_texture")->ids[1], 512u);
    EXPECT_FALSE(atlas.dirty);
    EXPECT_FALSE(atlas.resized);
}

TEST_F(GlyphAtlas, FailedUploadsReportFalseAndKeepTheAtlasDirty) {
    FontPtr font = open_test_font(mono_font_file, 12);
    ASSERT_TRUE(font);
    FontAtlas atlas(font.get());
    ov::font_atlas_glyph(atlas, renderer, 'A');
    log->fail("create_texture");
    EXPECT_FALSE(ov::sync_font_atlas(atlas, renderer));
    // With no texture made the handle stays 0, and a later sync tries to create it again.
    EXPECT_EQ(atlas.texture, 0u);
    log->stop_failing("create_texture");
    log->fail("upload_texture");
    EXPECT_FALSE(ov::sync_font_atlas(atlas, renderer));
    // The texture made before the failed upload is kept. The dirty flag stays set as well, so the
    // next sync knows that the pixels still have to be sent.
    EXPECT_NE(atlas.texture, 0u);
    EXPECT_TRUE(atlas.dirty);
    log->stop_failing("upload_texture");
    EXPECT_TRUE(ov::sync_font_atlas(atlas, renderer));
    EXPECT_FALSE(atlas.dirty);
}

TEST_F(GlyphAtlas, FontsMeasureTextAndLines) {
    FontPtr font = open_test_font(mono_font_file, 12);
    ASSERT_TRUE(font);
    EXPECT_EQ(ov::text_length(font.get(), "HELLO"), 35);
    EXPECT_EQ(ov::text_length(font.get(), ""), 0);
    EXPECT_EQ(ov::text_height(font.get()), TTF_FontHeight(font.get()));
    EXPECT_EQ(ov::text_length(nullptr, "HELLO"), 0);
    EXPECT_EQ(ov::text_height(nullptr), 0);
}

TEST(DecodeUtf8, ReadsSequencesAndReplacesBrokenOnes) {
    struct Case {
        std::string text;
        std::vector<std::uint32_t> code_points;
        // Byte offsets into the text. Decoding starts at 0 and each call moves the position past
        // what it consumed.
        std::vector<std::size_t> positions; // after each call
    };
    // E2 82 AC gives (2 << 12) + (2 << 6) + 0x2C = 0x20AC and moves on 3 bytes. C3 before an 'A'
    // consumes only itself, so the letter is still read, while E2 82 cut short by the end gives
    // one replacement for both bytes. Literals such as "\xC3" "A" are split because the letter
    // would otherwise count as another hex digit.
    const Case cases[] = {
        {"A", {'A'}, {1}},
        {"\xC3\xA9", {0xE9}, {2}},
        {"\xE2\x82\xAC", {0x20AC}, {3}},
        {"\xF0\x9F\x98\x80", {0x1F600}, {4}},
        {"\xC3"
         "A",
         {0xFFFD, 'A'},
         {1, 2}},
        {"\x80", {0xFFFD}, {1}},
        {"\xFF"
         "b",
         {0xFFFD, 'b'},
         {1, 2}},
        {"\xE2\x82", {0xFFFD}, {2}},
        {"\xC0\xAF", {0x2F}, {2}}, // overlong forms pass
    };
    for (const Case& c : cases) {
        std::size_t position = 0;
        for (std::size_t i = 0; i < c.code_points.size(); ++i) {
            EXPECT_EQ(ov::decode_utf8(c.text, position), c.code_points[i]) << c.text << " #" << i;
            EXPECT_EQ(position, c.positions[i]) << c.text << " #" << i;
        }
        // Broken text must be used up as well, or a caller looping to the end of the string would
        // never finish.
        EXPECT_EQ(position, c.text.size()) << c.text;
    }
}

TEST(EncodeUtf8, WritesTheShortestFormThatDecodesBack) {
    // The cases sit on both sides of each change in length: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF
    // and 0x10000, then the last code point. For 0x7FF the bytes are 0xC0 + 0x1F = 0xDF and 0x80 +
    // 0x3F = 0xBF.
    const std::pair<std::uint32_t, std::string> cases[] = {
        {'A', "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& [code_point, bytes] : cases) {
        EXPECT_EQ(ov::encode_utf8(code_point), bytes) << code_point;
        std::size_t position = 0;
        EXPECT_EQ(ov::decode_utf8(bytes, position), code_point) << code_point;
    }
}

} // namespace
