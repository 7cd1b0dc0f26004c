// Feeds arbitrary bytes to the DDS reader as a file's contents. Any crash,
// hang, sanitizer report or runaway allocation is a fault; failures with a
// message are the expected outcome. No display is open, so the compressed
// path is refused and every format takes the CPU path or fails.
#include "draw2d/bitmap.h"
#include "draw2d/dds.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    ov::destroy_bitmap(ov::detail::load_dds_from_stream(in, "fuzz.dds", ov::DdsOptions{}));
    return 0;
}
