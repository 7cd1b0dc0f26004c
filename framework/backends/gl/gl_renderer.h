#pragma once
// The OpenGL 4.3 core-profile implementation of the abstract renderer.

#include "core/renderer.h"

#include <memory>

namespace ov::detail {

// A newly constructed OpenGL renderer; all context work happens in its
// initialise. Main thread.
std::unique_ptr<Renderer> create_gl_renderer();

} // namespace ov::detail
