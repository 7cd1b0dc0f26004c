/*
 * Builds a shader's path in one place, so that loading it and reporting a failed load name the
 * same file.
 */
#include "core/glsl_file.h"

#include "core/shader_paths.h"

namespace ov::detail {

std::string load_glsl_shader(const char* file_name) {
    // Tested before the path is built, since a null pointer cannot be appended to one.
    if (file_name == nullptr) return {};
    return read_shader_source(glsl_shader_path(file_name));
}

std::filesystem::path glsl_shader_path(const char* file_name) {
    const std::filesystem::path relative = std::filesystem::path("glsl") / file_name;
    return find_shader_root(relative) / relative;
}

std::string unreadable_glsl_shader(const char* file_name) {
    const std::filesystem::path path = glsl_shader_path(file_name);
    return "Unable to read GLSL shader: " + path.string() + shader_search_note(path);
}

} // namespace ov::detail
