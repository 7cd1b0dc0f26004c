// With no asynchronous load ever made, the loader's services start nothing.
#include "async/async_load.h"
#include "core/loader_thread.h"

#include "process_threads.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using ov_test::process_threads;

TEST(AsyncLoadServices, PumpAndShutdownStartNoThread) {
    const std::size_t before = process_threads();
    // Pumping before and after a repeated shutdown covers both orders, and neither call may depend
    // on the workers existing.
    ov::detail::pump_async_loads();
    ov::detail::async_load_shutdown();
    ov::detail::async_load_shutdown();
    ov::detail::pump_async_loads();
    EXPECT_EQ(process_threads(), before);
}

TEST(AsyncLoadServices, OnlyLoaderWorkersAreLoaderThreads) {
    EXPECT_FALSE(ov::detail::is_loader_thread());
    // Starts as true, so the check below passes only if the thread ran and stored false; the join
    // makes that store visible here.
    bool on_plain_thread = true;
    std::thread([&] { on_plain_thread = ov::detail::is_loader_thread(); }).join();
    EXPECT_FALSE(on_plain_thread);
}

} // namespace
