#pragma once
// What the queue checks, when a draw or dispatch runs, of the resources its
// shaders reach through descriptor tables: each descriptor a register of the
// pipeline's shaders reads names a live resource, in the state that use
// needs (pixel or non-pixel shader resource, unordered access, vertex and
// constant buffer) over the subresources of the view. Empty slots and null
// views are not checked.

#include "command_stream.h"

#include <map>

namespace ov::detail::d3d12_platform {

class Device;
struct PipelineDescription;

void check_table_resources(Device& device, const PipelineDescription& pipeline,
                           const std::map<UINT, RootArgument>& arguments, const char* call);

} // namespace ov::detail::d3d12_platform
