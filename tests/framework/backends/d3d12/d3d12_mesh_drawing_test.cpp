// Mesh and sky drawing into 3D targets: the root signatures, what one draw
// binds (root constants, tables, lights block), the pipeline a draw gets and
// the pixel shader variant of its shading features, refusals, warm-up, and the queueing of draws past the threshold
// into pool lists recorded in parallel and submitted after the main list.

#include "d3d12_renderer_fixture.h"

#include "backends/d3d12/d3d12_mesh_record.h"
#include "backends/shared/shading_features.h"
#include "platform/d3d12/pipeline_state.h"
#include "platform/d3d12/root_signature.h"
#include "platform/d3d12/shader_blob.h"
#include "core/parallel_record.h"
#include "core/renderer_records.h"

#include <algorithm>
#include <cstring>

namespace ov::test {
namespace {

namespace layer = detail::d3d12_platform;
using Work = layer::CapturedWork;

// Width and height differ so that code which swaps them shows up. With 4 bytes a texel, either
// plane of a single-sampled target holds 32 x 16 x 4 = 2048 bytes, the size the depth check of the
// clear test works out.
constexpr int target_w = 32;
constexpr int target_h = 16;

// Shared set-up for drawing meshes. A test opens a frame, binds a 3D target, draws, then ends the
// target and presents; only after that does it read back the work the layer captured and compare
// it with what was asked for. The recording settings are free functions, not members of the
// renderer, so they outlive a test's renderer and have to be put back in TearDown.
class D3D12MeshDrawing : public D3D12RendererTest {
protected:
    void SetUp() override {
        D3D12RendererTest::SetUp();
        set_parallel_recording(true);
        set_parallel_recording_threshold(256);
        // A fixed thread count keeps the split of queued draws the same on every machine; the
        // per-list counts expected further down, such as 186, depend on it.
        set_parallel_recording_threads(4);
    }
    void TearDown() override {
        set_parallel_recording(true);
        set_parallel_recording_threshold(256);
        // Set-up asks for 4 threads and this for 0, so the count a test chose does not carry over
        // into tests that use other fixtures.
        set_parallel_recording_threads(0);
        D3D12RendererTest::TearDown();
    }

    // Only positions are set, and vertex 0 keeps its default one. Failures are reported with
    // EXPECT because gtest's ASSERT macros return without a value and so cannot be used in a
    // function that returns one.
    std::uint32_t make_triangle() {
        std::vector<Vertex3D> vertices(3);
        vertices[1].position = glm::vec3(1.0f, 0.0f, 0.0f);
        vertices[2].position = glm::vec3(0.0f, 1.0f, 0.0f);
        const std::vector<std::uint32_t> indices = {0, 1, 2};
        std::uint32_t id = 0;
        EXPECT_TRUE(renderer->create_mesh(vertices.data(), vertices.size(), indices.data(), indices.size(), id));
        return id;
    }

    // A 3D target of `samples` (the count obtained), bound for drawing in an open frame.
    std::uint32_t begin_3d_target(std::int32_t samples = 1) {
        std::uint32_t texture = 0;
        std::uint32_t target = 0;
        // `samples` goes in as the wanted count and may come back changed. It is this function's
        // own copy, so callers do not see the result; a test that depends on the obtained count
        // creates its target itself.
        EXPECT_TRUE(renderer->create_render_target_3d(target_w, target_h, samples, texture, target));
        std::string error;
        EXPECT_TRUE(renderer->begin_render_target(target, target_w, target_h, error)) << error;
        return target;
    }

    // The target has to be ended before the present. Tests read captured work only after this
    // call, when the frame's lists have been submitted.
    void end_target_and_present() {
        std::string error;
        EXPECT_TRUE(renderer->end_render_target(error)) << error;
        renderer->present();
    }

    // Keeps the order of the captured work and drops other kinds, such as the sky's or a 2D draw.
    // Entry i is therefore the i-th draw_mesh call that succeeded, which lets tests index their
    // case tables with it.
    std::vector<Work> indexed_draws() {
        std::vector<Work> draws;
        for (const Work& work : layer::captured_work(context().device)) {
            if (work.kind == Work::Kind::DrawIndexed) draws.push_back(work);
        }
        return draws;
    }

    // `at` throws for a root parameter the draw did not set, so a missing binding fails the test
    // instead of reading as a default value. The reference points into `work` and is valid only as
    // long as that object.
    static const layer::RootArgument& argument(const Work& work, UINT index) {
        return work.state.graphics_arguments.at(index);
    }

    // The bytes a root constant-buffer view points at, as the queue saw them.
    static std::vector<std::uint8_t> bytes_at(const layer::RootArgument& view, std::size_t size) {
        const std::vector<unsigned char> all = layer::subresource_bytes(view.view_resource, 0);
        // A view that runs past the end of its buffer gives an empty result, so the caller's
        // comparison with the expected bytes fails and nothing outside the buffer is read.
        if (view.view_offset + size > all.size()) return {};
        return {all.begin() + static_cast<std::ptrdiff_t>(view.view_offset),
                all.begin() + static_cast<std::ptrdiff_t>(view.view_offset + size)};
    }
};

// Draw parameters whose every field used by a mesh draw is distinct; `marker`
// goes into the first matrix element, so draws can be told apart.
detail::MeshDrawParams numbered_params(float marker = 0.0f) {
    detail::MeshDrawParams params;
    // The struct is filled as a run of floats: word 5 becomes 5.5, word 6 becomes 6.5. Two swapped
    // or shifted fields then differ in a byte comparison, which a block of zeros would not show.
    auto* words = reinterpret_cast<float*>(&params);
    for (std::size_t i = 0; i < sizeof params / sizeof(float); ++i) {
        words[i] = static_cast<float>(i) + 0.5f;
    }
    params.mvp[0][0] = marker;
    // The integer fields now hold the bit patterns of floats, which would read as huge handles or
    // modes, so each one a draw looks at is set again here. A new integer field in MeshDrawParams
    // needs a line here too.
    params.texture = 0;
    params.normal_map = 0;
    params.cull = 0;
    params.blend = 0;
    // This component is the number of local lights and shadow.w the number of shadowed ones. Left
    // at their numbered values they would be clamped to the maximum, so they are set to 2 and 1;
    // with local_shadow_map at 0 the shadowed light is left out of the block.
    params.camera_position.w = 2.0f;
    params.shadow.w = 1.0f;
    params.shadow_map = 0;
    params.local_shadow_map = 0;
    params.material_map = 0;
    params.terrain_albedo = 0;
    params.terrain_normals = 0;
    params.reserved = 0;
    return params;
}

// Copies the object's raw bytes, padding included, so T has to be trivially copyable. Expected
// blocks are built by appending fields in the order the shader's block holds them.
template <typename T>
void append(std::vector<std::uint8_t>& bytes, const T& value) {
    const auto* at = reinterpret_cast<const std::uint8_t*>(&value);
    bytes.insert(bytes.end(), at, at + sizeof value);
}

// One expected root parameter. For constants and constant-buffer views `range` is not compared, so
// those rows carry an arbitrary value there.
struct ParameterRow {
    D3D12_ROOT_PARAMETER_TYPE type;
    D3D12_DESCRIPTOR_RANGE_TYPE range; // tables only
    UINT shader_register;
    D3D12_SHADER_VISIBILITY visibility;
};

TEST_F(D3D12MeshDrawing, RootSignaturesHaveTheirParametersInOrder) {
    ASSERT_TRUE(D3D12Probe::initialise_mesh_pipeline(*renderer)) << D3D12Probe::last_error(*renderer);
    ASSERT_TRUE(D3D12Probe::initialise_sky_pipeline(*renderer)) << D3D12Probe::last_error(*renderer);
    constexpr auto table = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    constexpr auto srv = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
    constexpr auto sampler = D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER;
    constexpr auto pixel = D3D12_SHADER_VISIBILITY_PIXEL;
    // A row's position is the root parameter index that draws bind by, so the order is part of the
    // contract with the recording code: 0 is the constants, 7 the lights block, and 1, 3, 5, 8 and
    // 9 are textures t0 to t4. The lights sit in b1 because the constants take b0.
    const std::vector<ParameterRow> mesh_rows = {
        {D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS, srv, 0, D3D12_SHADER_VISIBILITY_ALL},
        {table, srv, 0, pixel},
        {table, sampler, 0, pixel},
        {table, srv, 1, pixel},
        {table, sampler, 1, pixel},
        {table, srv, 2, pixel},
        {table, sampler, 2, pixel},
        {D3D12_ROOT_PARAMETER_TYPE_CBV, srv, 1, pixel},
        {table, srv, 3, pixel},
        {table, srv, 4, pixel},
    };
    const std::vector<ParameterRow> sky_rows = {{D3D12_ROOT_PARAMETER_TYPE_CBV, srv, 0, pixel}};
    struct Case {
        const char* name;
        ID3D12RootSignature* signature;
        D3D12_ROOT_SIGNATURE_FLAGS flags;
        const std::vector<ParameterRow>& rows;
        // Size in DWORDs, of which D3D12 allows 64 for a root signature. Each constant costs 1, a
        // table 1 and a root view 2, so the mesh has 48 + 8 x 1 + 2 = 58 and the sky, with a
        // single view, 2. The mesh signature thus has 6 DWORDs left for new parameters.
        UINT cost;
    };
    const Case cases[] = {
        {"mesh", D3D12Probe::objects_3d(*renderer).root_signature.Get(),
         D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT, mesh_rows, 58},
        {"sky", D3D12Probe::sky(*renderer).root_signature.Get(), D3D12_ROOT_SIGNATURE_FLAG_NONE, sky_rows, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Looks up the layer's own record of the signature, since the D3D12 interface offers no
        // way to read a root signature's parameters back.
        const layer::RootSignature* live = layer::RootSignature::live(c.signature);
        ASSERT_NE(live, nullptr);
        const layer::RootSignatureLayout& layout = live->layout();
        EXPECT_EQ(layout.flags, c.flags);
        EXPECT_TRUE(layout.static_samplers.empty());
        EXPECT_EQ(layout.cost(), c.cost);
        ASSERT_EQ(layout.parameters.size(), c.rows.size());
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            SCOPED_TRACE(i);
            const layer::RootParameterLayout& p = layout.parameters[i];
            const ParameterRow& row = c.rows[i];
            EXPECT_EQ(p.type, row.type);
            EXPECT_EQ(p.visibility, row.visibility);
            if (row.type == table) {
                // Each table covers exactly one descriptor at offset 0, so a draw can point it at
                // a texture's or sampler's descriptor wherever that lies in the heap. With longer
                // ranges, neighbouring descriptors would have to be laid out together.
                ASSERT_EQ(p.ranges.size(), 1u);
                EXPECT_EQ(p.ranges[0].RangeType, row.range);
                EXPECT_EQ(p.ranges[0].NumDescriptors, 1u);
                EXPECT_EQ(p.ranges[0].BaseShaderRegister, row.shader_register);
                EXPECT_EQ(p.ranges[0].RegisterSpace, 0u);
                EXPECT_EQ(p.ranges[0].OffsetInDescriptorsFromTableStart, 0u);
            } else if (row.type == D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS) {
                EXPECT_EQ(p.constants.ShaderRegister, row.shader_register);
                EXPECT_EQ(p.constants.RegisterSpace, 0u);
                EXPECT_EQ(p.constants.Num32BitValues, 48u);
            } else {
                EXPECT_EQ(p.descriptor.ShaderRegister, row.shader_register);
                EXPECT_EQ(p.descriptor.RegisterSpace, 0u);
            }
        }
    }
}

// One draw with a real albedo texture, an unknown normal map and the other maps at 0, checked
// against every root parameter: the constants in 0, the lights block in 7 and the descriptor
// tables in the rest.
TEST_F(D3D12MeshDrawing, ADrawBindsItsConstantsTablesAndLightsBlock) {
    const std::uint32_t mesh = make_triangle();
    const std::uint32_t albedo = make_texture(2, 2);
    const std::vector<std::uint8_t> pixels = patterned_pixels(2, 2);
    ASSERT_TRUE(renderer->upload_texture(albedo, 2, 2, pixels.data()));
    open_frame();
    begin_3d_target();
    detail::MeshDrawParams params = numbered_params();
    params.texture = albedo;
    params.normal_map = 999; // no such texture: the white one instead
    ASSERT_TRUE(renderer->draw_mesh(mesh, params)) << D3D12Probe::last_error(*renderer);
    end_target_and_present();

    const std::vector<Work> draws = indexed_draws();
    ASSERT_EQ(draws.size(), 1u);
    const Work& draw = draws[0];
    EXPECT_EQ(draw.draw_indexed.index_count, 3u);
    EXPECT_EQ(draw.draw_indexed.instance_count, 1u);
    EXPECT_EQ(draw.state.graphics_signature, D3D12Probe::objects_3d(*renderer).root_signature.Get());

    std::vector<std::uint8_t> constants;
    append(constants, params.mvp);
    append(constants, params.normal_rows);
    append(constants, params.light);
    append(constants, params.light_colour);
    append(constants, params.fog_colour);
    append(constants, params.fog_beta);
    append(constants, params.fog_view);
    // The layer keeps root constants as UINT words while the source fields are floats, so the two
    // are compared as bytes. The append order above is the order in which the shader's constants
    // expect the fields.
    const std::vector<UINT>& words = argument(draw, 0).constants;
    ASSERT_EQ(words.size(), 48u);
    EXPECT_EQ(std::memcmp(words.data(), constants.data(), constants.size()), 0);

    // Two local lights, no local shadow map: the fixed terms and 2 x 64 bytes.
    std::vector<std::uint8_t> lights;
    append(lights, params.pbr);
    append(lights, params.emissive);
    append(lights, params.camera_right);
    append(lights, params.camera_up);
    append(lights, params.camera_forward);
    append(lights, params.camera_position);
    append(lights, params.shadow);
    append(lights, params.shadow_matrix);
    append(lights, params.locals[0]);
    append(lights, params.locals[1]);
    // Seven vectors of 16 bytes make 112, the shadow matrix of 64 brings that to 176, and two
    // lights of 64 each give 304. A wrong sum here means that the structure's layout changed, not
    // that the draw went wrong.
    ASSERT_EQ(lights.size(), 304u);
    const layer::RootArgument& lights_view = argument(draw, 7);
    EXPECT_EQ(lights_view.kind, layer::RootArgument::Kind::View);
    // D3D12 requires the address of a constant-buffer view to be a multiple of 256, so a block of
    // 304 bytes takes up 512 when blocks are placed one after another.
    EXPECT_EQ(lights_view.address % 256, 0u);
    EXPECT_EQ(bytes_at(lights_view, lights.size()), lights);

    // Parameter -> the texture whose view it reads.
    ID3D12Resource* const white =
        D3D12Probe::textures(*renderer).table.at(D3D12Probe::objects_2d(*renderer).white_texture).resource.Get();
    ID3D12Resource* const texture = D3D12Probe::textures(*renderer).table.at(albedo).resource.Get();
    // Handle 0 and the unknown handle 999 both end at the white texture, so every table points at
    // a real view even when the draw has no such map. Parameter 1 is the albedo, 3 the normal map,
    // 5 the material map, and 8 and 9 the two shadow maps.
    const std::pair<UINT, ID3D12Resource*> views[] = {{1, texture}, {3, white}, {5, white}, {8, white}, {9, white}};
    for (const auto& [index, resource] : views) {
        SCOPED_TRACE(index);
        EXPECT_EQ(argument(draw, index).first_descriptor.kind, layer::ViewKind::ShaderResource);
        EXPECT_EQ(argument(draw, index).first_descriptor.resource, resource);
    }
    for (const UINT index : {2u, 4u, 6u}) {
        EXPECT_EQ(argument(draw, index).first_descriptor.kind, layer::ViewKind::Sampler) << index;
    }
}

// The block is built on the CPU from the parameters alone, so this test needs neither a device nor
// the renderer fixture. The returned size is how much of the block is in use.
TEST(D3D12LightsBlock, HoldsOnlyTheLightsInUse) {
    struct Case {
        const char* name;
        float locals;
        float shadowed;
        std::uint32_t local_shadow_map;
        std::size_t size;
    };
    // Sizes are 176 fixed bytes plus 64 per local light, with counts truncated and clamped to
    // 0..16. A nonzero local shadow map changes the rule: the shadowed lights start at a fixed
    // place, so all 16 light slots (1024 bytes) are included, then 384 per shadowed light, at most
    // 4. One shadowed light gives 1024 + 384 = 1408; negative counts with a map still give 1024.
    const Case cases[] = {
        {"two_locals", 2.0f, 0.0f, 0, 176 + 128},
        {"shadow_map_one_shadowed", 2.0f, 1.0f, 7, 176 + 1408},
        {"negative_counts", -3.0f, -1.0f, 7, 176 + 1024},
        {"no_lights", 0.0f, 3.0f, 0, 176},
        {"truncated", 2.9f, 1.9f, 0, 176 + 128},
        {"too_many_locals", 40.0f, 0.0f, 0, 176 + 1024},
        {"too_many_shadowed", 0.0f, 12.0f, 7, 176 + 1024 + 4 * 384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        detail::MeshDrawParams params = numbered_params();
        params.camera_position.w = c.locals;
        params.shadow.w = c.shadowed;
        params.local_shadow_map = c.local_shadow_map;
        detail::LightsBlock block{};
        const std::size_t size = detail::build_lights_block(params, block);
        EXPECT_EQ(size, c.size);
        // One comparison starting at `locals` covers the shadowed lights as well, so they have to
        // follow the 16 local lights directly in MeshDrawParams. In the largest case it spans 1024
        // + 4 x 384 = 2560 bytes.
        const auto* raw = reinterpret_cast<const std::uint8_t*>(&params);
        // The lights start at 176; the shadowed ones at 1200.
        EXPECT_EQ(std::memcmp(block.data() + 176, raw + offsetof(detail::MeshDrawParams, locals), size - 176), 0);
        // The matrix follows the seven vectors, at 7 x 16 = 112. This also checks the fixed part
        // in the case without lights, where the comparison above covers zero bytes.
        EXPECT_EQ(std::memcmp(block.data() + 112, &params.shadow_matrix, 64), 0);
    }
}

// Draws one mesh with several cull and blend values in a single frame, then reads the pipeline
// description each captured draw ran with. Draw i belongs to case i.
TEST_F(D3D12MeshDrawing, DrawsGetThePipelineOfTheirCullBlendAndStreams) {
    const std::uint32_t mesh = make_triangle();
    std::uint32_t instances = 0;
    ASSERT_TRUE(renderer->create_instance_buffer(4, instances));
    struct Case {
        std::int32_t cull;
        std::int32_t blend;
        bool instanced;
        D3D12_CULL_MODE cull_mode;
        D3D12_BLEND dest_blend; // D3D12_BLEND_ZERO: blending off
        UINT elements;
    };
    // Cull 0 is back and 1 is front, and any other value is none; blend 0 is off and 1 is alpha,
    // and any other value is additive. The values 5, 7 and -1 check that bad input falls into the
    // last choice and does not index outside a table. An instanced draw adds five instance
    // elements to the mesh's five.
    const Case cases[] = {
        {0, 0, false, D3D12_CULL_MODE_BACK, D3D12_BLEND_ZERO, 5},
        {1, 1, false, D3D12_CULL_MODE_FRONT, D3D12_BLEND_INV_SRC_ALPHA, 5},
        {2, 2, false, D3D12_CULL_MODE_NONE, D3D12_BLEND_ONE, 5},
        {5, 7, false, D3D12_CULL_MODE_NONE, D3D12_BLEND_ONE, 5},
        {-1, -1, false, D3D12_CULL_MODE_NONE, D3D12_BLEND_ONE, 5},
        {0, 1, true, D3D12_CULL_MODE_BACK, D3D12_BLEND_INV_SRC_ALPHA, 10},
    };
    open_frame();
    begin_3d_target();
    for (const Case& c : cases) {
        detail::MeshDrawParams params = numbered_params();
        params.cull = c.cull;
        params.blend = c.blend;
        ASSERT_TRUE(c.instanced ? renderer->draw_mesh_instanced(mesh, params, instances, 3)
                                : renderer->draw_mesh(mesh, params));
    }
    end_target_and_present();

    const std::vector<Work> draws = indexed_draws();
    ASSERT_EQ(draws.size(), std::size(cases));
    for (std::size_t i = 0; i < draws.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        ASSERT_NE(draws[i].pipeline, nullptr);
        const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc = draws[i].pipeline->graphics;
        const D3D12_RENDER_TARGET_BLEND_DESC& blend = desc.BlendState.RenderTarget[0];
        const bool blended = c.dest_blend != D3D12_BLEND_ZERO;
        EXPECT_EQ(desc.RasterizerState.CullMode, c.cull_mode);
        EXPECT_TRUE(desc.RasterizerState.FrontCounterClockwise);
        EXPECT_EQ(blend.BlendEnable != FALSE, blended);
        if (blended) {
            EXPECT_EQ(blend.SrcBlend, D3D12_BLEND_SRC_ALPHA);
            EXPECT_EQ(blend.DestBlend, c.dest_blend);
            EXPECT_EQ(blend.SrcBlendAlpha, D3D12_BLEND_ONE);
            // Alpha uses the same factors for both blend modes, so it adds up as coverage: a
            // source of 0.5 over a stored 0.5 gives 0.5 + 0.5 x (1 - 0.5) = 0.75.
            EXPECT_EQ(blend.DestBlendAlpha, D3D12_BLEND_INV_SRC_ALPHA);
        }
        EXPECT_EQ(desc.DepthStencilState.DepthFunc, D3D12_COMPARISON_FUNC_LESS);
        // Blended draws are tested against depth but do not write it; otherwise a transparent
        // surface would hide whatever is drawn behind it later.
        EXPECT_EQ(desc.DepthStencilState.DepthWriteMask,
                  blended ? D3D12_DEPTH_WRITE_MASK_ZERO : D3D12_DEPTH_WRITE_MASK_ALL);
        EXPECT_EQ(desc.DSVFormat, DXGI_FORMAT_D32_FLOAT);
        EXPECT_EQ(desc.InputLayout.NumElements, c.elements);
        EXPECT_EQ(draws[i].state.vertex_buffers.size(), c.instanced ? 2u : 1u);
        EXPECT_EQ(draws[i].draw_indexed.instance_count, c.instanced ? 3u : 1u);
    }
    // The last case is the instanced one, and its mesh elements take places 0 to 4, so the
    // instance elements start at 5. They lie 16 bytes apart in slot 1, at 0, 16, 32, 48 and 64,
    // and advance once per instance.
    const auto& instanced_layout = draws.back().pipeline->input_elements;
    for (UINT i = 0; i < 5; ++i) {
        const D3D12_INPUT_ELEMENT_DESC& element = instanced_layout[5 + i];
        EXPECT_STREQ(element.SemanticName, "INSTANCE");
        EXPECT_EQ(element.SemanticIndex, i);
        EXPECT_EQ(element.InputSlot, 1u);
        EXPECT_EQ(element.AlignedByteOffset, 16u * i);
        EXPECT_EQ(element.InputSlotClass, D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA);
        EXPECT_EQ(element.InstanceDataStepRate, 1u);
    }
    // Out-of-range values share the entries of cull none and additive.
    EXPECT_EQ(draws[3].state.pipeline, draws[2].state.pipeline);
    EXPECT_EQ(draws[4].state.pipeline, draws[2].state.pipeline);
}

// A pipeline's sample count has to match that of the target it draws into, so both the mesh and
// the sky need separate states for each count.
TEST_F(D3D12MeshDrawing, MultisampledTargetsGetPipelinesOfTheirSampleCount) {
    const std::uint32_t mesh = make_triangle();
    open_frame();
    std::int32_t samples = 4;
    std::uint32_t texture = 0;
    std::uint32_t target = 0;
    ASSERT_TRUE(renderer->create_render_target_3d(target_w, target_h, samples, texture, target));
    // The rest of the test is meaningful only if the device really granted 4 samples. That is why
    // the target is made here and not through begin_3d_target, which does not hand the count back.
    ASSERT_EQ(samples, 4);
    std::string error;
    ASSERT_TRUE(renderer->begin_render_target(target, target_w, target_h, error)) << error;
    ASSERT_TRUE(renderer->draw_mesh(mesh, numbered_params()));
    ASSERT_TRUE(renderer->draw_sky(detail::SkyDrawParams{}));
    end_target_and_present();
    const auto work = layer::captured_work(context().device);
    ASSERT_EQ(work.size(), 2u);
    for (const Work& w : work) {
        ASSERT_NE(w.pipeline, nullptr);
        EXPECT_EQ(w.pipeline->graphics.SampleDesc.Count, 4u);
    }
    // Asking for the state again with the features of the same parameters has to return the very
    // object the draw used, which shows that it was looked up and not built a second time.
    EXPECT_EQ(D3D12Probe::mesh_pipeline(*renderer, 0, 4, false, 0, detail::mesh_features(numbered_params())),
              work[0].state.pipeline);
    EXPECT_EQ(D3D12Probe::sky_pipeline(*renderer, 5), work[1].state.pipeline);
}

TEST_F(D3D12MeshDrawing, TheSkyIsOneTriangleWithItsBlockUnchanged) {
    open_frame();
    begin_3d_target();
    detail::SkyDrawParams sky;
    for (int i = 0; i < detail::sky_vector_count; ++i) {
        // The first component numbers the vectors so that a change of order shows, and the value
        // of a million shows that nothing is clamped or normalised on the way to the shader.
        sky.vectors[i] = glm::vec4(static_cast<float>(i), 0.25f, -1.0f, 1e6f);
    }
    ASSERT_TRUE(renderer->draw_sky(sky)) << D3D12Probe::last_error(*renderer);
    end_target_and_present();
    const auto work = layer::captured_work(context().device);
    ASSERT_EQ(work.size(), 1u);
    EXPECT_EQ(work[0].kind, Work::Kind::Draw);
    // Three vertices with no vertex buffer and, as checked below, no input layout: the vertex
    // shader has only system values such as the vertex index to make its positions from.
    EXPECT_EQ(work[0].draw.vertex_count, 3u);
    EXPECT_EQ(work[0].draw.instance_count, 1u);
    EXPECT_EQ(work[0].draw.start_vertex, 0u);
    EXPECT_EQ(work[0].state.graphics_signature, D3D12Probe::sky(*renderer).root_signature.Get());
    std::vector<std::uint8_t> expected;
    append(expected, sky);
    EXPECT_EQ(bytes_at(argument(work[0], 0), sizeof sky), expected);
    ASSERT_NE(work[0].pipeline, nullptr);
    const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc = work[0].pipeline->graphics;
    EXPECT_EQ(desc.InputLayout.NumElements, 0u);
    EXPECT_EQ(desc.RasterizerState.CullMode, D3D12_CULL_MODE_NONE);
    EXPECT_FALSE(desc.RasterizerState.FrontCounterClockwise);
    // LESS_EQUAL lets through a fragment at exactly the cleared depth of 1, which LESS would
    // refuse. As depth is not written, the sky leaves the buffer as the meshes left it.
    EXPECT_EQ(desc.DepthStencilState.DepthFunc, D3D12_COMPARISON_FUNC_LESS_EQUAL);
    EXPECT_EQ(desc.DepthStencilState.DepthWriteMask, D3D12_DEPTH_WRITE_MASK_ZERO);
    EXPECT_FALSE(desc.BlendState.RenderTarget[0].BlendEnable);
}

// Goes through three situations in one frame: no target bound, a target without depth, and a 3D
// target with bad arguments. A refused call must return false and leave the frame usable, since
// the later steps go on in the same frame.
TEST_F(D3D12MeshDrawing, DrawsWithoutADepthTargetOrWithBadInputFail) {
    const std::uint32_t mesh = make_triangle();
    std::uint32_t instances = 0;
    ASSERT_TRUE(renderer->create_instance_buffer(2, instances));
    const detail::MeshDrawParams params = numbered_params();
    detail::MeshDrawParams terrain = params;
    // A terrain texture is accepted for a plain mesh draw but refused for an instanced one; both
    // outcomes are checked below with these parameters.
    terrain.terrain_albedo = 3;

    open_frame();
    EXPECT_FALSE(renderer->draw_mesh(mesh, params)) << "no render target";
    EXPECT_FALSE(renderer->draw_sky(detail::SkyDrawParams{}));
    EXPECT_FALSE(renderer->clear_3d(0, 0, 0, 1));

    std::uint32_t flat_texture = 0;
    std::uint32_t flat_target = 0;
    ASSERT_TRUE(renderer->create_render_target(target_w, target_h, flat_texture, flat_target));
    std::string error;
    ASSERT_TRUE(renderer->begin_render_target(flat_target, target_w, target_h, error)) << error;
    EXPECT_FALSE(renderer->draw_mesh(mesh, params)) << "no depth buffer";
    EXPECT_FALSE(renderer->draw_sky(detail::SkyDrawParams{}));
    EXPECT_FALSE(renderer->clear_3d(0, 0, 0, 1));
    ASSERT_TRUE(renderer->end_render_target(error)) << error;

    begin_3d_target();
    EXPECT_FALSE(renderer->draw_mesh(mesh + 100, params)) << "unknown mesh";
    EXPECT_FALSE(renderer->draw_mesh_instanced(mesh, params, instances, 0));
    // The buffer was made for 2 instances, so 3 is refused while the draw of exactly 2 further
    // down succeeds.
    EXPECT_FALSE(renderer->draw_mesh_instanced(mesh, params, instances, 3)) << "capacity 2";
    EXPECT_FALSE(renderer->draw_mesh_instanced(mesh, params, instances + 1, 1)) << "unknown buffer";
    EXPECT_FALSE(renderer->draw_mesh_instanced(mesh, terrain, instances, 1));
    EXPECT_TRUE(renderer->draw_mesh(mesh, terrain)) << "terrain draws with the mesh pipeline";
    EXPECT_TRUE(renderer->draw_mesh_instanced(mesh, params, instances, 2));
    end_target_and_present();
    // Only the two accepted draws reached the queue, so a refused draw records nothing, not even
    // in part.
    EXPECT_EQ(indexed_draws().size(), 2u);
}

TEST_F(D3D12MeshDrawing, Clear3dClearsColourAndDepthOfTheTarget) {
    open_frame();
    const std::uint32_t target = begin_3d_target();
    ASSERT_TRUE(renderer->clear_3d(1.0f, 0.0f, 0.0f, 1.0f));
    end_target_and_present();
    // The download has four bytes per pixel, so the steps below look at the red, green and alpha
    // bytes; a clear to 1.0 reads back as 255.
    const std::vector<std::uint8_t> pixels = download_target(target, target_w, target_h);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        ASSERT_EQ(pixels[i], 255);
        ASSERT_EQ(pixels[i + 1], 0);
        ASSERT_EQ(pixels[i + 3], 255);
    }
    const detail::RenderTarget& record = D3D12Probe::targets(*renderer).table.at(target);
    const std::vector<unsigned char> depth = layer::subresource_bytes(record.depth.Get(), 0);
    // D32_FLOAT takes 4 bytes a texel and the target is single-sampled, so the plane is 32 x 16 x
    // 4 = 2048 bytes.
    ASSERT_EQ(depth.size(), static_cast<std::size_t>(target_w) * target_h * 4);
    float first = 0.0f;
    std::memcpy(&first, depth.data(), sizeof first);
    // The clear takes no depth value from the caller; it writes 1, the far end, so that the LESS
    // test of the mesh pipelines passes for anything nearer.
    EXPECT_EQ(first, 1.0f);
}

// Mesh states hang on their draws' shading features, so warm-up makes only
// the sky's; a mesh state comes with the first draw that needs it.
TEST_F(D3D12MeshDrawing, WarmUpBuildsEveryGeneralMeshStateAndTheSkyOnceAndDrawsAddTheirOwn) {
    ASSERT_TRUE(renderer->initialise_2d()) << D3D12Probe::last_error(*renderer);
    // Taken after the 2D set-up so that pipelines made there do not count towards the numbers
    // below.
    const std::uint64_t before = renderer->pipelines_created();
    std::string error;
    EXPECT_TRUE(renderer->warm_up_pipelines(4, error)) << error;
    // 19 is 3 cull modes x 3 blend modes x 2 stream layouts (plain and instanced), which makes 18,
    // plus one sky state. This is the number for a single sample count.
    EXPECT_EQ(renderer->pipelines_created() - before, 19u);
    EXPECT_TRUE(renderer->warm_up_pipelines(4, error)) << error;
    EXPECT_TRUE(renderer->warm_up_pipelines(6, error)) << error; // reduced to 4 as well
    // Neither the repeated call nor the request for 6 samples added anything: states are kept by
    // the count the device grants, and 6 comes down to the 4 already built.
    EXPECT_EQ(renderer->pipelines_created() - before, 19u);
    EXPECT_TRUE(renderer->warm_up_pipelines(2, error)) << error; // lavapipe's {1, 4}: 1
    // The request for 2 comes down to 1 sample, a count not seen before, so a second full set of
    // 19 is built.
    EXPECT_EQ(renderer->pipelines_created() - before, 38u);

    const std::uint32_t mesh = make_triangle();
    open_frame();
    begin_3d_target();
    // The numbered parameters switch on particular shading features, so this draw does not use one
    // of the warmed-up states but adds its own.
    ASSERT_TRUE(renderer->draw_mesh(mesh, numbered_params(1.0f))) << D3D12Probe::last_error(*renderer);
    EXPECT_EQ(renderer->pipelines_created() - before, 39u) << "a draw's features get their own state";
    // Only the first matrix element differs from the draw before. The matrix is a root constant
    // and plays no part in choosing the state.
    ASSERT_TRUE(renderer->draw_mesh(mesh, numbered_params(2.0f))) << D3D12Probe::last_error(*renderer);
    EXPECT_EQ(renderer->pipelines_created() - before, 39u) << "the same features, cull and blend: the same state";
    end_target_and_present();
}

// The texture registers (t) a draw's pixel shader reads, from its blob's
// reflection.
std::vector<std::uint32_t> pixel_textures(const Work& draw) {
    const D3D12_SHADER_BYTECODE& code = draw.pipeline->graphics.PS;
    const auto contents = layer::decode_shader_blob(code.pShaderBytecode, code.BytecodeLength);
    EXPECT_TRUE(contents.has_value());
    std::vector<std::uint32_t> registers;
    // If the blob cannot be decoded, the failure is already noted and the loop runs over an empty
    // list instead of reading an empty optional. The conditional gives a copy of the bindings,
    // which the range-for keeps alive while it runs.
    for (const platform::HlslBinding& binding : contents ? contents->bindings : decltype(contents->bindings){}) {
        if (binding.kind == platform::HlslRegisterKind::ShaderResource) registers.push_back(binding.register_index);
    }
    // Sorted so that the result can be compared with a plain list whatever order the reflection
    // gives.
    std::sort(registers.begin(), registers.end());
    return registers;
}

// A lit, opaque, untextured draw without shadows, local lights or fog.
detail::MeshDrawParams lit_params() {
    // Fields not set here keep their defaults, so a test switches on one feature by changing only
    // the fields it needs. The nonzero direction in `light` is what makes the draw lit; a zero
    // direction, used in a later case, makes it unlit.
    detail::MeshDrawParams params;
    params.mvp = glm::mat4(1.0f);
    params.light = glm::vec4(0.0f, 0.0f, 1.0f, 0.25f);
    params.light_colour = glm::vec4(1.0f, 1.0f, 1.0f, 0.0f);
    return params;
}

// A mesh pixel shader that does not compile fails the set-up (checked with
// every feature) or the draw that needs its variant, with the compiler's
// reason, and is tried again on the next call.
TEST_F(D3D12MeshDrawing, PixelShaderCompileFailuresAreReportedAndTriedAgain) {
    // 2D is set up beforehand so that its own shader compiles cannot use up the failure injected
    // below, which is placed by counting compiles.
    ASSERT_TRUE(renderer->initialise_2d()) << D3D12Probe::last_error(*renderer);
    const char* const failure = "Unable to compile the D3D12 built-in shader.";
    layer::inject_failure("D3DCompile", E_FAIL, 2); // the two vertex shaders compile
    EXPECT_FALSE(D3D12Probe::initialise_mesh_pipeline(*renderer));
    EXPECT_EQ(D3D12Probe::last_error(*renderer), failure);
    layer::clear_injected_failures();
    // The same call now succeeds, so the failed attempt neither marked the pipeline as ready nor
    // kept the error as a lasting result.
    ASSERT_TRUE(D3D12Probe::initialise_mesh_pipeline(*renderer)) << D3D12Probe::last_error(*renderer);

    const std::uint32_t mesh = make_triangle();
    open_frame();
    begin_3d_target();
    const std::uint64_t before = renderer->pipelines_created();
    // No compiles are let through this time. The mesh set-up is complete, so the first compile the
    // draw asks for is that of its own pixel shader variant.
    layer::inject_failure("D3DCompile", E_FAIL);
    EXPECT_FALSE(renderer->draw_mesh(mesh, lit_params()));
    EXPECT_EQ(D3D12Probe::last_error(*renderer), failure);
    layer::clear_injected_failures();
    // A failed variant must not leave a half-made entry behind: the count stays as it was, and the
    // same draw builds its state on the next try.
    EXPECT_EQ(renderer->pipelines_created(), before);
    EXPECT_TRUE(renderer->draw_mesh(mesh, lit_params())) << D3D12Probe::last_error(*renderer);
    EXPECT_EQ(renderer->pipelines_created(), before + 1);
    end_target_and_present();
    EXPECT_EQ(indexed_draws().size(), 1u);
}

// Each draw gets the pixel shader compiled for its shading features, so a
// feature it leaves off reads none of its textures; draws of the same
// features share one state.
TEST_F(D3D12MeshDrawing, DrawsGetThePixelShaderOfTheirShadingFeatures) {
    const std::uint32_t mesh = make_triangle();
    const std::uint32_t texture = make_texture(2, 2);
    const std::vector<std::uint8_t> pixels = patterned_pixels(2, 2);
    ASSERT_TRUE(renderer->upload_texture(texture, 2, 2, pixels.data()));
    struct Case {
        const char* name;
        // A plain function pointer, which a lambda converts to only when it captures nothing; that
        // is why the texture is passed in as an argument.
        void (*edit)(detail::MeshDrawParams&, std::uint32_t texture);
        std::vector<std::uint32_t> textures; // t registers read
    };
    // Each case changes a lit draw by one feature and lists the texture registers its shader may
    // read: t0 albedo, t1 normal map, t2 material map, t3 directional shadow map, t4 local shadow
    // maps. The cases must all differ in features, because the test expects a different pipeline
    // for each of them.
    const Case cases[] = {
        {"lit only", [](detail::MeshDrawParams&, std::uint32_t) {}, {}},
        {"textured", [](detail::MeshDrawParams& p, std::uint32_t t) { p.texture = t; }, {0}},
        {"normal mapped", [](detail::MeshDrawParams& p, std::uint32_t t) { p.normal_map = t; }, {1}},
        {"PBR with a material map",
         [](detail::MeshDrawParams& p, std::uint32_t t) {
             p.pbr = glm::vec4(1.0f, 1.0f, 1.0f, 1.0f);
             p.material_map = t;
         },
         {2}},
        {"directional shadow", [](detail::MeshDrawParams& p, std::uint32_t) { p.shadow.x = 1.0f; }, {3}},
        {"shadowed local lights",
         [](detail::MeshDrawParams& p, std::uint32_t) {
             // The local shadow map handle stays at 0, yet t4 is expected: the variant follows the
             // light counts and not whether a map was given, and the white texture is bound in its
             // place.
             p.camera_position.w = 1.0f;
             p.shadow.w = 1.0f;
         },
         {4}},
        {"unshadowed local lights", [](detail::MeshDrawParams& p, std::uint32_t) { p.camera_position.w = 1.0f; }, {}},
        {"a shadow caster",
         [](detail::MeshDrawParams& p, std::uint32_t t) {
             p.shadow.x = 2.0f;
             p.normal_map = t; // not read by a caster
         },
         {}},
        {"unlit, so no normal map",
         [](detail::MeshDrawParams& p, std::uint32_t t) {
             // With a zero direction there is no light for a normal to act on, so the normal map
             // is dropped from the variant although its handle is set.
             p.light = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
             p.normal_map = t;
         },
         {}},
    };
    ASSERT_TRUE(renderer->initialise_2d()) << D3D12Probe::last_error(*renderer);
    open_frame();
    begin_3d_target();
    const std::uint64_t before = renderer->pipelines_created();
    for (const Case& c : cases) {
        detail::MeshDrawParams params = lit_params();
        c.edit(params, texture);
        ASSERT_TRUE(renderer->draw_mesh(mesh, params)) << c.name << ": " << D3D12Probe::last_error(*renderer);
    }
    // Repeats the first case at the end, after all the other states have been made, to show that
    // the state is found again and not rebuilt.
    ASSERT_TRUE(renderer->draw_mesh(mesh, lit_params()));
    const std::uint64_t made = renderer->pipelines_created() - before;
    end_target_and_present();

    const std::vector<Work> draws = indexed_draws();
    ASSERT_EQ(draws.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_NE(draws[i].pipeline, nullptr) << cases[i].name;
        EXPECT_EQ(pixel_textures(draws[i]), cases[i].textures) << cases[i].name;
        // Compares every pair of cases, so two feature sets that wrongly share a shader are caught
        // even when they read the same textures, as the lit-only and unshadowed-light cases do.
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_NE(draws[i].state.pipeline, draws[j].state.pipeline) << cases[i].name << " / " << cases[j].name;
        }
    }
    EXPECT_EQ(draws.back().state.pipeline, draws.front().state.pipeline);
    // Ten draws but nine states, because the repeated lit draw adds none.
    EXPECT_EQ(made, std::size(cases));
}

// A normal map of one texel of the flat normal shades like none, so its draws
// get the state of draws without one, until the texel is replaced; a render
// target of one texel is never taken for it.
TEST_F(D3D12MeshDrawing, AFlatOneTexelNormalMapDrawsAsNone) {
    const std::uint32_t mesh = make_triangle();
    const std::uint32_t normals = make_texture(1, 1);
    // A normal map stores each component as (byte / 255) x 2 - 1: 128 gives about 0.004 and 255
    // gives 1, so this texel points straight out of the surface. In the tilted one, 140 gives
    // about 0.1, enough to change the shading.
    const std::uint8_t flat[4] = {128, 128, 255, 255};
    const std::uint8_t tilted[4] = {128, 140, 250, 255};
    std::uint32_t target_texture = 0;
    std::uint32_t one_texel_target = 0;
    ASSERT_TRUE(renderer->create_render_target(1, 1, target_texture, one_texel_target));
    // The target's texture gets the same flat texel by upload, so its content alone cannot explain
    // a different pipeline. Drawing can change a render target's texels later without any upload.
    ASSERT_TRUE(renderer->upload_texture(target_texture, 1, 1, flat));

    detail::MeshDrawParams plain = lit_params();
    detail::MeshDrawParams mapped = lit_params();
    mapped.normal_map = normals;
    detail::MeshDrawParams mapped_by_target = lit_params();
    mapped_by_target.normal_map = target_texture;
    open_frame();
    begin_3d_target();
    ASSERT_TRUE(renderer->draw_mesh(mesh, plain));
    // The uploads are made between draws of one open frame, so each draw has to choose by the
    // texel as it is at that moment: flat, tilted, then flat again. A choice remembered from the
    // first draw would give all three the same state.
    ASSERT_TRUE(renderer->upload_texture(normals, 1, 1, flat));
    ASSERT_TRUE(renderer->draw_mesh(mesh, mapped));
    ASSERT_TRUE(renderer->upload_texture(normals, 1, 1, tilted));
    ASSERT_TRUE(renderer->draw_mesh(mesh, mapped));
    ASSERT_TRUE(renderer->upload_texture(normals, 1, 1, flat));
    ASSERT_TRUE(renderer->draw_mesh(mesh, mapped));
    ASSERT_TRUE(renderer->draw_mesh(mesh, mapped_by_target));
    end_target_and_present();

    const std::vector<Work> draws = indexed_draws();
    ASSERT_EQ(draws.size(), 5u);
    EXPECT_EQ(draws[1].state.pipeline, draws[0].state.pipeline) << "flat";
    EXPECT_NE(draws[2].state.pipeline, draws[0].state.pipeline) << "tilted";
    EXPECT_EQ(pixel_textures(draws[2]), std::vector<std::uint32_t>{1});
    EXPECT_EQ(draws[3].state.pipeline, draws[0].state.pipeline) << "flat again";
    // The comparison is with the tilted map's draw, so the render target is given the ordinary
    // normal-mapped state and not some third one.
    EXPECT_EQ(draws[4].state.pipeline, draws[2].state.pipeline) << "a render target's texel";
}

// The draws of a frame with `count` mesh draws into a 3D target, each marked
// with its number in the first root constant.
struct FrameDraws {
    std::vector<Work> draws;
    std::uint64_t parallel = 0; // draws counted as recorded in parallel
};

// Draws the same scene frame after frame so that one frame's capture can be held against
// another's. What the tests vary is the number of draws and the recording settings.
class D3D12ParallelMeshDrawing : public D3D12MeshDrawing {
protected:
    // The same mesh into the same 3D target every frame, so that frames can
    // be compared; 2D and the mesh pipeline are set up before the first.
    FrameDraws draw_frame(std::size_t count) {
        prepare();
        // The counter is a running total that is not reset per frame, so the frame's own share is
        // the difference between two readings.
        const std::uint64_t parallel_before = detail::parallel_draws_recorded();
        open_frame();
        std::string error;
        EXPECT_TRUE(renderer->begin_render_target(frame_target, target_w, target_h, error)) << error;
        for (std::size_t i = 0; i < count; ++i) {
            // The draw's number becomes its marker. Floats hold whole numbers of this size
            // exactly, so the tests can compare markers for equality.
            EXPECT_TRUE(renderer->draw_mesh(frame_mesh, numbered_params(static_cast<float>(i))));
        }
        end_target_and_present();
        FrameDraws frame{indexed_draws(), detail::parallel_draws_recorded() - parallel_before};
        // Emptied after the draws have been copied out; otherwise the next frame's capture would
        // begin with this frame's draws.
        layer::clear_device_log(context().device);
        return frame;
    }

    void prepare() {
        // A mesh id of 0 means nothing has been made yet. Later calls return at once, so a test
        // may call this itself before it injects a failure and then use draw_frame as usual.
        if (frame_mesh != 0) return;
        frame_mesh = make_triangle();
        std::int32_t samples = 1;
        std::uint32_t texture = 0;
        ASSERT_TRUE(renderer->create_render_target_3d(target_w, target_h, samples, texture, frame_target));
        ASSERT_TRUE(renderer->initialise_2d()) << D3D12Probe::last_error(*renderer);
        ASSERT_TRUE(D3D12Probe::initialise_mesh_pipeline(*renderer)) << D3D12Probe::last_error(*renderer);
    }

    std::uint32_t frame_mesh = 0;
    std::uint32_t frame_target = 0;

    // Reads back the first matrix element, which is the first root constant. The word is a UINT
    // holding a float's bits, so it is copied and not converted.
    static float marker(const Work& draw) {
        float value = 0.0f;
        std::memcpy(&value, &argument(draw, 0).constants[0], sizeof value);
        return value;
    }
};

TEST_F(D3D12ParallelMeshDrawing, DrawsPastTheThresholdAreRecordedInOrderOnPoolLists) {
    struct Case {
        std::size_t draws;
        unsigned threads;
        // Draws recorded straight onto the main list before queueing starts: the threshold of 256,
        // or all of them with a single thread. When no pool list is used, the queued ones end up
        // on the main list too.
        std::size_t direct;
        std::vector<std::size_t> per_list;
    };
    // With 1000 draws, 1000 - 256 = 744 are queued and shared by 4 lists, 186 each. With 556, the
    // 300 queued ones go to only two lists of 150, so a shorter queue does not use every thread it
    // could have.
    const Case cases[] = {
        {1000, 4, 256, {186, 186, 186, 186}},
        {556, 4, 256, {150, 150}},
        {300, 4, 256, {}}, // 44 queued: below the threshold, recorded on the main list
        {1000, 1, 1000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.draws);
        SCOPED_TRACE(c.threads);
        set_parallel_recording_threads(c.threads);
        const FrameDraws frame = draw_frame(c.draws);
        ASSERT_EQ(frame.draws.size(), c.draws);
        // Place 0 is the main list and the places after it are the pool lists in order of
        // submission. Together with the marker check this shows that each list holds one unbroken
        // run of draws.
        std::vector<std::size_t> on_list(1 + c.per_list.size(), 0);
        for (std::size_t i = 0; i < c.draws; ++i) {
            ASSERT_EQ(marker(frame.draws[i]), static_cast<float>(i)) << "draw " << i << " out of order";
            ASSERT_LT(frame.draws[i].list_position, on_list.size());
            ++on_list[frame.draws[i].list_position];
            // All of them in the one submission before the present's.
            EXPECT_EQ(frame.draws[i].execution, frame.draws[0].execution);
        }
        std::vector<std::size_t> expected_on_list = {c.per_list.empty() ? c.draws : c.direct};
        expected_on_list.insert(expected_on_list.end(), c.per_list.begin(), c.per_list.end());
        EXPECT_EQ(on_list, expected_on_list);
        EXPECT_EQ(frame.parallel, c.per_list.empty() ? 0u : c.draws - c.direct);
    }
    // The lists made for the first case are kept between frames, and neither the smaller nor the
    // serial frames after it add or drop any.
    EXPECT_EQ(D3D12Probe::objects_3d(*renderer).recording_lists.size(), 4u);
}

// A D3D12 command list starts without the bindings of the list before it, so each pool list has to
// set the heaps, root signature, targets, viewport, scissor and topology itself. Comparing the
// full state of every draw with a serial frame shows a binding that was left out on a pool list.
TEST_F(D3D12ParallelMeshDrawing, ParallelRecordingCapturesWhatSerialRecordingDoes) {
    set_parallel_recording_threads(1);
    const FrameDraws serial = draw_frame(1000);
    set_parallel_recording_threads(4);
    const FrameDraws parallel = draw_frame(1000);
    const FrameDraws again = draw_frame(1000); // the pool's lists reused
    ASSERT_EQ(serial.draws.size(), 1000u);
    ASSERT_EQ(parallel.draws.size(), 1000u);
    ASSERT_EQ(again.draws.size(), 1000u);
    for (std::size_t i = 0; i < serial.draws.size(); ++i) {
        for (const FrameDraws* other : {&parallel, &again}) {
            const Work& a = serial.draws[i];
            const Work& b = other->draws[i];
            ASSERT_EQ(a.state.pipeline, b.state.pipeline) << i;
            ASSERT_EQ(a.state.graphics_signature, b.state.graphics_signature) << i;
            ASSERT_EQ(a.state.heaps, b.state.heaps) << i;
            // Compares the constants, table handle and address of each argument whatever its kind.
            // Addresses can be compared across frames only because every frame makes the same
            // draws in the same order; an extra upload in one of them could shift its blocks.
            for (const auto& [index, arg] : a.state.graphics_arguments) {
                const layer::RootArgument& other_arg = b.state.graphics_arguments.at(index);
                ASSERT_EQ(arg.constants, other_arg.constants) << i;
                ASSERT_EQ(arg.table.ptr, other_arg.table.ptr) << i;
                ASSERT_EQ(arg.address, other_arg.address) << i;
            }
            ASSERT_EQ(a.state.vertex_buffers.size(), b.state.vertex_buffers.size()) << i;
            ASSERT_EQ(a.state.vertex_buffers.at(0).BufferLocation, b.state.vertex_buffers.at(0).BufferLocation);
            ASSERT_EQ(a.state.index_buffer.BufferLocation, b.state.index_buffer.BufferLocation) << i;
            ASSERT_EQ(a.state.topology, b.state.topology) << i;
            ASSERT_EQ(a.state.render_targets.size(), 1u);
            ASSERT_EQ(b.state.render_targets.size(), 1u);
            ASSERT_EQ(a.state.render_targets[0].resource, b.state.render_targets[0].resource) << i;
            ASSERT_EQ(a.state.depth_target.resource, b.state.depth_target.resource) << i;
            ASSERT_EQ(a.state.viewports.size(), 1u);
            ASSERT_EQ(b.state.viewports.size(), 1u);
            ASSERT_EQ(a.state.viewports[0].Width, b.state.viewports[0].Width) << i;
            ASSERT_EQ(a.state.viewports[0].Height, b.state.viewports[0].Height) << i;
            ASSERT_EQ(a.state.scissors.size(), b.state.scissors.size()) << i;
        }
    }
    EXPECT_EQ(D3D12Probe::objects_3d(*renderer).recording_lists.size(), 4u);
}

TEST_F(D3D12ParallelMeshDrawing, QueuedDrawsGoOnTheMainListWhenNoPoolListCanBeMade) {
    // Done before the injection so that only the recording of the frame meets the failure, not the
    // set-up of the mesh, target and pipelines.
    prepare();
    layer::inject_failure("ID3D12Device::CreateCommandAllocator", E_OUTOFMEMORY);
    const FrameDraws frame = draw_frame(1000);
    // Cleared before the first ASSERT, because a failing ASSERT leaves the function and would
    // carry the injected failure into whatever runs next.
    layer::clear_injected_failures();
    ASSERT_EQ(frame.draws.size(), 1000u);
    for (std::size_t i = 0; i < frame.draws.size(); ++i) {
        ASSERT_EQ(marker(frame.draws[i]), static_cast<float>(i));
        // All 1000 draws, the 744 queued ones included, are on the main list and still in order:
        // failing to get a pool list costs speed but loses no draw and reports no error to the
        // caller.
        ASSERT_EQ(frame.draws[i].list_position, 0u);
    }
    EXPECT_EQ(frame.parallel, 0u);
    EXPECT_EQ(D3D12Probe::objects_3d(*renderer).recording_lists.size(), 0u);
}

TEST_F(D3D12ParallelMeshDrawing, OnlyBeginFrameRestartsTheDirectCount) {
    const std::uint32_t mesh = make_triangle();
    // With a threshold of 2 the first two draws go straight to the main list and the third is
    // queued, so a few calls are enough to follow both counts.
    set_parallel_recording_threshold(2);
    open_frame();
    begin_3d_target();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(renderer->draw_mesh(mesh, numbered_params()));
    EXPECT_EQ(D3D12Probe::objects_3d(*renderer).direct_draws, 2u);
    EXPECT_EQ(D3D12Probe::objects_3d(*renderer).queued_draws.size(), 1u);
    // A clear records on the main list: the queue goes first.
    ASSERT_TRUE(renderer->clear_3d(0, 0, 0, 1));
    EXPECT_EQ(D3D12Probe::objects_3d(*renderer).queued_draws.size(), 0u);
    // After the clear the count stands at 0 as well, so the next draw is recorded directly again
    // and makes it 1.
    EXPECT_EQ(D3D12Probe::objects_3d(*renderer).direct_draws, 0u);
    ASSERT_TRUE(renderer->draw_mesh(mesh, numbered_params()));
    EXPECT_EQ(D3D12Probe::objects_3d(*renderer).direct_draws, 1u);
    end_target_and_present();
    // The next frame opens implicitly: the count goes on.
    begin_3d_target();
    ASSERT_TRUE(renderer->draw_mesh(mesh, numbered_params()));
    // The count went from 1 to 2 across an end of target, a present and a new frame, so none of
    // these resets it; the explicit open_frame below does.
    EXPECT_EQ(D3D12Probe::objects_3d(*renderer).direct_draws, 2u);
    end_target_and_present();
    open_frame();
    EXPECT_EQ(D3D12Probe::objects_3d(*renderer).direct_draws, 0u);
    renderer->present();
}

// A 2D draw is recorded on the main list, which is submitted ahead of the pool lists. Draws still
// waiting in the queue therefore have to be recorded before it, or the triangle would end up
// underneath them.
TEST_F(D3D12ParallelMeshDrawing, TwoDimensionalDrawingAfterQueuedDrawsLandsOverThem) {
    const std::uint32_t mesh = make_triangle();
    set_parallel_recording_threshold(2);
    open_frame();
    begin_3d_target();
    ASSERT_TRUE(renderer->begin_2d(target_w, target_h));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(renderer->draw_mesh(mesh, numbered_params(static_cast<float>(i))));
    ASSERT_EQ(D3D12Probe::objects_3d(*renderer).queued_draws.size(), 1u);
    // The vertices are all zero because only the place of this draw in the captured order matters,
    // not what it covers.
    const detail::Vertex2D triangle[3] = {};
    renderer->submit_2d(detail::PrimitiveType::Triangles, triangle, 3, 0);
    end_target_and_present();
    const auto work = layer::captured_work(context().device);
    // Three mesh draws and then the 2D one. The third mesh draw was still queued when submit_2d
    // was called, so its place before the triangle shows that the queue was emptied first.
    ASSERT_EQ(work.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(work[i].kind, Work::Kind::DrawIndexed);
        EXPECT_EQ(marker(work[i]), static_cast<float>(i));
    }
    EXPECT_EQ(work[3].kind, Work::Kind::Draw);
    EXPECT_EQ(work[3].draw.vertex_count, 3u);
    // The 2D pipelines have no depth format, and the 3D target's depth view
    // stays bound under them: the layer warns, as the platform's would.
    for (const layer::ValidationMessage& message : layer::validation_messages(context().device)) {
        EXPECT_EQ(message.kind, layer::MessageKind::Warning) << message.text;
    }
    layer::clear_device_log(context().device);
}

} // namespace
} // namespace ov::test
