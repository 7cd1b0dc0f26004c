#include "draw2d/window_icon.h"

#include "core/display.h"
#include "draw2d/bitmap.h"

namespace ov {

bool set_window_icon(Bitmap* icon) {
    // acquire_bitmap refuses null and empty bitmaps and otherwise leaves
    // width * height * 4 current bytes.
    if (get_window() == nullptr || !acquire_bitmap(icon)) {
        return false;
    }
    const bool applied = detail::apply_window_icon(icon->pixels.data(), icon->width, icon->height);
    release_bitmap(icon);
    return applied;
}

bool set_window_icon(const char* path) {
    if (path == nullptr) {
        return false;
    }
    Bitmap* icon = load_bitmap(path);
    if (icon == nullptr) {
        return false;
    }
    const bool applied = set_window_icon(icon);
    destroy_bitmap(icon);
    return applied;
}

} // namespace ov
