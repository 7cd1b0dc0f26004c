#pragma once
// The LZW codes of a GIF frame, checked as SDL_image's decoder takes them.
// That decoder follows a code's chain of prefixes without a bound, and takes
// a code past its table (or an unknown first code) as if it were defined, so
// such a code can close a chain into a loop that runs its stack of output
// bytes past its end. In a stream whose codes are all defined when they come
// every prefix is older than its code, and no chain can loop.
//
// Pure function; any thread.

#include "draw2d/image_header.h"

namespace ov::detail {

// Whether every code of the frame data whose first sub-block starts at `at`
// (just past the LZW code size `code_size`, 1 to 8) is one the decoder's
// table holds when it comes, up to the end code or the data's end.
bool gif_codes_defined(EncodedBytes bytes, std::size_t at, unsigned code_size);

} // namespace ov::detail
