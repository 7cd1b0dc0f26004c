// ov::Bloom::apply on a 960 x 720 surface. First on the OpenGL back end:
// milliseconds per apply, whole and split into the bright pass, the four blur
// rounds and the composite. Every figure waits for the GPU (glFinish) at its
// end, so it is the time until the pixels are there, not only the
// submission; the split's extra waits make its sum a little above the whole.
// Then the same frames on OpenGL and on Vulkan in one run: a frame is the
// clear, one apply, the present and the wait for the device (Vulkan records
// the frame and submits it at the present, so only whole frames compare), with
// the ratio Vulkan / OpenGL.
//
// Prints, for each downsample factor, the median and the best of the runs,
// then the medians of the process's CPU time (every thread, so llvmpipe's
// rasterising threads too), which a loaded machine disturbs less than the
// wall time.
// Run under a display: scripts/with-display.sh bin/bloom

#include "core/display.h"
#include "core/error.h"
#include "draw2d/bitmap.h"
#include "draw2d/draw.h"
#include "gl_display.h"
#include "median.h"
#include "run_clock.h"
#include "scene3d/graphics_fx_bloom.h"
#include "scene3d/graphics_fx_bloom_stages.h"

#include <cstdio>
#include <iterator>
#include <vector>

namespace {

constexpr int surface_width = 960;
constexpr int surface_height = 720;
constexpr int downsamples[] = {1, 2, 4};
constexpr int warm_up_applies = 5;
constexpr int timed_applies = 60;
constexpr int squares = 24;
constexpr int square_size = 40;

// One stage's figures over the runs, in milliseconds.
struct Stage {
    std::vector<double> wall, cpu;
};

struct Figures {
    Stage whole, bright, blur, composite;
};

using ov_bench::best;
using ov_bench::median;

// Dark blue with bright squares spread over it: the bright pass keeps some
// of the picture and drops the rest.
ov::Bitmap* make_surface() {
    ov::Bitmap* surface = ov::create_render_target(surface_width, surface_height);
    if (!surface || !ov::begin_render_target(surface)) return surface;
    ov::clear_render_target(ov::Colour(10, 20, 60, 255));
    for (int i = 0; i < squares; ++i) {
        const float x = static_cast<float>((i * 137) % (surface_width - square_size));
        const float y = static_cast<float>((i * 89) % (surface_height - square_size));
        const auto level = static_cast<std::uint8_t>(150 + (i * 13) % 106);
        ov::rectfill(ov::screen, x, y, x + square_size, y + square_size, ov::Colour(level, level, 255, 255));
    }
    ov::end_render_target();
    return surface;
}

template <typename Step>
void timed(Stage& stage, Step step) {
    const ov_bench::RunClock clock;
    step();
    ov::wait_for_graphics();
    stage.wall.push_back(clock.wall_seconds() * 1000.0);
    stage.cpu.push_back(clock.process_seconds() * 1000.0);
}

Figures measure(const ov::Bloom& bloom, ov::Bitmap* surface) {
    using ov::detail::BloomStages;
    Figures figures;
    const auto apply = [&] { bloom.apply(surface, 0, 0, surface_width, surface_height); };
    for (int i = 0; i < warm_up_applies; ++i) apply();
    ov::wait_for_graphics();
    for (int i = 0; i < timed_applies; ++i) {
        ov::clear_render_target(ov::Colour(0, 0, 0, 255));
        timed(figures.whole, apply);

        ov::detail::BloomFrame frame;
        if (!BloomStages::prepare(bloom, surface, 0, 0, surface_width, surface_height, frame)) break;
        timed(figures.bright, [&] { BloomStages::bright_pass(bloom, frame); });
        timed(figures.blur, [&] { BloomStages::blur_rounds(bloom, frame); });
        timed(figures.composite, [&] {
            BloomStages::composite(bloom, frame);
            ov::Shader::stop();
        });
        ov::show_video_bitmap();
    }
    return figures;
}

// Whole frames: clear, apply, present and wait, per downsample factor.
std::vector<Stage> measure_frames(ov::Bloom& bloom, ov::Bitmap* surface) {
    std::vector<Stage> frames;
    for (int downsample : downsamples) {
        bloom.set_downsample(downsample);
        Stage& stage = frames.emplace_back();
        const auto frame = [&] {
            ov::clear_render_target(ov::Colour(0, 0, 0, 255));
            bloom.apply(surface, 0, 0, surface_width, surface_height);
            ov::show_video_bitmap();
        };
        for (int i = 0; i < warm_up_applies; ++i) frame();
        ov::wait_for_graphics();
        for (int i = 0; i < timed_applies; ++i) timed(stage, frame);
    }
    return frames;
}

// The display, the effect and the surface of one back end; false, with the
// reason printed, when one of them cannot be made.
struct Scene {
    ov::Bloom bloom;
    ov::Bitmap* surface = nullptr;

    bool open(ov::GraphicsBackend backend) {
        if (!ov_bench::open_display(backend, surface_width, surface_height, "display")) return false;
        if (!bloom.initialise()) {
            std::fprintf(stderr, "bloom: %s\n", bloom.error().c_str());
            return false;
        }
        surface = make_surface();
        if (!surface) std::fprintf(stderr, "surface: %s\n", ov::last_error().c_str());
        return surface != nullptr;
    }

    void close() {
        bloom.shutdown();
        ov::destroy_bitmap(surface);
        surface = nullptr;
        ov::display_shutdown();
    }
};

void print_split(Scene& scene) {
    ov::Bloom& bloom = scene.bloom;
    std::printf("ov::Bloom::apply, %dx%d surface, OpenGL back end, %d applies each (ms: median / best)\n",
                surface_width, surface_height, timed_applies);
    std::printf("%-10s %-10s %16s %16s %16s %16s\n", "downsample", "targets", "whole apply", "bright pass",
                "4 blur rounds", "composite");
    for (int downsample : downsamples) {
        bloom.set_downsample(downsample);
        const Figures f = measure(bloom, scene.surface);
        if (f.bright.wall.empty()) {
            std::fprintf(stderr, "bloom could not prepare its targets: %s\n", ov::last_error().c_str());
            break;
        }
        char targets[32];
        std::snprintf(targets, sizeof targets, "%dx%d", surface_width / downsample, surface_height / downsample);
        std::printf("%-10d %-10s %7.2f / %6.2f %7.2f / %6.2f %7.2f / %6.2f %7.2f / %6.2f\n", downsample, targets,
                    median(f.whole.wall), best(f.whole.wall), median(f.bright.wall), best(f.bright.wall),
                    median(f.blur.wall), best(f.blur.wall), median(f.composite.wall), best(f.composite.wall));
        std::printf("%-10s %-10s %16.2f %16.2f %16.2f %16.2f  (process CPU ms, medians)\n", "", "", median(f.whole.cpu),
                    median(f.bright.cpu), median(f.blur.cpu), median(f.composite.cpu));
    }
}

} // namespace

int main() {
    Scene gl;
    if (!gl.open(ov::GraphicsBackend::OpenGL)) {
        gl.close();
        return 1;
    }
    print_split(gl);
    const std::vector<Stage> gl_frames = measure_frames(gl.bloom, gl.surface);
    gl.close();

    Scene vulkan;
    if (!vulkan.open(ov::GraphicsBackend::Vulkan)) {
        vulkan.close();
        return 1;
    }
    const std::vector<Stage> vulkan_frames = measure_frames(vulkan.bloom, vulkan.surface);
    vulkan.close();

    std::printf("\nWhole frames with one apply, OpenGL and Vulkan, %d frames each (ms: median / best)\n",
                timed_applies);
    std::printf("%-10s %16s %16s %14s\n", "downsample", "OpenGL", "Vulkan", "Vulkan/OpenGL");
    for (std::size_t i = 0; i < std::size(downsamples); ++i) {
        const std::vector<double>& g = gl_frames[i].wall;
        const std::vector<double>& v = vulkan_frames[i].wall;
        std::printf("%-10d %7.2f / %6.2f %7.2f / %6.2f %14.2f\n", downsamples[i], median(g), best(g), median(v),
                    best(v), median(v) / median(g));
    }
    return 0;
}
