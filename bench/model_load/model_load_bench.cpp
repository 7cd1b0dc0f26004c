// Loads a generated OBJ of about one million triangles and a generated AC3D
// model of the same size through the framework's readers, and the same OBJ
// through Assimp doing the same work (triangulation, shared corners, tangent
// generation); prints triangles per second for each and the ratio. Meshes
// are built as on a loading worker (deferred), so no display is needed and
// the GPU upload is not timed. Both wall time and process CPU time are
// printed (the median of each over the runs); on a shared machine the CPU
// figures are the ones to compare. Every contender runs with the heap
// settings the framework makes once a display is open, as in a game.

#include "run_clock.h"

#include "core/error.h"
#include "core/heap_reuse.h"
#include "models/ac3d.h"
#include "models/model.h"
#include "models/obj.h"
#include "scene3d/mesh.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#ifdef OV_BENCH_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

namespace {

constexpr int grid = 707;      // quads a side: 2 * 707^2 = 999,698 triangles
constexpr int repetitions = 3; // the median run is reported
constexpr double triangles = 2.0 * grid * grid;

// A wavy grid: positions, texture coordinates and normals, each face naming
// all three.
std::string obj_text() {
    std::string text;
    text.reserve(std::size_t(80) * (grid + 1) * (grid + 1) * 3 + std::size_t(60) * grid * grid);
    char line[128];
    for (int y = 0; y <= grid; ++y)
        for (int x = 0; x <= grid; ++x) {
            std::snprintf(line, sizeof line, "v %.5f %.5f %.5f\nvt %.5f %.5f\nvn 0 0 1\n", x * 0.01, y * 0.01,
                          0.05 * ((x * 7 + y * 3) % 11), double(x) / grid, double(y) / grid);
            text += line;
        }
    for (int y = 0; y < grid; ++y)
        for (int x = 0; x < grid; ++x) {
            const int a = y * (grid + 1) + x + 1, b = a + 1, c = a + grid + 2, d = a + grid + 1;
            std::snprintf(line, sizeof line, "f %d/%d/%d %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, b, b, b, c, c, c, d, d,
                          d);
            text += line;
        }
    return text;
}

// The same grid as one AC3D object of smooth quads.
std::string ac3d_text() {
    std::string text = "AC3Db\nMATERIAL \"grey\" rgb 0.5 0.5 0.5\nOBJECT poly\nname \"grid\"\n";
    char line[128];
    std::snprintf(line, sizeof line, "numvert %d\n", (grid + 1) * (grid + 1));
    text += line;
    for (int y = 0; y <= grid; ++y)
        for (int x = 0; x <= grid; ++x) {
            std::snprintf(line, sizeof line, "%.5f %.5f %.5f\n", x * 0.01, y * 0.01, 0.05 * ((x * 7 + y * 3) % 11));
            text += line;
        }
    std::snprintf(line, sizeof line, "numsurf %d\n", grid * grid);
    text += line;
    for (int y = 0; y < grid; ++y)
        for (int x = 0; x < grid; ++x) {
            const int a = y * (grid + 1) + x, b = a + 1, c = a + grid + 2, d = a + grid + 1;
            std::snprintf(line, sizeof line, "SURF 0x10\nmat 0\nrefs 4\n%d 0 0\n%d 1 0\n%d 1 1\n%d 0 1\n", a, b, c, d);
            text += line;
        }
    return text + "kids 0\n";
}

std::string write_file(const std::string& name, const std::string& text) {
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    std::ofstream(path, std::ios::binary).write(text.data(), std::streamsize(text.size()));
    return path;
}

struct Timing {
    double wall = 0.0; // seconds
    double cpu = 0.0;  // seconds of every thread of the process
    bool failed = false;
};

// The median wall and CPU times of the runs; failed when a run fails.
Timing median_times(const std::function<bool()>& run) {
    std::vector<double> walls, cpus;
    for (int i = 0; i < repetitions; ++i) {
        const ov_bench::RunClock clock;
        if (!run()) return Timing{0.0, 0.0, true};
        walls.push_back(clock.wall_seconds());
        cpus.push_back(clock.process_seconds());
    }
    const auto median = [](std::vector<double>& times) {
        std::nth_element(times.begin(), times.begin() + repetitions / 2, times.end());
        return times[repetitions / 2];
    };
    return Timing{median(walls), median(cpus), false};
}

// One load through a framework reader with deferred meshes, destroyed after.
bool framework_load(ov::Model* (*reader)(const std::string&), const std::string& path) {
    std::vector<ov::detail::DeferredMesh> queued;
    ov::detail::DeferredMeshScope scope(queued);
    ov::Model* model = reader(path);
    if (!model) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), ov::last_error().c_str());
        return false;
    }
    ov::destroy_model(model);
    return true;
}

void report(const char* what, const Timing& timing) {
    if (timing.failed) {
        std::printf("%-30s failed\n", what);
        return;
    }
    std::printf("%-30s wall %7.3f s %6.2f M triangles/s   cpu %7.3f s %6.2f M triangles/s\n", what, timing.wall,
                triangles / timing.wall / 1e6, timing.cpu, triangles / timing.cpu / 1e6);
}

void report_ratio(const char* what, const Timing& ours, const Timing& theirs) {
    if (!ours.failed && !theirs.failed)
        std::printf("orvane vs %-20s wall %.2fx   cpu %.2fx (above 1: orvane faster)\n", what, theirs.wall / ours.wall,
                    theirs.cpu / ours.cpu);
}

} // namespace

int main() {
    ov::detail::keep_freed_heap_for_reuse();
    std::printf("model_load: %.0f triangles, medians of %d runs\n", triangles, repetitions);
    const std::string obj = write_file("orvane_bench_grid.obj", obj_text());
    const std::string ac = write_file("orvane_bench_grid.ac", ac3d_text());

    const Timing ours_obj = median_times([&] { return framework_load(ov::load_obj_model, obj); });
    report("orvane OBJ", ours_obj);
    const Timing ours_ac = median_times([&] { return framework_load(ov::load_ac3d_model, ac); });
    report("orvane AC3D", ours_ac);

#ifdef OV_BENCH_ASSIMP
    const auto assimp_load = [&](unsigned flags) {
        return median_times([&] {
            Assimp::Importer importer;
            const aiScene* scene = importer.ReadFile(obj, flags);
            if (!scene) std::fprintf(stderr, "Assimp: %s\n", importer.GetErrorString());
            return scene != nullptr;
        });
    };
    const Timing same_work =
        assimp_load(aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_CalcTangentSpace);
    report("Assimp OBJ (same work)", same_work);
    const Timing minimal = assimp_load(aiProcess_Triangulate);
    report("Assimp OBJ (triangulate only)", minimal);
    report_ratio("Assimp (same work)", ours_obj, same_work);
    report_ratio("Assimp (triangulate)", ours_obj, minimal);
#else
    std::printf("Assimp not found: no comparison\n");
#endif
    std::filesystem::remove(obj);
    std::filesystem::remove(ac);
    return ours_obj.failed || ours_ac.failed ? 1 : 0;
}
