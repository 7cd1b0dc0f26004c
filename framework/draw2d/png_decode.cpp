#include "draw2d/png_decode.h"

#include "core/error.h"
#include "draw2d/bitmap.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

namespace ov::detail {
namespace {

// Ancillary chunks (text, profiles) are decompressed into memory; this much is
// plenty for any real one.
constexpr png_alloc_size_t max_chunk_bytes = 8u << 20;
// How many ancillary chunks of the kinds libpng keeps may come before it refuses.
constexpr png_uint_32 max_cached_chunks = 1000;
constexpr png_byte opaque_alpha = 0xFF;

// Where libpng's callbacks read from and leave their message.
struct PngStream {
    EncodedBytes bytes;
    std::size_t at = 0;
    char message[256] = {};
};

void read_bytes(png_structp png, png_bytep out, png_size_t count) {
    auto* stream = static_cast<PngStream*>(png_get_io_ptr(png));
    if (count > stream->bytes.size() - stream->at) {
        png_error(png, "PNG data ends early");
    }
    std::memcpy(out, stream->bytes.data() + stream->at, count);
    stream->at += count;
}

[[noreturn]] void record_error(png_structp png, png_const_charp message) {
    auto* stream = static_cast<PngStream*>(png_get_error_ptr(png));
    std::strncpy(stream->message, message, sizeof stream->message - 1);
    png_longjmp(png, 1);
}

// Warnings (a bad ancillary chunk that libpng skips) do not stop the load.
void ignore_warning(png_structp, png_const_charp) {}

// Frees libpng's state however the load ends.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Reads the chunks up to the pixels and sets up RGBA8 output. Kept free of
// objects with destructors: libpng reports failure by a long jump back here.
bool read_rgba_header(png_structp png, png_infop info, png_uint_32* width, png_uint_32* height) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, opaque_alpha, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    if (png_get_rowbytes(png, info) != std::size_t{*width} * bitmap_bytes_per_pixel) {
        png_error(png, "PNG rows do not convert to RGBA");
    }
    return true;
}

bool read_rgba_rows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_image(png, rows);
    return true;
}

Bitmap* decode_failure(const PngStream& stream) {
    return fail(std::string("Unable to decode PNG image: ") + stream.message, nullptr);
}

} // namespace

Bitmap* decode_png(EncodedBytes bytes, std::uint32_t max_side) {
    PngStream stream;
    stream.bytes = bytes;
    PngReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &stream, record_error, ignore_warning);
    if (reader.png) {
        reader.info = png_create_info_struct(reader.png);
    }
    if (!reader.info) {
        return fail("Unable to allocate PNG decoder", nullptr);
    }
    png_set_read_fn(reader.png, &stream, read_bytes);
    png_set_user_limits(reader.png, max_side, max_side);
    png_set_chunk_malloc_max(reader.png, max_chunk_bytes);
    png_set_chunk_cache_max(reader.png, max_cached_chunks);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    if (!read_rgba_header(reader.png, reader.info, &width, &height)) {
        return decode_failure(stream);
    }
    Bitmap* bitmap = create_bitmap(static_cast<int>(width), static_cast<int>(height));
    if (!bitmap) {
        return nullptr;
    }
    std::vector<png_bytep> rows(height);
    for (png_uint_32 row = 0; row < height; ++row) {
        rows[row] = bitmap->pixels.data() + pixel_offset(*bitmap, 0, row);
    }
    if (!read_rgba_rows(reader.png, rows.data())) {
        destroy_bitmap(bitmap);
        return decode_failure(stream);
    }
    return bitmap;
}

} // namespace ov::detail
