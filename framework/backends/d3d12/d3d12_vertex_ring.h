#pragma once
// The per-frame 2D vertex ring: one upload-heap buffer in the generic-read
// state, mapped for the renderer's life, refilled from its start in every
// frame. Main thread only.

#include "backends/d3d12/d3d12_com.h"
#include "core/renderer.h"

#include <cstdint>
#include <string>

namespace ov::detail {

// 32 MiB of 32-byte vertices.
inline constexpr std::uint64_t vertex_ring_capacity = 1048576;

struct VertexRing {
    ComPtr<ID3D12Resource> buffer;
    std::uint8_t* mapped = nullptr;
    std::uint64_t capacity = 0; // vertices
    std::uint64_t next_vertex = 0;
    std::uint64_t frame_serial = 0;

    // Makes and maps the buffer; false with `error` set (nothing kept).
    bool create(ID3D12Device* device, std::string& error);
    // Unmaps and releases the buffer (capacity 0).
    void release();
    // Copies `count` vertices in after the ones this frame already holds,
    // restarting when `serial` names a new frame; false, copying nothing,
    // when they would pass the capacity. `first` is where they start.
    bool append(const Vertex2D* vertices, std::uint64_t count, std::uint64_t serial, std::uint64_t& first);
    D3D12_VERTEX_BUFFER_VIEW view(std::uint64_t first, std::uint64_t count) const;
};

} // namespace ov::detail
