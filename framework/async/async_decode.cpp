// The worker's half of a load: decoding a file into CPU-side results.

#include "async/async_pool.h"

#include "audio/audio_fx.h"
#include "core/error.h"
#include "draw2d/bitmap.h"
#include "draw2d/dds.h"
#include "models/load_model.h"

#include <algorithm>
#include <cctype>
#include <exception>

namespace ov::detail {
namespace {

constexpr int max_channel = 255;

// The text from the path's last '.' to its end, lower-cased; empty without a '.'.
std::string lowered_suffix(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos) {
        return {};
    }
    std::string suffix = path.substr(dot);
    for (char& c : suffix) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return suffix;
}

void invert_colours(Bitmap& bitmap, std::int32_t floor_option) {
    const int floor = std::clamp(floor_option, 0, max_channel);
    for (std::size_t i = 0; i + bitmap_bytes_per_pixel <= bitmap.pixels.size(); i += bitmap_bytes_per_pixel) {
        for (std::size_t c = 0; c < 3; ++c) {
            std::uint8_t& v = bitmap.pixels[i + c];
            v = static_cast<std::uint8_t>(std::max(max_channel - v, floor));
        }
    }
}

Bitmap* decode_bitmap(const AsyncJob& job) {
    Bitmap* bitmap = nullptr;
    if (lowered_suffix(job.path) == ".dds") {
        DdsOptions dds;
        dds.max_size = 0;
        dds.filter = 1;
        dds.anisotropy = 1.0f;
        dds.prefer_compressed = false; // the compressed path needs the renderer
        bitmap = load_dds(job.path, dds);
    } else {
        bitmap = load_bitmap(job.path);
    }
    if (bitmap == nullptr) {
        return nullptr;
    }
    if (job.options.invert && !bitmap->pixels.empty()) {
        invert_colours(*bitmap, job.options.invert_floor);
    }
    bitmap->filter = job.options.filter;
    bitmap->anisotropy = job.options.anisotropy;
    bitmap->mipmaps = job.options.mipmaps;
    return bitmap;
}

// Fills the job's results; the worker's last error explains an empty outcome.
void decode(AsyncJob& job) {
    if (job.is_model) {
        // Not restored: the worker's switch matters only for its next model.
        set_mesh_cpu_data_retained(job.retain_cpu_data);
        DeferredMeshScope scope(job.deferred_meshes);
        job.model = load_model(job.path);
    } else if (job.is_sound) {
        job.sample = load_sample(job.path);
    } else {
        job.bitmap = decode_bitmap(job);
    }
}

bool has_result(const AsyncJob& job) {
    return job.bitmap != nullptr || job.model != nullptr || job.sample != nullptr;
}

} // namespace

void run_async_job(AsyncPool& pool, const AsyncJobPtr& shared) {
    AsyncJob& job = *shared;
    job.state = async_loading;
    clear_error();
    try {
        decode(job);
    } catch (const std::exception& e) {
        // An exception leaving a worker would end the program.
        set_error("Unable to load " + job.path + ": " + e.what());
    }
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (has_result(job)) {
        job.state = async_decoded;
        pool.decoded.push_back(shared);
        return;
    }
    job.deferred_meshes.clear(); // the loader destroyed those meshes
    job.error = last_error().empty() ? "Unable to load " + job.path : last_error();
    job.state = async_failed;
    unregister_async_job(pool, job);
}

} // namespace ov::detail
