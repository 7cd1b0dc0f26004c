/*
 * Answers keyboard and mouse polls from the state SDL holds. key_down pumps events before it
 * looks, while the mouse functions do not and so show the state as of the last pump. mouse_x and
 * mouse_y each send a window coordinate through virtual_mouse_coordinate together with the
 * window's size and the shared mapping, which set_mouse_mapping and clear_mouse_mapping change.
 */
#include "core/input.h"

#include "core/display.h"

#include <SDL.h>
#include <SDL_keyboard.h>
#include <SDL_mouse.h>
#include <SDL_video.h>

#include <cmath>
#include <limits>

namespace ov {

namespace {

// The highest button with a bit of its own in SDL's 32-bit mask.
constexpr int highest_mask_button = 31;

struct MouseMapping {
    bool active = false;
    int x = 0;
    int y = 0;
    float scale_x = 0.0f;
    float scale_y = 0.0f;
};

// Starts inactive with zero scales, which are never divided by: only set_mouse_mapping switches it
// on, and it requires positive scales.
MouseMapping mapping;

template <typename T>
int clamp_to_int(T value) {
    constexpr T lowest = static_cast<T>(std::numeric_limits<int>::min());
    // As a float the highest int rounds up to 2147483648, which an int cannot hold; the >= test
    // below keeps that value from the cast.
    constexpr T highest = static_cast<T>(std::numeric_limits<int>::max());
    if (value <= lowest) return std::numeric_limits<int>::min();
    if (value >= highest) return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

bool scancode_held(SDL_Scancode scancode) {
    if (scancode <= SDL_SCANCODE_UNKNOWN || scancode >= SDL_NUM_SCANCODES) return false;
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    return state && scancode < count && state[scancode] != 0;
}

struct WindowSize {
    int width = 0;
    int height = 0;
};

// Stays 0 by 0 without a window, which makes virtual_mouse_coordinate skip its scaling.
WindowSize window_size() {
    WindowSize size;
    if (SDL_Window* window = get_window()) SDL_GetWindowSize(window, &size.width, &size.height);
    return size;
}

} // namespace

namespace detail {

// For example, position 101 in a window 1280 wide with a virtual width of 640 becomes 50; an
// origin of 10 and a scale of 4 then give floor(40 / 4) = 10.
int virtual_mouse_coordinate(int window_pos, int virtual_size, int window_size, bool mapped, int origin, float scale) {
    int pos = window_pos;
    if (virtual_size > 0 && window_size > 0) {
        // Wide arithmetic so that no product overflows; the quotient
        // truncates like the 32-bit form.
        pos = clamp_to_int(static_cast<std::int64_t>(pos) * virtual_size / window_size);
    }
    if (mapped) {
        // Subtracted in 64 bits, because a distant origin of the opposite sign would overflow an
        // int.
        const float offset = static_cast<float>(static_cast<std::int64_t>(pos) - origin);
        // floor keeps the steps equally wide on both sides of the origin: at scale 4, offsets -4
        // to -1 give -1 and 0 to 3 give 0, where truncation would give 0 for -3 to 3.
        pos = clamp_to_int(std::floor(offset / scale));
    }
    return pos;
}

} // namespace detail

bool key_down(Event::Key key) {
    return key_down(key_scancode(key));
}

bool key_down(SDL_Scancode scancode) {
    SDL_PumpEvents();
    return scancode_held(scancode);
}

void start_text_input() {
    SDL_StartTextInput();
}

void stop_text_input() {
    SDL_StopTextInput();
}

int mouse_x() {
    int x = 0;
    SDL_GetMouseState(&x, nullptr);
    return detail::virtual_mouse_coordinate(x, virtual_screen_width(), window_size().width, mapping.active, mapping.x,
                                            mapping.scale_x);
}

int mouse_y() {
    int y = 0;
    SDL_GetMouseState(nullptr, &y);
    return detail::virtual_mouse_coordinate(y, virtual_screen_height(), window_size().height, mapping.active, mapping.y,
                                            mapping.scale_y);
}

void set_mouse_mapping(int origin_x, int origin_y, float scale_x, float scale_y) {
    // Written as a negation so that a NaN scale is refused as well.
    if (!(scale_x > 0.0f && scale_y > 0.0f)) return;
    mapping = MouseMapping{true, origin_x, origin_y, scale_x, scale_y};
}

void clear_mouse_mapping() {
    mapping.active = false;
}

std::uint32_t mouse_buttons() {
    return SDL_GetMouseState(nullptr, nullptr);
}

bool mouse_button_down(MouseButton button) {
    return mouse_button_down(static_cast<int>(button));
}

bool mouse_button_down(int button) {
    // Keeps the shift below between 0 and 30; button 3, for instance, reads bit 2.
    if (button < 1 || button > highest_mask_button) return false;
    return (mouse_buttons() >> (button - 1)) & 1u;
}

bool set_relative_mouse_mode(bool on) {
    // SDL reads its video device here without checking that one exists.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    return SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) == 0;
}

bool relative_mouse_mode() {
    return SDL_GetRelativeMouseMode() == SDL_TRUE;
}

std::uint32_t mouse_relative_state(int* dx, int* dy) {
    return SDL_GetRelativeMouseState(dx, dy);
}

// Uses up the same SDL motion as mouse_relative_state, so a call to either leaves the other only
// what moves afterwards.
void mouse_delta(int* dx, int* dy) {
    SDL_GetRelativeMouseState(dx, dy);
}

} // namespace ov
