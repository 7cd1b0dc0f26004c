/*
 * Compares the requested read with the window one side at a time, so an exact fit passes, and
 * reports through fail, with both sizes, when either is larger.
 */
#include "backends/shared/screen_read_back.h"

#include "core/error.h"

#include <string>

namespace ov::detail {

bool screen_read_fits(const char* api, int width, int height, int window_width, int window_height) {
    if (width <= window_width && height <= window_height) return true;
    return fail(std::string(api) + " cannot read a " + std::to_string(width) + " x " + std::to_string(height) +
                " screen back from a " + std::to_string(window_width) + " x " + std::to_string(window_height) +
                " window.");
}

} // namespace ov::detail
