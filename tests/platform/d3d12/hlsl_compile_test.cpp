// The HLSL compile helper: every profile, failures with glslang's log, the
// reflected registers and constant-buffer sizes, strictness, and several
// threads at once.

#include "platform/d3d12/hlsl_compile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

using ov::platform::compile_hlsl;
using ov::platform::HlslBinding;
using ov::platform::HlslCompileOutput;
using ov::platform::HlslRegisterKind;

// The first word of a SPIR-V module, as read in the right byte order. A byte-swapped module would
// start with 0x03022307 and not match.
constexpr std::uint32_t spirv_magic = 0x07230203;

const char* const vertex_source = R"(
cbuffer Frame : register(b0) { float4x4 transform; };
float4 main(float3 position : POSITION) : SV_Position { return mul(transform, float4(position, 1.0)); }
)";

// Uses one texture and one sampler, so it yields two bindings where the vertex and compute sources
// yield one each. The profile test recognises it by its address, so pass this constant itself, not
// a copy of the text.
const char* const pixel_source = R"(
Texture2D image : register(t0);
SamplerState filter : register(s0);
float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target { return image.Sample(filter, uv); }
)";

const char* const compute_source = R"(
RWByteAddressBuffer values : register(u0);
[numthreads(8, 1, 1)]
void main(uint3 id : SV_DispatchThreadID) { values.Store(id.x * 4, id.x); }
)";

struct ProfileCase {
    const char* profile;
    const char* source;
};

class Profiles : public testing::TestWithParam<ProfileCase> {};

// Runs once for each pair in the Targets list below. The fatal checks come first because the later
// ones index into the output, and the log is streamed so that a failed compile explains itself.
TEST_P(Profiles, CompileToSpirv) {
    HlslCompileOutput output;
    ASSERT_TRUE(compile_hlsl(GetParam().source, "main", GetParam().profile, true, output)) << output.log;
    // A SPIR-V header is five words long, so more than five means that at least one instruction
    // follows it. This also makes reading word 0 below valid.
    ASSERT_GT(output.spirv.size(), 5u);
    EXPECT_EQ(output.spirv[0], spirv_magic);
    // Compares pointers, not text: 1 + 1 for the texture and sampler of the pixel source, 1 + 0
    // for the others. A new source with another number of resources needs its own count here.
    EXPECT_EQ(output.bindings.size(), 1u + (GetParam().source == pixel_source ? 1u : 0u));
}

INSTANTIATE_TEST_SUITE_P(Targets, Profiles,
                         testing::Values(ProfileCase{"vs_5_0", vertex_source}, ProfileCase{"vs_5_1", vertex_source},
                                         ProfileCase{"ps_5_0", pixel_source}, ProfileCase{"ps_5_1", pixel_source},
                                         ProfileCase{"cs_5_0", compute_source}, ProfileCase{"cs_5_1", compute_source}));

TEST(HlslCompile, FailuresCarryTheReason) {
    struct Failure {
        const char* source;
        const char* entry;
        const char* profile;
        const char* mentions;
    };
    // The rows cover errors in the source, an entry point that doesn't exist, profiles that are
    // refused by name (the empty one too), an include when no handler is passed, and a register
    // space under a 5.0 profile.
    const Failure cases[] = {
        {"float4 main() : SV_Target { return undefined_thing(1); }", "main", "ps_5_0", "undefined_thing"},
        {"float4 main() : SV_Target { return 1 }", "main", "ps_5_0", "ERROR"},
        {pixel_source, "missing", "ps_5_0", "'missing' : entry point not found."},
        {pixel_source, "main", "gs_5_0", "Unsupported target profile 'gs_5_0'."},
        {pixel_source, "main", "ps_4_0", "Unsupported target profile 'ps_4_0'."},
        {pixel_source, "main", "", "Unsupported target profile ''."},
        {"#include \"common.hlsl\"\nfloat4 main() : SV_Target { return 0; }", "main", "ps_5_0", "common.hlsl"},
        {"Texture2D image : register(t0, space1);\nSamplerState s;\n"
         "float4 main(float2 uv : TEXCOORD0) : SV_Target { return image.Sample(s, uv); }",
         "main", "ps_5_0", "'image' : register spaces need a shader model 5.1 profile, not ps_5_0."},
    };
    for (const Failure& c : cases) {
        HlslCompileOutput output;
        // Filled beforehand so that the emptiness check below proves a failed compile clears old
        // words, rather than just leaving an untouched vector empty.
        output.spirv = {1, 2, 3};
        EXPECT_FALSE(compile_hlsl(c.source, c.entry, c.profile, true, output)) << c.source;
        EXPECT_NE(output.log.find(c.mentions), std::string::npos) << output.log;
        EXPECT_TRUE(output.spirv.empty());
        EXPECT_TRUE(output.bindings.empty());
    }
}

// What a root signature is checked against: every used resource with its
// class, register, space, count and constant-buffer size.
TEST(HlslCompile, ReflectionListsTheUsedRegisters) {
    const char* const source = R"(
cbuffer Frame : register(b0) { float4x4 m; float3 a; float b; };
cbuffer Loose { float4 c; };
cbuffer Unused : register(b7) { float4 never; };
Texture2D placed : register(t2, space1);
Texture2D unplaced[2];
SamplerState filter;
StructuredBuffer<float4> structured : register(t5);
RWStructuredBuffer<float4> written : register(u1);
ByteAddressBuffer raw : register(t6);
Buffer<float4> typed : register(t7);
RWTexture2D<float4> image : register(u3);
float4 main(float4 p : SV_Position) : SV_Target {
    written[0] = structured[0] + typed[0];
    image[uint2(0, 0)] = c;
    return placed.Sample(filter, p.xy) * c + mul(m, p) + a.xyzz * b + unplaced[1].Sample(filter, p.xy) +
           asfloat(raw.Load(0));
}
)";
    HlslCompileOutput output;
    // Needs the 5.1 profile because one texture sits in space1, which ps_5_0 refuses.
    ASSERT_TRUE(compile_hlsl(source, "main", "ps_5_1", true, output)) << output.log;
    struct Expected {
        const char* name;
        HlslRegisterKind kind;
        // For an array this is its first register, and the count below says how many follow on
        // from it.
        std::uint32_t index;
        std::uint32_t space;
        std::uint32_t count;
        // Zero for everything but constant buffers. Frame takes 64 for the matrix, 12 for the
        // float3 and 4 for the float that fills the same 16-byte row, giving 80.
        std::uint32_t bytes;
    };
    const Expected expected[] = {
        {"Frame", HlslRegisterKind::ConstantBuffer, 0, 0, 1, 80},
        {"Loose", HlslRegisterKind::ConstantBuffer, 1, 0, 1, 16}, // the lowest free b register
        {"placed", HlslRegisterKind::ShaderResource, 2, 1, 1, 0},
        {"unplaced", HlslRegisterKind::ShaderResource, 0, 0, 2, 0}, // t0-t1 are free in space 0
        {"filter", HlslRegisterKind::Sampler, 0, 0, 1, 0},
        {"structured", HlslRegisterKind::ShaderResource, 5, 0, 1, 0},
        {"written", HlslRegisterKind::UnorderedAccess, 1, 0, 1, 0},
        {"raw", HlslRegisterKind::ShaderResource, 6, 0, 1, 0},
        {"typed", HlslRegisterKind::ShaderResource, 7, 0, 1, 0},
        {"image", HlslRegisterKind::UnorderedAccess, 3, 0, 1, 0},
    };
    // Together with the lookup of each distinct name below, an equal size shows that nothing extra
    // was reported.
    EXPECT_EQ(output.bindings.size(), std::size(expected)) << "the unused constant buffer is left out";
    for (const Expected& e : expected) {
        // Looked up by name, so the test doesn't depend on the order in which bindings are
        // reported.
        const auto found = std::find_if(output.bindings.begin(), output.bindings.end(),
                                        [&](const HlslBinding& b) { return b.name == e.name; });
        // Must be fatal, as the lines below dereference the iterator.
        ASSERT_NE(found, output.bindings.end()) << e.name;
        EXPECT_EQ(found->kind, e.kind) << e.name;
        EXPECT_EQ(found->register_index, e.index) << e.name;
        EXPECT_EQ(found->space, e.space) << e.name;
        EXPECT_EQ(found->count, e.count) << e.name;
        EXPECT_EQ(found->bytes, e.bytes) << e.name;
    }
}

// The fixed textures hold t0, t2 and t4-t5. The single texture fits the gap at t1, but the array
// of four doesn't fit at t3 alone, so it goes to t6-t9.
TEST(HlslCompile, UnplacedResourcesTakeTheLowestGapThatHoldsThem) {
    const char* const source = R"(
Texture2D first : register(t0);
Texture2D second;
Texture2D wide[4];
Texture2D third : register(t2);
Texture2D sized[] : register(t4);
SamplerState filter : register(s4);
float4 main(float2 uv : TEXCOORD0) : SV_Target {
    return first.Sample(filter, uv) + second.Sample(filter, uv) + third.Sample(filter, uv) +
           wide[3].Sample(filter, uv) + sized[1].Sample(filter, uv);
}
)";
    HlslCompileOutput output;
    ASSERT_TRUE(compile_hlsl(source, "main", "ps_5_1", true, output)) << output.log;
    const auto register_of = [&](const char* name) {
        const auto found = std::find_if(output.bindings.begin(), output.bindings.end(),
                                        [&](const HlslBinding& b) { return b.name == name; });
        // A fatal assertion can't be used in a lambda that returns a value, so a missing name is
        // recorded here and ~0u is returned, which matches no expected register.
        EXPECT_NE(found, output.bindings.end()) << name;
        return found == output.bindings.end() ? ~0u : found->register_index;
    };
    EXPECT_EQ(register_of("second"), 1u);
    // glslang sizes the unsized array by its highest index: t4-t5.
    EXPECT_EQ(register_of("wide"), 6u);
    // Sampler registers are numbered apart from textures, so s4 doesn't clash with the array at
    // t4.
    EXPECT_EQ(register_of("filter"), 4u);
}

// glslang allows no stricter rules than its own; without strictness it also
// takes Direct3D 9 samplers, which bind a texture and a sampler register.
TEST(HlslCompile, StrictnessDecidesHowLegacySamplersBind) {
    const char* const legacy = "sampler2D s;\nfloat4 main(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(s, uv); }";
    HlslCompileOutput relaxed;
    ASSERT_TRUE(compile_hlsl(legacy, "main", "ps_5_0", false, relaxed)) << relaxed.log;
    // Stops the test before the indexing below if an entry is missing. Unlike the reflection test,
    // this one fixes the order: sampler first, then texture.
    ASSERT_EQ(relaxed.bindings.size(), 2u);
    EXPECT_EQ(relaxed.bindings[0].kind, HlslRegisterKind::Sampler);
    EXPECT_EQ(relaxed.bindings[1].kind, HlslRegisterKind::ShaderResource);

    HlslCompileOutput strict;
    // Strict mode still compiles this source; the difference lies in the bindings, where only the
    // sampler is reported.
    ASSERT_TRUE(compile_hlsl(legacy, "main", "ps_5_0", true, strict)) << strict.log;
    ASSERT_EQ(strict.bindings.size(), 1u);
    EXPECT_EQ(strict.bindings[0].kind, HlslRegisterKind::Sampler);
}

TEST(HlslCompile, SeveralThreadsCompileAtOnce) {
    constexpr int threads = 4;
    // One element per thread, sized before any thread starts so that nothing reallocates. The
    // elements are int because std::vector<bool> packs its flags into shared words, and
    // neighbouring writes would race.
    std::vector<int> compiled(threads, 0);
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        // The index is captured by value since the loop goes on changing it, while the vector is
        // shared by reference and must outlive the threads.
        workers.emplace_back([&compiled, i] {
            HlslCompileOutput output;
            compiled[static_cast<std::size_t>(i)] = compile_hlsl(pixel_source, "main", "ps_5_1", true, output) ? 1 : 0;
        });
    }
    // Joining makes each thread's write visible to the comparison below, and a std::thread
    // destroyed while still joinable would terminate the process.
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(compiled, std::vector<int>(threads, 1));
}

} // namespace
