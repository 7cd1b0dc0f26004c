// Without a Vulkan driver the layer keeps to checking: draws are checked and
// captured, nothing is drawn, and the log says why once, however many draws
// there are.

#include "d3d12_layer_drawing_fixture.h"

#include <algorithm>

namespace {

using namespace ov_test;

TEST_F(D3D12LayerDrawingTest, WithoutAVulkanDriverDrawsAreCheckedOnlyAndTheLogSaysSoOnce) {
    auto signature = tinted_signature();
    ASSERT_TRUE(vs && ps);
    auto state = pipeline(graphics_desc(signature.Get()));
    write_vertices(upper_left);
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    for (int frame = 0; frame < 2; ++frame) {
        clear({0.0f, 0.0f, 1.0f, 1.0f});
        bind(signature.Get(), state.Get(), sizeof(Vertex));
        list->SetGraphicsRoot32BitConstants(0, 4, green, 0);
        list->DrawInstanced(3, 1, 0, 0);
        submit();
    }
    const auto messages = layer::validation_messages(device.Get());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, layer::MessageKind::Unsupported);
    EXPECT_TRUE(messages[0].text.starts_with("No Vulkan device")) << messages[0].text;
    EXPECT_TRUE(messages[0].text.ends_with("draws are checked and not carried out.")) << messages[0].text;
    EXPECT_EQ(layer::captured_work(device.Get()).size(), 2u);
    EXPECT_EQ(texel(0, 0), (Texel{0, 0, 255, 255}));
}

} // namespace
