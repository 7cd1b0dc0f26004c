/*
 * Runs queued tasks in order on one worker thread or, when synchronous, each at once on its
 * caller's thread. A worker that was never started marks the synchronous mode.
 */
#include "queue_timeline.h"

namespace ov::detail::d3d12_platform {

QueueTimeline::QueueTimeline(bool synchronous) {
    if (!synchronous) worker = std::thread([this] { run(); });
}

QueueTimeline::~QueueTimeline() {
    if (!worker.joinable()) return;
    {
        // Under the lock, the worker cannot miss the change between testing its condition and
        // going to sleep.
        std::lock_guard<std::mutex> lock(mutex);
        stop_requested = true;
    }
    changed.notify_all();
    worker.join();
}

void QueueTimeline::push(Task task) {
    if (!worker.joinable()) {
        task();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        tasks.push_back(std::move(task));
    }
    changed.notify_all();
}

// Must not be called from a task on the worker, which would then wait for itself.
void QueueTimeline::run_and_wait(Task task) {
    if (!worker.joinable()) {
        task();
        return;
    }
    std::mutex done_mutex;
    std::condition_variable done_changed;
    bool done = false;
    push([&] {
        task();
        // Notifies under the lock, because the waiter destroys these locals as soon as it can
        // return.
        std::lock_guard<std::mutex> lock(done_mutex);
        done = true;
        done_changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(done_mutex);
    done_changed.wait(lock, [&] { return done; });
}

void QueueTimeline::run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [&] { return !tasks.empty() || stop_requested.load(); });
        if (tasks.empty()) return; // stopping, and everything queued has run
        Task task = std::move(tasks.front());
        tasks.pop_front();
        lock.unlock();
        task();
        task = nullptr; // gives the task's holds back before the next one runs
        lock.lock();
    }
}

} // namespace ov::detail::d3d12_platform
