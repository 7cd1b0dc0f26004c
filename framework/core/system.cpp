#include "core/system.h"

#include "core/display.h"
#include "core/display_hooks.h"
#include "core/parallel_record.h"
#include "core/renderer.h"

#include <SDL.h>

namespace ov {
namespace {

constexpr std::uint64_t ms_per_second = 1000;
// Frames per second are averaged over windows at least this long.
constexpr double fps_window_min_ms = 500.0;

int target_fps = 0;
bool frame_started = false;
std::uint64_t last_frame_ticks = 0;
double last_frame_time_ms = 0.0;
int fps_window_frames = 0;
double fps_window_ms = 0.0;
std::uint64_t last_parallel_draws = 0;
FrameStats published;
detail::FrameCounters counters;

// SDL's clock restarts when SDL is quit and started again, so a reading below
// the previous one means a new clock, not a frame of 2^64 ms: count it as no
// time at all.
std::uint64_t elapsed_since(std::uint64_t now, std::uint64_t then) {
    return now >= then ? now - then : 0;
}

// Vertical sync paces frames only where the presents are seen to wait.
bool pacing_applies() {
    return target_fps > 0 && !get_vsync();
}

// Sleeps out the rest of the frame's budget (whole milliseconds) and returns
// the clock reading after it.
std::uint64_t pace(std::uint64_t now) {
    const std::uint64_t budget = ms_per_second / static_cast<std::uint64_t>(target_fps);
    const std::uint64_t elapsed = elapsed_since(now, last_frame_ticks);
    if (elapsed >= budget) {
        return now;
    }
    rest(static_cast<unsigned int>(budget - elapsed));
    return time_ms();
}

void publish_renderer_stats() {
    const std::uint64_t total = detail::parallel_draws_recorded();
    published.parallel_draws = static_cast<std::uint32_t>(total - last_parallel_draws);
    last_parallel_draws = total;
    published.recording_threads = 1;

    const detail::Renderer* renderer = detail::active_renderer();
    if (renderer == nullptr) {
        return;
    }
    published.pipelines_created = renderer->pipelines_created();
    if (renderer->supports_parallel_recording()) {
        const detail::ParallelRecordSettings settings = detail::parallel_record_settings();
        if (settings.enabled) {
            published.recording_threads = settings.threads;
        }
    }
}

void update_fps_window() {
    ++fps_window_frames;
    fps_window_ms += last_frame_time_ms;
    if (fps_window_ms >= fps_window_min_ms) {
        published.fps = fps_window_frames * static_cast<double>(ms_per_second) / fps_window_ms;
        fps_window_frames = 0;
        fps_window_ms = 0.0;
    }
}

} // namespace

std::uint64_t time_ms() {
    return SDL_GetTicks64();
}

void rest(unsigned int ms) {
    SDL_Delay(ms);
}

void set_fps(int fps) {
    target_fps = fps < 0 ? 0 : fps;
}

int get_fps() {
    return target_fps;
}

void end_frame() {
    const detail::DisplayHooks& hooks = detail::display_hooks();
    detail::run_hook(hooks.recycle_instance_buffers);
    detail::run_hook(hooks.upload_loads);
    std::uint64_t now = time_ms();
    if (!frame_started) {
        last_frame_ticks = now;
        frame_started = true;
        return;
    }
    if (pacing_applies()) {
        now = pace(now);
    }
    last_frame_time_ms = static_cast<double>(elapsed_since(now, last_frame_ticks));
    last_frame_ticks = now;

    published.frame_ms = last_frame_time_ms;
    published.mesh_draws = counters.mesh_draws;
    published.instanced_draws = counters.instanced_draws;
    published.instances = counters.instances;
    published.blended_draws = counters.blended_draws;
    ++published.frame_index;
    publish_renderer_stats();
    counters = {};
    update_fps_window();
}

FrameStats get_frame_stats() {
    return published;
}

double get_frame_time() {
    return last_frame_time_ms;
}

namespace detail {

FrameCounters& frame_counters() {
    return counters;
}

} // namespace detail
} // namespace ov
