// Mesh draws per frame on the Direct3D 12 back end (on the CPU device layer,
// which records and captures the draws without rasterising them): the same
// frames recorded on the main list only (one recording thread) and with the
// draws past the threshold split over pool lists on 2 and 4 threads. Each
// setting takes turns for a few rounds and keeps its best figure, so load
// from other processes favours none. Prints milliseconds per frame and the
// speed-up over one thread.
// Run under a display: scripts/with-display.sh bin/d3d12_mesh_recording

#include "backends/d3d12/d3d12_renderer.h"
#include "core/parallel_record.h"
#include "run_clock.h"
#include "core/renderer_records.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int window_size = 64;
constexpr int target_size = 256;
constexpr int draw_counts[] = {1000, 10000};
constexpr unsigned thread_counts[] = {1, 2, 4};
constexpr int frames_per_run = 10;
constexpr int rounds = 3;

struct Scene {
    std::uint32_t mesh = 0;
    std::uint32_t target = 0;
};

bool make_scene(ov::detail::Renderer& renderer, Scene& scene) {
    std::vector<ov::Vertex3D> vertices(3);
    vertices[1].position = glm::vec3(1.0f, 0.0f, 0.0f);
    vertices[2].position = glm::vec3(0.0f, 1.0f, 0.0f);
    const std::uint32_t indices[] = {0, 1, 2};
    std::int32_t samples = 1;
    std::uint32_t texture = 0;
    return renderer.create_mesh(vertices.data(), vertices.size(), indices, 3, scene.mesh) &&
           renderer.create_render_target_3d(target_size, target_size, samples, texture, scene.target);
}

// Milliseconds of one frame of `draws` mesh draws into the scene's target.
double frame_milliseconds(ov::detail::Renderer& renderer, const Scene& scene, int draws) {
    ov::detail::MeshDrawParams params;
    params.camera_position.w = 2.0f;
    std::string error;
    const auto start = ov_bench::Clock::now();
    for (int frame = 0; frame < frames_per_run; ++frame) {
        renderer.begin_frame(error);
        renderer.begin_render_target(scene.target, target_size, target_size, error);
        for (int i = 0; i < draws; ++i) {
            params.mvp[3][0] = static_cast<float>(i);
            renderer.draw_mesh(scene.mesh, params);
        }
        renderer.end_render_target(error);
        renderer.end_frame(error);
    }
    return ov_bench::milliseconds_since(start) / frames_per_run;
}

} // namespace

int main() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    std::unique_ptr<ov::detail::Renderer> renderer = ov::detail::create_d3d12_renderer();
    SDL_Window* window = SDL_CreateWindow("d3d12 mesh recording", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          window_size, window_size, renderer->window_flags() | SDL_WINDOW_HIDDEN);
    std::string error;
    Scene scene;
    if (window == nullptr || !renderer->initialise(window, error) || !make_scene(*renderer, scene)) {
        std::fprintf(stderr, "Direct3D 12 set-up failed: %s%s\n", error.c_str(), SDL_GetError());
        return 1;
    }
    ov::set_parallel_recording(true);
    for (const int draws : draw_counts) {
        double best[std::size(thread_counts)];
        std::fill(std::begin(best), std::end(best), 1e30);
        for (int round = 0; round < rounds; ++round) {
            for (std::size_t t = 0; t < std::size(thread_counts); ++t) {
                ov::set_parallel_recording_threads(thread_counts[t]);
                best[t] = std::min(best[t], frame_milliseconds(*renderer, scene, draws));
            }
        }
        for (std::size_t t = 0; t < std::size(thread_counts); ++t) {
            std::printf("%6d draws, %u thread(s): %8.2f ms per frame, %.2fx\n", draws, thread_counts[t], best[t],
                        best[0] / best[t]);
        }
    }
    renderer->shutdown();
    renderer.reset();
    ov::detail::parallel_record_shutdown();
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
