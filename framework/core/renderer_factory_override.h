#pragma once
// Test-only seam: replaces the back-end factories behind
// ov::detail::create_renderer, so the display's paths that need a renderer can
// run against a renderer that records its calls. Not part of the public
// interface; only tests include it. Main thread.

#include "core/renderer.h"

#include <functional>
#include <memory>

namespace ov::detail {

using RendererFactory = std::function<std::unique_ptr<Renderer>(GraphicsBackend)>;

// Every later create_renderer call is answered by `factory`; an empty
// function restores the real back-end factories.
void set_renderer_factory_override(RendererFactory factory);

} // namespace ov::detail
