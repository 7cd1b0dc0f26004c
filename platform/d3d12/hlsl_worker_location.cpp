#include "hlsl_worker_location.h"

#include "d3d12_platform.h"
#include "hlsl_compile.h"

#include <unistd.h>

#include <array>
#include <system_error>
#include <vector>

namespace ov::platform {
namespace {

namespace fs = std::filesystem;

// The file this module was loaded from. dladdr names the program by the
// argv[0] it was started with, which may be a bare name found on PATH, so the
// path is taken from the module's mapping instead.
fs::path module_path() {
    HMODULE module = nullptr;
    const auto* address = reinterpret_cast<LPCSTR>(&compile_hlsl);
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, address, &module)) return {};
    std::array<char, 4096> path{};
    const DWORD length = GetModuleFileNameA(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) return {};
    return fs::path(path.data());
}

// Only a module of the build looks in the build's folders: an installed copy
// must not run a worker of some other build that happens to be on the machine.
bool inside_build_tree(const fs::path& module) {
    std::error_code ignored; // a path that cannot be resolved is not the build's
    const fs::path relative =
        fs::weakly_canonical(module, ignored).lexically_relative(fs::weakly_canonical(OV_DEV_BUILD_DIR, ignored));
    return !relative.empty() && *relative.begin() != "..";
}

} // namespace

fs::path find_hlsl_worker() {
    const fs::path module = module_path();
    std::vector<fs::path> folders;
    if (!module.empty()) folders.push_back(module.parent_path());
    if (!module.empty() && inside_build_tree(module)) folders.emplace_back(OV_DEV_RUNTIME_DIR);
    folders.emplace_back(OV_INSTALL_BIN_DIR);
    for (const fs::path& folder : folders) {
        const fs::path candidate = folder / OV_HLSL_WORKER_FILE;
        std::error_code ignored; // a folder that cannot be read holds no worker
        if (fs::is_regular_file(candidate, ignored) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

} // namespace ov::platform
