/*
 * Runs a load on its own thread while the calling thread polls an atomic flag, fixes the verdict
 * at the deadline, then frees the load if need be and joins it.
 */
#include "fifo_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace ov_test {
namespace {

// Only a load that blocks waits this long; one that returns is noticed at about the next poll.
constexpr auto blocking_deadline = std::chrono::seconds(5);
constexpr auto poll_interval = std::chrono::milliseconds(1);

} // namespace

void make_fifo(const std::filesystem::path& path) {
    if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed for " + path.string());
}

bool returns_without_blocking(const std::filesystem::path& fifo, const std::function<void()>& load) {
    std::atomic<bool> done{false};
    std::thread loader([&] {
        load();
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + blocking_deadline;
    while (!done && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(poll_interval);
    // Read before the freeing loop: a load that ends only because that loop let it go must still
    // count as blocked.
    const bool returned = done;
    while (!done) {
        // Opening without blocking succeeds only while a reader has the pipe open.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        std::this_thread::sleep_for(poll_interval);
    }
    loader.join();
    return returned;
}

} // namespace ov_test
