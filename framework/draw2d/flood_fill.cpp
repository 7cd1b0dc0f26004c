// Breadth-first four-connected fill over the CPU pixels.

#include "draw2d/flood_fill.h"

#include <deque>
#include <utility>

namespace ov {

void flood_fill(Bitmap* bitmap, int x, int y, Colour colour) {
    if (!detail::ensure_ram_pixels(bitmap) || !detail::contains_pixel(*bitmap, x, y)) {
        return;
    }
    const Colour start = detail::read_pixel(*bitmap, x, y);
    if (start == colour) {
        return;
    }
    const auto holds_start = [&](int px, int py) {
        return detail::contains_pixel(*bitmap, px, py) && detail::read_pixel(*bitmap, px, py) == start;
    };

    std::deque<std::pair<int, int>> pending;
    pending.emplace_back(x, y);
    while (!pending.empty()) {
        const auto [px, py] = pending.front();
        pending.pop_front();
        // A position may be queued more than once; once filled, its later
        // copies are skipped, so each pixel queues its neighbours only once.
        if (!holds_start(px, py)) {
            continue;
        }
        detail::write_pixel(*bitmap, px, py, colour);
        const std::pair<int, int> neighbours[] = {{px + 1, py}, {px - 1, py}, {px, py + 1}, {px, py - 1}};
        for (const auto& [nx, ny] : neighbours) {
            if (holds_start(nx, ny)) {
                pending.emplace_back(nx, ny);
            }
        }
    }
    bitmap->cpu_newer = true;
    if (bitmap->render_target != 0) {
        upload_bitmap(bitmap);
    }
}

} // namespace ov
