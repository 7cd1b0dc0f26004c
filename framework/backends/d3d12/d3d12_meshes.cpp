// D3D12Renderer: meshes and instance buffers. Both live in upload-heap
// buffers that the draws read directly, written through a mapping without
// staging copies; the GPU sees their contents as they are when the frame is
// submitted.

#include "backends/d3d12/d3d12_buffers.h"
#include "backends/d3d12/d3d12_renderer_object.h"
#include "scene3d/draw_records.h"

namespace ov::detail {
namespace {

// These sizes are also the strides written into the buffer views, so they have to agree with the
// offsets in the mesh input layouts.
constexpr std::uint64_t vertex_bytes = 80;
constexpr std::uint64_t index_bytes = 4;
constexpr std::uint64_t instance_bytes = 80;
// Counts whose byte sizes fit a 32-bit view size.
constexpr std::uint64_t max_vertices = 53687091;
// 1073741823 x 4 = 4294967292 still fits 32 bits; one more index would make 2^32 and wrap to 0.
// Likewise 53687091 x 80 = 4294967280.
constexpr std::uint64_t max_indices = 1073741823;
constexpr std::uint64_t max_instances = 53687091;

static_assert(sizeof(Vertex3D) == vertex_bytes, "mesh vertex buffers hold 80-byte Vertex3D records");
static_assert(sizeof(InstanceGpu) == instance_bytes, "instance buffers hold 80-byte InstanceGpu records");

// D3D12 requires upload-heap buffers to be created in the generic-read state and to stay in it.
// That state covers vertex and index reads, so draws need no barrier.
HRESULT create_upload_buffer(ID3D12Device* device, std::uint64_t bytes, ComPtr<ID3D12Resource>& buffer) {
    return create_buffer(device, D3D12_HEAP_TYPE_UPLOAD, bytes, D3D12_RESOURCE_FLAG_NONE,
                         D3D12_RESOURCE_STATE_GENERIC_READ, buffer);
}

} // namespace

// The id stays 0 on failure. It is taken and the mesh stored only after both buffers have been
// made and filled, so a failed call leaves the map as it was.
bool D3D12Renderer::create_mesh(const Vertex3D* vertices, std::uint64_t vertex_count, const std::uint32_t* indices,
                                std::uint64_t index_count, std::uint32_t& id) {
    id = 0;
    if (vertices == nullptr || indices == nullptr || vertex_count < 1 || vertex_count > max_vertices ||
        index_count < 1 || index_count > max_indices || !context.device) {
        return false;
    }
    const std::uint64_t vertex_size = vertex_count * vertex_bytes;
    const std::uint64_t index_size = index_count * index_bytes;
    // A local value until the end: an early return drops whichever buffers were already made.
    Mesh mesh;
    if (FAILED(create_upload_buffer(context.device, vertex_size, mesh.vertex_buffer)) ||
        FAILED(create_upload_buffer(context.device, index_size, mesh.index_buffer)) ||
        !write_buffer(mesh.vertex_buffer.Get(), 0, vertices, static_cast<std::size_t>(vertex_size)) ||
        !write_buffer(mesh.index_buffer.Get(), 0, indices, static_cast<std::size_t>(index_size))) {
        return false;
    }
    // The views keep the buffers' GPU addresses. They stay valid across vertex updates, which
    // write into the same buffer.
    mesh.vertex_view = {mesh.vertex_buffer->GetGPUVirtualAddress(), static_cast<UINT>(vertex_size),
                        static_cast<UINT>(vertex_bytes)};
    mesh.index_view = {mesh.index_buffer->GetGPUVirtualAddress(), static_cast<UINT>(index_size),
                       DXGI_FORMAT_R32_UINT};
    mesh.index_count = static_cast<std::uint32_t>(index_count);
    id = take_id(next_mesh_id, meshes);
    meshes.emplace(id, std::move(mesh));
    return true;
}

void D3D12Renderer::destroy_mesh(std::uint32_t id) {
    const auto found = meshes.find(id);
    if (found == meshes.end()) return;
    // Submitted work may still read the buffers, so the GPU has to finish first. If that fails,
    // the mesh is kept and its id remains usable.
    if (!finish_gpu_work()) return;
    release_mesh(found->second);
    meshes.erase(found);
}

// Replaces the whole vertex array in place: a mesh of 100 vertices takes exactly 100 again. A
// count of 0 is refused, as no mesh is that small. Indices and views do not change.
bool D3D12Renderer::update_mesh_vertices(std::uint32_t id, const Vertex3D* vertices, std::uint64_t count) {
    const auto found = meshes.find(id);
    // The vertex count of a mesh is fixed; the size check also keeps count
    // x 80 from wrapping.
    if (found == meshes.end() || vertices == nullptr || count > max_vertices ||
        count * vertex_bytes != found->second.vertex_view.SizeInBytes) {
        return false;
    }
    return write_buffer(found->second.vertex_buffer.Get(), 0, vertices, static_cast<std::size_t>(count * vertex_bytes));
}

// Assigning an empty Mesh drops the buffer references at once, so the caller must have finished
// the GPU work, as destroy_mesh does.
void D3D12Renderer::release_mesh(Mesh& mesh) {
    mesh = Mesh{};
}

// Allocates room for a fixed number of records but writes none; update_instance_buffer fills them
// in.
bool D3D12Renderer::create_instance_buffer(std::uint64_t capacity, std::uint32_t& id) {
    id = 0;
    if (capacity < 1 || capacity > max_instances || !context.device) return false;
    D3D12InstanceBuffer buffer;
    const std::uint64_t size = capacity * instance_bytes;
    if (FAILED(create_upload_buffer(context.device, size, buffer.resource))) return false;
    buffer.capacity = capacity;
    buffer.view = {buffer.resource->GetGPUVirtualAddress(), static_cast<UINT>(size), static_cast<UINT>(instance_bytes)};
    id = take_id(next_instance_buffer_id, instance_buffers);
    instance_buffers.emplace(id, std::move(buffer));
    return true;
}

// Unlike a mesh update, this accepts fewer records than the capacity: 10 records in a buffer for
// 100 overwrite the first 800 bytes and leave the rest.
bool D3D12Renderer::update_instance_buffer(std::uint32_t id, const InstanceGpu* records, std::uint64_t count) {
    const auto found = instance_buffers.find(id);
    if (found == instance_buffers.end() || count > found->second.capacity) return false;
    // Tested before the pointer, so an empty update succeeds even with null records.
    if (count == 0) return true;
    if (records == nullptr) return false;
    return write_buffer(found->second.resource.Get(), 0, records, static_cast<std::size_t>(count * instance_bytes));
}

void D3D12Renderer::destroy_instance_buffer(std::uint32_t id) {
    const auto found = instance_buffers.find(id);
    if (found == instance_buffers.end()) return;
    // Same rule as for meshes: erasing the entry drops the buffer, so the GPU must be done with
    // it, and on failure the entry stays.
    if (!finish_gpu_work()) return;
    instance_buffers.erase(found);
}

} // namespace ov::detail
