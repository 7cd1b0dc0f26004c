/*
 * Works out how buffers and 2D textures are laid out in memory and decides which descriptions the
 * layer accepts. The format table gives the size of a texel or compressed block, from which the
 * shape of a single subresource follows. describable adds those shapes up against the size limit,
 * and copyable_footprints places them in a linear buffer with Direct3D's alignments. Descriptions
 * from outside should go through describable first, because the counting functions assume that the
 * fields are sane.
 */
#include "texture_layout.h"

#include "layer_diagnostics.h"
#include "raw_enum.h"

#include <algorithm>
#include <limits>

namespace ov::detail::d3d12_platform {

namespace {

// Largest single resource the layer stores (its memory is ordinary heap memory).
constexpr UINT64 max_resource_bytes = 2ull << 30;

// Halves the longer side until it is 1: 1280x720 takes 10 halvings and so has 11 levels.
UINT full_mip_count(UINT64 width, UINT height) {
    UINT levels = 1;
    UINT64 size = std::max<UINT64>(width, height);
    while (size > 1) {
        size >>= 1;
        ++levels;
    }
    return levels;
}

// A MipLevels of 0 asks for the full chain, so code here that needs the real count goes through
// this function.
UINT mip_levels(const D3D12_RESOURCE_DESC& desc) {
    return desc.MipLevels == 0 ? full_mip_count(desc.Width, desc.Height) : desc.MipLevels;
}

} // namespace

// Compares with the room left above `b`, since computing the sum first would already have wrapped.
std::optional<UINT64> checked_add(UINT64 a, UINT64 b) {
    if (a > std::numeric_limits<UINT64>::max() - b) return std::nullopt;
    return a + b;
}

// The test for zero keeps the division defined; a product with 0 always fits.
std::optional<UINT64> checked_mul(UINT64 a, UINT64 b) {
    if (a != 0 && b > std::numeric_limits<UINT64>::max() / a) return std::nullopt;
    return a * b;
}

// `alignment` must be a power of two, or the mask is wrong: 300 aligned to 256 is 555 with the low
// 8 bits cleared, 512. A value within alignment - 1 of the 64-bit maximum wraps.
UINT64 align_up(UINT64 value, UINT64 alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

// The first two values are the bytes of a block and its side in texels. Uncompressed formats count
// as 1x1 blocks, so the same arithmetic serves both kinds. The flag marks the depth formats. A
// format not listed here makes describable refuse the texture.
std::optional<FormatInfo> format_info(DXGI_FORMAT format) {
    switch (format) {
    case DXGI_FORMAT_R8G8B8A8_TYPELESS:
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
    case DXGI_FORMAT_R8G8B8A8_UINT:
    case DXGI_FORMAT_R8G8B8A8_SNORM:
    case DXGI_FORMAT_R8G8B8A8_SINT:
    case DXGI_FORMAT_B8G8R8A8_TYPELESS:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
    case DXGI_FORMAT_R10G10B10A2_UNORM:
    case DXGI_FORMAT_R32_TYPELESS:
    case DXGI_FORMAT_R32_FLOAT:
    case DXGI_FORMAT_R32_UINT:
    case DXGI_FORMAT_R32_SINT:
    case DXGI_FORMAT_R16G16_FLOAT:
        return FormatInfo{4, 1, false};
    case DXGI_FORMAT_D32_FLOAT:
    case DXGI_FORMAT_D24_UNORM_S8_UINT:
        return FormatInfo{4, 1, true};
    case DXGI_FORMAT_R32G32B32A32_TYPELESS:
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
    case DXGI_FORMAT_R32G32B32A32_UINT:
    case DXGI_FORMAT_R32G32B32A32_SINT:
        return FormatInfo{16, 1, false};
    case DXGI_FORMAT_R32G32B32_FLOAT:
        return FormatInfo{12, 1, false};
    case DXGI_FORMAT_R32G32_FLOAT:
    case DXGI_FORMAT_R32G32_UINT:
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
    case DXGI_FORMAT_R16G16B16A16_UNORM:
        return FormatInfo{8, 1, false};
    case DXGI_FORMAT_R16_UINT:
    case DXGI_FORMAT_R16_FLOAT:
    case DXGI_FORMAT_R16_UNORM:
    case DXGI_FORMAT_R8G8_UNORM:
        return FormatInfo{2, 1, false};
    case DXGI_FORMAT_R8_UNORM:
    case DXGI_FORMAT_R8_UINT:
        return FormatInfo{1, 1, false};
    case DXGI_FORMAT_BC1_TYPELESS:
    case DXGI_FORMAT_BC1_UNORM:
    case DXGI_FORMAT_BC1_UNORM_SRGB:
    case DXGI_FORMAT_BC4_TYPELESS:
    case DXGI_FORMAT_BC4_UNORM:
    case DXGI_FORMAT_BC4_SNORM:
        return FormatInfo{8, 4, false};
    case DXGI_FORMAT_BC2_TYPELESS:
    case DXGI_FORMAT_BC2_UNORM:
    case DXGI_FORMAT_BC2_UNORM_SRGB:
    case DXGI_FORMAT_BC3_TYPELESS:
    case DXGI_FORMAT_BC3_UNORM:
    case DXGI_FORMAT_BC3_UNORM_SRGB:
    case DXGI_FORMAT_BC5_TYPELESS:
    case DXGI_FORMAT_BC5_UNORM:
    case DXGI_FORMAT_BC5_SNORM:
    case DXGI_FORMAT_BC7_TYPELESS:
    case DXGI_FORMAT_BC7_UNORM:
    case DXGI_FORMAT_BC7_UNORM_SRGB:
        return FormatInfo{16, 4, false};
    default:
        return std::nullopt;
    }
}

UINT subresource_count(const D3D12_RESOURCE_DESC& desc) {
    if (desc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER) return 1;
    return mip_levels(desc) * std::max<UINT>(1, desc.DepthOrArraySize);
}

std::optional<SubresourceShape> subresource_shape(const D3D12_RESOURCE_DESC& desc, UINT subresource) {
    SubresourceShape shape;
    if (desc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER) {
        if (subresource != 0) return std::nullopt;
        // A buffer may be longer than 32 bits can say, so the width is capped while the byte
        // counts keep the full length.
        shape.width = static_cast<UINT>(std::min<UINT64>(desc.Width, std::numeric_limits<UINT>::max()));
        shape.height = 1;
        shape.block_columns = shape.width;
        shape.rows = 1;
        shape.row_bytes = desc.Width;
        shape.stored_bytes = desc.Width;
        return shape;
    }
    const auto info = format_info(desc.Format);
    if (!info || desc.Dimension != D3D12_RESOURCE_DIMENSION_TEXTURE2D) return std::nullopt;
    if (subresource >= subresource_count(desc)) return std::nullopt;
    // Mips are numbered within each slice, so with 4 mips subresource 9 is mip 1 of slice 2. The
    // slice does not matter here, as all slices have the same shape.
    const UINT mip = subresource % mip_levels(desc);
    // A side that has shrunk to nothing stays 1, as in the small mips of a long, thin texture.
    shape.width = static_cast<UINT>(std::max<UINT64>(1, desc.Width >> mip));
    shape.height = std::max<UINT>(1, desc.Height >> mip);
    // Partly covered blocks are stored whole: a BC1 mip 10 texels wide has (10 + 3) / 4 = 3 block
    // columns, and rows of 24 bytes.
    shape.block_columns = (shape.width + info->block_size - 1) / info->block_size;
    shape.rows = (shape.height + info->block_size - 1) / info->block_size;
    shape.samples = std::max<UINT>(1, desc.SampleDesc.Count);
    shape.row_bytes = UINT64{shape.block_columns} * info->block_bytes;
    const auto plane = checked_mul(shape.row_bytes, shape.rows);
    if (!plane) return std::nullopt;
    const auto stored = checked_mul(*plane, shape.samples);
    if (!stored) return std::nullopt;
    shape.stored_bytes = *stored;
    return shape;
}

// `bytes` is the total size only when this returns true; after a refusal it may hold 0 or a
// partial sum.
bool describable(const D3D12_RESOURCE_DESC& desc, UINT64& bytes) {
    bytes = 0;
    // The enum fields are read as integers until known to be enumerators.
    const auto dimension = raw_value(desc.Dimension);
    if (dimension != D3D12_RESOURCE_DIMENSION_BUFFER && dimension != D3D12_RESOURCE_DIMENSION_TEXTURE2D) return false;
    const auto layout = raw_value(desc.Layout);
    if (layout > D3D12_TEXTURE_LAYOUT_64KB_STANDARD_SWIZZLE) return false;
    // Shifting the highest known flag up by one and subtracting 1 sets that bit and all below it;
    // a bit outside this mask is an unknown flag.
    constexpr auto known_flags = (unsigned{D3D12_RESOURCE_FLAG_RAYTRACING_ACCELERATION_STRUCTURE} << 1) - 1;
    if ((raw_value(desc.Flags) & ~known_flags) != 0) return false;
    if (desc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER) {
        if (desc.Width == 0 || desc.Height != 1 || desc.DepthOrArraySize != 1 || desc.MipLevels != 1 ||
            desc.Format != DXGI_FORMAT_UNKNOWN || desc.SampleDesc.Count != 1 ||
            desc.Layout != D3D12_TEXTURE_LAYOUT_ROW_MAJOR)
            return false;
        bytes = desc.Width;
        return bytes <= max_resource_bytes;
    }
    if (desc.Dimension != D3D12_RESOURCE_DIMENSION_TEXTURE2D || !format_info(desc.Format)) return false;
    if (desc.Width == 0 || desc.Height == 0 || desc.Width > D3D12_REQ_TEXTURE2D_U_OR_V_DIMENSION ||
        desc.Height > D3D12_REQ_TEXTURE2D_U_OR_V_DIMENSION || desc.DepthOrArraySize == 0 ||
        desc.DepthOrArraySize > D3D12_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION)
        return false;
    // A MipLevels of 0 passes and is expanded by mip_levels wherever the count is used.
    if (desc.MipLevels > full_mip_count(desc.Width, desc.Height)) return false;
    const UINT samples = desc.SampleDesc.Count;
    // Multisampled textures have a single mip. The resolved count is tested, so a MipLevels of 0
    // passes only for a 1x1 texture.
    if (samples == 0 || (samples > 1 && (mip_levels(desc) != 1 || !sample_count_supported(samples)))) return false;
    const UINT count = subresource_count(desc);
    for (UINT i = 0; i < count; ++i) {
        const auto shape = subresource_shape(desc, i);
        if (!shape) return false;
        const auto sum = checked_add(bytes, shape->stored_bytes);
        // The limit itself is allowed: two 16384x16384 slices at 4 bytes a texel come to exactly 2
        // GiB and pass. Leaving at the first excess also cuts the walk short for huge arrays.
        if (!sum || *sum > max_resource_bytes) return false;
        bytes = *sum;
    }
    return true;
}

// Each output pointer may be null and is then skipped. On failure every output given is filled
// with all ones, the way Direct3D marks an invalid request, and entries already written are
// overwritten.
void copyable_footprints(const D3D12_RESOURCE_DESC& desc, UINT first, UINT count, UINT64 base_offset,
                         D3D12_PLACED_SUBRESOURCE_FOOTPRINT* layouts, UINT* rows, UINT64* row_bytes,
                         UINT64* total_bytes) {
    constexpr UINT64 invalid = ~UINT64{0};
    const auto fail_all = [&] {
        for (UINT i = 0; i < count; ++i) {
            if (layouts != nullptr) layouts[i] = D3D12_PLACED_SUBRESOURCE_FOOTPRINT{invalid, {}};
            if (rows != nullptr) rows[i] = ~0u;
            if (row_bytes != nullptr) row_bytes[i] = invalid;
        }
        if (total_bytes != nullptr) *total_bytes = invalid;
    };
    UINT64 stored = 0;
    // The count is asked only of a description known to be sound.
    if (!describable(desc, stored)) {
        fail_all();
        return;
    }
    const UINT available = subresource_count(desc);
    // `first` is tested before the subtraction, which would otherwise wrap. Comparing with what
    // remains avoids first + count, which could overflow.
    if (first > available || count > available - first) {
        fail_all();
        return;
    }
    const auto info = format_info(desc.Format);
    // Buffers have no format and so no table entry; they count as blocks of one byte.
    const UINT block = info ? info->block_size : 1;
    UINT64 offset = base_offset;
    UINT64 end = base_offset;
    for (UINT i = 0; i < count; ++i) {
        const auto shape = subresource_shape(desc, first + i);
        if (!shape) {
            fail_all();
            return;
        }
        const bool buffer = desc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER;
        const UINT64 pitch = align_up(shape->row_bytes, D3D12_TEXTURE_DATA_PITCH_ALIGNMENT);
        // The first subresource sits at the base offset as given; only the later ones are moved up
        // to the placement alignment.
        if (i > 0) offset = align_up(end, D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT);
        if (layouts != nullptr) {
            D3D12_PLACED_SUBRESOURCE_FOOTPRINT& layout = layouts[i];
            layout.Offset = offset;
            layout.Footprint.Format = desc.Format;
            // Sizes are given in whole blocks, so a BC1 mip 10 texels wide is reported as 12.
            layout.Footprint.Width = buffer ? shape->width : shape->block_columns * block;
            layout.Footprint.Height = buffer ? 1 : shape->rows * block;
            layout.Footprint.Depth = 1;
            // The cast loses nothing: describable has limited a row to 2 GiB, which fits in 32
            // bits even after alignment.
            layout.Footprint.RowPitch = static_cast<UINT>(pitch);
        }
        if (rows != nullptr) rows[i] = shape->rows;
        if (row_bytes != nullptr) row_bytes[i] = shape->row_bytes;
        // The last row is not padded to the pitch. A 100x100 texture at 4 bytes a texel has rows
        // of 400 bytes and a pitch of 512, so it ends at 512 * 99 + 400 = 51088, and the next
        // subresource starts at 51200.
        end = offset + pitch * (shape->rows - 1) + shape->row_bytes;
    }
    // Counted from the base offset, including the gaps between subresources but no padding after
    // the last row.
    if (total_bytes != nullptr) *total_bytes = end - base_offset;
}

} // namespace ov::detail::d3d12_platform
