#pragma once
// What the queue checks when a draw or dispatch runs with a pipeline state
// set, like a debug layer (a bare draw without one is captured unchecked, as
// the layer's own stream tests record them): the pipeline state is a live one
// of the right kind, the bound root signature has
// its layout, every root parameter its shaders read is set, and (for draws)
// the topology fits its topology type and the bound render targets and depth
// view have its formats and sample count, and the resources its shaders reach
// through descriptor tables are live and ready (table_checks.h). Format and sample mismatches are
// errors; a depth view bound while the pipeline has no depth format (or the
// reverse) and an unbound vertex-buffer slot are warnings.

#include "command_stream.h"

#include <memory>

namespace ov::detail::d3d12_platform {

class Device;

// The pipeline's description for the capture; null when none is usable.
std::shared_ptr<const PipelineDescription> check_draw(Device& device, const BoundState& state, const char* call);
std::shared_ptr<const PipelineDescription> check_dispatch(Device& device, const BoundState& state);

} // namespace ov::detail::d3d12_platform
