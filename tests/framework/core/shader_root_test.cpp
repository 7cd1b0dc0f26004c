// Runs with ORVANE_DATA_DIR pointing at a folder this test fills (set by CTest).
// One test case only: CTest runs each case in its own process, and the cases
// would share that folder.
#include "core/error.h"
#include "core/shader_paths.h"
#include "data_dirs_expected.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace {

namespace fs = std::filesystem;

void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "void main() {}\n";
}

// Fills the first data directory and the executable's share/orvane (a later
// one), and removes what it made.
class ShaderRoot : public ::testing::Test {
protected:
    void SetUp() override {
        touch(first / both);
        touch(later / both);
        touch(later / only_later);
    }
    void TearDown() override {
        fs::remove_all(first.parent_path());
        fs::remove(later / both);
        fs::remove(later / only_later);
        std::error_code not_empty; // folders that others use stay
        for (fs::path dir = later / "glsl"; dir != ov_test::executable_dir(); dir = dir.parent_path())
            fs::remove(dir, not_empty);
    }

    const std::string tag = std::to_string(getpid());
    const fs::path first = fs::path(std::getenv("ORVANE_DATA_DIR")) / "shaders";
    const fs::path later = ov_test::executable_dir() / "share/orvane/shaders";
    const fs::path both = "glsl/both_" + tag + ".frag";
    const fs::path only_later = "glsl/later_" + tag + ".frag";
};

TEST_F(ShaderRoot, FirstDirectoryHoldingThePathWinsElseTheFirstDirectory) {
    ov::clear_error();
    EXPECT_EQ(ov::detail::find_shader_root(both), first);
    // The first directory has a shaders folder, but not this file.
    EXPECT_EQ(ov::detail::find_shader_root(only_later), later);
    // A folder counts as well as a file.
    EXPECT_EQ(ov::detail::find_shader_root("glsl"), first);
    // Nowhere: the first directory's shaders folder.
    EXPECT_EQ(ov::detail::find_shader_root("glsl/nowhere_" + tag + ".frag"), first);
    // A query that errors (a file used as a folder) counts as absence.
    EXPECT_EQ(ov::detail::find_shader_root(only_later / "below"), first);
    EXPECT_TRUE(ov::last_error().empty());
}

} // namespace
