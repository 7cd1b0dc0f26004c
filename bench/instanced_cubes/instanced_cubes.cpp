// Instanced cubes per frame into a 960 x 720 4x multisampled target, on the
// OpenGL and then the Vulkan back end in one run: the framework (a 3D
// surface, the vector form of ov::draw_mesh_instanced, the present) against a
// minimal hand-written program of the same API (raw_gl_cubes.h, in the
// framework's context, offscreen; raw_vulkan_cubes.h, on its own device,
// presenting to its own window as the framework does).
//
// Every frame waits for the device, so GPU work is inside its time. The
// framework, the raw program and a present-only frame take turns in many
// short rounds (frame_timing.h). Prints, per back end and cube count, the
// median frame time of each, the framework's overhead (the median over the
// rounds of the framework's frame time over the raw program's in the same
// round, with the quartiles of those rounds), that overhead less the
// framework's present-only frame (what the offscreen OpenGL program leaves
// out), the median CPU ms per frame of the framework and of the raw program
// (every thread's, then the drawing thread's) and the largest median steal of
// the three; the last lines give the overhead at the goal's count in frame
// time and in CPU time.
// Run under a display: scripts/with-display.sh bin/instanced_cubes [opengl|vulkan]
// (one back end alone, as for a profiler).

#include "core/display.h"
#include "core/error.h"
#include "core/system.h"
#include "cube_field.h"
#include "frame_timing.h"
#include "framework_cubes.h"
#include "gl_display.h"
#include "machine_share.h"
#include "raw_gl_cubes.h"
#include "raw_vulkan_cubes.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace {

using namespace instanced_cubes;

constexpr int cube_counts[] = {1000, 10000, 50000};
// The goal: the framework's overhead over the raw program at this many cubes.
constexpr int goal_cubes = 10000;
// Odd, so that a median is one round's. The goal's count has three times
// the rounds: its frames vary by a third from one to the next on a loaded
// machine, and a median of fewer rounds moved by several points between runs.
constexpr int rounds = 31;
constexpr int goal_rounds = 91;
constexpr double overhead_goal_percent = 25.0;

struct Backend {
    ov::GraphicsBackend backend;
    const char* name;
    const char* argument;
};
constexpr Backend backends[] = {{ov::GraphicsBackend::OpenGL, "OpenGL", "opengl"},
                                {ov::GraphicsBackend::Vulkan, "Vulkan", "vulkan"}};

std::unique_ptr<CubeDrawer> make_raw_program(ov::GraphicsBackend backend, const CubeGeometry& cube) {
    if (backend == ov::GraphicsBackend::OpenGL) {
        auto program = std::make_unique<RawGlCubes>();
        if (program->create(cube)) return program;
    } else {
        auto program = std::make_unique<RawVulkanCubes>();
        if (program->create(cube, ov::get_vsync())) return program;
    }
    return nullptr;
}

// The framework's overhead at goal_cubes in frame time and in process CPU
// time. On a loaded machine the CPU figure is the steadier one: the frame
// time also depends on how long the rasteriser's threads wait for a core.
struct GoalOverhead {
    double frame_percent = 0.0;
    double cpu_percent = 0.0;
};

// Prints one row per cube count; answers the overheads at goal_cubes, or
// nothing when the back end could not be measured.
// `worst_steal` rises to the largest median steal of a contender.
std::optional<GoalOverhead> run_backend(const Backend& backend, double& worst_steal) {
    FrameworkCubes framework;
    if (!framework.create()) {
        std::fprintf(stderr, "framework scene: %s\n", ov::last_error().c_str());
        return std::nullopt;
    }
    const std::unique_ptr<CubeDrawer> raw = make_raw_program(backend.backend, cube_geometry());
    if (!raw) return std::nullopt;
    PresentOnly present;
    const std::array<CubeDrawer*, 3> drawers{&framework, raw.get(), &present};

    std::optional<GoalOverhead> goal_overhead;
    for (const int count : cube_counts) {
        const std::vector<FrameTimes> times =
            time_in_turns(drawers, make_cube_set(count), count == goal_cubes ? goal_rounds : rounds);
        if (!times[0].drawn || !times[1].drawn) {
            std::fprintf(stderr, "%s draw failed: %s\n", times[0].drawn ? "raw" : "framework",
                         ov::last_error().c_str());
            return std::nullopt;
        }
        const Overhead overhead = overhead_by_round(times[0], times[1]);
        const Overhead less_present = overhead_by_round(times[0], times[1], &times[2]);
        const double steal = std::max({times[0].median_steal(), times[1].median_steal(), times[2].median_steal()});
        worst_steal = std::max(worst_steal, steal);
        std::printf("%-7s %6d %9.2f %11.2f %8.2f %8.1f%% (%5.1f..%5.1f) %11.1f%% %7.2f %7.2f %7.2f %7.2f %6.1f\n",
                    backend.name, count, times[0].median_ms(), times[1].median_ms(), times[2].median_ms(),
                    overhead.median_percent, overhead.low_percent, overhead.high_percent, less_present.median_percent,
                    times[0].median_cpu_ms(), times[1].median_cpu_ms(), times[0].median_thread_cpu_ms(),
                    times[1].median_thread_cpu_ms(), steal * 100.0);
        if (count == goal_cubes) {
            goal_overhead = {overhead.median_percent,
                             (times[0].median_cpu_ms() / times[1].median_cpu_ms() - 1.0) * 100.0};
        }
    }
    return goal_overhead;
}

} // namespace

int main(int argc, char** argv) {
    const char* only = argc > 1 ? argv[1] : nullptr;
    if (only && std::strcmp(only, "opengl") != 0 && std::strcmp(only, "vulkan") != 0) {
        std::fprintf(stderr, "usage: instanced_cubes [opengl|vulkan]\n");
        return 2;
    }
    std::printf("instanced cubes, %d x %d, %dx multisampled; median frame ms of %d rounds (%d at %d cubes); "
                "overhead: median and quartiles of the rounds\n",
                target_width, target_height, target_samples, rounds, goal_rounds, goal_cubes);
    ov_bench::print_machine();
    std::printf("%-7s %6s %9s %11s %8s %24s %12s %15s %15s %6s\n", "", "cubes", "framework", "raw program", "present",
                "overhead (quartiles)", "less present", "CPU fw / raw", "thread fw / raw", "steal%");
    std::array<std::optional<GoalOverhead>, std::size(backends)> goal_overheads{};
    double worst_steal = 0.0;
    for (std::size_t i = 0; i < std::size(backends); ++i) {
        if (only && std::strcmp(only, backends[i].argument) != 0) continue;
        if (!ov_bench::open_display(backends[i].backend, target_width, target_height, "display")) return 1;
        ov::set_fps(0);
        goal_overheads[i] = run_backend(backends[i], worst_steal);
        ov::display_shutdown();
        if (!goal_overheads[i]) return 1;
    }
    for (std::size_t i = 0; i < std::size(backends); ++i) {
        if (!goal_overheads[i]) continue;
        const GoalOverhead& goal = *goal_overheads[i];
        std::printf("%s overhead at %d cubes: %.1f%% (%s the goal of %.0f%%); in CPU time %.1f%%\n", backends[i].name,
                    goal_cubes, goal.frame_percent, goal.frame_percent <= overhead_goal_percent ? "within" : "ABOVE",
                    overhead_goal_percent, goal.cpu_percent);
    }
    ov_bench::warn_if_stolen(worst_steal, "a contender's rounds");
    return 0;
}
