/*
 * Takes an open display through what can happen to its window: size changes, full screen switches,
 * frames, title, icon and cursor. Size changes travel through SDL's queue and poll_event before
 * they reach display_handle_event, so the display receives them as a running program would. The
 * recorder shows what arrived at the renderer, while the screen bitmap and the last error show
 * what a caller sees. SetUp leaves no display open, which several tests use to check the calls
 * without a window before they call open.
 */
#include "display_test_support.h"

#include "core/event.h"
#include "draw2d/bitmap.h"
#include "draw2d/window_icon.h"

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using ov::test::DisplayTest;
using Ids = std::vector<std::uint64_t>;

// Pushes a size change through SDL's queue and returns it as a translated
// event. The queue is drained each time: SDL ends a polling round with a
// sentinel, which a loop that stops early would leave for the next round.
ov::Event size_changed_event(int w, int h) {
    SDL_Event sdl{};
    sdl.type = SDL_WINDOWEVENT;
    sdl.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    sdl.window.windowID = SDL_GetWindowID(ov::get_window());
    sdl.window.data1 = w;
    sdl.window.data2 = h;
    EXPECT_EQ(SDL_PushEvent(&sdl), 1);
    ov::Event found;
    ov::Event event;
    while (ov::poll_event(&event)) {
        // The width is compared too, because SDL may have queued size changes of its own, for
        // example from opening the window. If none matches, found stays a default event and the
        // height check below fails.
        if (event.type() == ov::Event::Type::WindowSizeChanged && event.window_width() == w) {
            found = std::move(event);
        }
    }
    EXPECT_EQ(found.window_height(), h) << "the pushed size change never arrived";
    return found;
}

TEST_F(DisplayTest, SizeChangeResizesTheRendererAndTheScreen) {
    open();
    ov::display_handle_event(size_changed_event(800, 600));
    EXPECT_EQ(recorder->last("resize")->ids, (Ids{800, 600}));
    EXPECT_EQ(ov::screen_width(), 800);
    EXPECT_EQ(ov::screen->height, 600);

    recorder->fail("resize", "Unable to resize the swap chain.");
    ov::display_handle_event(size_changed_event(700, 500));
    EXPECT_EQ(ov::last_error(), "Unable to resize the swap chain.");
    EXPECT_EQ(ov::screen->width, 700) << "the screen follows the window even when the renderer fails";

    // Cleared first, so that an empty last error afterwards means that nothing was reported.
    ov::clear_error();
    recorder->fail("resize", "");
    ov::display_handle_event(size_changed_event(650, 450));
    EXPECT_TRUE(ov::last_error().empty()) << "an empty message is not reported";
}

TEST_F(DisplayTest, SizeChangeKeepsALogicalScreen) {
    open(640, 480, 320, 240);
    ov::display_handle_event(size_changed_event(1000, 800));
    // The renderer follows the window to 1000 x 800, while drawing coordinates stay at the logical
    // 320 x 240.
    EXPECT_EQ(recorder->last("resize")->ids, (Ids{1000, 800}));
    EXPECT_EQ(ov::screen->width, 320);
    EXPECT_EQ(ov::screen->height, 240);
}

TEST_F(DisplayTest, OtherEventsAreIgnored) {
    open();
    ov::Event nothing_polled;
    ov::display_handle_event(nothing_polled);
    EXPECT_TRUE(recorder->calls.empty());
}

TEST_F(DisplayTest, FullScreenSwitchesResizeAndStayTrueWhenTheRendererFails) {
    EXPECT_FALSE(ov::set_fullscreen(true)) << "no window";
    EXPECT_FALSE(ov::toggle_fullscreen());
    EXPECT_FALSE(ov::is_fullscreen());

    open();
    ASSERT_TRUE(ov::set_fullscreen(true));
    EXPECT_TRUE(ov::is_fullscreen());
    int w = 0;
    int h = 0;
    // The size is asked from SDL because a full screen window takes its size from the desktop and
    // not from the 640 x 480 it was opened with.
    SDL_GetWindowSize(ov::get_window(), &w, &h);
    EXPECT_EQ(recorder->last("resize")->ids, (Ids{std::uint64_t(w), std::uint64_t(h)}));
    EXPECT_EQ(ov::screen->width, w);

    recorder->fail("resize", "Unable to resize the swap chain.");
    // The result tells whether the window switched, not whether the renderer coped. A failed
    // resize therefore still gives true, and only the last error reveals it.
    EXPECT_TRUE(ov::toggle_fullscreen());
    EXPECT_FALSE(ov::is_fullscreen());
    EXPECT_EQ(ov::last_error(), "Unable to resize the swap chain.");
}

TEST_F(DisplayTest, FrameCallsReachTheRenderer) {
    // With no display open, clearing reports an error and the queries answer false or null, and no
    // call reaches the renderer.
    ov::clear_to_colour(255, 0, 51, 255);
    EXPECT_EQ(ov::last_error(), "No active renderer is available to clear the display");
    ov::show_video_bitmap();
    ov::wait_for_graphics();
    EXPECT_FALSE(ov::set_vsync(true));
    EXPECT_FALSE(ov::get_vsync());
    EXPECT_EQ(ov::get_gl_context(), nullptr);
    EXPECT_TRUE(recorder->calls.empty());

    int context = 0;
    recorder->native_context = &context;
    open();
    ov::clear_to_colour(255, 0, 51, 255);
    // Channels are divided by 255 on the way to the renderer, so 51 becomes 0.2 and 255 becomes 1.
    EXPECT_EQ(recorder->last("clear_frame")->values, (std::vector<float>{1.0f, 0.0f, 0.2f, 1.0f}));
    ov::show_video_bitmap();
    ov::wait_for_graphics();
    EXPECT_TRUE(ov::set_vsync(true));
    EXPECT_TRUE(ov::get_vsync());
    EXPECT_EQ(ov::get_gl_context(), &context);
    EXPECT_EQ(recorder->names(), (std::vector<std::string>{"clear_frame", "present", "wait_idle", "set_vsync",
                                                           "vsync_active", "native_context"}));
}

TEST_F(DisplayTest, ViewportIsRestoredOnlyForOpenGL) {
    open(640, 480);
    ov::restore_window_viewport();
    // The helper open has already forgotten the resize of the opening, so this one can only come
    // from restoring the viewport.
    EXPECT_EQ(recorder->last("resize")->ids, (Ids{640, 480}));

    // The display has to close first, since the back end cannot change while one is active.
    ov::display_shutdown();
    ASSERT_TRUE(ov::set_graphics_backend(ov::GraphicsBackend::Vulkan));
    open(640, 480);
    ov::restore_window_viewport();
    EXPECT_EQ(recorder->count("resize"), 0u);
}

TEST_F(DisplayTest, WindowTitleAndIcon) {
    // The cast picks one of the two overloads; a bare nullptr would fit both the bitmap and the
    // file name version.
    EXPECT_FALSE(ov::set_window_icon(static_cast<ov::Bitmap*>(nullptr)));
    ov::Bitmap* icon = ov::create_bitmap(16, 16);
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(ov::set_window_icon(icon)) << "no window";

    open();
    ov::set_window_title("vortallion v1.4");
    // A null title is ignored and the earlier one stays.
    ov::set_window_title(nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(ov::get_window()), "vortallion v1.4");

    EXPECT_FALSE(ov::set_window_icon(static_cast<ov::Bitmap*>(nullptr)));
    EXPECT_TRUE(ov::set_window_icon(icon)) << ov::last_error();
    ov::Bitmap empty;
    EXPECT_FALSE(ov::set_window_icon(&empty));

    const std::filesystem::path file = std::filesystem::temp_directory_path() / "orvane_display_icon_test.png";
    ASSERT_TRUE(ov::save_bitmap(icon, file.string())) << ov::last_error();
    EXPECT_TRUE(ov::set_window_icon(file.string().c_str())) << ov::last_error();
    std::filesystem::remove(file);

    ov::clear_error();
    EXPECT_FALSE(ov::set_window_icon("no/such/icon.png"));
    EXPECT_FALSE(ov::last_error().empty()) << "the loader's message stays";
    EXPECT_FALSE(ov::set_window_icon(static_cast<const char*>(nullptr)));
    ov::reset_window_icon();
    ov::destroy_bitmap(icon);
}

TEST_F(DisplayTest, SystemCursorShowsOnlyWithoutACursorBitmap) {
    open();
    ov::Bitmap* cursor = ov::create_bitmap(8, 8);
    ASSERT_NE(cursor, nullptr);

    ov::set_mouse_bitmap(cursor, 4, 4);
    EXPECT_EQ(ov::detail::mouse_bitmap(), cursor);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    ov::set_mouse_bitmap(nullptr, 0, 0);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    ov::hide_mouse();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    ov::show_mouse();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);

    // A hidden mouse draws no cursor bitmap; the frame is still presented.
    ov::set_mouse_bitmap(cursor, 0, 0);
    // With a cursor bitmap still set, hiding alone must keep it out of the frame, so the log holds
    // nothing but the present call.
    ov::hide_mouse();
    recorder->clear();
    ov::show_video_bitmap();
    EXPECT_EQ(recorder->names(), std::vector<std::string>{"present"});
    ov::show_mouse();
    // The display holds the caller's own pointer, as the mouse_bitmap check above shows, so the
    // cursor is detached before its bitmap is destroyed.
    ov::set_mouse_bitmap(nullptr, 0, 0);
    ov::destroy_bitmap(cursor);
}

} // namespace
