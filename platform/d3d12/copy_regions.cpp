/*
 * Turns a D3D12 copy location into a plain description of memory and copies boxes between two such
 * descriptions. copy_surface checks a location against its resource and measures it in blocks, so
 * copy_region needs no knowledge of whether a side is a texture or a buffer. Call copy_surface for
 * each side and go on only when it returns true, because a refused footprint can leave the surface
 * partly filled.
 */
#include "copy_regions.h"

#include "resource.h"

#include <cstring>

namespace ov::detail::d3d12_platform {

bool copy_surface(Resource& resource, const D3D12_TEXTURE_COPY_LOCATION& location, CopySurface& surface,
                  std::string& why) {
    if (location.Type == D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX) {
        if (resource.is_buffer()) {
            why = "a buffer cannot be addressed by subresource index";
            return false;
        }
        if (location.SubresourceIndex >= resource.subresources()) {
            why = "subresource " + std::to_string(location.SubresourceIndex) + " does not exist";
            return false;
        }
        const SubresourceShape& shape = resource.shape(location.SubresourceIndex);
        if (shape.samples != 1) {
            why = "multisampled textures cannot be copied by region";
            return false;
        }
        const auto info = format_info(resource.desc().Format);
        auto& bytes = resource.bytes(location.SubresourceIndex);
        // A texture's rows are packed, so the bytes of one row also serve as the pitch.
        surface = {bytes.data(), bytes.size(),      shape.row_bytes,  shape.block_columns,
                   shape.rows,   info->block_bytes, info->block_size, resource.desc().Format};
        return true;
    }
    if (location.Type != D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT || !resource.is_buffer()) {
        why = "a placed footprint must lie in a buffer";
        return false;
    }
    const D3D12_PLACED_SUBRESOURCE_FOOTPRINT& placed = location.PlacedFootprint;
    const auto info = format_info(placed.Footprint.Format);
    if (!info) {
        why = "the footprint's format is not supported";
        return false;
    }
    // Both values are checked with a remainder: an offset of 1024 with a pitch of 512 passes, an
    // offset of 768 does not.
    if (placed.Offset % D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT != 0 ||
        placed.Footprint.RowPitch % D3D12_TEXTURE_DATA_PITCH_ALIGNMENT != 0) {
        why = "the footprint's offset must be 512-byte and its row pitch 256-byte aligned";
        return false;
    }
    // Refusing a height of 0 here also keeps rows - 1 below from wrapping around.
    if (placed.Footprint.Depth != 1 || placed.Footprint.Width == 0 || placed.Footprint.Height == 0) {
        why = "the footprint must be a non-empty 2D footprint";
        return false;
    }
    // Rounds up to whole blocks: a width of 10 texels in a 4x4 block format gives (10 + 3) / 4 = 3
    // columns.
    surface.columns = (placed.Footprint.Width + info->block_size - 1) / info->block_size;
    surface.rows = (placed.Footprint.Height + info->block_size - 1) / info->block_size;
    surface.row_pitch = placed.Footprint.RowPitch;
    surface.block_bytes = info->block_bytes;
    surface.block_size = info->block_size;
    surface.format = placed.Footprint.Format;
    if (UINT64{surface.columns} * info->block_bytes > surface.row_pitch) {
        why = "the footprint's row pitch is smaller than a row";
        return false;
    }
    auto& bytes = resource.bytes(0);
    // The last row needs only its own bytes, not a full pitch. With 4-byte texels, 100 x 3 at a
    // pitch of 512 reaches 2 * 512 + 400 = 1424 bytes.
    const UINT64 extent = surface.row_pitch * (surface.rows - 1) + UINT64{surface.columns} * info->block_bytes;
    // The offset is compared first so that the subtraction cannot wrap; adding offset and extent
    // instead could overflow.
    if (placed.Offset > bytes.size() || extent > bytes.size() - placed.Offset) {
        why = "the footprint reaches past the end of the buffer";
        return false;
    }
    surface.bytes = bytes.data() + placed.Offset;
    surface.size = bytes.size() - placed.Offset;
    return true;
}

bool copy_region(const CopySurface& src, UINT left, UINT top, UINT right, UINT bottom, const CopySurface& dst, UINT x,
                 UINT y, std::string& why) {
    if (src.block_bytes != dst.block_bytes || src.block_size != dst.block_size) {
        why = "the formats of source and destination are not compatible";
        return false;
    }
    const UINT block = src.block_size;
    if (right <= left || bottom <= top) {
        why = "the source box is empty";
        return false;
    }
    // Only the starting corners must be aligned. The right and bottom edges may cut a block, which
    // is then copied whole.
    if (left % block != 0 || top % block != 0 || x % block != 0 || y % block != 0) {
        why = "block-compressed copies must start on block boundaries";
        return false;
    }
    const UINT64 first_column = left / block, first_row = top / block;
    // With 4-texel blocks, left 4 and right 10 give (6 + 3) / 4 = 2 columns. The 64-bit arithmetic
    // keeps the rounding from overflowing near the top of UINT.
    const UINT64 columns = (UINT64{right} - left + block - 1) / block;
    const UINT64 rows = (UINT64{bottom} - top + block - 1) / block;
    const UINT64 dst_column = x / block, dst_row = y / block;
    if (first_column + columns > src.columns || first_row + rows > src.rows) {
        why = "the source box lies outside the source";
        return false;
    }
    if (dst_column + columns > dst.columns || dst_row + rows > dst.rows) {
        why = "the region lies outside the destination";
        return false;
    }
    const UINT64 row_bytes = columns * src.block_bytes;
    // Each side advances by its own pitch, so packed texture rows and padded buffer rows mix
    // freely and the padding is left alone.
    for (UINT64 r = 0; r < rows; ++r) {
        const unsigned char* from = src.bytes + (first_row + r) * src.row_pitch + first_column * src.block_bytes;
        unsigned char* to = dst.bytes + (dst_row + r) * dst.row_pitch + dst_column * dst.block_bytes;
        std::memmove(to, from, static_cast<std::size_t>(row_bytes));
    }
    return true;
}

} // namespace ov::detail::d3d12_platform
