// Bitmaps from image files, memory and archives (sizes checked, then decoded
// by libpng or SDL_image), and bitmaps saved as PNG files (written by libpng).

#include "core/error.h"
#include "core/file_bytes.h"
#include "core/resource.h"
#include "draw2d/bitmap.h"
#include "draw2d/image_decode.h"

#include <SDL.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace ov {
namespace {

using detail::max_encoded_image_bytes;

constexpr int png_bit_depth = 8;
constexpr int png_stored_compression = 0; // no deflate work: speed over size

// Closes the file whatever happens to the PNG write.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Writes width x height RGBA8 rows, top down. Kept free of objects with
// destructors: libpng reports failure by a long jump back into it.
bool write_png(std::FILE* file, const std::uint8_t* rgba, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), png_bit_depth,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, png_stored_compression);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    const std::size_t row_bytes = static_cast<std::size_t>(width) * bitmap_bytes_per_pixel;
    for (int row = 0; row < height; ++row) {
        png_write_row(png, rgba + static_cast<std::size_t>(row) * row_bytes);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The extension without its dot: the format hint for files without a signature.
std::string extension_of(const std::string& name) {
    const std::string extension = std::filesystem::path(name).extension().string();
    return extension.empty() ? extension : extension.substr(1);
}

} // namespace

Bitmap* load_bitmap_from_surface(SDL_Surface* surface) {
    if (!surface) {
        return nullptr;
    }
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(surface);
    if (!rgba) {
        return detail::fail(SDL_GetError(), nullptr);
    }
    Bitmap* bitmap = create_bitmap(rgba->w, rgba->h);
    if (bitmap) {
        // Rows of the surface may be padded beyond width * 4 bytes.
        const std::size_t row_bytes = static_cast<std::size_t>(rgba->w) * bitmap_bytes_per_pixel;
        const auto* source = static_cast<const std::uint8_t*>(rgba->pixels);
        for (int row = 0; row < rgba->h; ++row) {
            std::memcpy(bitmap->pixels.data() + detail::pixel_offset(*bitmap, 0, row),
                        source + static_cast<std::size_t>(row) * static_cast<std::size_t>(rgba->pitch), row_bytes);
        }
    }
    SDL_FreeSurface(rgba);
    return bitmap;
}

Bitmap* load_bitmap(const std::string& path) {
    const std::optional<std::vector<std::uint8_t>> bytes =
        detail::read_file_bytes(path, max_encoded_image_bytes, "Image");
    return bytes ? detail::decode_image(*bytes, extension_of(path)) : nullptr;
}

Bitmap* load_bitmap_from_memory(const unsigned char* data, std::uint64_t size) {
    if (!data || size == 0 || size > max_encoded_image_bytes) {
        return nullptr;
    }
    return detail::decode_image({data, static_cast<std::size_t>(size)}, {});
}

Bitmap* load_bitmap(const Archive& archive, const std::string& name) {
    // An unreadable entry leaves the archive's message; an empty one none.
    const std::vector<std::uint8_t> bytes = archive.read(name);
    if (bytes.empty() || bytes.size() > max_encoded_image_bytes) {
        return nullptr;
    }
    return detail::decode_image(bytes, extension_of(name));
}

bool save_bitmap(Bitmap* bitmap, const std::string& path) {
    if (!bitmap || path.empty()) {
        return false;
    }
    // The screen's pixels are the window's current frame, read back now.
    const bool current =
        bitmap->kind == bitmap_kind_screen ? download_bitmap(bitmap) : detail::ensure_ram_pixels(bitmap);
    if (!current) {
        return false;
    }
    std::filesystem::path file_path(path);
    std::error_code error;
    if (!file_path.has_filename() || std::filesystem::is_directory(file_path, error)) {
        // The ".png" rule below must not turn a folder's name into a file beside it.
        return detail::fail("Bitmap output path " + path + " names a folder, not a file");
    }
    if (!file_path.has_extension()) {
        file_path += ".png";
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(file_path.c_str(), "wb"));
    if (!file) {
        return detail::fail("Unable to open bitmap output file");
    }
    // A write that fails only when the buffered tail reaches the disk is a failure too.
    if (!write_png(file.get(), bitmap->pixels.data(), bitmap->width, bitmap->height) || std::fflush(file.get()) != 0) {
        return detail::fail("Unable to write bitmap output file " + file_path.string());
    }
    return true;
}

} // namespace ov
