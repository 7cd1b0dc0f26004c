// Loads 200 bitmaps and 20 models (files generated here) on the OpenGL back
// end, first one after the other on the main thread, then through the
// loading pool while a frame loop runs the upload step; prints both wall
// times, their ratio, the worst frame of the pooled run and the time one
// budget's worth of uploads takes.

#include "async/async_load.h"
#include "core/display.h"
#include "gl_display.h"
#include "run_clock.h"
#include "core/error.h"
#include "draw2d/bitmap.h"
#include "models/load_model.h"
#include "models/model.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int bitmap_count = 200;
constexpr int bitmap_side = 256; // pixels; noisy, so decoding costs something
constexpr int model_count = 20;
constexpr int model_grid = 100; // a grid of model_grid^2 vertices per model
constexpr double bytes_per_mebibyte = 1024.0 * 1024.0;

// Paths in the order written; both timed runs load exactly these files, so their wall times
// compare like with like.
struct Files {
    std::vector<std::string> bitmaps;
    std::vector<std::string> models;
};

// The stream is a temporary, so it is flushed and closed by the end of the statement and the file
// is complete before a loader opens it. Binary mode keeps the bytes free of newline translation.
void write_file(const fs::path& path, const void* data, std::size_t bytes) {
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
}

// Writes a flat grid as a .gltf text plus a .bin that holds the float positions first and the
// 32-bit indices after them, and returns the .gltf path. With 100 x 100 vertices that is 120000
// bytes of positions and 99 * 99 * 6 * 4 = 235224 bytes of indices.
std::string write_model(const fs::path& dir, int index) {
    std::vector<float> positions;
    for (int y = 0; y < model_grid; ++y)
        for (int x = 0; x < model_grid; ++x) positions.insert(positions.end(), {float(x), float(y), float(index)});
    std::vector<std::uint32_t> indices;
    for (int y = 0; y + 1 < model_grid; ++y)
        for (int x = 0; x + 1 < model_grid; ++x) {
            // Vertices were pushed row by row, so y * model_grid + x is the cell's first corner.
            // The cell at x = 1, y = 0 gives the triangles 1, 2, 101 and 2, 102, 101, which share
            // an edge and wind the same way.
            const std::uint32_t i = std::uint32_t(y * model_grid + x);
            indices.insert(indices.end(), {i, i + 1, i + model_grid, i + 1, i + model_grid + 1, i + model_grid});
        }
    const std::string bin = "model" + std::to_string(index) + ".bin";
    std::vector<char> data(positions.size() * 4 + indices.size() * 4);
    std::memcpy(data.data(), positions.data(), positions.size() * 4);
    std::memcpy(data.data() + positions.size() * 4, indices.data(), indices.size() * 4);
    write_file(dir / bin, data.data(), data.size());
    // The views, counts and component types must match the layout of data: the second view starts
    // where the positions end, and the first omits byteOffset because glTF takes it as 0. The uri
    // is a bare file name, resolved next to the .gltf, so both files must stay in one directory.
    const nlohmann::json doc = {
        {"asset", {{"version", "2.0"}}},
        {"buffers", {{{"uri", bin}, {"byteLength", data.size()}}}},
        {"bufferViews",
         {{{"buffer", 0}, {"byteLength", positions.size() * 4}},
          {{"buffer", 0}, {"byteOffset", positions.size() * 4}, {"byteLength", indices.size() * 4}}}},
        {"accessors",
         {{{"bufferView", 0}, {"componentType", 5126}, {"count", positions.size() / 3}, {"type", "VEC3"}},
          {{"bufferView", 1}, {"componentType", 5125}, {"count", indices.size()}, {"type", "SCALAR"}}}},
        {"meshes", {{{"primitives", {{{"attributes", {{"POSITION", 0}}}, {"indices", 1}}}}}}},
        {"nodes", {{{"mesh", 0}}}},
    };
    const std::string text = doc.dump();
    const fs::path path = dir / ("model" + std::to_string(index) + ".gltf");
    write_file(path, text.data(), text.size());
    return path.string();
}

Files write_files(const fs::path& dir) {
    Files files;
    // A fixed seed gives the same noise on every run, so timings from different runs cover the
    // same pixels.
    std::mt19937 rng(7);
    for (int i = 0; i < bitmap_count; ++i) {
        ov::Bitmap* bitmap = ov::create_bitmap(bitmap_side, bitmap_side);
        for (auto& byte : bitmap->pixels) byte = static_cast<std::uint8_t>(rng());
        const std::string path = (dir / ("bitmap" + std::to_string(i) + ".png")).string();
        ov::save_bitmap(bitmap, path);
        ov::destroy_bitmap(bitmap);
        files.bitmaps.push_back(path);
    }
    for (int i = 0; i < model_count; ++i) files.models.push_back(write_model(dir, i));
    return files;
}

struct SyncRun {
    double seconds = 0;
    double upload_seconds = 0; // inside the renderer calls only
    double upload_bytes = 0;
};

// Decodes, uploads and frees one bitmap at a time, then loads and frees the models. Only the
// bitmap uploads feed upload_seconds and upload_bytes, the rate from which main derives the cost
// of one budget; model uploads count in the total alone.
SyncRun load_synchronously(const Files& files) {
    SyncRun run;
    const ov_bench::RunClock clock;
    for (const std::string& path : files.bitmaps) {
        ov::Bitmap* bitmap = ov::load_bitmap(path);
        const auto start = ov_bench::Clock::now();
        ov::upload_bitmap(bitmap);
        run.upload_seconds += ov_bench::milliseconds_since(start) / 1000.0;
        run.upload_bytes += double(ov::detail::pixel_bytes(*bitmap));
        ov::destroy_bitmap(bitmap);
    }
    for (const std::string& path : files.models) ov::destroy_model(ov::load_model(path));
    run.seconds = clock.wall_seconds();
    return run;
}

struct PooledRun {
    double seconds = 0;
    double worst_frame_ms = 0;
    int frames = 0;
};

PooledRun load_through_the_pool(const Files& files) {
    PooledRun run;
    const ov_bench::RunClock clock;
    // The clock already runs here, so queueing the loads is part of the pooled time, as it is part
    // of what a caller would wait for.
    std::vector<ov::AsyncHandle> handles;
    for (const std::string& path : files.bitmaps) handles.push_back(ov::load_bitmap_async(path));
    for (const std::string& path : files.models) handles.push_back(ov::load_model_async(path));
    std::size_t done = 0;
    // Done counts results taken, not loads finished. Each turn is one frame without a present or a
    // sleep, so the loop spins while the workers decode.
    while (done < handles.size()) {
        const auto frame = ov_bench::Clock::now();
        ov::detail::pump_async_loads();
        for (ov::AsyncHandle& handle : handles) {
            if (!handle.ready()) continue;
            // The result is an untyped pointer, so the kind has to be known to pick the right
            // destroy call. It is read before take_result, so it doesn't depend on what taking
            // leaves in the handle.
            const bool model = handle.job->is_model;
            void* result = handle.take_result();
            if (model)
                ov::destroy_model(static_cast<ov::Model*>(result));
            else
                ov::destroy_bitmap(static_cast<ov::Bitmap*>(result));
            ++done;
        }
        // A load that fails without becoming ready would never raise done, and the loop would not
        // end. The early return leaves seconds at 0, so main then prints 0.0 ms and a ratio of 0.
        for (const ov::AsyncHandle& handle : handles) {
            if (handle.failed()) {
                std::fprintf(stderr, "load failed: %s\n", handle.error().c_str());
                return run;
            }
        }
        // The frame's time includes the pump, freeing the finished results and scanning the
        // handles.
        run.worst_frame_ms = std::max(run.worst_frame_ms, ov_bench::milliseconds_since(frame));
        ++run.frames;
    }
    run.seconds = clock.wall_seconds();
    return run;
}

} // namespace

int main() {
    // The display comes first because the uploads need its graphics context; on failure nothing
    // has been written yet.
    if (!ov_bench::open_gl_display(640, 480, "async_load")) return 1;
    const fs::path dir = fs::temp_directory_path() / "orvane_async_load_bench";
    fs::create_directories(dir);
    const Files files = write_files(dir);
    const SyncRun sync = load_synchronously(files);
    const PooledRun pooled = load_through_the_pool(files);
    // Scales the measured upload time to one budget. If 50 MiB took 100 ms, a budget of 4 MiB
    // would come to 8 ms. The test avoids dividing by zero when nothing was uploaded.
    const double budget_ms =
        sync.upload_bytes > 0
            ? 1000.0 * sync.upload_seconds * double(ov::detail::default_async_upload_budget) / sync.upload_bytes
            : 0;
    std::printf("async_load: %d bitmaps of %dx%d, %d models of %d vertices, %u workers\n", bitmap_count, bitmap_side,
                bitmap_side, model_count, model_grid * model_grid,
                ov::detail::async_worker_count(std::thread::hardware_concurrency()));
    std::printf("  synchronous        %8.1f ms\n", sync.seconds * 1000.0);
    std::printf("  through the pool   %8.1f ms in %d frames\n", pooled.seconds * 1000.0, pooled.frames);
    // Below 1 the pool is faster: 400 ms against 1600 ms prints 0.25.
    std::printf("  ratio (pool/sync)  %8.2f\n", sync.seconds > 0 ? pooled.seconds / sync.seconds : 0.0);
    std::printf("  worst frame        %8.2f ms\n", pooled.worst_frame_ms);
    std::printf("  one budget (%.0f MiB) of texture uploads %8.2f ms\n",
                double(ov::detail::default_async_upload_budget) / bytes_per_mebibyte, budget_ms);
    fs::remove_all(dir);
    ov::shutdown();
    return 0;
}
