#pragma once
// A layer device drawing into one 8 x 8 RGBA8 target whose bytes the tests
// read back, with an upload buffer of vertices and the simplest shaders.

#include "d3d12_layer_pipeline_support.h"

#include <array>

namespace ov_test {

constexpr UINT target_size = 8;

using Texel = std::array<unsigned char, 4>;

// A quad's worth of vertices: position, then colour, two floats and four.
struct Vertex {
    float x, y;
    float r, g, b, a;
};

class D3D12LayerDrawingTest : public D3D12PipelineTest {
protected:
    void SetUp() override {
        D3D12PipelineTest::SetUp();
        target = texture(texture_desc(target_size, target_size, DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1,
                                      D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET),
                         D3D12_RESOURCE_STATE_RENDER_TARGET);
        D3D12_DESCRIPTOR_HEAP_DESC heap{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
        ASSERT_EQ(device->CreateDescriptorHeap(&heap, IID_PPV_ARGS(&rtv_heap)), S_OK);
        rtv = rtv_heap->GetCPUDescriptorHandleForHeapStart();
        device->CreateRenderTargetView(target.Get(), nullptr, rtv);
        vertices = buffer(64 * sizeof(Vertex), D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_GENERIC_READ);
    }
    void TearDown() override {
        vertices.Reset();
        rtv_heap.Reset();
        target.Reset();
        D3D12PipelineTest::TearDown();
    }

    Texel texel(UINT x, UINT y) {
        const std::vector<unsigned char> bytes = layer::subresource_bytes(target.Get(), 0);
        const std::size_t at = (std::size_t{y} * target_size + x) * 4;
        return {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
    }

    ComPtr<ID3D12PipelineState> pipeline(D3D12_GRAPHICS_PIPELINE_STATE_DESC desc) {
        desc.BlendState.RenderTarget[0].BlendEnable = FALSE;
        ComPtr<ID3D12PipelineState> made;
        EXPECT_EQ(device->CreateGraphicsPipelineState(&desc, IID_PPV_ARGS(&made)), S_OK);
        return made;
    }

    // Binds the target, a full viewport and scissor, and the vertices.
    void bind(ID3D12RootSignature* signature, ID3D12PipelineState* state, UINT stride) {
        list->SetGraphicsRootSignature(signature);
        list->SetPipelineState(state);
        list->OMSetRenderTargets(1, &rtv, FALSE, nullptr);
        const D3D12_VIEWPORT viewport{0, 0, float(target_size), float(target_size), 0, 1};
        const D3D12_RECT scissor{0, 0, LONG(target_size), LONG(target_size)};
        list->RSSetViewports(1, &viewport);
        list->RSSetScissorRects(1, &scissor);
        list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        const D3D12_VERTEX_BUFFER_VIEW view{vertices->GetGPUVirtualAddress(), 64 * UINT(sizeof(Vertex)), stride};
        list->IASetVertexBuffers(0, 1, &view);
    }

    void clear(const std::array<float, 4>& colour) { list->ClearRenderTargetView(rtv, colour.data(), 0, nullptr); }

    // Four pixel-shader constants at b0, with `flat_vertex` and
    // `constant_pixel` compiled into vs and ps: draws in the constants' colour.
    ComPtr<ID3D12RootSignature> tinted_signature();

    // The vertices the next draws read, from the start of the buffer.
    template <std::size_t N>
    void write_vertices(const Vertex (&drawn)[N]) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(drawn);
        write(vertices.Get(), {bytes, bytes + sizeof drawn});
    }

    // The top-left half of the target, in clip space.
    static constexpr Vertex upper_left[3] = {{-1, 1, 1, 0, 0, 1}, {1, 1, 1, 0, 0, 1}, {-1, -1, 1, 0, 0, 1}};

    ComPtr<ID3D12Resource> target, vertices;
    ComPtr<ID3D12DescriptorHeap> rtv_heap;
    D3D12_CPU_DESCRIPTOR_HANDLE rtv{};
};

constexpr const char* flat_vertex = R"(
float4 main(float2 position : POSITION) : SV_Position { return float4(position, 0.0, 1.0); }
)";
constexpr const char* constant_pixel = R"(
cbuffer Tint : register(b0) { float4 tint; };
float4 main(float4 position : SV_Position) : SV_Target { return tint; }
)";

inline ComPtr<ID3D12RootSignature> D3D12LayerDrawingTest::tinted_signature() {
    RootDesc root;
    root.params = {constants(ps_only, 0, 4)};
    vs = compile(flat_vertex, "vs_5_0").code;
    ps = compile(constant_pixel, "ps_5_0").code;
    return root_signature(root);
}

} // namespace ov_test
