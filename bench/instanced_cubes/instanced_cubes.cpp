// Instanced cubes per frame into a 960 x 720 4x multisampled target, on the
// OpenGL and then the Vulkan back end in one run: the framework (a 3D
// surface, the vector form of ov::draw_mesh_instanced, the present) against a
// minimal hand-written program of the same API (raw_gl_cubes.h, in the
// framework's context, offscreen; raw_vulkan_cubes.h, on its own device,
// presenting to its own window as the framework does).
//
// Every frame waits for the device, so GPU work is inside its time. The
// framework, the raw program and a present-only frame take turns for a few
// rounds. Prints, per back end and cube count, the median frame time of each
// (and the best round's mean), the ratio of the medians, the framework's
// overhead, that overhead less the framework's present-only frame (what
// the offscreen OpenGL program leaves out), and the median process CPU ms per
// frame of the framework and of the raw program.
// Run under a display: scripts/with-display.sh bin/instanced_cubes [opengl|vulkan]
// (one back end alone, as for a profiler).

#include "core/display.h"
#include "core/error.h"
#include "core/system.h"
#include "cube_field.h"
#include "frame_timing.h"
#include "framework_cubes.h"
#include "gl_display.h"
#include "raw_gl_cubes.h"
#include "raw_vulkan_cubes.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace {

using namespace instanced_cubes;

constexpr int cube_counts[] = {1000, 10000, 50000};
constexpr int rounds = 3;
// The goal: the framework's overhead over the raw program at this many cubes.
constexpr int goal_cubes = 10000;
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

double percent_above(double time_ms, double reference_ms) {
    return (time_ms / reference_ms - 1.0) * 100.0;
}

// Prints one row per cube count; answers the overhead at goal_cubes, or
// nothing when the back end could not be measured.
std::optional<double> run_backend(const Backend& backend) {
    FrameworkCubes framework;
    if (!framework.create()) {
        std::fprintf(stderr, "framework scene: %s\n", ov::last_error().c_str());
        return std::nullopt;
    }
    const std::unique_ptr<CubeDrawer> raw = make_raw_program(backend.backend, cube_geometry());
    if (!raw) return std::nullopt;
    PresentOnly present;
    const std::array<CubeDrawer*, 3> drawers{&framework, raw.get(), &present};

    std::optional<double> goal_overhead;
    for (const int count : cube_counts) {
        const std::vector<FrameTimes> times = time_in_turns(drawers, make_cube_set(count), rounds);
        if (!times[0].drawn || !times[1].drawn) {
            std::fprintf(stderr, "%s draw failed: %s\n", times[0].drawn ? "raw" : "framework",
                         ov::last_error().c_str());
            return std::nullopt;
        }
        const double framework_ms = times[0].median_ms();
        const double raw_ms = times[1].median_ms();
        const double present_ms = times[2].median_ms();
        const double overhead = percent_above(framework_ms, raw_ms);
        std::printf("%-7s %6d %9.2f / %6.2f %9.2f / %6.2f %8.2f %7.3f %8.1f%% %11.1f%% %7.2f %7.2f\n", backend.name,
                    count, framework_ms, times[0].best_round_ms, raw_ms, times[1].best_round_ms, present_ms,
                    framework_ms / raw_ms, overhead, percent_above(framework_ms - present_ms, raw_ms),
                    times[0].median_cpu_ms(), times[1].median_cpu_ms());
        if (count == goal_cubes) goal_overhead = overhead;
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
    std::printf("instanced cubes, %d x %d, %dx multisampled (frame ms: median / best round's mean)\n", target_width,
                target_height, target_samples);
    std::printf("%-7s %6s %18s %18s %8s %7s %9s %12s %15s\n", "", "cubes", "framework", "raw program", "present",
                "ratio", "overhead", "less present", "CPU fw / raw");
    std::array<std::optional<double>, std::size(backends)> goal_overheads{};
    for (std::size_t i = 0; i < std::size(backends); ++i) {
        if (only && std::strcmp(only, backends[i].argument) != 0) continue;
        if (!ov_bench::open_display(backends[i].backend, target_width, target_height, "display")) return 1;
        ov::set_fps(0);
        goal_overheads[i] = run_backend(backends[i]);
        ov::display_shutdown();
        if (!goal_overheads[i]) return 1;
    }
    for (std::size_t i = 0; i < std::size(backends); ++i) {
        if (!goal_overheads[i]) continue;
        std::printf("%s overhead at %d cubes: %.1f%% (%s the goal of %.0f%%)\n", backends[i].name, goal_cubes,
                    *goal_overheads[i], *goal_overheads[i] <= overhead_goal_percent ? "within" : "ABOVE",
                    overhead_goal_percent);
    }
    return 0;
}
