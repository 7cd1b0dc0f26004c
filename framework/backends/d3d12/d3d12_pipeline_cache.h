#pragma once
// The default 2D pipeline states: how a draw's topology class, blend index and
// the target's sample group pick one of 60 cache entries, and the pipeline
// description each entry is built from. Keeps no state; any thread.

#include "backends/d3d12/d3d12_com.h"
#include "core/renderer.h"

#include <array>
#include <cstdint>

namespace ov::detail {

// Topology classes of 2D draws.
inline constexpr std::uint32_t topology_class_triangles = 0;
inline constexpr std::uint32_t topology_class_lines = 1;
inline constexpr std::uint32_t topology_class_points = 2;
inline constexpr std::uint32_t topology_class_count = 3;
// Blend states: alpha, premultiplied, additive, multiply, screen.
inline constexpr std::uint32_t blend_index_count = 5;
// Sample groups: 1, 2 or 3, 4 to 7, and 8 or more samples.
inline constexpr std::uint32_t sample_group_count = 4;
inline constexpr std::uint32_t default_pipeline_count = sample_group_count * blend_index_count * topology_class_count;
static_assert(default_pipeline_count == 60);

using DefaultPipelines = std::array<ComPtr<ID3D12PipelineState>, default_pipeline_count>;

// Premultiplied alpha turns the alpha mode into the premultiplied state.
std::uint32_t blend_index(BlendMode mode, bool premultiplied_alpha);
// 0, 15, 30 or 45: the first cache entry of the sample count's group.
std::uint32_t sample_group(std::int32_t samples);
std::uint32_t default_pipeline_index(std::uint32_t group, std::uint32_t blend, std::uint32_t topology_class);

// The class a list of `list_type` is drawn with, and its list topology.
std::uint32_t topology_class(PrimitiveType list_type);
D3D12_PRIMITIVE_TOPOLOGY list_topology(std::uint32_t topology_class);

// The blend of render target 0 for a blend index.
D3D12_RENDER_TARGET_BLEND_DESC blend_state(std::uint32_t blend);

// The 32-byte Vertex2D as the 2D shaders read it.
inline constexpr std::uint32_t vertex_2d_element_count = 3;
const std::array<D3D12_INPUT_ELEMENT_DESC, vertex_2d_element_count>& vertex_2d_layout();

// A default 2D pipeline: RGBA8 target, no depth, no culling, `samples`
// samples at quality 0. Points into `vertex_2d_layout` and the two blobs.
D3D12_GRAPHICS_PIPELINE_STATE_DESC default_2d_pipeline_desc(ID3D12RootSignature* signature, ID3DBlob* vertex_shader,
                                                            ID3DBlob* pixel_shader, std::uint32_t topology_class,
                                                            std::uint32_t blend, std::int32_t samples);

} // namespace ov::detail
