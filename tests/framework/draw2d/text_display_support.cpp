/*
 * Turns recorded vertices back into quads and gives each text test a fresh display, font, panel
 * style and log. SetUp must open the display before the font, and clears the log and the error
 * last, so that a test sees just its own calls. TearDown closes the font before it gives back the
 * font library reference that SetUp took with TTF_Init.
 */
#include "text_display_support.h"

#include "core/error.h"
#include "draw2d/text_panel.h"

#include <SDL_ttf.h>

namespace ov_test {

// Takes six vertices a quad, so 12 give two. The size check does not stop the function, so the
// loop bound keeps a partial last group from being read past the end.
std::vector<Quad> quads_of(const ov::test::RendererCall& submit) {
    std::vector<Quad> quads;
    const auto& v = submit.vertices;
    EXPECT_EQ(v.size() % 6, 0u);
    for (std::size_t i = 0; i + 6 <= v.size(); i += 6) {
        const Quad q{v[i].x, v[i].y, v[i + 1].x, v[i + 2].y, v[i].u, v[i].v, v[i + 2].u, v[i + 2].v};
        EXPECT_EQ(v[i + 1].y, q.top);
        EXPECT_EQ(v[i + 2].x, q.right);
        EXPECT_EQ(v[i + 3].x, q.left);
        EXPECT_EQ(v[i + 3].y, q.top);
        EXPECT_EQ(v[i + 4].x, q.right);
        EXPECT_EQ(v[i + 4].y, q.bottom);
        EXPECT_EQ(v[i + 5].x, q.left);
        EXPECT_EQ(v[i + 5].y, q.bottom);
        EXPECT_EQ(v[i + 1].u, q.u1);
        EXPECT_EQ(v[i + 5].v, q.v1);
        quads.push_back(q);
    }
    return quads;
}

void TextDisplayTest::SetUp() {
    ASSERT_TRUE(ov::set_graphics_backend(ov::GraphicsBackend::OpenGL));
    ASSERT_TRUE(ov::set_gfx_mode(1, screen_w, screen_h, 0, 0)) << ov::last_error();
    // The test's font outlives display restarts, so it holds the font library itself.
    ASSERT_EQ(TTF_Init(), 0);
    font = ov::open_font(font_file(mono_font_file).string(), 12);
    ASSERT_NE(font, nullptr) << ov::last_error();
    ov::set_text_panel_style(ov::TextPanelStyle{});
    log().clear();
    ov::clear_error();
}

void TextDisplayTest::TearDown() {
    ov::set_text_panel_style(ov::TextPanelStyle{});
    ov::close_font(font);
    TTF_Quit();
}

std::vector<std::string> TextDisplayTest::calls_among(const std::vector<std::string>& wanted) const {
    return recording.log->names_among(wanted);
}

void TextDisplayTest::reopen_display() {
    ov::display_shutdown();
    ASSERT_TRUE(ov::set_gfx_mode(1, screen_w, screen_h, 0, 0)) << ov::last_error();
    log().clear();
}

} // namespace ov_test
