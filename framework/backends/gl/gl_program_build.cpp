/*
 * Turns GLSL text into GL programs. build_program compiles the vertex stage, then the fragment
 * stage, and links the two, stopping at the first failure. Each step returns a GL name, or 0 after
 * deleting the object it made and putting the reason in err. Success leaves err as it was, so
 * callers must judge by the returned name.
 */
#include "backends/gl/gl_program_build.h"

#include <cstring>
#include <vector>

namespace ov::detail::gl {
namespace {

// Logs shorter than this hold no text worth reporting (only the terminator).
constexpr GLint shortest_useful_log = 2;

// The info log up to its first zero byte.
template <typename GetLog>
std::string read_log(GLuint object, GLint length, GetLog get_log) {
    std::vector<char> log(static_cast<std::size_t>(length), '\0');
    get_log(object, length, nullptr, log.data());
    // Stopping at the first zero drops the terminator and any unused tail, and the size bound
    // keeps the search inside the buffer.
    return std::string(log.data(), strnlen(log.data(), log.size()));
}

} // namespace

GLuint compile_shader(GLenum stage, const std::string& source, std::string& err) {
    const GLuint shader = glCreateShader(stage);
    if (shader == 0) {
        err = "Unable to create shader.";
        return 0;
    }
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE) return shader;

    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The log belongs to the shader object, so it is read before the deletion below.
    err = length < shortest_useful_log ? "Shader compilation failed." : read_log(shader, length, glGetShaderInfoLog);
    glDeleteShader(shader);
    return 0;
}

GLuint link_program(GLuint first, GLuint second, std::string& err) {
    const GLuint program = glCreateProgram();
    if (program == 0) {
        err = "Unable to create shader program.";
        return 0;
    }
    glAttachShader(program, first);
    // 0 is no shader name and attaching it would raise a GL error, so a program of one stage skips
    // this.
    if (second != 0) glAttachShader(program, second);
    glLinkProgram(program);
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status == GL_TRUE) return program;

    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    err = length < shortest_useful_log ? "Shader linking failed." : read_log(program, length, glGetProgramInfoLog);
    glDeleteProgram(program);
    return 0;
}

GLuint build_program(const std::string& vertex_text, const std::string& fragment_text, std::string& err) {
    const GLuint vertex = compile_shader(GL_VERTEX_SHADER, vertex_text, err);
    if (vertex == 0) return 0;
    const GLuint fragment = compile_shader(GL_FRAGMENT_SHADER, fragment_text, err);
    if (fragment == 0) {
        glDeleteShader(vertex);
        return 0;
    }
    const GLuint program = link_program(vertex, fragment, err);
    // While attached to a linked program the shaders are only marked for deletion and go when it
    // does; after a failed link they go at once.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    return program;
}

} // namespace ov::detail::gl
