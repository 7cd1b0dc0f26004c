// Runs from a folder with no "assets/fonts" beside it, in the working
// directory or its parent, outside the build's output folder and with a
// platform fonts folder of its own (XDG_DATA_DIRS), so the default monospace
// font cannot be found.
#include "display_test_support.h"

#include "draw2d/bitmap.h"
#include "draw2d/font.h"

#include <SDL.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using ov::test::DisplayTest;

TEST_F(DisplayTest, WithoutTheDefaultFontTheDisplayClosesAgain) {
    const int generation = ov::detail::display_generation();
    EXPECT_FALSE(ov::set_gfx_mode(1, 320, 200, 0, 0));
    // It names every file it tried, the platform's and the one beside the
    // program among them.
    std::string tried;
    for (const std::filesystem::path& candidate : ov::detail::monospace_font_candidates()) {
        tried += (tried.empty() ? "" : ", ") + candidate.string();
    }
    EXPECT_EQ(ov::last_error(), "Unable to load the default monospace font (tried " + tried + ")");
    const std::string& message = ov::last_error();
    EXPECT_NE(message.find(std::getenv("XDG_DATA_DIRS") + std::string("/fonts/truetype/dejavu/DejaVuSansMono.ttf")),
              std::string::npos);
    EXPECT_NE(message.find("/no_fonts/bin/assets/fonts/DejaVuSansMono.ttf"), std::string::npos);
    // The opening's own shutdown and the one that undoes it.
    EXPECT_EQ(ov::detail::display_generation(), generation + 2);
    EXPECT_EQ(recorder->names(), (std::vector<std::string>{"configure_window", "window_flags", "initialise", "resize",
                                                           "wait_idle", "shutdown", "destroyed"}));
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

TEST(DefaultFontSearch, ThePlatformFontsFolderServesAProgramAwayFromItsOwn) {
    const std::filesystem::path share =
        std::filesystem::temp_directory_path() / ("orvane_platform_fonts_" + std::to_string(getpid()));
    const std::filesystem::path folder = share / "fonts/truetype/dejavu";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(OV_TEST_MONOSPACE_FONT, folder / "DejaVuSansMono.ttf");
    ASSERT_EQ(setenv("XDG_DATA_DIRS", share.c_str(), 1), 0);
    const std::optional<std::vector<unsigned char>> bytes = ov::load_font();
    std::filesystem::remove_all(share);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), std::filesystem::file_size(OV_TEST_MONOSPACE_FONT));
}

} // namespace
