// Draws the layer carries out on the Vulkan device: what lands in the
// target's CPU memory, upright, after the CPU work before it (a clear) and
// before the CPU work after it (a copy); vertex inputs fed by semantic from
// the input layout and linked to the pixel shader by semantic; registers
// placed by the root signature, tables read when the work runs; points one
// pixel large; and draws that fail their checks left undrawn.

#include "d3d12_layer_drawing_fixture.h"

namespace {

using namespace ov_test;

TEST_F(D3D12LayerDrawingTest, ADrawLandsUprightBetweenTheClearBeforeItAndTheCopyAfterIt) {
    auto signature = tinted_signature();
    ASSERT_TRUE(vs && ps);
    auto state = pipeline(graphics_desc(signature.Get()));
    write_vertices(upper_left);
    auto readback = buffer(target_size * 256, D3D12_HEAP_TYPE_READBACK, D3D12_RESOURCE_STATE_COPY_DEST);

    clear({0.0f, 0.0f, 1.0f, 1.0f});
    bind(signature.Get(), state.Get(), sizeof(Vertex));
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    list->SetGraphicsRoot32BitConstants(0, 4, green, 0);
    list->DrawInstanced(3, 1, 0, 0);
    D3D12_RESOURCE_BARRIER barrier{};
    barrier.Transition = {target.Get(), 0, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_SOURCE};
    list->ResourceBarrier(1, &barrier);
    D3D12_TEXTURE_COPY_LOCATION dst{readback.Get(), D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT, {}};
    dst.PlacedFootprint.Footprint = {DXGI_FORMAT_R8G8B8A8_UNORM, target_size, target_size, 1, 256};
    D3D12_TEXTURE_COPY_LOCATION src{target.Get(), D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX, {}};
    list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    submit();

    EXPECT_TRUE(layer::validation_messages(device.Get()).empty());
    EXPECT_EQ(texel(0, 0), (Texel{0, 255, 0, 255})); // top left: drawn, so the picture is upright
    EXPECT_EQ(texel(target_size - 1, target_size - 1),
              (Texel{0, 0, 255, 255})); // bottom right: the clear the draw kept
    const std::vector<unsigned char> copied = read(readback.Get(), 0, 4);
    EXPECT_EQ(copied, (std::vector<unsigned char>{0, 255, 0, 255})); // the copy saw the draw
}

// The colour element comes first in the input layout and second in the
// shader; the pixel shader declares its inputs in the other order.
constexpr const char* coloured_vertex = R"(
struct Out { float4 position : SV_Position; float4 colour : COLOR0; float2 spare : TEXCOORD3; };
Out main(float2 position : POSITION, float4 colour : COLOR0) {
    Out o; o.position = float4(position, 0.0, 1.0); o.colour = colour; o.spare = float2(0.25, 0.5); return o;
}
)";
constexpr const char* coloured_pixel = R"(
struct In { float4 position : SV_Position; float2 spare : TEXCOORD3; float4 colour : COLOR0; };
float4 main(In i) : SV_Target { return float4(i.colour.rgb, i.spare.y); }
)";

TEST_F(D3D12LayerDrawingTest, InputsAreFedAndLinkedBySemantic) {
    RootDesc root;
    auto signature = root_signature(root);
    vs = compile(coloured_vertex, "vs_5_0").code;
    ps = compile(coloured_pixel, "ps_5_0").code;
    ASSERT_TRUE(vs && ps);
    // Colour at byte 8 of each vertex, position at 0, listed colour first.
    const D3D12_INPUT_ELEMENT_DESC elements[] = {
        {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 8, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
        {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0}};
    D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = graphics_desc(signature.Get());
    desc.InputLayout = {elements, 2};
    auto state = pipeline(desc);
    const Vertex yellow[3] = {{-1, 1, 1, 1, 0, 1}, {1, 1, 1, 1, 0, 1}, {-1, -1, 1, 1, 0, 1}};
    write_vertices(yellow);
    clear({0.0f, 0.0f, 0.0f, 0.0f});
    bind(signature.Get(), state.Get(), sizeof(Vertex));
    list->DrawInstanced(3, 1, 0, 0);
    submit();
    EXPECT_TRUE(layer::validation_messages(device.Get()).empty());
    EXPECT_EQ(texel(0, 0), (Texel{255, 255, 0, 128}));
}

// The texture and sampler come through tables, the tint through a root
// constant buffer: three kinds of root parameter, registers of three classes
// all numbered 0.
constexpr const char* sampling_pixel = R"(
Texture2D image : register(t0);
SamplerState filter : register(s0);
cbuffer Tint : register(b0) { float4 tint; };
float4 main(float4 position : SV_Position) : SV_Target { return image.Sample(filter, float2(0.5, 0.5)) * tint; }
)";

TEST_F(D3D12LayerDrawingTest, RegistersComeFromTheirRootParametersAndTablesAreReadWhenTheWorkRuns) {
    RootDesc root;
    root.params = {table(ps_only, {range(srv_range, 0)}), table(ps_only, {range(sampler_range, 0)}),
                   root_cbv(ps_only, 0)};
    auto signature = root_signature(root);
    vs = compile(flat_vertex, "vs_5_0").code;
    ps = compile(sampling_pixel, "ps_5_0").code;
    ASSERT_TRUE(vs && ps);
    auto state = pipeline(graphics_desc(signature.Get()));
    write_vertices(upper_left);

    // Two 1x1 textures: the table first names the grey one, then, after it
    // is set and before the list runs, the heap's descriptor is rewritten.
    const auto one_texel = [&](const std::vector<unsigned char>& rgba) {
        auto t = texture(texture_desc(1, 1, DXGI_FORMAT_R8G8B8A8_UNORM), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
        EXPECT_TRUE(layer::set_subresource_bytes(t.Get(), 0, rgba));
        return t;
    };
    auto grey = one_texel({128, 128, 128, 255});
    auto white = one_texel({255, 255, 255, 255});
    auto tint = buffer(256, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_GENERIC_READ);
    const float half_red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    write(tint.Get(), {reinterpret_cast<const unsigned char*>(half_red),
                       reinterpret_cast<const unsigned char*>(half_red) + sizeof half_red});
    ComPtr<ID3D12DescriptorHeap> views, samplers;
    D3D12_DESCRIPTOR_HEAP_DESC view_heap{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 1,
                                         D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    D3D12_DESCRIPTOR_HEAP_DESC sampler_heap{D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 1,
                                            D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    ASSERT_EQ(device->CreateDescriptorHeap(&view_heap, IID_PPV_ARGS(&views)), S_OK);
    ASSERT_EQ(device->CreateDescriptorHeap(&sampler_heap, IID_PPV_ARGS(&samplers)), S_OK);
    device->CreateShaderResourceView(grey.Get(), nullptr, views->GetCPUDescriptorHandleForHeapStart());
    D3D12_SAMPLER_DESC point{};
    point.Filter = D3D12_FILTER_MIN_MAG_MIP_POINT;
    point.AddressU = point.AddressV = point.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
    point.MaxLOD = D3D12_FLOAT32_MAX;
    device->CreateSampler(&point, samplers->GetCPUDescriptorHandleForHeapStart());

    clear({0.0f, 0.0f, 0.0f, 1.0f});
    bind(signature.Get(), state.Get(), sizeof(Vertex));
    ID3D12DescriptorHeap* heaps[] = {views.Get(), samplers.Get()};
    list->SetDescriptorHeaps(2, heaps);
    list->SetGraphicsRootDescriptorTable(0, views->GetGPUDescriptorHandleForHeapStart());
    list->SetGraphicsRootDescriptorTable(1, samplers->GetGPUDescriptorHandleForHeapStart());
    list->SetGraphicsRootConstantBufferView(2, tint->GetGPUVirtualAddress());
    list->DrawInstanced(3, 1, 0, 0);
    ASSERT_EQ(list->Close(), S_OK);
    device->CreateShaderResourceView(white.Get(), nullptr, views->GetCPUDescriptorHandleForHeapStart());
    ID3D12CommandList* lists[] = {list.Get()};
    queue->ExecuteCommandLists(1, lists);
    finish();

    EXPECT_TRUE(layer::validation_messages(device.Get()).empty());
    EXPECT_EQ(texel(0, 0), (Texel{255, 0, 0, 255}));
    EXPECT_EQ(texel(target_size - 1, target_size - 1), (Texel{0, 0, 0, 255}));
}

// HLSL has no point size: Direct3D's points cover the one pixel they fall in.
TEST_F(D3D12LayerDrawingTest, APointCoversOnePixel) {
    auto signature = tinted_signature();
    ASSERT_TRUE(vs && ps);
    D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = graphics_desc(signature.Get());
    desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT;
    auto state = pipeline(desc);
    // The centre of pixel (2, 5) in clip space.
    const Vertex point[1] = {{2.5f / 4.0f - 1.0f, 1.0f - 5.5f / 4.0f, 1, 1, 1, 1}};
    write_vertices(point);
    clear({0.0f, 0.0f, 0.0f, 1.0f});
    bind(signature.Get(), state.Get(), sizeof(Vertex));
    list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_POINTLIST);
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    list->SetGraphicsRoot32BitConstants(0, 4, white, 0);
    list->DrawInstanced(1, 1, 0, 0);
    submit();
    EXPECT_TRUE(layer::validation_messages(device.Get()).empty());
    int lit = 0;
    for (UINT y = 0; y < target_size; ++y) {
        for (UINT x = 0; x < target_size; ++x) lit += texel(x, y)[0] == 255 ? 1 : 0;
    }
    EXPECT_EQ(lit, 1);
    EXPECT_EQ(texel(2, 5), (Texel{255, 255, 255, 255}));
}

TEST_F(D3D12LayerDrawingTest, ADrawThatFailsItsChecksIsReportedAndNotDrawn) {
    auto signature = tinted_signature();
    ASSERT_TRUE(vs && ps);
    auto state = pipeline(graphics_desc(signature.Get()));
    write_vertices(upper_left);
    clear({0.0f, 0.0f, 1.0f, 1.0f});
    bind(signature.Get(), state.Get(), sizeof(Vertex));
    // The pixel shader's constants are never set.
    list->DrawInstanced(3, 1, 0, 0);
    submit();
    EXPECT_FALSE(layer::validation_messages(device.Get()).empty());
    EXPECT_EQ(texel(0, 0), (Texel{0, 0, 255, 255}));
}

} // namespace
