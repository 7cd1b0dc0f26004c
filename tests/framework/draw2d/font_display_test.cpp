// Fonts the program opened against the display's life on every back end: a
// mode change keeps them measuring and drawing (through the glyph atlas and
// as whole strings), and one closed after shutdown closes cleanly and ends
// the font library.

#include "every_backend.h"
#include "font_test_support.h"

#include "core/display.h"
#include "core/error.h"
#include "draw2d/bitmap.h"
#include "draw2d/text.h"

#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char* ascii = "Mode 42";
constexpr const char* accented = "caf\xC3\xA9";

class FontAcrossDisplays : public ov_test::EveryBackendTest {
protected:
    // Closed whatever the test's outcome, so that a failure leaves the font
    // library to the next test as it found it.
    static ov_test::FontPtr open_sans() {
        ov_test::FontPtr font(ov::open_font(ov_test::font_file(ov_test::sans_font_file).string(), 16));
        EXPECT_NE(font, nullptr) << ov::last_error();
        return font;
    }

    // Lit pixels of the shown screen after drawing both strings in white on
    // black (the glyph atlas and a whole-string texture).
    static int drawn_text_pixels(TTF_Font* font) {
        ov::clear_to_colour(0, 0, 0, 255);
        ov::textout(font, 2, 2, ov::Colour(255, 255, 255, 255), ascii);
        ov::textout(font, 2, 24, ov::Colour(255, 255, 255, 255), accented);
        ov::show_video_bitmap();
        EXPECT_TRUE(ov::download_bitmap(ov::screen)) << ov::last_error();
        int lit = 0;
        for (std::size_t i = 0; i + 4 <= ov::screen->pixels.size(); i += 4) lit += ov::screen->pixels[i] > 128;
        return lit;
    }
};

TEST_P(FontAcrossDisplays, AFontKeepsWorkingAcrossAModeChange) {
    ASSERT_TRUE(open(96, 48)) << ov::last_error();
    const ov_test::FontPtr font = open_sans();
    ASSERT_NE(font, nullptr);
    const int width = ov::text_length(font.get(), ascii);
    const int before = drawn_text_pixels(font.get());
    ASSERT_GT(before, 20);

    ASSERT_TRUE(ov::set_gfx_mode(1, 128, 64, 0, 0)) << ov::last_error();
    EXPECT_EQ(ov::text_length(font.get(), ascii), width);
    EXPECT_GT(ov::text_length(font.get(), accented), 0);
    EXPECT_EQ(drawn_text_pixels(font.get()), before) << "the same text on a new renderer";
}

TEST_P(FontAcrossDisplays, AFontClosedAfterShutdownEndsTheFontLibrary) {
    ASSERT_TRUE(open(96, 48)) << ov::last_error();
    ov_test::FontPtr font = open_sans();
    ASSERT_NE(font, nullptr);
    const int width = ov::text_length(font.get(), ascii);
    drawn_text_pixels(font.get()); // its atlas now belongs to this renderer
    ov::display_shutdown();

    EXPECT_EQ(ov::text_length(font.get(), ascii), width);
    EXPECT_NE(TTF_WasInit(), 0) << "kept for the open font";
    ov::close_font(font.release());
    EXPECT_EQ(TTF_WasInit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, FontAcrossDisplays, ov_test::every_backend(), ov_test::backend_test_name);

} // namespace
