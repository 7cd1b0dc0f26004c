#pragma once
// Translated events: each SDL event taken from the queue becomes an
// ov::Event with the framework's own, stable numbering of event types and
// keys. Games refer to keys by these numbers, so values never change.
// Everything here is main-thread only: SDL's event queue belongs to the thread
// that owns the window.

#include <SDL_events.h>

#include <cstdint>
#include <memory>
#include <string>

namespace ov {

// An SDL mouse button number.
enum class MouseButton : std::uint8_t {
    Left = 1,
    Middle = 2,
    Right = 3,
    X1 = 4,
    X2 = 5,
};

namespace detail {
struct EventRecord;
}

// One translated event. Move-only; it owns the raw SDL event of the last
// successful poll, including the string of a drop-file or drop-text event,
// which it frees when overwritten, assigned over or destroyed. A moved-from
// event answers every accessor with the values of a new event, and polling
// into it makes it usable again.
class Event {
public:
    enum class Type : std::uint32_t {
        None = 0, // nothing polled yet, or an SDL type without a value here
        FirstEvent = 1,
        Quit = 2, // also the window's close button
        AppTerminating = 3,
        AppLowMemory = 4,
        AppWillEnterBackground = 5,
        AppDidEnterBackground = 6,
        AppWillEnterForeground = 7,
        AppDidEnterForeground = 8,
        LocaleChanged = 9,
        Display = 10,
        Window = 11, // any window event but close and size change
        SysWm = 12,
        KeyDown = 13,
        KeyUp = 14,
        TextEditing = 15,
        TextInput = 16,
        KeymapChanged = 17,
        TextEditingExt = 18,
        MouseMotion = 19,
        MouseButtonDown = 20,
        MouseButtonUp = 21,
        MouseWheel = 22,
        JoyAxisMotion = 23,
        JoyBallMotion = 24,
        JoyHatMotion = 25,
        JoyButtonDown = 26,
        JoyButtonUp = 27,
        JoyDeviceAdded = 28,
        JoyDeviceRemoved = 29,
        JoyBatteryUpdated = 30,
        ControllerAxisMotion = 31,
        ControllerButtonDown = 32,
        ControllerButtonUp = 33,
        WindowSizeChanged = 34, // window_width() and window_height() hold the new size
        ControllerDeviceAdded = 35,
        ControllerDeviceRemoved = 36,
        ControllerDeviceRemapped = 37,
        ControllerTouchpadDown = 38,
        ControllerTouchpadMotion = 39,
        ControllerTouchpadUp = 40,
        ControllerSensorUpdate = 41,
        ControllerUpdateComplete = 42,
        ControllerSteamHandleUpdated = 43,
        FingerDown = 44,
        FingerUp = 45,
        FingerMotion = 46,
        DollarGesture = 47,
        DollarRecord = 48,
        MultiGesture = 49,
        ClipboardUpdate = 50,
        DropFile = 51,
        DropText = 52,
        DropBegin = 53,
        DropComplete = 54,
        AudioDeviceAdded = 55,
        AudioDeviceRemoved = 56,
        SensorUpdate = 57,
        RenderTargetsReset = 58,
        RenderDeviceReset = 59,
        PollSentinel = 60,
        User = 61, // every SDL user event type
        LastEvent = 62,
    };

    // Keys by what they produce; shifted symbols have values of their own.
    enum class Key : std::int32_t {
        None = 0,    // not a key event, or SDL keycode 0
        Unknown = 1, // a key without a value of its own
        Escape = 2,
        Space = 3,
        Return = 4,
        KeypadEnter = 5,
        Backspace = 6,
        Tab = 7,
        Exclaim = 8,
        DoubleQuote = 9,
        Hash = 10,
        Percent = 11,
        Dollar = 12,
        Ampersand = 13,
        Apostrophe = 14,
        LeftParen = 15,
        RightParen = 16,
        Asterisk = 17,
        Plus = 18,
        Comma = 19,
        Minus = 20,
        Period = 21,
        Slash = 22,
        Num0 = 23,
        M = 24,
        S = 25,
        Num1 = 26,
        Num2,
        Num3,
        Num4,
        Num5,
        Num6,
        Num7,
        Num8,
        Num9,
        Colon = 35,
        Semicolon = 36,
        Less = 37,
        Equals = 38,
        Greater = 39,
        Question = 40,
        At = 41,
        LeftBracket = 42,
        Backslash = 43,
        RightBracket = 44,
        Caret = 45,
        Underscore = 46,
        Backquote = 47,
        A = 48,
        B,
        C,
        D,
        E,
        F,
        G,
        H,
        I,
        J,
        K,
        L,
        N = 60,
        O,
        P,
        Q,
        R,
        T = 65,
        U,
        V,
        W,
        X,
        Y,
        Z,
        CapsLock = 72,
        F1 = 73,
        F2,
        F3,
        F4,
        F5,
        F6,
        F7,
        F8,
        F9,
        F10,
        F11,
        F12,
        PrintScreen = 85,
        ScrollLock = 86,
        Pause = 87,
        Insert = 88,
        Home = 89,
        PageUp = 90,
        Delete = 91,
        End = 92,
        PageDown = 93,
        Right = 94,
        Left = 95,
        Down = 96,
        Up = 97,
        NumLock = 98,
        KeypadDivide = 99,
        KeypadMultiply = 100,
        KeypadMinus = 101,
        KeypadPlus = 102,
        Keypad0 = 103,
        Keypad1 = 104,
        Keypad2,
        Keypad3,
        Keypad4,
        Keypad5,
        Keypad6,
        Keypad7,
        Keypad8,
        Keypad9,
        KeypadPeriod = 113,
        Application = 114,
        Power = 115,
        KeypadEquals = 116,
        LeftCtrl = 117,
        LeftShift = 118,
        LeftAlt = 119,
        LeftGui = 120,
        RightCtrl = 121,
        RightShift = 122,
        RightAlt = 123,
        RightGui = 124,
    };

    // Every field 0 or empty, the two gamepad fields -1. Throws std::bad_alloc
    // when the record cannot be allocated.
    Event();
    ~Event();
    Event(Event&& other) noexcept;
    Event& operator=(Event&& other) noexcept;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    Type type() const;
    // Key events only; 0 for every other event.
    Key key() const;
    std::uint32_t key_code() const;
    bool key_repeat() const;
    // The UTF-8 text of a text-input event, else empty.
    const std::string& text() const;
    // The two data values of any window event (the new size for a size
    // change), else 0.
    int window_width() const;
    int window_height() const;
    // The device index of an added joystick or controller, else -1.
    int gamepad_device_index() const;
    // The instance id of a removed joystick or controller, else -1.
    int gamepad_instance_id() const;
    // The button of a mouse-button-down or -up event, else 0.
    MouseButton mouse_button() const;

private:
    friend bool poll_event(Event* event);
    friend const SDL_Event* detail_event_handle(const Event& event);

    const detail::EventRecord& fields() const;

    std::unique_ptr<detail::EventRecord> record_;
};

// Takes one event from SDL's queue into `event`. False for a null pointer or
// an empty queue, and `event` is then unchanged. Like SDL_PollEvent, it also
// reports the end of each poll cycle as an empty queue, so poll until false.
bool poll_event(Event* event);

// The raw SDL event stored in `event` (the address of its record, whose first
// field is that event), or null for a moved-from event.
const SDL_Event* detail_event_handle(const Event& event);

// The scancode at which ov::key_down reads a key; SDL_SCANCODE_UNKNOWN (never
// held) for keys without a key of their own, such as shifted symbols, and for
// values outside the key table. A pure table look-up: any thread.
SDL_Scancode key_scancode(Event::Key key);

namespace detail {

// The same as ov::detail_event_handle.
const SDL_Event* event_handle(const Event& event);

// The translation tables behind poll_event; pure look-ups, any thread.
Event::Type translate_event_type(const SDL_Event& sdl);
Event::Key translate_key(SDL_Keycode keycode);

} // namespace detail
} // namespace ov
