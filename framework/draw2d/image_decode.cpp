#include "draw2d/image_decode.h"

#include "core/error.h"
#include "core/renderer.h"
#include "draw2d/bitmap.h"
#include "draw2d/png_decode.h"

#include <SDL.h>
#include <SDL_image.h>

#include <array>
#include <climits>
#include <memory>
#include <string>

namespace ov::detail {
namespace {

static_assert(max_image_side == default_max_texture_size);
// SDL reads memory through an int-sized stream.
static_assert(max_encoded_image_bytes <= static_cast<std::uint64_t>(INT_MAX));

// One format: how SDL_image recognises it, where its header gives its size,
// and its decoder (none for PNG, which libpng decodes directly).
struct ImageFormat {
    const char* name;
    int (*is)(SDL_RWops* stream);
    DeclaredSizeReader declared_size;
    SDL_Surface* (*load)(SDL_RWops* stream);
};

// SDL_image 2.6's XPM reader dereferences null on malformed colour lines, so
// XPM is recognised only to be refused.
constexpr const char* xpm_refusal = "XPM images are not accepted: their decoder is unsafe on malformed files";

const std::array<ImageFormat, 16> image_formats{{
    {"ICO", IMG_isICO, ico_declared_size, IMG_LoadICO_RW},
    {"CUR", IMG_isCUR, ico_declared_size, IMG_LoadCUR_RW},
    {"BMP", IMG_isBMP, bmp_declared_size, IMG_LoadBMP_RW},
    {"GIF", IMG_isGIF, gif_declared_size, IMG_LoadGIF_RW},
    {"JPEG", IMG_isJPG, jpeg_declared_size, IMG_LoadJPG_RW},
    {"LBM", IMG_isLBM, lbm_declared_size, IMG_LoadLBM_RW},
    {"PCX", IMG_isPCX, pcx_declared_size, IMG_LoadPCX_RW},
    {"PNG", IMG_isPNG, png_declared_size, nullptr},
    {"PNM", IMG_isPNM, pnm_declared_size, IMG_LoadPNM_RW},
    {"SVG", IMG_isSVG, svg_declared_size, IMG_LoadSVG_RW},
    {"QOI", IMG_isQOI, qoi_declared_size, IMG_LoadQOI_RW},
    {"TIFF", IMG_isTIF, tiff_declared_size, IMG_LoadTIF_RW},
    {"XCF", IMG_isXCF, xcf_declared_size, IMG_LoadXCF_RW},
    {"XV", IMG_isXV, xv_declared_size, IMG_LoadXV_RW},
    {"WEBP", IMG_isWEBP, webp_declared_size, IMG_LoadWEBP_RW},
    {"TGA", nullptr, tga_declared_size, IMG_LoadTGA_RW},
}};

struct StreamCloser {
    void operator()(SDL_RWops* stream) const { SDL_RWclose(stream); }
};
using Stream = std::unique_ptr<SDL_RWops, StreamCloser>;

bool is_tga_hint(std::string_view hint) {
    return hint.size() == 3 && SDL_strncasecmp(hint.data(), "tga", 3) == 0;
}

const ImageFormat* recognise(SDL_RWops* stream, std::string_view type_hint) {
    if (is_tga_hint(type_hint)) {
        return &image_formats.back();
    }
    for (const ImageFormat& format : image_formats) {
        if (format.is && format.is(stream)) {
            return &format;
        }
    }
    return nullptr;
}

// `what` says whose size it is ("GIF image declares", "GIF image decodes to").
bool size_within_limits(const std::string& what, std::int64_t width, std::int64_t height) {
    // Each side is checked first, so the product cannot overflow.
    if (width <= 0 || height <= 0 || width > max_image_side || height > max_image_side ||
        width * height > max_image_pixels) {
        return fail(what + " " + std::to_string(width) + "x" + std::to_string(height) +
                    " pixels; each side must be 1 to " + std::to_string(max_image_side) + " and the whole at most " +
                    std::to_string(max_image_pixels));
    }
    return true;
}

// `what` names the image or frame ("GIF image frame").
std::string short_data_message(const std::string& what, const ShortData& data) {
    std::string message = what + " of " + std::to_string(data.width) + "x" + std::to_string(data.height) +
                          " pixels holds only " + std::to_string(data.data_bytes) + " bytes of image data";
    if (data.pixels_held) {
        message += ", which run out after " + std::to_string(*data.pixels_held) + " pixels";
    }
    return message;
}

bool accepted_size(const ImageFormat& format, EncodedBytes bytes) {
    const std::optional<DeclaredSize> size = format.declared_size(bytes);
    if (!size) {
        return fail(std::string(format.name) + " image header is malformed, cut short or declares no size");
    }
    if (!size_within_limits(std::string(format.name) + " image declares", size->width, size->height)) {
        return false;
    }
    if (size->undefined_code) {
        return fail(std::string(format.name) + " image frame uses an LZW code before its table holds it");
    }
    if (size->short_frame) {
        return fail(short_data_message(std::string(format.name) + " image frame", *size->short_frame));
    }
    if (size->short_image) {
        return fail(short_data_message(std::string(format.name) + " image", *size->short_image));
    }
    return true;
}

} // namespace

Bitmap* decode_image(EncodedBytes bytes, std::string_view type_hint) {
    Stream stream(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())));
    if (!stream) {
        return fail(SDL_GetError(), nullptr);
    }
    const ImageFormat* format = recognise(stream.get(), type_hint);
    if (!format) {
        return fail(IMG_isXPM(stream.get()) ? xpm_refusal : "Unrecognised image format", nullptr);
    }
    if (!accepted_size(*format, bytes)) {
        return nullptr;
    }
    if (!format->load) {
        return decode_png(bytes, static_cast<std::uint32_t>(max_image_side));
    }
    // Some decoders (TIFF's, on a file cut short) give up without a message:
    // an older one must not stand in for theirs.
    SDL_ClearError();
    SDL_Surface* surface = format->load(stream.get());
    if (!surface) {
        const std::string reason = SDL_GetError();
        return fail(std::string("Unable to decode ") + format->name + " image" + (reason.empty() ? "" : ": " + reason),
                    nullptr);
    }
    // A decoder may find a frame the header walk did not (GIF resumes at any
    // image separator after a frame it gave up on), and SDL_image offers no
    // limit of its own: its surface is checked before being copied twice over.
    if (!size_within_limits(std::string(format->name) + " image decodes to", surface->w, surface->h)) {
        SDL_FreeSurface(surface);
        return nullptr;
    }
    return load_bitmap_from_surface(surface);
}

} // namespace ov::detail
