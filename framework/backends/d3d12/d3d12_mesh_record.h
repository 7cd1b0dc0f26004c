#pragma once
// One mesh draw as a self-contained value: the root constants and lights
// block made from a MeshDrawParams, and the record that holds every handle,
// address and view the draw binds, so that it can be recorded later and on
// any list. Keeps no state; any thread (recording: the list's own thread).

#include "backends/d3d12/d3d12_com.h"
#include "backends/d3d12/d3d12_mesh_pipelines.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace ov::detail {

struct MeshDrawParams;

using MeshRootConstants = std::array<std::uint32_t, mesh_root_constant_count>;

// The model-view-projection matrix column by column, the three normal rows,
// the light vector, the light colour (w alpha cutoff), the fog colour, the fog
// extinction and the fog view terms, as 32-bit words.
MeshRootConstants mesh_root_constants(const MeshDrawParams& params);

// Byte offsets of the lights block.
inline constexpr std::size_t lights_block_header_bytes = 176; // the fixed terms before the local lights
inline constexpr std::size_t lights_block_shadowed_offset = 1200;
// The block with all 16 local lights or all 4 shadowed lights in use.
inline constexpr std::size_t lights_block_max_bytes = 2736;
using LightsBlock = std::array<std::uint8_t, lights_block_max_bytes>;

// Fills the start of `block` with the pixel stage's lights block and returns
// its size: the 176 fixed bytes, then the light data in use: 64 bytes per
// local light, or with a local-light shadow map at least all local lights and
// the shadowed lights in use.
std::size_t build_lights_block(const MeshDrawParams& params, LightsBlock& block);

struct MeshDrawRecord {
    MeshRootConstants constants{};
    std::array<D3D12_GPU_DESCRIPTOR_HANDLE, mesh_table_count> tables{}; // mesh_table_parameters order
    D3D12_GPU_VIRTUAL_ADDRESS lights = 0;
    ID3D12PipelineState* pipeline = nullptr;
    std::array<D3D12_VERTEX_BUFFER_VIEW, 2> streams{};
    std::uint32_t stream_count = 1; // 2 with an instance buffer
    D3D12_INDEX_BUFFER_VIEW index_view{};
    std::uint32_t index_count = 0;
    std::uint32_t instance_count = 1;
};

// What every recorded mesh draw binds besides its record.
struct MeshRecordingState {
    ID3D12DescriptorHeap* shader_heap = nullptr;
    ID3D12DescriptorHeap* sampler_heap = nullptr;
    ID3D12RootSignature* root_signature = nullptr;
};

// Records the draw on `list` with everything it needs bound, so it depends on
// nothing bound before except the render target, viewport and scissor.
void record_mesh_draw(ID3D12GraphicsCommandList* list, const MeshRecordingState& state, const MeshDrawRecord& record);

} // namespace ov::detail
