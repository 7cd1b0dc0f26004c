#pragma once
// The OpenGL 4.3 core-profile implementation of the abstract renderer.

#include "core/renderer.h"

#include <cstdint>
#include <memory>

namespace ov::detail {

// A newly constructed OpenGL renderer; all context work happens in its
// initialise. Main thread.
std::unique_ptr<Renderer> create_gl_renderer();

// What the tests read inside an OpenGL renderer: the program it holds
// current, 0 when none or for any other renderer. The rest of its state the
// tests read through GL itself.
struct GLRendererProbe {
    static std::uint32_t current_program(const Renderer& renderer);
};

} // namespace ov::detail
