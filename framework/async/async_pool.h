#pragma once
// The loading pool shared by the submission, worker, upload and handle code:
// its lists, its lock and the operations on a job's results.

#include "async/async_load.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ov::detail {

using AsyncJobPtr = std::shared_ptr<AsyncJob>;

struct AsyncPool {
    std::mutex mutex; // guards every member below except `uploading`
    std::condition_variable work_available;
    std::vector<std::thread> threads;
    std::deque<AsyncJobPtr> queue;      // waiting for a worker, first in first out
    std::vector<AsyncJobPtr> decoded;   // decoded, waiting for the main thread
    std::vector<AsyncJobPtr> registry;  // every job neither failed nor consumed
    std::vector<AsyncJobPtr> uploading; // taken over by the upload step; main thread only
    bool stop = false;                  // set while a shutdown joins the workers
    std::uint64_t upload_budget = default_async_upload_budget;
};

// The process's pool, made on first use. It is never destroyed (a handle
// destroyed late in the program's exit can still lock it); its workers are
// stopped and joined when the program ends.
AsyncPool& async_pool();

// Takes the job out of `registry`. Caller holds the lock.
void unregister_async_job(AsyncPool& pool, const AsyncJob& job);

// Destroys the job's bitmap, model and sample and forgets its deferred
// meshes (the model owns them). Caller holds the lock; main thread, except
// for results that never reached the renderer.
void destroy_async_results(AsyncJob& job);

// The job's work on a worker thread: decodes it and publishes the outcome.
void run_async_job(AsyncPool& pool, const AsyncJobPtr& job);

// Fails the job with `message` and destroys its results. Caller holds the lock.
void fail_async_job(AsyncJob& job, const std::string& message);

inline constexpr const char* async_cancelled_message = "The load was cancelled";
inline constexpr const char* async_shutdown_message = "Graphics shut down before the load finished";

} // namespace ov::detail
