// Bitmaps on the real OpenGL back end under Xvfb: the render-target stack,
// read-backs of targets and of the window, and saving a drawn frame.

#include "bitmap_test_support.h"
#include "gl_display_test.h"

#include "draw2d/gl2d.h"
#include "draw2d/pixels.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using ov_test::BitmapPtr;

class BitmapGl : public ov_test::GlDisplayTest<> {};

// An untextured rectangle on whatever is bound, through the submission layer.
void fill(float x0, float y0, float x1, float y1, ov::Colour colour) {
    // The size is asked for again on each call because beginning or ending a render target changes
    // it. Coordinates are thus pixels of whatever target is bound.
    ov::detail::gl2d_prepare(ov::screen_width(), ov::screen_height(), nullptr);
    const ov::detail::Vertex2D quad[4] = {
        ov::detail::vertex_2d(x0, y0, 0, 0, colour), ov::detail::vertex_2d(x1, y0, 1, 0, colour),
        ov::detail::vertex_2d(x1, y1, 1, 1, colour), ov::detail::vertex_2d(x0, y1, 0, 1, colour)};
    // The corners run round the edge, so the fan makes the triangles 0-1-2 and 0-2-3. Texture 0
    // means no texture.
    ov::detail::gl2d_submit(ov::detail::PrimitiveType::TriangleFan, quad, 4, 0);
}

// The whole bitmap as a sprite at (x, y), at its own size.
void draw_whole(ov::Bitmap* sprite, float x, float y) {
    // This has to come before the draw, as it brings changed CPU pixels up to the texture. On
    // failure the ASSERT leaves this helper, and the calling test goes on.
    ASSERT_TRUE(ov::detail::prepare_texture_source(sprite));
    ov::detail::gl2d_prepare(ov::screen_width(), ov::screen_height(), sprite);
    // Opaque white as the vertex colour leaves the texture's own colours unchanged, so tests can
    // compare pixels exactly.
    const ov::Colour white(255, 255, 255, 255);
    const auto w = static_cast<float>(sprite->width);
    const auto h = static_cast<float>(sprite->height);
    const ov::detail::Vertex2D quad[4] = {
        ov::detail::vertex_2d(x, y, 0, 0, white), ov::detail::vertex_2d(x + w, y, 1, 0, white),
        ov::detail::vertex_2d(x + w, y + h, 1, 1, white), ov::detail::vertex_2d(x, y + h, 0, 1, white)};
    // The texture handle is read after the preparation above, so one created there is the one
    // drawn.
    ov::detail::gl2d_submit(ov::detail::PrimitiveType::TriangleFan, quad, 4, sprite->texture);
}

const ov::Colour red(255, 0, 0, 255);
const ov::Colour green(0, 255, 0, 255);
const ov::Colour blue(0, 0, 255, 255);
// Three different channel values, so a read-back that swaps channels cannot pass by luck.
const ov::Colour grey(64, 128, 191, 255);

// The marked rows lie at opposite ends, the inner target's top and the outer one's bottom. A
// vertical flip or a draw landing on the wrong target would change at least one of the pixels
// checked.
TEST_F(BitmapGl, NestedTargetsKeepTheirOwnPicturesRowsTopDown) {
    BitmapPtr outer(ov::create_render_target(8, 8));
    BitmapPtr inner(ov::create_render_target(4, 4));
    ASSERT_TRUE(outer && inner) << ov::last_error();

    ASSERT_TRUE(ov::begin_render_target(outer.get()));
    ov::clear_render_target(red);
    ASSERT_TRUE(ov::begin_render_target(inner.get()));
    ov::clear_render_target(blue);
    fill(0, 0, 4, 1, green); // the inner target's top row
    ov::end_render_target();
    fill(0, 7, 8, 8, green); // back on the outer target: its bottom row
    ov::end_render_target();
    // Ending the outermost target must bring back the window's size, not leave that of the last
    // target.
    EXPECT_EQ(ov::screen_width(), window_w);

    // The drawing happened on the graphics card, so the pixels must be fetched before pixel_at can
    // look at them.
    ASSERT_TRUE(ov::detail::ensure_ram_pixels(inner.get())) << ov::last_error();
    ASSERT_TRUE(ov::detail::ensure_ram_pixels(outer.get())) << ov::last_error();
    EXPECT_EQ(ov_test::pixel_at(*inner, 2, 0), green);
    EXPECT_EQ(ov_test::pixel_at(*inner, 2, 3), blue);
    EXPECT_EQ(ov_test::pixel_at(*outer, 3, 0), red);
    EXPECT_EQ(ov_test::pixel_at(*outer, 3, 7), green);
}

TEST_F(BitmapGl, TheScreenReadsBackTheCurrentFrame) {
    ov::clear_render_target(grey);
    fill(0, 0, window_w / 2.0f, window_h / 2.0f, red); // top-left quarter
    ASSERT_TRUE(ov::acquire_bitmap(ov::screen)) << ov::last_error();
    EXPECT_EQ(ov_test::pixel_at(*ov::screen, 1, 1), red);
    EXPECT_EQ(ov_test::pixel_at(*ov::screen, window_w - 2, window_h - 2), grey);
    EXPECT_EQ(ov_test::pixel_at(*ov::screen, window_w - 2, 1), grey);

    // Drawn again: the next access sees the change.
    fill(0, 0, window_w, window_h, blue);
    // This acquire must fetch the frame again; reusing the copy from the first one would still
    // show grey here.
    ASSERT_TRUE(ov::acquire_bitmap(ov::screen));
    EXPECT_EQ(ov_test::pixel_at(*ov::screen, window_w - 2, window_h - 2), blue);
}

TEST_F(BitmapGl, MemoryBitmapsReachTheScreenAfterCpuChanges) {
    BitmapPtr sprite = ov_test::gradient_bitmap(4, 4);
    ov::clear_render_target(ov::Colour(0, 0, 0, 255));
    draw_whole(sprite.get(), 10, 10);
    ASSERT_TRUE(ov::acquire_bitmap(ov::screen));
    // The sprite's corner is at (10, 10), so screen pixel (13, 11) shows sprite pixel (3, 1). The
    // point is off the diagonal, which exposes swapped axes.
    EXPECT_EQ(ov_test::pixel_at(*ov::screen, 13, 11), ov_test::pixel_at(*sprite, 3, 1));

    // A CPU change goes up with the next draw.
    ASSERT_TRUE(ov::detail::ensure_ram_pixels(sprite.get()));
    sprite->pixels[ov::detail::pixel_offset(*sprite, 3, 1)] = 250;
    // Writing into the pixel vector leaves no trace by itself. Without this flag the next draw has
    // no sign that the texture is out of date.
    sprite->cpu_newer = true;
    draw_whole(sprite.get(), 10, 10);
    ASSERT_TRUE(ov::acquire_bitmap(ov::screen));
    EXPECT_EQ(ov_test::pixel_at(*ov::screen, 13, 11).r, 250);
}

TEST_F(BitmapGl, ATargetDrawnAsATextureShowsItsPicture) {
    BitmapPtr target(ov::create_render_target(4, 4));
    ASSERT_TRUE(ov::begin_render_target(target.get()));
    ov::clear_render_target(green);
    ov::end_render_target();
    ov::clear_render_target(ov::Colour(0, 0, 0, 255));
    draw_whole(target.get(), 0, 0);
    ASSERT_TRUE(ov::acquire_bitmap(ov::screen));
    EXPECT_EQ(ov_test::pixel_at(*ov::screen, 2, 2), green);
}

// A virtual screen may be any size, but a read-back of more pixels than a
// bitmap may hold is refused before anything is allocated.
TEST(ScreenReadBack, OfAHugeVirtualScreenIsRefused) {
    struct Size {
        int w, h;
    };
    ov_test::TempDir dir;
    // The second size is just one row more than 16384 x 16384, or 2^28 pixels, which would take 1
    // GiB at four bytes a pixel. The first has 2^40 pixels, a product that wraps to 0 in 32 bits.
    for (const Size size : {Size{1 << 20, 1 << 20}, Size{16384, 16385}}) {
        ASSERT_TRUE(ov::set_graphics_backend(ov::GraphicsBackend::OpenGL));
        ASSERT_TRUE(ov::set_gfx_mode(1, 64, 48, size.w, size.h)) << ov::last_error();
        // Clears what opening the display may have left, so the message checked below comes from
        // the read-back.
        ov::clear_error();
        EXPECT_FALSE(ov::download_bitmap(ov::screen)) << size.w << " x " << size.h;
        EXPECT_EQ(ov::last_error(), "Unable to allocate bitmap pixel buffer");
        EXPECT_TRUE(ov::screen->pixels.empty());
        EXPECT_EQ(ov::getpixel(ov::screen, 1, 1), ov::no_pixel_colour);
        EXPECT_FALSE(ov::save_bitmap(ov::screen, (dir.path() / "screen.png").string()));
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "screen.png"));
        EXPECT_EQ(ov::create_sub_bitmap(ov::screen, 0, 0, 4, 4), nullptr);
        // The loop opens a display for each size, so this one is closed before the back end is
        // chosen again.
        ov::display_shutdown();
    }
}

TEST_F(BitmapGl, SavesADrawnFrameAsPng) {
    ov_test::TempDir dir;
    ov::clear_render_target(grey);
    fill(8, 8, 24, 16, red);
    // The name has no extension, so the file to load below is frame.png.
    ASSERT_TRUE(ov::save_bitmap(ov::screen, (dir.path() / "frame").string())) << ov::last_error();
    BitmapPtr saved(ov::load_bitmap((dir.path() / "frame.png").string()));
    ASSERT_TRUE(saved) << ov::last_error();
    ASSERT_EQ(saved->width, window_w);
    ASSERT_EQ(saved->height, window_h);
    EXPECT_EQ(ov_test::pixel_at(*saved, 10, 10), red);
    EXPECT_EQ(ov_test::pixel_at(*saved, 30, 30), grey);
    // Comparing the whole buffers shows that the PNG kept all channels of the frame, alpha
    // included.
    EXPECT_EQ(saved->pixels, ov::screen->pixels);
}

} // namespace
