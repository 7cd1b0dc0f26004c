// User shader programs: creation and its refusals, the root signature each
// program gets, uniform writes into the CPU blocks, the sampler rule, which
// program 2D drawing uses, and destruction.

#include "d3d12_program_fixture.h"

#include "platform/d3d12/root_signature.h"

namespace ov::test {
namespace {

using detail::d3d12_platform::RootParameterLayout;
using detail::d3d12_platform::RootSignatureLayout;

// A fragment stage that declares `count` distinct samplers.
std::string fragment_with_samplers(int count) {
    // Every sampler is also read in main, since a compiler may drop one that is declared but not
    // used. For a count of 2 the colour is vec4(0.0) + texture(s0, vTexCoord) + texture(s1,
    // vTexCoord).
    std::string text = "#version 430 core\nin vec2 vTexCoord;\nout vec4 fragColour;\n";
    // The leading zero vector keeps the expression valid for a count of 0 and lets each turn of
    // the loop append in the same way.
    std::string sum = "vec4(0.0)";
    for (int i = 0; i < count; ++i) {
        text += "uniform sampler2D s" + std::to_string(i) + ";\n";
        sum += " + texture(s" + std::to_string(i) + ", vTexCoord)";
    }
    return text + "void main() { fragColour = " + sum + "; }\n";
}

// A constant buffer bound directly in the root signature at register reg of space 0. Its
// visibility depends on the stage: a graphics program's two blocks are each seen by one stage, a
// compute program's by all.
RootParameterLayout root_cbv(UINT reg, D3D12_SHADER_VISIBILITY visibility) {
    RootParameterLayout parameter;
    parameter.type = D3D12_ROOT_PARAMETER_TYPE_CBV;
    parameter.visibility = visibility;
    parameter.descriptor = {reg, 0};
    return parameter;
}

// A table with a single range in register space 0, visible to all stages. The range takes its
// count before its first register, the reverse of this function's arguments.
RootParameterLayout table(D3D12_DESCRIPTOR_RANGE_TYPE type, UINT first, UINT count) {
    RootParameterLayout parameter;
    parameter.type = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    parameter.visibility = D3D12_SHADER_VISIBILITY_ALL;
    parameter.ranges = {{type, count, first, 0, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND}};
    return parameter;
}

TEST_F(D3D12Programs, RootSignaturesHoldOnlyTheParametersTheStagesUse) {
    struct Case {
        const char* name;
        std::uint32_t id;
        RootSignatureLayout expected;
        // The position of each parameter in the root signature, or -1 when the program does not
        // have it.
        std::int32_t vertex_cbv, fragment_cbv, storage, images, srvs, samplers;
    };
    // Graphics programs read vertices through an input layout, which Direct3D 12 allows only with
    // this flag. A compute program has no vertices and expects no flag.
    const auto ia = D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT;
    // Parameters keep one order: vertex block, fragment block, storage buffers, images, textures,
    // samplers. An absent one takes no place, so later indices move down: the textures are
    // parameter 2 in the first case and 3 in the compute case. Samplers have a table of their own
    // because Direct3D 12 does not let them share one with other descriptors.
    const Case cases[] = {
        {"blocks in both stages and two samplers",
         make_program(quad_vertex, two_sampler_fragment),
         {ia,
          {root_cbv(12, D3D12_SHADER_VISIBILITY_VERTEX), root_cbv(13, D3D12_SHADER_VISIBILITY_PIXEL),
           table(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 0, 2), table(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 0, 2)},
          {}},
         0,
         1,
         -1,
         -1,
         2,
         3},
        {"no vertex uniforms: b13 is parameter 0",
         make_program(plain_vertex, tint_fragment),
         {ia, {root_cbv(13, D3D12_SHADER_VISIBILITY_PIXEL)}, {}},
         -1,
         0,
         -1,
         -1,
         -1,
         -1},
        {"nothing to bind", make_program(plain_vertex, bare_fragment), {ia, {}, {}}, -1, -1, -1, -1, -1, -1},
        {"compute: buffers u0-u3, image u16-u17, block visible to all",
         make_compute(full_compute),
         {D3D12_ROOT_SIGNATURE_FLAG_NONE,
          {root_cbv(13, D3D12_SHADER_VISIBILITY_ALL), table(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 0, 4),
           table(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 16, 2), table(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 0, 1),
           table(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 0, 1)},
          {}},
         -1,
         0,
         1,
         2,
         3,
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The programs were made while the array was filled, so a failed creation is caught here,
        // under the name of its case.
        ASSERT_NE(c.id, 0u);
        const detail::ShaderProgram& record = program(c.id);
        // Read back from the finished signature object, so the check covers what was really
        // created and not only the program's record of it.
        const auto layout = detail::d3d12_platform::root_signature_layout(record.root_signature.Get());
        ASSERT_TRUE(layout.has_value());
        EXPECT_TRUE(*layout == c.expected);
        // The comparison above says only that the layouts differ; this one prints the two counts
        // when a parameter is missing or extra.
        EXPECT_EQ(layout->parameters.size(), c.expected.parameters.size());
        // The indices are checked apart from the layout because binding goes through them: a
        // correct signature with a wrong index would still put a view at the wrong parameter.
        EXPECT_EQ(record.vertex_cbv_index, c.vertex_cbv);
        EXPECT_EQ(record.fragment_cbv_index, c.fragment_cbv);
        EXPECT_EQ(record.storage_table_index, c.storage);
        EXPECT_EQ(record.image_table_index, c.images);
        EXPECT_EQ(record.srv_table_index, c.srvs);
        EXPECT_EQ(record.sampler_table_index, c.samplers);
    }
}

TEST_F(D3D12Programs, StoredProgramsStartWithZeroedBlocksAndUnits) {
    const std::uint32_t first = make_program(quad_vertex, two_sampler_fragment);
    const std::uint32_t second = make_compute(full_compute);
    // Each test has a renderer of its own, so the first program it makes gets id 1. Id 0 stands
    // for no program.
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u) << "graphics and compute programs share one id counter";
    const detail::ShaderProgram& record = program(first);
    EXPECT_FALSE(record.compute);
    EXPECT_EQ(record.samplers, (std::vector<std::string>{"source", "bloomTex"}));
    // One unit for each name in samplers, at the same position. Both start at 0, so bloomTex reads
    // unit 0 until it is set.
    EXPECT_EQ(record.sampler_units, (std::vector<std::int32_t>{0, 0}));
    EXPECT_EQ(record.vertex_constants.size(), record.vertex.uniform_block_size);
    EXPECT_EQ(record.fragment_constants, std::vector<std::uint8_t>(record.fragment.uniform_block_size, 0));
    // Graphics pipelines depend on the target and the kind of drawing and are held elsewhere in
    // the record. A compute program needs just one, which exists as soon as the program does.
    EXPECT_TRUE(record.compute_pipeline == nullptr);
    // A stage without loose uniforms still keeps a 16-byte block.
    EXPECT_EQ(program(make_program(plain_vertex, bare_fragment)).vertex_constants.size(), 16u);
    EXPECT_TRUE(program(second).compute);
    EXPECT_TRUE(program(second).compute_pipeline != nullptr);
}

// Each refusal must give a message, set the id to 0 and leave nothing in the program table,
// whichever step turned the program down.
TEST_F(D3D12Programs, CreationRefusalsLeaveTheirMessageAndNoId) {
    const std::string seventeen = "A D3D12 shader supports at most 16 samplers (install dxcompiler.dll for shader "
                                  "model 6 to raise the limit).";
    const std::string glsl_only = "The D3D12 backend accepts GLSL shader sources only.";
    // A compute case passes its only source in vertex and leaves fragment empty.
    struct Case {
        const char* name;
        bool compute;
        detail::ShaderSource vertex;
        detail::ShaderSource fragment;
        std::string message; // empty: any text
    };
    const Case cases[] = {
        {"SPIR-V vertex stage", false, spirv(), glsl(bare_fragment), glsl_only},
        {"SPIR-V fragment stage", false, glsl(plain_vertex), spirv(), glsl_only},
        {"SPIR-V compute stage", true, spirv(), {}, glsl_only},
        {"seventeen samplers", false, glsl(plain_vertex), glsl(fragment_with_samplers(17)), seventeen},
        {"GLSL that does not compile", false, glsl(plain_vertex), glsl("#version 430 core\nvoid main() { x; }\n"),
         "GLSL compile failed: "},
        {"compute GLSL that does not compile",
         true,
         glsl("#version 430 core\nvoid main() { y; }\n"),
         {},
         "GLSL compile failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at a value other than 0, so the check below shows that the failed call itself
        // reset the id.
        std::uint32_t id = 77;
        std::string error;
        const bool made = c.compute ? renderer->create_compute_shader(c.vertex, id, error)
                                    : renderer->create_shader(c.vertex, c.fragment, id, error);
        EXPECT_FALSE(made);
        EXPECT_EQ(id, 0u);
        // Only the beginning is compared, because the compiler's own text follows the prefix of a
        // GLSL error.
        EXPECT_EQ(error.substr(0, c.message.size()), c.message);
        EXPECT_GT(error.size(), c.message.size() - 1);
    }
    EXPECT_TRUE(D3D12Probe::programs(*renderer).table.empty());

    // Standalone modules are refused whatever the source, and unlike the calls above this one
    // leaves the caller's id alone.
    std::uint32_t id = 5;
    std::string error;
    EXPECT_FALSE(renderer->create_shader_module(detail::ShaderStage::Vertex, glsl(plain_vertex), id, error));
    EXPECT_EQ(error, "The D3D12 renderer uses linked GLSL programs rather than standalone shader modules.");
    EXPECT_EQ(id, 5u) << "the id is not touched";

    // Sixteen are the limit; a sampler declared in both stages counts once.
    EXPECT_NE(make_program(plain_vertex, fragment_with_samplers(16)), 0u);
    // The vertex stage reads s0, which the fragment stage declares too. That makes 1 + 16 = 17
    // declarations but 16 distinct names, so the program stays within the limit and lists 16
    // samplers.
    const std::string vertex_sampling = "#version 430 core\nlayout(location = 0) in vec2 aPosition;\n"
                                        "uniform sampler2D s0;\nout vec2 vTexCoord;\nvoid main() {\n"
                                        "    vTexCoord = textureLod(s0, aPosition, 0.0).xy;\n"
                                        "    gl_Position = vec4(aPosition, 0.0, 1.0);\n}\n";
    const std::uint32_t shared = make_program(vertex_sampling, fragment_with_samplers(16));
    ASSERT_NE(shared, 0u);
    EXPECT_EQ(program(shared).samplers.size(), 16u);
}

// Uses no fixture, since the renderer must be one that was created but never initialised. The
// valid sources show that the missing device alone causes the refusal.
TEST(D3D12ProgramsWithoutDevice, CreationNeedsAnInitialisedRenderer) {
    auto renderer = detail::create_d3d12_renderer();
    std::uint32_t id = 3;
    std::string error;
    EXPECT_FALSE(renderer->create_shader(glsl(plain_vertex), glsl(bare_fragment), id, error));
    EXPECT_EQ(error, "The D3D12 device is not ready for shader creation.");
    EXPECT_EQ(id, 0u);
    EXPECT_FALSE(renderer->create_compute_shader(glsl(full_compute), id, error));
    EXPECT_EQ(error, "The D3D12 device is not ready for shader creation.");
}

TEST_F(D3D12Programs, UniformWritesCopyBytesIntoTheStagesThatDeclareTheName) {
    const std::uint32_t id = make_program(quad_vertex, two_sampler_fragment);
    // Sixteen different values, so a float copied to the wrong place shows up by its number.
    const float matrix[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

    // Into the vertex stage only.
    ASSERT_TRUE(renderer->set_shader_mat4(id, "uProjection", matrix));
    // The second argument of block_floats picks the stage: false reads the vertex block, true the
    // fragment block.
    EXPECT_EQ(block_floats(program(id), false, "uProjection", 16), std::vector<float>(matrix, matrix + 16));
    // Into both stages.
    ASSERT_TRUE(renderer->set_shader_float(id, "shared_value", 0.5f));
    // Both stages declare this name, so one call has to write two blocks, each at its own offset.
    EXPECT_EQ(block_floats(program(id), false, "shared_value", 1), std::vector<float>{0.5f});
    EXPECT_EQ(block_floats(program(id), true, "shared_value", 1), std::vector<float>{0.5f});
    // A mat4 into a mat3 fills its three std140 columns.
    ASSERT_TRUE(renderer->set_shader_mat4(id, "turn", matrix));
    // In std140 each column of a mat3 takes 16 bytes, so the uniform spans 3 x 4 = 12 floats. The
    // first 12 of the 16 are copied as they are, with 4, 8 and 12 landing in the padding, and the
    // last column is left out.
    EXPECT_EQ(block_floats(program(id), true, "turn", 12), std::vector<float>(matrix, matrix + 12));
    // Three floats into a vec4 keep its fourth component.
    ASSERT_TRUE(renderer->set_shader_mat4(id, "tint", matrix));
    ASSERT_TRUE(renderer->set_shader_float3(id, "tint", 7, 8, 9));
    // The matrix write left 1, 2, 3, 4 in the vec4. The three floats replace the first three, and
    // the 4 remains.
    EXPECT_EQ(block_floats(program(id), true, "tint", 4), (std::vector<float>{7, 8, 9, 4}));
    // Two values into the first two components; no type check on an int.
    ASSERT_TRUE(renderer->set_shader_float2(id, "tint", -1, -2));
    EXPECT_EQ(block_floats(program(id), true, "tint", 4), (std::vector<float>{-1, -2, 9, 4}));
    ASSERT_TRUE(renderer->set_shader_int2(id, "tint", 0, 0));
    // Zero has the same bits as an integer and as a float, so the block can be read back as floats
    // after an integer write.
    EXPECT_EQ(block_floats(program(id), true, "tint", 4), (std::vector<float>{0, 0, 9, 4}));
    ASSERT_TRUE(renderer->set_shader_int(id, "intensity", 0));
    EXPECT_EQ(block_floats(program(id), true, "intensity", 1), std::vector<float>{0.0f});
}

TEST_F(D3D12Programs, SamplerRuleSetsUnitsInsteadOfUniforms) {
    const std::uint32_t id = make_program(quad_vertex, two_sampler_fragment);
    // A copy rather than a reference, so that it keeps the bytes from before the calls.
    const std::vector<std::uint8_t> block_before = program(id).fragment_constants;
    struct Case {
        const char* name;
        std::int32_t value;
        bool result;
        std::vector<std::int32_t> units;
    };
    // The units carry over from case to case, starting at {0, 0}. Setting bloomTex to 1 gives {0,
    // 1}, then source goes to 0, 31 and -4 while bloomTex keeps its 1. A negative unit is stored
    // unchanged, and the unknown name fails without touching either.
    const Case cases[] = {
        {"bloomTex", 1, true, {0, 1}}, {"source", 0, true, {0, 1}},    {"source", 31, true, {31, 1}},
        {"source", -4, true, {-4, 1}}, {"missing", 2, false, {-4, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.value));
        EXPECT_EQ(renderer->set_shader_int(id, c.name, c.value), c.result);
        EXPECT_EQ(program(id).sampler_units, c.units);
    }
    EXPECT_EQ(program(id).fragment_constants, block_before) << "no uniform was written";
}

TEST_F(D3D12Programs, UniformSettersChooseTheProgramTwoDDrawsWith) {
    // Two programs from the same sources, so that only the id tells which of them is current.
    const std::uint32_t graphics = make_program(plain_vertex, tint_fragment);
    const std::uint32_t other = make_program(plain_vertex, tint_fragment);
    const std::uint32_t compute = make_compute(full_compute);
    const float matrix[16] = {};

    EXPECT_FALSE(renderer->set_shader_float(graphics, "undeclared", 1.0f));
    EXPECT_EQ(D3D12Probe::current_program(*renderer), graphics) << "made current even though the name is unknown";
    // The order of the checks can be seen from outside: a null matrix fails before the program is
    // selected, while a null name, tried next on the same program, fails only after it.
    EXPECT_FALSE(renderer->set_shader_mat4(other, "tint", nullptr));
    EXPECT_EQ(D3D12Probe::current_program(*renderer), graphics) << "a null matrix is refused before anything else";
    EXPECT_FALSE(renderer->set_shader_int(other, nullptr, 1));
    EXPECT_EQ(D3D12Probe::current_program(*renderer), other);
    // The write itself succeeds, but setting a uniform on a compute program does not change the
    // program chosen for 2D drawing.
    EXPECT_TRUE(renderer->set_shader_float(compute, "scale", 2.0f));
    EXPECT_EQ(D3D12Probe::current_program(*renderer), other) << "a compute program never draws 2D";
    EXPECT_FALSE(renderer->set_shader_mat4(999, "tint", matrix));
    EXPECT_FALSE(renderer->set_shader_int(999, "tint", 1));

    EXPECT_FALSE(renderer->use_shader(999));
    // Unlike a uniform setter, an explicit use_shader does make a compute program current. The
    // lookup for 2D drawing then returns null for it.
    EXPECT_TRUE(renderer->use_shader(compute));
    EXPECT_EQ(D3D12Probe::current_program(*renderer), compute);
    EXPECT_EQ(D3D12Probe::current_graphics_program(*renderer), nullptr) << "2D drawing keeps the default pipelines";
    EXPECT_TRUE(renderer->use_shader(graphics));
    // Compares addresses: the lookup must return the entry in the program table itself, not a
    // copy.
    EXPECT_EQ(D3D12Probe::current_graphics_program(*renderer), &D3D12Probe::programs(*renderer).table.at(graphics));
    renderer->stop_shader();
    EXPECT_EQ(D3D12Probe::current_program(*renderer), 0u);

    ASSERT_TRUE(renderer->use_shader(other));
    renderer->destroy_shader(other);
    EXPECT_EQ(D3D12Probe::current_program(*renderer), 0u) << "destroying the current program restores the defaults";
    EXPECT_FALSE(D3D12Probe::programs(*renderer).table.contains(other));
    renderer->destroy_shader(other); // nothing left to destroy
}

TEST_F(D3D12Programs, ProgramsDestroyedInsideAFrameKeepTheirObjectsUntilThePresent) {
    const std::uint32_t compute = make_compute(full_compute);
    // The test's own reference keeps the pipeline valid for the counts below. It ends with the
    // test body, before teardown counts the objects still alive.
    detail::ComPtr<ID3D12PipelineState> pipeline = program(compute).compute_pipeline;
    // Commands recorded in an open frame may still use the program's objects, so destroying it has
    // to park them instead of releasing them at once.
    open_frame();
    renderer->destroy_shader(compute);
    EXPECT_TRUE(D3D12Probe::programs(*renderer).table.empty());
    EXPECT_EQ(retired_count(), 2u) << "the compute pipeline and the root signature";
    // More than one reference means that the renderer still holds the pipeline besides the test.
    EXPECT_GT(detail::d3d12_platform::reference_count(pipeline.Get()), 1u);
    renderer->present();
    EXPECT_EQ(retired_count(), 0u);
    // After the present only the test's reference is left.
    EXPECT_EQ(detail::d3d12_platform::reference_count(pipeline.Get()), 1u);
}

TEST_F(D3D12Programs, DispatchOfAGraphicsProgramIsRefused) {
    const std::uint32_t graphics = make_program(plain_vertex, bare_fragment);
    EXPECT_FALSE(renderer->dispatch_compute(graphics, 1, 1, 1));
    EXPECT_EQ(D3D12Probe::last_error(*renderer), "The shader is not a D3D12 compute program.");
    // An unknown id is refused with the same message as a program of the wrong kind.
    EXPECT_FALSE(renderer->dispatch_compute(12345, 1, 1, 1));
    EXPECT_EQ(D3D12Probe::last_error(*renderer), "The shader is not a D3D12 compute program.");
    // The refusal has to come before the dispatch opens a frame, or a failed call would leave one
    // open.
    EXPECT_FALSE(context().frame_open) << "nothing was recorded";
}

} // namespace
} // namespace ov::test
