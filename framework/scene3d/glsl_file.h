#pragma once
// The one reader of the framework's own GLSL files, shared by the effects and
// the OpenGL back end's built-in programs. Keeps no state; any thread.

#include <string>

namespace ov::detail {

// The whole text of the framework's GLSL file `file_name` ("blur.frag"),
// found through find_shader_root under "glsl" and read in text mode; empty
// when it cannot be opened (or for null), without touching the last error.
std::string load_glsl_shader(const char* file_name);

} // namespace ov::detail
