#pragma once
// DirectDraw Surface textures: DXT1, DXT3 and DXT5, the DX10 header with BC1,
// BC2, BC3 and BC7, and uncompressed 32-bit pixels. BC1, BC3 and BC7 data can
// stay compressed on the GPU (the file's mip chain, largest levels skipped
// down to a size cap); otherwise the top level is decoded into CPU pixels.

#include <cstdint>
#include <iosfwd>
#include <string>

namespace ov {

struct Bitmap;

struct DdsOptions {
    // Largest width or height of the top level kept on the GPU; below 1 means
    // the renderer's maximum texture size. The CPU path always keeps the
    // file's full size.
    std::int32_t max_size = 0;
    std::uint8_t filter = 1; // detail::TextureFilter value (1 linear) for the bitmap and its texture
    float anisotropy = 1.0f;
    // Allows keeping BC1, BC3 and BC7 data compressed on the GPU. BC7 loads
    // only this way.
    bool prefer_compressed = true;
};

// A new bitmap owned by the caller (freed with destroy_bitmap), or null with
// the reason in the last error. With `prefer_compressed` off it touches no
// renderer or display state and may run on any thread; with it on, main
// thread only.
Bitmap* load_dds(const std::string& path, const DdsOptions& options);

namespace detail {

// load_dds on an already opened stream positioned at the file's start;
// `path` names the file in messages. Threads as load_dds.
Bitmap* load_dds_from_stream(std::istream& in, const std::string& path, const DdsOptions& options);

} // namespace detail
} // namespace ov
