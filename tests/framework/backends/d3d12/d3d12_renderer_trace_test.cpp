// The present trace: three lines for each of the first three presents of the
// process, none afterwards; and one line for each of the first six 2D draws.
// Its own binary, run with ORVANE_D3D12_TRACE set, because the counts are
// kept once per process (each case runs in a process of its own).

#include "d3d12_renderer_fixture.h"

namespace ov::test {
namespace {

using D3D12PresentTrace = D3D12RendererTest;

TEST_F(D3D12PresentTrace, OnlyTheFirstThreePresentsAreTraced) {
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(renderer->clear_frame(0.0f, 0.0f, 0.0f, 1.0f));
        renderer->present();
    }
    const std::string traced = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(traced, "[d3d12] present 0: suspend render target\n"
                      "[d3d12] present 0: submit and flip\n"
                      "[d3d12] present 0: done\n"
                      "[d3d12] present 1: suspend render target\n"
                      "[d3d12] present 1: submit and flip\n"
                      "[d3d12] present 1: done\n"
                      "[d3d12] present 2: suspend render target\n"
                      "[d3d12] present 2: submit and flip\n"
                      "[d3d12] present 2: done\n");
}

using D3D12DrawTrace = D3D12RendererTest;

TEST_F(D3D12DrawTrace, OnlyTheFirstSix2DDrawsAreTraced) {
    ASSERT_TRUE(renderer->begin_2d(window_width, window_height));
    const std::vector<detail::Vertex2D> points(7);
    ::testing::internal::CaptureStderr();
    for (int count = 1; count <= 7; ++count) {
        renderer->submit_2d(detail::PrimitiveType::Points, points.data(), count, 0);
        renderer->flush_2d();
    }
    const std::string traced = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(traced, "[d3d12] draw 2d: 1 vertices\n"
                      "[d3d12] draw 2d: 2 vertices\n"
                      "[d3d12] draw 2d: 3 vertices\n"
                      "[d3d12] draw 2d: 4 vertices\n"
                      "[d3d12] draw 2d: 5 vertices\n"
                      "[d3d12] draw 2d: 6 vertices\n");
    renderer->present();
}

} // namespace
} // namespace ov::test
