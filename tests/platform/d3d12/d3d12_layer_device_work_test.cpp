// Work the layer carries out on the Vulkan device beyond 2D draws: depth
// testing into a multisampled D32 target whose colour lives on the device
// alone, cleared and resolved there; and dispatches writing storage buffers,
// one reading what the one before it wrote after a UAV barrier, read back
// through a copy.

#include "d3d12_layer_pipeline_support.h"

#include <array>
#include <cstring>

namespace {

using namespace ov_test;

constexpr UINT size = 8;
constexpr UINT samples = 4;

using Texel = std::array<unsigned char, 4>;

struct Vertex {
    float x, y, z;
};

// With w fixed at 1, the z of a vertex reaches the depth test unchanged, so 0.2 and 0.8 in the
// vertex data are the depths compared.
constexpr const char* depth_vertex = R"(
float4 main(float3 position : POSITION) : SV_Position { return float4(position, 1.0); }
)";
constexpr const char* tint_pixel = R"(
cbuffer Tint : register(b0) { float4 tint; };
float4 main(float4 position : SV_Position) : SV_Target { return tint; }
)";

class D3D12LayerDeviceWorkTest : public D3D12PipelineTest {};

TEST_F(D3D12LayerDeviceWorkTest, DepthTestsIntoAMultisampledTargetClearedAndResolvedOnTheDevice) {
    const auto flags = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
    auto colour = texture(texture_desc(size, size, DXGI_FORMAT_R8G8B8A8_UNORM, 1, samples, flags),
                          D3D12_RESOURCE_STATE_RENDER_TARGET);
    auto depth =
        texture(texture_desc(size, size, DXGI_FORMAT_D32_FLOAT, 1, samples, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL),
                D3D12_RESOURCE_STATE_DEPTH_WRITE);
    // Starts as a resolve destination, so the list needs no barrier for it before the resolve. It
    // has one sample per texel, which is what lets its bytes be read back as plain RGBA.
    auto resolved = texture(texture_desc(size, size, DXGI_FORMAT_R8G8B8A8_UNORM), D3D12_RESOURCE_STATE_RESOLVE_DEST);
    ComPtr<ID3D12DescriptorHeap> rtv_heap, dsv_heap;
    D3D12_DESCRIPTOR_HEAP_DESC rtv_desc{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    D3D12_DESCRIPTOR_HEAP_DESC dsv_desc{D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    ASSERT_EQ(device->CreateDescriptorHeap(&rtv_desc, IID_PPV_ARGS(&rtv_heap)), S_OK);
    ASSERT_EQ(device->CreateDescriptorHeap(&dsv_desc, IID_PPV_ARGS(&dsv_heap)), S_OK);
    const D3D12_CPU_DESCRIPTOR_HANDLE rtv = rtv_heap->GetCPUDescriptorHandleForHeapStart();
    const D3D12_CPU_DESCRIPTOR_HANDLE dsv = dsv_heap->GetCPUDescriptorHandleForHeapStart();
    // With no description given, the view takes its format and its multisampled dimension from the
    // resource.
    device->CreateRenderTargetView(colour.Get(), nullptr, rtv);
    D3D12_DEPTH_STENCIL_VIEW_DESC depth_view{};
    depth_view.Format = DXGI_FORMAT_D32_FLOAT;
    depth_view.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2DMS;
    device->CreateDepthStencilView(depth.Get(), &depth_view, dsv);

    RootDesc root;
    root.params = {constants(ps_only, 0, 4)};
    auto signature = root_signature(root);
    // The fixture's vs and ps are filled before graphics_desc is called, which is handed nothing
    // but the signature.
    vs = compile(depth_vertex, "vs_5_0").code;
    ps = compile(tint_pixel, "ps_5_0").code;
    ASSERT_TRUE(vs && ps);
    const D3D12_INPUT_ELEMENT_DESC element{
        "POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0};
    D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = graphics_desc(signature.Get());
    desc.BlendState.RenderTarget[0].BlendEnable = FALSE;
    desc.InputLayout = {&element, 1};
    desc.DSVFormat = DXGI_FORMAT_D32_FLOAT;
    desc.DepthStencilState.DepthEnable = TRUE;
    desc.DepthStencilState.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ALL;
    // Nearer wins, and passing depths are written. Over the near triangle 0.2 beats the cleared
    // 1.0 and is stored, so 0.8 then fails; elsewhere 0.8 is compared with 1.0 and passes.
    desc.DepthStencilState.DepthFunc = D3D12_COMPARISON_FUNC_LESS;
    // The pipeline's sample count has to equal that of both the colour and the depth target.
    desc.SampleDesc = {samples, 0};
    ComPtr<ID3D12PipelineState> state;
    ASSERT_EQ(device->CreateGraphicsPipelineState(&desc, IID_PPV_ARGS(&state)), S_OK);

    // A near triangle over the top-left half, then a far quad over all of it.
    const Vertex triangles[6] = {{-1, 1, 0.2f}, {1, 1, 0.2f}, {-1, -1, 0.2f},
                                 {-1, 1, 0.8f}, {3, 1, 0.8f}, {-1, -3, 0.8f}};
    auto vertices = buffer(sizeof triangles, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_GENERIC_READ);
    write(vertices.Get(), {reinterpret_cast<const unsigned char*>(triangles),
                           reinterpret_cast<const unsigned char*>(triangles) + sizeof triangles});

    // Neither draw uses blue, so blue in the resolved picture would mean a draw went missing.
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    list->ClearRenderTargetView(rtv, blue, 0, nullptr);
    list->ClearDepthStencilView(dsv, D3D12_CLEAR_FLAG_DEPTH, 1.0f, 0, 0, nullptr);
    list->SetGraphicsRootSignature(signature.Get());
    list->SetPipelineState(state.Get());
    list->OMSetRenderTargets(1, &rtv, FALSE, &dsv);
    const D3D12_VIEWPORT viewport{0, 0, float(size), float(size), 0, 1};
    const D3D12_RECT scissor{0, 0, LONG(size), LONG(size)};
    list->RSSetViewports(1, &viewport);
    list->RSSetScissorRects(1, &scissor);
    list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    const D3D12_VERTEX_BUFFER_VIEW view{vertices->GetGPUVirtualAddress(), sizeof triangles, sizeof(Vertex)};
    list->IASetVertexBuffers(0, 1, &view);
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    // The near triangle goes first on purpose: were the far one first, plain drawing order would
    // give the same picture even with no depth test. Setting the constants again for the next draw
    // leaves this draw green.
    list->SetGraphicsRoot32BitConstants(0, 4, green, 0);
    list->DrawInstanced(3, 1, 0, 0);
    list->SetGraphicsRoot32BitConstants(0, 4, red, 0);
    // Starts at vertex 3. The far shape is one oversized triangle whose long edge, from (3, 1) to
    // (-1, -3), passes through the corner (1, -1), so three vertices cover the whole target.
    list->DrawInstanced(3, 1, 3, 0);
    // A resolve reads its source in the RESOLVE_SOURCE state, so this has to come after the last
    // draw and before the resolve.
    transition(colour.Get(), D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_RESOLVE_SOURCE);
    list->ResolveSubresource(resolved.Get(), 0, colour.Get(), 0, DXGI_FORMAT_R8G8B8A8_UNORM);
    submit();

    EXPECT_TRUE(layer::validation_messages(device.Get()).empty());
    const std::vector<unsigned char> bytes = layer::subresource_bytes(resolved.Get(), 0);
    // Rows are taken as tightly packed, four bytes a texel: (7, 7) begins at (7 * 8 + 7) * 4 =
    // 252, the last texel of 256 bytes. The two corners checked lie farthest from the near
    // triangle's diagonal edge, so their four samples agree and the resolve averages equal
    // colours.
    const auto texel = [&](UINT x, UINT y) {
        const std::size_t at = (std::size_t{y} * size + x) * 4;
        return Texel{bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
    };
    EXPECT_EQ(texel(0, 0), (Texel{0, 255, 0, 255}));               // the near triangle kept its samples
    EXPECT_EQ(texel(size - 1, size - 1), (Texel{255, 0, 0, 255})); // the far quad where nothing was nearer
}

// The first dispatch writes i * 3 at element i; the second, after a UAV
// barrier, adds the element before it: a missing write or one seen late
// changes the sums.
constexpr const char* store_compute = R"(
RWByteAddressBuffer values : register(u0);
[numthreads(8, 1, 1)]
void main(uint3 id : SV_DispatchThreadID) { values.Store(id.x * 4, id.x * 3); }
)";
// Offsets are in bytes, hence the factor 4. Element 0 has no predecessor and adds 0, since id.x -
// 1 would wrap round. Element 8 reads element 7, which another thread group wrote, so the whole
// first dispatch must be finished, not just the matching group.
constexpr const char* sum_compute = R"(
RWByteAddressBuffer values : register(u0);
RWByteAddressBuffer sums : register(u1);
[numthreads(8, 1, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    uint before = id.x == 0 ? 0 : values.Load((id.x - 1) * 4);
    sums.Store(id.x * 4, values.Load(id.x * 4) + before);
}
)";

TEST_F(D3D12LayerDeviceWorkTest, DispatchesWriteStorageBuffersThatLaterDispatchesAndCopiesRead) {
    // Keep this a multiple of 8, the shaders' group size: 16 / 8 gives two groups, while a
    // remainder would be dropped by the division and leave the last elements unwritten.
    constexpr UINT count = 16;
    constexpr UINT bytes = count * 4;
    RootDesc root;
    root.flags = D3D12_ROOT_SIGNATURE_FLAG_NONE;
    // One table covers u0 and u1, so the heap must hold the two views side by side in that order.
    root.params = {table(all_stages, {range(uav_range, 0, 2)})};
    auto signature = root_signature(root);
    // Each call overwrites the fixture's cs and builds its pipeline before returning. The checks
    // are EXPECT because ASSERT cannot return from a lambda that yields a value; the ASSERT after
    // both calls stops the test instead.
    const auto pipeline = [&](const char* source) {
        cs = compile(source, "cs_5_1").code;
        EXPECT_TRUE(cs);
        ComPtr<ID3D12PipelineState> made;
        const D3D12_COMPUTE_PIPELINE_STATE_DESC desc = compute_desc(signature.Get());
        EXPECT_EQ(device->CreateComputePipelineState(&desc, IID_PPV_ARGS(&made)), S_OK);
        return made;
    };
    auto store = pipeline(store_compute);
    auto sum = pipeline(sum_compute);
    ASSERT_TRUE(store && sum);

    const auto uav_flag = D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
    auto values = buffer(bytes, D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, uav_flag);
    auto sums = buffer(bytes, D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, uav_flag);
    // The CPU cannot map the default-heap buffers the shaders write, so the sums are copied here
    // to be read.
    auto readback = buffer(bytes, D3D12_HEAP_TYPE_READBACK, D3D12_RESOURCE_STATE_COPY_DEST);
    ComPtr<ID3D12DescriptorHeap> heap;
    D3D12_DESCRIPTOR_HEAP_DESC heap_desc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 2,
                                         D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    ASSERT_EQ(device->CreateDescriptorHeap(&heap_desc, IID_PPV_ARGS(&heap)), S_OK);
    const UINT step = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    D3D12_UNORDERED_ACCESS_VIEW_DESC raw{};
    // A byte address buffer needs a raw view: typeless 32-bit format plus the RAW flag.
    // NumElements then counts 4-byte units, so 16 covers the 64 bytes.
    raw.Format = DXGI_FORMAT_R32_TYPELESS;
    raw.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
    raw.Buffer.NumElements = count;
    raw.Buffer.Flags = D3D12_BUFFER_UAV_FLAG_RAW;
    D3D12_CPU_DESCRIPTOR_HANDLE slot = heap->GetCPUDescriptorHandleForHeapStart();
    device->CreateUnorderedAccessView(values.Get(), nullptr, &raw, slot);
    slot.ptr += step;
    device->CreateUnorderedAccessView(sums.Get(), nullptr, &raw, slot);

    ID3D12DescriptorHeap* heaps[] = {heap.Get()};
    list->SetDescriptorHeaps(1, heaps);
    list->SetComputeRootSignature(signature.Get());
    // The table points into the heap set above, so the heap is bound first. Both pipelines share
    // this root signature, so the binding still holds for the second dispatch.
    list->SetComputeRootDescriptorTable(0, heap->GetGPUDescriptorHandleForHeapStart());
    list->SetPipelineState(store.Get());
    list->Dispatch(count / 8, 1, 1);
    // The buffer stays in the unordered access state for both dispatches, so there is no
    // transition to order them; this barrier makes the first one's writes visible to the second
    // one's loads.
    D3D12_RESOURCE_BARRIER written{};
    written.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
    written.UAV.pResource = values.Get();
    list->ResourceBarrier(1, &written);
    list->SetPipelineState(sum.Get());
    list->Dispatch(count / 8, 1, 1);
    transition(sums.Get(), D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);
    list->CopyBufferRegion(readback.Get(), 0, sums.Get(), 0, bytes);
    // Returns after the fence is reached, so the copy has run before the readback buffer is
    // mapped.
    submit();

    EXPECT_TRUE(layer::validation_messages(device.Get()).empty());
    const std::vector<unsigned char> copied = read(readback.Get(), 0, bytes);
    for (UINT i = 0; i < count; ++i) {
        std::uint32_t value = 0;
        std::memcpy(&value, copied.data() + i * 4, 4);
        // Element 0 is 0, element 1 is 3 + 0 = 3, and element 15 is 45 + 42 = 87.
        EXPECT_EQ(value, i * 3 + (i == 0 ? 0 : (i - 1) * 3)) << "element " << i;
    }
}

} // namespace
