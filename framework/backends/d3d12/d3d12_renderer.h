#pragma once
// The Direct3D 12 implementation of the abstract renderer.

#include "core/renderer.h"

#include <memory>

namespace ov::detail {

// A newly constructed Direct3D 12 renderer; no device work happens before its
// initialise, which makes the device, queue and swap chain. What it supports
// and refuses is listed in d3d12_renderer_object.h. Main thread.
std::unique_ptr<Renderer> create_d3d12_renderer();

} // namespace ov::detail
