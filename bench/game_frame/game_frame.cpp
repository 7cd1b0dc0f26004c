// The game's frame. First on the OpenGL back end: the demo plays a fixed
// number of frames with a fixed 1/60 s step and no frame pacing, and the time
// of each stage of a frame is printed in milliseconds per frame, with the
// process's peak memory.
//
// Each stage ends by flushing its queued 2D vertices and waiting for the GPU,
// so the rasterising work (llvmpipe runs it on worker threads) is counted in
// the stage that caused it rather than at the present.
//
// Then the same demo from its start on OpenGL and on Vulkan in one run, whole
// frames only (Vulkan records a frame and submits it at the present, so its
// stages cannot be timed apart): the median and best wall time of a frame,
// the median process CPU time (every thread, so the rasterisers too), and
// the ratio Vulkan / OpenGL.
// Run under a display: scripts/with-display.sh bin/game_frame [frames]

#define VORTALLION_NO_MAIN
#include "game/vortallion.cpp"

#include "core/error.h"
#include "draw2d/gl2d.h"
#include "gl_display.h"
#include "median.h"
#include "run_clock.h"

#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int default_frames = 600;
constexpr int warm_up_frames = 10;
constexpr float bench_step = 1.0f / 60.0f;

// Accumulates the wall time between calls of lap().
class Stopwatch {
public:
    void start() { last_ = ov_bench::Clock::now(); }
    double lap() {
        ov::detail::gl2d_flush();
        ov::wait_for_graphics();
        const ov_bench::Clock::time_point now = ov_bench::Clock::now();
        const double ms = std::chrono::duration<double, std::milli>(now - last_).count();
        last_ = now;
        return ms;
    }

private:
    ov_bench::Clock::time_point last_;
};

struct StageTimes {
    double update = 0.0;
    double scene = 0.0;
    double bloom = 0.0;
    double hud = 0.0;
    double present = 0.0;
};

void frame(const Renderer& renderer, Game& game, int& game_over_frames, StageTimes& times) {
    Stopwatch watch;
    watch.start();
    update_game(game, bench_step, demo_controls(game, game_over_frames));
    times.update += watch.lap();
    ov::clear_to_colour(ov::screen, ov::Colour(0, 0, 0, 255));
    const bool world = render_world(renderer, game);
    times.scene += watch.lap();
    if (world) {
        renderer.bloom.apply(ov::surface_3d_bitmap(renderer.surface), 0, 0, screen_w, screen_h);
    }
    times.bloom += watch.lap();
    draw_hud(game);
    times.hud += watch.lap();
    ov::show_video_bitmap();
    ov::end_frame();
    times.present += watch.lap();
}

// One back end's whole frames, in milliseconds.
struct FrameTimes {
    std::vector<double> wall, cpu;
};

using ov_bench::best;
using ov_bench::median;

// The demo from its start on `backend`: the warm-up, then `frames` frames,
// each waited for at its end. False, with the reason printed, when the
// display or the scene cannot be made.
bool play_whole_frames(ov::GraphicsBackend backend, int frames, FrameTimes& out) {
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
        int game_over_frames = 0;
        const auto frame = [&] {
            update_game(*game, bench_step, demo_controls(*game, game_over_frames));
            ov::clear_to_colour(ov::screen, ov::Colour(0, 0, 0, 255));
            if (render_world(renderer, *game)) {
                renderer.bloom.apply(ov::surface_3d_bitmap(renderer.surface), 0, 0, screen_w, screen_h);
            }
            draw_hud(*game);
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
    } else {
        std::fprintf(stderr, "game_frame: no 3D surface or bloom: %s\n", ov::last_error().c_str());
    }
    ov::wait_for_graphics();
    ov::audio_fx_shutdown();
    destroy_scene(renderer);
    ov::display_shutdown();
    return made;
}

void print_comparison(int frames) {
    FrameTimes gl, vulkan;
    if (!play_whole_frames(ov::GraphicsBackend::OpenGL, frames, gl) ||
        !play_whole_frames(ov::GraphicsBackend::Vulkan, frames, vulkan)) {
        return;
    }
    std::printf("\nWhole demo frames from the start, OpenGL and Vulkan, %d frames each (ms)\n", frames);
    std::printf("%-8s %16s %16s %14s\n", "", "OpenGL", "Vulkan", "Vulkan/OpenGL");
    std::printf("%-8s %7.2f / %6.2f %7.2f / %6.2f %14.2f  (median / best)\n", "wall", median(gl.wall), best(gl.wall),
                median(vulkan.wall), best(vulkan.wall), median(vulkan.wall) / median(gl.wall));
    std::printf("%-8s %16.2f %16.2f %14.2f  (process CPU, medians)\n", "CPU", median(gl.cpu), median(vulkan.cpu),
                median(vulkan.cpu) / median(gl.cpu));
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : default_frames;
    if (!ov_bench::open_gl_display(screen_w, screen_h, "game_frame: cannot open an OpenGL display")) {
        return 1;
    }
    Renderer renderer;
    if (!create_scene(renderer)) {
        std::fprintf(stderr, "game_frame: no 3D surface or bloom: %s\n", ov::last_error().c_str());
        destroy_scene(renderer);
        ov::shutdown();
        return 1;
    }
    place_stars(renderer);
    Game game;
    prepare_game(game, true);
    ov::set_fps(0);

    int game_over_frames = 0;
    StageTimes warm_up;
    for (int i = 0; i < warm_up_frames; ++i) {
        frame(renderer, game, game_over_frames, warm_up);
    }
    StageTimes times;
    for (int i = 0; i < frames; ++i) {
        frame(renderer, game, game_over_frames, times);
    }
    const double n = frames;
    const double total = times.update + times.scene + times.bloom + times.hud + times.present;
    std::printf("game_frame: %d demo frames at 960x720 on %s, ms per frame\n", frames,
                ov::graphics_backend_name().c_str());
    std::printf("  update   %8.3f\n  3D scene %8.3f\n  bloom    %8.3f\n  HUD      %8.3f\n  present  %8.3f\n",
                times.update / n, times.scene / n, times.bloom / n, times.hud / n, times.present / n);
    std::printf("  total    %8.3f (%.1f frames per second)\n", total / n, 1000.0 * n / total);
    std::printf("  wave %d, score %d, %zu debris boxes, %zu glows at the end\n", game.wave, game.score,
                game.debris.boxes.size(), game.glows.size());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("  peak memory %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);

    ov::wait_for_graphics();
    ov::audio_fx_shutdown();
    destroy_scene(renderer);
    ov::display_shutdown();

    print_comparison(frames);
    ov::shutdown();
    return 0;
}
