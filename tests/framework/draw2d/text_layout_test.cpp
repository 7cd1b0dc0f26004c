// Word wrapping and text-block sizes, measured with real fonts and no display.
#include "font_test_support.h"

#include "draw2d/text_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;
using ov_test::FontPtr;
using ov_test::open_test_font;

class TextLayout : public ov_test::FontLibraryTest {
protected:
    void SetUp() override {
        FontLibraryTest::SetUp();
        mono = open_test_font(ov_test::mono_font_file, 12);
        sans = open_test_font(ov_test::sans_font_file, 16);
        ASSERT_TRUE(mono && sans);
    }
    void TearDown() override {
        mono.reset();
        sans.reset();
        FontLibraryTest::TearDown();
    }
    int width(const std::string& text) const { return ov::text_length(sans.get(), text); }

    FontPtr mono;
    FontPtr sans;
};

TEST_F(TextLayout, WrapsAtSpacesBreaksLongWordsAndKeepsLineBreaks) {
    const std::string e_acute = "\xC3\xA9";
    const std::string euro = "\xE2\x82\xAC";
    struct Case {
        std::string text;
        int max_width;
        Lines expected;
    };
    const Case cases[] = {
        // The first word keeps its space when the second goes to the next line.
        {"abc def", width("abc "), {"abc ", "def"}},
        {"abc def", width("abc def"), {"abc def"}},
        {"abc def ghi", width("abc def"), {"abc def ", "ghi"}},
        // Trailing spaces: kept on wrapped lines, dropped at the paragraph's end.
        {"x  ", 1000, {"x"}},
        {"x  ", 0, {"x  "}},
        {"   ", 1000, {""}},
        // Leading spaces stay.
        {"  x", 1000, {"  x"}},
        // Line breaks, with one carriage return before each dropped.
        {"a\n\nb", 1000, {"a", "", "b"}},
        {"a\n", 1000, {"a", ""}},
        {"a\n", 0, {"a", ""}},
        {"a\r\nb", 1000, {"a", "b"}},
        {"a\r\r\nb", 0, {"a\r", "b"}},
        {"", 1000, {""}},
        {"", 0, {""}},
        // A word wider than the line is broken between characters.
        {"iiiiii", width("i"), {"i", "i", "i", "i", "i", "i"}},
        {"iiiiii", width("iii"), {"iii", "iii"}},
        // A character wider than the line stands alone.
        {"WW", 1, {"W", "W"}},
        // Multi-byte characters are never cut.
        {e_acute + e_acute + e_acute + e_acute + e_acute,
         width(e_acute + e_acute),
         {e_acute + e_acute, e_acute + e_acute, e_acute}},
        {euro + "a" + euro, width(euro), {euro, "a", euro}},
        {"caf" + e_acute + " au lait", width("caf" + e_acute + " au"), {"caf" + e_acute + " au ", "lait"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ov::wrap_text(sans.get(), c.text, c.max_width), c.expected)
            << "\"" << c.text << "\" in " << c.max_width;
    }
    EXPECT_TRUE(ov::wrap_text(nullptr, "abc def", 10).empty());
}

TEST_F(TextLayout, TheLastFragmentOfABrokenWordContinuesWithTheNextWord) {
    // Every DejaVu Sans Mono glyph advances 7 pixels at size 12.
    const int four = ov::text_length(mono.get(), "iiii");
    ASSERT_EQ(four, 28);
    EXPECT_EQ(ov::wrap_text(mono.get(), "iiiiiiiii ab cd", four), (Lines{"iiii", "iiii", "i ab ", "cd"}));
    EXPECT_EQ(ov::wrap_text(mono.get(), "xy iiiiiiiii", four), (Lines{"xy ", "iiii", "iiii", "i"}));
}

TEST_F(TextLayout, LinesOfThousandsOfWordsOrCharactersWrapAsShortOnes) {
    // Each line is found in a few measures of it, not one per word: 60 KB of
    // text in lines 10,000 characters wide took minutes measured word by word.
    constexpr int line_characters = 10000;
    const int max_width = 7 * line_characters; // DejaVu Sans Mono advances 7 pixels at size 12
    ASSERT_EQ(ov::text_length(mono.get(), "abcd "), 35);
    std::string words;
    for (int i = 0; i < 12000; ++i) words += "abcd ";
    const Lines wrapped = ov::wrap_text(mono.get(), words, max_width);
    ASSERT_EQ(wrapped.size(), 6u);
    for (std::size_t i = 0; i + 1 < wrapped.size(); ++i) {
        EXPECT_EQ(wrapped[i], words.substr(0, line_characters)) << "line " << i;
    }
    EXPECT_EQ(wrapped.back(), words.substr(0, line_characters - 1));

    const std::string word(3 * line_characters + 1, 'i');
    EXPECT_EQ(ov::wrap_text(mono.get(), word + " ab", max_width),
              (Lines{word.substr(0, line_characters), word.substr(0, line_characters), word.substr(0, line_characters),
                     "i ab"}));
}

TEST_F(TextLayout, BlockSizesFollowTheWrapWidthAndTheLines) {
    ov::TextStyle style;
    style.wrap_width = 200;
    EXPECT_EQ(ov::text_block_width(mono.get(), "i", style), 200);
    EXPECT_EQ(ov::text_block_width(nullptr, "i", style), 200);
    style.wrap_width = 0;
    EXPECT_EQ(ov::text_block_width(mono.get(), "ab\nabcd\nabc", style), ov::text_length(mono.get(), "abcd"));
    EXPECT_EQ(ov::text_block_width(nullptr, "ab", style), 0);

    const int line = ov::text_height(mono.get());
    style.line_spacing = 4;
    EXPECT_EQ(ov::text_block_height(mono.get(), "a\nb\nc", style), 3 * line + 8);
    EXPECT_EQ(ov::text_block_height(mono.get(), "", style), line);
    EXPECT_EQ(ov::text_block_height(nullptr, "a", style), 0);
    // Wrapping adds lines.
    style.wrap_width = ov::text_length(mono.get(), "abc ");
    EXPECT_EQ(ov::text_block_height(mono.get(), "abc def ghi", style), 3 * line + 8);
}

} // namespace
