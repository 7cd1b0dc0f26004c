#include "font_test_support.h"

#include "core/error.h"

#include <SDL.h>
#include <SDL_ttf.h>

namespace ov_test {

std::filesystem::path font_file(const char* name) {
    char* base = SDL_GetBasePath();
    std::filesystem::path dir = base != nullptr ? base : "";
    SDL_free(base);
    return dir / "assets" / "fonts" / name;
}

FontPtr open_test_font(const char* name, int size) {
    FontPtr font(ov::open_font(font_file(name).string(), size));
    EXPECT_NE(font, nullptr) << name << " at " << size << ": " << ov::last_error();
    return font;
}

void FontLibraryTest::SetUp() {
    ASSERT_EQ(TTF_Init(), 0) << SDL_GetError();
    ov::clear_error();
}

void FontLibraryTest::TearDown() {
    TTF_Quit();
}

} // namespace ov_test
