/*
 * Turns raw SDL events into the framework's own numbering and answers questions about the last one
 * polled. poll_event takes an event from SDL's queue and hands it to the EventRecord behind the
 * Event, whose store() translates the type and key through two constant tables and copies out the
 * fields that the accessors later return. The record also keeps the raw event, and with it the
 * ownership of a drop string. key_scancode reads the same key table in the other direction, by
 * index, so the row order matters and is checked at compile time.
 */
#include "core/event.h"

#include <SDL_stdinc.h>

#include <cstring>

namespace ov {
namespace detail {

namespace {

// Event types that SDL 2.26 has no names for.
constexpr std::uint32_t sdl_controller_update_complete = 0x65A;
constexpr std::uint32_t sdl_controller_steam_handle_updated = 0x65B;

// SDL types first_sdl..last_sdl become first, first + 1, ... in order.
struct TypeRange {
    std::uint32_t first_sdl;
    std::uint32_t last_sdl;
    // The number given to first_sdl; the rest of the range counts up from it, so both numberings
    // must run without gaps inside one range.
    Event::Type first;
};

// Window events and user events have no row, because translate_event_type settles them before it
// searches here. The controller events need two rows since WindowSizeChanged holds 34, between
// ControllerButtonUp (33) and ControllerDeviceAdded (35).
constexpr TypeRange type_ranges[] = {
    {SDL_FIRSTEVENT, SDL_FIRSTEVENT, Event::Type::FirstEvent},
    {SDL_QUIT, SDL_QUIT, Event::Type::Quit},
    {SDL_APP_TERMINATING, SDL_LOCALECHANGED, Event::Type::AppTerminating},
    {SDL_DISPLAYEVENT, SDL_DISPLAYEVENT, Event::Type::Display},
    {SDL_SYSWMEVENT, SDL_SYSWMEVENT, Event::Type::SysWm},
    {SDL_KEYDOWN, SDL_TEXTEDITING_EXT, Event::Type::KeyDown},
    {SDL_MOUSEMOTION, SDL_MOUSEWHEEL, Event::Type::MouseMotion},
    {SDL_JOYAXISMOTION, SDL_JOYBATTERYUPDATED, Event::Type::JoyAxisMotion},
    {SDL_CONTROLLERAXISMOTION, SDL_CONTROLLERBUTTONUP, Event::Type::ControllerAxisMotion},
    {SDL_CONTROLLERDEVICEADDED, sdl_controller_steam_handle_updated, Event::Type::ControllerDeviceAdded},
    {SDL_FINGERDOWN, SDL_FINGERMOTION, Event::Type::FingerDown},
    {SDL_DOLLARGESTURE, SDL_MULTIGESTURE, Event::Type::DollarGesture},
    {SDL_CLIPBOARDUPDATE, SDL_CLIPBOARDUPDATE, Event::Type::ClipboardUpdate},
    {SDL_DROPFILE, SDL_DROPCOMPLETE, Event::Type::DropFile},
    {SDL_AUDIODEVICEADDED, SDL_AUDIODEVICEREMOVED, Event::Type::AudioDeviceAdded},
    {SDL_SENSORUPDATE, SDL_SENSORUPDATE, Event::Type::SensorUpdate},
    {SDL_RENDER_TARGETS_RESET, SDL_RENDER_DEVICE_RESET, Event::Type::RenderTargetsReset},
    {SDL_POLLSENTINEL, SDL_POLLSENTINEL, Event::Type::PollSentinel},
    {SDL_LASTEVENT, SDL_LASTEVENT, Event::Type::LastEvent},
};

// Ties the hand-written numbers to SDL's header: were SDL to renumber its controller events, the
// range ending at sdl_controller_steam_handle_updated would give wrong types, so the build stops
// instead.
static_assert(sdl_controller_update_complete == SDL_CONTROLLERSENSORUPDATE + 1, "controller event numbering changed");

// Serves two look-ups: translate_key searches for the keycode, and key_scancode picks the row by
// its position.
struct KeyRow {
    Event::Key key;
    SDL_Keycode keycode;
    SDL_Scancode scancode;
};

// One row per key from Escape (2) upwards, in key order. Shifted symbols
// share a physical key with another symbol, so they have no scancode.
constexpr SDL_Scancode no_scancode = SDL_SCANCODE_UNKNOWN;
// A new key goes at the end, in step with the Key enum, and the assertion on the last row must
// then name it.
constexpr KeyRow key_rows[] = {
    {Event::Key::Escape, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE},
    {Event::Key::Space, SDLK_SPACE, SDL_SCANCODE_SPACE},
    {Event::Key::Return, SDLK_RETURN, SDL_SCANCODE_RETURN},
    {Event::Key::KeypadEnter, SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER},
    {Event::Key::Backspace, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE},
    {Event::Key::Tab, SDLK_TAB, SDL_SCANCODE_TAB},
    {Event::Key::Exclaim, SDLK_EXCLAIM, no_scancode},
    {Event::Key::DoubleQuote, SDLK_QUOTEDBL, no_scancode},
    {Event::Key::Hash, SDLK_HASH, no_scancode},
    {Event::Key::Percent, SDLK_PERCENT, no_scancode},
    {Event::Key::Dollar, SDLK_DOLLAR, no_scancode},
    {Event::Key::Ampersand, SDLK_AMPERSAND, no_scancode},
    {Event::Key::Apostrophe, SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE},
    {Event::Key::LeftParen, SDLK_LEFTPAREN, no_scancode},
    {Event::Key::RightParen, SDLK_RIGHTPAREN, no_scancode},
    {Event::Key::Asterisk, SDLK_ASTERISK, no_scancode},
    {Event::Key::Plus, SDLK_PLUS, no_scancode},
    {Event::Key::Comma, SDLK_COMMA, SDL_SCANCODE_COMMA},
    {Event::Key::Minus, SDLK_MINUS, SDL_SCANCODE_MINUS},
    {Event::Key::Period, SDLK_PERIOD, SDL_SCANCODE_PERIOD},
    {Event::Key::Slash, SDLK_SLASH, SDL_SCANCODE_SLASH},
    {Event::Key::Num0, SDLK_0, SDL_SCANCODE_0},
    {Event::Key::M, SDLK_m, SDL_SCANCODE_M},
    {Event::Key::S, SDLK_s, SDL_SCANCODE_S},
    {Event::Key::Num1, SDLK_1, SDL_SCANCODE_1},
    {Event::Key::Num2, SDLK_2, SDL_SCANCODE_2},
    {Event::Key::Num3, SDLK_3, SDL_SCANCODE_3},
    {Event::Key::Num4, SDLK_4, SDL_SCANCODE_4},
    {Event::Key::Num5, SDLK_5, SDL_SCANCODE_5},
    {Event::Key::Num6, SDLK_6, SDL_SCANCODE_6},
    {Event::Key::Num7, SDLK_7, SDL_SCANCODE_7},
    {Event::Key::Num8, SDLK_8, SDL_SCANCODE_8},
    {Event::Key::Num9, SDLK_9, SDL_SCANCODE_9},
    {Event::Key::Colon, SDLK_COLON, no_scancode},
    {Event::Key::Semicolon, SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON},
    {Event::Key::Less, SDLK_LESS, no_scancode},
    {Event::Key::Equals, SDLK_EQUALS, SDL_SCANCODE_EQUALS},
    {Event::Key::Greater, SDLK_GREATER, no_scancode},
    {Event::Key::Question, SDLK_QUESTION, no_scancode},
    {Event::Key::At, SDLK_AT, no_scancode},
    {Event::Key::LeftBracket, SDLK_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET},
    {Event::Key::Backslash, SDLK_BACKSLASH, SDL_SCANCODE_BACKSLASH},
    {Event::Key::RightBracket, SDLK_RIGHTBRACKET, SDL_SCANCODE_RIGHTBRACKET},
    {Event::Key::Caret, SDLK_CARET, no_scancode},
    {Event::Key::Underscore, SDLK_UNDERSCORE, no_scancode},
    {Event::Key::Backquote, SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE},
    {Event::Key::A, SDLK_a, SDL_SCANCODE_A},
    {Event::Key::B, SDLK_b, SDL_SCANCODE_B},
    {Event::Key::C, SDLK_c, SDL_SCANCODE_C},
    {Event::Key::D, SDLK_d, SDL_SCANCODE_D},
    {Event::Key::E, SDLK_e, SDL_SCANCODE_E},
    {Event::Key::F, SDLK_f, SDL_SCANCODE_F},
    {Event::Key::G, SDLK_g, SDL_SCANCODE_G},
    {Event::Key::H, SDLK_h, SDL_SCANCODE_H},
    {Event::Key::I, SDLK_i, SDL_SCANCODE_I},
    {Event::Key::J, SDLK_j, SDL_SCANCODE_J},
    {Event::Key::K, SDLK_k, SDL_SCANCODE_K},
    {Event::Key::L, SDLK_l, SDL_SCANCODE_L},
    {Event::Key::N, SDLK_n, SDL_SCANCODE_N},
    {Event::Key::O, SDLK_o, SDL_SCANCODE_O},
    {Event::Key::P, SDLK_p, SDL_SCANCODE_P},
    {Event::Key::Q, SDLK_q, SDL_SCANCODE_Q},
    {Event::Key::R, SDLK_r, SDL_SCANCODE_R},
    {Event::Key::T, SDLK_t, SDL_SCANCODE_T},
    {Event::Key::U, SDLK_u, SDL_SCANCODE_U},
    {Event::Key::V, SDLK_v, SDL_SCANCODE_V},
    {Event::Key::W, SDLK_w, SDL_SCANCODE_W},
    {Event::Key::X, SDLK_x, SDL_SCANCODE_X},
    {Event::Key::Y, SDLK_y, SDL_SCANCODE_Y},
    {Event::Key::Z, SDLK_z, SDL_SCANCODE_Z},
    {Event::Key::CapsLock, SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK},
    {Event::Key::F1, SDLK_F1, SDL_SCANCODE_F1},
    {Event::Key::F2, SDLK_F2, SDL_SCANCODE_F2},
    {Event::Key::F3, SDLK_F3, SDL_SCANCODE_F3},
    {Event::Key::F4, SDLK_F4, SDL_SCANCODE_F4},
    {Event::Key::F5, SDLK_F5, SDL_SCANCODE_F5},
    {Event::Key::F6, SDLK_F6, SDL_SCANCODE_F6},
    {Event::Key::F7, SDLK_F7, SDL_SCANCODE_F7},
    {Event::Key::F8, SDLK_F8, SDL_SCANCODE_F8},
    {Event::Key::F9, SDLK_F9, SDL_SCANCODE_F9},
    {Event::Key::F10, SDLK_F10, SDL_SCANCODE_F10},
    {Event::Key::F11, SDLK_F11, SDL_SCANCODE_F11},
    {Event::Key::F12, SDLK_F12, SDL_SCANCODE_F12},
    {Event::Key::PrintScreen, SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN},
    {Event::Key::ScrollLock, SDLK_SCROLLLOCK, SDL_SCANCODE_SCROLLLOCK},
    {Event::Key::Pause, SDLK_PAUSE, SDL_SCANCODE_PAUSE},
    {Event::Key::Insert, SDLK_INSERT, SDL_SCANCODE_INSERT},
    {Event::Key::Home, SDLK_HOME, SDL_SCANCODE_HOME},
    {Event::Key::PageUp, SDLK_PAGEUP, SDL_SCANCODE_PAGEUP},
    {Event::Key::Delete, SDLK_DELETE, SDL_SCANCODE_DELETE},
    {Event::Key::End, SDLK_END, SDL_SCANCODE_END},
    {Event::Key::PageDown, SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN},
    {Event::Key::Right, SDLK_RIGHT, SDL_SCANCODE_RIGHT},
    {Event::Key::Left, SDLK_LEFT, SDL_SCANCODE_LEFT},
    {Event::Key::Down, SDLK_DOWN, SDL_SCANCODE_DOWN},
    {Event::Key::Up, SDLK_UP, SDL_SCANCODE_UP},
    {Event::Key::NumLock, SDLK_NUMLOCKCLEAR, SDL_SCANCODE_NUMLOCKCLEAR},
    {Event::Key::KeypadDivide, SDLK_KP_DIVIDE, SDL_SCANCODE_KP_DIVIDE},
    {Event::Key::KeypadMultiply, SDLK_KP_MULTIPLY, SDL_SCANCODE_KP_MULTIPLY},
    {Event::Key::KeypadMinus, SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS},
    {Event::Key::KeypadPlus, SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS},
    {Event::Key::Keypad0, SDLK_KP_0, SDL_SCANCODE_KP_0},
    {Event::Key::Keypad1, SDLK_KP_1, SDL_SCANCODE_KP_1},
    {Event::Key::Keypad2, SDLK_KP_2, SDL_SCANCODE_KP_2},
    {Event::Key::Keypad3, SDLK_KP_3, SDL_SCANCODE_KP_3},
    {Event::Key::Keypad4, SDLK_KP_4, SDL_SCANCODE_KP_4},
    {Event::Key::Keypad5, SDLK_KP_5, SDL_SCANCODE_KP_5},
    {Event::Key::Keypad6, SDLK_KP_6, SDL_SCANCODE_KP_6},
    {Event::Key::Keypad7, SDLK_KP_7, SDL_SCANCODE_KP_7},
    {Event::Key::Keypad8, SDLK_KP_8, SDL_SCANCODE_KP_8},
    {Event::Key::Keypad9, SDLK_KP_9, SDL_SCANCODE_KP_9},
    {Event::Key::KeypadPeriod, SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD},
    {Event::Key::Application, SDLK_APPLICATION, SDL_SCANCODE_APPLICATION},
    {Event::Key::Power, SDLK_POWER, SDL_SCANCODE_POWER},
    {Event::Key::KeypadEquals, SDLK_KP_EQUALS, SDL_SCANCODE_KP_EQUALS},
    {Event::Key::LeftCtrl, SDLK_LCTRL, SDL_SCANCODE_LCTRL},
    {Event::Key::LeftShift, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT},
    {Event::Key::LeftAlt, SDLK_LALT, SDL_SCANCODE_LALT},
    {Event::Key::LeftGui, SDLK_LGUI, SDL_SCANCODE_LGUI},
    {Event::Key::RightCtrl, SDLK_RCTRL, SDL_SCANCODE_RCTRL},
    {Event::Key::RightShift, SDLK_RSHIFT, SDL_SCANCODE_RSHIFT},
    {Event::Key::RightAlt, SDLK_RALT, SDL_SCANCODE_RALT},
    {Event::Key::RightGui, SDLK_RGUI, SDL_SCANCODE_RGUI},
};

// None (0) and Unknown (1) have no row, so a key's row index is its number minus 2: Tab, number 7,
// is row 5.
constexpr int first_table_key = static_cast<int>(Event::Key::Escape);
constexpr int key_row_count = static_cast<int>(sizeof key_rows / sizeof key_rows[0]);

// Evaluated by the compiler in the assertion below. A row that is missing, doubled or misplaced
// would make key_scancode return another key's scancode.
constexpr bool key_rows_in_key_order() {
    for (int i = 0; i < key_row_count; ++i) {
        if (static_cast<int>(key_rows[i].key) != first_table_key + i) return false;
    }
    return true;
}
static_assert(key_rows_in_key_order(), "key rows must follow the key numbering without gaps");
// The order check alone would accept a table cut short at its end, so the last row is pinned as
// well.
static_assert(key_rows[key_row_count - 1].key == Event::Key::RightGui, "key table incomplete");

// Tells which events carry a string that the receiver must release with SDL_free; the other drop
// events, begin and complete, bring none.
bool is_drop_with_string(const SDL_Event& sdl) {
    return sdl.type == SDL_DROPFILE || sdl.type == SDL_DROPTEXT;
}

} // namespace

// The state of one ov::Event. It owns the string of a stored drop event.
struct EventRecord {
    // Starts with type 0, which is no drop event, so destroying or overwriting a record that never
    // stored anything frees nothing.
    SDL_Event sdl{};
    Event::Type type = Event::Type::None;
    Event::Key key = Event::Key::None;
    std::uint32_t key_code = 0;
    bool repeat = false;
    std::string text;
    std::int32_t window_width = 0;
    std::int32_t window_height = 0;
    // -1 stands for "no device", since 0 is a valid index and a valid instance id.
    std::int32_t gamepad_device_index = -1;
    std::int32_t gamepad_instance_id = -1;

    EventRecord() = default;
    // A copy would hold the same drop pointer, and both destructors would free it.
    EventRecord(const EventRecord&) = delete;
    EventRecord& operator=(const EventRecord&) = delete;
    ~EventRecord() { free_drop_string(); }

    void free_drop_string() {
        if (is_drop_with_string(sdl)) {
            SDL_free(sdl.drop.file);
            // Cleared so that a second call, such as the destructor's, does not free the string
            // again; SDL_free accepts null.
            sdl.drop.file = nullptr;
        }
    }

    // Takes ownership of `event`'s drop string, if any.
    void store(const SDL_Event& event, std::string event_text) {
        // Must come before the assignment below, which overwrites the only pointer to the previous
        // drop string.
        free_drop_string();
        // Copies the drop pointer, not the characters, so from here on the string belongs to this
        // record and the caller must not free it.
        sdl = event;
        type = translate_event_type(event);
        // The key member of SDL's event union means something only for these two types; for others
        // its bytes belong to another kind of event, so the key fields are reset instead of read.
        const bool is_key = type == Event::Type::KeyDown || type == Event::Type::KeyUp;
        key = is_key ? translate_key(event.key.keysym.sym) : Event::Key::None;
        // The raw SDL keycode stays available even where the translation gives Unknown, so such
        // keys can still be told apart.
        key_code = is_key ? static_cast<std::uint32_t>(event.key.keysym.sym) : 0;
        repeat = is_key && event.key.repeat != 0;
        text = std::move(event_text);
        store_window_and_gamepad(event);
    }

private:
    // Switches on the raw SDL type, not the translated one, so a window close, stored as Quit,
    // still delivers its two data values. The resets come first because a record is reused from
    // poll to poll and would otherwise show an earlier event's values.
    void store_window_and_gamepad(const SDL_Event& event) {
        window_width = 0;
        window_height = 0;
        gamepad_device_index = -1;
        gamepad_instance_id = -1;
        switch (event.type) {
        case SDL_WINDOWEVENT:
            window_width = event.window.data1;
            window_height = event.window.data2;
            break;
        // SDL uses the same field, which, for two things: a device index when a device is added,
        // and an instance id when it is removed. Hence the two separate fields.
        case SDL_JOYDEVICEADDED:
            gamepad_device_index = event.jdevice.which;
            break;
        case SDL_CONTROLLERDEVICEADDED:
            gamepad_device_index = event.cdevice.which;
            break;
        case SDL_JOYDEVICEREMOVED:
            gamepad_instance_id = event.jdevice.which;
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            gamepad_instance_id = event.cdevice.which;
            break;
        default:
            break;
        }
    }
};

// Window events share one SDL type, so their subtype decides; user events collapse into a single
// value; the rest go through the range table.
Event::Type translate_event_type(const SDL_Event& sdl) {
    const std::uint32_t type = sdl.type;
    if (type == SDL_WINDOWEVENT) {
        switch (sdl.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            return Event::Type::Quit;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            return Event::Type::WindowSizeChanged;
        default:
            return Event::Type::Window;
        }
    }
    // The upper bound is exclusive, which leaves SDL_LASTEVENT to its own row in the table.
    if (type >= SDL_USEREVENT && type < SDL_LASTEVENT) return Event::Type::User;
    for (const TypeRange& range : type_ranges) {
        if (type >= range.first_sdl && type <= range.last_sdl) {
            // The offset inside the SDL range carries over: SDL_MOUSEWHEEL lies 3 after
            // SDL_MOUSEMOTION, so it becomes 19 + 3 = 22, MouseWheel.
            return Event::Type(static_cast<std::uint32_t>(range.first) + (type - range.first_sdl));
        }
    }
    // Reached for types in the gaps between ranges. The event is still stored, and poll_event
    // still returns true for it.
    return Event::Type::None;
}

// Matches the keycode, which follows the keyboard layout, whereas the scancode in the same row
// names a physical position. The two can therefore mean different physical keys on some layouts.
Event::Key translate_key(SDL_Keycode keycode) {
    if (keycode == SDLK_UNKNOWN) return Event::Key::None;
    for (const KeyRow& row : key_rows) {
        if (row.keycode == keycode) return row.key;
    }
    return Event::Key::Unknown;
}

// Goes through the function in ov because that one is a friend of Event and can reach the private
// record.
const SDL_Event* event_handle(const Event& event) {
    return detail_event_handle(event);
}

} // namespace detail

SDL_Scancode key_scancode(Event::Key key) {
    const int index = static_cast<int>(key) - detail::first_table_key;
    // Rejects None and Unknown, whose indexes are -2 and -1, and any number past RightGui, whose
    // index 122 is the last.
    if (index < 0 || index >= detail::key_row_count) return SDL_SCANCODE_UNKNOWN;
    return detail::key_rows[index].scancode;
}

Event::Event() : record_(std::make_unique<detail::EventRecord>()) {}
// The destructor and the moves are defined here, not in the header, because unique_ptr can delete
// an EventRecord only where that type is complete.
Event::~Event() = default;
Event::Event(Event&& other) noexcept = default;
Event& Event::operator=(Event&& other) noexcept = default;

// The accessors read through this function, so none of them needs its own check for a missing
// record.
const detail::EventRecord& Event::fields() const {
    // A moved-from event answers with the fields of a new one.
    static const detail::EventRecord new_event;
    return record_ ? *record_ : new_event;
}

Event::Type Event::type() const {
    return fields().type;
}
Event::Key Event::key() const {
    return fields().key;
}
std::uint32_t Event::key_code() const {
    return fields().key_code;
}
bool Event::key_repeat() const {
    return fields().repeat;
}
// The reference points into the record: the next successful poll into this event changes the
// string, and destroying the event ends it.
const std::string& Event::text() const {
    return fields().text;
}
int Event::window_width() const {
    return fields().window_width;
}
int Event::window_height() const {
    return fields().window_height;
}
int Event::gamepad_device_index() const {
    return fields().gamepad_device_index;
}
int Event::gamepad_instance_id() const {
    return fields().gamepad_instance_id;
}

MouseButton Event::mouse_button() const {
    const detail::EventRecord& f = fields();
    if (f.type != Type::MouseButtonDown && f.type != Type::MouseButtonUp) return MouseButton(0);
    // The SDL number is passed on unchecked, so a mouse with further buttons yields values beyond
    // X2 that have no enumerator.
    return MouseButton(f.sdl.button.button);
}

bool poll_event(Event* event) {
    if (!event) return false;
    // A moved-from event gets a new record before anything is taken from the
    // queue, so a failed allocation loses no event.
    if (!event->record_) event->record_ = std::make_unique<detail::EventRecord>();
    // Polls into a local, so an empty queue leaves the stored event and its drop string untouched.
    SDL_Event sdl;
    SDL_zero(sdl);
    if (SDL_PollEvent(&sdl) == 0) return false;
    std::string text;
    if (sdl.type == SDL_TEXTINPUT) {
        // Bounded: a pushed event need not be NUL-terminated.
        text.assign(sdl.text.text, strnlen(sdl.text.text, sizeof sdl.text.text));
    }
    // Hands over the raw event together with any drop string; the local is not used afterwards, so
    // the string has a single owner.
    event->record_->store(sdl, std::move(text));
    return true;
}

const SDL_Event* detail_event_handle(const Event& event) {
    // The record lives on the heap, so the address stays the same when the Event is moved, and the
    // next successful poll overwrites its contents in place.
    return event.record_ ? &event.record_->sdl : nullptr;
}

} // namespace ov
