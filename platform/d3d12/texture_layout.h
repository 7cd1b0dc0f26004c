#pragma once
// Formats and memory layouts of the CPU layer: bytes per texel or 4x4 block
// of each supported format, the packed size of a subresource, and the
// footprints GetCopyableFootprints reports (rows 256-byte aligned,
// subresources 512-byte aligned). All arithmetic is overflow-checked.

#include "d3d12_platform.h"

#include <cstdint>
#include <optional>

namespace ov::detail::d3d12_platform {

struct FormatInfo {
    UINT block_bytes = 0; // bytes per texel, or per 4x4 block
    UINT block_size = 1;  // 1, or 4 for block-compressed formats
    bool depth = false;
};

// Empty for formats the layer does not store.
std::optional<FormatInfo> format_info(DXGI_FORMAT format);

// One subresource as the layer stores it: `rows` rows of `row_bytes` bytes,
// each texel (or block) holding `samples` samples one after another.
struct SubresourceShape {
    UINT width = 0; // texels of this mip level
    UINT height = 0;
    UINT block_columns = 0;
    UINT rows = 0; // block rows
    UINT samples = 1;
    UINT64 row_bytes = 0;    // one row of blocks, one sample each
    UINT64 stored_bytes = 0; // rows * row_bytes * samples
};

UINT subresource_count(const D3D12_RESOURCE_DESC& desc);
// Empty when the subresource does not exist or its size overflows.
std::optional<SubresourceShape> subresource_shape(const D3D12_RESOURCE_DESC& desc, UINT subresource);
// Whether the layer can create a resource with this description (dimension,
// format, sizes, sample count); the total stored size goes to `bytes`.
bool describable(const D3D12_RESOURCE_DESC& desc, UINT64& bytes);

// GetCopyableFootprints; the outputs are filled with ~0 when the description
// or the subresource range is invalid.
void copyable_footprints(const D3D12_RESOURCE_DESC& desc, UINT first, UINT count, UINT64 base_offset,
                         D3D12_PLACED_SUBRESOURCE_FOOTPRINT* layouts, UINT* rows, UINT64* row_bytes,
                         UINT64* total_bytes);

// a + b and a * b, or empty on overflow of 64 bits.
std::optional<UINT64> checked_add(UINT64 a, UINT64 b);
std::optional<UINT64> checked_mul(UINT64 a, UINT64 b);
UINT64 align_up(UINT64 value, UINT64 alignment); // alignment a power of two; value small enough

} // namespace ov::detail::d3d12_platform
