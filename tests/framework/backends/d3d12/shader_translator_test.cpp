// GLSL to HLSL 5.1 end to end: the registers, constant buffers and bindings
// the HLSL must carry, every translated stage compiled again by the HLSL
// compiler at its 5.1 profile, and the project's own GLSL (the bloom programs,
// the 2D pair and every GLSL source the test suite hands to shader programs).

#include "backends/d3d12/d3d12_shader_translator.h"
#include "platform/d3d12/hlsl_compile.h"

#include "scratch_files.h"
#include "core/shader_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>

namespace {

using ov::detail::LocationMap;
using ov::detail::TranslatedShader;
using ov::detail::TranslateStage;
using ov::platform::HlslBinding;
using ov::platform::HlslRegisterKind;

// The HLSL profile for each stage; a GLSL fragment shader is a pixel shader there. Every stage has
// a case, and the last return only gives the function a value on the path after the switch.
const char* profile_of(TranslateStage stage) {
    switch (stage) {
    case TranslateStage::Vertex:
        return "vs_5_1";
    case TranslateStage::Fragment:
        return "ps_5_1";
    case TranslateStage::Compute:
        return "cs_5_1";
    }
    return "";
}

// Translates and compiles the HLSL again; fails the test on either step.
ov::platform::HlslCompileOutput translate_and_compile(const std::string& glsl, TranslateStage stage,
                                                      TranslatedShader& shader, const LocationMap* inputs = nullptr,
                                                      std::vector<std::string>* samplers = nullptr) {
    std::string error;
    // EXPECT and not ASSERT, because the ASSERT macros need a function that returns nothing. After
    // a failed translation the compile below is still tried, so one cause can show as two
    // failures.
    EXPECT_TRUE(ov::detail::translate_glsl_to_hlsl(glsl, stage, inputs, samplers, shader, error)) << error << glsl;
    ov::platform::HlslCompileOutput compiled;
    // The translator's own success proves little, since it may write HLSL that the compiler
    // refuses. This compiles with strictness on and returns the bindings found, for the caller to
    // compare.
    EXPECT_TRUE(ov::platform::compile_hlsl(shader.hlsl, "main", profile_of(stage), true, compiled))
        << compiled.log << "\n"
        << shader.hlsl;
    return compiled;
}

// One bound register without its name, so the cases compare where a resource is bound and not what
// it is called in the HLSL.
struct Register {
    HlslRegisterKind kind;
    std::uint32_t index;
    std::uint32_t bytes; // constant buffers only

    bool operator==(const Register&) const = default;
};

// Brings the compiler's bindings into a form that can be compared with a written list.
std::vector<Register> registers(const std::vector<HlslBinding>& bindings) {
    std::vector<Register> out;
    for (const HlslBinding& binding : bindings) {
        // Every resource is expected in register space 0. It is checked here because Register does
        // not keep the space, so a wrong one would be lost afterwards.
        EXPECT_EQ(binding.space, 0u) << binding.name;
        out.push_back({binding.kind, binding.register_index, binding.bytes});
    }
    // The compiler's order must not matter to the tests. Sorting by kind and then by number makes
    // it fixed, so the lists in the table have to be written in that order too: constant buffers
    // first, then t, s and u registers in the order of the enumeration.
    std::sort(out.begin(), out.end(), [](const Register& x, const Register& y) {
        return std::tie(x.kind, x.index) < std::tie(y.kind, y.index);
    });
    return out;
}

constexpr auto cbv = HlslRegisterKind::ConstantBuffer;
constexpr auto srv = HlslRegisterKind::ShaderResource;
constexpr auto smp = HlslRegisterKind::Sampler;
constexpr auto uav = HlslRegisterKind::UnorderedAccess;

// One GLSL source with two kinds of expectation: pieces of text in the HLSL, and the full list of
// registers the compiled result uses.
struct TranslationCase {
    const char* what;
    TranslateStage stage;
    const char* glsl;
    std::vector<const char*> hlsl_has; // texts the HLSL must contain
    std::uint32_t storage_buffer_count;
    std::vector<Register> used; // what the compiled HLSL binds
};

class Translation : public testing::TestWithParam<TranslationCase> {};

TEST_P(Translation, CarriesTheRegistersAndCompiles) {
    const TranslationCase& c = GetParam();
    TranslatedShader shader;
    const ov::platform::HlslCompileOutput compiled = translate_and_compile(c.glsl, c.stage, shader);
    // These are looked for anywhere in the HLSL, because the rest of the text is SPIRV-Cross's to
    // choose.
    for (const char* text : c.hlsl_has)
        EXPECT_NE(shader.hlsl.find(text), std::string::npos) << text << "\n" << shader.hlsl;
    EXPECT_EQ(shader.storage_buffer_count, c.storage_buffer_count);
    // An exact match, so a binding too many fails as well as one that is absent.
    EXPECT_EQ(registers(compiled.bindings), c.used) << c.what;
}

// The sizes are those of the std140 block: a mat4 and a vec4 give 64 + 16 = 80 bytes, and a lone
// float or int is rounded up to 16. The storage count is one more than the highest buffer
// register, not the number of buffers: a single buffer at binding 3 gives 4. The image at 16 + 0
// is not counted. The resources are used in main, since the compiler's list leaves out what a
// shader never touches.
INSTANTIATE_TEST_SUITE_P(
    Stages, Translation,
    testing::Values(
        TranslationCase{
            "vertex block at b12, inputs as TEXCOORDn",
            TranslateStage::Vertex,
            "#version 430 core\nlayout(location = 0) in vec2 aPosition;\nlayout(location = 1) in vec2 aUv;\n"
            "uniform mat4 uProjection;\nuniform vec4 uTint;\nout vec2 vUv;\n"
            "void main() { vUv = aUv; gl_Position = uProjection * vec4(aPosition, 0.0, 1.0) + uTint; }\n",
            {"cbuffer OvParams : register(b12, space0)", ": TEXCOORD0;", ": TEXCOORD1;", "SV_Position"},
            0,
            {{cbv, 12, 80}}},
        TranslationCase{"fragment samplers at t and s of their number, block at b13",
                        TranslateStage::Fragment,
                        "#version 430 core\nin vec2 vUv;\nuniform sampler2D first;\nuniform sampler2D second;\n"
                        "uniform float gain;\nout vec4 colour;\n"
                        "void main() { colour = (texture(first, vUv) + texture(second, vUv)) * gain; }\n",
                        {"register(t0, space0)", "register(s0, space0)", "register(t1, space0)", "register(s1, space0)",
                         "cbuffer OvParams : register(b13, space0)", "SV_Target0"},
                        0,
                        {{cbv, 13, 16}, {srv, 0, 0}, {srv, 1, 0}, {smp, 0, 0}, {smp, 1, 0}}},
        TranslationCase{"compute: storage buffer at its binding, image at 16 + N",
                        TranslateStage::Compute,
                        "#version 430 core\nlayout(local_size_x = 64) in;\n"
                        "layout(std430, binding = 3) buffer Values { uint values[]; };\n"
                        "layout(rgba8, binding = 0) uniform writeonly image2D img;\nuniform int count;\n"
                        "void main() {\n    uint i = gl_GlobalInvocationID.x;\n"
                        "    if (i < uint(count)) values[i] = i * 3u + 1u;\n"
                        "    imageStore(img, ivec2(i, 0), vec4(1.0));\n}\n",
                        {"RWByteAddressBuffer", "register(u3, space0)", "RWTexture2D<unorm float4>",
                         "register(u16, space0)", "register(b13, space0)", "[numthreads(64, 1, 1)]"},
                        4,
                        {{cbv, 13, 16}, {uav, 3, 0}, {uav, 16, 0}}},
        TranslationCase{"a read-only storage buffer is still a u register",
                        TranslateStage::Compute,
                        "#version 450\nlayout(local_size_x = 1) in;\n"
                        "layout(std430, binding = 0) readonly buffer In { float a[]; };\n"
                        "layout(std430, binding = 1) buffer Out { float b[]; };\n"
                        "void main() { b[0] = a[0]; }\n",
                        {"register(u0, space0)", "register(u1, space0)"},
                        2,
                        {{uav, 0, 0}, {uav, 1, 0}}},
        TranslationCase{"no storage: a count of 0",
                        TranslateStage::Fragment,
                        "out vec4 c;\nvoid main() { c = vec4(1.0); }\n",
                        {"SV_Target0"},
                        0,
                        {}}));

TEST(ShaderTranslator, AProgramsStagesMeetAtTheirLocationsAndShareSamplers) {
    std::vector<std::string> samplers;
    TranslatedShader vertex;
    // The vertex stage goes first, as the fragment stage needs both its output locations and the
    // sampler list it has begun. vA and vB take 0 and 1 in the order they are declared, and lut
    // becomes sampler 0.
    translate_and_compile("out vec2 vA;\nout vec4 vB;\nuniform sampler2D lut;\n"
                          "void main() { vA = vec2(0.0); vB = textureLod(lut, vA, 0.0); gl_Position = vB; }\n",
                          TranslateStage::Vertex, vertex, nullptr, &samplers);
    EXPECT_EQ(vertex.output_locations, (LocationMap{{"vA", 0}, {"vB", 1}}));
    TranslatedShader fragment;
    // The inputs are declared in the opposite order to the vertex outputs, and a new sampler
    // stands before the shared one. Numbering by position would therefore connect vB to vA and
    // give image the register of lut.
    translate_and_compile("in vec4 vB;\nin vec2 vA;\nuniform sampler2D image;\nuniform sampler2D lut;\nout vec4 c;\n"
                          "void main() { c = vB + texture(image, vA) + texture(lut, vA); }\n",
                          TranslateStage::Fragment, fragment, &vertex.output_locations, &samplers);
    // The program's list keeps the order in which names were first met over both stages; the
    // fragment's list, checked next, keeps the order of its own declarations.
    EXPECT_EQ(samplers, (std::vector<std::string>{"lut", "image"}));
    EXPECT_EQ(fragment.samplers, (std::vector<std::string>{"image", "lut"}));
    // SPIRV-Cross names the interface by location, so the stages meet.
    EXPECT_NE(fragment.hlsl.find("float4 vB : TEXCOORD1;"), std::string::npos) << fragment.hlsl;
    EXPECT_NE(fragment.hlsl.find("float2 vA : TEXCOORD0;"), std::string::npos) << fragment.hlsl;
    // The texture register is the place in the program's list, 0 for lut and 1 for image, so one
    // bound texture serves both stages.
    EXPECT_NE(fragment.hlsl.find("Texture2D<float4> lut : register(t0, space0);"), std::string::npos);
    EXPECT_NE(fragment.hlsl.find("Texture2D<float4> image : register(t1, space0);"), std::string::npos);
}

TEST(ShaderTranslator, FailuresNameTheirStep) {
    struct Failure {
        TranslateStage stage;
        const char* glsl;
        const char* starts_with;
        const char* mentions;
    };
    // The cases go through the steps in turn: the compile by glslang, the link, and the rewrite.
    // Errors of the rewrite are given as they are, without a "GLSL ..." prefix. The includes case
    // shows that a directive still in the source is refused here; callers have to expand includes
    // first.
    const Failure cases[] = {
        {TranslateStage::Fragment, "out vec4 c;\nvoid main() { c = undeclared_name; }\n",
         "GLSL compile failed: ", "undeclared_name"},
        // The rewritten text has one line more on top: line 2 is reported as 3.
        {TranslateStage::Fragment, "out vec4 c;\nvoid main() { c = oops; }\n", "GLSL compile failed: ", "0:3:"},
        {TranslateStage::Fragment, "#extension GL_GOOGLE_include_directive : require\n#include \"other.glsl\"\n",
         "GLSL compile failed: ", "other.glsl"},
        // Unlocated vertex inputs all take location 0, which glslang refuses.
        {TranslateStage::Vertex, "in vec2 a;\nin vec2 b;\nvoid main() { gl_Position = vec4(a, b); }\n",
         "GLSL compile failed: ", "location"},
        {TranslateStage::Fragment, "void helper() {}\n", "GLSL link failed: ", "entry point"},
        {TranslateStage::Compute, "layout(binding = 9) uniform image2D i;\n",
         "Image binding 9 exceeds the D3D12 limit.", ""},
        {TranslateStage::Fragment, "uniform dmat4 m;\n", "Unsupported uniform type 'dmat4' for 'm'.", ""},
    };
    for (const Failure& c : cases) {
        TranslatedShader shader;
        // Filled beforehand, so the prefix check below also proves that the old text is replaced
        // and not added to.
        std::string error = "stale";
        EXPECT_FALSE(ov::detail::translate_glsl_to_hlsl(c.glsl, c.stage, nullptr, nullptr, shader, error)) << c.glsl;
        // Searching backwards from position 0 can match only at the start, so this is a test for a
        // prefix.
        EXPECT_EQ(error.rfind(c.starts_with, 0), 0u) << error;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
        // After a failure there is no HLSL left that a caller could compile by mistake.
        EXPECT_TRUE(shader.hlsl.empty());
    }
}

// A record may be used again for another shader, so anything left from the last one would give
// wrong offsets or bindings.
TEST(ShaderTranslator, EveryCallStartsFromAnEmptyRecord) {
    TranslatedShader shader;
    // Every field gets a value that the shader below cannot produce. That shader has no uniforms,
    // samplers, varyings, images or buffers, so whatever is found afterwards can only be old.
    shader.hlsl = "old";
    shader.uniforms["old"] = {4, 4};
    shader.uniform_block_size = 64;
    shader.samplers = {"old"};
    shader.output_locations["old"] = 3;
    shader.image_bindings = {7};
    shader.storage_buffer_count = 9;
    std::string error;
    ASSERT_TRUE(ov::detail::translate_glsl_to_hlsl("layout(local_size_x = 1) in;\nvoid main() {}\n",
                                                   TranslateStage::Compute, nullptr, nullptr, shader, error))
        << error;
    EXPECT_TRUE(shader.uniforms.empty());
    EXPECT_EQ(shader.uniform_block_size, 0u);
    EXPECT_TRUE(shader.samplers.empty());
    EXPECT_TRUE(shader.output_locations.empty());
    EXPECT_TRUE(shader.image_bindings.empty());
    EXPECT_EQ(shader.storage_buffer_count, 0u);
    EXPECT_EQ(shader.hlsl.find("old"), std::string::npos);
}

TEST(ShaderTranslator, StorageRegistersCountBelow16Only) {
    struct Count {
        const char* hlsl;
        std::uint32_t expected;
    };
    // The count is the highest u register below 16, plus one. In the third case 15 wins over 2,
    // giving 16, and 20 is left out as an image register. A number too large to be read adds
    // nothing, and t registers are not storage.
    const Count cases[] = {
        {"RWByteAddressBuffer a : register(u3, space0);", 4},
        {"RWTexture2D<float4> i : register(u16, space0);", 0},
        {"a : register(u15, space0); b : register(u2, space0); c : register(u20, space0);", 16},
        {"register(u99999999999999999999", 0},
        {"register(t3, space0)", 0},
    };
    for (const Count& c : cases) {
        TranslatedShader shader;
        // The function reads only the text, so these pieces need not be valid HLSL.
        shader.hlsl = c.hlsl;
        // A value no case expects: the count has to be written even when it is 0.
        shader.storage_buffer_count = 77;
        ov::detail::count_storage_registers(shader);
        EXPECT_EQ(shader.storage_buffer_count, c.expected) << c.hlsl;
    }
    // The other tests in this file need the translator, so a build without it should fail here
    // too.
    EXPECT_TRUE(ov::detail::d3d12_shader_translation_available());
}

std::string read_text(const std::filesystem::path& file) {
    const ov_test::Bytes bytes = ov_test::read_bytes(file);
    // The files read here are test sources, which have text in them, so an empty result is taken
    // as a failed read and not as an empty file.
    EXPECT_FALSE(bytes.empty()) << file;
    return std::string(bytes.begin(), bytes.end());
}

// A shipped GLSL file as the bloom and the 2D layer hand it over: its
// includes expanded.
std::string shipped_glsl(const char* name) {
    const std::filesystem::path file = std::filesystem::path(OV_TEST_SOURCE_DIR) / "data" / "shaders" / "glsl" / name;
    // Reading with the includes expanded is needed: glslang refuses an #include left in the text.
    const std::string text = ov::detail::read_shader_source(file);
    EXPECT_FALSE(text.empty()) << file;
    return text;
}

// The bloom passes and the 2D pair, each a program of a vertex and a fragment
// stage as the program layer translates them.
TEST(ShaderTranslator, TheProjectsOwnProgramsTranslateAndCompile) {
    struct Program {
        const char* vertex;
        const char* fragment;
    };
    // Three of the programs share one vertex shader. It is translated again for each, because the
    // sampler list belongs to a program and has to start empty.
    const Program programs[] = {{"fullscreen.vert", "bright_pass.frag"},
                                {"fullscreen.vert", "blur.frag"},
                                {"fullscreen.vert", "composite.frag"},
                                {"default_2d.vert", "default_2d.frag"}};
    for (const Program& p : programs) {
        // Names the fragment file in a failure, as the vertex file alone would not tell the first
        // three programs apart.
        SCOPED_TRACE(p.fragment);
        std::vector<std::string> samplers;
        TranslatedShader vertex;
        translate_and_compile(shipped_glsl(p.vertex), TranslateStage::Vertex, vertex, nullptr, &samplers);
        EXPECT_TRUE(vertex.uniforms.contains("uProjection"));
        TranslatedShader fragment;
        // Takes the locations and the samplers of the vertex stage just translated, so this must
        // come second; on its own, the fragment stage would number its inputs from 16.
        translate_and_compile(shipped_glsl(p.fragment), TranslateStage::Fragment, fragment, &vertex.output_locations,
                              &samplers);
        // The list covers both stages, so it is enough that one of them reads a texture.
        EXPECT_FALSE(samplers.empty());
    }
}

// Every GLSL raw string of the test suite that starts with a version line is
// handed to a shader program somewhere; each must translate and compile here
// too. The stage follows from what the text uses.
TEST(ShaderTranslator, TheTestSuitesShaderSourcesTranslateAndCompile) {
    const std::filesystem::path tests = std::filesystem::path(OV_TEST_SOURCE_DIR) / "tests";
    // The back ends' own tests hold sources made to be refused.
    const std::filesystem::path own = tests / "framework" / "backends" / "d3d12";
    const std::filesystem::path vulkan = tests / "framework" / "backends" / "vulkan";
    // Finds only raw strings with no delimiter whose version line follows the bracket at once. A
    // source that begins with a line break is passed over.
    const std::string opening = "R\"(#version";
    int translated = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tests)) {
        if (entry.path().extension() != ".cpp" || entry.path().parent_path() == own ||
            entry.path().parent_path() == vulkan) {
            continue;
        }
        const std::string text = read_text(entry.path());
        // The search goes on one character after the last match, so a file with several shaders
        // gives all of them.
        for (std::size_t at = text.find(opening); at != std::string::npos; at = text.find(opening, at + 1)) {
            const std::size_t start = at + 3; // past R"(
            // A raw string without a delimiter ends at the first )" after it, so the same search
            // that the compiler makes finds the end of the GLSL.
            const std::size_t end = text.find(")\"", start);
            // Without this check a missing end would make substr take the whole rest of the file
            // as a shader.
            ASSERT_NE(end, std::string::npos) << entry.path();
            const std::string glsl = text.substr(start, end - start);
            SCOPED_TRACE(entry.path().filename().string() + ":\n" + glsl);
            // The order of the tests matters. A work group size is looked for first, as only
            // compute shaders have one; gl_Position then marks a vertex shader, and what has
            // neither is taken as a fragment shader. The search covers comments too, so a mention
            // of gl_Position in a fragment source would give the wrong stage.
            const TranslateStage stage = glsl.find("local_size") != std::string::npos    ? TranslateStage::Compute
                                         : glsl.find("gl_Position") != std::string::npos ? TranslateStage::Vertex
                                                                                         : TranslateStage::Fragment;
            TranslatedShader shader;
            // Each source is translated alone, with no vertex outputs and no shared samplers,
            // because the text does not tell which shaders belong together.
            translate_and_compile(glsl, stage, shader);
            ++translated;
        }
    }
    // A wrong folder or a changed way of writing the strings would leave the loop with nothing to
    // do, and the test would pass without checking anything. The lower bound prevents that, and
    // leaves room for more sources.
    EXPECT_GE(translated, 8) << "the suite's program sources were not found";
}

} // namespace
