#pragma once
// Opening the window a benchmark draws into.

#include "core/display.h"

namespace ov_bench {

// Opens a width x height display on the given back end. On failure prints
// "<what>: <the last error>" to stderr and answers false.
bool open_display(ov::GraphicsBackend backend, int width, int height, const char* what);

// Opens a width x height display on the OpenGL back end. On failure prints
// "<what>: <the last error>" to stderr and answers false.
bool open_gl_display(int width, int height, const char* what);

} // namespace ov_bench
