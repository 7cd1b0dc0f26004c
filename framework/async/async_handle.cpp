// The caller's side of a load: queries, cancel, take and wait.

#include "async/async_pool.h"

#include <chrono>
#include <thread>

namespace ov {
namespace {

// Workers signal nothing when a decode ends, so wait() has to look again at this interval.
constexpr auto wait_poll = std::chrono::milliseconds(1);

} // namespace

// The load held so far is cancelled before the new one moves in. Without the self check, moving a
// handle onto itself would cancel its own load.
AsyncHandle& AsyncHandle::operator=(AsyncHandle&& other) noexcept {
    if (this != &other) {
        cancel();
        job = std::move(other.job);
        other.job.reset();
    }
    return *this;
}

AsyncHandle::~AsyncHandle() {
    cancel();
}

// A failed load still counts as valid, so its error can be read until the handle lets go of it.
bool AsyncHandle::valid() const {
    return job && job->state != detail::async_consumed;
}

bool AsyncHandle::ready() const {
    return job && job->state == detail::async_ready;
}

bool AsyncHandle::failed() const {
    return job && job->state == detail::async_failed;
}

std::string AsyncHandle::error() const {
    return failed() ? job->error : std::string();
}

void AsyncHandle::cancel() {
    if (!job) {
        return;
    }
    // For a load still queued, decoding or waiting for uploads, the flag is all that happens here:
    // the worker or the upload step sees it later and fails the job. The pool's lists keep the job
    // alive after the reset below.
    job->cancelled = true;
    if (job->state == detail::async_ready) {
        detail::AsyncPool& pool = detail::async_pool();
        std::lock_guard<std::mutex> lock(pool.mutex);
        detail::destroy_async_results(*job);
        job->state = detail::async_consumed;
        detail::unregister_async_job(pool, *job);
    }
    job.reset();
}

void* AsyncHandle::take_result() {
    if (!ready()) {
        return nullptr;
    }
    detail::AsyncPool& pool = detail::async_pool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    void* result = job->is_model   ? static_cast<void*>(job->model)
                   : job->is_sound ? static_cast<void*>(job->sample)
                                   : static_cast<void*>(job->bitmap);
    // Clearing the pointers hands ownership to the caller, so no later cleanup of the job can free
    // the result.
    job->model = nullptr;
    job->bitmap = nullptr;
    job->sample = nullptr;
    job->deferred_meshes.clear();
    job->state = detail::async_consumed;
    detail::unregister_async_job(pool, *job);
    job.reset();
    return result;
}

bool AsyncHandle::wait() {
    for (;;) {
        if (!job || failed()) {
            return false;
        }
        if (ready()) {
            return true;
        }
        // Without a budget this also uploads other decoded loads that come before this one.
        detail::pump_async_loads(detail::unlimited_async_upload_budget);
        if (!ready() && !failed()) {
            // sleep_for resumes after a signal interrupts it.
            std::this_thread::sleep_for(wait_poll);
        }
    }
}

} // namespace ov
