// Runs with ORVANE_DATA_DIR=/tmp/x/./y/../z/ (set by CTest).
#include "core/shader_paths.h"
#include "data_dirs_expected.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(DataDirs, VariableComesFirstNormalisedThenTheFixedOrder) {
    auto expected = ov_test::data_dirs_after_variable();
    expected.insert(expected.begin(), "/tmp/x/z/");
    EXPECT_EQ(ov::detail::data_dirs(), expected);
}

// The variable's folder holds no shaders; the source tree's data folder holds
// the shipped ones.
TEST(DataDirs, AShaderInNoDataDirectoryNamesEveryFolderTried) {
    std::string tried = " (tried /tmp/x/z/shaders";
    for (const auto& dir : ov_test::data_dirs_after_variable()) tried += ", " + (dir / "shaders").string();
    tried += ")";
    struct Case {
        const char* path;
        std::string note;
    };
    const Case cases[] = {
        {"/tmp/x/z/shaders/glsl/nowhere.frag", tried},
        {"/tmp/x/z/./shaders/glsl/../glsl/nowhere.frag", tried}, // spelt otherwise
        {"/tmp/x/z/shaders/glsl/blur.frag", ""},                 // held by a later folder
        {"/tmp/x/z/elsewhere/blur.frag", ""},                    // not a shaders folder
        {"/srv/shaders/glsl/nowhere.frag", ""},                  // in no data directory
    };
    for (const Case& c : cases) EXPECT_EQ(ov::detail::shader_search_note(c.path), c.note) << c.path;
}

TEST(DataDirs, BuiltOncePerProcess) {
    const auto before = ov::detail::data_dirs();
    ASSERT_EQ(setenv("ORVANE_DATA_DIR", "/elsewhere", 1), 0);
    EXPECT_EQ(ov::detail::data_dirs(), before);
    EXPECT_EQ(&ov::detail::data_dirs(), &ov::detail::data_dirs());
}

} // namespace
