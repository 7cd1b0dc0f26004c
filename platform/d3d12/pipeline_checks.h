#pragma once
// What CreateGraphicsPipelineState and CreateComputePipelineState check.
// Each returns empty when the description passes, else the reason.

#include "pipeline_state.h"

#include <string>
#include <vector>

namespace ov::detail::d3d12_platform {

// Every register `shader` uses must be provided by a root parameter (or
// static sampler) of its class and space, visible to its stage, reaching over
// all of its registers; root constants must hold the whole constant buffer.
// The root parameters found are added to `used` once each.
std::string shader_binding_error(const ShaderBlobContents& shader, const RootSignatureLayout& layout,
                                 std::vector<UsedParameter>& used);

// The fixed-function state: known enum values, render-target and depth
// formats, the sample count those formats support, the input layout.
std::string graphics_state_error(const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc, const RootSignatureLayout& layout);

// Whether a root parameter of `visibility` reaches the `stage` shader.
bool visible_to(ShaderStage stage, D3D12_SHADER_VISIBILITY visibility);

// Whether `format` can be a render target, and a depth target, here.
bool render_target_format(DXGI_FORMAT format);
bool depth_format(DXGI_FORMAT format);

} // namespace ov::detail::d3d12_platform
