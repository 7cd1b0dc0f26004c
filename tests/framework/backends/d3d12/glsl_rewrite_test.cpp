// The line rewrite that turns user GLSL into GLSL 450 with fixed bindings,
// locations and one std140 OvParams block: exact emitted text, layouts,
// locations, samplers, images and refusals.

#include "backends/d3d12/d3d12_shader_translator.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ov::detail::LocationMap;
using ov::detail::TranslatedShader;
using ov::detail::TranslateStage;

// All that one call of the rewrite gives back. It is filled in on failure as well, so a test can
// look at the error and at what was recorded before the refusal.
struct Rewritten {
    bool ok = false;
    std::string text;
    std::string error;
    TranslatedShader shader;
};

// Runs the rewrite alone, with neither glslang nor the HLSL compiler, so sources need not be
// complete shaders. A null inputs means no vertex stage to match, and a null samplers means no
// numbering shared with another stage.
Rewritten rewrite(const std::string& glsl, TranslateStage stage = TranslateStage::Fragment,
                  const LocationMap* inputs = nullptr, std::vector<std::string>* samplers = nullptr) {
    Rewritten r;
    r.ok = ov::detail::preprocess_glsl(glsl, stage, inputs, samplers, r.shader, r.text, r.error);
    return r;
}

// The version line comes from the rewrite itself, not from the source, and with no loose uniform
// no block is written, so its size stays 0.
TEST(GlslRewrite, AnEmptySourceIsJustTheVersion) {
    const Rewritten r = rewrite("");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.text, "#version 450\n");
    EXPECT_EQ(r.shader.uniform_block_size, 0u);
}

// One source and the whole text it must become. The comparison is exact, so blanks, empty lines
// and the final line end count too.
struct LineCase {
    const char* what;
    TranslateStage stage;
    const char* source;
    const char* expected; // the rewritten text
};

class RewrittenText : public testing::TestWithParam<LineCase> {};

TEST_P(RewrittenText, Is) {
    const LineCase& c = GetParam();
    const Rewritten r = rewrite(c.source, c.stage);
    ASSERT_TRUE(r.ok) << c.what << ": " << r.error;
    EXPECT_EQ(r.text, c.expected) << c.what;
}

// Short names for the tables below, where each row states its stage.
constexpr TranslateStage vertex = TranslateStage::Vertex;
constexpr TranslateStage fragment = TranslateStage::Fragment;
constexpr TranslateStage compute = TranslateStage::Compute;

// The version line is put on top and a version line in the source leaves an empty line behind, so
// every source line moves down by exactly one unless a uniform block is inserted. Image bindings
// are moved up by 16, which keeps them apart from the storage buffers: a written binding of 2
// becomes 18, and 1 becomes 17. The other layout qualifiers stay in front of the new set and
// binding.
INSTANTIATE_TEST_SUITE_P(
    Rules, RewrittenText,
    testing::Values(LineCase{"any version line is emptied", fragment, "#version 330 core\nvoid main() {}\n",
                             "#version 450\n\nvoid main() {}\n"},
                    LineCase{"a source without one still starts with 450", fragment, "void main() {}",
                             "#version 450\nvoid main() {}\n"},
                    LineCase{"a version with spaces", fragment, "  #  version 100\n", "#version 450\n\n"},
                    LineCase{"not a version line", fragment, "#versions 1\n", "#version 450\n#versions 1\n"},
                    LineCase{"line ends lose their carriage return", fragment, "out vec4 c;\r\nvoid main() {}\r\n",
                             "#version 450\nlayout(location = 0) out vec4 c;\nvoid main() {}\n"},
                    LineCase{"a sampler loses its precision and comment", fragment, "uniform highp sampler2D tex; // c",
                             "#version 450\nlayout(set = 0, binding = 0) uniform sampler2D tex;\n"},
                    LineCase{"declarations in a structure or function stay", vertex,
                             "struct S {\n    vec4 a;\n};\nvoid f() {\n    out vec2 x;\n}\n",
                             "#version 450\nstruct S {\n    vec4 a;\n};\nvoid f() {\n    out vec2 x;\n}\n"},
                    LineCase{"braces after // do not count", fragment, "// {\nout vec4 c;\n",
                             "#version 450\n// {\nlayout(location = 0) out vec4 c;\n"},
                    LineCase{"a declaration alone in a block comment is rewritten", fragment, "/*\nout vec4 c;\n*/\n",
                             "#version 450\n/*\nlayout(location = 0) out vec4 c;\n*/\n"},
                    LineCase{"a line no rule takes keeps its comment", fragment, "float f; // kept\n",
                             "#version 450\nfloat f; // kept\n"},
                    LineCase{"varyings keep precision and interpolation", vertex, "flat out highp int id; // gone\n",
                             "#version 450\nlayout(location = 0) flat out highp int id;\n"},
                    LineCase{"centroid is no rule's qualifier", vertex, "centroid out vec2 v;\n",
                             "#version 450\ncentroid out vec2 v;\n"},
                    LineCase{"a uniform with an initialiser reaches glslang unchanged", fragment,
                             "uniform float x = 1.0;\n", "#version 450\nuniform float x = 1.0;\n"},
                    LineCase{"an image keeps its format first", compute,
                             "layout(rgba8, binding = 2) uniform writeonly image2D img;\n",
                             "#version 450\nlayout(rgba8,set = 0, binding = 18) uniform writeonly image2D img;\n"},
                    LineCase{"an image with only its binding", compute, "layout(binding = 1) uniform image2D a;\n",
                             "#version 450\nlayout(set = 0, binding = 17) uniform image2D a;\n"},
                    LineCase{"compute varyings take location 0", compute, "in vec2 a;\nout vec2 b;\n",
                             "#version 450\nlayout(location = 0) in vec2 a;\nlayout(location = 0) out vec2 b;\n"},
                    LineCase{"vertex inputs without a location all take 0", vertex, "in vec2 a;\nin vec2 b;\n",
                             "#version 450\nlayout(location = 0) in vec2 a;\nlayout(location = 0) in vec2 b;\n"},
                    LineCase{
                        "a zero count is a plain member", compute, "uniform float a[0];\n",
                        "#version 450\nlayout(std140, set = 0, binding = 13) uniform OvParams {\n    float a;\n};\n"}));

TEST(GlslRewrite, LooseUniformsBecomeOneStd140BlockAtTheFirstOfThem) {
    // The block stands where the first uniform stood, and the lines of the later ones are left
    // empty. The precision of b is dropped on the way into the block.
    const Rewritten r = rewrite("uniform float a;\nvoid f() {}\nuniform mediump vec3 b;\nuniform mat4 c[2];\n");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.text, "#version 450\n"
                      "layout(std140, set = 0, binding = 13) uniform OvParams {\n"
                      "    float a;\n"
                      "    vec3 b;\n"
                      "    mat4 c[2];\n"
                      "};\n"
                      "void f() {}\n"
                      "\n"
                      "\n");
    ASSERT_EQ(r.shader.uniforms.size(), 3u);
    // The offsets follow std140: a fills bytes 0 to 3, b needs a multiple of 16 and goes to 16,
    // ending at 28, and c is rounded up to 32. Two matrices of 64 bytes end at 160, already a
    // multiple of 16, so the block is 160 bytes.
    EXPECT_EQ(r.shader.uniforms.at("a").offset, 0u);
    EXPECT_EQ(r.shader.uniforms.at("a").size, 4u);
    EXPECT_EQ(r.shader.uniforms.at("b").offset, 16u);
    EXPECT_EQ(r.shader.uniforms.at("b").size, 12u);
    EXPECT_EQ(r.shader.uniforms.at("c").offset, 32u);
    EXPECT_EQ(r.shader.uniforms.at("c").size, 128u);
    EXPECT_EQ(r.shader.uniform_block_size, 160u);

    // The vertex block has binding 12 where the other stages have 13, so both blocks of a program
    // can be bound at once. The single float takes 4 bytes, but the block is rounded up to 16.
    const Rewritten v = rewrite("uniform float a;\n", vertex);
    EXPECT_NE(v.text.find("binding = 12) uniform OvParams"), std::string::npos) << v.text;
    EXPECT_EQ(v.shader.uniform_block_size, 16u);
}

// Where one declaration of "x" must land, and how large the whole block becomes.
struct LayoutCase {
    const char* declaration;
    std::uint32_t offset; // of "x", after a leading float
    std::uint32_t size;
    std::uint32_t block;
};

class MemberLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(MemberLayout, FollowsStd140) {
    const LayoutCase& c = GetParam();
    // The leading float takes bytes 0 to 3, so the alignment of x shows in its offset: a float
    // follows at 4, a vec2 moves to 8 and a vec3 to 16. Without it every x would sit at 0.
    const Rewritten r = rewrite(std::string("uniform float lead;\n") + c.declaration + "\n");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.shader.uniforms.at("x").offset, c.offset) << c.declaration;
    EXPECT_EQ(r.shader.uniforms.at("x").size, c.size) << c.declaration;
    EXPECT_EQ(r.shader.uniform_block_size, c.block) << c.declaration;
}

// The block column is the end of x rounded up to 16: a vec3 at 16 ends at 28, giving 32. Matrix
// columns and array elements take 16 bytes each, so mat2 is 2 * 16 = 32, float[3] is 48, and
// mat3[2] is 2 * 48 = 96, ending at 112. The last row shows that an array of one is still an
// array: a vec2 alone has offset 8 and size 8, but here both are 16. It also allows blanks around
// the brackets.
INSTANTIATE_TEST_SUITE_P(
    Types, MemberLayout,
    testing::Values(LayoutCase{"uniform float x;", 4, 4, 16}, LayoutCase{"uniform int x;", 4, 4, 16},
                    LayoutCase{"uniform uint x;", 4, 4, 16}, LayoutCase{"uniform bool x;", 4, 4, 16},
                    LayoutCase{"uniform vec2 x;", 8, 8, 16}, LayoutCase{"uniform ivec2 x;", 8, 8, 16},
                    LayoutCase{"uniform uvec2 x;", 8, 8, 16}, LayoutCase{"uniform bvec2 x;", 8, 8, 16},
                    LayoutCase{"uniform vec3 x;", 16, 12, 32}, LayoutCase{"uniform ivec3 x;", 16, 12, 32},
                    LayoutCase{"uniform uvec3 x;", 16, 12, 32}, LayoutCase{"uniform bvec3 x;", 16, 12, 32},
                    LayoutCase{"uniform vec4 x;", 16, 16, 32}, LayoutCase{"uniform ivec4 x;", 16, 16, 32},
                    LayoutCase{"uniform uvec4 x;", 16, 16, 32}, LayoutCase{"uniform bvec4 x;", 16, 16, 32},
                    LayoutCase{"uniform mat2 x;", 16, 32, 48}, LayoutCase{"uniform mat3 x;", 16, 48, 64},
                    LayoutCase{"uniform mat4 x;", 16, 64, 80}, LayoutCase{"uniform float x[3];", 16, 48, 64},
                    LayoutCase{"uniform vec3 x[2];", 16, 32, 48}, LayoutCase{"uniform mat3 x[2];", 16, 96, 112},
                    LayoutCase{"uniform vec2 x [ 1 ] ;", 16, 16, 32}));

TEST(GlslRewrite, TypesOutsideTheTableAreRefusedByName) {
    struct Refused {
        const char* declaration;
        const char* message;
    };
    // A plain sampler2D is accepted elsewhere in these tests, but an array of them is not, nor is
    // an image without a layout qualifier. The message names the type without the array count.
    const Refused cases[] = {
        {"uniform isampler2D x;", "Unsupported uniform type 'isampler2D' for 'x'."},
        {"uniform sampler2D x[2];", "Unsupported uniform type 'sampler2D' for 'x'."},
        {"uniform image2D x;", "Unsupported uniform type 'image2D' for 'x'."},
        {"uniform Light x;", "Unsupported uniform type 'Light' for 'x'."},
        {"uniform double x;", "Unsupported uniform type 'double' for 'x'."},
        {"uniform mat2x3 x;", "Unsupported uniform type 'mat2x3' for 'x'."},
    };
    for (const Refused& c : cases) {
        // The valid uniform comes first, so the refusal happens with one member already recorded.
        const Rewritten r = rewrite(std::string("uniform float before;\n") + c.declaration + "\n");
        EXPECT_FALSE(r.ok) << c.declaration;
        EXPECT_EQ(r.error, c.message);
        EXPECT_TRUE(r.shader.uniforms.contains("before")) << "members laid out before stay recorded";
    }
}

TEST(GlslRewrite, VertexOutputsSkipEveryWrittenLocation) {
    // The written location 1 is known before any is handed out: b skips it although c is declared
    // later. So a takes 0, b takes 2, and d takes 3, the next one free.
    const Rewritten r = rewrite("out vec2 a;\nout vec2 b;\nlayout(location = 1) out vec2 c;\nout vec2 d;\n", vertex);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.text, "#version 450\nlayout(location = 0) out vec2 a;\nlayout(location = 2) out vec2 b;\n"
                      "layout(location = 1) out vec2 c;\nlayout(location = 3) out vec2 d;\n");
    // Written and assigned locations are both recorded, since the fragment stage looks up its
    // inputs here by name.
    EXPECT_EQ(r.shader.output_locations, (LocationMap{{"a", 0}, {"b", 2}, {"c", 1}, {"d", 3}}));
}

TEST(GlslRewrite, FragmentInputsFollowTheVertexOutputsThenCountFrom16) {
    // Location 3 for c is neither its place in the fragment source nor the next free number, so
    // the test can tell a lookup by name from simple counting.
    const LocationMap vertex_outputs{{"a", 0}, {"c", 3}};
    // a and c are found among the vertex outputs and take 0 and 3. x and y are not, and take 16
    // and 17, clear of the locations found. The fragment's own outputs are counted separately,
    // from 0.
    const Rewritten r = rewrite("in vec2 a;\nin vec2 x;\nsmooth in vec2 c;\nin vec2 y;\nout vec4 o0;\nout vec4 o1;\n",
                                fragment, &vertex_outputs);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.text, "#version 450\nlayout(location = 0) in vec2 a;\nlayout(location = 16) in vec2 x;\n"
                      "layout(location = 3) smooth in vec2 c;\nlayout(location = 17) in vec2 y;\n"
                      "layout(location = 0) out vec4 o0;\nlayout(location = 1) out vec4 o1;\n");
    EXPECT_TRUE(r.shader.output_locations.empty()) << "only the vertex stage records outputs";
}

TEST(GlslRewrite, StagesShareOneSamplerNumbering) {
    // One list for the whole program; the place of a name in it is its binding.
    std::vector<std::string> program;
    const Rewritten v = rewrite("uniform sampler2D shared;\n", vertex, nullptr, &program);
    // The vertex stage has already put "shared" at 0. Here "own" is new and is appended as 1,
    // "shared" is found at 0, and the second "own" finds 1 again. The order of declaration within
    // this stage does not decide the numbers.
    const Rewritten f = rewrite("uniform sampler2D own;\nuniform sampler2D shared;\nuniform sampler2D own;\n", fragment,
                                nullptr, &program);
    ASSERT_TRUE(v.ok && f.ok) << v.error << f.error;
    EXPECT_EQ(f.text, "#version 450\nlayout(set = 0, binding = 1) uniform sampler2D own;\n"
                      "layout(set = 0, binding = 0) uniform sampler2D shared;\n"
                      "layout(set = 0, binding = 1) uniform sampler2D own;\n");
    EXPECT_EQ(program, (std::vector<std::string>{"shared", "own"}));
    // With a shared list the stage's own list is a plain record with repeats. Its positions are
    // therefore not bindings; the program's list has to be used for those.
    EXPECT_EQ(f.shader.samplers, (std::vector<std::string>{"own", "shared", "own"})) << "every declaration";

    // Without a shared list the stage's own list numbers them, once each.
    const Rewritten alone = rewrite("uniform sampler2D a;\nuniform sampler2D b;\nuniform sampler2D a;\n");
    // Here the stage's list is itself the numbering, so a repeated name must not be added: a
    // second "a" at place 2 would break the match between place and binding.
    EXPECT_EQ(alone.shader.samplers, (std::vector<std::string>{"a", "b"}));
    EXPECT_NE(alone.text.find("binding = 0) uniform sampler2D a;\n"
                              "layout(set = 0, binding = 1) uniform sampler2D b;\n"
                              "layout(set = 0, binding = 0) uniform sampler2D a;"),
              std::string::npos)
        << alone.text;
}

TEST(GlslRewrite, StorageImageNumbers) {
    // The three ways an image can state its binding: not at all, alone, and in front of a format.
    // In the third the binding is cut out wherever it stands, which leaves the blank after its
    // comma in the text, and 5 becomes 16 + 5 = 21.
    const Rewritten r = rewrite("layout(rgba8) uniform image2D first;\nlayout(binding = 0) uniform image2D second;\n"
                                "layout(binding = 5, rgba8) uniform readonly image2D third;\n",
                                compute);
    ASSERT_TRUE(r.ok) << r.error;
    // The unbound image takes N = 0 from the still empty list, as the
    // explicit binding 0 does: both end at 16.
    EXPECT_EQ(r.text, "#version 450\nlayout(rgba8,set = 0, binding = 16) uniform image2D first;\n"
                      "layout(set = 0, binding = 16) uniform image2D second;\n"
                      "layout( rgba8,set = 0, binding = 21) uniform readonly image2D third;\n");
    // The list holds the numbers before 16 is added, and each only once: first and second share 0.
    EXPECT_EQ(r.shader.image_bindings, (std::vector<std::uint32_t>{0, 5}));

    // 8 is the first number refused. The digits are read as decimal, so "08" is eight as well, and
    // the message shows it without its zero.
    const char* too_high[] = {"layout(binding = 8) uniform image2D x;\n", "layout(binding = 08) uniform image2D x;\n"};
    for (const char* source : too_high) {
        const Rewritten refused = rewrite(source, compute);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.error, "Image binding 8 exceeds the D3D12 limit.");
    }
    // This number does not fit in 32 bits. It must be refused by its true value, not wrapped into
    // one that might pass the limit.
    const Rewritten huge = rewrite("layout(binding = 99999999999) uniform image2D x;\n", compute);
    EXPECT_EQ(huge.error, "Image binding 99999999999 exceeds the D3D12 limit.");

    // Bindings 0 to 8 make nine images; the last one has the refused number 8, so the whole source
    // fails.
    std::string nine;
    for (int i = 0; i < 9; ++i)
        nine += "layout(binding = " + std::to_string(i) + ") uniform image2D i" + std::to_string(i) + ";\n";
    EXPECT_FALSE(rewrite(nine, compute).ok);
}

TEST(GlslRewrite, TheSameUniformInBothStagesHasItsOwnOffsetInEach) {
    // Each stage has a block of its own. In the vertex stage tint comes first, at 0; in the
    // fragment stage gain fills bytes 0 to 3 and the vec4 moves up to 16. Code that sets a uniform
    // must therefore look up its offset once for each stage.
    const Rewritten v = rewrite("uniform vec4 tint;\n", vertex);
    const Rewritten f = rewrite("uniform float gain;\nuniform vec4 tint;\n", fragment);
    EXPECT_EQ(v.shader.uniforms.at("tint").offset, 0u);
    EXPECT_EQ(f.shader.uniforms.at("tint").offset, 16u);
}

TEST(GlslRewrite, HostileLinesFailCleanly) {
    // Far longer than any declaration: left as written, no rule tried.
    const std::string long_name = "uniform float " + std::string(100000, 'a') + ";";
    // The second line is as long as the first, but nearly all of it is comment. It is still
    // rewritten, so the length that counts is the one left after the comment is cut. The first
    // line passes through whole, and no block is written for it.
    const Rewritten r = rewrite(long_name + "\nout vec4 c; //" + std::string(100000, '/') + "\n");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.text, "#version 450\n" + long_name + "\nlayout(location = 0) out vec4 c;\n");

    // Each fails for a reason of its own. The first count does not fit in 64 bits. The second
    // does, but 268435456 * 16 is 2^32, which would wrap to a size of 0 in 32 bits. The third is
    // the largest 32-bit count, times 64 bytes.
    const char* too_large[] = {"uniform float a[99999999999999999999];", "uniform vec4 a[268435456];",
                               "uniform mat4 a[4294967295];"};
    for (const char* source : too_large) {
        const Rewritten refused = rewrite(source);
        EXPECT_FALSE(refused.ok) << source;
        EXPECT_EQ(refused.error, "Uniform 'a' does not fit in the uniform block.") << source;
    }
}

TEST(GlslRewrite, HelpersOfTheRewrite) {
    // The cut is made at the first // and leaves the blank before it, so callers get trailing
    // space back.
    EXPECT_EQ(ov::detail::strip_comment("a; // b // c"), "a; ");
    EXPECT_EQ(ov::detail::strip_comment("no comment"), "no comment");
    ov::detail::TypeLayout layout;
    // Three columns of 16 bytes each give 48, not the 36 of nine packed floats.
    ASSERT_TRUE(ov::detail::scalar_or_vector_layout("mat3", layout));
    EXPECT_EQ(layout.size, 48u);
    EXPECT_EQ(layout.alignment, 16u);
    // A type the table does not hold is reported by the return value.
    EXPECT_FALSE(ov::detail::scalar_or_vector_layout("dvec2", layout));
}

} // namespace
