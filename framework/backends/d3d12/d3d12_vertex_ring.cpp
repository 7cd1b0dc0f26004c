/*
 * Fills a vertex buffer that stays mapped between create() and release(). append() copies vertices
 * through the mapped pointer and hands back the index where they start, and view() turns such an
 * index into a GPU address. The fill mark next_vertex, like the capacity, counts vertices, not
 * bytes.
 */
#include "backends/d3d12/d3d12_vertex_ring.h"

#include "backends/d3d12/d3d12_buffers.h"

#include <cstring>

namespace ov::detail {
namespace {

constexpr std::uint64_t vertex_bytes = sizeof(Vertex2D);

const char* const ring_create_failure = "Unable to create the D3D12 2D vertex buffer.";
const char* const ring_map_failure = "Unable to map the D3D12 2D vertex buffer.";

} // namespace

bool VertexRing::create(ID3D12Device* device, std::string& error) {
    ComPtr<ID3D12Resource> made;
    if (device == nullptr || FAILED(create_buffer(device, D3D12_HEAP_TYPE_UPLOAD, vertex_ring_capacity * vertex_bytes,
                                                  D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_GENERIC_READ, made))) {
        error = ring_create_failure;
        return false;
    }
    // An empty range (begin equal to end) tells D3D12 that the CPU will not read through this
    // mapping.
    const D3D12_RANGE nothing_read{0, 0};
    void* address = nullptr;
    if (FAILED(made->Map(0, &nothing_read, &address)) || address == nullptr) {
        error = ring_map_failure;
        return false;
    }
    // Members change only after both steps succeeded; on an earlier return `made` frees the new
    // buffer.
    buffer = made;
    mapped = static_cast<std::uint8_t*>(address);
    capacity = vertex_ring_capacity;
    next_vertex = 0;
    return true;
}

void VertexRing::release() {
    if (buffer && mapped != nullptr) buffer->Unmap(0, nullptr);
    buffer.Reset();
    mapped = nullptr;
    capacity = 0;
    next_vertex = 0;
}

bool VertexRing::append(const Vertex2D* vertices, std::uint64_t count, std::uint64_t serial, std::uint64_t& first) {
    // Any change of serial rewinds, even if the copy below is then refused. Rewinding lets new
    // vertices overwrite old ones, so the GPU must have finished with those.
    if (frame_serial != serial) {
        frame_serial = serial;
        next_vertex = 0;
    }
    // Subtracting avoids the overflow that next_vertex + count could have. At next_vertex 1048570
    // a count of 6 fits and 7 is refused.
    if (mapped == nullptr || count > capacity - next_vertex) return false;
    std::memcpy(mapped + next_vertex * vertex_bytes, vertices, static_cast<std::size_t>(count * vertex_bytes));
    first = next_vertex;
    next_vertex += count;
    return true;
}

D3D12_VERTEX_BUFFER_VIEW VertexRing::view(std::uint64_t first, std::uint64_t count) const {
    D3D12_VERTEX_BUFFER_VIEW stream{};
    // The buffer must exist here. With 32-byte vertices, first = 100 starts 3200 bytes in.
    stream.BufferLocation = buffer->GetGPUVirtualAddress() + first * vertex_bytes;
    stream.SizeInBytes = static_cast<UINT>(count * vertex_bytes);
    stream.StrideInBytes = static_cast<UINT>(vertex_bytes);
    return stream;
}

} // namespace ov::detail
