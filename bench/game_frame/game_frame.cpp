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
// Then the same demo from its start on the three back ends taking turns for
// three rounds, whole frames only: per round and back end the median wall
// time of a frame, its drawing thread's and all threads' CPU time (the
// rasterisers' too) and the share of the cores the hypervisor took; then the
// medians of the rounds, the ratios Vulkan / OpenGL and Direct3D 12 / Vulkan,
// the first frame's wall time (pipelines made on first use) and the machine's
// cores and load, with a warning when the steal was high.
// Run under a display: scripts/with-display.sh bin/game_frame [frames]
// [opengl|vulkan|d3d12|compare]; with a back end named, only its staged
// frames are played (for profiling one back end), with "compare" only the
// rounds of whole frames.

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
constexpr int comparison_rounds = 3;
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

// One back end's run of whole frames: the first frame's wall time (what
// pipelines made on first use cost), per-frame medians in milliseconds and the
// share of the cores' time stolen while the frames were measured.
struct RunFigures {
    double first_frame = 0.0;
    double wall = 0.0;
    double process = 0.0; // CPU time of every thread, the rasterisers too
    double thread = 0.0;  // CPU time of the drawing thread
    double steal = 0.0;
};

using ov_bench::median;
using ov_bench::median_of;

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
bool play_whole_frames(ov::GraphicsBackend backend, int frames, RunFigures& out) {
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
        const ov_bench::RunClock first;
        frame();
        out.first_frame = first.wall_seconds() * 1000.0;
        for (int i = 1; i < warm_up_frames; ++i) frame();
        std::vector<double> wall, process, thread;
        const ov_bench::RunClock run;
        for (int i = 0; i < frames; ++i) {
            const ov_bench::RunClock clock;
            frame();
            wall.push_back(clock.wall_seconds() * 1000.0);
            process.push_back(clock.process_seconds() * 1000.0);
            thread.push_back(clock.thread_seconds() * 1000.0);
        }
        out.steal = run.machine_share().steal;
        out.wall = median(std::move(wall));
        out.process = median(std::move(process));
        out.thread = median(std::move(thread));
    });
}

// The demo on `backend` with the time of each stage printed.
bool print_stages(ov::GraphicsBackend backend, int frames) {
    return play_demo(backend, [&](const Renderer& renderer, Game& game) {
        int game_over_frames = 0;
        StageTimes warm_up;
        for (int i = 0; i < warm_up_frames; ++i) staged_frame(renderer, game, game_over_frames, warm_up);
        StageTimes times;
        const ov_bench::RunClock run;
        for (int i = 0; i < frames; ++i) staged_frame(renderer, game, game_over_frames, times);
        const double steal = run.machine_share().steal;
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
        const ov::detail::Renderer* active = ov::detail::active_renderer();
        std::printf("  peak memory %.1f MiB; %llu pipeline states made; steal %.1f%%\n",
                    static_cast<double>(usage.ru_maxrss) / 1024.0,
                    static_cast<unsigned long long>(active != nullptr ? active->pipelines_created() : 0),
                    steal * 100.0);
        ov_bench::print_machine();
        ov_bench::warn_if_stolen(steal, "these stages");
    });
}

// The three back ends' figures of one round.
struct Round {
    RunFigures gl, vulkan, d3d12;
    double vulkan_per_gl() const { return vulkan.wall / gl.wall; }
    double d3d12_per_vulkan() const { return d3d12.wall / vulkan.wall; }
    double d3d12_per_vulkan_cpu() const { return d3d12.process / vulkan.process; }
};

void print_figures(const RunFigures& f) {
    std::printf(" | %7.2f %7.2f %7.2f %6.1f", f.wall, f.thread, f.process, f.steal * 100.0);
}

void print_round(const char* name, const Round& r, double vulkan_per_gl, double d3d12_per_vulkan,
                 double d3d12_per_vulkan_cpu) {
    std::printf("%-6s", name);
    print_figures(r.gl);
    print_figures(r.vulkan);
    print_figures(r.d3d12);
    std::printf(" | %6.2f %7.2f %7.2f\n", vulkan_per_gl, d3d12_per_vulkan, d3d12_per_vulkan_cpu);
}

RunFigures median_of_runs(const std::vector<RunFigures>& runs) {
    return {median_of(runs, &RunFigures::first_frame), median_of(runs, &RunFigures::wall),
            median_of(runs, &RunFigures::process), median_of(runs, &RunFigures::thread),
            median_of(runs, &RunFigures::steal)};
}

// The demo from its start on the three back ends taking turns, round by round.
void print_comparison(int frames) {
    std::vector<Round> rounds;
    for (int i = 0; i < comparison_rounds; ++i) {
        Round r;
        if (!play_whole_frames(ov::GraphicsBackend::OpenGL, frames, r.gl) ||
            !play_whole_frames(ov::GraphicsBackend::Vulkan, frames, r.vulkan) ||
            !play_whole_frames(ov::GraphicsBackend::D3D12, frames, r.d3d12)) {
            return;
        }
        rounds.push_back(r);
    }
    std::printf("\nWhole demo frames from the start, OpenGL, Vulkan and Direct3D 12 taking turns: %d rounds of %d "
                "frames each; per-frame medians in ms (wall, drawing thread's CPU, all threads' CPU) and the steal\n",
                comparison_rounds, frames);
    ov_bench::print_machine();
    std::printf("%-6s | %-31s | %-31s | %-31s | %s\n", "", "OpenGL", "Vulkan", "Direct3D 12",
                "wall VK/GL, D3D/VK; CPU D3D/VK");
    std::printf("%-6s", "round");
    for (int column = 0; column < 3; ++column) std::printf(" | %7s %7s %7s %6s", "wall", "thread", "all", "steal%");
    std::printf(" |\n");
    std::vector<RunFigures> gl, vulkan, d3d12;
    std::vector<double> vulkan_per_gl, d3d12_per_vulkan, d3d12_per_vulkan_cpu;
    double worst_steal = 0.0;
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        const Round& r = rounds[i];
        print_round(std::to_string(i + 1).c_str(), r, r.vulkan_per_gl(), r.d3d12_per_vulkan(),
                    r.d3d12_per_vulkan_cpu());
        gl.push_back(r.gl);
        vulkan.push_back(r.vulkan);
        d3d12.push_back(r.d3d12);
        vulkan_per_gl.push_back(r.vulkan_per_gl());
        d3d12_per_vulkan.push_back(r.d3d12_per_vulkan());
        d3d12_per_vulkan_cpu.push_back(r.d3d12_per_vulkan_cpu());
        worst_steal = std::max({worst_steal, r.gl.steal, r.vulkan.steal, r.d3d12.steal});
    }
    const Round middle{median_of_runs(gl), median_of_runs(vulkan), median_of_runs(d3d12)};
    print_round("median", middle, median(vulkan_per_gl), median(d3d12_per_vulkan), median(d3d12_per_vulkan_cpu));
    std::printf("first frame, pipelines made on first use included (ms, median of the rounds): OpenGL %.1f, Vulkan "
                "%.1f, Direct3D 12 %.1f\n",
                middle.gl.first_frame, middle.vulkan.first_frame, middle.d3d12.first_frame);
    ov_bench::warn_if_stolen(worst_steal, "a back end's rounds");
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : default_frames;
    const std::string only = argc > 2 ? argv[2] : "";
    if (!only.empty() && only != "opengl" && only != "vulkan" && only != "d3d12" && only != "compare") {
        std::fprintf(stderr, "game_frame: the second argument is opengl, vulkan, d3d12 or compare, not %s\n",
                     only.c_str());
        return 1;
    }
    const bool stages = only != "compare";
    bool played = true;
    if (stages && (only.empty() || only == "opengl")) played = print_stages(ov::GraphicsBackend::OpenGL, frames);
    if (played && stages && (only.empty() || only == "vulkan")) {
        played = print_stages(ov::GraphicsBackend::Vulkan, frames);
    }
    if (played && stages && (only.empty() || only == "d3d12")) {
        played = print_stages(ov::GraphicsBackend::D3D12, frames);
    }
    if (played && (only.empty() || only == "compare")) print_comparison(frames);
    ov::shutdown();
    return played ? 0 : 1;
}
