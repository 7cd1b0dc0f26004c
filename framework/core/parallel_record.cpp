#include "core/parallel_record.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace ov {
namespace {

constexpr std::uint64_t default_threshold = 256; // draws
constexpr unsigned max_requested_threads = 16;   // cap on an explicit request
constexpr unsigned max_auto_threads = 4;         // cap on the automatic count
constexpr std::uint64_t min_draws_per_job = 128; // keeps per-job overhead small

// Atomic because back ends read them while the game may change them.
std::atomic<bool> g_enabled{true};
std::atomic<std::uint64_t> g_threshold{default_threshold};
std::atomic<unsigned> g_max_threads{0}; // 0 = automatic
std::atomic<std::uint64_t> g_parallel_draws{0};

unsigned auto_threads() {
    static const unsigned cached = std::clamp(std::thread::hardware_concurrency(), 1u, max_auto_threads);
    return cached;
}

using Job = std::function<void(unsigned)>;

// Runs are serialised by `run_mutex`; everything a run shares with the
// workers is guarded by `mutex`. Lock order: `run_mutex`, then `mutex`.
// Workers take only `mutex` and never hold it while running a job.
class Pool {
public:
    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() { shutdown(); }

    void run(unsigned count, const Job& job_function) {
        if (count == 0) return;
        if (count == 1) {
            job_function(0);
            return;
        }
        std::lock_guard run_lock(run_mutex);
        // Grown before posting, so a failed thread creation leaves no half-posted run.
        while (workers.size() < count - 1) workers.emplace_back([this] { worker_loop(); });
        {
            std::lock_guard lock(mutex);
            ++generation;
            total = count;
            job = &job_function;
            next = 0;
            remaining = count;
        }
        work_cv.notify_all();
        take_jobs();
        std::unique_lock lock(mutex);
        done_cv.wait(lock, [this] { return remaining == 0; });
        job = nullptr;
    }

    void shutdown() {
        std::lock_guard run_lock(run_mutex);
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        work_cv.notify_all();
        // Joined outside `mutex`: a worker needs it to see `stop` and leave.
        for (std::thread& worker : workers) worker.join();
        workers.clear();
        std::lock_guard lock(mutex);
        stop = false;
    }

private:
    // Takes and runs jobs of the current run until none is left. noexcept:
    // a throwing job would leave workers holding a dead job function, so it
    // ends the program on whichever thread it happens.
    void take_jobs() noexcept {
        std::unique_lock lock(mutex);
        while (job != nullptr && next < total) {
            const Job* current = job;
            const unsigned index = next++;
            lock.unlock();
            (*current)(index);
            lock.lock();
            // The run cannot end before this decrement, so `remaining` is still ours.
            if (--remaining == 0) done_cv.notify_all();
        }
    }

    void worker_loop() {
        // A new worker may first see a finished run (job null): it takes
        // nothing and waits for the next generation.
        std::uint64_t served = 0;
        std::unique_lock lock(mutex);
        for (;;) {
            work_cv.wait(lock, [&] { return stop || generation != served; });
            if (stop) return;
            served = generation;
            lock.unlock();
            take_jobs();
            lock.lock();
        }
    }

    std::mutex run_mutex;
    std::mutex mutex;
    std::condition_variable work_cv;
    std::condition_variable done_cv;
    std::vector<std::thread> workers; // touched only under run_mutex
    const Job* job = nullptr;         // null between runs
    std::uint32_t total = 0;
    std::uint32_t next = 0;
    std::uint32_t remaining = 0;
    std::uint64_t generation = 0;
    bool stop = false;
};

Pool& instance() {
    static Pool pool;
    return pool;
}

} // namespace

void set_parallel_recording(bool on) {
    g_enabled = on;
}
bool parallel_recording_enabled() {
    return g_enabled;
}

void set_parallel_recording_threshold(std::uint64_t draws) {
    g_threshold = std::max<std::uint64_t>(draws, 1);
}
std::uint64_t parallel_recording_threshold() {
    return g_threshold;
}

void set_parallel_recording_threads(unsigned threads) {
    g_max_threads = threads;
}
unsigned parallel_recording_threads() {
    const unsigned requested = g_max_threads;
    return requested != 0 ? std::min(requested, max_requested_threads) : auto_threads();
}

namespace detail {

ParallelRecordSettings parallel_record_settings() {
    return {parallel_recording_enabled(), parallel_recording_threshold(), parallel_recording_threads()};
}

unsigned parallel_record_chunks(std::uint64_t draws) {
    const unsigned threads = parallel_recording_threads();
    if (threads > 1 && g_enabled && draws >= g_threshold && draws >= min_draws_per_job)
        return static_cast<unsigned>(std::min<std::uint64_t>(threads, draws / min_draws_per_job));
    return 1;
}

void parallel_record_run(unsigned count, const std::function<void(unsigned)>& job) {
    instance().run(count, job);
}

void parallel_record_shutdown() {
    instance().shutdown();
}

void parallel_draws_add(std::uint64_t n) {
    g_parallel_draws += n;
}
std::uint64_t parallel_draws_recorded() {
    return g_parallel_draws;
}

} // namespace detail
} // namespace ov
