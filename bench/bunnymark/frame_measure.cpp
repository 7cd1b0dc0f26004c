/*
 * Times a contender at a fixed sprite count and searches for the largest count that keeps the
 * frame budget. The search calls measure() for each count it tries, and each call builds a new
 * scene and warms up before the clocks start. Wall time is kept per frame for the median, while
 * CPU time is taken over the whole measured run and then divided.
 */
#include "frame_measure.h"

#include "median.h"
#include "run_clock.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace bunnymark {

FrameFigures measure(Contender& contender, int sprites, const FrameCounts& frames) {
    // At least one frame, so the median has a sample and the divisions below a non-zero divisor.
    const int measured_frames = std::max(frames.measured, 1);
    std::vector<Bunny> bunnies = make_bunnies(sprites);
    for (int i = 0; i < frames.warm_up; ++i) {
        step_bunnies(bunnies);
        contender.draw_frame(bunnies);
    }
    std::vector<double> frame_ms;
    frame_ms.reserve(measured_frames);
    const ov_bench::RunClock clock;
    ov_bench::Clock::time_point last = ov_bench::Clock::now();
    for (int i = 0; i < measured_frames; ++i) {
        step_bunnies(bunnies);
        contender.draw_frame(bunnies);
        const ov_bench::Clock::time_point now = ov_bench::Clock::now();
        frame_ms.push_back(std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    }
    FrameFigures figures;
    figures.sprites = sprites;
    figures.median_frame_ms = ov_bench::median(std::move(frame_ms));
    const double sprite_frames = static_cast<double>(measured_frames) * std::max(sprites, 1);
    figures.thread_us_per_sprite = clock.thread_seconds() * 1e6 / sprite_frames;
    figures.process_ms_per_frame = clock.process_seconds() * 1e3 / measured_frames;
    figures.steal_share = clock.machine_share().steal;
    return figures;
}

// From a start of 1000 that holds up to 4000 and fails at 8000, the next probe is 6000. If no
// count holds, the result is 0 and at_limit stays untouched.
int largest_count_at_60(Contender& contender, int start, double precision, FrameFigures& at_limit) {
    // Far past anything a software rasteriser holds; stops a runaway search.
    constexpr int most_sprites = 1 << 22;
    int held = 0;
    int failed = 0;
    // Measures n sprites and moves the bound it settles.
    const auto probe = [&](int n) {
        const FrameFigures figures = measure(contender, n);
        if (figures.holds_60()) {
            held = n;
            at_limit = figures;
        } else {
            failed = n;
        }
    };
    for (int n = std::max(start, 1); failed == 0 && n <= most_sprites; n *= 2) probe(n);
    if (failed == 0) return held;
    while (failed - held > std::max(1.0, std::ceil(precision * held))) probe(held + (failed - held) / 2);
    return held;
}

} // namespace bunnymark
