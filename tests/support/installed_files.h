#pragma once
// Files that Debian packages install, for the tests that run the readers on
// files written by others.

#include <filesystem>
#include <string>
#include <vector>

namespace ov_test {

// The regular files below `folder`, at any depth, whose extension in lower
// case is one of `extensions` (".wav", say), sorted. Links are left out:
// they name the same files again. Empty when the folder is absent.
std::vector<std::filesystem::path> installed_files(const std::filesystem::path& folder,
                                                   const std::vector<std::string>& extensions);

} // namespace ov_test
