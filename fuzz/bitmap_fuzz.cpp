// Feeds arbitrary bytes to the bitmap loader as an encoded image in memory,
// every format SDL_image reads; bytes no signature claims are tried once more
// as TGA, the format recognised only by its file extension. Any crash, hang,
// sanitizer report or runaway allocation is a fault; failures with a message
// are the expected outcome.
#include "core/error.h"
#include "draw2d/bitmap.h"
#include "draw2d/image_decode.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ov::destroy_bitmap(ov::load_bitmap_from_memory(data, size));
    if (ov::last_error() == "Unrecognised image format") {
        ov::destroy_bitmap(ov::detail::decode_image({data, size}, "tga"));
    }
    return 0;
}
