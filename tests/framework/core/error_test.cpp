/*
 * Checks that an error message belongs to the thread that set it and lasts until replaced or
 * cleared, and that the fail helper stores its message while handing back a failure value.
 */
#include "core/error.h"

#include <gtest/gtest.h>

#include <thread>

TEST(ErrorChannel, IsPerThreadAndOnlyReplacedOrCleared) {
    ov::clear_error();
    EXPECT_TRUE(ov::last_error().empty());
    ov::detail::set_error("first failure");

    std::string seen_on_worker = "untouched";
    std::thread worker([&] {
        seen_on_worker = ov::last_error();
        ov::detail::set_error("worker failure");
    });
    // The join also makes the worker's write to seen_on_worker visible here without a lock.
    worker.join();

    EXPECT_TRUE(seen_on_worker.empty());
    EXPECT_EQ(ov::last_error(), "first failure");
    ov::clear_error();
    EXPECT_EQ(ov::last_error().size(), 0u);
}

TEST(ErrorChannel, FailHelperSetsMessageAndReturnsResult) {
    EXPECT_FALSE(ov::detail::fail("Invalid bitmap"));
    EXPECT_EQ(ov::last_error(), "Invalid bitmap");
    int* none = ov::detail::fail<int*>("Unable to open file", nullptr);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(ov::last_error(), "Unable to open file");
}
