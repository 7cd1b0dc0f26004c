// Opening fonts from files and the default-font search; the build copies the
// DejaVu fonts into "assets/fonts" beside the test executables.
#include "core/error.h"
#include "core/shader_paths.h"
#include "draw2d/font.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Keeps the font library running for the length of each test. A fatal failure in SetUp makes
// GoogleTest skip the test body, so no test runs without the library.
class FontFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(TTF_Init(), 0) << SDL_GetError(); }
    // Fonts must be closed before the library ends, so each test closes those it opened itself.
    void TearDown() override { TTF_Quit(); }
};

// Gives an empty path when SDL cannot tell the folder. The path copies the string, so SDL's
// buffer, which the caller owns, can be freed at once.
std::filesystem::path executable_dir() {
    char* base = SDL_GetBasePath();
    std::filesystem::path dir = base != nullptr ? base : "";
    SDL_free(base);
    return dir;
}

TEST_F(FontFiles, BundledCandidatesLieBesideTheExecutableThenTheWorkingDirectoryThenItsParent) {
    const std::filesystem::path base = executable_dir();
    // With an empty base the first expected path would be the same as the second, and the order
    // would prove nothing.
    ASSERT_FALSE(base.empty());
    const std::vector<std::filesystem::path> expected = {base / "assets/fonts/x.ttf", "assets/fonts/x.ttf",
                                                         "../assets/fonts/x.ttf"};
    EXPECT_EQ(ov::bundled_font_candidates("x.ttf"), expected);
}

// The Windows folder's files, the platform's DejaVu folder below each folder
// of XDG_DATA_DIRS (by default /usr/local/share and /usr/share), the bundled
// candidates, then each data directory's "fonts".
std::vector<std::filesystem::path> expected_candidates(const std::vector<std::filesystem::path>& xdg_dirs) {
    // The Windows paths are expected on every platform; a candidate is only a place to look and
    // need not exist.
    std::vector<std::filesystem::path> expected = {"C:\\Windows\\Fonts\\consola.ttf", "C:\\Windows\\Fonts\\lucon.ttf",
                                                   "C:\\Windows\\Fonts\\cour.ttf"};
    for (const std::filesystem::path& dir : xdg_dirs) {
        expected.push_back(dir / "fonts/truetype/dejavu/DejaVuSansMono.ttf");
    }
    for (const std::filesystem::path& path : ov::bundled_font_candidates("DejaVuSansMono.ttf")) {
        expected.push_back(path);
    }
    for (const std::filesystem::path& dir : ov::detail::data_dirs()) {
        expected.push_back(dir / "fonts/DejaVuSansMono.ttf");
    }
    return expected;
}

TEST_F(FontFiles, MonospaceCandidatesRunFromTheSystemFoldersToTheDataDirectories) {
    const char* saved = std::getenv("XDG_DATA_DIRS");
    // Copied because setenv may overwrite or free the string that getenv returned.
    const std::string before = saved != nullptr ? saved : "";
    // Empty entries between or after colons are dropped, while the order is kept and a trailing
    // slash does no harm.
    ASSERT_EQ(setenv("XDG_DATA_DIRS", "/first:/second/::", 1), 0);
    EXPECT_EQ(ov::detail::monospace_font_candidates(), expected_candidates({"/first", "/second/"}));
    // Set but empty counts as unset and gives the two default folders.
    ASSERT_EQ(setenv("XDG_DATA_DIRS", "", 1), 0);
    EXPECT_EQ(ov::detail::monospace_font_candidates(), expected_candidates({"/usr/local/share", "/usr/share"}));
    // An unset variable is removed again, not left empty, so later tests find the environment as
    // it was.
    if (saved != nullptr) {
        setenv("XDG_DATA_DIRS", before.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_DIRS");
    }
}

TEST_F(FontFiles, TheMonospaceFontIsReadOnceAndOpensAtEverySize) {
    const std::optional<std::vector<unsigned char>> bytes = ov::load_font();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), std::filesystem::file_size(executable_dir() / "assets/fonts/DejaVuSansMono.ttf"));

    // Both sizes are open at the same time, so neither may disturb the other.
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

    // Clears older messages, so that the text checked below can only come from the failed open.
    ov::clear_error();
    EXPECT_EQ(ov::open_font("no/such/font.ttf", 10), nullptr);
    EXPECT_FALSE(ov::last_error().empty());
    // Closing null must be harmless, as callers may pass on the result of a failed open.
    ov::close_font(nullptr);
}

} // namespace
