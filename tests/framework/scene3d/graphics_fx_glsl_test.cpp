// Shaders, compute and storage buffers on a real back end that runs GLSL
// programs as written, under Xvfb: OpenGL, and (built with
// OV_FX_TEST_DIRECT3D12) Direct3D 12, which translates them to HLSL and whose
// layer carries them out on the Vulkan device. The compiler's log in the
// shader's error, a compute shader filling a storage buffer read back,
// partial uploads, and textured quads read back from the window.

#include "display_test.h"
#include "fx_display_checks.h"

#include "draw2d/pixels.h"
#include "scene3d/graphics_fx.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using ov_test::BitmapPtr;

#ifdef OV_FX_TEST_DIRECT3D12
// The macro names the fixture class and, through each TEST_F, the suite as well, so the OpenGL and
// Direct3D 12 builds register the same tests under different suite names.
#define EFFECTS_SUITE EffectsD3D12
constexpr ov::GraphicsBackend backend = ov::GraphicsBackend::D3D12;
#else
#define EFFECTS_SUITE EffectsGl
constexpr ov::GraphicsBackend backend = ov::GraphicsBackend::OpenGL;
#endif

class EFFECTS_SUITE : public ov_test::DisplayTest<backend, 64, 48> {};

// Texture coordinates pass through unchanged, so whether an image comes out upright depends on the
// coordinates the quad is submitted with, not on this stage.
constexpr const char* plain_vertex = R"(#version 430 core
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aTexCoord;
uniform mat4 uProjection;
out vec2 vTexCoord;
void main() {
    vTexCoord = aTexCoord;
    gl_Position = uProjection * vec4(aPosition, 0.0, 1.0);
}
)";

constexpr const char* textured_fragment = R"(#version 430 core
in vec2 vTexCoord;
uniform sampler2D uTexture;
out vec4 colour;
void main() { colour = texture(uTexture, vTexCoord); }
)";

// One shader object goes through all three loads, so the test also shows that each failure
// replaces the previous error and that a successful load clears it. The faults are undeclared
// names because the test looks for that name in the log rather than for a whole message.
TEST_F(EFFECTS_SUITE, CompileErrorsBringTheCompilersLog) {
    ov::Shader shader;
    EXPECT_FALSE(
        shader.load(plain_vertex, "#version 430 core\nout vec4 c;\nvoid main() { c = undeclared_name; }\n", "broken"));
    EXPECT_FALSE(shader.is_valid());
    EXPECT_NE(shader.error().find("undeclared_name"), std::string::npos) << shader.error();

    EXPECT_FALSE(shader.load_compute("#version 430 core\nlayout(local_size_x = 1) in;\nvoid main() { oops; }\n"));
    EXPECT_NE(shader.error().find("oops"), std::string::npos) << shader.error();

    ASSERT_TRUE(shader.load(plain_vertex, textured_fragment)) << shader.error();
    EXPECT_TRUE(shader.error().empty());
}

// The bound on i matters when the groups cover more than the buffer holds. For 1,000 values in
// groups of 64, 16 groups run 1,024 invocations, and the last 24 must write nothing. The std430
// layout packs the uints without padding, so the buffer reads back straight into an array of
// 32-bit integers.
constexpr const char* fill_compute = R"(#version 430 core
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Values { uint values[]; };
uniform int count;
void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i < uint(count)) values[i] = i * 3u + 1u;
}
)";

TEST_F(EFFECTS_SUITE, AComputeShaderFillsAStorageBuffer) {
    ov::Shader compute;
    ASSERT_TRUE(compute.load_compute(fill_compute, "fill")) << compute.error();
    fx_test::expect_compute_fills_storage_buffer(compute);
}

TEST_F(EFFECTS_SUITE, DispatchesTheDeviceCannotRunAreRefused) {
    ov::Shader compute;
    ASSERT_TRUE(compute.load_compute(fill_compute, "fill")) << compute.error();
    ov::Shader graphics;
    ASSERT_TRUE(graphics.load(plain_vertex, textured_fragment)) << graphics.error();
    fx_test::expect_unrunnable_dispatches_refused(compute, graphics);
}

TEST_F(EFFECTS_SUITE, BindingsPastTheLastAreRefused) {
    ov::Shader compute;
    ASSERT_TRUE(compute.load_compute(fill_compute, "fill")) << compute.error();
    fx_test::expect_bindings_past_the_last_refused(compute);
}

// The term multiplied by 0.0 names uTexture without adding to the colour, so the pixel shows only
// what is bound to the unit of uOther.
constexpr const char* second_unit_fragment = R"(#version 430 core
in vec2 vTexCoord;
uniform sampler2D uTexture;
uniform sampler2D uOther;
out vec4 colour;
void main() { colour = texture(uOther, vTexCoord) + 0.0 * texture(uTexture, vTexCoord); }
)";

// A function that returns a value cannot use ASSERT_TRUE, so a failed creation is only recorded
// here and the code carries on.
BitmapPtr solid(ov::Colour colour) {
    BitmapPtr bitmap(ov::create_bitmap(4, 4));
    EXPECT_TRUE(bitmap) << ov::last_error();
    ov::clear_to_colour(bitmap.get(), colour);
    return bitmap;
}

// A unit past the back end's last is refused with a message naming its
// range, and the texture does not land on the unit bound before it.
TEST_F(EFFECTS_SUITE, TextureUnitsPastTheLastAreRefused) {
    ov::Shader shader;
    ASSERT_TRUE(shader.load(plain_vertex, second_unit_fragment)) << shader.error();
    BitmapPtr quad = solid(fx_test::blue);
    BitmapPtr kept = solid(fx_test::red);
    BitmapPtr refused = solid(fx_test::blue);
    // Red goes on unit 1 first. The refused bitmap is blue, so if a refused call replaced the
    // texture on that unit, the centre pixel read at the end would be blue.
    ASSERT_TRUE(shader.set_texture("uOther", 1, kept.get())) << ov::last_error();
    for (const unsigned unit : {1000u, std::numeric_limits<unsigned>::max()}) {
        ov::clear_error();
        EXPECT_FALSE(shader.set_texture(unit, refused.get())) << unit;
        EXPECT_NE(ov::last_error().find("texture-unit bindings run from 0 to"), std::string::npos) << ov::last_error();
        EXPECT_NE(ov::last_error().find("; binding " + std::to_string(unit) + " is refused."), std::string::npos)
            << ov::last_error();
    }
    ov::clear_render_target(ov::Colour(0, 0, 0, 255));
    ASSERT_TRUE(shader.draw_textured_quad(quad.get(), 0, 0, window_w, window_h));
    // The window has to be fetched into ov::screen before the check, because screen_pixel only
    // reads the pixels that bitmap already holds.
    ASSERT_TRUE(ov::acquire_bitmap(ov::screen)) << ov::last_error();
    EXPECT_EQ(fx_test::screen_pixel(window_w / 2, window_h / 2), fx_test::red);
}

TEST_F(EFFECTS_SUITE, APartialUploadKeepsTheRestOfTheBuffer) {
    fx_test::expect_partial_upload_keeps_the_rest();
}

TEST_F(EFFECTS_SUITE, TexturedQuadsComeOutUprightForImagesAndRenderTargets) {
    ov::Shader shader;
    ASSERT_TRUE(shader.load(plain_vertex, textured_fragment)) << shader.error();

    // With a window of 64 x 48 the helper reads column 32 at rows 4 and 44, which lie well inside
    // the red and blue halves.
    fx_test::expect_textured_quads_upright(shader, window_w, window_h);
}

} // namespace
