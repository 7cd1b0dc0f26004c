// Meshes and instance buffers in upload heaps: views, contents, limits and
// destruction during a frame.

#include "d3d12_renderer_fixture.h"

#include "core/renderer_records.h"

#include <cstring>

namespace ov::test {
namespace {

using D3D12Meshes = D3D12RendererTest;

// Sets x to the vertex's index, so a dropped, repeated or reordered vertex shows up when the bytes
// are compared.
std::vector<Vertex3D> numbered_vertices(std::size_t count) {
    std::vector<Vertex3D> vertices(count);
    for (std::size_t i = 0; i < count; ++i) {
        vertices[i].position = glm::vec3(static_cast<float>(i), 1.0f, 2.0f);
    }
    return vertices;
}

// The bytes a CPU-visible buffer holds.
std::vector<std::uint8_t> buffer_bytes(ID3D12Resource* buffer, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    // The read range tells D3D12 which bytes the CPU will read. The empty range given to Unmap
    // says that the CPU wrote nothing.
    const D3D12_RANGE read{0, size};
    void* mapped = nullptr;
    // ASSERT_TRUE needs a function returning void, so a failed map is recorded here and the bytes
    // stay zero.
    EXPECT_TRUE(SUCCEEDED(buffer->Map(0, &read, &mapped)));
    if (mapped != nullptr) std::memcpy(bytes.data(), mapped, size);
    const D3D12_RANGE nothing{0, 0};
    buffer->Unmap(0, &nothing);
    return bytes;
}

// Copies the raw object bytes, so the comparison covers all fields of T. T must be trivially
// copyable for the memcpy to be valid.
template <typename T>
std::vector<std::uint8_t> as_bytes(const std::vector<T>& values) {
    std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

TEST_F(D3D12Meshes, MeshBuffersHoldTheirDataBehindTheirViews) {
    const std::vector<Vertex3D> vertices = numbered_vertices(4);
    const std::vector<std::uint32_t> indices = {0, 1, 2, 2, 3, 0};
    std::uint32_t id = 0;
    ASSERT_TRUE(renderer->create_mesh(vertices.data(), vertices.size(), indices.data(), indices.size(), id));
    const detail::Mesh& mesh = D3D12Probe::objects_3d(*renderer).meshes.at(id);
    EXPECT_EQ(mesh.vertex_view.BufferLocation, mesh.vertex_buffer->GetGPUVirtualAddress());
    // Four vertices of 80 bytes make the 320 bytes read back below; six 32-bit indices make 24.
    EXPECT_EQ(mesh.vertex_view.SizeInBytes, 4u * 80u);
    EXPECT_EQ(mesh.vertex_view.StrideInBytes, 80u);
    EXPECT_EQ(mesh.index_view.BufferLocation, mesh.index_buffer->GetGPUVirtualAddress());
    EXPECT_EQ(mesh.index_view.SizeInBytes, 6u * 4u);
    EXPECT_EQ(mesh.index_view.Format, DXGI_FORMAT_R32_UINT);
    EXPECT_EQ(mesh.index_count, 6u);
    EXPECT_EQ(buffer_bytes(mesh.vertex_buffer.Get(), 320), as_bytes(vertices));
    EXPECT_EQ(buffer_bytes(mesh.index_buffer.Get(), 24), as_bytes(indices));

    const std::vector<Vertex3D> moved = numbered_vertices(4);
    std::vector<Vertex3D> shorter(moved.begin(), moved.end() - 1);
    // The refused data differs from the stored data in its first vertex, so even a partial write
    // before the refusal would change the bytes read back.
    shorter[0].position.y = 9.0f;
    EXPECT_FALSE(renderer->update_mesh_vertices(id, shorter.data(), shorter.size()));
    EXPECT_EQ(buffer_bytes(mesh.vertex_buffer.Get(), 320), as_bytes(vertices));
    std::vector<Vertex3D> replaced = numbered_vertices(4);
    // Changes the last vertex, bytes 240 to 319, so a copy that stops short would be noticed.
    replaced[3].position.z = -5.0f;
    ASSERT_TRUE(renderer->update_mesh_vertices(id, replaced.data(), replaced.size()));
    EXPECT_EQ(buffer_bytes(mesh.vertex_buffer.Get(), 320), as_bytes(replaced));
    EXPECT_FALSE(renderer->update_mesh_vertices(id, nullptr, 4));
    EXPECT_FALSE(renderer->update_mesh_vertices(id + 1, replaced.data(), 4));
}

TEST_F(D3D12Meshes, CountsBeyondWhatAViewCanAddressAreRefusedBeforeAnyAllocation) {
    const std::vector<Vertex3D> vertices = numbered_vertices(3);
    const std::vector<std::uint32_t> indices = {0, 1, 2};
    struct Case {
        std::uint64_t vertex_count;
        std::uint64_t index_count;
    };
    // View sizes are 32-bit byte counts. 53687092 vertices of 80 bytes need 4294967360 bytes, 64
    // past 2^32, while one vertex fewer would fit. 1073741824 indices of 4 bytes need exactly
    // 2^32, which would wrap to 0. The arrays hold three elements, so the refusal has to come
    // before any copy.
    for (const Case& c : {Case{0, 3}, Case{3, 0}, Case{53687092, 3}, Case{3, 1073741824}}) {
        SCOPED_TRACE(c.vertex_count);
        // Starts non-zero so that the check for 0 proves the failed call wrote the id.
        std::uint32_t id = 4;
        EXPECT_FALSE(renderer->create_mesh(vertices.data(), c.vertex_count, indices.data(), c.index_count, id));
        EXPECT_EQ(id, 0u);
    }
    std::uint32_t id = 0;
    EXPECT_FALSE(renderer->create_mesh(nullptr, 3, indices.data(), 3, id));
    EXPECT_FALSE(renderer->create_instance_buffer(0, id));
    // Instance records also have an 80-byte stride, so the same count is the first to overflow.
    EXPECT_FALSE(renderer->create_instance_buffer(53687092, id));
    EXPECT_TRUE(D3D12Probe::objects_3d(*renderer).meshes.empty());
}

TEST_F(D3D12Meshes, InstanceBufferUpdatesStayWithinTheirCapacity) {
    std::uint32_t id = 0;
    ASSERT_TRUE(renderer->create_instance_buffer(2, id));
    const detail::D3D12InstanceBuffer& buffer = D3D12Probe::objects_3d(*renderer).instance_buffers.at(id);
    EXPECT_EQ(buffer.view.SizeInBytes, 160u);
    EXPECT_EQ(buffer.view.StrideInBytes, 80u);
    // One record more than the capacity of two, for the refused update below.
    std::vector<detail::InstanceGpu> records(3);
    records[0].colour = glm::vec4(0.5f);
    records[1].colour = glm::vec4(0.25f);
    // A null pointer is accepted when the count is zero, but not when there is a record to copy.
    EXPECT_TRUE(renderer->update_instance_buffer(id, nullptr, 0));
    EXPECT_FALSE(renderer->update_instance_buffer(id, nullptr, 1));
    EXPECT_FALSE(renderer->update_instance_buffer(id, records.data(), 3));
    ASSERT_TRUE(renderer->update_instance_buffer(id, records.data(), 2));
    // Leaves the two records that were uploaded, 160 bytes, to match the size read back.
    records.pop_back();
    EXPECT_EQ(buffer_bytes(buffer.resource.Get(), 160), as_bytes(records));
}

TEST_F(D3D12Meshes, DestroyingDuringAFramePresentsTheFrameFirst) {
    const std::vector<Vertex3D> vertices = numbered_vertices(3);
    const std::vector<std::uint32_t> indices = {0, 1, 2};
    std::uint32_t mesh = 0;
    std::uint32_t instances = 0;
    ASSERT_TRUE(renderer->create_mesh(vertices.data(), 3, indices.data(), 3, mesh));
    ASSERT_TRUE(renderer->create_instance_buffer(4, instances));
    open_frame();
    renderer->destroy_mesh(mesh);
    EXPECT_FALSE(context().frame_open);
    EXPECT_TRUE(D3D12Probe::objects_3d(*renderer).meshes.empty());
    // Destroying the mesh closed the first frame, so the instance buffer needs a new one to show
    // the same behaviour.
    open_frame();
    renderer->destroy_instance_buffer(instances);
    EXPECT_FALSE(context().frame_open);
    EXPECT_TRUE(D3D12Probe::objects_3d(*renderer).instance_buffers.empty());
    renderer->destroy_mesh(mesh); // unknown now: ignored
}

} // namespace
} // namespace ov::test
