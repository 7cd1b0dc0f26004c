/*
 * Turns a DDS file or seekable stream into a Bitmap by one of two routes. The header is read and
 * checked first, giving a size, a format, a level count and the offset where the pixel data
 * begins. When the caller prefers it and the renderer supports the format, the stored blocks go to
 * a compressed texture with their mip levels. Otherwise the top level alone is decoded into a
 * memory bitmap, which is also the fallback when the texture route gives up. Data ranges are
 * compared with the real file size before any buffer is sized from them.
 */
#include "draw2d/dds.h"

#include "core/display.h"
#include "core/error.h"
#include "core/byte_order.h"
#include "core/regular_file.h"
#include "core/renderer.h"
#include "draw2d/bitmap.h"
#include "draw2d/dds_decode.h"

#include <algorithm>
#include <cstring>
#include <ext/stdio_filebuf.h>
#include <istream>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace ov {
namespace {

using detail::DdsFormat;
using detail::load_le32;

constexpr std::size_t header_bytes = 128;
constexpr std::size_t dx10_header_bytes = 20;
constexpr std::uint32_t dds_magic = 0x20534444; // "DDS "
constexpr std::uint32_t flag_mip_count = 0x20000;
constexpr std::uint32_t pixel_flag_fourcc = 0x4;
constexpr std::uint32_t rgba_bit_count = 32;
// Read as a little-endian word, this mask puts red in the third byte, so pixels are stored blue,
// green, red, alpha.
constexpr std::uint32_t blue_first_red_mask = 0x00FF0000;

// Header field offsets.
constexpr std::size_t at_magic = 0;
constexpr std::size_t at_flags = 8;
constexpr std::size_t at_height = 12;
constexpr std::size_t at_width = 16;
constexpr std::size_t at_mip_count = 28;
constexpr std::size_t at_pixel_flags = 80;
constexpr std::size_t at_fourcc = 84;
constexpr std::size_t at_bit_count = 88;
constexpr std::size_t at_red_mask = 92;
// Counted from the start of the file like the others: the first field after the 128-byte header,
// so it exists only once the DX10 extension has been read.
constexpr std::size_t at_dxgi_format = 128;

// Reasons, each reported as "Unable to load <path>: <reason>".
constexpr const char* not_dds = "not a DDS file";
constexpr const char* invalid_size = "invalid size";
constexpr const char* unsupported_fourcc = "unsupported FourCC (need DXT1, DXT3, DXT5 or BC7)";
constexpr const char* truncated_dx10 = "truncated DX10 header";
constexpr const char* unsupported_dxgi = "unsupported DXGI format";
constexpr const char* unsupported_pixels = "unsupported pixel format";
constexpr const char* bc7_needs_gpu = "BC7 needs a renderer with compressed texture support";
constexpr const char* out_of_memory = "out of memory";
constexpr const char* truncated_file = "truncated file";
constexpr const char* not_regular_file = "not a regular file (a folder, device or pipe)";

struct DdsHeader {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Never more than the full chain of the size, so no level shift reaches 31.
    int mip_count = 1;
    DdsFormat format = DdsFormat::RGBA8;
    bool blue_first = false;
    // 128 normally, 148 when the DX10 extension follows the main header.
    std::uint64_t data_offset = header_bytes;
    std::uint64_t file_size = 0;
};

// A stored value with its top bit set comes out negative, so the "below 1" test on sizes and the
// clamp on the mip count catch it.
std::int32_t load_le32_signed(const std::uint8_t* p) {
    return static_cast<std::int32_t>(load_le32(p));
}

// The array type admits only four-character codes plus their terminator; the terminator is not
// compared, since the file stores none.
bool fourcc_is(const std::uint8_t* p, const char (&code)[5]) {
    return std::memcmp(p, code, 4) == 0;
}

// The plain and sRGB variants of a format give the same result, so the colour space is not passed
// on to the bitmap.
std::optional<DdsFormat> dxgi_format(std::uint32_t value) {
    switch (value) {
    case 71:
    case 72:
        return DdsFormat::BC1; // UNORM, UNORM_SRGB
    case 74:
    case 75:
        return DdsFormat::BC2;
    case 77:
    case 78:
        return DdsFormat::BC3;
    case 98:
    case 99:
        return DdsFormat::BC7;
    default:
        return std::nullopt;
    }
}

// Halves the side per level, rounding down but never below 1: a side of 5 gives 5, 2, 1, 1.
std::int64_t level_extent(std::int32_t top, int level) {
    return std::max<std::int64_t>(1, top >> level);
}

// Bytes of one level; 64-bit, so no header value can overflow it.
std::uint64_t level_bytes(const DdsHeader& header, int level) {
    const std::uint64_t w = level_extent(header.width, level), h = level_extent(header.height, level);
    if (header.format == DdsFormat::RGBA8) return w * h * detail::rgba_bytes;
    // A partly covered block is stored whole, so both sides round up. A 10 x 6 BC1 level takes 3 x
    // 2 blocks of 8 bytes, 48 bytes in all.
    const std::uint64_t side = detail::dds_block_side;
    return ((w + side - 1) / side) * ((h + side - 1) / side) * detail::dds_block_bytes(header.format);
}

// Sums the levels from first up to but not including end, so an equal pair gives 0. The same sum
// serves as the distance to skip and as the size to read.
std::uint64_t levels_bytes(const DdsHeader& header, int first, int end) {
    std::uint64_t total = 0;
    for (int level = first; level < end; ++level) total += level_bytes(header, level);
    return total;
}

// The bytes the header asks for lie inside the file.
bool file_holds(const DdsHeader& header, std::uint64_t offset, std::uint64_t bytes) {
    // Subtracting after the first test keeps this from wrapping, which offset + bytes could do. In
    // a 1000-byte file at offset 128, 872 bytes pass and 873 do not.
    return offset <= header.file_size && bytes <= header.file_size - offset;
}

// Leaves the stream at its start, where the header read expects it. A failed tellg gives -1, which
// becomes size 0.
std::uint64_t stream_size(std::istream& in) {
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    in.seekg(0, std::ios::beg);
    return end > 0 ? static_cast<std::uint64_t>(end) : 0;
}

bool read_exactly(std::istream& in, std::uint64_t offset, void* out, std::uint64_t bytes) {
    // An earlier short read leaves the stream in a failed state in which seeking and reading do
    // nothing, so the state is reset first. The offset is absolute, so callers need not care where
    // the last read stopped.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    in.read(static_cast<char*>(out), static_cast<std::streamsize>(bytes));
    return in && static_cast<std::uint64_t>(in.gcount()) == bytes;
}

// Reads the header; returns the reason it is refused, or null.
const char* read_header(std::istream& in, DdsHeader& header) {
    header.file_size = stream_size(in);
    // Room for both headers in one buffer, so the DX10 field can be addressed by its file offset.
    std::uint8_t bytes[header_bytes + dx10_header_bytes] = {};
    in.read(reinterpret_cast<char*>(bytes), header_bytes);
    if (static_cast<std::size_t>(in.gcount()) != header_bytes || load_le32(bytes + at_magic) != dds_magic)
        return not_dds;

    header.height = load_le32_signed(bytes + at_height);
    header.width = load_le32_signed(bytes + at_width);
    if (header.width < 1 || header.height < 1) return invalid_size;
    // The count field means something only when its flag is set; without it the file is taken to
    // hold one level.
    const bool count_valid = (load_le32(bytes + at_flags) & flag_mip_count) != 0;
    const int stated = count_valid ? std::max(1, load_le32_signed(bytes + at_mip_count)) : 1;
    // A 256 x 256 file stating 20 levels is held to the full chain of 9.
    header.mip_count = std::min(stated, detail::full_mip_chain_levels(header.width, header.height));

    if ((load_le32(bytes + at_pixel_flags) & pixel_flag_fourcc) != 0) {
        const std::uint8_t* fourcc = bytes + at_fourcc;
        if (fourcc_is(fourcc, "DXT1")) {
            header.format = DdsFormat::BC1;
        } else if (fourcc_is(fourcc, "DXT3")) {
            header.format = DdsFormat::BC2;
        } else if (fourcc_is(fourcc, "DXT5")) {
            header.format = DdsFormat::BC3;
        } else if (fourcc_is(fourcc, "DX10")) {
            // Continues at byte 128, where the main header read stopped; a seek in between would
            // break this.
            in.read(reinterpret_cast<char*>(bytes + header_bytes), dx10_header_bytes);
            if (static_cast<std::size_t>(in.gcount()) != dx10_header_bytes) return truncated_dx10;
            const std::optional<DdsFormat> format = dxgi_format(load_le32(bytes + at_dxgi_format));
            if (!format) return unsupported_dxgi;
            header.format = *format;
            header.data_offset = header_bytes + dx10_header_bytes;
        } else {
            return unsupported_fourcc;
        }
        return nullptr;
    }
    if (load_le32(bytes + at_bit_count) != rgba_bit_count) return unsupported_pixels;
    header.format = DdsFormat::RGBA8;
    // Only this red mask asks for a swap later; with another mask the bytes are kept in their
    // stored order.
    header.blue_first = load_le32(bytes + at_red_mask) == blue_first_red_mask;
    return nullptr;
}

// BC2 and RGBA8 have no entry here, so they always take the CPU route.
std::optional<detail::CompressedFormat> gpu_format(DdsFormat format) {
    switch (format) {
    case DdsFormat::BC1:
        return detail::CompressedFormat::BC1;
    case DdsFormat::BC3:
        return detail::CompressedFormat::BC3;
    case DdsFormat::BC7:
        return detail::CompressedFormat::BC7;
    default:
        return std::nullopt;
    }
}

Bitmap* fail_load(const std::string& path, const char* reason) {
    return detail::fail<Bitmap*>("Unable to load " + path + ": " + reason, nullptr);
}

// The outcome of the compressed path: empty when it gave up (the caller falls
// back to the CPU), otherwise the final result (null on failure).
using GpuResult = std::optional<Bitmap*>;

// An empty result means "try the CPU" and is returned without reporting an error. A result that
// holds null is a final failure, which the caller passes on.
GpuResult load_compressed(std::istream& in, const std::string& path, const DdsHeader& header, const DdsOptions& options,
                          detail::Renderer& renderer, detail::CompressedFormat format) {
    // A max_size below 1 means no wish of the caller's, so the renderer's own limit applies.
    const std::int64_t cap = options.max_size >= 1 ? options.max_size : renderer.max_texture_size();
    const std::int32_t largest = std::max(header.width, header.height);
    // Drops top levels until the larger side fits the cap. A 4096 x 1024 file with 13 levels and a
    // cap of 1024 skips 2 and keeps 11, starting at 1024 x 256.
    int skipped = 0;
    while (skipped < header.mip_count && (largest >> skipped) > cap) ++skipped;
    // Even the smallest stored level is too large, so there is nothing to upload.
    if (skipped == header.mip_count) return std::nullopt;

    const int kept_levels = header.mip_count - skipped;
    // Levels lie back to back from the largest down, so the skipped ones are passed over by their
    // summed size.
    const std::uint64_t offset = header.data_offset + levels_bytes(header, 0, skipped);
    const std::uint64_t kept_bytes = levels_bytes(header, skipped, header.mip_count);
    // Checked before allocating, so a lying header never sizes the buffer.
    if (!file_holds(header, offset, kept_bytes)) return fail_load(path, truncated_file);

    std::vector<std::uint8_t> data;
    try {
        data.resize(kept_bytes);
    } catch (const std::bad_alloc&) {
        return detail::fail<Bitmap*>("Unable to allocate DDS data for " + path, nullptr);
    }
    if (!read_exactly(in, offset, data.data(), kept_bytes)) return fail_load(path, truncated_file);

    detail::CompressedTextureDesc desc;
    desc.width = static_cast<std::int32_t>(level_extent(header.width, skipped));
    desc.height = static_cast<std::int32_t>(level_extent(header.height, skipped));
    desc.format = format;
    desc.mip_count = kept_levels;
    desc.filter = static_cast<detail::TextureFilter>(options.filter);
    desc.anisotropy = options.anisotropy;
    std::uint32_t texture = 0;
    // A refusal by the renderer is not final: the empty result lets the CPU route try the same
    // stream.
    if (!renderer.create_texture_compressed(desc, data.data(), texture)) return std::nullopt;

    Bitmap* bitmap = new (std::nothrow) Bitmap;
    if (bitmap == nullptr) {
        // No bitmap exists yet to own the texture, so it must be released here or it would leak.
        renderer.destroy_texture(texture);
        // This becomes a result holding null, not an empty one, so the CPU route is not tried.
        return nullptr;
    }
    bitmap->width = desc.width;
    bitmap->height = desc.height;
    bitmap->texture = texture;
    bitmap->generation = detail::renderer_generation();
    bitmap->filter = options.filter;
    bitmap->anisotropy = options.anisotropy;
    // True only if smaller levels were uploaded along with the top one; a single level leaves
    // nothing to sample between.
    bitmap->mipmaps = kept_levels > 1;
    bitmap->block_compressed = true;
    return bitmap;
}

void swap_red_and_blue(std::vector<std::uint8_t>& pixels) {
    // Works in place and leaves green and alpha alone. Writing the bound as i + 2 < size also
    // avoids the underflow that size - 2 would have on an empty vector.
    for (std::size_t i = 0; i + 2 < pixels.size(); i += detail::rgba_bytes) std::swap(pixels[i], pixels[i + 2]);
}

// Reads the top level into the bitmap's pixels; false on a short read.
bool read_top_level(std::istream& in, const DdsHeader& header, Bitmap& bitmap) {
    if (header.format == DdsFormat::RGBA8) {
        // The read length is the bitmap's own buffer size, so the read cannot run past that
        // buffer.
        if (!read_exactly(in, header.data_offset, bitmap.pixels.data(), bitmap.pixels.size())) return false;
        if (header.blue_first) swap_red_and_blue(bitmap.pixels);
        return true;
    }
    const std::size_t side = detail::dds_block_side;
    const std::size_t width = static_cast<std::size_t>(header.width);
    const std::size_t row_blocks = (width + side - 1) / side;
    const std::size_t stride = width * detail::rgba_bytes;
    // Holds one row of blocks at a time, so the compressed level is never in memory as a whole.
    std::vector<std::uint8_t> row(row_blocks * detail::dds_block_bytes(header.format));
    std::uint64_t offset = header.data_offset;
    // y moves by one block side while offset moves by one stored block row. A height of 10 gives y
    // = 0, 4 and 8.
    for (std::int32_t y = 0; y < header.height; y += detail::dds_block_side, offset += row.size()) {
        if (!read_exactly(in, offset, row.data(), row.size())) return false;
        // Passes the pixel rows still left, 10, 6 and 2 for a height of 10, because the last block
        // row may reach below the image.
        detail::decode_block_row(header.format, row.data(), header.width, header.height - y,
                                 bitmap.pixels.data() + static_cast<std::size_t>(y) * stride, stride);
    }
    return true;
}

// Only the top level is used: stored smaller levels are ignored and options.max_size has no effect
// on this route.
Bitmap* load_on_cpu(std::istream& in, const std::string& path, const DdsHeader& header, const DdsOptions& options) {
    // Checked before creating the bitmap, so a lying header never sizes it.
    if (!file_holds(header, header.data_offset, level_bytes(header, 0))) return fail_load(path, truncated_file);
    Bitmap* bitmap = create_bitmap(header.width, header.height);
    if (bitmap == nullptr) return fail_load(path, out_of_memory);
    bool complete = false;
    try {
        complete = read_top_level(in, header, *bitmap);
    } catch (const std::bad_alloc&) {
        // The bitmap belongs to this function until it is returned, so each failure after its
        // creation has to destroy it. What can throw here is the block row buffer.
        destroy_bitmap(bitmap);
        return fail_load(path, out_of_memory);
    }
    if (!complete) {
        destroy_bitmap(bitmap);
        return fail_load(path, truncated_file);
    }
    bitmap->filter = options.filter;
    bitmap->anisotropy = options.anisotropy;
    return bitmap;
}

} // namespace

Bitmap* load_dds(const std::string& path, const DdsOptions& options) {
    detail::RegularFile file(path);
    // Tested before is_open, so that a folder or pipe gets its own reason instead of the general
    // open failure.
    if (file.refusal() == detail::FileRefusal::not_regular) return fail_load(path, not_regular_file);
    if (!file.is_open()) return detail::fail<Bitmap*>("Unable to open " + path, nullptr);
    // The stream reads the descriptor that was screened and closes it.
    __gnu_cxx::stdio_filebuf<char> buffer(file.release(), std::ios::in | std::ios::binary);
    // Declared after the buffer it reads from, so it is destroyed first. Both last until the load
    // below has returned.
    std::istream in(&buffer);
    return detail::load_dds_from_stream(in, path, options);
}

namespace detail {

// The stream must be seekable, as its size is measured and the data is read by absolute offset.
// The path is used only in messages.
Bitmap* load_dds_from_stream(std::istream& in, const std::string& path, const DdsOptions& options) {
    DdsHeader header;
    if (const char* reason = read_header(in, header)) return fail_load(path, reason);

    // prefer_compressed is tested first, so a loader thread with the
    // compressed path off never reads the display's renderer.
    if (const std::optional<CompressedFormat> format = gpu_format(header.format); format && options.prefer_compressed) {
        Renderer* renderer = active_renderer();
        if (renderer != nullptr && renderer->supports_compressed_format(*format)) {
            // Only a result that is present ends the load; an empty one falls through to the lines
            // below.
            if (const GpuResult result = load_compressed(in, path, header, options, *renderer, *format)) return *result;
        }
    }
    // Reached when the compressed route was not wanted, not available or gave up. BC7 has no CPU
    // route here, so it ends with an error.
    if (header.format == DdsFormat::BC7) return fail_load(path, bc7_needs_gpu);
    return load_on_cpu(in, path, header, options);
}

} // namespace detail
} // namespace ov
