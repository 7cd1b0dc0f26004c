// The OpenGL back end opened the way a program opens it: "--gl" and
// ov::set_gfx_mode, then 2D drawing through the submission layer.

#include "core/display.h"
#include "core/error.h"
#include "core/renderer.h"
#include "draw2d/gl2d.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace ov {
namespace {

// Shared by the window, the quad and the read-back; the quad's right edge falls at x = 48, so each
// half of the picture keeps one colour.
constexpr int width = 96;
constexpr int height = 64;

TEST(GLDisplay, OpensThroughSetGfxModeAndDrawsThe2DLayer) {
    char program[] = "gl_display_test";
    char gl_flag[] = "--gl";
    char* argv[] = {program, gl_flag};
    // The back end is chosen before the mode is set, since setting the mode is what brings the
    // renderer up.
    ASSERT_TRUE(configure_graphics_backend_from_args(2, argv));
    ASSERT_TRUE(set_gfx_mode(1, width, height, 0, 0)) << last_error();
    detail::Renderer* renderer = detail::active_renderer();
    ASSERT_NE(renderer, nullptr);
    EXPECT_NE(renderer->native_context(), nullptr);
    EXPECT_EQ(get_gl_context(), renderer->native_context());

    clear_to_colour(0, 0, 255, 255);
    ASSERT_TRUE(detail::gl2d_prepare(screen_width(), screen_height(), nullptr));
    // The corners run round the perimeter, so a fan from the first fills the left half in red and
    // leaves the right half the blue of the clear.
    const std::array<detail::Vertex2D, 4> corners = {{{0, 0, 0, 0, 1, 0, 0, 1},
                                                      {width / 2.0f, 0, 0, 0, 1, 0, 0, 1},
                                                      {width / 2.0f, height, 0, 0, 1, 0, 0, 1},
                                                      {0, height, 0, 0, 1, 0, 0, 1}}};
    detail::gl2d_submit(detail::PrimitiveType::TriangleFan, corners.data(), 4, 0);

    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    // No flush comes first: the read-back itself must include the quad just submitted.
    ASSERT_TRUE(renderer->download_render_target(0, width, height, pixels.data()));
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(pixels[2], 0);
    // Byte offset of the last pixel, (63 * 96 + 95) * 4 = 24572, in the half the quad leaves
    // uncovered.
    const std::size_t right = (static_cast<std::size_t>(height - 1) * width + width - 1) * 4;
    EXPECT_EQ(pixels[right], 0);
    EXPECT_EQ(pixels[right + 2], 255);

    show_video_bitmap();
    display_shutdown();
    // Asked afresh, as the pointer held above is not to be used after shutdown.
    EXPECT_EQ(detail::active_renderer(), nullptr);
}

} // namespace
} // namespace ov
