#pragma once
// Asynchronous loading: bitmaps (image files and DDS), models and sounds are
// decoded on a small worker pool while the caller keeps running; the main
// thread hands decoded bitmaps and meshes to the renderer within a per-call
// byte budget (once a frame from end_frame, and on demand from
// AsyncHandle::wait).
//
// Workers make no renderer call: a DDS file is decoded to CPU pixels, a
// model's meshes are queued as deferred meshes, and every upload happens in
// the upload step on the main thread. The display's shutdown stops the pool
// while the renderer still exists and fails every load not yet taken; the
// next load starts the pool again. Opening a display shuts the previous one
// (and so the pool) down first, so start loads after set_gfx_mode.
//
// Threads: the load functions, async_loads_pending and
// set_async_upload_budget may be called from any thread. Everything done
// through a handle, the upload step and the shutdown belong to the thread
// that owns the renderer. A sound load runs the sound module's loader on a
// worker, so audio_fx_shutdown must not run while one is in flight.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scene3d/mesh.h"

namespace ov {

struct Bitmap;
struct Model;
struct Sample;

// What a bitmap load does to the decoded image before its upload.
struct AsyncBitmapOptions {
    std::uint8_t filter = 0; // detail::TextureFilter of the bitmap and its texture (0 nearest)
    bool mipmaps = false;
    float anisotropy = 1.0f;
    // Inverts red, green and blue to max(255 - v, invert_floor), alpha kept;
    // the floor is clamped to 0..255.
    bool invert = false;
    std::int32_t invert_floor = 0;
};

namespace detail {

// Job states, in the order a successful load passes them.
inline constexpr std::int32_t async_queued = 0;
inline constexpr std::int32_t async_loading = 1;
inline constexpr std::int32_t async_decoded = 2; // waiting for its uploads
inline constexpr std::int32_t async_ready = 3;
inline constexpr std::int32_t async_failed = 4;
inline constexpr std::int32_t async_consumed = 5;

// One load, shared by its handle and the pool's lists. A worker writes the
// results and then publishes the state under the pool's lock; the main thread
// reads them only after that.
struct AsyncJob {
    bool is_model = false;
    std::string path;
    AsyncBitmapOptions options;   // bitmap loads only
    bool retain_cpu_data = false; // model loads: the submitting thread's keep-CPU-mesh-data switch
    std::atomic<std::int32_t> state{async_queued};
    std::atomic<bool> cancelled{false};
    std::string error; // meaningful once failed
    Bitmap* bitmap = nullptr;
    Model* model = nullptr;
    std::vector<DeferredMesh> deferred_meshes; // the model's meshes, not yet on the renderer
    std::uint64_t meshes_uploaded = 0;
    std::uint64_t textures_uploaded = 0;
    bool is_sound = false;
    Sample* sample = nullptr;
};

} // namespace detail

// The caller's side of one load. Move-only; an empty handle holds no job.
// Destroying a handle, or assigning another over it, cancels its load.
class AsyncHandle {
public:
    AsyncHandle() = default;
    explicit AsyncHandle(std::shared_ptr<detail::AsyncJob> job) : job(std::move(job)) {}
    AsyncHandle(AsyncHandle&& other) noexcept = default;
    AsyncHandle& operator=(AsyncHandle&& other) noexcept;
    AsyncHandle(const AsyncHandle&) = delete;
    AsyncHandle& operator=(const AsyncHandle&) = delete;
    ~AsyncHandle();

    // Holds a job that has not been consumed.
    bool valid() const;
    bool ready() const;
    bool failed() const;
    // The failure text once failed, else empty.
    std::string error() const;
    // Gives the load up; a ready result is destroyed at once, an unfinished
    // one when the pool next meets it. The handle is empty afterwards.
    void cancel();
    // The Model*, Bitmap* or Sample* of a ready load, now owned by the caller
    // (destroy_model, destroy_bitmap, destroy_sample); the handle is empty
    // afterwards. Null, changing nothing, when the load is not ready.
    void* take_result();
    // Runs the upload step without a budget until the load is ready (true) or
    // failed (false); false at once for an empty handle.
    bool wait();

    std::shared_ptr<detail::AsyncJob> job;
};

// Start a load and return its handle at once. A load started while the pool
// is shutting down fails at once with "Graphics shut down before the load
// finished". Any thread.
AsyncHandle load_bitmap_async(const std::string& path, const AsyncBitmapOptions& options = {});
// Meshes keep their CPU copies when the calling thread's keep-CPU-mesh-data
// switch is on.
AsyncHandle load_model_async(const std::string& path);
AsyncHandle load_sample_async(const std::string& path);

// Loads queued, decoding or waiting for uploads. Any thread.
std::uint64_t async_loads_pending();
// Bytes each frame's upload step may spend (8 MiB until set). Any thread.
void set_async_upload_budget(std::uint64_t bytes);

namespace detail {

inline constexpr std::uint64_t default_async_upload_budget = 8ull * 1024 * 1024;
inline constexpr std::uint64_t unlimited_async_upload_budget = ~0ull;
inline constexpr unsigned max_async_workers = 4;

// Workers started for `hardware_threads` hardware threads: one fewer, at
// least 1, at most max_async_workers.
unsigned async_worker_count(unsigned hardware_threads);

// Stops and joins the workers (each finishes the decode it is in), then fails
// every load not yet taken, ready ones included, with "Graphics shut down
// before the load finished" and destroys what they had decoded. Returns at
// once when no load was ever made. Called by the display's shutdown.
void async_load_shutdown();

// The upload step: hands decoded loads to the renderer in submission order.
// Each upload is charged its bytes (a bitmap width * height * 4, a mesh its
// vertex and index bytes); once `budget` is spent the step stops before the
// next upload, but the first upload of a call always runs. Loads resume where
// they stopped at the next call.
void pump_async_loads(std::uint64_t budget);
// The upload step with the budget of set_async_upload_budget. Called by
// end_frame once a frame.
void pump_async_loads();

} // namespace detail
} // namespace ov
