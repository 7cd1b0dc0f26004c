// Loads a generated OBJ of about one million triangles and a generated AC3D
// model of the same size through the framework's readers, and the same files
// through Assimp doing the same work (OBJ: triangulation, shared corners,
// tangent generation; AC3D: triangulation, smooth normals, tangents); prints
// triangles per second for each and the ratios. Meshes
// are built as on a loading worker (deferred), so no display is needed and
// the GPU upload is not timed. The contenders take turns round by round, in
// the reverse order of the round before, and each figure is the median over
// the rounds: wall time, the loading thread's CPU time, every thread's CPU
// time and the steal share of the cores; on a shared machine the CPU figures
// are the ones to compare. Every contender runs with the heap settings the
// framework makes once a display is open, as in a game.

#include "machine_share.h"
#include "median.h"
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

constexpr int grid = 707; // quads a side: 2 * 707^2 = 999,698 triangles
constexpr int rounds = 3; // each contender once a round; the median is reported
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
    double wall = 0.0;    // seconds
    double thread = 0.0;  // seconds of the loading thread's CPU time
    double process = 0.0; // seconds of every thread of the process
    double steal = 0.0;   // share of the cores' time taken by the hypervisor
};

struct Contender {
    const char* name;
    std::function<bool()> load;
    std::vector<Timing> rounds;
    bool failed = false;

    Timing median() const {
        using ov_bench::median_of;
        return {median_of(rounds, &Timing::wall), median_of(rounds, &Timing::thread),
                median_of(rounds, &Timing::process), median_of(rounds, &Timing::steal)};
    }
};

// Every contender once a round, forwards and then backwards, so that a change
// of the machine's load falls on all of them alike. A contender that fails
// once is not run again.
void run_in_turns(std::vector<Contender>& contenders) {
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
            Contender& contender = contenders[round % 2 == 0 ? turn : contenders.size() - 1 - turn];
            if (contender.failed) continue;
            const ov_bench::RunClock clock;
            contender.failed = !contender.load();
            contender.rounds.push_back(
                {clock.wall_seconds(), clock.thread_seconds(), clock.process_seconds(), clock.machine_share().steal});
        }
    }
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

void report(const Contender& contender) {
    if (contender.failed) {
        std::printf("%-30s failed\n", contender.name);
        return;
    }
    const Timing t = contender.median();
    std::printf("%-30s %8.3f %8.2f %9.3f %9.2f %9.3f %5.1f\n", contender.name, t.wall, triangles / t.wall / 1e6,
                t.thread, triangles / t.thread / 1e6, t.process, t.steal * 100.0);
}

void report_ratio(const Contender& ours, const Contender& theirs) {
    if (ours.failed || theirs.failed) return;
    const Timing a = ours.median(), b = theirs.median();
    std::printf("%s vs %-30s wall %.2fx   thread cpu %.2fx   process cpu %.2fx (above 1: orvane faster)\n", ours.name,
                theirs.name, b.wall / a.wall, b.thread / a.thread, b.process / a.process);
}

} // namespace

int main() {
    ov::detail::keep_freed_heap_for_reuse();
    const std::string obj = write_file("orvane_bench_grid.obj", obj_text());
    const std::string ac = write_file("orvane_bench_grid.ac", ac3d_text());

    std::vector<Contender> contenders;
    contenders.push_back({"orvane OBJ", [&] { return framework_load(ov::load_obj_model, obj); }, {}});
    contenders.push_back({"orvane AC3D", [&] { return framework_load(ov::load_ac3d_model, ac); }, {}});
#ifdef OV_BENCH_ASSIMP
    const auto assimp_load = [](const std::string& path, unsigned flags) {
        return [&path, flags] {
            Assimp::Importer importer;
            const aiScene* scene = importer.ReadFile(path, flags);
            if (!scene) std::fprintf(stderr, "Assimp: %s\n", importer.GetErrorString());
            return scene != nullptr;
        };
    };
    contenders.push_back(
        {"Assimp OBJ (same work)",
         assimp_load(obj, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_CalcTangentSpace),
         {}});
    contenders.push_back({"Assimp OBJ (triangulate only)", assimp_load(obj, aiProcess_Triangulate), {}});
    contenders.push_back(
        {"Assimp AC3D (same work)",
         assimp_load(ac, aiProcess_Triangulate | aiProcess_GenSmoothNormals | aiProcess_CalcTangentSpace),
         {}});
#endif
    ov_bench::print_machine();
    run_in_turns(contenders);

    std::printf("model_load: %.0f triangles, medians of %d interleaved rounds\n", triangles, rounds);
    std::printf("%-30s %8s %8s %9s %9s %9s %5s\n", "", "wall s", "M tri/s", "thread s", "M tri/s", "process s",
                "steal%");
    double worst_steal = 0.0;
    for (const Contender& contender : contenders) {
        report(contender);
        if (!contender.failed) worst_steal = std::max(worst_steal, contender.median().steal);
    }
#ifdef OV_BENCH_ASSIMP
    report_ratio(contenders[0], contenders[2]);
    report_ratio(contenders[0], contenders[3]);
    report_ratio(contenders[1], contenders[4]);
#else
    std::printf("Assimp not found: no comparison\n");
#endif
    ov_bench::warn_if_stolen(worst_steal, "a contender's rounds");
    std::filesystem::remove(obj);
    std::filesystem::remove(ac);
    return contenders[0].failed || contenders[1].failed ? 1 : 0;
}
