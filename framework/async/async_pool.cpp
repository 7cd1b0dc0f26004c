/*
 * Owns the loading pool: takes in loads, runs the workers and tears everything down. A load
 * becomes a shared job that submit puts in both the registry and the queue, starting the workers
 * if there are none; a worker takes it from the queue and passes it to run_async_job. Job lists
 * change under the pool's mutex, while decoding and joining happen outside it. Shutdown must join
 * the workers before it fails the registered jobs and empties the lists, since a worker may still
 * publish a result until then.
 */
#include "async/async_pool.h"

#include "audio/audio_fx.h"
#include "core/display_hooks.h"
#include "core/loader_thread.h"
#include "draw2d/bitmap.h"
#include "models/model.h"

#include <SDL.h>

#include <algorithm>

namespace ov {
namespace detail {
namespace {

void worker_loop(AsyncPool& pool) {
    mark_loader_thread();
    // SDL frees its per-thread error text only for threads it made itself,
    // and the decoders a worker runs set it.
    struct SdlThreadCleanup {
        ~SdlThreadCleanup() { SDL_TLSCleanup(); }
    } sdl_thread_cleanup;
    for (;;) {
        AsyncJobPtr job;
        {
            std::unique_lock<std::mutex> lock(pool.mutex);
            pool.work_available.wait(lock, [&] { return pool.stop || !pool.queue.empty(); });
            // Tested before the queue, so a stop wins even when jobs are waiting.
            if (pool.stop) {
                return; // queued jobs stay; the shutdown fails them
            }
            job = std::move(pool.queue.front());
            pool.queue.pop_front();
            // Spares the decode of a load given up while queued. One cancelled after this point is
            // still decoded and is failed by the upload step.
            if (job->cancelled) {
                fail_async_job(*job, async_cancelled_message);
                unregister_async_job(pool, *job);
                continue;
            }
        }
        // Runs without the lock, so other workers can take and decode jobs meanwhile;
        // run_async_job locks again to publish.
        run_async_job(pool, job);
    }
}

// Sets `stop` and joins the workers outside the lock; `lock` is held again
// on return.
void stop_workers(AsyncPool& pool, std::unique_lock<std::mutex>& lock) {
    pool.stop = true;
    std::vector<std::thread> workers = std::move(pool.threads);
    pool.threads.clear();
    // Workers need the mutex to wake and see stop, or to publish the decode they are in, so
    // joining with it held would deadlock.
    lock.unlock();
    pool.work_available.notify_all();
    for (std::thread& worker : workers) {
        worker.join();
    }
    lock.lock();
}

// Joins the workers when the program ends without a display shutdown: a
// joinable thread destroyed at exit would end the program. Results are left
// alone, since the renderer may already be gone.
struct PoolExitJoin {
    AsyncPool& pool;
    ~PoolExitJoin() {
        std::unique_lock<std::mutex> lock(pool.mutex);
        stop_workers(pool, lock);
        pool.stop = false;
    }
};

void submit(const AsyncJobPtr& job) {
    AsyncPool& pool = async_pool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (pool.stop) {
        // Workers started now would see `stop` and end at once, leaving dead
        // threads behind; the load fails instead.
        job->error = async_shutdown_message;
        job->state = async_failed;
        return;
    }
    // True for the first load and again after a shutdown. New workers block on the mutex until
    // this function returns, and by then the job is queued.
    if (pool.threads.empty()) {
        const unsigned count = async_worker_count(std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i) {
            pool.threads.emplace_back(worker_loop, std::ref(pool));
        }
    }
    pool.registry.push_back(job);
    pool.queue.push_back(job);
    pool.work_available.notify_one();
}

AsyncHandle submit_new(std::shared_ptr<AsyncJob> job) {
    submit(job);
    return AsyncHandle(std::move(job));
}

const DisplayHookRegistration registration([](DisplayHooks& hooks) {
    hooks.stop_loaders = async_load_shutdown;
    // pump_async_loads is overloaded; the type of the hook selects the version.
    hooks.upload_loads = pump_async_loads;
});

} // namespace

AsyncPool& async_pool() {
    static AsyncPool* const pool = new AsyncPool;
    static PoolExitJoin exit_join{*pool};
    return *pool;
}

unsigned async_worker_count(unsigned hardware_threads) {
    // hardware_concurrency may report 0 when the count is unknown, which gives 1 worker; 4 gives
    // 3, and 16 is capped at 4.
    const unsigned n = hardware_threads < 2 ? 1 : hardware_threads - 1;
    return std::min(n, max_async_workers);
}

void unregister_async_job(AsyncPool& pool, const AsyncJob& job) {
    std::erase_if(pool.registry, [&](const AsyncJobPtr& entry) { return entry.get() == &job; });
}

// Each pointer is nulled after its destroy, so a second call on the same job cannot free a result
// twice.
void destroy_async_results(AsyncJob& job) {
    destroy_model(job.model);
    job.model = nullptr;
    destroy_bitmap(job.bitmap);
    job.bitmap = nullptr;
    destroy_sample(job.sample);
    job.sample = nullptr;
    job.deferred_meshes.clear();
}

void fail_async_job(AsyncJob& job, const std::string& message) {
    destroy_async_results(job);
    // The message goes in before the state, because a handle reads the state without the lock and
    // then takes the message once it sees async_failed.
    job.error = message;
    job.state = async_failed;
}

void async_load_shutdown() {
    AsyncPool& pool = async_pool();
    std::unique_lock<std::mutex> lock(pool.mutex);
    if (pool.threads.empty() && pool.registry.empty()) {
        return;
    }
    stop_workers(pool, lock);
    for (const AsyncJobPtr& job : pool.registry) {
        // A job that has already failed keeps its own message. Ready jobs are still registered, so
        // they fail here too and their handles no longer offer a result.
        if (job->state == async_failed) {
            destroy_async_results(*job);
        } else {
            fail_async_job(*job, async_shutdown_message);
        }
    }
    pool.registry.clear();
    pool.queue.clear();
    pool.decoded.clear();
    pool.uploading.clear();
    // Left set, it would make submit refuse every later load.
    pool.stop = false;
}

} // namespace detail

AsyncHandle load_bitmap_async(const std::string& path, const AsyncBitmapOptions& options) {
    auto job = std::make_shared<detail::AsyncJob>();
    job->path = path;
    job->options = options;
    return detail::submit_new(std::move(job));
}

AsyncHandle load_model_async(const std::string& path) {
    auto job = std::make_shared<detail::AsyncJob>();
    job->is_model = true;
    job->path = path;
    // Read here, on the calling thread; the worker applies the stored value before it loads the
    // model.
    job->retain_cpu_data = mesh_cpu_data_retained();
    return detail::submit_new(std::move(job));
}

AsyncHandle load_sample_async(const std::string& path) {
    auto job = std::make_shared<detail::AsyncJob>();
    job->is_sound = true;
    job->path = path;
    return detail::submit_new(std::move(job));
}

std::uint64_t async_loads_pending() {
    detail::AsyncPool& pool = detail::async_pool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    return static_cast<std::uint64_t>(std::count_if(pool.registry.begin(), pool.registry.end(), [](const auto& job) {
        // Relies on the numeric order of the states: queued, loading and decoded are 0 to 2. Ready
        // jobs stay registered until taken, so the registry's size alone would count too many.
        return job->state <= detail::async_decoded;
    }));
}

void set_async_upload_budget(std::uint64_t bytes) {
    detail::AsyncPool& pool = detail::async_pool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    // Applies from the next budgeted upload step. Even 0 lets one upload through per call, so
    // loads still progress.
    pool.upload_budget = bytes;
}

} // namespace ov
