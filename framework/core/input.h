#pragma once
// Polled keyboard and mouse state: held keys and buttons, the mouse position
// in virtual-screen pixels with an optional linear mapping, relative mouse
// mode and text input. The mapping and SDL's text-input and relative-mouse
// switches are process-wide and survive display changes. Nothing here
// reports an error. Everything here is main-thread only: the keyboard and
// mouse state belong to the thread that owns the window.

#include "core/event.h"

#include <SDL_scancode.h>

#include <cstdint>

namespace ov {

// Keyboard. Both forms pump SDL's events first, so events may arrive between
// two polls. A key reads at its key_scancode() (core/event.h); keys without
// one, and values outside the key table, are never held.
bool key_down(Event::Key key);
// False for scancodes outside SDL's range or when SDL has no keyboard state.
bool key_down(SDL_Scancode scancode);

// SDL's text-input switch: text-input events arrive only while it is on.
void start_text_input();
void stop_text_input();

// The mouse position in virtual-screen pixels: the window position scaled by
// virtual size / window size (whole pixels, truncated) while a window is
// open, then mapped by floor((p - origin) / scale) while a mapping is on.
int mouse_x();
int mouse_y();
// Sets and switches on the mapping when both scales are greater than 0;
// otherwise changes nothing.
void set_mouse_mapping(int origin_x, int origin_y, float scale_x, float scale_y);
// Switches the mapping off; its values stay for the next set.
void clear_mouse_mapping();

// SDL's button mask: bit b-1 for button b.
std::uint32_t mouse_buttons();
// Bit button-1 of the mask for buttons 1 to 31; false for any other value.
bool mouse_button_down(MouseButton button);
bool mouse_button_down(int button);

// True when SDL accepted the mode.
bool set_relative_mouse_mode(bool on);
bool relative_mouse_mode();
// SDL's relative motion since the last call, into whichever pointers are not
// null; returns the button mask.
std::uint32_t mouse_relative_state(int* dx, int* dy);
void mouse_delta(int* dx, int* dy);

namespace detail {

// One axis of the mouse position: `window_pos` scaled by virtual_size /
// window_size when both are positive, then mapped by floor((p - origin) /
// scale) when `mapped`. The result is clamped to the int range.
int virtual_mouse_coordinate(int window_pos, int virtual_size, int window_size, bool mapped, int origin, float scale);

} // namespace detail
} // namespace ov
