/*
 * Selects the graphics back end before setting the mode and reports whichever step fails first;
 * the OpenGL entry point takes the same path with its back end fixed.
 */
#include "gl_display.h"

#include "core/display.h"
#include "core/error.h"

#include <cstdio>

namespace ov_bench {

bool open_display(ov::GraphicsBackend backend, int width, int height, const char* what) {
    if (!ov::set_graphics_backend(backend) || !ov::set_gfx_mode(1, width, height, 0, 0)) {
        std::fprintf(stderr, "%s: %s\n", what, ov::last_error().c_str());
        return false;
    }
    return true;
}

bool open_gl_display(int width, int height, const char* what) {
    return open_display(ov::GraphicsBackend::OpenGL, width, height, what);
}

} // namespace ov_bench
