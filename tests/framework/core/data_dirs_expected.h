#pragma once
// The data directories that follow $ORVANE_DATA_DIR, worked out here
// independently of the code under test.

#include <filesystem>
#include <vector>

namespace ov_test {

inline std::filesystem::path executable_dir() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// The executable's folder (with its trailing separator) and the fixed ones.
inline std::vector<std::filesystem::path> data_dirs_after_variable() {
    const std::filesystem::path exe = executable_dir();
    return {exe.string() + "/",
            exe / "share/orvane",
            exe.parent_path() / "share/orvane",
            "/usr/local/share/orvane",
            std::filesystem::path(OV_TEST_SOURCE_DIR "/data").lexically_normal(),
            std::filesystem::path(OV_TEST_BINARY_DIR).lexically_normal()};
}

} // namespace ov_test
