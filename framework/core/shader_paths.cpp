#include "core/shader_paths.h"

#include <SDL.h>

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

fs::path find_shader_root(const fs::path& relative) {
    const auto& dirs = data_dirs();
    for (const fs::path& dir : dirs) {
        std::error_code ignored; // a failed query counts as absence
        if (fs::exists(dir / shaders_folder / relative, ignored)) return dir / shaders_folder;
    }
    // The list always holds at least the fixed directories.
    return dirs.front() / shaders_folder;
}

} // namespace ov::detail
