// Textured quads per frame: the framework's 2D layer on the OpenGL, the
// Vulkan and the Direct3D 12 back end (its layer drawing on lavapipe) against
// SDL2's own renderer (SDL_RenderGeometry on its
// OpenGL driver), in the same window size with the same sprite, positions and
// counts.
//
// Prints, for each count, frames per second, CPU microseconds per quad on the
// submitting thread (the cost of building and handing over the quads) and on
// the whole process (llvmpipe and lavapipe rasterise on worker threads), the
// share of the cores' time the hypervisor took away meanwhile, and the ratios.
// The renderers take turns for a few rounds and each reports the median of
// its rounds, so load from other processes favours none of them.
// Run under a display: scripts/with-display.sh bin/sprites_gl
// (or bin/sprites_gl opengl|vulkan|d3d12|sdl [quads]: one renderer at one count,
// once, as for a profiler).

#include "core/display.h"
#include "core/error.h"
#include "core/renderer.h"
#include "draw2d/bitmap.h"
#include "draw2d/gl2d.h"
#include "gl_display.h"
#include "median.h"
#include "run_clock.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr int window_width = 640;
constexpr int window_height = 480;
constexpr int sprite_size = 16;
constexpr int quad_counts[] = {1000, 10000, 100000};
// Quads drawn per count (spread over frames), so every count runs long
// enough to time and the small counts are not dominated by one swap.
constexpr long long quads_per_run = 1000000;
constexpr int warm_up_frames = 3;
constexpr int rounds = 3;

struct Sprite {
    float x;
    float y;
};

// The same pseudo-random positions for both renderers.
std::vector<Sprite> sprite_positions(int count) {
    std::vector<Sprite> sprites(static_cast<std::size_t>(count));
    std::uint32_t state = 12345;
    auto next = [&state](int range) {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>((state >> 8) % static_cast<std::uint32_t>(range));
    };
    for (Sprite& s : sprites) {
        s.x = next(window_width - sprite_size);
        s.y = next(window_height - sprite_size);
    }
    return sprites;
}

struct Timing {
    double fps = 0;
    double thread_us_per_quad = 0;
    double process_us_per_quad = 0;
    double steal_share = 0; // of the cores' time, taken away by the hypervisor
};
// Per quad count, the timing of every round.
using Timings = std::vector<std::vector<Timing>>;

// Each figure's median over the rounds, on its own.
Timing median_of(const std::vector<Timing>& rounds) {
    using ov_bench::median_of;
    return {median_of(rounds, &Timing::fps), median_of(rounds, &Timing::thread_us_per_quad),
            median_of(rounds, &Timing::process_us_per_quad), median_of(rounds, &Timing::steal_share)};
}

// Runs `frame` (which draws `quads` quads and presents) for enough frames.
template <typename Frame>
Timing time_frames(int quads, Frame frame) {
    for (int i = 0; i < warm_up_frames; ++i) frame();
    const int frames = static_cast<int>(std::max<long long>(1, quads_per_run / quads));
    const ov_bench::RunClock clock;
    for (int i = 0; i < frames; ++i) frame();
    const double wall = clock.wall_seconds();
    const double total_quads = static_cast<double>(frames) * quads;
    return {frames / wall, clock.thread_seconds() * 1e6 / total_quads, clock.process_seconds() * 1e6 / total_quads,
            clock.machine_share().steal};
}

std::vector<std::uint8_t> sprite_pixels() {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < sprite_size; ++y) {
        for (int x = 0; x < sprite_size; ++x) {
            pixels.insert(pixels.end(), {static_cast<std::uint8_t>(x * 16), static_cast<std::uint8_t>(y * 16), 160,
                                         static_cast<std::uint8_t>((x + y) % 2 ? 255 : 192)});
        }
    }
    return pixels;
}

bool run_framework(ov::GraphicsBackend backend, std::span<const int> counts, Timings& results) {
    if (!ov_bench::open_display(backend, window_width, window_height, "framework display")) {
        return false;
    }
    // Unthrottled on every back end, so frames measure drawing only.
    ov::set_vsync(false);
    ov::Bitmap* sprite = ov::create_bitmap(sprite_size, sprite_size);
    sprite->pixels = sprite_pixels();
    sprite->cpu_newer = true;
    if (!ov::upload_bitmap(sprite)) {
        std::fprintf(stderr, "framework sprite: %s\n", ov::last_error().c_str());
        return false;
    }
    results.resize(counts.size());
    for (std::size_t c = 0; c < counts.size(); ++c) {
        const std::vector<Sprite> sprites = sprite_positions(counts[c]);
        results[c].push_back(time_frames(counts[c], [&] {
            ov::clear_to_colour(0, 0, 0, 255);
            // What every sprite draw does: prepare the 2D state, submit a fan.
            for (const Sprite& s : sprites) {
                ov::detail::gl2d_prepare(ov::screen_width(), ov::screen_height(), sprite);
                const float x1 = s.x + sprite_size;
                const float y1 = s.y + sprite_size;
                const ov::detail::Vertex2D corners[4] = {{s.x, s.y, 0, 0, 1, 1, 1, 1},
                                                         {x1, s.y, 1, 0, 1, 1, 1, 1},
                                                         {x1, y1, 1, 1, 1, 1, 1, 1},
                                                         {s.x, y1, 0, 1, 1, 1, 1, 1}};
                ov::detail::gl2d_submit(ov::detail::PrimitiveType::TriangleFan, corners, 4, sprite->texture);
            }
            ov::show_video_bitmap();
        }));
    }
    ov::destroy_bitmap(sprite);
    ov::display_shutdown();
    return true;
}

bool run_sdl(std::span<const int> counts, Timings& results) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    // Naming a driver turns SDL's batching off unless asked for explicitly.
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    SDL_GL_ResetAttributes();
    SDL_Window* window = SDL_CreateWindow("sprites_gl (SDL)", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          window_width, window_height, SDL_WINDOW_OPENGL);
    SDL_Renderer* sdl = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    SDL_RendererInfo info{};
    if (!sdl || SDL_GetRendererInfo(sdl, &info) != 0) {
        std::fprintf(stderr, "SDL renderer: %s\n", SDL_GetError());
        return false;
    }
    if (std::strcmp(info.name, "opengl") != 0) {
        std::fprintf(stderr, "SDL chose the %s renderer, not opengl\n", info.name);
        return false;
    }
    SDL_Texture* texture =
        SDL_CreateTexture(sdl, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, sprite_size, sprite_size);
    const std::vector<std::uint8_t> pixels = sprite_pixels();
    SDL_UpdateTexture(texture, nullptr, pixels.data(), sprite_size * 4);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    static constexpr int indices[6] = {0, 1, 2, 0, 2, 3};
    const SDL_Color white{255, 255, 255, 255};

    results.resize(counts.size());
    for (std::size_t c = 0; c < counts.size(); ++c) {
        const std::vector<Sprite> sprites = sprite_positions(counts[c]);
        results[c].push_back(time_frames(counts[c], [&] {
            SDL_SetRenderDrawColor(sdl, 0, 0, 0, 255);
            SDL_RenderClear(sdl);
            for (const Sprite& s : sprites) {
                const float x1 = s.x + sprite_size;
                const float y1 = s.y + sprite_size;
                const SDL_Vertex corners[4] = {{{s.x, s.y}, white, {0, 0}},
                                               {{x1, s.y}, white, {1, 0}},
                                               {{x1, y1}, white, {1, 1}},
                                               {{s.x, y1}, white, {0, 1}}};
                SDL_RenderGeometry(sdl, texture, corners, 4, indices, 6);
            }
            SDL_RenderPresent(sdl);
        }));
    }
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(sdl);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return true;
}

void print_timing(const Timing& t) {
    std::printf(" | %8.1f %12.4f %12.4f %6.1f", t.fps, t.thread_us_per_quad, t.process_us_per_quad,
                t.steal_share * 100.0);
}

} // namespace

// One renderer at one count, timed once: what a profiler should see.
int run_one(const char* renderer, int quads) {
    const int counts[] = {quads};
    Timings timings;
    const std::string name = renderer;
    bool ran = false;
    if (name == "opengl") ran = run_framework(ov::GraphicsBackend::OpenGL, counts, timings);
    if (name == "vulkan") ran = run_framework(ov::GraphicsBackend::Vulkan, counts, timings);
    if (name == "d3d12") ran = run_framework(ov::GraphicsBackend::D3D12, counts, timings);
    if (name == "sdl") ran = run_sdl(counts, timings);
    if (!ran || quads <= 0) {
        std::fprintf(stderr, "usage: sprites_gl [opengl|vulkan|d3d12|sdl [quads]]\n");
        return 2;
    }
    std::printf("%s, %d quads: %.1f fps, %.4f us/quad on the thread, %.4f on the process\n", renderer, quads,
                timings[0][0].fps, timings[0][0].thread_us_per_quad, timings[0][0].process_us_per_quad);
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1) return run_one(argv[1], argc > 2 ? std::atoi(argv[2]) : quad_counts[0]);
    Timings gl;
    Timings vulkan;
    Timings d3d12;
    Timings theirs;
    for (int round = 0; round < rounds; ++round) {
        if (!run_framework(ov::GraphicsBackend::OpenGL, quad_counts, gl) ||
            !run_framework(ov::GraphicsBackend::Vulkan, quad_counts, vulkan) ||
            !run_framework(ov::GraphicsBackend::D3D12, quad_counts, d3d12) || !run_sdl(quad_counts, theirs)) {
            return 1;
        }
    }

    std::printf("%dx%d window, %dx%d textured quads, alpha blended; medians of %d interleaved rounds\n", window_width,
                window_height, sprite_size, sprite_size, rounds);
    ov_bench::print_machine();
    std::printf("%8s | %-41s | %-41s | %-41s | %-41s | %s\n", "", "orvane OpenGL 2D layer", "orvane Vulkan 2D layer",
                "orvane Direct3D 12 2D layer", "SDL_RenderGeometry (opengl)", "ratios");
    std::printf("%8s", "quads");
    for (int column = 0; column < 4; ++column) {
        std::printf(" | %8s %12s %12s %6s", "fps", "us/quad thr", "us/quad proc", "steal%");
    }
    std::printf(" | %s\n", "fps GL/SDL  fps VK/GL  thr-us VK/GL  fps D3D/VK");
    double worst_steal = 0;
    for (std::size_t c = 0; c < std::size(quad_counts); ++c) {
        const Timing g = median_of(gl[c]);
        const Timing v = median_of(vulkan[c]);
        const Timing d = median_of(d3d12[c]);
        const Timing t = median_of(theirs[c]);
        std::printf("%8d", quad_counts[c]);
        print_timing(g);
        print_timing(v);
        print_timing(d);
        print_timing(t);
        std::printf(" | %10.2f %9.2f %13.2f %11.2f\n", g.fps / t.fps, v.fps / g.fps,
                    v.thread_us_per_quad / g.thread_us_per_quad, d.fps / v.fps);
        worst_steal = std::max({worst_steal, g.steal_share, v.steal_share, d.steal_share, t.steal_share});
    }
    ov_bench::warn_if_stolen(worst_steal, "a renderer's rounds");
    return 0;
}
