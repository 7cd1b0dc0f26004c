// The sky and the mesh lighting as the GLSL and the HLSL programs compute
// them: each dialect's files, as the back ends read them, compiled to SPIR-V
// (the GLSL as the Vulkan back end compiles user programs, the HLSL as the
// Direct3D 12 layer's D3DCompile does) and run as compute programs on sample
// inputs, give the same numbers. The code both read (glsl/sky_shading.glsl,
// glsl/lighting_model.glsl) is checked through the HLSL names it is given;
// the fog, written apart in each, is checked for the same answer.

#include "compute_run.h"

#include "platform/d3d12/hlsl_compile.h"
#include "backends/vulkan/vulkan_glsl_compiler.h"
#include "core/glsl_file.h"
#include "core/shader_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Both dialects run on one device: only the compilers' choices of
// instruction order may part them.
constexpr float relative_tolerance = 1e-4f;

// Bindings of the programs below: the programs' own constant blocks take the
// first, the samples and the results these.
constexpr std::uint32_t sample_binding = 8;
constexpr std::uint32_t result_binding = 9;

std::string d3d_source(const char* name) {
    const std::filesystem::path relative = std::filesystem::path("d3d") / name;
    return ov::detail::read_shader_source(ov::detail::find_shader_root(relative) / relative);
}

std::string glsl_source(const char* name) {
    return ov::detail::load_glsl_shader(name);
}

std::vector<std::uint32_t> glsl_program(const std::string& text) {
    std::vector<std::uint32_t> words;
    std::string error;
    EXPECT_TRUE(ov::detail::compile_glsl_to_spirv(ov::detail::ShaderStage::Compute, text, words, error)) << error;
    return words;
}

std::vector<std::uint32_t> hlsl_program(const std::string& text) {
    ov::platform::HlslCompileOutput output;
    EXPECT_TRUE(ov::platform::compile_hlsl(text, "main", "cs_5_0", true, output)) << output.log;
    return output.spirv;
}

// The results binding's values after running `spirv` once per sample.
std::vector<float> run(const std::vector<std::uint32_t>& spirv, std::vector<ov_test::ComputeBuffer> buffers,
                       std::uint32_t samples) {
    EXPECT_TRUE(ov_test::run_compute(spirv, samples, buffers)) << "a Vulkan call failed (standard error says which)";
    return buffers.back().values;
}

// Same numbers within relative_tolerance, and not all zero (a program that
// wrote nothing would agree with another).
void expect_same(const std::vector<float>& glsl, const std::vector<float>& hlsl, std::size_t per_sample) {
    ASSERT_EQ(glsl.size(), hlsl.size());
    float largest = 0.0f;
    for (std::size_t i = 0; i < glsl.size(); ++i) {
        ASSERT_TRUE(std::isfinite(glsl[i])) << i;
        const float scale = std::max(1.0f, std::abs(glsl[i]));
        EXPECT_NEAR(glsl[i], hlsl[i], relative_tolerance * scale)
            << "sample " << i / per_sample << ", value " << i % per_sample;
        largest = std::max(largest, std::abs(glsl[i]));
    }
    EXPECT_GT(largest, 0.01f);
}

void put(std::vector<float>& to, std::size_t at, std::array<float, 4> v) {
    std::copy(v.begin(), v.end(), to.begin() + static_cast<std::ptrdiff_t>(at));
}

std::array<float, 3> normalised(float x, float y, float z) {
    const float length = std::sqrt(x * x + y * y + z * z);
    return {x / length, y / length, z / length};
}

// ---- the sky

constexpr std::size_t sky_vectors = 28;
constexpr float sky_aspect_tan = 1.3333f * 0.5774f;
constexpr float sky_tan = 0.5774f;

// An Earth-like sky looking north, the sun ahead and up, one cloud layer.
std::vector<float> sky_block(bool physical) {
    std::vector<float> sky(sky_vectors * 4, 0.0f);
    const auto sun = normalised(0.3f, 0.5f, -0.8f);
    put(sky, 0, {1.0f, 0.0f, 0.0f, sky_aspect_tan});
    put(sky, 4, {0.0f, 1.0f, 0.0f, sky_tan});
    put(sky, 8, {0.0f, 0.0f, -1.0f, physical ? 1.0f : 0.0f});
    put(sky, 12, {sun[0], sun[1], sun[2], physical ? 20.0f : 1.0f});
    put(sky, 16, {0.0f, 1.0f, 0.0f, 100.0f});             // world up, altitude
    put(sky, 20, {0.2f, 0.4f, 0.8f, 0.99998f});           // zenith, sun disc
    put(sky, 24, {0.7f, 0.8f, 0.9f, 0.76f});              // horizon, Mie g
    put(sky, 28, {5.8e-6f, 13.5e-6f, 33.1e-6f, 8000.0f}); // Rayleigh
    put(sky, 32, {21e-6f, 1200.0f, 6360e3f, 60e3f});      // Mie, planet, atmosphere
    put(sky, 36, {10.0f, 0.0f, 20.0f, 0.0f});             // world offset
    put(sky, 40, {0.3f, 0.3f, 0.3f, 0.0f});               // ground albedo
    put(sky, 44, {1.0f, 0.95f, 0.9f, 0.0f});              // sun colour
    put(sky, 48, {2000.0f, 0.5f, 0.8f, 1500.0f});         // cloud layer 0
    put(sky, 52, {0.2f, 30.0f, 40.0f, 300.0f});
    put(sky, 56, {0.01f, 0.5f, 3.0f, 0.4f});
    put(sky, 60, {1.5f, 1.0f, 0.5f, 0.0f});
    return sky;
}

// A grid over the view, below the horizon too, and the sun's own place.
std::vector<float> sky_samples() {
    std::vector<float> samples;
    constexpr int steps = 6;
    for (int y = 0; y < steps; ++y) {
        for (int x = 0; x < steps; ++x) {
            const float step = 2.0f / static_cast<float>(steps - 1);
            samples.insert(samples.end(),
                           {-1.0f + step * static_cast<float>(x), -1.0f + step * static_cast<float>(y), 0.0f, 0.0f});
        }
    }
    const auto sun = normalised(0.3f, 0.5f, -0.8f);
    samples.insert(samples.end(), {sun[0] / -sun[2] / sky_aspect_tan, sun[1] / -sun[2] / sky_tan, 0.0f, 0.0f});
    return samples;
}

// The start of each GLSL program below, which are pieces around the shader
// files rather than whole programs (kept apart from the sources other tests
// translate whole).
const std::string glsl_compute_start = "#version 450\nlayout(local_size_x = 1) in;\n";

const char* const glsl_sky_head = R"(
layout(std140, binding = 0) uniform Sky { vec4 uSky[28]; };
layout(std430, binding = 8) readonly buffer Samples { vec4 samples[]; };
layout(std430, binding = 9) writeonly buffer Results { vec4 results[]; };
// The fragment program's input and output, as plain variables.
vec2 vNdc;
vec4 oColour;
#define main sky_fragment
)";

const char* const glsl_sky_main = R"(
#undef main
void main() {
    uint i = gl_GlobalInvocationID.x;
    vNdc = samples[i].xy;
    sky_fragment();
    results[i] = oColour;
}
)";

const char* const hlsl_sky_main = R"(
#undef main
StructuredBuffer<float4> samples : register(t8);
RWStructuredBuffer<float4> results : register(u9);
[numthreads(1, 1, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    PixelIn input;
    input.position = float4(0.0, 0.0, 0.0, 1.0);
    input.ndc = samples[id.x].xy;
    results[id.x] = sky_pixel(input);
}
)";

TEST(ShaderDialects, TheSkyIsTheSameInGlslAndHlsl) {
    const std::string shading = glsl_source("sky_shading.glsl");
    const std::string pixel = d3d_source("sky.frag.hlsl");
    ASSERT_FALSE(shading.empty());
    ASSERT_FALSE(pixel.empty());
    const std::vector<std::uint32_t> glsl = glsl_program(glsl_compute_start + glsl_sky_head + shading + glsl_sky_main);
    const std::vector<std::uint32_t> hlsl = hlsl_program("#define main sky_pixel\n" + pixel + hlsl_sky_main);
    ASSERT_FALSE(glsl.empty());
    ASSERT_FALSE(hlsl.empty());

    const std::vector<float> samples = sky_samples();
    const auto count = static_cast<std::uint32_t>(samples.size() / 4);
    for (const bool physical : {false, true}) {
        SCOPED_TRACE(physical ? "physical sky" : "simple sky");
        const std::vector<ov_test::ComputeBuffer> buffers{{0, false, sky_block(physical)},
                                                          {sample_binding, true, samples},
                                                          {result_binding, true, std::vector<float>(samples.size())}};
        expect_same(run(glsl, buffers, count), run(hlsl, buffers, count), 4);
    }
}

// ---- the lighting

// Floats of the mesh draw's constants and lights block (mesh3d.frag.hlsl's
// DrawConstants and Lights, std140 alike), and where the values read here sit.
constexpr std::size_t draw_floats = 48;
constexpr std::size_t fog_colour_at = 36;
constexpr std::size_t fog_beta_at = 40;
constexpr std::size_t fog_view_at = 44;
constexpr std::size_t lights_floats = 44 + 160 * 4;
constexpr std::size_t camera_position_at = 20;
constexpr std::size_t locals_at = 44;
constexpr std::size_t floats_per_light = 16;

std::vector<float> draw_block() {
    std::vector<float> draw(draw_floats, 0.0f);
    put(draw, fog_colour_at, {0.5f, 0.6f, 0.7f, 1.0f});
    put(draw, fog_beta_at, {0.02f, 0.03f, 0.04f, 0.0f});
    put(draw, fog_view_at, {sky_aspect_tan, sky_tan, 1.0f / 320.0f, 1.0f / 240.0f});
    return draw;
}

// A point light, a spot light and a point light out of reach of the samples.
std::vector<float> lights_block() {
    std::vector<float> lights(lights_floats, 0.0f);
    put(lights, camera_position_at, {0.0f, 1.0f, 5.0f, 3.0f});
    const auto spot_axis = normalised(0.5f, -1.0f, -0.2f);
    const std::array<std::array<std::array<float, 4>, 4>, 3> locals{{
        {{{1.0f, 2.0f, 0.0f, 6.0f}, {1.0f, 0.8f, 0.6f, -1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f, 0.0f}}},
        {{{-2.0f, 3.0f, 1.0f, 10.0f},
          {0.4f, 0.6f, 1.0f, 0.8f},
          {spot_axis[0], spot_axis[1], spot_axis[2], 5.0f},
          {-1.0f, 0.0f, 0.0f, 0.0f}}},
        {{{20.0f, 0.0f, 0.0f, 3.0f}, {1.0f, 1.0f, 1.0f, -1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f, 0.0f}}},
    }};
    for (std::size_t light = 0; light < locals.size(); ++light) {
        for (std::size_t v = 0; v < 4; ++v) put(lights, locals_at + light * floats_per_light + v * 4, locals[light][v]);
    }
    return lights;
}

struct SurfaceCase {
    std::array<float, 3> albedo;
    bool pbr;
    float metallic;
    float roughness;
    std::array<float, 3> normal;
    std::array<float, 3> view;
    std::array<float, 3> to_light;
    std::array<float, 3> world;
    std::array<float, 4> clip;
};

// Per sample: (albedo, pbr) (normal, metallic) (view, roughness) (to_light)
// (world) (clip), as sample_surface below reads them.
constexpr std::size_t sample_vectors = 6;
constexpr std::size_t result_vectors = 3; // reflected, local lights, fogged albedo

std::vector<float> surface_samples() {
    const SurfaceCase cases[] = {
        // Lambertian, lit from above
        {{0.8f, 0.5f, 0.3f},
         false,
         0.0f,
         1.0f,
         {0.0f, 1.0f, 0.0f},
         normalised(0.0f, 1.0f, 1.0f),
         normalised(0.3f, 1.0f, 0.2f),
         {0.0f, 0.0f, 0.0f},
         {0.2f, -0.3f, 4.0f, 5.0f}},
        // rough dielectric
        {{0.9f, 0.9f, 0.9f},
         true,
         0.0f,
         0.7f,
         normalised(0.2f, 1.0f, 0.1f),
         normalised(-0.3f, 0.5f, 1.0f),
         normalised(-0.5f, 1.0f, 0.3f),
         {0.5f, 0.2f, -1.0f},
         {-0.6f, 0.4f, 9.0f, 10.0f}},
        // smooth metal near the mirror direction
        {{0.95f, 0.64f, 0.54f},
         true,
         1.0f,
         0.04f,
         {0.0f, 0.0f, 1.0f},
         normalised(0.1f, 0.2f, 1.0f),
         normalised(-0.1f, -0.2f, 1.0f),
         {-1.0f, 2.5f, 0.5f},
         {0.9f, 0.9f, 29.0f, 30.0f}},
        // lit from behind, beside the point light
        {{0.5f, 0.5f, 0.5f},
         true,
         0.5f,
         0.3f,
         {0.0f, 1.0f, 0.0f},
         normalised(0.0f, 1.0f, 0.5f),
         {0.0f, -1.0f, 0.0f},
         {1.0f, 1.5f, 0.0f},
         {0.0f, 0.0f, 0.5f, 1.0f}},
    };
    std::vector<float> samples;
    for (const SurfaceCase& c : cases) {
        samples.insert(samples.end(), {c.albedo[0], c.albedo[1], c.albedo[2], c.pbr ? 1.0f : 0.0f});
        samples.insert(samples.end(), {c.normal[0], c.normal[1], c.normal[2], c.metallic});
        samples.insert(samples.end(), {c.view[0], c.view[1], c.view[2], c.roughness});
        samples.insert(samples.end(), {c.to_light[0], c.to_light[1], c.to_light[2], 0.0f});
        samples.insert(samples.end(), {c.world[0], c.world[1], c.world[2], 0.0f});
        samples.insert(samples.end(), c.clip.begin(), c.clip.end());
    }
    return samples;
}

// Written in what both dialects read, as the shared lighting is.
const char* const sample_surface = R"(
Surface sample_surface(int first) {
    Surface s;
    s.albedo = samples[first].xyz;
    s.pbr = samples[first].w > 0.5;
    s.normal = samples[first + 1].xyz;
    s.metallic = samples[first + 1].w;
    s.view = samples[first + 2].xyz;
    s.roughness = samples[first + 2].w;
    return s;
}
)";

// The GLSL programs' names for the blocks mesh3d.frag.hlsl declares, with the
// layout of its constant buffers; the fog reads the window position, made
// here from the clip position as the rasteriser would.
const char* const glsl_lighting_head = R"(
layout(std140, binding = 0) uniform Draw {
    mat4 uMvp; vec4 uNormalRows[3]; vec4 uLight; vec4 uLightColour; vec4 uFogColour; vec4 uFogBeta; vec4 uFogView;
};
layout(std140, binding = 1) uniform Lights {
    vec4 uPbr; vec4 uEmissive; vec4 uCameraRight; vec4 uCameraUp; vec4 uCameraForward; vec4 uCameraPosition;
    vec4 uShadow; mat4 uShadowMatrix; vec4 uLocals[160];
};
layout(binding = 3) uniform sampler2D uShadowMap; // declared for the shadow lookups, not read here
layout(binding = 4) uniform sampler2D uLocalShadowMap;
layout(std430, binding = 8) readonly buffer Samples { vec4 samples[]; };
layout(std430, binding = 9) writeonly buffer Results { vec4 results[]; };
#define OV_VULKAN 1
#define LOCAL_LIGHT_COUNT uCameraPosition.w
vec4 frag_coord;
#define gl_FragCoord frag_coord
)";

const char* const glsl_lighting_main = R"(
void main() {
    int first = int(gl_GlobalInvocationID.x) * 6;
    int out_first = int(gl_GlobalInvocationID.x) * 3;
    Surface s = sample_surface(first);
    vec4 clip = samples[first + 5];
    frag_coord = vec4((clip.xy / clip.w * 0.5 + 0.5) / uFogView.zw, 0.0, 1.0 / clip.w);
    results[out_first] = vec4(reflected(s, samples[first + 3].xyz), 0.0);
    results[out_first + 1] = vec4(local_lighting(s, samples[first + 4].xyz), 0.0);
    results[out_first + 2] = vec4(apply_fog(s.albedo), 0.0);
}
)";

const char* const hlsl_lighting_buffers = R"(
StructuredBuffer<float4> samples : register(t8);
RWStructuredBuffer<float4> results : register(u9);
)";

const char* const hlsl_lighting_main = R"(
[numthreads(1, 1, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    int first = int(id.x) * 6;
    int out_first = int(id.x) * 3;
    Surface s = sample_surface(first);
    results[out_first] = float4(reflected(s, samples[first + 3].xyz), 0.0);
    results[out_first + 1] = float4(local_lighting(s, samples[first + 4].xyz), 0.0);
    results[out_first + 2] = float4(apply_fog(s.albedo, samples[first + 5]), 0.0);
}
)";

TEST(ShaderDialects, TheLightingIsTheSameInGlslAndHlsl) {
    const std::string common = glsl_source("common_lighting.glsl");
    const std::string mesh = d3d_source("mesh3d_lighting.hlsli");
    ASSERT_FALSE(common.empty());
    ASSERT_FALSE(mesh.empty());
    const std::vector<std::uint32_t> glsl =
        glsl_program(glsl_compute_start + glsl_lighting_head + common + sample_surface + glsl_lighting_main);
    const std::vector<std::uint32_t> hlsl =
        hlsl_program(mesh + hlsl_lighting_buffers + sample_surface + hlsl_lighting_main);
    ASSERT_FALSE(glsl.empty());
    ASSERT_FALSE(hlsl.empty());

    const std::vector<float> samples = surface_samples();
    const auto count = static_cast<std::uint32_t>(samples.size() / (4 * sample_vectors));
    const std::vector<ov_test::ComputeBuffer> buffers{
        {0, false, draw_block()},
        {1, false, lights_block()},
        {sample_binding, true, samples},
        {result_binding, true, std::vector<float>(count * result_vectors * 4)}};
    expect_same(run(glsl, buffers, count), run(hlsl, buffers, count), result_vectors * 4);
}

} // namespace
