#pragma once
// The memory behind one side of CopyTextureRegion: a texture subresource
// (packed rows) or a placed footprint in a buffer (rows at its pitch), in
// units of blocks (texels, or 4x4 blocks for BC formats), with the checks
// the API makes on footprints. Copies between two of them are bounds-checked.

#include "d3d12_platform.h"

#include <string>

namespace ov::detail::d3d12_platform {

class Resource;

struct CopySurface {
    unsigned char* bytes = nullptr;
    UINT64 size = 0;      // bytes available from `bytes`
    UINT64 row_pitch = 0; // bytes between block rows
    UINT columns = 0;     // blocks per row
    UINT rows = 0;        // block rows
    UINT block_bytes = 0;
    UINT block_size = 1;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
};

// Describes `location`'s memory in `resource`; false with `why` when the
// location does not fit the resource.
bool copy_surface(Resource& resource, const D3D12_TEXTURE_COPY_LOCATION& location, CopySurface& surface,
                  std::string& why);

// Copies the texel box [left, right) x [top, bottom) of `src` to (x, y) in
// `dst`; false with `why` when the formats differ, a side is not block aligned
// or the region lies outside either surface.
bool copy_region(const CopySurface& src, UINT left, UINT top, UINT right, UINT bottom, const CopySurface& dst, UINT x,
                 UINT y, std::string& why);

} // namespace ov::detail::d3d12_platform
