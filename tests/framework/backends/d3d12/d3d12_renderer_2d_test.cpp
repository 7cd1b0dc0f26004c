// 2D drawing on the Direct3D 12 back end, read from the layer's captured
// draws: the root signature and pipeline states, blend states per mode, the
// topologies, batching, triangles written into the batch, runs kept from
// before a frame, scissor, clears, the texture rule, the vertex ring and the
// refusals of 2D set-up.

#include "d3d12_renderer_fixture.h"

#include "backends/d3d12/d3d12_builtin_shaders.h"
#include "backends/d3d12/d3d12_pipeline_cache.h"
#include "core/view_2d.h"
#include "platform/d3d12/pipeline_state.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace ov::test {
namespace {

namespace layer = detail::d3d12_platform;
using detail::moved_down;
using detail::PrimitiveType;
using detail::Projection2D;
using detail::Vertex2D;

// Each vertex carries its index in x, so a test can read back from the ring which vertices were
// drawn and in what order.
std::vector<Vertex2D> numbered_vertices(std::size_t count) {
    std::vector<Vertex2D> vertices(count);
    for (std::size_t i = 0; i < count; ++i) {
        vertices[i].x = static_cast<float>(i);
        vertices[i].y = 2.0f;
        vertices[i].a = 1.0f;
    }
    return vertices;
}

class D3D12Renderer2D : public D3D12RendererTest {
protected:
    // The screen offset and the injected failures are set through free functions, not through the
    // renderer, so they would outlive this test's renderer and reach the next test. They are reset
    // before the base class tears down, so that no leftover failure strikes there.
    void TearDown() override {
        detail::set_screen_offset(0.0f, 0.0f);
        layer::clear_injected_failures();
        D3D12RendererTest::TearDown();
    }

    // The ASSERT leaves this helper alone: if begin_2d fails, the failure is recorded but the
    // calling test runs on.
    void begin(int width = window_width, int height = window_height) { ASSERT_TRUE(renderer->begin_2d(width, height)); }

    void submit(PrimitiveType type, std::size_t count, std::uint32_t texture = 0) {
        // The vertices die when this helper returns, while the batch may be drawn much later, so
        // the renderer has to take its own copy during the call.
        const std::vector<Vertex2D> vertices = numbered_vertices(count);
        renderer->submit_2d(type, vertices.data(), static_cast<std::int32_t>(count), texture);
    }

    // Draws the frame's work and returns the draws the layer captured.
    std::vector<layer::CapturedWork> present_and_capture() {
        // The frame has to be presented before the capture is read. Work of other kinds, such as
        // clears, is left out, so an index into the result counts draws alone.
        renderer->present();
        std::vector<layer::CapturedWork> draws;
        for (layer::CapturedWork& work : layer::captured_work(context().device)) {
            if (work.kind == layer::CapturedWork::Kind::Draw) draws.push_back(std::move(work));
        }
        return draws;
    }

    std::uint32_t uploaded_texture(int width, int height) {
        const std::uint32_t id = make_texture(width, height);
        const std::vector<std::uint8_t> pixels = patterned_pixels(width, height);
        EXPECT_TRUE(renderer->upload_texture(id, width, height, pixels.data()));
        return id;
    }

    ID3D12Resource* resource_of(std::uint32_t texture) {
        // The pointer is borrowed from the texture table and adds no reference; it is good for
        // comparing while the texture exists.
        return D3D12Probe::textures(*renderer).table.at(texture).resource.Get();
    }

    static ID3D12Resource* sampled(const layer::CapturedWork& draw) {
        // Root parameter 1 is the table with the pixel shader's one shader resource view, so its
        // first descriptor names the texture the draw samples.
        return draw.state.graphics_arguments.at(1).first_descriptor.resource;
    }

    // The vertices a draw read, from the ring (valid until the next frame writes it).
    std::vector<Vertex2D> drawn_vertices(const layer::CapturedWork& draw) {
        const detail::VertexRing& ring = D3D12Probe::objects_2d(*renderer).vertex_ring;
        const D3D12_VERTEX_BUFFER_VIEW& view = draw.state.vertex_buffers.at(0);
        // The view gives a GPU address. Its distance from the start of the buffer is also the
        // distance in the mapped memory, so a view 288 bytes in starts at vertex 9, at 32 bytes a
        // vertex.
        const std::uint64_t offset = view.BufferLocation - ring.buffer->GetGPUVirtualAddress();
        const auto* first = reinterpret_cast<const Vertex2D*>(ring.mapped + offset);
        return {first, first + view.SizeInBytes / sizeof(Vertex2D)};
    }
};

TEST_F(D3D12Renderer2D, SetUpBuildsTheRootSignatureAndThreePipelinesFromTheBuiltInShaders) {
    ASSERT_TRUE(renderer->initialise_2d()) << D3D12Probe::last_error(*renderer);
    // One pipeline for each topology class, all with blend index 0 and one sample; other
    // combinations are built when a draw first needs them.
    EXPECT_EQ(renderer->pipelines_created(), 3u);
    EXPECT_NE(D3D12Probe::objects_2d(*renderer).white_texture, 0u);
    // Capacity counts vertices and Width counts bytes: 1048576 * 32 = 33554432.
    EXPECT_EQ(D3D12Probe::objects_2d(*renderer).vertex_ring.capacity, 1048576u);
    EXPECT_EQ(D3D12Probe::objects_2d(*renderer).vertex_ring.buffer->GetDesc().Width, 33554432u);

    const D3D12_PRIMITIVE_TOPOLOGY_TYPE types[] = {D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE,
                                                   D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE,
                                                   D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT};
    for (std::uint32_t topology = 0; topology < 3; ++topology) {
        SCOPED_TRACE(topology);
        const auto pipeline = layer::pipeline_description(D3D12Probe::default_pipeline(*renderer, topology, 0));
        ASSERT_NE(pipeline, nullptr);
        const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc = pipeline->graphics;
        EXPECT_EQ(desc.PrimitiveTopologyType, types[topology]);
        ASSERT_EQ(desc.InputLayout.NumElements, 3u);
        // The offsets follow from the field sizes: two floats of position take bytes 0 to 7, two
        // of texture coordinate 8 to 15 and four of colour 16 to 31. That makes the 32-byte stride
        // the draws use; a change to Vertex2D has to be matched here.
        const struct {
            const char* name;
            DXGI_FORMAT format;
            UINT offset;
        } elements[] = {{"POSITION", DXGI_FORMAT_R32G32_FLOAT, 0},
                        {"TEXCOORD", DXGI_FORMAT_R32G32_FLOAT, 8},
                        {"COLOR", DXGI_FORMAT_R32G32B32A32_FLOAT, 16}};
        for (UINT i = 0; i < 3; ++i) {
            const D3D12_INPUT_ELEMENT_DESC& element = desc.InputLayout.pInputElementDescs[i];
            EXPECT_STREQ(element.SemanticName, elements[i].name);
            EXPECT_EQ(element.SemanticIndex, 0u);
            EXPECT_EQ(element.Format, elements[i].format);
            EXPECT_EQ(element.AlignedByteOffset, elements[i].offset);
            EXPECT_EQ(element.InputSlot, 0u);
        }
        EXPECT_EQ(desc.NumRenderTargets, 1u);
        EXPECT_EQ(desc.RTVFormats[0], DXGI_FORMAT_R8G8B8A8_UNORM);
        // No depth format, as depth testing is off. A target that has a depth view can still be
        // drawn to, at the price of a warning from the validation layer.
        EXPECT_EQ(desc.DSVFormat, DXGI_FORMAT_UNKNOWN);
        EXPECT_EQ(desc.SampleDesc.Count, 1u);
        EXPECT_EQ(desc.SampleDesc.Quality, 0u);
        // The mask has a bit for each sample, and a sample whose bit is zero is not written; a
        // description left at zero would draw nothing.
        EXPECT_EQ(desc.SampleMask, UINT_MAX);
        // Without culling the winding of a triangle does not matter, so callers may submit
        // vertices in either order, and a flipped sprite still shows.
        EXPECT_EQ(desc.RasterizerState.CullMode, D3D12_CULL_MODE_NONE);
        EXPECT_EQ(desc.RasterizerState.FillMode, D3D12_FILL_MODE_SOLID);
        EXPECT_FALSE(desc.RasterizerState.FrontCounterClockwise);
        EXPECT_TRUE(desc.RasterizerState.DepthClipEnable);
        EXPECT_FALSE(desc.DepthStencilState.DepthEnable);
        EXPECT_FALSE(desc.DepthStencilState.StencilEnable);
        EXPECT_FALSE(desc.BlendState.AlphaToCoverageEnable);
        EXPECT_FALSE(desc.BlendState.IndependentBlendEnable);
        ASSERT_EQ(pipeline->shaders.size(), 2u);
    }

    // Parameter order and registers, as the pipelines were created with.
    const layer::RootSignatureLayout& root =
        layer::pipeline_description(D3D12Probe::default_pipeline(*renderer, 0, 0))->root_signature;
    EXPECT_EQ(root.flags, D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT);
    EXPECT_TRUE(root.static_samplers.empty());
    ASSERT_EQ(root.parameters.size(), 3u);
    EXPECT_EQ(root.parameters[0].type, D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS);
    EXPECT_EQ(root.parameters[0].visibility, D3D12_SHADER_VISIBILITY_VERTEX);
    EXPECT_EQ(root.parameters[0].constants.ShaderRegister, 0u);
    EXPECT_EQ(root.parameters[0].constants.RegisterSpace, 0u);
    // Sixteen 32-bit values hold the 4x4 projection, passed straight in the root arguments with no
    // constant buffer.
    EXPECT_EQ(root.parameters[0].constants.Num32BitValues, 16u);
    const D3D12_DESCRIPTOR_RANGE_TYPE range_types[] = {D3D12_DESCRIPTOR_RANGE_TYPE_SRV,
                                                       D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER};
    // Parameter 0 holds the constants, so the tables start at 1 and range_types is read at i - 1:
    // the texture is parameter 1 and the sampler parameter 2. Both can be register 0, as t and s
    // registers are numbered apart.
    for (std::size_t i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        const layer::RootParameterLayout& table = root.parameters[i];
        EXPECT_EQ(table.type, D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE);
        EXPECT_EQ(table.visibility, D3D12_SHADER_VISIBILITY_PIXEL);
        ASSERT_EQ(table.ranges.size(), 1u);
        EXPECT_EQ(table.ranges[0].RangeType, range_types[i - 1]);
        EXPECT_EQ(table.ranges[0].NumDescriptors, 1u);
        EXPECT_EQ(table.ranges[0].BaseShaderRegister, 0u);
        EXPECT_EQ(table.ranges[0].RegisterSpace, 0u);
        EXPECT_EQ(table.ranges[0].OffsetInDescriptorsFromTableStart, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND);
    }
    // In 32-bit units, 16 constants cost 16 and each descriptor table costs 1, which gives 18 of
    // the 64 that Direct3D 12 allows.
    EXPECT_EQ(root.cost(), 18u);
}

TEST_F(D3D12Renderer2D, EachBlendModeDrawsWithItsBlendState) {
    struct Case {
        BlendMode mode;
        bool premultiplied;
        std::uint64_t index;
        D3D12_BLEND source, destination, alpha_source, alpha_destination;
    };
    // Alpha takes the alpha forms of the colour's factors, as on OpenGL.
    constexpr D3D12_BLEND src_alpha = D3D12_BLEND_SRC_ALPHA, inv_src_alpha = D3D12_BLEND_INV_SRC_ALPHA,
                          one = D3D12_BLEND_ONE;
    // D3D12 does not accept colour factors in the alpha fields, so Multiply has DEST_ALPHA there
    // in place of DEST_COLOR, and Screen has INV_SRC_ALPHA in place of INV_SRC_COLOR. The second
    // and third cases share index 1, as do the two Additive cases index 2, yet each still gets its
    // own draw. The last case returns to the first to show that its pipeline is found again.
    const Case cases[] = {
        {BlendMode::Alpha, false, 0, src_alpha, inv_src_alpha, src_alpha, inv_src_alpha},
        {BlendMode::Alpha, true, 1, one, inv_src_alpha, one, inv_src_alpha},
        {BlendMode::Premultiplied, false, 1, one, inv_src_alpha, one, inv_src_alpha},
        {BlendMode::Additive, false, 2, one, one, one, one},
        {BlendMode::Additive, true, 2, one, one, one, one},
        {BlendMode::Multiply, false, 3, D3D12_BLEND_DEST_COLOR, inv_src_alpha, D3D12_BLEND_DEST_ALPHA, inv_src_alpha},
        {BlendMode::Screen, false, 4, one, D3D12_BLEND_INV_SRC_COLOR, one, inv_src_alpha},
        {BlendMode::Alpha, false, 0, src_alpha, inv_src_alpha, src_alpha, inv_src_alpha},
    };
    begin();
    // Each change of mode or switch flushes the submission before it.
    for (const Case& c : cases) {
        renderer->set_premultiplied_alpha(c.premultiplied);
        renderer->set_blend_mode(c.mode);
        submit(PrimitiveType::Triangles, 3);
    }
    std::vector<ID3D12PipelineState*> expected;
    for (const Case& c : cases) expected.push_back(D3D12Probe::default_pipeline(*renderer, 0, c.index));
    const auto draws = present_and_capture();
    ASSERT_EQ(draws.size(), std::size(cases));
    for (std::size_t i = 0; i < draws.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(draws[i].state.pipeline, expected[i]);
        // Independent blending is off, so entry 0 is the one that applies.
        const D3D12_RENDER_TARGET_BLEND_DESC& blend = draws[i].pipeline->graphics.BlendState.RenderTarget[0];
        EXPECT_TRUE(blend.BlendEnable);
        EXPECT_FALSE(blend.LogicOpEnable);
        EXPECT_EQ(blend.SrcBlend, cases[i].source);
        EXPECT_EQ(blend.DestBlend, cases[i].destination);
        EXPECT_EQ(blend.BlendOp, D3D12_BLEND_OP_ADD);
        EXPECT_EQ(blend.SrcBlendAlpha, cases[i].alpha_source);
        EXPECT_EQ(blend.DestBlendAlpha, cases[i].alpha_destination);
        EXPECT_EQ(blend.BlendOpAlpha, D3D12_BLEND_OP_ADD);
        EXPECT_EQ(blend.RenderTargetWriteMask, D3D12_COLOR_WRITE_ENABLE_ALL);
    }
    // Three at set-up and one for each further blend index; the same mode
    // again reuses its pipeline.
    EXPECT_EQ(renderer->pipelines_created(), 3u + 4u);
}

TEST_F(D3D12Renderer2D, EachPrimitiveTypeDrawsAsItsList) {
    struct Case {
        PrimitiveType type;
        std::size_t count;
        D3D12_PRIMITIVE_TOPOLOGY topology; // UNDEFINED: dropped
        std::vector<float> drawn;          // the x of each vertex drawn (its submitted index)
    };
    // D3D12 has no line loop or triangle fan list, so these are rewritten. A loop of 3 becomes 3
    // segments, or 6 vertices, the last closing back to 0. A fan of 5 becomes 5 - 2 = 3 triangles
    // around vertex 0, or 9 vertices. A loop of 1 has no segment and a fan of 2 no triangle, so
    // neither may leave a draw. The value 7, which matches none of the named types here, is drawn
    // as points.
    const Case cases[] = {
        {PrimitiveType::Points, 2, D3D_PRIMITIVE_TOPOLOGY_POINTLIST, {0, 1}},
        {PrimitiveType::Lines, 4, D3D_PRIMITIVE_TOPOLOGY_LINELIST, {0, 1, 2, 3}},
        {PrimitiveType::LineLoop, 3, D3D_PRIMITIVE_TOPOLOGY_LINELIST, {0, 1, 1, 2, 2, 0}},
        {PrimitiveType::LineLoop, 1, D3D_PRIMITIVE_TOPOLOGY_UNDEFINED, {}},
        {PrimitiveType::Triangles, 3, D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST, {0, 1, 2}},
        {PrimitiveType::TriangleFan, 5, D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST, {0, 1, 2, 0, 2, 3, 0, 3, 4}},
        {PrimitiveType::TriangleFan, 2, D3D_PRIMITIVE_TOPOLOGY_UNDEFINED, {}},
        {static_cast<PrimitiveType>(7), 3, D3D_PRIMITIVE_TOPOLOGY_POINTLIST, {0, 1, 2}},
    };
    begin();
    for (const Case& c : cases) {
        submit(c.type, c.count);
        // Without this flush, neighbours of the same class, such as Lines and LineLoop, could
        // merge into one draw and the cases could not be told apart.
        renderer->flush_2d();
    }
    const auto draws = present_and_capture();
    std::size_t next = 0;
    for (const Case& c : cases) {
        // A dropped case takes no draw, so next stays where it is. The check after the loop then
        // shows that no draw was left over.
        if (c.topology == D3D_PRIMITIVE_TOPOLOGY_UNDEFINED) continue;
        SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(c.type) << " count " << c.count);
        ASSERT_LT(next, draws.size());
        const layer::CapturedWork& draw = draws[next++];
        EXPECT_EQ(draw.state.topology, c.topology);
        EXPECT_EQ(draw.draw.vertex_count, c.drawn.size());
        EXPECT_EQ(draw.draw.instance_count, 1u);
        // The draw's place in the ring is carried by the address of its vertex buffer view, so the
        // start vertex stays 0.
        EXPECT_EQ(draw.draw.start_vertex, 0u);
        EXPECT_EQ(draw.state.vertex_buffers.at(0).StrideInBytes, 32u);
        std::vector<float> xs;
        for (const Vertex2D& v : drawn_vertices(draw)) xs.push_back(v.x);
        EXPECT_EQ(xs, c.drawn);
    }
    EXPECT_EQ(next, draws.size());
}

TEST_F(D3D12Renderer2D, OneTextureMergesUpTo65536VerticesIntoOneDraw) {
    const std::uint32_t texture = uploaded_texture(2, 2);
    begin();
    submit(PrimitiveType::Triangles, 3, texture);
    submit(PrimitiveType::Triangles, 6, texture);
    renderer->flush_2d();
    // This submission reaches the limit by itself. One more vertex would make 65537, so the batch
    // is drawn before the next vertex goes in, although texture and type are the same.
    submit(PrimitiveType::Points, 65536, texture);
    submit(PrimitiveType::Points, 1, texture); // flushes the 65536 first
    const auto draws = present_and_capture();
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].draw.vertex_count, 9u);
    EXPECT_EQ(draws[1].draw.vertex_count, 65536u);
    EXPECT_EQ(draws[2].draw.vertex_count, 1u);
    for (const auto& draw : draws) EXPECT_EQ(sampled(draw), resource_of(texture));
    // Consecutive draws of a frame follow each other in the ring.
    EXPECT_EQ(draws[1].state.vertex_buffers.at(0).BufferLocation,
              draws[0].state.vertex_buffers.at(0).BufferLocation + 9 * 32);
    EXPECT_EQ(draws[2].state.vertex_buffers.at(0).SizeInBytes, 32u);
}

// Every sprite draw begins 2D before it submits: while the view stays, the
// batch goes on (one draw for all), and a new view draws what came before it.
TEST_F(D3D12Renderer2D, Begin2DOfTheSameViewKeepsTheBatchOpen) {
    const std::uint32_t texture = uploaded_texture(2, 2);
    for (int sprite = 0; sprite < 3; ++sprite) {
        begin();
        submit(PrimitiveType::Triangles, 3, texture);
    }
    // The new size changes the projection, which is a root constant shared by a whole draw. The 9
    // vertices already queued have to be drawn with the old one, hence two draws, of 9 and 3.
    begin(window_width / 2, window_height / 2);
    submit(PrimitiveType::Triangles, 3, texture);
    const auto draws = present_and_capture();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].draw.vertex_count, 9u);
    EXPECT_EQ(draws[1].draw.vertex_count, 3u);
}

// Sprite batches write their triangles straight into the batch.
TEST_F(D3D12Renderer2D, TrianglesWrittenIntoTheBatchJoinTheSubmittedOnes) {
    const std::uint32_t texture = uploaded_texture(2, 2);
    // Before begin_2d has opened a frame there is no room to hand out, so callers have to be ready
    // for null. submit_2d differs here: it takes vertices outside a frame and keeps them.
    EXPECT_EQ(renderer->append_2d_triangles(0, texture), nullptr);
    begin();
    submit(PrimitiveType::Triangles, 3, texture);
    const std::vector<Vertex2D> numbered = numbered_vertices(9);
    // The argument counts vertices, not triangles: 6 is room for two triangles. The caller has to
    // fill all of it, since the vertices already belong to the batch.
    Vertex2D* room = renderer->append_2d_triangles(6, texture);
    ASSERT_NE(room, nullptr);
    // Copies vertices 3 to 8 behind the submitted 0 to 2, so a correct merge reads 0 to 8 without
    // a gap or repeat. The room is filled before the next append, which takes another texture and
    // so ends this draw.
    std::copy(numbered.begin() + 3, numbered.end(), room);
    room = renderer->append_2d_triangles(3, 0); // the white texture: a draw of its own
    ASSERT_NE(room, nullptr);
    std::copy(numbered.begin(), numbered.begin() + 3, room);
    const auto draws = present_and_capture();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].state.topology, D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_EQ(sampled(draws[0]), resource_of(texture));
    std::vector<float> xs;
    for (const Vertex2D& v : drawn_vertices(draws[0])) xs.push_back(v.x);
    EXPECT_EQ(xs, (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(draws[1].draw.vertex_count, 3u);
    EXPECT_EQ(sampled(draws[1]), resource_of(D3D12Probe::objects_2d(*renderer).white_texture));
}

TEST_F(D3D12Renderer2D, VerticesFromBeforeTheFrameKeepTheirOwnClassTextureAndBlend) {
    const std::uint32_t first = uploaded_texture(2, 2);
    const std::uint32_t second = uploaded_texture(4, 4);
    // The test rests on no frame being open here. It is checked again after the submissions,
    // because submitting must queue the vertices without opening a frame.
    ASSERT_FALSE(context().frame_open);
    submit(PrimitiveType::Triangles, 3, first);
    submit(PrimitiveType::LineLoop, 2, first);
    submit(PrimitiveType::Triangles, 3, second);
    renderer->set_blend_mode(BlendMode::Additive);
    submit(PrimitiveType::Triangles, 6, second);
    // The mode is set back before anything is drawn. If a run took the blend mode in force at the
    // flush instead of the one at submission, the fourth would come out as Alpha.
    renderer->set_blend_mode(BlendMode::Alpha);
    ASSERT_FALSE(context().frame_open);
    // A new run starts whenever something a draw depends on changes: first the class, from
    // triangles to lines, then class and texture together, then the blend mode alone.
    EXPECT_EQ(D3D12Probe::objects_2d(*renderer).batch.runs().size(), 4u);

    begin(); // the first flush inside a frame
    const auto draws = present_and_capture();
    struct Expected {
        D3D12_PRIMITIVE_TOPOLOGY topology;
        UINT vertices;
        std::uint32_t texture;
        std::uint64_t blend;
    };
    // The loop of 2 vertices is stored as two segments, 0 to 1 and back to 0, hence 4 vertices.
    // The last column is the blend index, 2 for Additive.
    const Expected expected[] = {{D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 3, first, 0},
                                 {D3D_PRIMITIVE_TOPOLOGY_LINELIST, 4, first, 0},
                                 {D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 3, second, 0},
                                 {D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 6, second, 2}};
    ASSERT_EQ(draws.size(), std::size(expected));
    for (std::size_t i = 0; i < draws.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(draws[i].state.topology, expected[i].topology);
        EXPECT_EQ(draws[i].draw.vertex_count, expected[i].vertices);
        EXPECT_EQ(sampled(draws[i]), resource_of(expected[i].texture));
        // The second run holds lines, topology class 1; the others are triangles, class 0.
        EXPECT_EQ(draws[i].state.pipeline, D3D12Probe::default_pipeline(*renderer, i == 1 ? 1 : 0, expected[i].blend));
    }
    EXPECT_TRUE(D3D12Probe::objects_2d(*renderer).batch.empty());
}

TEST_F(D3D12Renderer2D, TheClipRectangleBecomesTheScissorOfTheNextDraw) {
    struct Case {
        detail::ClipRect2D clip;
        float offset_x, offset_y;
        D3D12_RECT scissor;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Left and top round down and right and bottom round up, so partly covered pixels stay in:
    // 10.2 + 30 = 40.2 gives 41, and 20.7 + 40 = 60.7 gives 61. The screen offset is added before
    // rounding: 40.2 + 5 = 45.2 gives 46. Results are clamped to the 960 by 720 view, which brings
    // 1e30 to 960, and NaN ends as 0. An empty rectangle still records its draw, and a disabled
    // one gives the whole view.
    const Case cases[] = {
        {{true, 10.2f, 20.7f, 30.0f, 40.0f}, 0, 0, {10, 20, 41, 61}},
        {{true, 10.2f, 20.7f, 30.0f, 40.0f}, 5, 3, {15, 23, 46, 64}},
        {{true, -5.0f, -5.0f, 2000.0f, 2000.0f}, 0, 0, {0, 0, 960, 720}},
        {{true, 100.0f, 50.0f, 0.0f, 0.0f}, 0, 0, {100, 50, 100, 50}},
        {{true, 1e30f, nan, 5.0f, 5.0f}, 0, 0, {960, 0, 960, 0}},
        {{false, 10.0f, 10.0f, 5.0f, 5.0f}, 0, 0, {0, 0, 960, 720}},
    };
    begin(960, 720);
    for (const Case& c : cases) {
        detail::set_screen_offset(c.offset_x, c.offset_y);
        renderer->set_clip_rect_2d(c.clip);
        submit(PrimitiveType::Triangles, 3);
        // The scissor is state of a whole draw, so the queued vertices are drawn here, before the
        // next case changes the rectangle.
        renderer->flush_2d();
    }
    const auto draws = present_and_capture();
    ASSERT_EQ(draws.size(), std::size(cases));
    for (std::size_t i = 0; i < draws.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(draws[i].state.scissors.size(), 1u);
        const D3D12_RECT& got = draws[i].state.scissors[0];
        EXPECT_EQ(got.left, cases[i].scissor.left);
        EXPECT_EQ(got.top, cases[i].scissor.top);
        EXPECT_EQ(got.right, cases[i].scissor.right);
        EXPECT_EQ(got.bottom, cases[i].scissor.bottom);
        ASSERT_EQ(draws[i].state.viewports.size(), 1u);
        // The offset moves the scissor, while the viewport keeps the full size in each case.
        EXPECT_EQ(draws[i].state.viewports[0].Width, 960.0f);
        EXPECT_EQ(draws[i].state.viewports[0].Height, 720.0f);
    }
}

TEST_F(D3D12Renderer2D, TheProjectionCarriesTheScreenOffsetLikeTheOtherBackEnds) {
    detail::set_screen_offset(8.0f, 6.0f);
    begin(960, 720);
    submit(PrimitiveType::Triangles, 3);
    const auto draws = present_and_capture();
    ASSERT_EQ(draws.size(), 1u);
    const layer::RootArgument& constants = draws[0].state.graphics_arguments.at(0);
    ASSERT_EQ(constants.kind, layer::RootArgument::Kind::Constants);
    ASSERT_EQ(constants.constants.size(), 16u);
    // The translation sits at 12 and 13. An offset of 8 pixels gives 16 / 960 - 1 = -0.98333 in x,
    // and 6 pixels give 1 - 12 / 720 = 0.98333 in y. The y scale is negative because 2D
    // coordinates grow downwards and clip space grows upwards.
    std::array<float, 16> expected{};
    expected[0] = 2.0f / 960.0f;
    expected[5] = -2.0f / 720.0f;
    expected[10] = -1.0f;
    expected[12] = 2.0f * 8.0f / 960.0f - 1.0f;
    expected[13] = 1.0f - 2.0f * 6.0f / 720.0f;
    expected[15] = 1.0f;
    // Moved down by one sub-pixel step (of 8 bits), so that exact ties fall as on OpenGL.
    const Projection2D nudged = moved_down(expected.data(), 1.0f / 256.0f, 720);
    // Root constants are captured as 32-bit integers, so their bits are read back as floats. The
    // comparison is exact, with no tolerance, so the expected values must be computed in a way
    // that rounds the same.
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(std::bit_cast<float>(constants.constants[i]), nudged[i]) << i;
    EXPECT_EQ(draws[0].state.graphics_arguments.at(1).first_descriptor.kind, layer::ViewKind::ShaderResource);
    EXPECT_EQ(draws[0].state.graphics_arguments.at(2).first_descriptor.kind, layer::ViewKind::Sampler);
}

TEST_F(D3D12Renderer2D, AClearDrawsTheQueuedVerticesFirst) {
    begin();
    submit(PrimitiveType::Triangles, 3);
    // The clear is recorded at once, while the triangles are still in the batch. If they were not
    // drawn first, they would land after the clear and stay visible, although they were submitted
    // before it.
    ASSERT_TRUE(renderer->clear_frame(0.0f, 0.5f, 1.0f, 1.0f));
    EXPECT_TRUE(D3D12Probe::objects_2d(*renderer).batch.empty());
    std::vector<std::size_t> order; // 0: draw, 1: clear
    // Reads the open command list before the present, since the order of draw and clear is what
    // counts, and present_and_capture keeps no clears.
    for (const layer::Command& command : layer::recorded_commands(context().command_list)) {
        if (std::holds_alternative<layer::command::Draw>(command)) order.push_back(0);
        if (const auto* clear = std::get_if<layer::command::ClearRenderTarget>(&command)) {
            order.push_back(1);
            EXPECT_EQ(clear->colour, (std::array<float, 4>{0.0f, 0.5f, 1.0f, 1.0f}));
        }
    }
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(present_and_capture().size(), 1u);
}

TEST_F(D3D12Renderer2D, ATextureStillBeingDrawnIntoIsSampledAsWhite) {
    std::uint32_t texture = 0;
    std::uint32_t target = 0;
    ASSERT_TRUE(renderer->create_render_target(8, 8, texture, target));
    std::string error;
    ASSERT_TRUE(renderer->begin_render_target(target, 8, 8, error)) << error;
    begin(8, 8);
    submit(PrimitiveType::Triangles, 3, texture);
    // The flush has to come while the target is still bound. D3D12 does not let a texture be a
    // render target and a shader resource at the same time, so this draw must take the white
    // texture.
    renderer->flush_2d();
    ASSERT_TRUE(renderer->end_render_target(error)) << error;
    begin();
    submit(PrimitiveType::Triangles, 3, texture); // sampleable now
    const auto draws = present_and_capture();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(sampled(draws[0]), resource_of(D3D12Probe::objects_2d(*renderer).white_texture));
    EXPECT_EQ(sampled(draws[1]), resource_of(texture));
}

TEST_F(D3D12Renderer2D, AMultisampledTargetUsesItsSampleGroupAndWarnsOfTheUnusedDepthView) {
    // Passed by reference, so the call can write back another sample count; the check after it
    // makes sure that the rest of the test runs with 4.
    std::int32_t samples = 4;
    std::uint32_t texture = 0;
    std::uint32_t target = 0;
    ASSERT_TRUE(renderer->create_render_target_3d(16, 16, samples, texture, target));
    ASSERT_EQ(samples, 4);
    ASSERT_TRUE(renderer->initialise_2d());
    // Fetched while no multisampled target is bound. The same arguments give another pipeline once
    // the target is begun, because the sample group follows the bound target.
    ID3D12PipelineState* single_sample = D3D12Probe::default_pipeline(*renderer, 0, 0);
    std::string error;
    ASSERT_TRUE(renderer->begin_render_target(target, 16, 16, error)) << error;
    begin(16, 16);
    submit(PrimitiveType::Triangles, 3);
    ID3D12PipelineState* four_samples = D3D12Probe::default_pipeline(*renderer, 0, 0);
    renderer->flush_2d();
    ASSERT_TRUE(renderer->end_render_target(error)) << error;
    const auto draws = present_and_capture();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_NE(four_samples, single_sample);
    EXPECT_EQ(draws[0].state.pipeline, four_samples);
    EXPECT_EQ(draws[0].pipeline->graphics.SampleDesc.Count, 4u);
    // Three from set-up and one for triangles with 4 samples; the other classes of the new sample
    // group are not built ahead.
    EXPECT_EQ(renderer->pipelines_created(), 4u);
    // The 3D target's depth view stays bound for 2D, which ignores it: a
    // warning, never a mismatch of formats or samples.
    const auto messages = layer::validation_messages(context().device);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, layer::MessageKind::Warning);
    EXPECT_NE(messages[0].text.find("depth view is bound"), std::string::npos) << messages[0].text;
    // Takes the expected warning out of the log, so that nothing reading it later meets it.
    layer::clear_device_log(context().device);
}

TEST_F(D3D12Renderer2D, AFullVertexRingDropsTheBatchUntilTheNextFrame) {
    begin();
    // 16 * 65536 = 1048576 vertices, the ring's whole capacity. The last submission must still fit
    // without an error, so the limit itself is allowed.
    for (int i = 0; i < 16; ++i) submit(PrimitiveType::Points, 65536); // fills the ring exactly
    renderer->flush_2d();
    EXPECT_TRUE(D3D12Probe::last_error(*renderer).empty());
    // A single vertex more finds no room. It is dropped with a message and the batch is emptied,
    // so it does not turn up in the next frame, and the 16 draws already recorded are kept.
    submit(PrimitiveType::Points, 1);
    renderer->flush_2d();
    EXPECT_EQ(D3D12Probe::last_error(*renderer),
              "D3D12 2D vertex buffer is full for this frame; some 2D geometry was dropped.");
    EXPECT_TRUE(D3D12Probe::objects_2d(*renderer).batch.empty());
    EXPECT_EQ(present_and_capture().size(), 16u);

    layer::clear_device_log(context().device);
    begin();
    submit(PrimitiveType::Points, 1);
    const auto draws = present_and_capture();
    ASSERT_EQ(draws.size(), 1u);
    // The new frame writes from the start of the ring again, so the lack of room lasts no longer
    // than the frame it arose in.
    EXPECT_EQ(draws[0].state.vertex_buffers.at(0).BufferLocation,
              D3D12Probe::objects_2d(*renderer).vertex_ring.buffer->GetGPUVirtualAddress());
}

TEST_F(D3D12Renderer2D, ShuttingDownInsideAFrameWaitsForThePresent) {
    begin();
    submit(PrimitiveType::Triangles, 3);
    // The open command list already refers to the vertex ring, the pipelines and the textures, and
    // D3D12 needs them alive until the GPU has finished. The call therefore draws what is queued
    // and leaves the release to the present.
    renderer->shutdown_2d();
    EXPECT_TRUE(D3D12Probe::objects_2d(*renderer).batch.empty()); // flushed into the frame
    EXPECT_NE(D3D12Probe::objects_2d(*renderer).white_texture, 0u);
    EXPECT_EQ(present_and_capture().size(), 1u);
    EXPECT_EQ(D3D12Probe::objects_2d(*renderer).white_texture, 0u);
    EXPECT_EQ(D3D12Probe::objects_2d(*renderer).vertex_ring.mapped, nullptr);
    // A later 2D call sets everything up again.
    begin();
    // The count adds up over the renderer's life and does not drop on release: 3 from the first
    // set-up and 3 from the second.
    EXPECT_EQ(renderer->pipelines_created(), 6u);
    EXPECT_NE(D3D12Probe::objects_2d(*renderer).white_texture, 0u);
}

TEST_F(D3D12Renderer2D, FailedSetUpLeavesItsReasonAndIsTriedAgain) {
    struct Case {
        const char* entry_point;
        unsigned skip;
        const char* message;
        std::uint64_t pipelines; // built (and released again) before the failure
    };
    // The cases follow the order of set-up: two shader compilations, root signature, three
    // pipelines, then the vertex buffer and its mapping. The second field is the number of calls
    // that succeed before the failing one, so a skip of 2 fails the third pipeline with 2 already
    // built, and a failure at the buffer comes after all 3.
    const Case cases[] = {
        {"D3DCompile", 0, "Unable to compile the D3D12 built-in shader.", 0},
        {"D3DCompile", 1, "Unable to compile the D3D12 built-in shader.", 0},
        {"D3D12SerializeRootSignature", 0, "Unable to serialize the D3D12 2D root signature.", 0},
        {"ID3D12Device::CreateRootSignature", 0, "Unable to create the D3D12 2D root signature.", 0},
        {"ID3D12Device::CreateGraphicsPipelineState", 0, "Unable to create the D3D12 2D pipeline states.", 0},
        {"ID3D12Device::CreateGraphicsPipelineState", 2, "Unable to create the D3D12 2D pipeline states.", 2},
        {"ID3D12Device::CreateCommittedResource", 0, "Unable to create the D3D12 2D vertex buffer.", 3},
        {"ID3D12Resource::Map", 0, "Unable to map the D3D12 2D vertex buffer.", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entry_point << " after " << c.skip);
        layer::inject_failure(c.entry_point, E_FAIL, c.skip);
        // Pipelines released after a failure remain in the count, so each case is measured from
        // the value before it and not from zero.
        const std::uint64_t created = renderer->pipelines_created();
        EXPECT_FALSE(renderer->initialise_2d());
        EXPECT_EQ(D3D12Probe::last_error(*renderer), c.message);
        // Nothing half-built may be left. A white texture id or a mapped pointer that outlived the
        // failure could make the next call take set-up for done.
        EXPECT_EQ(D3D12Probe::objects_2d(*renderer).white_texture, 0u);
        EXPECT_EQ(D3D12Probe::objects_2d(*renderer).vertex_ring.mapped, nullptr);
        EXPECT_EQ(renderer->pipelines_created(), created + c.pipelines);
        // Disarms a failure that was not used up, which would otherwise strike in the next case.
        layer::clear_injected_failures();
    }
    submit(PrimitiveType::Triangles, 3); // the next call succeeds
    // No frame is open, so the 3 vertices wait in the batch. That they got there shows that
    // submitting ran the set-up again by itself.
    EXPECT_EQ(D3D12Probe::objects_2d(*renderer).batch.vertices().size(), 3u);
    EXPECT_NE(D3D12Probe::objects_2d(*renderer).white_texture, 0u);
}

TEST_F(D3D12Renderer2D, APipelineThatCannotBeBuiltSkipsItsDrawAndIsTriedAgain) {
    begin();
    renderer->set_blend_mode(BlendMode::Additive);
    // Injected after begin, which has already built the three set-up pipelines. The next one to be
    // created is the Additive one, and it is not needed until this batch is drawn.
    layer::inject_failure("ID3D12Device::CreateGraphicsPipelineState", E_OUTOFMEMORY);
    submit(PrimitiveType::Triangles, 3);
    renderer->flush_2d();
    // The batch is emptied though nothing was drawn; kept vertices would have joined the next
    // submission and made 9 instead of 6.
    EXPECT_TRUE(D3D12Probe::objects_2d(*renderer).batch.empty());
    EXPECT_EQ(D3D12Probe::last_error(*renderer), "Unable to create the D3D12 2D pipeline states.");
    EXPECT_EQ(renderer->pipelines_created(), 3u);
    // The injected failure is spent after one call, so this draw asks for the same pipeline again
    // and gets it. A failed pipeline must therefore not be remembered as failed.
    submit(PrimitiveType::Triangles, 6);
    const auto draws = present_and_capture();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].draw.vertex_count, 6u);
    EXPECT_EQ(renderer->pipelines_created(), 4u);
}

TEST_F(D3D12Renderer2D, BeginShader2DRefusesWithoutAGraphicsProgram) {
    // A width or height of zero is refused, and so is a valid size with id 1, for which this test
    // has created no program.
    EXPECT_FALSE(renderer->begin_shader_2d(1, 0, 10));
    EXPECT_FALSE(renderer->begin_shader_2d(1, 10, 0));
    EXPECT_FALSE(renderer->begin_shader_2d(1, 10, 10));
    renderer->present();
}

TEST(D3D12BuiltInShaders, LoadAndCompileWithTheirMessages) {
    const std::string vertex = detail::load_shader("default_2d.vert.hlsl");
    EXPECT_NE(vertex.find("main"), std::string::npos);
    // An unknown name and a null name both give an empty text, so callers can test for empty and
    // need no other error path.
    EXPECT_TRUE(detail::load_shader("no_such_shader.hlsl").empty());
    EXPECT_TRUE(detail::load_shader(nullptr).empty());

    detail::ComPtr<ID3DBlob> code;
    std::string error;
    EXPECT_TRUE(detail::compile_shader(vertex, "vs_5_0", code.GetAddressOf(), error, 0)) << error;
    EXPECT_NE(code, nullptr);
    // GetAddressOf hands out the pointer's address without releasing what it holds. Without this
    // reset the first blob would leak, and the null check at the end would see it instead of the
    // failed call's result.
    code.Reset();
    EXPECT_FALSE(detail::compile_shader("float4 main( : SV_Target {", "ps_5_0", code.GetAddressOf(), error, 0));
    EXPECT_FALSE(error.empty());
    // Broken source makes the compiler write its own text, which has to reach the caller. The
    // fixed message is for a compilation that fails without any, as the injected D3DCompile
    // failures do.
    EXPECT_NE(error, "Unable to compile the D3D12 built-in shader.");
    EXPECT_EQ(code, nullptr);
}

} // namespace
} // namespace ov::test
