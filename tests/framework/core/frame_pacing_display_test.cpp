// set_fps on a real display of each back end under the suite's X server,
// whose presents never wait for a refresh whatever the back end was asked:
// once that is seen, vertical sync is not reported and frame pacing keeps the
// requested rate.
#include "core/display.h"
#include "core/error.h"
#include "core/system.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr int frames = 90;
// The frames before the presents are seen not to wait may run unpaced, the
// rest take 1000 / 60 = 16 ms each at least.
constexpr std::uint64_t least_ms = 700;
constexpr std::uint64_t most_ms = 10000; // far beyond any paced run

class FramePacingOnADisplay : public ::testing::TestWithParam<ov::GraphicsBackend> {
protected:
    void SetUp() override {
        ASSERT_TRUE(ov::set_graphics_backend(GetParam()));
        ASSERT_TRUE(ov::set_gfx_mode(1, 64, 64, 0, 0)) << ov::last_error();
    }
    void TearDown() override {
        ov::set_fps(0);
        ov::display_shutdown();
    }
};

TEST_P(FramePacingOnADisplay, SixtyFramesPerSecondHoldWithVerticalSyncAsked) {
    ov::set_vsync(true); // taken or refused, depending on the back end
    ov::set_fps(60);
    ov::end_frame();
    const std::uint64_t start = ov::time_ms();
    for (int i = 0; i < frames; ++i) {
        ov::clear_to_colour(0, 0, static_cast<unsigned char>(i), 255);
        ov::show_video_bitmap();
        ov::end_frame();
    }
    const std::uint64_t elapsed = ov::time_ms() - start;
    EXPECT_GE(elapsed, least_ms) << frames << " frames";
    EXPECT_LT(elapsed, most_ms) << frames << " frames";
    EXPECT_FALSE(ov::get_vsync());
}

INSTANTIATE_TEST_SUITE_P(EveryBackend, FramePacingOnADisplay,
                         ::testing::Values(ov::GraphicsBackend::OpenGL, ov::GraphicsBackend::Vulkan,
                                           ov::GraphicsBackend::D3D12),
                         [](const ::testing::TestParamInfo<ov::GraphicsBackend>& info) {
                             switch (info.param) {
                             case ov::GraphicsBackend::OpenGL:
                                 return "OpenGL";
                             case ov::GraphicsBackend::Vulkan:
                                 return "Vulkan";
                             default:
                                 return "D3D12";
                             }
                         });

} // namespace
