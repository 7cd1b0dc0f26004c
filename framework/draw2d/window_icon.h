#pragma once
// The window icon from a bitmap or an image file. Main thread.

namespace ov {

struct Bitmap;

// False without a window, for a null or empty bitmap, when its pixels cannot
// be acquired or when SDL cannot wrap them (SDL's message in the last error).
bool set_window_icon(Bitmap* icon);
// False for a null path or when the file does not load (the loader's message
// stays); otherwise as above with the loaded bitmap, destroyed afterwards.
bool set_window_icon(const char* path);

} // namespace ov
