#pragma once
// The GPU timeline of a command queue: its work (executed lists, signals,
// waits, presents) runs on a thread of its own, one task after another in
// submission order, after the call that queued it has returned. A
// synchronous timeline runs each task at once on the calling thread instead,
// for tests that need step-by-step control. Thread-safe.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ov::detail::d3d12_platform {

class QueueTimeline {
public:
    using Task = std::function<void()>;

    explicit QueueTimeline(bool synchronous);
    QueueTimeline(const QueueTimeline&) = delete;
    QueueTimeline& operator=(const QueueTimeline&) = delete;
    // Lets the queued work finish (a task blocked on `stopping` gives up),
    // then joins the thread.
    ~QueueTimeline();

    bool synchronous() const { return !worker.joinable(); }
    // Queues a task; a synchronous timeline runs it before returning.
    void push(Task task);
    // Queues a task and returns once it has run.
    void run_and_wait(Task task);
    // Turns true once the timeline is being shut down: a task waiting for a
    // value that may never come watches it and gives up.
    const std::atomic<bool>& stop_flag() const { return stop_requested; }

private:
    void run();

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Task> tasks;
    std::atomic<bool> stop_requested{false};
    std::thread worker;
};

} // namespace ov::detail::d3d12_platform
