// User GLSL programs: building, failures with the driver's logs, uniforms and
// drawing 2D vertices through them.

#include "gl_test_fixture.h"

namespace ov::test {
namespace {

detail::ShaderSource glsl(const std::string& text) {
    detail::ShaderSource source;
    source.text = text;
    return source;
}

const char* const pass_vertex = R"(#version 430 core
layout(location = 0) in vec2 aPosition;
uniform mat4 uProjection;
void main() { gl_Position = uProjection * vec4(aPosition, 0.0, 1.0); }
)";

// Draws a uniform colour.
const char* const tint_fragment = R"(#version 430 core
uniform vec3 uTint;
out vec4 colour;
void main() { colour = vec4(uTint, 1.0); }
)";

const char* const no_projection_vertex = R"(#version 430 core
layout(location = 0) in vec2 aPosition;
void main() { gl_Position = vec4(aPosition, 0.0, 1.0); }
)";

TEST_F(GLRendererTest, ProgramFailuresReportTheirReasons) {
    std::uint32_t id = 5;
    std::string error;
    detail::ShaderSource spirv;
    spirv.kind = detail::ShaderSourceKind::SpirvWords;
    EXPECT_FALSE(renderer->create_shader(glsl(pass_vertex), spirv, id, error));
    EXPECT_EQ(error, "OpenGL backend accepts GLSL shader sources only.");
    EXPECT_EQ(id, 0u);
    error.clear();
    EXPECT_FALSE(renderer->create_compute_shader(spirv, id, error));
    EXPECT_EQ(error, "OpenGL backend accepts GLSL shader sources only.");

    id = 77;
    error.clear();
    EXPECT_FALSE(renderer->create_shader_module(detail::ShaderStage::Vertex, glsl(pass_vertex), id, error));
    EXPECT_EQ(error, "OpenGL renderer uses linked GLSL programs rather than standalone SPIR-V modules.");
    EXPECT_EQ(id, 77u);

    error.clear();
    EXPECT_FALSE(renderer->create_shader(glsl(pass_vertex),
                                         glsl("#version 430 core\nout vec4 c;\nvoid main() { c = x; }\n"), id, error));
    EXPECT_NE(error.find("error"), std::string::npos) << error;
    EXPECT_EQ(error.find('\0'), std::string::npos);

    error.clear();
    const std::string vec3_out =
        "#version 430 core\nout vec3 vA;\nvoid main() { vA = vec3(0); gl_Position = vec4(0); }\n";
    const std::string vec4_in = "#version 430 core\nin vec4 vA;\nout vec4 c;\nvoid main() { c = vA; }\n";
    EXPECT_FALSE(renderer->create_shader(glsl(vec3_out), glsl(vec4_in), id, error));
    EXPECT_NE(error.find("vA"), std::string::npos) << error;
}

TEST_F(GLRendererTest, UniformSettersMakeTheProgramCurrentEvenWhenTheNameIsMissing) {
    std::uint32_t program = 0;
    std::string error;
    ASSERT_TRUE(renderer->create_shader(glsl(pass_vertex), glsl(tint_fragment), program, error)) << error;
    EXPECT_FALSE(renderer->set_shader_float(program, "missing", 1.0f));
    EXPECT_EQ(gl_integer(GL_CURRENT_PROGRAM), static_cast<GLint>(program));

    EXPECT_TRUE(renderer->set_shader_float3(program, "uTint", 1, 0, 0));
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_TRUE(renderer->set_shader_mat4(program, "uProjection", identity));
    EXPECT_FALSE(renderer->set_shader_mat4(program, "uProjection", nullptr));
    EXPECT_FALSE(renderer->set_shader_int(0, "uTint", 1));
    EXPECT_FALSE(renderer->set_shader_int(program, nullptr, 1));
    EXPECT_FALSE(renderer->use_shader(0));
    renderer->stop_shader();
    EXPECT_EQ(gl_integer(GL_CURRENT_PROGRAM), 0);
}

// Counts window rows from the bottom, as GL does: red below the middle.
const char* const lower_half_fragment = R"(#version 430 core
uniform float uMiddle;
out vec4 colour;
void main() { colour = gl_FragCoord.y < uMiddle ? vec4(1, 0, 0, 1) : vec4(0, 1, 0, 1); }
)";

// On the screen a program sees GL's window coordinates, with row 0 at the
// bottom, however the screen's rows are stored.
TEST_F(GLRendererTest, AProgramOnTheScreenCountsRowsFromTheBottom) {
    std::uint32_t program = 0;
    std::string error;
    ASSERT_TRUE(renderer->create_shader(glsl(pass_vertex), glsl(lower_half_fragment), program, error)) << error;
    ASSERT_NE(gl_integer(GL_DRAW_FRAMEBUFFER_BINDING), 0) << "a fresh screen is offscreen";
    ASSERT_TRUE(renderer->clear_frame(0, 0, 0, 1));
    ASSERT_TRUE(renderer->begin_shader_2d(program, window_width, window_height));
    ASSERT_TRUE(renderer->set_shader_float(program, "uMiddle", window_height / 2.0f));
    submit_quad(quad(0, 0, window_width, window_height));
    renderer->flush_2d();
    renderer->stop_shader();
    const Image image = read_target(0, window_width, window_height);
    EXPECT_TRUE(near_rgba(image.at(0, 0), {0, 255, 0, 255}, 0));
    EXPECT_TRUE(near_rgba(image.at(0, window_height / 2 - 1), {0, 255, 0, 255}, 0));
    EXPECT_TRUE(near_rgba(image.at(0, window_height / 2), {255, 0, 0, 255}, 0));
    EXPECT_TRUE(near_rgba(image.at(0, window_height - 1), {255, 0, 0, 255}, 0));
    renderer->destroy_shader(program);
}

TEST_F(GLRendererTest, UserProgramDraws2DVerticesUntilStopped) {
    std::uint32_t program = 0;
    std::string error;
    ASSERT_TRUE(renderer->create_shader(glsl(pass_vertex), glsl(tint_fragment), program, error)) << error;
    const Target target = begin_cleared_target(4, 4, {0, 0, 0, 1});
    // Queued with the default program, drawn before the user program takes over.
    submit_quad(quad(0, 0, 2, 4, {0, 0, 1, 1}));
    ASSERT_TRUE(renderer->begin_shader_2d(program, 4, 4));
    ASSERT_TRUE(renderer->set_shader_float3(program, "uTint", 1, 1, 0));
    submit_quad(quad(2, 0, 4, 4));
    renderer->flush_2d();
    // A user program may read the colour as data: it gets the vertices unrounded.
    EXPECT_EQ(bound_buffer_size(GL_ARRAY_BUFFER), static_cast<GLint64>(6 * sizeof(detail::Vertex2D)));
    renderer->stop_shader();
    end_target();
    const Image image = read_target(target.id, 4, 4);
    EXPECT_TRUE(near_rgba(image.at(0, 0), {0, 0, 255, 255}, 0));
    EXPECT_TRUE(near_rgba(image.at(3, 3), {255, 255, 0, 255}, 0));

    // Destroying the current program hands 2D back to the default one. GL
    // keeps a deleted program in use until another is made current, so the
    // renderer must let go of it itself: a later program given the same name
    // would otherwise count as current already and never be made so.
    ASSERT_TRUE(renderer->use_shader(program));
    renderer->destroy_shader(program);
    EXPECT_EQ(detail::GLRendererProbe::current_program(*renderer), 0u);
    ASSERT_TRUE(renderer->begin_2d(4, 4));
    EXPECT_NE(gl_integer(GL_CURRENT_PROGRAM), static_cast<GLint>(program));
}

TEST_F(GLRendererTest, Begin2DWithAProgramNeedsItsProjection) {
    std::uint32_t program = 0;
    std::string error;
    ASSERT_TRUE(renderer->create_shader(glsl(no_projection_vertex), glsl(tint_fragment), program, error)) << error;
    EXPECT_FALSE(renderer->begin_shader_2d(program, 4, 4));
    EXPECT_EQ(gl_integer(GL_CURRENT_PROGRAM), static_cast<GLint>(program));
    EXPECT_FALSE(renderer->begin_shader_2d(0, 4, 4));
    EXPECT_FALSE(renderer->begin_shader_2d(program, 0, 4));
    renderer->destroy_shader(program);
}

} // namespace
} // namespace ov::test
