// Opening fonts from files and the default-font search; the build copies the
// DejaVu fonts into "assets/fonts" beside the test executables.
#include "core/error.h"
#include "draw2d/font.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

class FontFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(TTF_Init(), 0) << SDL_GetError(); }
    void TearDown() override { TTF_Quit(); }
};

std::filesystem::path executable_dir() {
    char* base = SDL_GetBasePath();
    std::filesystem::path dir = base != nullptr ? base : "";
    SDL_free(base);
    return dir;
}

TEST_F(FontFiles, BundledCandidatesLieBesideTheExecutableThenTheWorkingDirectoryThenItsParent) {
    const std::filesystem::path base = executable_dir();
    ASSERT_FALSE(base.empty());
    const std::vector<std::filesystem::path> expected = {base / "assets/fonts/x.ttf", "assets/fonts/x.ttf",
                                                         "../assets/fonts/x.ttf"};
    EXPECT_EQ(ov::bundled_font_candidates("x.ttf"), expected);
}

TEST_F(FontFiles, TheMonospaceFontIsReadOnceAndOpensAtEverySize) {
    const std::optional<std::vector<unsigned char>> bytes = ov::load_font();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), std::filesystem::file_size(executable_dir() / "assets/fonts/DejaVuSansMono.ttf"));

    TTF_Font* small = ov::open_monospace_font(12);
    TTF_Font* large = ov::open_monospace_font(24);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_TRUE(TTF_FontFaceIsFixedWidth(small));
    EXPECT_LT(TTF_FontHeight(small), TTF_FontHeight(large));
    ov::close_font(small);
    ov::close_font(large);
}

TEST_F(FontFiles, TheSansFontAndFilesOpenWithTheFontLibrary) {
    TTF_Font* sans = ov::open_sans_font(16);
    ASSERT_NE(sans, nullptr) << ov::last_error();
    EXPECT_FALSE(TTF_FontFaceIsFixedWidth(sans));
    ov::close_font(sans);

    TTF_Font* file = ov::open_font((executable_dir() / "assets/fonts/DejaVuSans.ttf").string(), 10);
    EXPECT_NE(file, nullptr);
    ov::close_font(file);

    ov::clear_error();
    EXPECT_EQ(ov::open_font("no/such/font.ttf", 10), nullptr);
    EXPECT_FALSE(ov::last_error().empty());
    ov::close_font(nullptr);
}

} // namespace
