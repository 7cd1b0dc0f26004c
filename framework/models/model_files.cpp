/*
 * Joins names written in a model to its folder by text alone; links are not followed nor existence
 * checked.
 */
#include "models/model_files.h"

#include <algorithm>

namespace ov::detail {

std::string forward_slashes(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

std::filesystem::path resolve_model_path(const std::filesystem::path& folder, const std::string& name) {
    return (folder / forward_slashes(name)).lexically_normal();
}

} // namespace ov::detail
