// Runs with ORVANE_DATA_DIR set to the empty string (set by CTest).
#include "core/shader_paths.h"
#include "data_dirs_expected.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(DataDirs, EmptyVariableAddsNothing) {
    ASSERT_NE(std::getenv("ORVANE_DATA_DIR"), nullptr);
    EXPECT_EQ(ov::detail::data_dirs(), ov_test::data_dirs_after_variable());
}

} // namespace
