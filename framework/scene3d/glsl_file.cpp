/*
 * Returns a GLSL file's text, using one relative path both to have find_shader_root pick the root
 * and to build the full path under it.
 */
#include "scene3d/glsl_file.h"

#include "core/shader_paths.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace ov::detail {

std::string load_glsl_shader(const char* file_name) {
    if (file_name == nullptr) return {};
    const std::filesystem::path relative = std::filesystem::path("glsl") / file_name;
    std::ifstream file(find_shader_root(relative) / relative);
    if (!file) return {};
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace ov::detail
