/*
 * Draws a set of cubes with one instanced OpenGL call into a multisampled framebuffer, resolves it
 * into a texture and waits for the device. create() builds the program, both framebuffers and the
 * vertex array once, and draw_frame() then only uploads the instances and issues the commands. The
 * attribute locations in the vertex shader and those set up in create() must agree. The context is
 * shared with the framework, so draw_frame() sets the state it needs and turns depth testing and
 * culling off again at the end.
 */
#include "raw_gl_cubes.h"

#include <array>
#include <cstddef>
#include <cstdio>

namespace instanced_cubes {
namespace {

// A mat4 attribute takes four consecutive locations, so aModel fills 6 to 9 and aColour has to
// start at 10.
constexpr const char* vertex_source = R"(#version 430 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 6) in mat4 aModel;
layout(location = 10) in vec4 aColour;
uniform mat4 uViewProjection;
out vec3 vNormal;
out vec4 vColour;
void main() {
    gl_Position = uViewProjection * (aModel * vec4(aPosition, 1.0));
    vNormal = mat3(aModel) * aNormal; // rotations only
    vColour = aColour;
}
)";

// Light is ambient plus a clamped diffuse term: with an ambient of 0.2, a face at 60 degrees to
// the light gets 0.2 + 0.5 = 0.7 of its colour, and one turned away gets 0.2.
constexpr const char* fragment_source = R"(#version 430 core
in vec3 vNormal;
in vec4 vColour;
uniform vec4 uLight; // towards the light, ambient
out vec4 oColour;
void main() {
    float diffuse = max(dot(normalize(vNormal), uLight.xyz), 0.0);
    oColour = vec4(vColour.rgb * (uLight.w + diffuse), 1.0);
}
)";

// Returns 0, which is never a valid shader name, when compilation fails; the log is cut to the
// 1024 bytes of the array.
GLuint compile(GLenum stage, const char* source) {
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        std::array<char, 1024> log{};
        glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
        std::fprintf(stderr, "raw OpenGL shader: %s\n", log.data());
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

// The glDelete calls ignore the name 0, so this also works after a create() that stopped early.
// The context must still be current, so the object has to go before the display is shut down.
RawGlCubes::~RawGlCubes() {
    glDeleteBuffers(1, &instances_);
    glDeleteBuffers(1, &indices_);
    glDeleteBuffers(1, &vertices_);
    glDeleteVertexArrays(1, &vertex_array_);
    glDeleteFramebuffers(1, &resolve_fbo_);
    glDeleteTextures(1, &resolve_texture_);
    glDeleteFramebuffers(1, &msaa_fbo_);
    glDeleteRenderbuffers(1, &depth_);
    glDeleteRenderbuffers(1, &colour_);
    glDeleteProgram(program_);
}

bool RawGlCubes::create(const CubeGeometry& cube) {
    const GLuint vertex = compile(GL_VERTEX_SHADER, vertex_source);
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, fragment_source);
    if (!vertex || !fragment) return false;
    program_ = glCreateProgram();
    glAttachShader(program_, vertex);
    glAttachShader(program_, fragment);
    glLinkProgram(program_);
    // An attached shader is only marked for deletion here and goes away with the program.
    glDeleteShader(vertex);
    glDeleteShader(fragment);

    glGenFramebuffers(1, &msaa_fbo_);
    glGenRenderbuffers(1, &colour_);
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, colour_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, target_samples, GL_RGBA8, target_width, target_height);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    // Depth needs the same sample count as colour, or the framebuffer is incomplete.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, target_samples, GL_DEPTH_COMPONENT24, target_width,
                                     target_height);
    glBindFramebuffer(GL_FRAMEBUFFER, msaa_fbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    // The check applies to the framebuffer bound now, so it has to come before resolve_fbo_ is
    // bound.
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;

    glGenTextures(1, &resolve_texture_);
    glBindTexture(GL_TEXTURE_2D, resolve_texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, target_width, target_height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The default minifying filter expects mipmaps, and this texture has only level 0; without
    // this it would be incomplete for sampling.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glGenFramebuffers(1, &resolve_fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, resolve_fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, resolve_texture_, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    glGenVertexArrays(1, &vertex_array_);
    glBindVertexArray(vertex_array_);
    glGenBuffers(1, &vertices_);
    glBindBuffer(GL_ARRAY_BUFFER, vertices_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(cube.vertices.size() * sizeof(ov::Vertex3D)),
                 cube.vertices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(ov::Vertex3D),
                          reinterpret_cast<void*>(offsetof(ov::Vertex3D, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(ov::Vertex3D),
                          reinterpret_cast<void*>(offsetof(ov::Vertex3D, normal)));
    glGenBuffers(1, &indices_);
    // The element buffer binding is part of the vertex array's state, so this must happen while
    // vertex_array_ is bound; draw_frame() then gets the indices just by binding the array.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(cube.indices.size() * sizeof(std::uint32_t)),
                 cube.indices.data(), GL_STATIC_DRAW);
    index_count_ = static_cast<GLsizei>(cube.indices.size());

    glGenBuffers(1, &instances_);
    glBindBuffer(GL_ARRAY_BUFFER, instances_);
    constexpr GLsizei stride = sizeof(ov::detail::InstanceGpu);
    // Each matrix column is its own vec4 attribute: column 2 goes to location 8 at byte 32. This
    // relies on the matrix being at the start of InstanceGpu.
    for (GLuint column = 0; column < 4; ++column) {
        glEnableVertexAttribArray(6 + column);
        glVertexAttribPointer(6 + column, 4, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(sizeof(glm::vec4) * column));
        // A divisor of 1 advances the attribute once per instance instead of once per vertex.
        glVertexAttribDivisor(6 + column, 1);
    }
    glEnableVertexAttribArray(10);
    glVertexAttribPointer(10, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(ov::detail::InstanceGpu, colour)));
    glVertexAttribDivisor(10, 1);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // OpenGL holds an error until it is read, so this one query covers the calls above, and also
    // an error still pending from earlier work in the context.
    const bool made = complete && index_count_ > 0 && glGetError() == GL_NO_ERROR;
    if (!made) std::fprintf(stderr, "raw OpenGL program could not be made\n");
    return made;
}

bool RawGlCubes::draw_frame(const CubeSet& set) {
    glBindFramebuffer(GL_FRAMEBUFFER, msaa_fbo_);
    glViewport(0, 0, target_width, target_height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Set on each frame because the framework draws in the same context between calls and may
    // leave other values.
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);

    glBindBuffer(GL_ARRAY_BUFFER, instances_);
    const auto bytes = static_cast<GLsizeiptr>(set.gpu.size() * sizeof(ov::detail::InstanceGpu));
    // Passing null first gives the buffer fresh storage, so the upload need not wait for a draw
    // that still reads the old contents. It also resizes the buffer when the cube count changes.
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_DYNAMIC_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, set.gpu.data());

    const glm::mat4 matrix = view_projection();
    const glm::vec4 light = light_vector();
    glUseProgram(program_);
    glUniformMatrix4fv(glGetUniformLocation(program_, "uViewProjection"), 1, GL_FALSE, &matrix[0][0]);
    glUniform4f(glGetUniformLocation(program_, "uLight"), light.x, light.y, light.z, light.w);
    glBindVertexArray(vertex_array_);
    // The null pointer is an offset of 0 into the index buffer recorded in the vertex array.
    glDrawElementsInstanced(GL_TRIANGLES, index_count_, GL_UNSIGNED_INT, nullptr, static_cast<GLsizei>(set.gpu.size()));
    glBindVertexArray(0);

    // A multisampled blit resolves the samples and needs source and destination rectangles of
    // equal size, hence the same extent twice.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, msaa_fbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolve_fbo_);
    glBlitFramebuffer(0, 0, target_width, target_height, 0, 0, target_width, target_height, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glUseProgram(0);
    // Blocks until the device has finished, so the frame's time includes the drawing and the
    // resolve and not just the issuing of commands.
    glFinish();
    return true;
}

} // namespace instanced_cubes
