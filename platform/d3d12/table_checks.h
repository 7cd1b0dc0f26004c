#pragma once
// What the queue checks, when a draw or dispatch runs, of the resources its
// shaders reach through descriptor tables: each descriptor a register of the
// pipeline's shaders reads names a live resource, in the state that use
// needs (pixel or non-pixel shader resource, unordered access, vertex and
// constant buffer) over the subresources of the view. Empty slots and null
// views are not checked.

#include "command_stream.h"

#include "shader_blob.h"

#include <map>
#include <optional>

namespace ov::detail::d3d12_platform {

class Device;
struct PipelineDescription;

struct RootSignatureLayout;

// Where in which table a register lies.
struct TableSlot {
    UINT parameter = 0;
    UINT offset = 0; // descriptors from the table's start
};
// The table of `layout` visible to `stage` that holds `binding`'s first
// register; empty when none does.
std::optional<TableSlot> table_slot(const RootSignatureLayout& layout, ShaderStage stage,
                                    const ov::platform::HlslBinding& binding);

void check_table_resources(Device& device, const PipelineDescription& pipeline,
                           const std::map<UINT, RootArgument>& arguments, const char* call);

} // namespace ov::detail::d3d12_platform
