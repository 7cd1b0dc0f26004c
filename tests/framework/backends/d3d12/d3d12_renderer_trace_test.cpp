// The present trace: three lines for each of the first three presents of the
// process, none afterwards. Its own binary, run with ORVANE_D3D12_TRACE set,
// because the count is kept once per process.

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
    EXPECT_EQ(traced,
              "[d3d12] present 0: suspend render target\n"
              "[d3d12] present 0: submit and flip\n"
              "[d3d12] present 0: done\n"
              "[d3d12] present 1: suspend render target\n"
              "[d3d12] present 1: submit and flip\n"
              "[d3d12] present 1: done\n"
              "[d3d12] present 2: suspend render target\n"
              "[d3d12] present 2: submit and flip\n"
              "[d3d12] present 2: done\n");
}

} // namespace
} // namespace ov::test
