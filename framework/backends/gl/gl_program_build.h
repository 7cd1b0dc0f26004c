#pragma once
// Building GLSL programs for the OpenGL back end: reading the framework's own
// shader files, compiling stages and linking programs with the driver's logs
// as error text. Main thread (GL calls need the current context).

#include "core/glsl_file.h"

#include <GL/glew.h>

#include <string>

namespace ov::detail::gl {

// The framework's GLSL files ("default_2d.vert") are read by the one shared
// loader of the front end.
using ov::detail::load_glsl_shader;
using ov::detail::unreadable_glsl_shader;

// A compiled shader, or 0 with the driver's log (or a fixed sentence) in `err`.
GLuint compile_shader(GLenum stage, const std::string& source, std::string& err);

// A linked program of one or two shaders (`second` may be 0), or 0 with the
// link log in `err`. The shaders stay attached; callers delete them.
GLuint link_program(GLuint first, GLuint second, std::string& err);

// Compiles both stages, links them and deletes the shaders: a program or 0.
GLuint build_program(const std::string& vertex_text, const std::string& fragment_text, std::string& err);

} // namespace ov::detail::gl
