// Wrong arguments to the CPU Direct3D 12 layer's command lists: null arrays,
// counts past the API's limits or wrapping around, subresources a resource
// lacks, copy regions and footprints past the end of their resources, and
// handles outside their heaps. Each is reported once with its reason and its
// command skipped: no resource memory changes.

#include "d3d12_layer_fixture.h"

#include <climits>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ov_test {
namespace {

// Hands wrong arguments to the Direct3D 12 layer and checks that each is refused in the expected
// way. The fixture builds small textures, an upload buffer and two views with known contents. The
// main test records one bad call at a time, submits the list, then compares the device log and the
// bytes of these resources with what they were. The other tests cover calls that answer with an
// error code, feature-level queries, map ranges and enum fields holding integers that name no
// enumerator. Tests that read the log clear it first, so a message count belongs to the calls just
// made.
class D3D12WrongArgumentTest : public D3D12LayerTest {
protected:
    void SetUp() override {
        // The base class goes first: the helpers and the descriptor heaps below need its device.
        D3D12LayerTest::SetUp();
        // Each resource starts in the state its use in the cases requires, so a wrong state cannot
        // add a second message to the one a case expects.
        source = texture(texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM), D3D12_RESOURCE_STATE_COPY_SOURCE);
        destination = texture(texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM), D3D12_RESOURCE_STATE_COPY_DEST);
        target = texture(texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET),
                         D3D12_RESOURCE_STATE_RENDER_TARGET);
        depth = texture(texture_desc(4, 4, DXGI_FORMAT_D32_FLOAT, 1, 1, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL),
                        D3D12_RESOURCE_STATE_DEPTH_WRITE);
        // 256 bytes hold just one row at the smallest legal row pitch, so a placed footprint of
        // several rows runs past the end.
        upload = buffer(256, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_GENERIC_READ);
        ASSERT_TRUE(source && destination && target && depth && upload);
        // Barrier messages quote the resource's name, here 'source'.
        source->SetName(L"source");
        // 4 x 4 texels of 4 bytes make 64. The source holds 9s, the upload buffer 5s and the other
        // textures zeros, so a copy that slipped through would show in the bytes.
        layer::set_subresource_bytes(source.Get(), 0, std::vector<unsigned char>(64, 9));
        write(upload.Get(), std::vector<unsigned char>(256, 5));
        // The heap has room for a single descriptor, so the handle one increment further is
        // already outside it. The cases with a clear past the heap and a range of two targets
        // depend on this.
        D3D12_DESCRIPTOR_HEAP_DESC desc{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
        ASSERT_EQ(device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(&targets)), S_OK);
        target_view = targets->GetCPUDescriptorHandleForHeapStart();
        // Without a description the view takes the format and dimension of the texture itself.
        device->CreateRenderTargetView(target.Get(), nullptr, target_view);
        desc = {D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
        ASSERT_EQ(device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(&depths)), S_OK);
        depth_view = depths->GetCPUDescriptorHandleForHeapStart();
        device->CreateDepthStencilView(depth.Get(), nullptr, depth_view);
    }
    // The fixture's members would live on until its destructor runs, after the base class's
    // TearDown, so they are released here while the device is still up.
    void TearDown() override {
        source.Reset();
        destination.Reset();
        target.Reset();
        depth.Reset();
        upload.Reset();
        targets.Reset();
        depths.Reset();
        D3D12LayerTest::TearDown();
    }

    // Names a subresource by index without checking it, so a case can ask for one the resource
    // lacks.
    static D3D12_TEXTURE_COPY_LOCATION subresource(ID3D12Resource* resource, UINT index) {
        D3D12_TEXTURE_COPY_LOCATION location{};
        location.pResource = resource;
        location.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
        location.SubresourceIndex = index;
        return location;
    }
    // A footprint of 4 x `height` RGBA8 texels in the upload buffer.
    D3D12_TEXTURE_COPY_LOCATION footprint(UINT64 offset, UINT width, UINT height, UINT pitch) const {
        // Zeroed first, as only the members that belong to the location's type are filled in.
        D3D12_TEXTURE_COPY_LOCATION location{};
        location.pResource = upload.Get();
        location.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
        // Offset, size and pitch are passed on as given, even where they break the alignment rules
        // or reach past the buffer.
        location.PlacedFootprint = {offset, {DXGI_FORMAT_R8G8B8A8_UNORM, width, height, 1, pitch}};
        return location;
    }

    ComPtr<ID3D12Resource> source, destination, target, depth, upload;
    ComPtr<ID3D12DescriptorHeap> targets, depths;
    // Plain addresses into the two heaps, valid only as long as targets and depths hold them.
    D3D12_CPU_DESCRIPTOR_HANDLE target_view{}, depth_view{};
};

// One row of the table: a label for failures, the call to record and the exact text the log must
// hold afterwards.
struct WrongCall {
    const char* what;
    std::function<void()> call; // records on the fixture's list
    std::string message;
};

TEST_F(D3D12WrongArgumentTest, IsReportedAndChangesNothing) {
    // A clear that ran by mistake would write 255 into red and alpha of the zeroed target, so it
    // could not go unnoticed.
    const float red[4] = {1, 0, 0, 1};
    const D3D12_TEXTURE_COPY_LOCATION whole_source = subresource(source.Get(), 0);
    // A copy into the destination texture at (x, y, z).
    const auto copy = [this](D3D12_TEXTURE_COPY_LOCATION from, std::optional<D3D12_BOX> box = std::nullopt, UINT x = 0,
                             UINT y = 0, UINT z = 0) {
        // Everything is captured by value because the call runs long after copy has returned. The
        // box lives inside the lambda, so the pointer to it is good for the duration of the call;
        // without a box the whole source is meant.
        return [this, from, box, x, y, z] {
            const D3D12_TEXTURE_COPY_LOCATION to = subresource(destination.Get(), 0);
            list->CopyTextureRegion(&to, x, y, z, &from, box ? &*box : nullptr);
        };
    };
    // Each row breaks one rule and keeps the others. Four rows at pitch 256 end at 3 * 256 + 16 =
    // 784, past the 256 bytes; the pitch of 1 << 31 is still a multiple of 256, so only the size
    // is wrong; 128 texels need 512 bytes, more than the pitch of 256. A whole copy placed at x =
    // 2 would end at 6 in a texture 4 wide. The buffer range starts 4 bytes before the top of 64
    // bits, so adding 8 wraps to 4 and would look in range.
    const std::vector<WrongCall> calls = {
        {"null copy location",
         [this] {
             // The source location is valid, which leaves the null destination as the only fault.
             const auto from = subresource(source.Get(), 0);
             list->CopyTextureRegion(nullptr, 0, 0, 0, &from, nullptr);
         },
         "CopyTextureRegion: a copy location is null."},
        {"subresource the source lacks", copy(subresource(source.Get(), 1)),
         "CopyTextureRegion: subresource 1 does not exist."},
        {"footprint past the end of its buffer", copy(footprint(0, 4, 4, 256)),
         "CopyTextureRegion: the footprint reaches past the end of the buffer."},
        {"footprint of four billion rows", copy(footprint(0, 4, UINT_MAX, 1u << 31)),
         "CopyTextureRegion: the footprint reaches past the end of the buffer."},
        {"misaligned footprint", copy(footprint(16, 4, 1, 256)),
         "CopyTextureRegion: the footprint's offset must be 512-byte and its row pitch 256-byte aligned."},
        {"footprint pitch shorter than its rows", copy(footprint(0, 128, 1, 256)),
         "CopyTextureRegion: the footprint's row pitch is smaller than a row."},
        {"box past the source", copy(whole_source, D3D12_BOX{0, 0, 0, 5, 4, 1}),
         "CopyTextureRegion: the source box lies outside the source."},
        {"box four billion texels wide", copy(whole_source, D3D12_BOX{1, 0, 0, UINT_MAX, 4, 1}),
         "CopyTextureRegion: the source box lies outside the source."},
        {"region past the destination", copy(whole_source, std::nullopt, 2),
         "CopyTextureRegion: the region lies outside the destination."},
        {"region far past the destination", copy(whole_source, std::nullopt, UINT_MAX, UINT_MAX),
         "CopyTextureRegion: the region lies outside the destination."},
        {"box deeper than a 2D texture", copy(whole_source, D3D12_BOX{0, 0, 0, 4, 4, 2}),
         "CopyTextureRegion: the box must cover depth 0 to 1."},
        {"destination depth", copy(whole_source, std::nullopt, 0, 0, 1), "CopyTextureRegion: 2D copies have DstZ 0."},
        {"buffer range whose end wraps",
         [this] { list->CopyBufferRegion(upload.Get(), ~UINT64{0} - 3, upload.Get(), 0, 8); },
         "CopyBufferRegion: the range lies outside the source or destination buffer."},
        {"resolve of a subresource the source lacks",
         [this] { list->ResolveSubresource(destination.Get(), 0, source.Get(), 3, DXGI_FORMAT_R8G8B8A8_UNORM); },
         "ResolveSubresource: invalid textures or subresources."},
        {"barrier on a subresource the resource lacks",
         [this] { transition(source.Get(), D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_COPY_DEST, 7); },
         "ResourceBarrier: 'source' has no subresource 7."},
        {"null barrier array", [this] { list->ResourceBarrier(1, nullptr); },
         "ResourceBarrier: the barrier array is null."},
        {"barrier of an unknown type",
         [this] {
             D3D12_RESOURCE_BARRIER barrier{};
             // The barrier types are 0 to 2. The value 3 still fits the bits such an enum needs,
             // so the cast is well defined.
             barrier.Type = static_cast<D3D12_RESOURCE_BARRIER_TYPE>(3);
             list->ResourceBarrier(1, &barrier);
         },
         "ResourceBarrier: unknown barrier type."},
        {"barrier of a type no enumerator has",
         [this] {
             D3D12_RESOURCE_BARRIER barrier{};
             // 100 lies outside the range of the enum, where a cast would be undefined behaviour,
             // so the bytes are copied in instead.
             const unsigned forged = 100;
             std::memcpy(&barrier.Type, &forged, sizeof forged);
             list->ResourceBarrier(1, &barrier);
         },
         "ResourceBarrier: unknown barrier type."},
        {"barrier to a state no enumerator has",
         [this] {
             D3D12_RESOURCE_BARRIER barrier{};
             barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
             // A valid transition from the source's real state; only StateAfter is then
             // overwritten, so nothing else can be reported.
             barrier.Transition = {source.Get(), 0, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_COMMON};
             store_raw(barrier.Transition.StateAfter, 0x80000000u);
             list->ResourceBarrier(1, &barrier);
         },
         "ResourceBarrier: unknown resource state."},
        {"copy location of a type no enumerator has",
         [this] {
             const auto to = subresource(destination.Get(), 0);
             // Starts as a valid location, so the forged type is all that is wrong with it.
             auto from = subresource(source.Get(), 0);
             const unsigned forged = 7;
             std::memcpy(&from.Type, &forged, sizeof forged);
             list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
         },
         "CopyTextureRegion: unknown copy location type."},
        {"seventeen viewports",
         [this] {
             // The API allows 16 viewports. The array really has 17 entries, so the count alone is
             // at fault.
             const std::vector<D3D12_VIEWPORT> viewports(17);
             list->RSSetViewports(17, viewports.data());
         },
         "RSSetViewports: invalid viewport count or array."},
        {"null viewport array", [this] { list->RSSetViewports(1, nullptr); },
         "RSSetViewports: invalid viewport count or array."},
        {"null scissor array", [this] { list->RSSetScissorRects(2, nullptr); },
         "RSSetScissorRects: invalid rectangle count or array."},
        {"vertex slots past the last",
         [this] {
             // Slots 30 to 33 are asked for, while the last of the 32 slots is 31.
             const D3D12_VERTEX_BUFFER_VIEW views[4] = {};
             list->IASetVertexBuffers(30, 4, views);
         },
         "IASetVertexBuffers: slots out of range."},
        {"vertex slot count that wraps",
         [this] {
             // In 32 bits 1 + UINT_MAX is 0, which would pass a check on the plain sum. The array
             // has two entries, so the count must be refused before any are read.
             const D3D12_VERTEX_BUFFER_VIEW views[2] = {};
             list->IASetVertexBuffers(1, UINT_MAX, views);
         },
         "IASetVertexBuffers: slots out of range."},
        {"root constants past 64",
         [this] {
             // Offset 60 plus 8 values ends at 68, past the 64 values a root signature can hold.
             const UINT values[8] = {};
             list->SetGraphicsRoot32BitConstants(0, 8, values, 60);
         },
         "SetRoot32BitConstants: invalid values or range."},
        {"root constants whose end wraps",
         [this] {
             // UINT_MAX + 2 wraps to 1 in 32 bits. The graphics and the compute call share one
             // message text.
             const UINT values[2] = {};
             list->SetComputeRoot32BitConstants(0, UINT_MAX, values, 2);
         },
         "SetRoot32BitConstants: invalid values or range."},
        {"null root constants", [this] { list->SetGraphicsRoot32BitConstants(0, 1, nullptr, 0); },
         "SetRoot32BitConstants: invalid values or range."},
        {"three descriptor heaps",
         [this] {
             // Only two heap types can be bound, one for resource views and one for samplers, so
             // three heaps must repeat a type.
             ID3D12DescriptorHeap* heaps[3] = {};
             list->SetDescriptorHeaps(3, heaps);
         },
         "SetDescriptorHeaps: at most one heap of each type."},
        {"nine render targets",
         [this] {
             // Eight targets are the limit. All nine handles are the same valid view, so only the
             // count can be refused.
             const std::vector<D3D12_CPU_DESCRIPTOR_HANDLE> views(9, target_view);
             list->OMSetRenderTargets(9, views.data(), FALSE, nullptr);
         },
         "OMSetRenderTargets: invalid render-target count or array."},
        {"render-target range running off its heap",
         [this] { list->OMSetRenderTargets(2, &target_view, TRUE, nullptr); },
         "OMSetRenderTargets: render-target handle 1 is not a render-target view."},
        {"clear through a handle past its heap",
         [this, &red] {
             // One increment past the heap's single descriptor: an address computed correctly but
             // with no view behind it.
             const UINT step = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
             list->ClearRenderTargetView({target_view.ptr + step}, red, 0, nullptr);
         },
         "ClearRenderTargetView: the handle is not a render-target view."},
        {"clear without a colour", [this] { list->ClearRenderTargetView(target_view, nullptr, 0, nullptr); },
         "ClearRenderTargetView: the handle is not a render-target view."},
        {"clear of two rectangles without an array",
         [this, &red] { list->ClearRenderTargetView(target_view, red, 2, nullptr); },
         "ClearRenderTargetView: the rectangle array is null."},
        {"depth clear of two rectangles without an array",
         [this] { list->ClearDepthStencilView(depth_view, D3D12_CLEAR_FLAG_DEPTH, 1.0f, 0, 2, nullptr); },
         "ClearDepthStencilView: the rectangle array is null."},
    };
    for (const WrongCall& c : calls) {
        // Each case starts from an empty log, so a message from the one before cannot be counted.
        layer::clear_device_log(device.Get());
        c.call();
        // The log is read only after the list has run, so it includes a message given while
        // recording as well as one given on execution.
        submit();
        const auto log = messages();
        // Fatal, because the next check reads log[0], which an empty log does not have.
        ASSERT_EQ(log.size(), 1u) << c.what;
        EXPECT_EQ(log[0].text, c.message) << c.what;
        // Every resource is compared after every case, not just the one the call named, so a write
        // to the wrong place is caught too.
        EXPECT_EQ(layer::subresource_bytes(destination.Get(), 0), std::vector<unsigned char>(64, 0)) << c.what;
        EXPECT_EQ(layer::subresource_bytes(source.Get(), 0), std::vector<unsigned char>(64, 9)) << c.what;
        EXPECT_EQ(layer::subresource_bytes(target.Get(), 0), std::vector<unsigned char>(64, 0)) << c.what;
        EXPECT_EQ(layer::subresource_bytes(depth.Get(), 0), std::vector<unsigned char>(64, 0)) << c.what;
        EXPECT_EQ(read(upload.Get(), 0, 256), std::vector<unsigned char>(256, 5)) << c.what;
        // The refused barriers must also leave the tracked state alone, or later copies from the
        // source would find it in another state.
        EXPECT_EQ(layer::tracked_state(source.Get(), 0), D3D12_RESOURCE_STATE_COPY_SOURCE) << c.what;
    }
}

// A buffer may carry the render-target flag, and a view of it then names a
// texture's format; the clear, which fills textures texel by texel, must not
// take the buffer's bytes for texels of that format.
TEST_F(D3D12WrongArgumentTest, ClearOfARenderTargetViewOfABufferIsRefused) {
    // 16 bytes would pass for four RGBA8 texels, so a clear that trusted the view's format would
    // find a plausible size.
    const ComPtr<ID3D12Resource> bytes = buffer(16, D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_STATE_RENDER_TARGET,
                                                D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(layer::set_subresource_bytes(bytes.Get(), 0, std::vector<unsigned char>(16, 3)));
    // The description claims a 2D texture although the resource is a buffer.
    D3D12_RENDER_TARGET_VIEW_DESC view{};
    view.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    view.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
    // Reuses the heap's only slot, replacing the view of the fixture's texture for this test.
    device->CreateRenderTargetView(bytes.Get(), &view, target_view);
    const float red[4] = {1, 0, 0, 1};
    // Cleared after the view is created, so the one expected message is that of the clear.
    layer::clear_device_log(device.Get());
    list->ClearRenderTargetView(target_view, red, 0, nullptr);
    submit();
    const auto log = messages();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, "ClearRenderTargetView: the format cannot be cleared here.");
    // The bytes are still the 3s written above, so the refusal came before any texel was filled.
    EXPECT_EQ(layer::subresource_bytes(bytes.Get(), 0), std::vector<unsigned char>(16, 3));
}

// Calls on the device and on resources answer wrong arguments with an error
// code.
TEST_F(D3D12WrongArgumentTest, DeviceAndResourceCallsRefuseWithAnErrorCode) {
    void* data = nullptr;
    // A buffer has only subresource 0. The refused call must leave the pointer null.
    EXPECT_EQ(upload->Map(1, nullptr, &data), E_INVALIDARG);
    EXPECT_EQ(data, nullptr);
    ComPtr<ID3D12DescriptorHeap> heap;
    // A heap with no descriptors is an invalid request, while UINT_MAX of them is a valid one that
    // cannot be met, hence the two different codes.
    D3D12_DESCRIPTOR_HEAP_DESC heap_desc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 0, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    EXPECT_EQ(device->CreateDescriptorHeap(&heap_desc, IID_PPV_ARGS(&heap)), E_INVALIDARG);
    heap_desc.NumDescriptors = UINT_MAX;
    EXPECT_EQ(device->CreateDescriptorHeap(&heap_desc, IID_PPV_ARGS(&heap)), E_OUTOFMEMORY);
    // Render-target heaps are never visible to shaders, so this flag is invalid for the type.
    heap_desc = {D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    EXPECT_EQ(device->CreateDescriptorHeap(&heap_desc, IID_PPV_ARGS(&heap)), E_INVALIDARG);
    EXPECT_EQ(heap, nullptr);

    D3D12_HEAP_PROPERTIES properties{};
    properties.Type = D3D12_HEAP_TYPE_DEFAULT;
    ComPtr<ID3D12Resource> resource;
    // A width of 16385 is one past the largest texture side of 16384; the second description has
    // no width and the last has no format.
    for (const D3D12_RESOURCE_DESC& desc :
         {texture_desc(16385, 1, DXGI_FORMAT_R8G8B8A8_UNORM), texture_desc(0, 1, DXGI_FORMAT_R8G8B8A8_UNORM),
          texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 4), texture_desc(4, 4, DXGI_FORMAT_UNKNOWN)}) {
        EXPECT_EQ(device->CreateCommittedResource(&properties, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COMMON,
                                                  nullptr, IID_PPV_ARGS(&resource)),
                  E_INVALIDARG)
            << desc.Width << " x " << desc.Height;
    }
    // Turned into a buffer by the next three lines; an unknown format and a height of 1 are what a
    // buffer description needs.
    D3D12_RESOURCE_DESC huge = texture_desc(1, 1, DXGI_FORMAT_UNKNOWN);
    huge.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    // 3 << 30 is 3,221,225,472 bytes, written in 64 bits since the shift would overflow an int.
    huge.Width = UINT64{3} << 30;
    huge.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    EXPECT_EQ(device->CreateCommittedResource(&properties, D3D12_HEAP_FLAG_NONE, &huge, D3D12_RESOURCE_STATE_COMMON,
                                              nullptr, IID_PPV_ARGS(&resource)),
              E_OUTOFMEMORY);
    // The description is still the huge one, so the missing heap properties must be noticed before
    // the size is.
    EXPECT_EQ(device->CreateCommittedResource(nullptr, D3D12_HEAP_FLAG_NONE, &huge, D3D12_RESOURCE_STATE_COMMON,
                                              nullptr, IID_PPV_ARGS(&resource)),
              E_INVALIDARG);
    EXPECT_EQ(resource, nullptr);

    layer::clear_device_log(device.Get());
    // This call returns nothing, so the log is the only place where the refusal can show.
    queue->ExecuteCommandLists(1, nullptr);
    const auto log = messages();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, "ExecuteCommandLists: the list array is null.");
}

// The feature levels asked about are read as integers; the highest one the
// device has is the answer, and levels it lacks or no enumerator names are
// passed over.
TEST_F(D3D12WrongArgumentTest, FeatureLevelQueriesPassOverLevelsTheDeviceLacks) {
    // Levels are kept as unsigned integers so that a row can list a value no enumerator has; a
    // highest level of 0 means none matched.
    struct LevelCase {
        const char* what;
        std::vector<unsigned> requested;
        unsigned highest;
    };
    for (const LevelCase& c : {
             LevelCase{"the highest is 12.0", {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_12_0}, D3D_FEATURE_LEVEL_12_0},
             LevelCase{"12.1 is passed over", {D3D_FEATURE_LEVEL_12_1, D3D_FEATURE_LEVEL_11_1}, D3D_FEATURE_LEVEL_11_1},
             LevelCase{"a level no enumerator names", {0x7FFFFFFFu, D3D_FEATURE_LEVEL_11_0}, D3D_FEATURE_LEVEL_11_0},
             LevelCase{"none the device has", {D3D_FEATURE_LEVEL_12_2}, 0},
         }) {
        std::vector<D3D_FEATURE_LEVEL> levels(c.requested.size());
        // Stores the integer in the enum's memory without a cast, which would be undefined for a
        // value outside the enum's range.
        for (std::size_t i = 0; i < levels.size(); ++i) store_raw(levels[i], c.requested[i]);
        D3D12_FEATURE_DATA_FEATURE_LEVELS data{static_cast<UINT>(levels.size()), levels.data(), {}};
        // The query succeeds even if the device has none of the levels; the answer is then 0.
        ASSERT_EQ(device->CheckFeatureSupport(D3D12_FEATURE_FEATURE_LEVELS, &data, sizeof data), S_OK) << c.what;
        EXPECT_EQ(static_cast<unsigned>(data.MaxSupportedFeatureLevel), c.highest) << c.what;
    }
    D3D12_FEATURE_DATA_FEATURE_LEVELS data{};
    EXPECT_EQ(device->CheckFeatureSupport(D3D12_FEATURE_FEATURE_LEVELS, nullptr, sizeof data), E_INVALIDARG);
    // A size one byte short of the structure is refused, which keeps the layer from writing past
    // what the caller provided.
    EXPECT_EQ(device->CheckFeatureSupport(D3D12_FEATURE_FEATURE_LEVELS, &data, sizeof data - 1), E_INVALIDARG);
}

// Map and Unmap ranges are bytes of the subresource: a range past its end or
// running backwards is reported; Map refuses it, Unmap still ends the mapping.
TEST_F(D3D12WrongArgumentTest, MapRangesOutsideTheSubresourceAreReported) {
    // The messages checked below quote this name.
    upload->SetName(L"upload");
    struct RangeCase {
        const char* what;
        D3D12_RANGE range;
    };
    // The buffer has 256 bytes, so an end of 257 is one too many. The last range sits at the very
    // top of SIZE_T, where adding to it would wrap.
    for (const RangeCase& c : {RangeCase{"past the end", {0, 257}}, RangeCase{"backwards", {8, 4}},
                               RangeCase{"far past the end", {~SIZE_T{0} - 1, ~SIZE_T{0}}}}) {
        layer::clear_device_log(device.Get());
        void* data = nullptr;
        EXPECT_EQ(upload->Map(0, &c.range, &data), E_INVALIDARG) << c.what;
        EXPECT_EQ(data, nullptr) << c.what;
        // Maps without a range, so that there is a mapping for the next Unmap to end. The Map
        // refused above left none behind.
        ASSERT_EQ(upload->Map(0, nullptr, &data), S_OK) << c.what;
        upload->Unmap(0, &c.range);
        // A second Unmap with nothing wrong in its arguments: its message proves that the one
        // before ended the mapping despite the bad range.
        upload->Unmap(0, nullptr);
        const auto log = messages();
        // One message each from the refused Map, the Unmap with the bad range and the Unmap too
        // many, in that order.
        ASSERT_EQ(log.size(), 3u) << c.what;
        EXPECT_EQ(log[0].text, "Map: the read range of 'upload' lies outside the subresource.") << c.what;
        EXPECT_EQ(log[1].text, "Unmap: the written range of 'upload' lies outside the subresource.") << c.what;
        EXPECT_EQ(log[2].text, "Unmap: 'upload' is not mapped.") << c.what;
    }
    layer::clear_device_log(device.Get());
    void* data = nullptr;
    // The end of a range is exclusive, so 0 to 256 covers the whole buffer and must pass without a
    // message.
    const D3D12_RANGE whole{0, 256};
    EXPECT_EQ(upload->Map(0, &whole, &data), S_OK);
    upload->Unmap(0, &whole);
    EXPECT_TRUE(messages().empty());
}

// Enum fields of descriptions hold whatever integer the caller stored; one
// that names no enumerator is refused without being read as the enum (which
// the sanitizer of the clang build reports).
TEST_F(D3D12WrongArgumentTest, DescriptionsWithForgedEnumValuesAreRefused) {
    // Writes the integer over the field's bytes, so the test itself never forms an enum value
    // outside its range.
    const auto forged = [](auto& field, unsigned value) { std::memcpy(&field, &value, sizeof field); };
    struct ForgedCall {
        const char* what;
        std::function<HRESULT()> call;
    };
    // Returns a call that builds a valid texture description, lets change spoil one field and
    // tries to create the resource. As the rest is valid, E_INVALIDARG can only come from that
    // field. change is captured by value because the call outlives the one that made it.
    const auto resource_with = [this](std::function<void(D3D12_HEAP_PROPERTIES&, D3D12_RESOURCE_DESC&)> change) {
        return [this, change] {
            D3D12_HEAP_PROPERTIES properties{};
            properties.Type = D3D12_HEAP_TYPE_DEFAULT;
            D3D12_RESOURCE_DESC desc = texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM);
            change(properties, desc);
            ComPtr<ID3D12Resource> resource;
            return device->CreateCommittedResource(&properties, D3D12_HEAP_FLAG_NONE, &desc,
                                                   D3D12_RESOURCE_STATE_COMMON, nullptr, IID_PPV_ARGS(&resource));
        };
    };
    // The same for descriptor heaps, starting from a valid heap with one descriptor.
    const auto heap_with = [this](std::function<void(D3D12_DESCRIPTOR_HEAP_DESC&)> change) {
        return [this, change] {
            D3D12_DESCRIPTOR_HEAP_DESC desc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE,
                                            0};
            change(desc);
            ComPtr<ID3D12DescriptorHeap> heap;
            return device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(&heap));
        };
    };
    const std::vector<ForgedCall> calls = {
        {"descriptor heap type", heap_with([&](auto& desc) { forged(desc.Type, 100); })},
        {"descriptor heap flag", heap_with([&](auto& desc) { forged(desc.Flags, 0x100); })},
        {"resource dimension", resource_with([&](auto&, auto& desc) { forged(desc.Dimension, 100); })},
        {"texture layout", resource_with([&](auto&, auto& desc) { forged(desc.Layout, 100); })},
        {"resource flag", resource_with([&](auto&, auto& desc) { forged(desc.Flags, 0x10000); })},
        {"heap type", resource_with([&](auto& properties, auto&) { forged(properties.Type, 100); })},
        {"command queue type",
         [&] {
             // All zeros describe an ordinary direct queue, so the forged type is the only thing
             // wrong.
             D3D12_COMMAND_QUEUE_DESC desc{};
             forged(desc.Type, 100);
             ComPtr<ID3D12CommandQueue> other;
             return device->CreateCommandQueue(&desc, IID_PPV_ARGS(&other));
         }},
    };
    // No assertion here is fatal, so one forged field that gets through does not hide the result
    // of the others.
    for (const ForgedCall& c : calls) EXPECT_EQ(c.call(), E_INVALIDARG) << c.what;
    D3D12_RESOURCE_DESC desc = texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM);
    forged(desc.Dimension, 100);
    // Starts at 0, so the value checked below must have been written by the call.
    // GetCopyableFootprints has no return value and reports a bad description by setting the total
    // to the largest 64-bit number.
    UINT64 total = 0;
    device->GetCopyableFootprints(&desc, 0, 1, 0, nullptr, nullptr, nullptr, &total);
    EXPECT_EQ(total, ~UINT64{0});
}

} // namespace
} // namespace ov_test
