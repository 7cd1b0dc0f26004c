#pragma once
// Committed buffers, their CPU writes through a mapping, and the transition
// barriers every copy is framed by. Main thread only.

#include "backends/d3d12/d3d12_com.h"

#include <cstddef>
#include <cstdint>

namespace ov::detail {

// A committed buffer of `bytes` (single node) in the heap `type`, created in
// `state`; the failed call's result otherwise, with `buffer` left empty.
HRESULT create_buffer(ID3D12Device* device, D3D12_HEAP_TYPE type, std::uint64_t bytes, D3D12_RESOURCE_FLAGS flags,
                      D3D12_RESOURCE_STATES state, ComPtr<ID3D12Resource>& buffer);

// Copies `bytes` of `data` to byte `offset` of a CPU-visible buffer through a
// mapping that reads nothing; false when the mapping fails.
bool write_buffer(ID3D12Resource* buffer, std::uint64_t offset, const void* data, std::size_t bytes);

// Copies `rows` rows of `row_bytes` of a texture copied into a read-back
// buffer with `footprint` to `out`, `out_pitch` bytes apart; false when the
// mapping fails.
bool read_footprint_rows(ID3D12Resource* readback, const D3D12_PLACED_SUBRESOURCE_FOOTPRINT& footprint,
                         std::uint32_t rows, std::uint64_t row_bytes, std::uint8_t* out, std::uint64_t out_pitch);

// A transition of every subresource of `resource`.
void record_transition(ID3D12GraphicsCommandList* list, ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                       D3D12_RESOURCE_STATES after);

} // namespace ov::detail
