// Feeds arbitrary bytes to the image header readers alone (every format's
// declared size, with the GIF code walk and the TGA and QOI data walks they
// run), which read a file before SDL_image or libpng decodes it: thousands of
// inputs a second, where bitmap_fuzz decodes each one. Every reader is given
// every input, as a signature of a few bytes is all that picks one. Any
// crash, hang or sanitizer report is a fault; nothing is an expected answer.
#include "draw2d/image_header.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ov::detail::EncodedBytes bytes(data, size);
    for (const ov::detail::DeclaredSizeReader reader :
         {ov::detail::bmp_declared_size, ov::detail::ico_declared_size, ov::detail::gif_declared_size,
          ov::detail::jpeg_declared_size, ov::detail::lbm_declared_size, ov::detail::pcx_declared_size,
          ov::detail::png_declared_size, ov::detail::pnm_declared_size, ov::detail::qoi_declared_size,
          ov::detail::tga_declared_size, ov::detail::tiff_declared_size, ov::detail::webp_declared_size,
          ov::detail::xcf_declared_size, ov::detail::xv_declared_size, ov::detail::svg_declared_size}) {
        reader(bytes);
    }
    return 0;
}
