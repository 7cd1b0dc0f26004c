// The Vulkan back end behind the display module: opening on lavapipe, 2D
// drawing through the front end, saving the screen (opaque) inside a frame
// and after it was shown, and bitmaps that outlive a frame.

#include "vulkan_display_test.h"

#include "core/renderer.h"
#include "draw2d/bitmap.h"
#include "draw2d/draw.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

namespace {

class VulkanDisplay : public ov_test::VulkanDisplayTest<> {};

TEST_F(VulkanDisplay, OpensOnVulkanAndDrawsThroughTheFrontEnd) {
    EXPECT_EQ(ov::graphics_backend_name(), "Vulkan");
    EXPECT_NE(ov::detail::active_renderer()->vulkan_context(), nullptr);
    ov::clear_to_colour(0, 0, 255, 255);
    ov::rectfill(ov::screen, 0, 0, 8, 8, ov::Colour(255, 0, 0, 255));
    ASSERT_TRUE(ov::acquire_bitmap(ov::screen)) << ov::last_error();
    EXPECT_EQ(ov::detail::read_pixel(*ov::screen, 2, 2), ov::Colour(255, 0, 0, 255));
    EXPECT_EQ(ov::detail::read_pixel(*ov::screen, window_w - 1, window_h - 1), ov::Colour(0, 0, 255, 255));
    ov::show_video_bitmap();
}

TEST_F(VulkanDisplay, TheScreenIsSavedOpaqueInsideAFrameAndAfterItIsShown) {
    const ov_test::TempDir dir;
    // An alpha below 255 in the image is not part of the window's picture.
    ov::clear_to_colour(10, 200, 30, 100);
    EXPECT_TRUE(ov::save_bitmap(ov::screen, (dir.path() / "frame.png").string())) << ov::last_error();
    ov::show_video_bitmap();
    EXPECT_TRUE(ov::save_bitmap(ov::screen, (dir.path() / "shown.png").string())) << ov::last_error();
    for (const char* name : {"frame.png", "shown.png"}) {
        ov::Bitmap* saved = ov::load_bitmap((dir.path() / name).string());
        ASSERT_NE(saved, nullptr) << name << ": " << ov::last_error();
        EXPECT_EQ(ov::detail::read_pixel(*saved, 0, 0), ov::Colour(10, 200, 30, 255)) << name;
        EXPECT_EQ(ov::detail::read_pixel(*saved, window_w - 1, window_h - 1), ov::Colour(10, 200, 30, 255)) << name;
        ov::destroy_bitmap(saved);
    }
}

TEST_F(VulkanDisplay, RenderTargetsKeepTheirPictureAcrossFrames) {
    ov::Bitmap* target = ov::create_render_target(8, 8);
    ASSERT_NE(target, nullptr) << ov::last_error();
    ASSERT_TRUE(ov::begin_render_target(target));
    ov::clear_render_target(ov::Colour(200, 100, 50, 255));
    ov::end_render_target();
    ov::show_video_bitmap();
    ov::show_video_bitmap();
    ASSERT_TRUE(ov::download_bitmap(target)) << ov::last_error();
    EXPECT_EQ(ov::detail::read_pixel(*target, 7, 7), ov::Colour(200, 100, 50, 255));
    ov::destroy_bitmap(target);
}

} // namespace
