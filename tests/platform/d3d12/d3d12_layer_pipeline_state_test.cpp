// Pipeline-state creation in the CPU Direct3D 12 layer: every register a
// shader uses must come from a root parameter of its class, space and
// visibility; formats, sample counts and fixed-function values the platform
// refuses are refused with a message in the device's log.

#include "d3d12_layer_pipeline_support.h"

#include "platform/d3d12/pipeline_state.h"

#include <functional>

namespace ov_test {
namespace {

namespace layer = ov::detail::d3d12_platform;

// Creates graphics and compute pipelines from a root signature and a description, changing one
// thing per case, and checks the result code, the returned pointer and the device's log. A case
// first builds its root signature, then has the fixture fill in a valid description around it, and
// only then applies its change. Refusals must log exactly one message with the expected text,
// while accepted pipelines log nothing. The last tests cover shaders in the wrong slot, injected
// failures and the description a pipeline keeps after its inputs are changed or released.
struct GraphicsCase {
    const char* name;
    std::function<RootDesc()> root;
    std::function<void(D3D12_GRAPHICS_PIPELINE_STATE_DESC&)> change;
    HRESULT result;
    layer::MessageKind kind;
    const char* message; // part of the logged text; empty when accepted
};

// Starts from the sprite root signature and lets the case edit it. The edits go by index:
// parameter 0 holds the constants at b0, 1 the texture table at t0 and 2 the sampler table at s0.
RootDesc with(std::function<void(RootDesc&)> change) {
    RootDesc root = sprite_root();
    change(root);
    return root;
}

// For cases whose difference lies in the root signature, or that expect the fixture's description
// to pass as it is.
void unchanged(D3D12_GRAPHICS_PIPELINE_STATE_DESC&) {}

// Accepted cases name this kind too, but merely to fill the field: the test returns before
// comparing kinds when the result is S_OK.
constexpr auto invalid = layer::MessageKind::InvalidArgument;
constexpr auto mismatch = layer::MessageKind::PipelineMismatch;

// Takes the device, the compiled shaders and graphics_desc from the pipeline fixture and adds the
// case as its parameter.
class GraphicsPipelines : public D3D12PipelineTest, public testing::WithParamInterface<GraphicsCase> {};

TEST_P(GraphicsPipelines, AreCheckedAgainstRootSignatureAndShaders) {
    const GraphicsCase& c = GetParam();
    // Has to stay alive until the create call, because the description gets a raw pointer from Get
    // and does not own the signature.
    auto signature = root_signature(c.root());
    ASSERT_NE(signature, nullptr);
    D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = graphics_desc(signature.Get());
    // Applied last, so the case overrides what graphics_desc filled in and nothing resets it
    // before creation.
    c.change(desc);
    ComPtr<ID3D12PipelineState> pipeline;
    EXPECT_EQ(device->CreateGraphicsPipelineState(&desc, IID_PPV_ARGS(&pipeline)), c.result);
    const auto log = messages();
    if (c.result == S_OK) {
        EXPECT_NE(pipeline, nullptr);
        // The text after << is evaluated only when the check fails, that is when the log has an
        // entry, so front is not called on an empty log.
        EXPECT_TRUE(log.empty()) << log.front().text;
        return;
    }
    EXPECT_EQ(pipeline, nullptr);
    // One refusal gives one message, even where a change could upset several checks. The assertion
    // also guards the indexing of log[0] below.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, c.kind);
    EXPECT_EQ(log[0].text.rfind("CreateGraphicsPipelineState: ", 0), 0u) << log[0].text;
    EXPECT_NE(log[0].text.find(c.message), std::string::npos) << log[0].text;
}

// Matching needs class, space, register and stage to agree: moving t0 to space 1 or making its
// range unordered access leaves the shader's texture unprovided. Size counts as well: 12 root
// constants are 12 * 4 = 48 bytes, short of the 64 that b0 holds. Parameters no shader uses do no
// harm, so dropping the pixel shader is accepted though its texture and sampler tables remain.
// Four samples pass while two do not, so the count is checked against a supported set and not just
// an upper bound.
INSTANTIATE_TEST_SUITE_P(
    Cases, GraphicsPipelines,
    testing::Values(
        GraphicsCase{"sprite", sprite_root, unchanged, S_OK, invalid, ""},
        GraphicsCase{"registers_from_all_stages_and_wider_ranges",
                     [] {
                         RootDesc root;
                         // Sixteen values are exactly the 64 bytes of b0. The texture sits inside
                         // t0 to t7 and the sampler inside an unbounded range, and all-stage
                         // visibility serves both shaders: a parameter may offer more than a
                         // shader uses.
                         root.params = {constants(all_stages, 0, 16),
                                        table(all_stages, {range(srv_range, 0, 8), range(cbv_range, 1, 4)}),
                                        table(ps_only, {range(sampler_range, 0, UINT_MAX)})};
                         return root;
                     },
                     unchanged, S_OK, invalid, ""},
        GraphicsCase{"four_samples", sprite_root, [](auto& d) { d.SampleDesc.Count = 4; }, S_OK, invalid, ""},
        GraphicsCase{"no_pixel_shader", sprite_root, [](auto& d) { d.PS = {}; }, S_OK, invalid, ""},
        GraphicsCase{"texture_missing", [] { return with([](RootDesc& r) { r.params.erase(r.params.begin() + 1); }); },
                     unchanged, E_INVALIDARG, mismatch,
                     "the pixel shader's t0 ('image') is not provided by any root parameter visible to the pixel "
                     "stage."},
        GraphicsCase{"texture_in_wrong_space",
                     [] { return with([](RootDesc& r) { r.params[1].ranges[0].RegisterSpace = 1; }); }, unchanged,
                     E_INVALIDARG, mismatch, "t0 ('image') is not provided"},
        GraphicsCase{"texture_as_unordered_access",
                     [] { return with([](RootDesc& r) { r.params[1].ranges[0].RangeType = uav_range; }); }, unchanged,
                     E_INVALIDARG, mismatch, "t0 ('image') is not provided"},
        GraphicsCase{"sampler_visible_to_vertex_stage_only",
                     [] { return with([](RootDesc& r) { r.params[2].visibility = vs_only; }); }, unchanged,
                     E_INVALIDARG, mismatch,
                     "s0 ('filter') is not provided by any root parameter visible to the pixel"},
        GraphicsCase{"constants_too_few", [] { return with([](RootDesc& r) { r.params[0].values = 12; }); }, unchanged,
                     E_INVALIDARG, mismatch,
                     "the vertex shader's b0 ('Frame') holds 64 bytes, but root parameter 0 gives only 48"},
        GraphicsCase{"constants_for_pixel_stage_only",
                     [] { return with([](RootDesc& r) { r.params[0].visibility = ps_only; }); }, unchanged,
                     E_INVALIDARG, mismatch,
                     "b0 ('Frame') is not provided by any root parameter visible to the vertex"},
        GraphicsCase{"vertex_root_access_denied",
                     [] {
                         // The flag is added to the existing ones, not assigned. Assigning would
                         // drop the input-assembler flag, and the case could then be refused for
                         // the input layout instead.
                         return with(
                             [](RootDesc& r) { r.flags |= D3D12_ROOT_SIGNATURE_FLAG_DENY_VERTEX_SHADER_ROOT_ACCESS; });
                     },
                     unchanged, E_INVALIDARG, mismatch, "denies the vertex stage root access"},
        GraphicsCase{"input_layout_without_input_assembler",
                     [] { return with([](RootDesc& r) { r.flags = D3D12_ROOT_SIGNATURE_FLAG_NONE; }); }, unchanged,
                     E_INVALIDARG, invalid, "does not allow the input assembler"},
        GraphicsCase{"two_samples_unsupported", sprite_root, [](auto& d) { d.SampleDesc.Count = 2; }, E_INVALIDARG,
                     invalid, "the render-target and depth formats do not support 2 samples."},
        GraphicsCase{"quality_level_1", sprite_root, [](auto& d) { d.SampleDesc.Quality = 1; }, E_INVALIDARG, invalid,
                     "quality level is not 0"},
        GraphicsCase{"format_past_target_count", sprite_root,
                     [](auto& d) { d.RTVFormats[1] = DXGI_FORMAT_R8G8B8A8_UNORM; }, E_INVALIDARG, invalid,
                     "render target 1 has a format but lies past NumRenderTargets."},
        GraphicsCase{"depth_format_as_colour", sprite_root, [](auto& d) { d.RTVFormats[0] = DXGI_FORMAT_D32_FLOAT; },
                     E_INVALIDARG, invalid, "render target 0 has a format that cannot be rendered to."},
        GraphicsCase{"colour_format_as_depth", sprite_root, [](auto& d) { d.DSVFormat = DXGI_FORMAT_R8G8B8A8_UNORM; },
                     E_INVALIDARG, invalid, "not a depth format"},
        GraphicsCase{"alpha_reads_colour", sprite_root,
                     [](auto& d) { d.BlendState.RenderTarget[0].SrcBlendAlpha = D3D12_BLEND_SRC_COLOR; }, E_INVALIDARG,
                     invalid, "reads colour for alpha"},
        GraphicsCase{"blend_and_logic_op", sprite_root,
                     [](auto& d) { d.BlendState.RenderTarget[0].LogicOpEnable = TRUE; }, E_INVALIDARG, invalid,
                     "both blending and a logic operation"},
        GraphicsCase{"cull_mode_zero", sprite_root,
                     [](auto& d) { d.RasterizerState.CullMode = static_cast<D3D12_CULL_MODE>(0); }, E_INVALIDARG,
                     invalid, "the cull mode is unknown."},
        GraphicsCase{"unknown_flags", sprite_root, [](auto& d) { store_raw(d.Flags, 0x80000000u); }, E_INVALIDARG,
                     invalid, "the flags are unknown."},
        // Fixed-function values no enumerator has, read without loading them as the enum.
        GraphicsCase{"forged_topology_type", sprite_root, [](auto& d) { store_raw(d.PrimitiveTopologyType, 100); },
                     E_INVALIDARG, invalid, "point, line or triangle"},
        GraphicsCase{"forged_strip_cut", sprite_root, [](auto& d) { store_raw(d.IBStripCutValue, 100); },
                     E_INVALIDARG, invalid, "the strip-cut value is unknown."},
        GraphicsCase{"forged_fill_mode", sprite_root, [](auto& d) { store_raw(d.RasterizerState.FillMode, 100); },
                     E_INVALIDARG, invalid, "the fill mode is unknown."},
        GraphicsCase{"forged_cull_mode", sprite_root, [](auto& d) { store_raw(d.RasterizerState.CullMode, 100); },
                     E_INVALIDARG, invalid, "the cull mode is unknown."},
        GraphicsCase{"forged_conservative_mode", sprite_root,
                     [](auto& d) { store_raw(d.RasterizerState.ConservativeRaster, 100); }, E_INVALIDARG, invalid,
                     "conservative rasterisation is not supported here."},
        GraphicsCase{"forged_blend_factor", sprite_root,
                     [](auto& d) { store_raw(d.BlendState.RenderTarget[0].DestBlend, 100); }, E_INVALIDARG, invalid,
                     "unknown or reads colour for alpha"},
        GraphicsCase{"forged_alpha_blend_factor", sprite_root,
                     [](auto& d) { store_raw(d.BlendState.RenderTarget[0].SrcBlendAlpha, 100); }, E_INVALIDARG,
                     invalid, "unknown or reads colour for alpha"},
        GraphicsCase{"forged_blend_operation", sprite_root,
                     [](auto& d) { store_raw(d.BlendState.RenderTarget[0].BlendOpAlpha, 100); }, E_INVALIDARG,
                     invalid, "unknown or reads colour for alpha"},
        GraphicsCase{"forged_depth_comparison", sprite_root,
                     [](auto& d) {
                         // Set here so that the case does not depend on the fixture's default: the
                         // comparison function matters only while the depth test is on. The
                         // write-mask case below leaves this switch as graphics_desc set it.
                         d.DepthStencilState.DepthEnable = TRUE;
                         store_raw(d.DepthStencilState.DepthFunc, 100);
                     },
                     E_INVALIDARG, invalid, "the depth comparison is unknown."},
        GraphicsCase{"forged_depth_write_mask", sprite_root,
                     [](auto& d) { store_raw(d.DepthStencilState.DepthWriteMask, 100); }, E_INVALIDARG, invalid,
                     "the depth write mask is unknown."},
        GraphicsCase{"forged_input_classification", sprite_root,
                     [](auto& d) {
                         // Static because the description keeps only a pointer to the element, and
                         // creation reads it after this lambda has returned. A local one would be
                         // gone by then.
                         static D3D12_INPUT_ELEMENT_DESC element{
                             "POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA,
                             0};
                         // Everything else in the element is valid, so the classification alone
                         // causes the refusal.
                         store_raw(element.InputSlotClass, 100);
                         d.InputLayout = {&element, 1};
                     },
                     E_INVALIDARG, invalid, "input element 0 has an unknown classification."},
        GraphicsCase{"topology_type_undefined", sprite_root,
                     [](auto& d) { d.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_UNDEFINED; }, E_INVALIDARG,
                     invalid, "point, line or triangle"},
        GraphicsCase{"no_vertex_shader", sprite_root, [](auto& d) { d.VS = {}; }, E_INVALIDARG, invalid,
                     "the vertex shader is missing."},
        GraphicsCase{"pixel_shader_in_vertex_slot", sprite_root, [](auto& d) { d.VS = d.PS; }, E_INVALIDARG, invalid,
                     "the vertex shader slot holds a pixel shader."},
        GraphicsCase{"foreign_bytecode", sprite_root,
                     [](auto& d) {
                         // Starts with the tag of a compiled Direct3D shader container but has no
                         // shader behind it, and must be refused as bytecode from elsewhere.
                         // Static for the same reason as the input elements: VS stores just the
                         // pointer and size.
                         static const unsigned char dxbc[] = {'D', 'X', 'B', 'C', 0, 0, 0, 0};
                         d.VS = {dxbc, sizeof dxbc};
                     },
                     E_INVALIDARG, invalid, "not bytecode that D3DCompile made on this platform."},
        GraphicsCase{"geometry_shader", sprite_root, [](auto& d) { d.GS = d.VS; }, E_NOTIMPL,
                     layer::MessageKind::Unsupported, "geometry shaders are not supported here."},
        GraphicsCase{"no_root_signature", sprite_root, [](auto& d) { d.pRootSignature = nullptr; }, E_INVALIDARG,
                     invalid, "pRootSignature is not a live root signature of this device."},
        GraphicsCase{"cached_blob", sprite_root,
                     [](auto& d) {
                         // The refusal does not depend on any content, as these four bytes are all
                         // zero; a cached blob being given at all is enough.
                         static const unsigned char cached[4] = {};
                         d.CachedPSO = {cached, sizeof cached};
                     },
                     E_INVALIDARG, invalid, "cached pipeline blob"},
        GraphicsCase{"input_element_slot_32", sprite_root,
                     [](auto& d) {
                         // Input slots run from 0 to 31, so 32 is the first one out of range. The
                         // element is otherwise the same as in the forged classification case.
                         static D3D12_INPUT_ELEMENT_DESC element{
                             "POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 32, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA,
                             0};
                         d.InputLayout = {&element, 1};
                     },
                     E_INVALIDARG, invalid, "input element 0 names an input slot past 31."}),
    [](const testing::TestParamInfo<GraphicsCase>& info) { return std::string(info.param.name); });

// Has no change function and no message kind: these cases differ only in the root signature, and
// the test expects a mismatch for each refusal.
struct ComputeCase {
    const char* name;
    std::function<RootDesc()> root;
    HRESULT result;
    const char* message;
};

class ComputePipelines : public D3D12PipelineTest, public testing::WithParamInterface<ComputeCase> {};

// Compute has no visibility value of its own, so a parameter reaches the compute shader only when
// it is visible to all stages.
TEST_P(ComputePipelines, SeeOnlyParametersVisibleToAllStages) {
    const ComputeCase& c = GetParam();
    auto signature = root_signature(c.root());
    ASSERT_NE(signature, nullptr);
    const D3D12_COMPUTE_PIPELINE_STATE_DESC desc = compute_desc(signature.Get());
    ComPtr<ID3D12PipelineState> pipeline;
    EXPECT_EQ(device->CreateComputePipelineState(&desc, IID_PPV_ARGS(&pipeline)), c.result);
    const auto log = messages();
    if (c.result == S_OK) {
        EXPECT_TRUE(log.empty());
        const auto description = layer::pipeline_description(pipeline.Get());
        ASSERT_NE(description, nullptr);
        EXPECT_TRUE(description->compute);
        // The shader uses its constants and its buffer table, and the description lists the
        // parameters that serve it.
        ASSERT_EQ(description->used_parameters.size(), 2u);
        return;
    }
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, mismatch);
    EXPECT_NE(log[0].text.find(c.message), std::string::npos) << log[0].text;
}

// Both refusals edit compute_root by index: parameter 0 holds the constants at b13 and parameter 1
// the table with the shader's buffer at u3.
INSTANTIATE_TEST_SUITE_P(Cases, ComputePipelines,
                         testing::Values(ComputeCase{"program", compute_root, S_OK, ""},
                                         ComputeCase{"constants_visible_to_pixel_stage",
                                                     [] {
                                                         RootDesc r = compute_root();
                                                         // The register, class and size still match;
                                                         // visibility alone hides the constants from the
                                                         // compute shader.
                                                         r.params[0].visibility = ps_only;
                                                         return r;
                                                     },
                                                     E_INVALIDARG,
                                                     "the compute shader's b13 ('Params') is not provided"},
                                         ComputeCase{"buffers_table_too_short",
                                                     [] {
                                                         RootDesc r = compute_root();
                                                         // Three descriptors end just before u3, the buffer
                                                         // the shader names, so the table is present but too
                                                         // short by one.
                                                         r.params[1].ranges[0].NumDescriptors = 3;
                                                         return r;
                                                     },
                                                     E_INVALIDARG, "u3 ('values') is not provided"}),
                         [](const testing::TestParamInfo<ComputeCase>& info) { return std::string(info.param.name); });

// Reuses one pipeline pointer and one device log through all the calls, so the checks at the end
// speak for the whole sequence.
TEST_F(D3D12PipelineTest, ComputeShaderInAGraphicsSlotAndTheReverseAreRefused) {
    auto graphics_root = root_signature(sprite_root());
    auto compute_signature = root_signature(compute_root());
    D3D12_COMPUTE_PIPELINE_STATE_DESC compute = compute_desc(compute_signature.Get());
    // The root signature fits compute, which leaves the vertex shader in the compute slot as the
    // fault.
    compute.CS = bytecode(vs.Get());
    ComPtr<ID3D12PipelineState> pipeline;
    EXPECT_EQ(device->CreateComputePipelineState(&compute, IID_PPV_ARGS(&pipeline)), E_INVALIDARG);
    D3D12_GRAPHICS_PIPELINE_STATE_DESC graphics = graphics_desc(graphics_root.Get());
    // The same the other way round: a compute shader in the pixel slot of a description that is
    // otherwise valid.
    graphics.PS = bytecode(cs.Get());
    EXPECT_EQ(device->CreateGraphicsPipelineState(&graphics, IID_PPV_ARGS(&pipeline)), E_INVALIDARG);
    EXPECT_EQ(device->CreateGraphicsPipelineState(nullptr, IID_PPV_ARGS(&pipeline)), E_INVALIDARG);
    layer::inject_failure("ID3D12Device::CreateComputePipelineState", E_OUTOFMEMORY);
    // Puts the right shader back, so the call would succeed without the injected failure and the
    // out-of-memory result can come from nowhere else.
    compute.CS = bytecode(cs.Get());
    EXPECT_EQ(device->CreateComputePipelineState(&compute, IID_PPV_ARGS(&pipeline)), E_OUTOFMEMORY);
    EXPECT_EQ(pipeline, nullptr);
    // Two wrong shaders and the null description make three messages. The injected failure returns
    // its code without logging anything.
    EXPECT_EQ(messages().size(), 3u);
}

// Changes or releases every input after creation, then reads the description back. If the pipeline
// had kept pointers instead of copies, the changed values would show or the reads would touch
// freed memory.
TEST_F(D3D12PipelineTest, TheDescriptionIsADeepCopy) {
    auto signature = root_signature(sprite_root());
    D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = graphics_desc(signature.Get());
    std::string semantic = "POSITION";
    // A local copy, since the test edits its name and format and must leave the shared
    // position_element as it was.
    D3D12_INPUT_ELEMENT_DESC element = position_element;
    element.SemanticName = semantic.c_str();
    desc.InputLayout = {&element, 1};
    ComPtr<ID3D12PipelineState> pipeline;
    ASSERT_EQ(device->CreateGraphicsPipelineState(&desc, IID_PPV_ARGS(&pipeline)), S_OK);
    // The new text has eight characters like the old one, so the string can reuse the buffer
    // SemanticName pointed at. A description that kept that pointer would then read CHANGED!
    // instead of POSITION.
    semantic = "CHANGED!";
    element.Format = DXGI_FORMAT_R32_FLOAT;
    // Fetched while the pipeline still exists, then used after it is gone, so the description must
    // stay valid independently of the pipeline.
    const auto description = layer::pipeline_description(pipeline.Get());
    ASSERT_NE(description, nullptr);
    pipeline.Reset();
    signature.Reset();
    vs.Reset(); // the bytecode is copied too
    // Asking about no pipeline gives null and is not an error.
    EXPECT_EQ(layer::pipeline_description(nullptr), nullptr);
    const D3D12_GRAPHICS_PIPELINE_STATE_DESC& kept = description->graphics;
    ASSERT_EQ(kept.InputLayout.NumElements, 1u);
    EXPECT_STREQ(kept.InputLayout.pInputElementDescs[0].SemanticName, "POSITION");
    EXPECT_EQ(kept.InputLayout.pInputElementDescs[0].Format, DXGI_FORMAT_R32G32_FLOAT);
    EXPECT_EQ(kept.BlendState.RenderTarget[0].DestBlend, D3D12_BLEND_INV_SRC_ALPHA);
    ASSERT_NE(kept.VS.pShaderBytecode, nullptr);
    // Decoding the kept bytes shows that the whole shader was copied with its length, which a
    // check for a non-null pointer would not.
    EXPECT_TRUE(layer::decode_shader_blob(kept.VS.pShaderBytecode, kept.VS.BytecodeLength).has_value());
    // 16 constants and two tables, 18 in all: the root signature's layout outlives the signature
    // object released above.
    EXPECT_EQ(description->root_signature.cost(), 18u);
    // The vertex shader uses the constants and the pixel shader the texture and the sampler, so
    // all three of the sprite's parameters are in use. The first entry is parameter 0, the
    // constants.
    ASSERT_EQ(description->used_parameters.size(), 3u);
    EXPECT_EQ(description->used_parameters[0].index, 0u);
}

} // namespace
} // namespace ov_test
