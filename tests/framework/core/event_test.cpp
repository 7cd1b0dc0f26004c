/*
 * Checks how SDL events become framework events. The table tests call the translation functions
 * directly, without starting SDL, and compare type and key numbers with tables written out by
 * hand. The EventQueue tests push hand-built SDL records into SDL's queue, poll them back and
 * compare the getters, so they also cover what happens to an event object between polls: fields
 * are reset, moves empty the source and drop strings are freed once. The fixture starts and quits
 * SDL around each of those tests, so no queued event passes from one to the next.
 */
#include "core/event.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using Type = ov::Event::Type;
using Key = ov::Event::Key;

// The two overloads turn the enums into plain numbers, so the tables can hold literals and a
// failed comparison prints a readable value.
std::uint32_t number(Type t) {
    return static_cast<std::uint32_t>(t);
}
std::int32_t number(Key k) {
    return static_cast<std::int32_t>(k);
}

// Events travel through SDL's real queue; the dummy video driver needs no display.
class EventQueue : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        // Starting SDL can queue events of its own. Pumping first brings them into the queue so
        // that the flush removes them; otherwise a test's first poll could return one of these
        // instead of the event it pushed.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override { SDL_Quit(); }

    // SDL ends each poll cycle with a sentinel that makes the next poll report
    // an empty queue; a test that pushes after a poll starts a new cycle.
    static void push(SDL_Event sdl) {
        // Takes its event by value because SDL_PushEvent writes a timestamp into the record it is
        // given. A failed ASSERT here returns from push alone, and the calling test goes on.
        SDL_FlushEvent(SDL_POLLSENTINEL);
        ASSERT_EQ(SDL_PushEvent(&sdl), 1) << SDL_GetError();
    }

    // The whole union is zeroed, so a field that a test does not set reads as 0 instead of stack
    // garbage.
    static SDL_Event of_type(std::uint32_t type) {
        SDL_Event sdl;
        SDL_zero(sdl);
        sdl.type = type;
        return sdl;
    }

    // For size events data1 and data2 are the width and height, for a move they are the position,
    // which may be negative.
    static SDL_Event window_event(std::uint8_t kind, int data1, int data2) {
        SDL_Event sdl = of_type(SDL_WINDOWEVENT);
        sdl.window.event = kind;
        sdl.window.data1 = data1;
        sdl.window.data2 = data2;
        return sdl;
    }

    static SDL_Event key_event(std::uint32_t type, SDL_Keycode keycode, std::uint8_t repeat = 0) {
        SDL_Event sdl = of_type(type);
        sdl.key.keysym.sym = keycode;
        sdl.key.repeat = repeat;
        return sdl;
    }

    // Also used for joystick events: SDL lays out the joystick and controller device records
    // alike, with `which` straight after the type and timestamp.
    static SDL_Event device_event(std::uint32_t type, int which) {
        SDL_Event sdl = of_type(type);
        sdl.cdevice.which = which;
        return sdl;
    }

    // Pushes `sdl` and polls it back into a new event.
    static ov::Event round_trip(const SDL_Event& sdl) {
        push(sdl);
        ov::Event event;
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. After a
        // failed poll the caller gets an event with its default fields.
        EXPECT_TRUE(ov::poll_event(&event));
        return event;
    }
};

// What the getters answer when no event was polled; new and moved-from events must both match it.
// The gamepad numbers default to -1 because SDL counts devices from 0.
void expect_new_event_fields(const ov::Event& event) {
    EXPECT_EQ(event.type(), Type::None);
    EXPECT_EQ(event.key(), Key::None);
    EXPECT_EQ(event.key_code(), 0u);
    EXPECT_FALSE(event.key_repeat());
    EXPECT_TRUE(event.text().empty());
    EXPECT_EQ(event.window_width(), 0);
    EXPECT_EQ(event.window_height(), 0);
    EXPECT_EQ(event.gamepad_device_index(), -1);
    EXPECT_EQ(event.gamepad_instance_id(), -1);
    EXPECT_EQ(event.mouse_button(), ov::MouseButton(0));
}

// The framework numbering of every SDL type, written as plain numbers so that
// a misnamed SDL constant in the translation cannot hide.
struct TypeRow {
    std::uint32_t first_sdl;
    std::uint32_t last_sdl;
    // The number of first_sdl. Later SDL types of the row count up from it unless one_value is
    // set.
    std::uint32_t first_type;
    bool one_value; // the whole range maps to first_type
};

// Type 0x605, for example, lies in the row 0x600 to 0x607 that starts at 23, so it must give 23 +
// 5 = 28. Numbers 11 and 34 have no row here, since they come from window events, which the
// WindowEventKinds test covers. The ranges do not overlap, so the order of the rows does not
// matter.
const TypeRow type_rows[] = {
    {0x000, 0x000, 1, false},    {0x100, 0x100, 2, false},    {0x101, 0x107, 3, false},    {0x150, 0x150, 10, false},
    {0x201, 0x201, 12, false},   {0x300, 0x305, 13, false},   {0x400, 0x403, 19, false},   {0x600, 0x607, 23, false},
    {0x650, 0x652, 31, false},   {0x653, 0x65B, 35, false},   {0x700, 0x702, 44, false},   {0x800, 0x802, 47, false},
    {0x900, 0x900, 50, false},   {0x1000, 0x1003, 51, false}, {0x1100, 0x1101, 55, false}, {0x1200, 0x1200, 57, false},
    {0x2000, 0x2001, 58, false}, {0x7F00, 0x7F00, 60, false}, {0x8000, 0xFFFE, 61, true},  {0xFFFF, 0xFFFF, 62, false},
};

std::uint32_t expected_type(std::uint32_t sdl_type) {
    for (const TypeRow& row : type_rows) {
        if (sdl_type >= row.first_sdl && sdl_type <= row.last_sdl) {
            return row.one_value ? row.first_type : row.first_type + (sdl_type - row.first_sdl);
        }
    }
    // SDL types in the gaps between the rows, such as 0x0FF, must translate to 0.
    return 0;
}

TEST(EventTypeTable, EverySdlTypeOutsideWindowEvents) {
    for (std::uint32_t sdl_type = 0; sdl_type <= 0xFFFF; ++sdl_type) {
        // The answer for a window event depends on its kind as well, so it has a test of its own.
        if (sdl_type == SDL_WINDOWEVENT) continue;
        SDL_Event sdl;
        SDL_zero(sdl);
        sdl.type = sdl_type;
        // ASSERT stops at the first wrong type; a row shifted by one would otherwise report a
        // failure for thousands of values.
        ASSERT_EQ(number(ov::detail::translate_event_type(sdl)), expected_type(sdl_type))
            << "SDL type 0x" << std::hex << sdl_type;
    }
}

TEST(EventTypeTable, WindowEventKinds) {
    struct Case {
        std::uint8_t kind;
        std::uint32_t type;
    };
    // A window close shares number 2 with SDL_QUIT, so a game handles both as one event. A changed
    // size has its own number, 34, and the other kinds listed fall together under 11, including
    // SDL_WINDOWEVENT_RESIZED.
    const Case cases[] = {
        {SDL_WINDOWEVENT_CLOSE, 2},       {SDL_WINDOWEVENT_SIZE_CHANGED, 34},
        {SDL_WINDOWEVENT_RESIZED, 11},    {SDL_WINDOWEVENT_SHOWN, 11},
        {SDL_WINDOWEVENT_NONE, 11},       {SDL_WINDOWEVENT_MOVED, 11},
        {SDL_WINDOWEVENT_FOCUS_LOST, 11}, {SDL_WINDOWEVENT_DISPLAY_CHANGED, 11},
    };
    for (const Case& c : cases) {
        SDL_Event sdl;
        SDL_zero(sdl);
        sdl.type = SDL_WINDOWEVENT;
        sdl.window.event = c.kind;
        // The kind is a byte and would print as a character without the cast.
        EXPECT_EQ(number(ov::detail::translate_event_type(sdl)), c.type) << "window event " << int(c.kind);
    }
}

// The key table as written for the game: framework key, SDL keycode, scancode
// read by key_down (0 = never held).
struct KeyRow {
    std::int32_t key;
    // For keys without a character SDL forms the keycode from the scancode with bit 30 set:
    // 0x40000058 is scancode 0x58, which is 88.
    std::int32_t keycode;
    int scancode;
};

// Lists 47 single keys, then adds 76 more in runs, 123 in all. Rows with scancode 0 are characters
// such as '!' (33), which can arrive as a keycode but which key_down cannot look up.
std::vector<KeyRow> key_rows() {
    std::vector<KeyRow> rows = {
        {2, 27, 41},
        {3, 32, 44},
        {4, 13, 40},
        {5, 0x40000058, 88},
        {6, 8, 42},
        {7, 9, 43},
        {8, 33, 0},
        {9, 34, 0},
        {10, 35, 0},
        {11, 37, 0},
        {12, 36, 0},
        {13, 38, 0},
        {14, 39, 52},
        {15, 40, 0},
        {16, 41, 0},
        {17, 42, 0},
        {18, 43, 0},
        {19, 44, 54},
        {20, 45, 45},
        {21, 46, 55},
        {22, 47, 56},
        {23, 48, 39},
        {24, 109, 16},
        {25, 115, 22},
        {35, 58, 0},
        {36, 59, 51},
        {37, 60, 0},
        {38, 61, 46},
        {39, 62, 0},
        {40, 63, 0},
        {41, 64, 0},
        {42, 91, 47},
        {43, 92, 49},
        {44, 93, 48},
        {45, 94, 0},
        {46, 95, 0},
        {47, 96, 53},
        {72, 0x40000039, 57},
        {91, 127, 76},
        {92, 0x4000004D, 77},
        {93, 0x4000004E, 78},
        {98, 0x40000053, 83},
        {103, 0x40000062, 98},
        {113, 0x40000063, 99},
        {114, 0x40000065, 101},
        {115, 0x40000066, 102},
        {116, 0x40000067, 103},
    };
    // Adds rows in which key, keycode and scancode all rise by one together. The first call below
    // gives {26, '1', 30} up to {34, '9', 38}. A key that breaks the step in one of the three
    // columns needs a row of its own above.
    auto run = [&](int first_key, int count, int first_keycode, int first_scancode) {
        for (int i = 0; i < count; ++i) rows.push_back({first_key + i, first_keycode + i, first_scancode + i});
    };
    // The digit 0 is a single row because its character comes before '1' while its scancode, 39,
    // comes after that of '9'.
    run(26, 9, '1', 30);          // 1 to 9
    // The letters are split because m and s hold the earlier key numbers 24 and 25; their keycodes
    // and scancodes would fit the sequence.
    run(48, 12, 'a', 4);          // a to l
    run(60, 5, 'n', 17);          // n to r
    run(65, 7, 't', 23);          // t to z
    run(73, 12, 0x4000003A, 58);  // F1 to F12
    // Ends before Delete: its scancode 76 would follow on, but its keycode is the character 127,
    // not 0x4000004C.
    run(85, 6, 0x40000046, 70);   // Print Screen to Page Up
    run(94, 4, 0x4000004F, 79);   // arrows
    run(99, 4, 0x40000054, 84);   // keypad / * - +
    run(104, 9, 0x40000059, 89);  // keypad 1 to 9
    run(117, 8, 0x400000E0, 224); // left and right modifiers
    return rows;
}

TEST(EventKeyTable, EveryKeyHasItsKeycodeAndScancode) {
    const std::vector<KeyRow> rows = key_rows();
    ASSERT_EQ(rows.size(), 123u); // keys 2 to 124
    // Indexed directly by key number, 0 to 124. The index is not checked, so a table with higher
    // keys needs a larger vector as well as a new row count.
    std::vector<bool> seen(125, false);
    for (const KeyRow& row : rows) {
        ASSERT_FALSE(seen[row.key]) << "key " << row.key << " listed twice";
        seen[row.key] = true;
        // Both directions are checked from one row: the keycode leads to the key, and the key to
        // the scancode that key_down reads.
        EXPECT_EQ(number(ov::detail::translate_key(row.keycode)), row.key) << "keycode " << row.keycode;
        EXPECT_EQ(ov::key_scancode(Key(row.key)), row.scancode) << "key " << row.key;
    }
}

TEST(EventKeyTable, KeysOutsideTheTable) {
    // Keycode 0 means that no key was given and maps to None, while a keycode that is merely
    // absent from the table maps to Unknown.
    EXPECT_EQ(ov::detail::translate_key(0), Key::None);
    for (SDL_Keycode unknown : {SDL_Keycode(SDLK_F13), SDL_Keycode('{'), SDL_Keycode(1), SDL_Keycode(-1),
                                SDL_Keycode(0x40000000), SDL_Keycode(SDLK_AUDIOPLAY)}) {
        EXPECT_EQ(ov::detail::translate_key(unknown), Key::Unknown) << "keycode " << unknown;
    }
    // These lie on both sides of the valid keys 2 to 124. Any integer can be cast to Key, so
    // negative and huge values must give the unknown scancode too.
    for (int key : {-1, 0, 1, 125, 200, 1 << 30}) {
        EXPECT_EQ(ov::key_scancode(Key(key)), SDL_SCANCODE_UNKNOWN) << "key " << key;
    }
}

TEST_F(EventQueue, NewEventHasDefaultFields) {
    ov::Event event;
    expect_new_event_fields(event);
    // A new event already has an SDL record before its first poll. Both spellings of the handle
    // function must return that same record.
    ASSERT_NE(ov::detail::event_handle(event), nullptr);
    EXPECT_EQ(ov::detail::event_handle(event), ov::detail_event_handle(event));
    EXPECT_EQ(ov::detail::event_handle(event)->type, 0u);
}

TEST_F(EventQueue, WindowAndQuitEvents) {
    struct Case {
        SDL_Event sdl;
        std::uint32_t type;
        int width;
        int height;
    };
    // The width and height getters pass on data1 and data2 for window events of any kind listed
    // here, so a move reports its position, -20 and 35, through them. A quit event has no such
    // data and reports 0.
    const Case cases[] = {
        {of_type(SDL_QUIT), 2, 0, 0},
        {window_event(SDL_WINDOWEVENT_CLOSE, 3, 4), 2, 3, 4},
        {window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600), 34, 800, 600},
        {window_event(SDL_WINDOWEVENT_RESIZED, 640, 480), 11, 640, 480},
        {window_event(SDL_WINDOWEVENT_MOVED, -20, 35), 11, -20, 35},
    };
    for (const Case& c : cases) {
        const ov::Event event = round_trip(c.sdl);
        EXPECT_EQ(number(event.type()), c.type);
        EXPECT_EQ(event.window_width(), c.width);
        EXPECT_EQ(event.window_height(), c.height);
        EXPECT_EQ(event.gamepad_device_index(), -1);
        EXPECT_EQ(event.gamepad_instance_id(), -1);
        EXPECT_EQ(event.key(), Key::None);
    }
}

TEST_F(EventQueue, TypesAtTheEdgesComeBackThroughTheQueue) {
    // Values at the ends of ranges, plus 0x0FF from a gap. 0x65B is the last of the row starting
    // at 0x653, so it gives 35 + 8 = 43.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0x000, 1}, {0x0FF, 0}, {0x65A, 42}, {0x65B, 43}, {0x8000, 61}, {0xFFFE, 61}, {0xFFFF, 62},
    };
    for (const auto& [sdl_type, type] : cases) {
        const ov::Event event = round_trip(of_type(sdl_type));
        EXPECT_EQ(number(event.type()), type) << "SDL type 0x" << std::hex << sdl_type;
        EXPECT_EQ(event.window_width(), 0);
    }
}

TEST_F(EventQueue, GamepadDevices) {
    struct Case {
        std::uint32_t sdl_type;
        int which;
        std::uint32_t type;
        int device_index;
        int instance_id;
    };
    // SDL stores a device index in `which` for an added device but an instance id for a removed
    // one. The two are not interchangeable, so the value must appear in one getter while the other
    // stays at -1.
    const Case cases[] = {
        {0x653, 2, 35, 2, -1},                         // controller added
        {0x654, 9, 36, -1, 9},                         // controller removed
        {0x605, 3, 28, 3, -1},                         // joystick added
        {0x606, 7, 29, -1, 7}, {0x655, 5, 37, -1, -1}, // remapped: neither
    };
    for (const Case& c : cases) {
        const ov::Event event = round_trip(device_event(c.sdl_type, c.which));
        EXPECT_EQ(number(event.type()), c.type);
        EXPECT_EQ(event.gamepad_device_index(), c.device_index) << "SDL type 0x" << std::hex << c.sdl_type;
        EXPECT_EQ(event.gamepad_instance_id(), c.instance_id) << "SDL type 0x" << std::hex << c.sdl_type;
        EXPECT_EQ(event.window_width(), 0);
    }
}

TEST_F(EventQueue, KeyEvents) {
    struct Case {
        SDL_Event sdl;
        std::uint32_t type;
        std::int32_t key;
        bool repeat;
    };
    // Return and keypad Enter must stay apart (4 and 5), and any nonzero repeat count, such as 3,
    // reads as true. F13 is not in the key table and gives 1 (Unknown), while keycode 0 gives 0
    // (None).
    const Case cases[] = {
        {key_event(SDL_KEYDOWN, 'm'), 13, 24, false},        {key_event(SDL_KEYDOWN, 'm', 1), 13, 24, true},
        {key_event(SDL_KEYDOWN, 's', 3), 13, 25, true},      {key_event(SDL_KEYDOWN, SDLK_KP_ENTER), 13, 5, false},
        {key_event(SDL_KEYDOWN, SDLK_RETURN), 13, 4, false}, {key_event(SDL_KEYDOWN, SDLK_DELETE), 13, 91, false},
        {key_event(SDL_KEYDOWN, SDLK_F13), 13, 1, false},    {key_event(SDL_KEYDOWN, 0), 13, 0, false},
        {key_event(SDL_KEYUP, SDLK_ESCAPE), 14, 2, false},
    };
    for (const Case& c : cases) {
        const ov::Event event = round_trip(c.sdl);
        const SDL_Keycode keycode = c.sdl.key.keysym.sym;
        EXPECT_EQ(number(event.type()), c.type) << "keycode " << keycode;
        EXPECT_EQ(number(event.key()), c.key) << "keycode " << keycode;
        // The raw keycode is kept even when key() is Unknown, so a game can still tell such keys
        // apart.
        EXPECT_EQ(event.key_code(), static_cast<std::uint32_t>(keycode));
        EXPECT_EQ(event.key_repeat(), c.repeat) << "keycode " << keycode;
        EXPECT_EQ(event.window_width(), 0);
        EXPECT_EQ(event.gamepad_device_index(), -1);
    }
}

// One event object is reused for five polls. Successive records fill different fields, so whatever
// the previous poll set must be back at its default after the next.
TEST_F(EventQueue, EachPollReplacesEveryField) {
    ov::Event event;
    push(key_event(SDL_KEYDOWN, 'm', 1));
    push(window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600));
    push(device_event(0x653, 4));
    SDL_Event text = of_type(SDL_TEXTINPUT);
    std::strcpy(text.text.text, "hi");
    push(text);
    push(of_type(SDL_QUIT));

    ASSERT_TRUE(ov::poll_event(&event));
    EXPECT_EQ(event.key(), Key::M);
    ASSERT_TRUE(ov::poll_event(&event));
    EXPECT_EQ(event.key(), Key::None);
    // In SDL's event union, window.data2 occupies the same bytes as the keycode. A getter that
    // ignored the event type would answer 600 here.
    EXPECT_EQ(event.key_code(), 0u);
    EXPECT_FALSE(event.key_repeat());
    EXPECT_EQ(event.window_width(), 800);
    ASSERT_TRUE(ov::poll_event(&event));
    EXPECT_EQ(event.window_width(), 0);
    EXPECT_EQ(event.window_height(), 0);
    EXPECT_EQ(event.gamepad_device_index(), 4);
    ASSERT_TRUE(ov::poll_event(&event));
    EXPECT_EQ(event.gamepad_device_index(), -1);
    EXPECT_EQ(event.text(), "hi");
    ASSERT_TRUE(ov::poll_event(&event));
    EXPECT_EQ(event.type(), Type::Quit);
    EXPECT_TRUE(event.text().empty());
    // The SDL record behind the event is replaced along with the getters' values.
    EXPECT_EQ(ov::detail::event_handle(event)->type, std::uint32_t(SDL_QUIT));
}

TEST_F(EventQueue, EmptyQueueAndNullLeaveEverythingAsItWas) {
    ov::Event event;
    push(key_event(SDL_KEYDOWN, 'z', 1));
    ASSERT_TRUE(ov::poll_event(&event));
    // The failed poll must leave both the getters and the SDL record alone, so the event can still
    // be read after a polling loop ends.
    EXPECT_FALSE(ov::poll_event(&event));
    EXPECT_EQ(event.type(), Type::KeyDown);
    EXPECT_EQ(event.key(), Key::Z);
    EXPECT_TRUE(event.key_repeat());
    EXPECT_EQ(ov::detail::event_handle(event)->key.keysym.sym, SDL_Keycode('z'));

    // A null event must not swallow a queued one.
    push(of_type(SDL_QUIT));
    EXPECT_FALSE(ov::poll_event(nullptr));
    ASSERT_TRUE(ov::poll_event(&event));
    EXPECT_EQ(event.type(), Type::Quit);
}

TEST_F(EventQueue, TextInputCarriesItsUtf8Text) {
    SDL_Event sdl = of_type(SDL_TEXTINPUT);
    // Written as bytes so the test does not depend on the source file's encoding: the accented
    // letter takes two bytes and the currency sign three. The text must come back byte for byte.
    std::strcpy(sdl.text.text, "h\xC3\xA9llo \xE2\x82\xAC");
    const ov::Event event = round_trip(sdl);
    EXPECT_EQ(event.type(), Type::TextInput);
    EXPECT_EQ(event.text(), "h\xC3\xA9llo \xE2\x82\xAC");
}

TEST_F(EventQueue, UnterminatedTextStopsAtTheEndOfItsField) {
    SDL_Event sdl;
    // Fills the whole union, leaving no terminator in the text field. The bytes behind the field
    // are 'x' too, so reading past its end would give a longer string than expected. The type has
    // to be set after the fill, which would overwrite it.
    std::memset(&sdl, 'x', sizeof sdl);
    sdl.type = SDL_TEXTINPUT;
    const ov::Event event = round_trip(sdl);
    EXPECT_EQ(event.text(), std::string(SDL_TEXTINPUTEVENT_TEXT_SIZE, 'x'));
}

TEST_F(EventQueue, MouseButtonOnlyForButtonEvents) {
    for (std::uint32_t type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEMOTION}) {
        SDL_Event sdl = of_type(type);
        sdl.button.button = SDL_BUTTON_RIGHT; // overlaps motion's state field too
        const ov::Event event = round_trip(sdl);
        // Motion carries the same bytes as the button events, so the type alone must decide
        // whether a button is reported.
        EXPECT_EQ(event.mouse_button(), type == SDL_MOUSEMOTION ? ov::MouseButton(0) : ov::MouseButton::Right);
    }
}

TEST_F(EventQueue, MovedFromEventAnswersWithDefaultsAndCanPollAgain) {
    ov::Event source;
    push(window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600));
    ASSERT_TRUE(ov::poll_event(&source));

    // The move hands over the SDL record, leaving the source with a null handle. Its getters must
    // then answer without a record, and callers of event_handle must check for null before reading
    // through it.
    ov::Event moved(std::move(source));
    EXPECT_EQ(moved.type(), Type::WindowSizeChanged);
    EXPECT_EQ(moved.window_width(), 800);
    expect_new_event_fields(source); // NOLINT(bugprone-use-after-move): the point of the test
    EXPECT_EQ(ov::detail::event_handle(source), nullptr);
    EXPECT_EQ(ov::detail_event_handle(source), nullptr);

    ov::Event assigned;
    // Unlike the move construction above, the target here already has a record of its own that the
    // moved one replaces.
    assigned = std::move(moved);
    EXPECT_EQ(assigned.window_height(), 600);
    expect_new_event_fields(moved); // NOLINT(bugprone-use-after-move)

    EXPECT_FALSE(ov::poll_event(&source)); // empty queue
    expect_new_event_fields(source);

    // A successful poll gives the emptied event a record again, so a moved-from event can go back
    // into a polling loop.
    push(key_event(SDL_KEYDOWN, 'a'));
    ASSERT_TRUE(ov::poll_event(&source));
    EXPECT_EQ(source.key(), Key::A);
    ASSERT_NE(ov::detail::event_handle(source), nullptr);
}

// Counts SDL_free calls per pointer, passing every call through to SDL's own
// allocator, so the drop strings are checked against the real SDL_free.
struct FreeCounter {
    // Static, because SDL's allocation callbacks receive no user pointer through which an object
    // could be reached. Two counters therefore cannot be in use at once.
    static inline SDL_malloc_func real_malloc = nullptr;
    static inline SDL_calloc_func real_calloc = nullptr;
    static inline SDL_realloc_func real_realloc = nullptr;
    static inline SDL_free_func real_free = nullptr;
    // Keeps one entry per call, so a pointer freed twice would count as 2. It grows through the
    // C++ allocator, not SDL's, so recording a free cannot call back into SDL_free.
    static inline std::vector<void*> freed;

    static void counting_free(void* p) {
        if (p) freed.push_back(p);
        real_free(p);
    }
    static int times_freed(const void* p) {
        int n = 0;
        for (void* f : freed) n += f == p;
        return n;
    }

    FreeCounter() {
        // The real functions must be stored before counting_free is installed, since it calls
        // real_free. SDL sets the four functions together, so the other three are handed back
        // unchanged.
        SDL_GetMemoryFunctions(&real_malloc, &real_calloc, &real_realloc, &real_free);
        SDL_SetMemoryFunctions(real_malloc, real_calloc, real_realloc, counting_free);
        freed.clear();
    }
    // Memory still comes from the same allocator throughout, so blocks taken while counting can be
    // freed after the real function is restored, as SDL_Quit does in TearDown.
    ~FreeCounter() { SDL_SetMemoryFunctions(real_malloc, real_calloc, real_realloc, real_free); }
};

SDL_Event drop_event(std::uint32_t type, const char* text) {
    SDL_Event sdl;
    SDL_zero(sdl);
    sdl.type = type;
    // The receiver of a drop event must release its string with SDL_free, so the string has to
    // come from SDL's allocator.
    sdl.drop.file = SDL_strdup(text);
    return sdl;
}

TEST_F(EventQueue, DropStringsAreFreedOnceWhenOverwrittenAssignedOverOrDestroyed) {
    // Outside the inner block, so it is still counting when the events in that block are
    // destroyed.
    FreeCounter counter;
    // SDL's queue copies the pointer, not the text. These three records keep the addresses for
    // counting; once polled, the string belongs to the event, and the text must not be read
    // through them after it is freed.
    const SDL_Event file = drop_event(SDL_DROPFILE, "/tmp/level.zip");
    const SDL_Event text = drop_event(SDL_DROPTEXT, "dragged text");
    const SDL_Event last = drop_event(SDL_DROPFILE, "/tmp/other.zip");
    {
        ov::Event event;
        push(file);
        ASSERT_TRUE(ov::poll_event(&event));
        EXPECT_EQ(event.type(), Type::DropFile);
        EXPECT_STREQ(ov::detail::event_handle(event)->drop.file, "/tmp/level.zip");
        EXPECT_FALSE(ov::poll_event(&event)); // an empty poll keeps the string
        EXPECT_EQ(counter.times_freed(file.drop.file), 0);

        push(text);
        ASSERT_TRUE(ov::poll_event(&event)); // overwritten by the next poll
        EXPECT_EQ(event.type(), Type::DropText);
        EXPECT_EQ(counter.times_freed(file.drop.file), 1);

        ov::Event other;
        push(last);
        ASSERT_TRUE(ov::poll_event(&other));
        other = std::move(event); // assigned over: the old record's string goes
        EXPECT_EQ(counter.times_freed(last.drop.file), 1);
        // The string moved from event to other must survive the assignment; it is freed when other
        // is destroyed.
        EXPECT_EQ(counter.times_freed(text.drop.file), 0);
        EXPECT_STREQ(ov::detail::event_handle(other)->drop.file, "dragged text");
    } // destroyed: the moved string goes with its new owner, the empty source frees nothing
    EXPECT_EQ(counter.times_freed(file.drop.file), 1);
    EXPECT_EQ(counter.times_freed(text.drop.file), 1);
    EXPECT_EQ(counter.times_freed(last.drop.file), 1);
}

} // namespace
