/*
 * Checks keyboard, mouse and text input as the framework reports it from SDL's state. The
 * coordinate function is first tested alone with numbers; the fixtures then move a real SDL mouse
 * and read it back, once in a plain SDL window and once in the framework's display with a virtual
 * screen. A position is scaled from window to virtual pixels first, then shifted and divided by
 * the mouse mapping. That mapping is shared state set by calls, so both fixtures clear it after
 * each test.
 */
#include "core/input.h"

#include "core/display.h"
#include "core/error.h"
#include "recording_renderer.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <utility>

namespace {

using Key = ov::Event::Key;

TEST(VirtualMouseCoordinate, ScalesThenMaps) {
    struct Case {
        int window_pos, virtual_size, window_size;
        bool mapped;
        int origin;
        float scale;
        int expected;
    };
    // Scaling multiplies before it divides: 959 * 320 / 960 gives 319. The mapping then takes
    // floor((position - origin) / scale), so 9 with origin 10 and scale 2 gives floor(-0.5) = -1.
    // With origin INT_MIN the difference is 2147483648, one above INT_MAX, so the result is
    // clamped.
    const Case cases[] = {
        {959, 320, 960, false, 0, 1.0f, 319}, // smaller virtual screen truncates
        {1, 320, 960, false, 0, 1.0f, 0},
        {479, 1920, 960, false, 0, 1.0f, 958}, // larger virtual screen
        {500, 0, 960, false, 0, 1.0f, 500},    // no virtual size: window pixels
        {500, 320, 0, false, 0, 1.0f, 500},    // no window
        {-3, 320, 960, false, 0, 1.0f, -1},    // outside the window to the left
        {0, 320, 960, true, 10, 2.0f, -5},     // mapped after scaling
        {9, 0, 0, true, 10, 2.0f, -1},         // floor, not truncation
        {35, 0, 0, true, 10, 0.5f, 50},
        {30000, 46000, 3, false, 0, 1.0f, 460000000}, // no 32-bit overflow in the product
        {1, 0, 0, true, 0, 1e-30f, INT_MAX},          // clamped, never an out-of-range conversion
        {-1, 0, 0, true, 0, 1e-30f, INT_MIN},
        {0, 0, 0, true, INT_MIN, 1.0f, INT_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ov::detail::virtual_mouse_coordinate(c.window_pos, c.virtual_size, c.window_size, c.mapped, c.origin,
                                                       c.scale),
                  c.expected)
            << "position " << c.window_pos << ", virtual " << c.virtual_size << ", window " << c.window_size
            << ", origin " << c.origin << ", scale " << c.scale;
    }
}

// Before any display opens, and after one closed (SDL quit), SDL has no video
// device: every call answers nothing held and nothing accepted.
TEST(InputWithoutVideo, AnswersNothingAndAcceptsNoMode) {
    for (const bool after_a_display : {false, true}) {
        if (after_a_display) {
            ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
            SDL_Quit();
        }
        // Confirms the premise of the test: a video subsystem left running by another test in the
        // same process would make the answers below meaningless.
        ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
        EXPECT_FALSE(ov::set_relative_mouse_mode(true)) << after_a_display;
        EXPECT_FALSE(ov::set_relative_mouse_mode(false)) << after_a_display;
        EXPECT_FALSE(ov::relative_mouse_mode());
        EXPECT_FALSE(ov::key_down(Key::Space));
        EXPECT_FALSE(ov::mouse_button_down(1));
        int dx = 7, dy = 7;
        ov::mouse_delta(&dx, &dy);
        EXPECT_EQ(ov::mouse_relative_state(nullptr, nullptr), 0u);
        // These two return nothing, so the check is that they can be called without a video
        // device.
        ov::start_text_input();
        ov::stop_text_input();
    }
}

// SDL's real keyboard and mouse state; the dummy video driver needs no display.
class Input : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
    void TearDown() override {
        // The mapping belongs to the framework, not to SDL, so quitting SDL does not reset it and
        // the next test would read mapped positions.
        ov::clear_mouse_mapping();
        SDL_Quit();
    }
};

TEST_F(Input, KeysOutsideTheTableAreNeverHeld) {
    // key_down takes either a framework key or an SDL scancode. Keys are valid from 2 to 124;
    // scancodes index SDL's keyboard array, so SDL_NUM_SCANCODES itself is already one past its
    // end.
    for (int key : {0, 1, 125, 200, -4}) EXPECT_FALSE(ov::key_down(Key(key))) << "key " << key;
    for (int scancode : {0, -1, int(SDL_NUM_SCANCODES) - 1, int(SDL_NUM_SCANCODES), 100000}) {
        EXPECT_FALSE(ov::key_down(SDL_Scancode(scancode))) << "scancode " << scancode;
    }
}

TEST_F(Input, NothingIsHeldWithoutInput) {
    for (int key = 2; key <= 124; ++key) EXPECT_FALSE(ov::key_down(Key(key))) << "key " << key;
    EXPECT_FALSE(ov::key_down(SDL_SCANCODE_LEFT));
    EXPECT_EQ(ov::mouse_buttons(), 0u);
}

TEST_F(Input, MouseButtonsOutsideTheMaskAreNeverDown) {
    // SDL keeps button n in bit n - 1 of its mask. Buttons 0, -1 and 255 would shift by -1, -2 and
    // 254, which C++ leaves undefined, so they must be refused before the shift.
    for (int button : {0, 32, -1, 255}) EXPECT_FALSE(ov::mouse_button_down(button)) << "button " << button;
    EXPECT_FALSE(ov::mouse_button_down(ov::MouseButton(0)));
    EXPECT_FALSE(ov::mouse_button_down(ov::MouseButton(200)));
    EXPECT_FALSE(ov::mouse_button_down(ov::MouseButton::Left));
}

TEST_F(Input, TextInputSwitchAndItsEvents) {
    // SDL 2 can switch text input on by itself when video starts, so the test turns it off first
    // to begin from a known state.
    ov::stop_text_input();
    EXPECT_FALSE(SDL_IsTextInputActive());
    ov::start_text_input();
    EXPECT_TRUE(SDL_IsTextInputActive());

    SDL_Event sdl;
    SDL_zero(sdl);
    sdl.type = SDL_TEXTINPUT;
    SDL_strlcpy(sdl.text.text, "\xC3\xBC!", sizeof sdl.text.text);
    ASSERT_EQ(SDL_PushEvent(&sdl), 1);
    ov::Event event;
    ASSERT_TRUE(ov::poll_event(&event));
    EXPECT_EQ(event.type(), ov::Event::Type::TextInput);
    EXPECT_EQ(event.text(), "\xC3\xBC!");

    ov::stop_text_input();
    EXPECT_FALSE(SDL_IsTextInputActive());
}

TEST_F(Input, RelativeModeFollowsWhatSdlAccepts) {
    // Whether relative mode is available depends on the video driver. The test therefore compares
    // the reported mode with the answer of the call, not with true.
    const bool accepted = ov::set_relative_mouse_mode(true);
    EXPECT_EQ(ov::relative_mouse_mode(), accepted);
    EXPECT_TRUE(ov::set_relative_mouse_mode(false));
    EXPECT_FALSE(ov::relative_mouse_mode());

    int dx = 7, dy = 7;
    // Reading the relative motion also resets it. This first read takes whatever had gathered, so
    // the next one must give 0 for both axes, replacing the 7s.
    ov::mouse_delta(&dx, &dy);
    EXPECT_EQ(ov::mouse_relative_state(&dx, &dy), ov::mouse_buttons());
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
    ov::mouse_delta(nullptr, nullptr); // either pointer may be null
    EXPECT_EQ(ov::mouse_relative_state(nullptr, &dy), ov::mouse_buttons());
}

// A window of SDL's own without a display: positions stay in window pixels,
// and only the mapping applies.
TEST_F(Input, WithoutADisplayOnlyTheMappingApplies) {
    SDL_Window* window = SDL_CreateWindow("input", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_WarpMouseInWindow(window, 300, 200);
    SDL_PumpEvents();
    EXPECT_EQ(ov::mouse_x(), 300);
    EXPECT_EQ(ov::mouse_y(), 200);

    // The mapping gives (300 - 100) / 4 = 50 and (200 - 40) / 0.5 = 320.
    ov::set_mouse_mapping(100, 40, 4.0f, 0.5f);
    EXPECT_EQ(ov::mouse_x(), 50);
    EXPECT_EQ(ov::mouse_y(), 320);

    // A scale that is zero, negative or not a number is refused, and one bad axis refuses the
    // whole call: with the pair 0 and 1, y stays at 320 instead of becoming 200.
    for (auto [sx, sy] : {std::pair{0.0f, 1.0f}, {1.0f, 0.0f}, {-2.0f, 3.0f}, {1.0f, NAN}}) {
        ov::set_mouse_mapping(0, 0, sx, sy); // refused: the previous mapping stays
        EXPECT_EQ(ov::mouse_x(), 50);
        EXPECT_EQ(ov::mouse_y(), 320);
    }

    ov::clear_mouse_mapping();
    EXPECT_EQ(ov::mouse_x(), 300);
    // After a clear there is no previous mapping to keep, so a refused call must not switch
    // mapping on.
    ov::set_mouse_mapping(0, 0, 0.0f, 1.0f); // refused: stays off
    EXPECT_EQ(ov::mouse_x(), 300);
    SDL_DestroyWindow(window);
}

// The display's window with a virtual screen of its own size.
class InputOnDisplay : public ::testing::Test {
protected:
    void TearDown() override {
        ov::clear_mouse_mapping();
        ov::display_shutdown();
    }

    // A logical size of 0 lets that side of the virtual screen follow the window. A failed ASSERT
    // leaves open alone, not the test that called it.
    void open(int w, int h, int logical_w, int logical_h) {
        ASSERT_TRUE(ov::set_gfx_mode(1, w, h, logical_w, logical_h)) << ov::last_error();
        ASSERT_NE(ov::get_window(), nullptr);
    }

    static void put_mouse_at(int x, int y) {
        SDL_WarpMouseInWindow(ov::get_window(), x, y);
        // The pump lets SDL process the warp before a test reads the position.
        SDL_PumpEvents();
    }

    // As a member it is built before the test opens a display and destroyed after TearDown closes
    // it, so it is in place for the display's whole life.
    ov::test::ScopedRecordingRenderer recording;
};

TEST_F(InputOnDisplay, SmallerVirtualScreenScalesDown) {
    open(960, 720, 320, 240);
    // The last window pixel must land on the last virtual one: 719 * 240 / 720 is 239.67, cut to
    // 239. Likewise 2 * 240 / 720 is cut to 0.
    put_mouse_at(959, 719);
    EXPECT_EQ(ov::mouse_x(), 319);
    EXPECT_EQ(ov::mouse_y(), 239);
    put_mouse_at(0, 2);
    EXPECT_EQ(ov::mouse_x(), 0);
    EXPECT_EQ(ov::mouse_y(), 0);

    // Applied to the scaled position, not the window pixel: (0 - 10) / 2 = -5.
    ov::set_mouse_mapping(10, 0, 2.0f, 2.0f);
    EXPECT_EQ(ov::mouse_x(), -5);
    EXPECT_EQ(ov::mouse_y(), 0);
}

TEST_F(InputOnDisplay, LargerVirtualScreenScalesUp) {
    open(320, 240, 960, 720);
    // Scaling up skips virtual pixels: 239 * 720 / 240 = 717, so the last window row does not
    // reach virtual row 719.
    put_mouse_at(100, 239);
    EXPECT_EQ(ov::mouse_x(), 300);
    EXPECT_EQ(ov::mouse_y(), 717);
}

TEST_F(InputOnDisplay, FollowsTheWindowThroughAResize) {
    open(960, 720, 320, 0); // virtual height follows the window
    SDL_SetWindowSize(ov::get_window(), 480, 360);
    // The display learns of the new size from the queued window events, so they must be polled and
    // handed to it before the virtual height is read.
    ov::Event event;
    while (ov::poll_event(&event)) ov::display_handle_event(event);
    ASSERT_EQ(ov::virtual_screen_height(), 360);

    put_mouse_at(479, 359);
    // The width is still scaled, 479 * 320 / 480 = 319, while the height now matches the window
    // and passes through unchanged.
    EXPECT_EQ(ov::mouse_x(), 319);
    EXPECT_EQ(ov::mouse_y(), 359);
}

} // namespace
