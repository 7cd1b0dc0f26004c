#pragma once
// The threads of the test process as the kernel sees them, for checking that
// a call starts or joins threads. Linux only (reads /proc/self/task).

#include <cstddef>
#include <filesystem>
#include <iterator>

namespace ov_test {

inline std::size_t process_threads() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

} // namespace ov_test
