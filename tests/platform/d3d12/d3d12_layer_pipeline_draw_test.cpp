// Draws and dispatches checked against their pipeline state when the queue
// runs them: root signature, root arguments, topology, render-target and
// depth formats and sample counts. Mismatches are errors; a depth view the
// pipeline ignores (or a missing one it expects) and an unbound vertex slot
// are warnings. The capture keeps the pipeline's description.

#include "d3d12_layer_pipeline_support.h"

#include "platform/d3d12/pipeline_state.h"

#include <functional>

namespace ov_test {
namespace {

namespace layer = ov::detail::d3d12_platform;
using Kind = layer::MessageKind;

// What one draw binds. The defaults form a draw that fits the plain pipeline and gives no message,
// so a case changes just the field it is about, and any message can be traced to that change.
struct DrawSetup {
    bool msaa_target = false;
    // Only the sRGB format selects another view; any other value leaves the plain one bound. The
    // field has no effect when the multisampled target is chosen.
    DXGI_FORMAT view_format = DXGI_FORMAT_UNKNOWN; // UNKNOWN: the resource's own
    bool depth_view = false;
    // Index of the root parameter to leave out, from 0 to 2; -1 matches none of them, so all are
    // set.
    int unset_parameter = -1;
    D3D_PRIMITIVE_TOPOLOGY topology = D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    bool vertex_buffer = true;
    bool extra_parameter = false;    // bind a root signature of another layout
    bool separate_signature = false; // bind another root signature of the same layout
};

// Holds one matching resource and view for everything a draw needs, plus the deliberate misfits.
// Tests call make_pipeline first and then record_draw, or bind_and_draw when they submit the list
// themselves.
class D3D12DrawTest : public D3D12PipelineTest {
protected:
    void SetUp() override {
        D3D12PipelineTest::SetUp();
        const auto rt = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
        // The resources are created in the states the draw needs, so no barriers have to be
        // recorded and a state message can come only from what a test changes.
        target = texture(texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, rt), D3D12_RESOURCE_STATE_RENDER_TARGET);
        msaa = texture(texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 1, 4, rt), D3D12_RESOURCE_STATE_RENDER_TARGET);
        depth = texture(texture_desc(4, 4, DXGI_FORMAT_D32_FLOAT, 1, 1, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL),
                        D3D12_RESOURCE_STATE_DEPTH_WRITE);
        image = texture(texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
        // Resources in an upload heap have to start, and stay, in the generic-read state.
        vertices = buffer(256, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_GENERIC_READ);
        constants_buffer = buffer(256, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_GENERIC_READ);
        // Slot 0 holds the plain target, slot 1 the four-sample one and slot 2 the plain target
        // seen as sRGB; bind_and_draw picks among them by index.
        rtv_heap = heap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 3, false);
        dsv_heap = heap(D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1, false);
        // Only shader-visible heaps can be set on a command list and reached through descriptor
        // tables. The render-target and depth heaps are read through CPU handles, so they are not
        // visible.
        view_heap = heap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 4, true);
        sampler_heap = heap(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 1, true);
        device->CreateRenderTargetView(target.Get(), nullptr, rtv(0));
        device->CreateRenderTargetView(msaa.Get(), nullptr, rtv(1));
        // Same resource as slot 0, but the view names its own format. A check that looked at the
        // resource's format instead of the view's would miss the mismatch.
        D3D12_RENDER_TARGET_VIEW_DESC srgb{};
        srgb.Format = DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
        srgb.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
        device->CreateRenderTargetView(target.Get(), &srgb, rtv(2));
        device->CreateDepthStencilView(depth.Get(), nullptr, dsv_heap->GetCPUDescriptorHandleForHeapStart());
        device->CreateShaderResourceView(image.Get(), nullptr, view_heap->GetCPUDescriptorHandleForHeapStart());
        D3D12_SAMPLER_DESC sampler{};
        sampler.Filter = D3D12_FILTER_MIN_MAG_MIP_POINT;
        sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
        sampler.MaxLOD = D3D12_FLOAT32_MAX;
        device->CreateSampler(&sampler, sampler_heap->GetCPUDescriptorHandleForHeapStart());
        signature = root_signature(sprite_root());
        // Setup itself must log nothing, because the tests count messages exactly and would
        // otherwise blame the draw.
        ASSERT_TRUE(messages().empty());
    }

    // This fixture's objects are let go before the base class is torn down, so none of them
    // outlives what the base owns.
    void TearDown() override {
        pipeline.Reset();
        signature.Reset();
        bound_signature.Reset();
        target = msaa = depth = image = vertices = constants_buffer = nullptr;
        rtv_heap = dsv_heap = view_heap = sampler_heap = nullptr;
        D3D12PipelineTest::TearDown();
    }

    ComPtr<ID3D12DescriptorHeap> heap(D3D12_DESCRIPTOR_HEAP_TYPE type, UINT count, bool visible) {
        D3D12_DESCRIPTOR_HEAP_DESC desc{
            type, count, visible ? D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE : D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
        ComPtr<ID3D12DescriptorHeap> created;
        EXPECT_EQ(device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(&created)), S_OK);
        return created;
    }

    // The distance between descriptors is decided by the device and has to be asked for: slot 2
    // lies two increments past the heap's start.
    D3D12_CPU_DESCRIPTOR_HANDLE rtv(UINT index) const {
        return {rtv_heap->GetCPUDescriptorHandleForHeapStart().ptr +
                index * device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV)};
    }

    // The change is applied to a description that is already valid for the fixture's root
    // signature, so a case states only what differs. Creation has to succeed: these tests concern
    // pipelines that are valid by themselves but do not fit the draw.
    void make_pipeline(const std::function<void(D3D12_GRAPHICS_PIPELINE_STATE_DESC&)>& change) {
        D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = graphics_desc(signature.Get());
        change(desc);
        ASSERT_EQ(device->CreateGraphicsPipelineState(&desc, IID_PPV_ARGS(&pipeline)), S_OK);
    }

    void record_draw(const DrawSetup& setup) {
        bind_and_draw(setup);
        submit();
    }

    // Records the draw without submitting it, which lets a test hold the queue back or release
    // something in between. A pipeline has to exist already.
    void bind_and_draw(const DrawSetup& setup) {
        ComPtr<ID3D12RootSignature>& bound = bound_signature; // kept until the draw has run
        bound = signature;
        // The wider signature adds a constant buffer at b4 as parameter 3. The first three
        // parameters are unchanged, so only a comparison of the whole layout can tell it from the
        // pipeline's own.
        if (setup.extra_parameter) {
            RootDesc wider = sprite_root();
            wider.params.push_back(root_cbv(ps_only, 4));
            bound = root_signature(wider);
        }
        // Another object made from the same description. It has to be accepted, so signatures are
        // compared by layout and not by address.
        if (setup.separate_signature) bound = root_signature(sprite_root());
        // Both heaps go in one call because a second SetDescriptorHeaps would replace the first,
        // and the tables below point into both.
        ID3D12DescriptorHeap* heaps[] = {view_heap.Get(), sampler_heap.Get()};
        list->SetDescriptorHeaps(2, heaps);
        // Set before the arguments, which belong to the root signature bound at the time.
        list->SetGraphicsRootSignature(bound.Get());
        const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        if (setup.unset_parameter != 0) list->SetGraphicsRoot32BitConstants(0, 16, projection, 0);
        if (setup.unset_parameter != 1)
            list->SetGraphicsRootDescriptorTable(1, view_heap->GetGPUDescriptorHandleForHeapStart());
        if (setup.unset_parameter != 2)
            list->SetGraphicsRootDescriptorTable(2, sampler_heap->GetGPUDescriptorHandleForHeapStart());
        // The extra parameter gets a value too, so the only thing wrong with that draw is the
        // signature itself and not an argument left unset.
        if (setup.extra_parameter) list->SetGraphicsRootConstantBufferView(3, constants_buffer->GetGPUVirtualAddress());
        list->SetPipelineState(pipeline.Get());
        // The sample count is looked at first, then the sRGB format; with neither, slot 0 is used.
        const D3D12_CPU_DESCRIPTOR_HANDLE colour = rtv(setup.msaa_target                                      ? 1
                                                       : setup.view_format == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB ? 2
                                                                                                              : 0);
        const D3D12_CPU_DESCRIPTOR_HANDLE depth_view = dsv_heap->GetCPUDescriptorHandleForHeapStart();
        // A null pointer means that no depth view is bound, which is the state the missing-depth
        // warning is about.
        list->OMSetRenderTargets(1, &colour, FALSE, setup.depth_view ? &depth_view : nullptr);
        list->IASetPrimitiveTopology(setup.topology);
        if (setup.vertex_buffer) {
            // A stride of 8 bytes fits one two-float position per vertex, so 256 bytes hold 32
            // vertices and the three drawn stay well inside the buffer.
            const D3D12_VERTEX_BUFFER_VIEW view{vertices->GetGPUVirtualAddress(), 256, 8};
            list->IASetVertexBuffers(0, 1, &view);
        }
        list->DrawInstanced(3, 1, 0, 0);
    }

    ComPtr<ID3D12Resource> target, msaa, depth, image, vertices, constants_buffer;
    ComPtr<ID3D12DescriptorHeap> rtv_heap, dsv_heap, view_heap, sampler_heap;
    // The second one keeps alive a signature made for a single draw. A local variable would
    // release it on leaving bind_and_draw, before the queue runs the list.
    ComPtr<ID3D12RootSignature> signature, bound_signature;
    ComPtr<ID3D12PipelineState> pipeline;
};

// A change to the pipeline, a change to the draw and the messages the two together must cause. An
// empty list of kinds means the draw has to pass without any message.
struct DrawCase {
    const char* name;
    std::function<void(D3D12_GRAPHICS_PIPELINE_STATE_DESC&)> pipeline;
    DrawSetup setup;
    std::vector<Kind> kinds;  // the messages, in order
    const char* message = ""; // part of the first message's text
};

void plain(D3D12_GRAPHICS_PIPELINE_STATE_DESC&) {}
// The format is that of the fixture's depth resource, so this pipeline and a bound depth view
// agree; a warning appears only when one of the two is missing.
void with_depth(D3D12_GRAPHICS_PIPELINE_STATE_DESC& d) {
    d.DSVFormat = DXGI_FORMAT_D32_FLOAT;
    d.DepthStencilState.DepthEnable = TRUE;
    d.DepthStencilState.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ALL;
    d.DepthStencilState.DepthFunc = D3D12_COMPARISON_FUNC_LESS;
}

// Lets a table row name the single field it changes while the rest keep their defaults, whatever
// their order in the struct.
DrawSetup setup_with(std::function<void(DrawSetup&)> change) {
    DrawSetup setup;
    change(setup);
    return setup;
}

// The fixture already brings in the test base class, so only the parameter interface is added;
// TestWithParam would bring in that base a second time.
class DrawChecks : public D3D12DrawTest, public testing::WithParamInterface<DrawCase> {};

TEST_P(DrawChecks, ReportErrorsAndWarnings) {
    const DrawCase& c = GetParam();
    make_pipeline(c.pipeline);
    record_draw(c.setup);
    const auto log = messages();
    // The exact number is asserted so that the loop cannot index past the expected kinds, and so
    // that one mistake may not set off further messages.
    ASSERT_EQ(log.size(), c.kinds.size()) << (log.empty() ? std::string() : log[0].text);
    for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i].kind, c.kinds[i]) << log[i].text;
    if (!log.empty()) {
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(log[0].text.rfind("DrawInstanced: ", 0), 0u) << log[0].text;
        EXPECT_NE(log[0].text.find(c.message), std::string::npos) << log[0].text;
    }
    // Runs for the failing cases as well: a mismatch is reported, yet the draw is still captured
    // with its pipeline. The last check compares pointers, so the capture must share the
    // pipeline's own description.
    const auto work = layer::captured_work(device.Get());
    ASSERT_EQ(work.size(), 1u);
    ASSERT_NE(work[0].pipeline, nullptr);
    EXPECT_EQ(work[0].pipeline, layer::pipeline_description(pipeline.Get()));
}

// The format numbers in the texts are DXGI values: 28 is R8G8B8A8_UNORM, 29 its sRGB form and 0
// UNKNOWN. The sample count is tried from both sides, four against one and one against four, and
// then with four on both, which must pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, DrawChecks,
    testing::Values(
        DrawCase{"matching", plain, {}, {}},
        DrawCase{"same_layout_other_object", plain, setup_with([](DrawSetup& s) { s.separate_signature = true; }), {}},
        DrawCase{"depth_on_both_sides", with_depth, setup_with([](DrawSetup& s) { s.depth_view = true; }), {}},
        DrawCase{"depth_view_ignored",
                 plain,
                 setup_with([](DrawSetup& s) { s.depth_view = true; }),
                 {Kind::Warning},
                 "a depth view is bound, but the pipeline has no depth format"},
        DrawCase{"depth_view_missing",
                 with_depth,
                 {},
                 {Kind::Warning},
                 "the pipeline has a depth format, but no depth view is bound"},
        DrawCase{"view_format_differs",
                 plain,
                 setup_with([](DrawSetup& s) { s.view_format = DXGI_FORMAT_R8G8B8A8_UNORM_SRGB; }),
                 {Kind::PipelineMismatch},
                 "render target 0 is bound with format 29, but the pipeline expects format 28."},
        DrawCase{"sample_count_differs",
                 plain,
                 setup_with([](DrawSetup& s) { s.msaa_target = true; }),
                 {Kind::PipelineMismatch},
                 "render target 0 has 4 samples, but the pipeline has 1."},
        DrawCase{"four_samples_into_one",
                 [](auto& d) { d.SampleDesc.Count = 4; },
                 {},
                 {Kind::PipelineMismatch},
                 "render target 0 has 1 samples, but the pipeline has 4."},
        DrawCase{"four_samples_into_four",
                 [](auto& d) { d.SampleDesc.Count = 4; },
                 setup_with([](DrawSetup& s) { s.msaa_target = true; }),
                 {}},
        DrawCase{"no_render_target_in_pipeline",
                 [](auto& d) {
                     // Slots at or past the number of render targets have to be UNKNOWN, so the
                     // format is cleared along with the count; otherwise creating the pipeline
                     // would be invalid.
                     d.NumRenderTargets = 0;
                     d.RTVFormats[0] = DXGI_FORMAT_UNKNOWN;
                 },
                 {},
                 {Kind::PipelineMismatch},
                 "render target 0 is bound with format 28, but the pipeline expects format 0."},
        DrawCase{"lines_into_triangles",
                 plain,
                 setup_with([](DrawSetup& s) { s.topology = D3D_PRIMITIVE_TOPOLOGY_LINELIST; }),
                 {Kind::PipelineMismatch},
                 "does not fit the pipeline's topology type"},
        DrawCase{"no_topology",
                 plain,
                 setup_with([](DrawSetup& s) { s.topology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED; }),
                 {Kind::PipelineMismatch},
                 "no primitive topology is set."},
        DrawCase{"texture_table_unset",
                 plain,
                 setup_with([](DrawSetup& s) { s.unset_parameter = 1; }),
                 {Kind::PipelineMismatch},
                 "root parameter 1 (descriptor table), which the pipeline's shaders read, is not set."},
        DrawCase{"constants_unset",
                 plain,
                 setup_with([](DrawSetup& s) { s.unset_parameter = 0; }),
                 {Kind::PipelineMismatch},
                 "root parameter 0 (32-bit constants)"},
        DrawCase{"other_root_signature",
                 plain,
                 setup_with([](DrawSetup& s) { s.extra_parameter = true; }),
                 {Kind::PipelineMismatch},
                 "differs from the one the pipeline state was created with."},
        DrawCase{"vertex_buffer_unbound",
                 plain,
                 setup_with([](DrawSetup& s) { s.vertex_buffer = false; }),
                 {Kind::Warning},
                 "vertex-buffer slot 0, which has no buffer bound."}),
    [](const testing::TestParamInfo<DrawCase>& info) { return std::string(info.param.name); });

// A command list does not keep its pipeline alive, so one released between recording and
// submission is gone when the draw runs. Nothing else is bound here either, yet a single message
// is expected: without a pipeline there is nothing to check the other state against.
TEST_F(D3D12DrawTest, AReleasedPipelineIsRefusedAtExecution) {
    make_pipeline(plain);
    list->SetPipelineState(pipeline.Get());
    list->DrawInstanced(3, 1, 0, 0);
    pipeline.Reset();
    submit();
    const auto log = messages();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, Kind::InvalidResource);
    const auto work = layer::captured_work(device.Get());
    ASSERT_EQ(work.size(), 1u);
    EXPECT_EQ(work[0].pipeline, nullptr);
}

TEST_F(D3D12DrawTest, ResourcesReachedThroughTablesAreCheckedWhenTheDrawRuns) {
    make_pipeline(plain);
    // In the copy-destination state, which a pixel shader may not read from. The name set next is
    // what the message uses to identify the resource.
    auto unready = texture(texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM), D3D12_RESOURCE_STATE_COPY_DEST);
    unready->SetName(L"unready");
    // Overwrites slot 0 of the view heap, where the texture table starts, so the ordinary draw
    // reaches this texture instead of the fixture's image.
    device->CreateShaderResourceView(unready.Get(), nullptr, view_heap->GetCPUDescriptorHandleForHeapStart());
    record_draw({});
    auto log = messages();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, Kind::StateMismatch);
    // The text follows the whole path to the fault: shader register, variable name, root
    // parameter, heap slot, resource and both states. Comparing it in full pins each of those.
    EXPECT_EQ(log[0].text, "DrawInstanced: the pixel shader's t0 ('image') through root parameter 1 (heap index 0) "
                           "reads 'unready' subresource 0 in state 0x400 (COPY_DEST), not 0x80 "
                           "(PIXEL_SHADER_RESOURCE).");
    EXPECT_EQ(log[0].resource, unready.Get());

    // Empties the log, so the count after the second draw covers that draw alone.
    layer::clear_device_log(device.Get());
    unready.Reset(); // the descriptor still names it
    record_draw({});
    log = messages();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, Kind::InvalidResource);
    EXPECT_NE(log[0].text.find("t0 ('image') through root parameter 1 (heap index 0) names a resource that was "
                               "released."),
              std::string::npos)
        << log[0].text;
}

TEST_F(D3D12DrawTest, ReleasingAPipelineStateQueuedWorkUsesIsReported) {
    make_pipeline(plain);
    // The fence starts at 0 and the queue waits for 1, so the submitted draw is certain to be
    // pending when the pipeline is released.
    ComPtr<ID3D12Fence> gate;
    ASSERT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&gate)), S_OK);
    ASSERT_EQ(queue->Wait(gate.Get(), 1), S_OK); // holds the draw back
    // The list is closed and executed by hand here, because the pipeline has to be released
    // between submission and completion.
    bind_and_draw({});
    ASSERT_EQ(list->Close(), S_OK);
    ID3D12CommandList* lists[] = {list.Get()};
    queue->ExecuteCommandLists(1, lists);
    pipeline.Reset();
    // Read while the queue is still held, which shows that the hazard is reported by the release
    // itself and not when the draw runs.
    auto log = messages();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, Kind::Hazard);
    EXPECT_EQ(log[0].text.rfind("Release: pipeline state is released while execution 1", 0), 0u) << log[0].text;
    // Signalling from the CPU opens the gate; without it finish() would wait for a draw that
    // cannot start.
    ASSERT_EQ(gate->Signal(1), S_OK);
    finish();
    EXPECT_EQ(messages().size(), 1u); // the draw ran on the pipeline the queue kept
    const auto work = layer::captured_work(device.Get());
    ASSERT_EQ(work.size(), 1u);
    EXPECT_NE(work[0].pipeline, nullptr);
    // An allocator may be reset only after its commands have completed, hence after finish(). The
    // list was closed by hand above, so this also leaves it recording again.
    ASSERT_EQ(allocator->Reset(), S_OK);
    ASSERT_EQ(list->Reset(allocator.Get(), nullptr), S_OK);
}

// Builds on the draw fixture for its view heap and constant buffer, and for a graphics pipeline to
// set by mistake.
class D3D12DispatchTest : public D3D12DrawTest {
protected:
    // The pipeline is a parameter so that one of the wrong kind can be passed, and the table can
    // be left out to test an unset argument. Only the view heap is set, as no sampler table is
    // bound.
    void record_dispatch(ID3D12PipelineState* state, bool set_table) {
        ID3D12DescriptorHeap* heaps[] = {view_heap.Get()};
        list->SetDescriptorHeaps(1, heaps);
        list->SetComputeRootSignature(compute_signature.Get());
        list->SetComputeRootConstantBufferView(0, constants_buffer->GetGPUVirtualAddress());
        if (set_table) list->SetComputeRootDescriptorTable(1, view_heap->GetGPUDescriptorHandleForHeapStart());
        list->SetPipelineState(state);
        list->Dispatch(4, 2, 1);
        submit();
    }
    void TearDown() override {
        compute_pipeline.Reset();
        compute_signature.Reset();
        D3D12DrawTest::TearDown();
    }
    // Separate from SetUp, so a test has to call this before it records a dispatch.
    void make_compute() {
        compute_signature = root_signature(compute_root());
        const D3D12_COMPUTE_PIPELINE_STATE_DESC desc = compute_desc(compute_signature.Get());
        ASSERT_EQ(device->CreateComputePipelineState(&desc, IID_PPV_ARGS(&compute_pipeline)), S_OK);
    }
    ComPtr<ID3D12RootSignature> compute_signature;
    ComPtr<ID3D12PipelineState> compute_pipeline;
};

TEST_F(D3D12DispatchTest, IsCheckedAgainstTheComputePipeline) {
    make_compute();
    record_dispatch(compute_pipeline.Get(), true);
    EXPECT_TRUE(messages().empty());
    // The log is not cleared between the three dispatches, so its two entries belong to the second
    // and third. The table bound for the first must not carry over to this one, or nothing would
    // be reported.
    record_dispatch(compute_pipeline.Get(), false);
    make_pipeline(plain);
    record_dispatch(pipeline.Get(), true);
    const auto log = messages();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].text,
              "Dispatch: root parameter 1 (descriptor table), which the pipeline's shaders read, is not set.");
    EXPECT_EQ(log[1].text, "Dispatch: the pipeline state set is a graphics pipeline.");
    const auto work = layer::captured_work(device.Get());
    ASSERT_EQ(work.size(), 3u);
    EXPECT_EQ(work[0].dispatch.x, 4u);
    ASSERT_NE(work[0].pipeline, nullptr);
    EXPECT_TRUE(work[0].pipeline->compute);
    // A pipeline of the wrong kind is captured as none at all, although the dispatch itself is
    // still recorded.
    EXPECT_EQ(work[2].pipeline, nullptr);
}

// Root arguments are checked against the root signature bound when they are
// set: a parameter it lacks, a parameter of another type, or constants past
// the parameter's values are reported, and the argument is not kept.
TEST_F(D3D12PipelineTest, RootArgumentsTheBoundRootSignatureLacksAreRefused) {
    ComPtr<ID3D12RootSignature> signature = root_signature(sprite_root()); // constants(16), SRV table, sampler table
    auto constants = buffer(256, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_GENERIC_READ);
    const UINT values[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The same signature is bound for graphics and for compute, whose arguments are kept apart, so
    // that the capture can show each set separately.
    list->SetGraphicsRootSignature(signature.Get());
    list->SetComputeRootSignature(signature.Get());
    // The one valid argument. All sixteen values are filled so that a later partial write would be
    // visible.
    list->SetGraphicsRoot32BitConstants(0, 16, values, 0);
    // The signature's parameters are 0 to 2, so index 3 is the first that does not exist.
    list->SetGraphicsRootDescriptorTable(3, {0});
    list->SetGraphicsRootDescriptorTable(0, {0});
    // Four values from offset 14 would end at 18, past the sixteen the parameter holds, although
    // the first two would still fit.
    list->SetGraphicsRoot32BitConstants(0, 4, values, 14);
    list->SetGraphicsRoot32BitConstant(1, 7, 0);
    list->SetGraphicsRootConstantBufferView(2, constants->GetGPUVirtualAddress());
    list->SetComputeRootShaderResourceView(9, constants->GetGPUVirtualAddress());
    // There is no pipeline to check against; the draw is here so that the capture records which
    // root arguments were in force.
    list->DrawInstanced(3, 1, 0, 0);
    submit();
    std::vector<std::string> texts;
    for (const layer::ValidationMessage& message : messages()) texts.push_back(message.text);
    // The messages come in the order of the calls, one for each refused call, and the draw adds
    // none.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "SetRootDescriptorTable: root parameter 3 does not exist; the root signature has 3.",
                         "SetRootDescriptorTable: root parameter 0 is of type 32-bit constants, not descriptor table.",
                         "SetRoot32BitConstants: root parameter 0 holds 16 values; the call reaches value 18.",
                         "SetRoot32BitConstants: root parameter 1 is of type descriptor table, not 32-bit constants.",
                         "SetRoot*View: root parameter 2 is of type descriptor table, not root constant buffer view.",
                         "SetRoot*View: root parameter 9 does not exist; the root signature has 3.",
                     }));
    const auto work = layer::captured_work(device.Get());
    ASSERT_EQ(work.size(), 1u);
    ASSERT_EQ(work[0].state.graphics_arguments.size(), 1u);
    // The refused write at offset 14 must not be applied in part: the last two values are still 15
    // and 16, not the 1 and 2 it would have put there.
    EXPECT_EQ(work[0].state.graphics_arguments.at(0).constants, std::vector<UINT>(values, values + 16));
    EXPECT_TRUE(work[0].state.compute_arguments.empty());
}

} // namespace
} // namespace ov_test
