#pragma once
// The records the Direct3D 12 renderer keeps for each texture, render target,
// mesh, instance buffer and storage buffer, and the limits of their tables.
// Main thread only.

#include "backends/d3d12/d3d12_com.h"

#include <cstdint>

namespace ov::detail {

// Persistent shader-resource slots: the first region of the shader-visible
// heap and the whole CPU heap the views are written into first.
inline constexpr std::uint32_t persistent_srv_slots = 4096;
// Cached samplers: the whole CPU sampler heap and the first region of the
// shader-visible one.
inline constexpr std::uint32_t cached_sampler_slots = 128;
// Render-target and depth views of render targets, each heap: the most
// render targets alive at once.
inline constexpr std::uint32_t target_view_slots = 256;
// The depth slot of a target without a depth buffer.
inline constexpr std::uint32_t no_depth_slot = target_view_slots;

// The state a texture rests in between uses: readable by every shader stage,
// as draws sample textures in pixel shaders and compute programs in theirs.
inline constexpr D3D12_RESOURCE_STATES texture_sampled_state = D3D12_RESOURCE_STATE_ALL_SHADER_RESOURCE;

// A 2D texture in a default heap. `state` is the state the recorded commands
// leave it in; work samples it only while it is in `texture_sampled_state`.
struct Texture {
    ComPtr<ID3D12Resource> resource;
    std::uint32_t srv_slot = 0;     // same index in the CPU and shader-visible heaps
    std::uint32_t sampler_slot = 0; // same index in both sampler heaps
    D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_COPY_DEST;
    // Uploaded as one texel of the flat normal and not drawn into since: as a
    // normal map it shades like none, so its draws leave normal mapping out.
    bool flat_normal = false;
};

// A render target: its single-sample colour texture (a Texture above) and,
// for 3D targets, a D32 depth buffer and with more than one sample the
// multisampled colour buffer that its render-target view then names.
struct RenderTarget {
    std::uint32_t texture = 0;
    std::uint32_t rtv_slot = 0;
    std::uint32_t dsv_slot = no_depth_slot;
    ComPtr<ID3D12Resource> depth;
    ComPtr<ID3D12Resource> msaa_colour;
    std::int32_t samples = 1;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Vertices (80-byte Vertex3D) and 32-bit indices in upload-heap buffers.
struct Mesh {
    ComPtr<ID3D12Resource> vertex_buffer;
    ComPtr<ID3D12Resource> index_buffer;
    D3D12_VERTEX_BUFFER_VIEW vertex_view{};
    D3D12_INDEX_BUFFER_VIEW index_view{};
    std::uint32_t index_count = 0;
};

// Per-instance records (80-byte InstanceGpu) in an upload-heap buffer, bound
// as the second vertex stream of instanced draws.
struct D3D12InstanceBuffer {
    ComPtr<ID3D12Resource> resource;
    std::uint64_t capacity = 0; // records
    D3D12_VERTEX_BUFFER_VIEW view{};
};

// A default-heap buffer that stays in the unordered-access state between
// operations; `size` is the requested size rounded up to 16 bytes.
struct StorageBuffer {
    ComPtr<ID3D12Resource> resource;
    std::uint64_t size = 0;
};

} // namespace ov::detail
