#pragma once
// The Direct3D 12 implementation of the abstract renderer.

#include "core/renderer.h"

#include <memory>

namespace ov::detail {

// The Direct3D 12 renderer, constructed without device work (its initialise
// makes the device, queue and swap chain); null while this build has no
// Direct3D 12 back end. Main thread.
std::unique_ptr<Renderer> create_d3d12_renderer();

} // namespace ov::detail
