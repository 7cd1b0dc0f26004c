// Views that reach outside their resources: texture views naming mips or
// array slices the texture lacks, buffer views past the buffer's end, view
// dimensions no enumerator has, and vertex, index and constant buffer views
// at addresses outside any live buffer. Each is reported with its reason;
// a refused view leaves its descriptor as it was.

#include "d3d12_layer_fixture.h"

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace ov_test {
namespace {

// Asks for views and buffer bindings that overrun small resources of known size, and checks the
// exact message each request leaves. The bad requests are stored in tables as functions; a loop
// clears the log, runs one and compares the text. The descriptor heaps have a single slot, so a
// refused view shows as a slot that is still empty, while an accepted one replaces what was there.
// Requests that fit exactly are tried as well, to show that the limits are not too strict.
class D3D12ViewBoundsTest : public D3D12LayerTest {
protected:
    void SetUp() override {
        D3D12LayerTest::SetUp();
        D3D12_RESOURCE_DESC desc =
            texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 2, 1,
                         D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET | D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
        // The slice count is set on the finished description, giving two mips in each of two
        // slices: four subresources.
        desc.DepthOrArraySize = 2;
        // Created in RENDER_TARGET state so that a clear can be recorded without a transition
        // first.
        array = texture(desc, D3D12_RESOURCE_STATE_RENDER_TARGET);
        desc = texture_desc(4, 4, DXGI_FORMAT_D32_FLOAT, 1, 1, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL);
        desc.DepthOrArraySize = 2;
        depth = texture(desc, D3D12_RESOURCE_STATE_DEPTH_WRITE);
        bytes = buffer(256, D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_STATE_COMMON,
                       D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
        // Stops here if a resource is missing, since the tests use these pointers unchecked.
        ASSERT_TRUE(array && depth && bytes);
        views = heap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
        targets = heap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
        depths = heap(D3D12_DESCRIPTOR_HEAP_TYPE_DSV);
    }
    void TearDown() override {
        array.Reset();
        depth.Reset();
        bytes.Reset();
        views.Reset();
        targets.Reset();
        depths.Reset();
        D3D12LayerTest::TearDown();
    }

    // Makes a heap of one descriptor. A failure is noted with EXPECT because ASSERT cannot be used
    // in a function that returns a value; the result is then null.
    ComPtr<ID3D12DescriptorHeap> heap(D3D12_DESCRIPTOR_HEAP_TYPE type) {
        const D3D12_DESCRIPTOR_HEAP_DESC desc{type, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
        ComPtr<ID3D12DescriptorHeap> made;
        EXPECT_EQ(device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(&made)), S_OK);
        return made;
    }

    // Zeroes the description, including its union; the caller fills in the union member that
    // belongs to `dimension`.
    static D3D12_SHADER_RESOURCE_VIEW_DESC srv(D3D12_SRV_DIMENSION dimension) {
        D3D12_SHADER_RESOURCE_VIEW_DESC view{};
        view.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        view.ViewDimension = dimension;
        // Has to be set by hand, as the default mapping is not zero.
        view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
        return view;
    }
    // On the two-mip array, first + count may be at most 2, and a count of UINT_MAX asks for the
    // mips from `first` to the end.
    static D3D12_SHADER_RESOURCE_VIEW_DESC srv_mips(UINT first, UINT count) {
        D3D12_SHADER_RESOURCE_VIEW_DESC view = srv(D3D12_SRV_DIMENSION_TEXTURE2D);
        view.Texture2D.MostDetailedMip = first;
        view.Texture2D.MipLevels = count;
        return view;
    }
    static D3D12_SHADER_RESOURCE_VIEW_DESC srv_slices(UINT first_mip, UINT mips, UINT first, UINT count) {
        D3D12_SHADER_RESOURCE_VIEW_DESC view = srv(D3D12_SRV_DIMENSION_TEXTURE2DARRAY);
        view.Texture2DArray = {first_mip, mips, first, count, 0, 0.0f};
        return view;
    }
    // A structured view: the format stays UNKNOWN and `stride` gives the element size. It ends at
    // byte (first + count) * stride, so 60, 4 and 4 end exactly at 256.
    static D3D12_SHADER_RESOURCE_VIEW_DESC srv_elements(UINT64 first, UINT count, UINT stride) {
        D3D12_SHADER_RESOURCE_VIEW_DESC view = srv(D3D12_SRV_DIMENSION_BUFFER);
        view.Format = DXGI_FORMAT_UNKNOWN;
        view.Buffer = {first, count, stride, D3D12_BUFFER_SRV_FLAG_NONE};
        return view;
    }
    // Unlike rtv_mip, names its slices explicitly, so mip and slice limits can be tested apart.
    static D3D12_RENDER_TARGET_VIEW_DESC rtv_array(UINT mip, UINT first, UINT count) {
        D3D12_RENDER_TARGET_VIEW_DESC view{};
        view.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        view.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2DARRAY;
        view.Texture2DArray = {mip, first, count, 0};
        return view;
    }
    static D3D12_RENDER_TARGET_VIEW_DESC rtv_mip(UINT mip) {
        D3D12_RENDER_TARGET_VIEW_DESC view{};
        view.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        view.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
        view.Texture2D.MipSlice = mip;
        return view;
    }

    // Every subresource of the texture array as stored.
    std::vector<std::vector<unsigned char>> array_bytes() const {
        // Subresources count mips first: 0 and 1 are the mips of slice 0, 2 and 3 those of slice
        // 1.
        std::vector<std::vector<unsigned char>> out;
        for (UINT sub = 0; sub < 4; ++sub) out.push_back(layer::subresource_bytes(array.Get(), sub));
        return out;
    }

    ComPtr<ID3D12Resource> array, depth, bytes; // 2 mips x 2 slices; 1 mip x 2 slices; 256 bytes
    // One heap per kind of view, as render-target and depth views need heap types of their own.
    ComPtr<ID3D12DescriptorHeap> views, targets, depths;
};

// The call is kept as a function so that it runs inside the loop, after the log has been cleared.
struct ViewCase {
    const char* what;
    std::function<void()> create; // writes slot 0 of one of the fixture's heaps
    std::string message;
};

TEST_F(D3D12ViewBoundsTest, ViewsOutsideTheirResourceAreRefusedAtCreation) {
    // The view is captured by value, because the description built in the table is gone by the
    // time the function runs. The resource is a plain pointer that the fixture keeps alive.
    const auto srv_of = [this](ID3D12Resource* resource, D3D12_SHADER_RESOURCE_VIEW_DESC view) {
        return [this, resource, view] {
            device->CreateShaderResourceView(resource, &view, views->GetCPUDescriptorHandleForHeapStart());
        };
    };
    const auto uav_of = [this](ID3D12Resource* resource, D3D12_UNORDERED_ACCESS_VIEW_DESC view) {
        return [this, resource, view] {
            device->CreateUnorderedAccessView(resource, nullptr, &view, views->GetCPUDescriptorHandleForHeapStart());
        };
    };
    const auto rtv_of = [this](D3D12_RENDER_TARGET_VIEW_DESC view) {
        return [this, view] {
            device->CreateRenderTargetView(array.Get(), &view, targets->GetCPUDescriptorHandleForHeapStart());
        };
    };
    const auto dsv_of = [this](D3D12_DEPTH_STENCIL_VIEW_DESC view) {
        return [this, view] {
            device->CreateDepthStencilView(depth.Get(), &view, depths->GetCPUDescriptorHandleForHeapStart());
        };
    };
    // A constant buffer view names an address and no resource, so the layer has to find the buffer
    // from the address.
    const auto cbv_at = [this](D3D12_GPU_VIRTUAL_ADDRESS address, UINT size) {
        return [this, address, size] {
            const D3D12_CONSTANT_BUFFER_VIEW_DESC view{address, size};
            device->CreateConstantBufferView(&view, views->GetCPUDescriptorHandleForHeapStart());
        };
    };
    // A cube takes six slices and the array has two.
    D3D12_SHADER_RESOURCE_VIEW_DESC cube = srv(D3D12_SRV_DIMENSION_TEXTURECUBE);
    cube.TextureCube.MipLevels = 1;
    D3D12_SHADER_RESOURCE_VIEW_DESC forged_srv = srv_mips(0, 1);
    // Writes a number that no enumerator has into an otherwise valid view, so the dimension is the
    // one thing to refuse.
    store_raw(forged_srv.ViewDimension, 100);
    D3D12_UNORDERED_ACCESS_VIEW_DESC uav_mip{};
    uav_mip.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    uav_mip.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
    // The chain holds mips 0 and 1, so 2 is the first one missing.
    uav_mip.Texture2D.MipSlice = 2;
    D3D12_UNORDERED_ACCESS_VIEW_DESC uav_raw{};
    uav_raw.Format = DXGI_FORMAT_R32_TYPELESS;
    uav_raw.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
    // Raw views count 4-byte words: 65 words are 260 bytes, one word more than the buffer holds.
    uav_raw.Buffer = {0, 65, 0, 0, D3D12_BUFFER_UAV_FLAG_RAW};
    D3D12_DEPTH_STENCIL_VIEW_DESC dsv_mip{};
    dsv_mip.Format = DXGI_FORMAT_D32_FLOAT;
    dsv_mip.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2D;
    dsv_mip.Texture2D.MipSlice = 1;
    D3D12_DEPTH_STENCIL_VIEW_DESC forged_dsv = dsv_mip;
    // Back to the existing mip, so this view fails for its dimension and not for the mip it was
    // copied with.
    forged_dsv.Texture2D.MipSlice = 0;
    store_raw(forged_dsv.ViewDimension, 100);
    const UINT64 base = bytes->GetGPUVirtualAddress();

    const std::string srv_mips_message = "CreateShaderResourceView: the view's mips lie outside the resource.";
    const std::string srv_slices_message =
        "CreateShaderResourceView: the view's array slices lie outside the resource.";
    const std::string srv_elements_message =
        "CreateShaderResourceView: the view's elements lie past the end of the buffer.";
    const std::string cbv_message = "CreateConstantBufferView: the view does not lie inside one live buffer.";
    // Limits are missed narrowly or by wrapping. Slices 1 + 2 = 3 exceed 2, and elements (60 + 5)
    // * 4 = 260 exceed 256. UINT_MAX + 2 wraps to 1 in 32 bits, as ~0 + 2 does in 64, so a plain
    // sum would look small enough. Where mips and slices are both wrong, the mip message is
    // expected, which fixes the order of the checks.
    const std::vector<ViewCase> cases = {
        {"mip past the chain", srv_of(array.Get(), srv_mips(2, 1)), srv_mips_message},
        {"more mips than the chain", srv_of(array.Get(), srv_mips(1, 2)), srv_mips_message},
        {"no mips", srv_of(array.Get(), srv_mips(0, 0)), srv_mips_message},
        {"the rest of the mips from past the chain, four billion slices",
         srv_of(array.Get(), srv_slices(5, UINT_MAX, 0, UINT_MAX)), srv_mips_message},
        {"slice past the array", srv_of(array.Get(), srv_slices(0, 1, 1, 2)), srv_slices_message},
        {"slice range whose end wraps", srv_of(array.Get(), srv_slices(0, 1, UINT_MAX, 2)), srv_slices_message},
        {"cube of two slices", srv_of(array.Get(), cube), srv_slices_message},
        {"dimension no enumerator has", srv_of(array.Get(), forged_srv),
         "CreateShaderResourceView: the view dimension is unknown."},
        {"structures past the buffer", srv_of(bytes.Get(), srv_elements(60, 5, 4)), srv_elements_message},
        {"structure range whose end wraps", srv_of(bytes.Get(), srv_elements(~UINT64{0}, 2, 4)), srv_elements_message},
        {"raw words past the buffer", uav_of(bytes.Get(), uav_raw),
         "CreateUnorderedAccessView: the view's elements lie past the end of the buffer."},
        {"unordered-access mip past the chain", uav_of(array.Get(), uav_mip),
         "CreateUnorderedAccessView: the view's mips lie outside the resource."},
        {"render-target mip past the chain", rtv_of(rtv_mip(2)),
         "CreateRenderTargetView: the view's mips lie outside the resource."},
        {"render-target slice past the array", rtv_of(rtv_array(0, 2, 1)),
         "CreateRenderTargetView: the view's array slices lie outside the resource."},
        {"depth mip past the chain", dsv_of(dsv_mip),
         "CreateDepthStencilView: the view's mips lie outside the resource."},
        {"depth dimension no enumerator has", dsv_of(forged_dsv),
         "CreateDepthStencilView: the view dimension is unknown."},
        {"constants past the buffer", cbv_at(base, 512), cbv_message},
        {"constants at the buffer's end", cbv_at(base + 256, 256), cbv_message},
        {"constants at an address of no buffer", cbv_at(0x100, 256), cbv_message},
    };
    for (const ViewCase& c : cases) {
        layer::clear_device_log(device.Get());
        c.create();
        const auto log = messages();
        ASSERT_EQ(log.size(), 1u) << c.what;
        EXPECT_EQ(log[0].kind, layer::MessageKind::InvalidArgument) << c.what;
        EXPECT_EQ(log[0].text, c.message) << c.what;
        // Checks the three heaps whichever one the case aimed at. They have been empty since
        // setup, as the earlier cases were refused too.
        for (ID3D12DescriptorHeap* written : {views.Get(), targets.Get(), depths.Get()})
            EXPECT_EQ(layer::descriptor_at(written, 0).kind, layer::ViewKind::Empty) << c.what;
    }

    // Views that just fit are written, without a message.
    layer::clear_device_log(device.Get());
    // Mip 1 to the end of the chain in slice 1 is a single subresource, the last one, so UINT_MAX
    // is accepted here as a mip count.
    srv_of(array.Get(), srv_slices(1, UINT_MAX, 1, 1))();
    srv_of(bytes.Get(), srv_elements(60, 4, 4))();
    rtv_of(rtv_array(1, 1, 1))();
    cbv_at(base, 256)();
    EXPECT_TRUE(messages().empty());
    // Three of these views were written to the same slot, so the last one, the constant buffer
    // view, is what remains.
    EXPECT_EQ(layer::descriptor_at(views.Get(), 0).kind, layer::ViewKind::ConstantBuffer);
    EXPECT_EQ(layer::descriptor_at(targets.Get(), 0).kind, layer::ViewKind::RenderTarget);
}

// A render-target view of mip 2 of a two-mip array would otherwise be taken
// for subresource 2, mip 0 of the second slice, and a clear through it would
// write that slice.
TEST_F(D3D12ViewBoundsTest, AClearThroughARefusedViewWritesNoOtherSubresource) {
    const D3D12_RENDER_TARGET_VIEW_DESC view = rtv_mip(2);
    // Refused, so the slot stays empty and the clear below goes through a descriptor that names no
    // resource.
    device->CreateRenderTargetView(array.Get(), &view, targets->GetCPUDescriptorHandleForHeapStart());
    const float red[4] = {1, 0, 0, 1};
    list->ClearRenderTargetView(targets->GetCPUDescriptorHandleForHeapStart(), red, 0, nullptr);
    submit();
    // The contents start as zero. A 4x4 mip of four-byte pixels is 64 bytes and a 2x2 mip is 16,
    // once per slice.
    const std::vector<std::vector<unsigned char>> untouched = {
        std::vector<unsigned char>(64, 0), std::vector<unsigned char>(16, 0), std::vector<unsigned char>(64, 0),
        std::vector<unsigned char>(16, 0)};
    EXPECT_EQ(array_bytes(), untouched);
    // The clear may add messages of its own, so the count is left open and just the first text is
    // compared.
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages()[0].text, "CreateRenderTargetView: the view's mips lie outside the resource.");
}

// The function receives the list and the address when it runs, so the table can be written in
// offsets from the start of the buffer.
struct BufferViewCase {
    const char* what;
    std::function<void(ID3D12GraphicsCommandList*, D3D12_GPU_VIRTUAL_ADDRESS)> bind; // given the buffer's address
    std::string message;                                                             // empty: the view fits
};

TEST_F(D3D12ViewBoundsTest, VertexAndIndexBufferViewsOutsideAnyBufferAreReported) {
    // An offset of UINT64(-1) is a marker, not a distance: it selects the fixed address 0x100,
    // which belongs to no buffer.
    const auto vertices = [](UINT slot, UINT64 offset, UINT size) {
        return [slot, offset, size](ID3D12GraphicsCommandList* on, D3D12_GPU_VIRTUAL_ADDRESS base) {
            const D3D12_VERTEX_BUFFER_VIEW view{offset == UINT64(-1) ? 0x100 : base + offset, size, 16};
            on->IASetVertexBuffers(slot, 1, &view);
        };
    };
    const auto indices = [](UINT64 offset, UINT size) {
        return [offset, size](ID3D12GraphicsCommandList* on, D3D12_GPU_VIRTUAL_ADDRESS base) {
            const D3D12_INDEX_BUFFER_VIEW view{base + offset, size, DXGI_FORMAT_R16_UINT};
            on->IASetIndexBuffer(&view);
        };
    };
    // Offsets and sizes are measured against 256 bytes: 64 + 192 fits exactly, while 128 + 256 =
    // 384 and 64 + 256 = 320 run over. Vertex messages must name the slot that was bound. A null
    // view unbinds its slot and is no mistake.
    const std::vector<BufferViewCase> cases = {
        {"vertices filling the buffer", vertices(0, 0, 256), ""},
        {"vertices past the end", vertices(3, 128, 256),
         "IASetVertexBuffers: the view of slot 3 does not lie inside one live buffer."},
        {"vertices at an address of no buffer", vertices(1, UINT64(-1), 16),
         "IASetVertexBuffers: the view of slot 1 does not lie inside one live buffer."},
        {"an unbound slot",
         [](ID3D12GraphicsCommandList* on, D3D12_GPU_VIRTUAL_ADDRESS) { on->IASetVertexBuffers(2, 1, nullptr); }, ""},
        {"indices filling the rest", indices(64, 192), ""},
        {"indices past the end", indices(64, 256), "IASetIndexBuffer: the view does not lie inside one live buffer."},
        {"indices whose end wraps", indices(0, UINT_MAX),
         "IASetIndexBuffer: the view does not lie inside one live buffer."},
    };
    for (const BufferViewCase& c : cases) {
        layer::clear_device_log(device.Get());
        c.bind(list.Get(), bytes->GetGPUVirtualAddress());
        // No draw is recorded, so binding the view has to be enough to get it reported. submit()
        // also readies the list for the next case.
        submit();
        const auto log = messages();
        if (c.message.empty()) {
            EXPECT_TRUE(log.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(log.size(), 1u) << c.what;
        EXPECT_EQ(log[0].text, c.message) << c.what;
    }
}

} // namespace
} // namespace ov_test
