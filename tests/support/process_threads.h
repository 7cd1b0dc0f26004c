#pragma once
// The threads of the test process as the kernel sees them, for checking that
// a call starts or joins threads. Linux only (reads /proc/self/task).

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <thread>

namespace ov_test {

inline std::size_t process_threads() {
    // ThreadSanitizer starts a helper thread of its own when the process makes
    // its first thread; one thread made and joined up front keeps that helper
    // from being counted as one of the code's threads.
    static const bool helpers_started = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)helpers_started;
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

} // namespace ov_test
