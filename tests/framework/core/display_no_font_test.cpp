// Runs from a folder with no "assets/fonts" beside it, in the working
// directory or its parent, so the default monospace font cannot be found.
#include "display_test_support.h"

#include "draw2d/bitmap.h"
#include "draw2d/font.h"

#include <SDL.h>

#include <string>
#include <vector>

namespace {

using ov::test::DisplayTest;

TEST_F(DisplayTest, WithoutTheDefaultFontTheDisplayClosesAgain) {
    const int generation = ov::detail::display_generation();
    EXPECT_FALSE(ov::set_gfx_mode(1, 320, 200, 0, 0));
    EXPECT_EQ(ov::last_error(), "Unable to load the default monospace font");
    // The opening's own shutdown and the one that undoes it.
    EXPECT_EQ(ov::detail::display_generation(), generation + 2);
    EXPECT_EQ(recorder->names(), (std::vector<std::string>{"configure_window", "window_flags", "initialise",
                                                           "resize", "wait_idle", "shutdown", "destroyed"}));
    EXPECT_EQ(ov::detail::active_renderer(), nullptr);
    EXPECT_EQ(ov::get_window(), nullptr);
    EXPECT_EQ(ov::screen, nullptr);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST(DefaultFontSearch, FindsNothingAndKeepsFindingNothing) {
    EXPECT_FALSE(ov::load_font().has_value());
    EXPECT_EQ(ov::open_monospace_font(12), nullptr);
    EXPECT_EQ(ov::open_monospace_font(20), nullptr);
    ov::clear_error();
    EXPECT_EQ(ov::open_sans_font(12), nullptr);
    EXPECT_TRUE(ov::last_error().empty()) << "a search that finds no file sets no message";
}

} // namespace
