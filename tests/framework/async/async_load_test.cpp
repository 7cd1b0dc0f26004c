// With no asynchronous load ever made, the loader's services start nothing.
#include "async/async_load.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <thread>

namespace {

std::ptrdiff_t process_threads() {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator());
}

TEST(AsyncLoadServices, PumpAndShutdownStartNoThread) {
    const std::ptrdiff_t before = process_threads();
    ov::detail::pump_async_loads();
    ov::detail::async_load_shutdown();
    ov::detail::async_load_shutdown();
    ov::detail::pump_async_loads();
    EXPECT_EQ(process_threads(), before);
}

TEST(AsyncLoadServices, OnlyLoaderWorkersAreWorkerThreads) {
    EXPECT_FALSE(ov::detail::is_async_worker_thread());
    bool on_plain_thread = true;
    std::thread([&] { on_plain_thread = ov::detail::is_async_worker_thread(); }).join();
    EXPECT_FALSE(on_plain_thread);
}

} // namespace
