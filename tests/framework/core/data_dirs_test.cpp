// Runs with ORVANE_DATA_DIR=/tmp/x/./y/../z/ (set by CTest).
#include "core/shader_paths.h"
#include "data_dirs_expected.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(DataDirs, VariableComesFirstNormalisedThenTheFixedOrder) {
    auto expected = ov_test::data_dirs_after_variable();
    expected.insert(expected.begin(), "/tmp/x/z/");
    EXPECT_EQ(ov::detail::data_dirs(), expected);
}

TEST(DataDirs, BuiltOncePerProcess) {
    const auto before = ov::detail::data_dirs();
    ASSERT_EQ(setenv("ORVANE_DATA_DIR", "/elsewhere", 1), 0);
    EXPECT_EQ(ov::detail::data_dirs(), before);
    EXPECT_EQ(&ov::detail::data_dirs(), &ov::detail::data_dirs());
}

} // namespace
