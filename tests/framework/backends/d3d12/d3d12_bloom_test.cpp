// The bloom effect on the Direct3D 12 back end: its three GLSL programs are
// translated and built, and one apply draws its ten passes through them.

#include "d3d12_renderer_fixture.h"

#include "platform/d3d12/pipeline_state.h"
#include "draw2d/bitmap.h"
#include "scene3d/graphics_fx_bloom.h"

#include <algorithm>

namespace ov::test {
namespace {

namespace layer = detail::d3d12_platform;

constexpr long bloom_passes = 10; // bright pass, four blur rounds of two, composite

using D3D12Bloom = D3D12DisplayTest<64, 48>;

TEST_F(D3D12Bloom, ProgramsBuildAndOneApplyDrawsEveryPass) {
    ov::Bloom bloom;
    ASSERT_TRUE(bloom.initialise()) << bloom.error();
    Bitmap* scene = ov::create_render_target(screen_w, screen_h);
    ASSERT_NE(scene, nullptr) << ov::last_error();
    ASSERT_TRUE(ov::begin_render_target(scene));
    ov::clear_render_target(Colour(255, 255, 255, 255));
    ov::end_render_target();

    detail::Renderer* renderer = detail::active_renderer();
    ID3D12Device* device = D3D12Probe::context(*renderer).device;
    layer::clear_device_log(device);
    bloom.apply(scene, 0, 0, screen_w, screen_h);
    renderer->present();

    const auto work = layer::captured_work(device);
    const long program_draws = std::count_if(work.begin(), work.end(), [](const layer::CapturedWork& w) {
        return w.kind == layer::CapturedWork::Kind::Draw && w.pipeline != nullptr &&
               !w.pipeline->semantic_names.empty() && w.pipeline->semantic_names[0] == "TEXCOORD";
    });
    EXPECT_EQ(program_draws, bloom_passes);
    EXPECT_EQ(D3D12Probe::current_program(*renderer), 0u) << "apply ends with the default 2D pipelines";
    bloom.shutdown();
    ov::destroy_bitmap(scene);
}

} // namespace
} // namespace ov::test
