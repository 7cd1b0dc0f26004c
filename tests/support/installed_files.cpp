/*
 * Walks a folder tree and returns the files with matching extensions in an order that does not
 * depend on the file system's own.
 */
#include "installed_files.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace ov_test {

std::vector<std::filesystem::path> installed_files(const std::filesystem::path& folder,
                                                   const std::vector<std::string>& extensions) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // With an error code, a folder that cannot be opened gives an end iterator, so the loop does
    // not run.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // is_regular_file() follows links, so a link to a file needs the second check to be left
        // out.
        if (entry.is_regular_file() && !entry.is_symlink() &&
            std::find(extensions.begin(), extensions.end(), extension) != extensions.end()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace ov_test
