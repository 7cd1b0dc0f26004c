// The game's frame. On OpenGL, Vulkan and Direct3D 12 in turn: the demo plays a fixed
// number of frames with a fixed 1/60 s step and no frame pacing, and the time
// of each stage of a frame is printed in milliseconds per frame, with the
// process's peak memory.
//
// Each stage ends by flushing its queued 2D vertices and waiting for the GPU,
// so the rasterising work (llvmpipe runs it on worker threads) is counted in
// the stage that caused it rather than at the present. Vulkan records a frame
// and submits it at the present, so there each stage also submits what it
// recorded and waits for it: the split costs the staged Vulkan frame the
// extra submissions and the passes resumed after them.
//
// Then the same demo from its start on the three back ends in one run, whole
// frames only: the median and best wall time of a frame, the median process
// CPU time (every thread, so the rasterisers too), the ratios Vulkan /
// OpenGL and Direct3D 12 / Vulkan, and the load average beside them.
// Run under a display: scripts/with-display.sh bin/game_frame [frames]
// [opengl|vulkan|d3d12]; with a back end named, only its staged frames are
// played (for profiling one back end).

#define VORTALLION_NO_MAIN
#include "game/vortallion.cpp"

#include "backends/vulkan/vulkan_context.h"
#include "core/error.h"
#include "core/renderer.h"
#include "draw2d/gl2d.h"
#include "gl_display.h"
#include "median.h"
#include "run_clock.h"

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int default_frames = 600;
constexpr int warm_up_frames = 10;
constexpr float bench_step = 1.0f / 60.0f;

// On Vulkan, submits the frame recorded so far (the frame goes on recording
// after it); nothing on OpenGL, which submits as it draws.
void submit_recorded_work() {
    ov::detail::Renderer* renderer = ov::detail::active_renderer();
    ov::detail::VulkanContext* context = renderer != nullptr ? renderer->vulkan_context() : nullptr;
    std::string error;
    if (context != nullptr && !context->submit_pending_work(error)) {
        std::fprintf(stderr, "game_frame: %s\n", error.c_str());
    }
}

// The stages of a frame, in order.
enum Stage { update_stage, scene_stage, bloom_stage, hud_stage, present_stage, stage_count };
constexpr const char* stage_names[stage_count] = {"update", "3D scene", "bloom", "HUD", "present"};

// Wall, process CPU (every thread) and main-thread CPU time of each stage,
// summed over frames. The main thread's share is what the driver spends
// before its rasterisers can start.
struct StageTimes {
    std::array<double, stage_count> wall{};
    std::array<double, stage_count> cpu{};
    std::array<double, stage_count> main{};
};

// Adds the time since the last lap to a stage, once that stage's drawing is
// done.
class Stopwatch {
public:
    explicit Stopwatch(StageTimes& times) : times_(times) {}
    void lap(Stage stage) {
        ov::detail::gl2d_flush();
        submit_recorded_work();
        ov::wait_for_graphics();
        const double wall = clock_.wall_seconds() * 1000.0;
        const double cpu = clock_.process_seconds() * 1000.0;
        const double main = clock_.thread_seconds() * 1000.0;
        times_.wall[stage] += wall - last_wall_;
        times_.cpu[stage] += cpu - last_cpu_;
        times_.main[stage] += main - last_main_;
        last_wall_ = wall;
        last_cpu_ = cpu;
        last_main_ = main;
    }

private:
    StageTimes& times_;
    ov_bench::RunClock clock_;
    double last_wall_ = 0.0;
    double last_cpu_ = 0.0;
    double last_main_ = 0.0;
};

void staged_frame(const Renderer& renderer, Game& game, int& game_over_frames, StageTimes& times) {
    Stopwatch watch(times);
    update_game(game, bench_step, demo_controls(game, game_over_frames));
    watch.lap(update_stage);
    ov::clear_to_colour(ov::screen, ov::Colour(0, 0, 0, 255));
    const bool world = render_world(renderer, game);
    watch.lap(scene_stage);
    if (world) {
        renderer.bloom.apply(ov::surface_3d_bitmap(renderer.surface), 0, 0, screen_w, screen_h);
    }
    watch.lap(bloom_stage);
    draw_hud(game);
    watch.lap(hud_stage);
    ov::show_video_bitmap();
    ov::end_frame();
    watch.lap(present_stage);
}

// One back end's whole frames, in milliseconds.
struct FrameTimes {
    std::vector<double> wall, cpu;
};

using ov_bench::best;
using ov_bench::median;

// Opens a display on `backend`, makes the scene and the demo from its start
// and hands both to `play(renderer, game)`, then shuts the display down.
// False, with the reason printed, when the display or the scene cannot be
// made.
template <typename Play>
bool play_demo(ov::GraphicsBackend backend, Play play) {
    if (!ov_bench::open_display(backend, screen_w, screen_h, "game_frame: cannot open the display")) {
        ov::display_shutdown();
        return false;
    }
    Renderer renderer;
    const bool made = create_scene(renderer);
    if (made) {
        place_stars(renderer);
        const auto game = std::make_unique<Game>();
        prepare_game(*game, true);
        ov::set_fps(0);
        play(renderer, *game);
    } else {
        std::fprintf(stderr, "game_frame: no 3D surface or bloom: %s\n", ov::last_error().c_str());
    }
    ov::wait_for_graphics();
    ov::audio_fx_shutdown();
    destroy_scene(renderer);
    ov::display_shutdown();
    return made;
}

// The demo on `backend`: the warm-up, then `frames` frames, each waited for
// at its end.
bool play_whole_frames(ov::GraphicsBackend backend, int frames, FrameTimes& out) {
    return play_demo(backend, [&](const Renderer& renderer, Game& game) {
        int game_over_frames = 0;
        const auto frame = [&] {
            update_game(game, bench_step, demo_controls(game, game_over_frames));
            ov::clear_to_colour(ov::screen, ov::Colour(0, 0, 0, 255));
            if (render_world(renderer, game)) {
                renderer.bloom.apply(ov::surface_3d_bitmap(renderer.surface), 0, 0, screen_w, screen_h);
            }
            draw_hud(game);
            ov::show_video_bitmap();
            ov::end_frame();
            ov::wait_for_graphics();
        };
        for (int i = 0; i < warm_up_frames; ++i) frame();
        for (int i = 0; i < frames; ++i) {
            const ov_bench::RunClock clock;
            frame();
            out.wall.push_back(clock.wall_seconds() * 1000.0);
            out.cpu.push_back(clock.process_seconds() * 1000.0);
        }
    });
}

// The demo on `backend` with the time of each stage printed.
bool print_stages(ov::GraphicsBackend backend, int frames) {
    return play_demo(backend, [&](const Renderer& renderer, Game& game) {
        int game_over_frames = 0;
        StageTimes warm_up;
        for (int i = 0; i < warm_up_frames; ++i) staged_frame(renderer, game, game_over_frames, warm_up);
        StageTimes times;
        for (int i = 0; i < frames; ++i) staged_frame(renderer, game, game_over_frames, times);
        const double n = frames;
        double wall_total = 0.0;
        double cpu_total = 0.0;
        double main_total = 0.0;
        std::printf("game_frame: %d demo frames at 960x720 on %s, ms per frame (wall, process CPU, main-thread CPU)\n",
                    frames, ov::graphics_backend_name().c_str());
        for (int stage = 0; stage < stage_count; ++stage) {
            std::printf("  %-8s %8.3f %8.3f %8.3f\n", stage_names[stage], times.wall[stage] / n, times.cpu[stage] / n,
                        times.main[stage] / n);
            wall_total += times.wall[stage];
            cpu_total += times.cpu[stage];
            main_total += times.main[stage];
        }
        std::printf("  %-8s %8.3f %8.3f %8.3f (%.1f frames per second)\n", "total", wall_total / n, cpu_total / n,
                    main_total / n, 1000.0 * n / wall_total);
        std::printf("  wave %d, score %d, %zu debris boxes, %zu glows at the end\n", game.wave, game.score,
                    game.debris.boxes.size(), game.glows.size());
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("  peak memory %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    });
}

// The one-minute load average, which a shared machine's figures are read beside.
double load_average() {
    double load = 0.0;
    return getloadavg(&load, 1) == 1 ? load : -1.0;
}

void print_comparison(int frames) {
    FrameTimes gl, vulkan, d3d12;
    const double load_before = load_average();
    if (!play_whole_frames(ov::GraphicsBackend::OpenGL, frames, gl) ||
        !play_whole_frames(ov::GraphicsBackend::Vulkan, frames, vulkan) ||
        !play_whole_frames(ov::GraphicsBackend::D3D12, frames, d3d12)) {
        return;
    }
    std::printf("\nWhole demo frames from the start, OpenGL, Vulkan and Direct3D 12, %d frames each (ms); load %.1f "
                "before, %.1f after\n",
                frames, load_before, load_average());
    std::printf("%-8s %16s %16s %16s %14s %14s\n", "", "OpenGL", "Vulkan", "Direct3D 12", "Vulkan/OpenGL",
                "D3D12/Vulkan");
    std::printf("%-8s %7.2f / %6.2f %7.2f / %6.2f %7.2f / %6.2f %14.2f %14.2f  (median / best)\n", "wall",
                median(gl.wall), best(gl.wall), median(vulkan.wall), best(vulkan.wall), median(d3d12.wall),
                best(d3d12.wall), median(vulkan.wall) / median(gl.wall), median(d3d12.wall) / median(vulkan.wall));
    std::printf("%-8s %16.2f %16.2f %16.2f %14.2f %14.2f  (process CPU, medians)\n", "CPU", median(gl.cpu),
                median(vulkan.cpu), median(d3d12.cpu), median(vulkan.cpu) / median(gl.cpu),
                median(d3d12.cpu) / median(vulkan.cpu));
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : default_frames;
    const std::string only = argc > 2 ? argv[2] : "";
    if (!only.empty() && only != "opengl" && only != "vulkan" && only != "d3d12") {
        std::fprintf(stderr, "game_frame: the back end is opengl, vulkan or d3d12, not %s\n", only.c_str());
        return 1;
    }
    bool played = true;
    if (only.empty() || only == "opengl") played = print_stages(ov::GraphicsBackend::OpenGL, frames);
    if (played && (only.empty() || only == "vulkan")) played = print_stages(ov::GraphicsBackend::Vulkan, frames);
    if (played && (only.empty() || only == "d3d12")) played = print_stages(ov::GraphicsBackend::D3D12, frames);
    if (played && only.empty()) print_comparison(frames);
    ov::shutdown();
    return played ? 0 : 1;
}
