#pragma once
// Files a model names: paths written in the model relative to its own folder.
// Pure functions; any thread.

#include <filesystem>
#include <string>

namespace ov::detail {

// `name` with every backslash turned into a slash, as files written on
// Windows spell their folders.
std::string forward_slashes(std::string name);

// `name` (backslashes as slashes) joined to `folder`, an absolute name
// replacing the folder, with "." and ".." resolved textually.
std::filesystem::path resolve_model_path(const std::filesystem::path& folder, const std::string& name);

} // namespace ov::detail
