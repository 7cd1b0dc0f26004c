#pragma once
// The part of the window a read-back of the screen takes. The screen bitmap
// has the virtual size, which need not be the window's: every back end reads
// that many of the window's pixels from its top-left corner, the same corner
// on each, and refuses a size past the window's edges, where there are no
// pixels to read. Any thread.

namespace ov::detail {

// True when a `width` x `height` read fits a `window_width` x
// `window_height` window; otherwise false with "<api> cannot read a W x H
// screen back from a WW x WH window." as the last error.
bool screen_read_fits(const char* api, int width, int height, int window_width, int window_height);

} // namespace ov::detail
