// Shaders, compute and storage buffers through the front end on the real
// Vulkan back end (lavapipe) under Xvfb: the compiler's log in the shader's
// error, a compute shader filling a storage buffer, partial uploads, and
// textured quads read back from the window. Vulkan programs take their
// uniforms as push constants, the fragment ones from byte 64.

#include "fx_display_checks.h"
#include "vulkan_display_test.h"

#include "scene3d/graphics_fx.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The fixture adds nothing to its base. Each test compiles GLSL 450 sources through ov::Shader,
// stops with the compiler's log if that fails, and then hands the shader to a check in fx_test
// that does the drawing, dispatching and reading back.
class EffectsVulkan : public ov_test::VulkanDisplayTest<> {};

// The source starts right behind the opening parenthesis because GLSL wants #version ahead of
// everything but blanks and comments. The mat4 fills bytes 0 to 63 of the push constants.
constexpr const char* plain_vertex = R"(#version 450
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aTexCoord;
layout(push_constant) uniform Vertex { mat4 uProjection; };
layout(location = 0) out vec2 vTexCoord;
void main() {
    vTexCoord = aTexCoord;
    gl_Position = uProjection * vec4(aPosition, 0.0, 1.0);
}
)";

constexpr const char* textured_fragment = R"(#version 450
layout(location = 0) in vec2 vTexCoord;
layout(binding = 0) uniform sampler2D uTexture;
layout(location = 0) out vec4 colour;
void main() { colour = texture(uTexture, vTexCoord); }
)";

TEST_F(EffectsVulkan, CompileErrorsBringTheCompilersLog) {
    ov::Shader shader;
    EXPECT_FALSE(shader.load(plain_vertex,
                             "#version 450\nlayout(location = 0) out vec4 c;\nvoid main() { c = undeclared_name; }\n",
                             "broken"));
    EXPECT_FALSE(shader.is_valid());
    // Only the identifier is looked for, since the wording around it belongs to the compiler.
    EXPECT_NE(shader.error().find("undeclared_name"), std::string::npos) << shader.error();

    EXPECT_FALSE(shader.load_compute("#version 450\nlayout(local_size_x = 1) in;\nvoid main() { oops; }\n"));
    EXPECT_NE(shader.error().find("oops"), std::string::npos) << shader.error();

    // The same object is loaded again after two failures, so a log left over from them would show
    // up in the next check.
    ASSERT_TRUE(shader.load(plain_vertex, textured_fragment, {"uTexture"}, {})) << shader.error();
    EXPECT_TRUE(shader.error().empty());
}

// Groups run 64 invocations each, so the last one may reach past count: 100 values take two
// groups, and the test on i drops invocations 100 to 127. Element 0 becomes 1 and element 1
// becomes 4, so an unwritten zero cannot pass for a result.
constexpr const char* fill_compute = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Values { uint values[]; };
layout(push_constant) uniform Push { int count; };
void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i < uint(count)) values[i] = i * 3u + 1u;
}
)";

TEST_F(EffectsVulkan, AComputeShaderFillsAStorageBuffer) {
    ov::Shader compute;
    // The entry mirrors the Push block, where count is a four-byte int at byte 0.
    ASSERT_TRUE(compute.load_compute(fill_compute, {{"count", 0, 4}}, "fill")) << compute.error();
    fx_test::expect_compute_fills_storage_buffer(compute);
}

TEST_F(EffectsVulkan, DispatchesTheDeviceCannotRunAreRefused) {
    ov::Shader compute;
    ASSERT_TRUE(compute.load_compute(fill_compute, {{"count", 0, 4}}, "fill")) << compute.error();
    ov::Shader graphics;
    ASSERT_TRUE(graphics.load(plain_vertex, textured_fragment, {"uTexture"}, {})) << graphics.error();
    fx_test::expect_unrunnable_dispatches_refused(compute, graphics);
}

TEST_F(EffectsVulkan, BindingsPastTheLastAreRefused) {
    ov::Shader compute;
    ASSERT_TRUE(compute.load_compute(fill_compute, {{"count", 0, 4}}, "fill")) << compute.error();
    fx_test::expect_bindings_past_the_last_refused(compute);
}

TEST_F(EffectsVulkan, APartialUploadKeepsTheRestOfTheBuffer) {
    fx_test::expect_partial_upload_keeps_the_rest();
}

TEST_F(EffectsVulkan, TexturedQuadsComeOutUprightForImagesAndRenderTargets) {
    ov::Shader shader;
    ASSERT_TRUE(shader.load(plain_vertex, textured_fragment, {"uTexture"}, {})) << shader.error();

    fx_test::expect_textured_quads_upright(shader, window_w, window_h);
}

} // namespace
