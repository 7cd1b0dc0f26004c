#include "core/shader_paths.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <system_error>

namespace ov::detail {
namespace {

namespace fs = std::filesystem;

constexpr const char* data_dir_variable = "ORVANE_DATA_DIR";
constexpr const char* system_data_dir = "/usr/local/share/orvane";
constexpr const char* shaders_folder = "shaders";

void append_normalised(std::vector<fs::path>& dirs, const fs::path& candidate) {
    if (!candidate.empty()) dirs.push_back(candidate.lexically_normal());
}

// The data folder installed with this library: `<prefix>/share/orvane`, found
// from the file the library was loaded from and the install's own layout
// (the library folder's path to the data folder, fixed at build time), so a
// program built anywhere against an installed copy finds that copy's files.
// Empty when the loader names no absolute file.
fs::path library_data_dir() {
    static const char anchor = 0; // any object of this library
    Dl_info info{};
    if (dladdr(&anchor, &info) == 0 || info.dli_fname == nullptr) return {};
    const fs::path library = info.dli_fname;
    return library.is_absolute() ? library.parent_path() / OV_LIBRARY_TO_DATA_DIR : fs::path();
}

fs::path executable_dir() {
    const std::unique_ptr<char, decltype(&SDL_free)> base(SDL_GetBasePath(), &SDL_free);
    return base ? fs::path(base.get()) : fs::path();
}

// Only a program in the build's own output folder also searches the source
// and build trees: an installed copy (the same binaries, copied) must work
// from its own files, or it would work on the building machine alone.
bool runs_from_build_tree(const fs::path& base) {
    std::error_code ignored; // an unreadable folder is not the build's
    return !base.empty() && fs::equivalent(base, OV_DEV_RUNTIME_DIR, ignored);
}

std::vector<fs::path> build_data_dirs() {
    std::vector<fs::path> dirs;
    if (const char* value = SDL_getenv(data_dir_variable)) append_normalised(dirs, value);
    const fs::path base = executable_dir();
    if (!base.empty()) {
        append_normalised(dirs, base);
        append_normalised(dirs, base / "share" / "orvane");
        append_normalised(dirs, base / ".." / "share" / "orvane");
    }
    // Linked into the program itself, or installed beside it, the library
    // names a folder already listed.
    const fs::path installed = library_data_dir().lexically_normal();
    if (!installed.empty() && std::find(dirs.begin(), dirs.end(), installed) == dirs.end()) dirs.push_back(installed);
    append_normalised(dirs, system_data_dir);
    if (runs_from_build_tree(base)) {
        append_normalised(dirs, OV_DEV_DATA_DIR);
        append_normalised(dirs, OV_DEV_BUILD_DIR);
    }
    return dirs;
}

} // namespace

const std::vector<fs::path>& data_dirs() {
    static const std::vector<fs::path> dirs = build_data_dirs();
    return dirs;
}

namespace {

// The first data directory whose shaders folder holds `relative`, or null.
const fs::path* first_holder(const fs::path& relative) {
    for (const fs::path& dir : data_dirs()) {
        std::error_code ignored; // a failed query counts as absence
        if (fs::exists(dir / shaders_folder / relative, ignored)) return &dir;
    }
    return nullptr;
}

} // namespace

fs::path find_shader_root(const fs::path& relative) {
    if (const fs::path* dir = first_holder(relative)) return *dir / shaders_folder;
    // The list always holds at least the fixed directories.
    return data_dirs().front() / shaders_folder;
}

std::string shader_search_note(const fs::path& path) {
    const fs::path wanted = path.lexically_normal();
    for (const fs::path& dir : data_dirs()) {
        const fs::path relative = wanted.lexically_relative(dir / shaders_folder);
        if (relative.empty() || *relative.begin() == "..") continue;
        if (first_holder(relative) != nullptr) return {};
        std::string note = " (tried";
        const char* separator = " ";
        for (const fs::path& tried : data_dirs()) {
            note += separator + (tried / shaders_folder).string();
            separator = ", ";
        }
        return note + ")";
    }
    return {};
}

} // namespace ov::detail
