// The main thread's half of a load: the budgeted upload step.

#include "async/async_pool.h"

#include "core/error.h"
#include "draw2d/bitmap.h"
#include "models/model.h"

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

std::uint64_t mesh_cost(const Mesh& mesh) {
    return mesh.vertices.size() * sizeof(Vertex3D) + mesh.indices.size() * sizeof(std::uint32_t);
}

// The model's meshes, then its textures, resuming at the job's counters.
Visit advance_model(AsyncJob& job, UploadWalk& walk) {
    while (job.meshes_uploaded < job.deferred_meshes.size()) {
        if (walk.spent()) {
            return Visit::stopped;
        }
        const DeferredMesh& record = job.deferred_meshes[job.meshes_uploaded];
        walk.charge(mesh_cost(*record.mesh)); // read first: the upload frees the CPU copies
        // A failed load must leave the caller's last error alone; the mesh
        // upload's message goes into the job instead.
        const std::string caller_error = last_error();
        walk.uploaded = upload_deferred_mesh(record);
        if (!walk.uploaded) {
            const std::string message = last_error();
            set_error(caller_error);
            fail_locked(job, message);
            return Visit::finished;
        }
        ++job.meshes_uploaded;
    }
    const std::vector<Bitmap*>& textures = job.model->bitmaps;
    while (job.textures_uploaded < textures.size()) {
        if (walk.spent()) {
            return Visit::stopped;
        }
        Bitmap* texture = textures[job.textures_uploaded];
        walk.charge(pixel_bytes(*texture));
        walk.uploaded = upload_bitmap(texture);
        if (!walk.uploaded) {
            fail_locked(job, "Unable to upload a model texture to the graphics backend");
            return Visit::finished;
        }
        ++job.textures_uploaded;
    }
    job.state = async_ready;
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
    return job.is_model ? advance_model(job, walk) : advance_bitmap(job, walk);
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
