/*
 * Creates committed buffers, moves bytes between them and the CPU through short mappings, and
 * records state transitions. Each mapping tells the driver which bytes are read or written, so
 * that it need not assume the whole buffer. Nothing here waits for the GPU: callers order their
 * copies, barriers and mappings themselves.
 */
#include "backends/d3d12/d3d12_buffers.h"

#include <cstring>

namespace ov::detail {

HRESULT create_buffer(ID3D12Device* device, D3D12_HEAP_TYPE type, std::uint64_t bytes, D3D12_RESOURCE_FLAGS flags,
                      D3D12_RESOURCE_STATES state, ComPtr<ID3D12Resource>& buffer) {
    buffer.Reset();
    // The 1, 1 are the creation and visibility node masks, both naming the first GPU node.
    const CD3DX12_HEAP_PROPERTIES heap(type, 1, 1);
    const CD3DX12_RESOURCE_DESC desc = CD3DX12_RESOURCE_DESC::Buffer(bytes, flags);
    return device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr,
                                           IID_PPV_ARGS(buffer.ReleaseAndGetAddressOf()));
}

bool write_buffer(ID3D12Resource* buffer, std::uint64_t offset, const void* data, std::size_t bytes) {
    // An empty range says that the CPU reads nothing; a null pointer would mean that it may read
    // everything.
    const D3D12_RANGE nothing_read{0, 0};
    void* mapped = nullptr;
    if (FAILED(buffer->Map(0, &nothing_read, &mapped)) || mapped == nullptr) return false;
    // The caller keeps offset + bytes within the buffer; no size is checked here.
    std::memcpy(static_cast<std::uint8_t*>(mapped) + offset, data, bytes);
    const D3D12_RANGE written{static_cast<SIZE_T>(offset), static_cast<SIZE_T>(offset + bytes)};
    buffer->Unmap(0, &written);
    return true;
}

bool read_footprint_rows(ID3D12Resource* readback, const D3D12_PLACED_SUBRESOURCE_FOOTPRINT& footprint,
                         std::uint32_t rows, std::uint64_t row_bytes, std::uint8_t* out, std::uint64_t out_pitch) {
    // The GPU copy must have finished before this call. For 3 rows of 400 bytes at a pitch of 512,
    // the range ends 2 * 512 + 400 = 1424 bytes after the footprint's offset.
    const std::uint64_t pitch = footprint.Footprint.RowPitch;
    // The bytes the rows below are copied from: the last row ends at its
    // texels, not at its pitch, and so may the buffer.
    const std::uint64_t read_end = rows == 0 ? footprint.Offset : footprint.Offset + (rows - 1) * pitch + row_bytes;
    const D3D12_RANGE read{static_cast<SIZE_T>(footprint.Offset), static_cast<SIZE_T>(read_end)};
    void* mapped = nullptr;
    if (FAILED(readback->Map(0, &read, &mapped)) || mapped == nullptr) return false;
    const auto* source = static_cast<const std::uint8_t*>(mapped) + footprint.Offset;
    for (std::uint32_t row = 0; row < rows; ++row) {
        std::memcpy(out + row * out_pitch, source + row * pitch, static_cast<std::size_t>(row_bytes));
    }
    const D3D12_RANGE nothing_written{0, 0};
    readback->Unmap(0, &nothing_written);
    return true;
}

void record_transition(ID3D12GraphicsCommandList* list, ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                       D3D12_RESOURCE_STATES after) {
    // The state before must be the one the resource is really in at this point of the list, as no
    // state is tracked here.
    const CD3DX12_RESOURCE_BARRIER barrier =
        CD3DX12_RESOURCE_BARRIER::Transition(resource, before, after, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES);
    list->ResourceBarrier(1, &barrier);
}

} // namespace ov::detail
