// The main thread's half of a load: the budgeted upload step.

#include "async/async_pool.h"

#include "draw2d/bitmap.h"

#include <algorithm>

namespace ov::detail {
namespace {

// The budget of one call of the upload step.
struct UploadWalk {
    std::uint64_t remaining = 0;
    bool uploaded = false; // an upload has run in this call

    // Charged before each upload; the walk stops once nothing remains,
    // except before the call's first upload.
    void charge(std::uint64_t cost) { remaining = remaining > cost ? remaining - cost : 0; }
    bool spent() const { return remaining == 0 && uploaded; }
};

enum class Visit { finished, stopped };

void fail_locked(AsyncJob& job, const std::string& message) {
    std::lock_guard<std::mutex> lock(async_pool().mutex);
    fail_async_job(job, message);
}

Visit advance_bitmap(AsyncJob& job, UploadWalk& walk) {
    if (walk.spent()) {
        return Visit::stopped;
    }
    walk.charge(pixel_bytes(*job.bitmap));
    if (upload_bitmap(job.bitmap)) {
        job.state = async_ready;
    } else {
        fail_locked(job, "Unable to upload the texture to the graphics backend");
    }
    walk.uploaded = true;
    return Visit::finished;
}

Visit advance(AsyncJob& job, UploadWalk& walk) {
    if (job.cancelled) {
        fail_locked(job, async_cancelled_message);
        return Visit::finished;
    }
    if (job.is_sound) {
        job.state = async_ready; // nothing goes to the renderer
        return Visit::finished;
    }
    return advance_bitmap(job, walk);
}

} // namespace

void pump_async_loads(std::uint64_t budget) {
    AsyncPool& pool = async_pool();
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        pool.uploading.insert(pool.uploading.end(), pool.decoded.begin(), pool.decoded.end());
        pool.decoded.clear();
    }
    // Every job the walk passes is finished, so the finished ones are a prefix.
    UploadWalk walk{budget};
    std::size_t finished = 0;
    while (finished < pool.uploading.size() && advance(*pool.uploading[finished], walk) == Visit::finished) {
        ++finished;
    }
    if (finished == 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(pool.mutex);
    for (std::size_t i = 0; i < finished; ++i) {
        if (pool.uploading[i]->state == async_failed) {
            unregister_async_job(pool, *pool.uploading[i]);
        }
    }
    pool.uploading.erase(pool.uploading.begin(), pool.uploading.begin() + static_cast<std::ptrdiff_t>(finished));
}

void pump_async_loads() {
    std::uint64_t budget = 0;
    {
        AsyncPool& pool = async_pool();
        std::lock_guard<std::mutex> lock(pool.mutex);
        budget = pool.upload_budget;
    }
    pump_async_loads(budget);
}

} // namespace ov::detail
