#pragma once
// The framework's own GLSL files, shared by the effects and the OpenGL back
// end's built-in programs, read with their includes expanded
// (shader_source.h). Keeps no state; any thread.

#include "core/shader_source.h"

#include <filesystem>
#include <string>

namespace ov::detail {

// read_shader_source of the framework's GLSL file `file_name` ("blur.frag"),
// found through find_shader_root under "glsl"; empty for null.
std::string load_glsl_shader(const char* file_name);

// The path load_glsl_shader reads for `file_name` (not null).
std::filesystem::path glsl_shader_path(const char* file_name);

// "Unable to read GLSL shader: " and that path: why a built-in program whose
// file load_glsl_shader returned empty cannot be made.
std::string unreadable_glsl_shader(const char* file_name);

} // namespace ov::detail
