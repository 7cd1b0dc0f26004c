/*
 * Checks how the display opens, refuses, closes and picks its back end, with a recording renderer
 * in place of a real one. The recorder logs the calls that set_gfx_mode and display_shutdown make,
 * and the tests compare that log with the state of SDL, the globals and the last error. The
 * display, the selected back end and the last error are shared by the whole process. The fixture
 * therefore closes the display, selects OpenGL and clears the error before each of its tests, in
 * that order, since a back end cannot be selected while a display is open.
 */
#include "display_test_support.h"

#include "core/renderer.h"
#include "core/renderer_factory_override.h"
#include "draw2d/bitmap.h"
#include "draw2d/font.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdlib>
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif
#include <string>
#include <vector>

namespace {

using ov::test::DisplayTest;
using Names = std::vector<std::string>;

// True only when every trace of a display is gone. TTF_WasInit returns the number of TTF_Init
// calls not yet matched by TTF_Quit, so a single unbalanced start of the font library is enough to
// make this false.
bool nothing_left_open() {
    return ov::detail::active_renderer() == nullptr && ov::get_window() == nullptr && ov::screen == nullptr &&
           ov::screen_width() == 0 && ov::screen_height() == 0 && SDL_WasInit(SDL_INIT_VIDEO) == 0 &&
           TTF_WasInit() == 0;
}

TEST_F(DisplayTest, OpensTheWindowAndHandsItToTheRendererInOrder) {
    // Opening runs a shutdown first, even with nothing open, and each shutdown moves the
    // generation by one. A successful opening therefore adds exactly 1, and one that fails late
    // adds 2.
    const int generation = ov::detail::display_generation();
    ASSERT_TRUE(ov::set_gfx_mode(1, 640, 480, 0, 0)) << ov::last_error();

    // The order is fixed by SDL: window attributes and flags must be known before the window is
    // created, initialise needs the finished window, and resize then passes on its size.
    EXPECT_EQ(recorder->names(), (Names{"configure_window", "window_flags", "initialise", "resize"}));
    EXPECT_EQ(recorder->last("initialise")->ids, (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(recorder->last("resize")->ids, (std::vector<std::uint64_t>{640, 480}));
    // The factory is asked once, for the back end that SetUp selected.
    EXPECT_EQ(recorder->requested_backends, std::vector<ov::GraphicsBackend>{ov::GraphicsBackend::OpenGL});

    ASSERT_NE(ov::get_window(), nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(ov::get_window()), "orvane");
    EXPECT_NE(ov::detail::active_renderer(), nullptr);
    EXPECT_EQ(ov::detail::display_generation(), generation + 1);
    EXPECT_EQ(ov::screen_width(), 640);
    EXPECT_EQ(ov::screen_height(), 480);
    ASSERT_NE(ov::screen, nullptr);
    EXPECT_EQ(ov::screen->kind, ov::bitmap_kind_screen);
    EXPECT_EQ(ov::screen->width, 640);
    EXPECT_EQ(ov::screen->height, 480);
    EXPECT_NE(ov::get_default_monospace_font(), nullptr);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    EXPECT_TRUE(ov::last_error().empty());
}

// Each row breaks one step of the opening and expects the calls up to that step, then shutdown and
// destroyed. No wait_idle appears in these rows, since none of them gets past resize. The first
// row expects no calls at all because there is no renderer to make them on.
TEST_F(DisplayTest, EveryFailedOpeningStepUndoesEverything) {
    struct Case {
        const char* name;
        const char* failing_call; // null: none
        const char* message;
        std::uint32_t window_flags;
        bool factory_returns_null;
        const char* expected_error; // null: SDL's own text, not empty
        Names expected_calls;
    };
    // The window creation row passes SDL_WINDOW_OPENGL on to SDL, which cannot create such a
    // window under the dummy video driver. The text is SDL's own, so the row checks only that
    // there is some.
    const std::vector<Case> cases = {
        {"no renderer for the back end", nullptr, "", 0, true, "Requested graphics backend is not implemented", {}},
        {"window creation",
         nullptr,
         "",
         SDL_WINDOW_OPENGL,
         false,
         nullptr,
         {"configure_window", "window_flags", "shutdown", "destroyed"}},
        {"initialise",
         "initialise",
         "Unable to create the device.",
         0,
         false,
         "Unable to create the device.",
         {"configure_window", "window_flags", "initialise", "shutdown", "destroyed"}},
        {"initialise without a message",
         "initialise",
         "",
         0,
         false,
         "",
         {"configure_window", "window_flags", "initialise", "shutdown", "destroyed"}},
        {"resize",
         "resize",
         "Unable to resize the swap chain.",
         0,
         false,
         "Unable to resize the swap chain.",
         {"configure_window", "window_flags", "initialise", "resize", "shutdown", "destroyed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->clear();
        recorder->window_flags = c.window_flags;
        recorder->factory_returns_null = c.factory_returns_null;
        if (c.failing_call != nullptr) {
            recorder->fail(c.failing_call, c.message);
        }
        // Planted before each attempt to show that a failed opening replaces the old text. In the
        // row where initialise fails without a message, the last error must end up empty, not
        // stale.
        ov::detail::set_error("stale message");

        EXPECT_FALSE(ov::set_gfx_mode(1, 320, 200, 0, 0));
        if (c.expected_error != nullptr) {
            EXPECT_EQ(ov::last_error(), c.expected_error);
        } else {
            EXPECT_NE(ov::last_error(), "stale message");
            EXPECT_FALSE(ov::last_error().empty());
        }
        EXPECT_EQ(recorder->names(), c.expected_calls);
        // A null result means no such call was logged, as in the first row, where no renderer
        // existed to be destroyed.
        if (const ov::test::RendererCall* destroyed = recorder->last("destroyed")) {
            EXPECT_EQ(destroyed->ids[0], 1u) << "the renderer was still registered while being deleted";
        }
        EXPECT_TRUE(nothing_left_open());

        // A failure stays set until it is switched off by name, and would otherwise break the next
        // row as well. The flags and the factory setting need no such step here, because the top
        // of the loop overwrites them.
        if (c.failing_call != nullptr) {
            recorder->stop_failing(c.failing_call);
        }
    }
    recorder->window_flags = 0;
    recorder->factory_returns_null = false;
    EXPECT_TRUE(ov::set_gfx_mode(1, 320, 200, 0, 0)) << "a failed opening must not spoil the next one";
}

// A note that initialise leaves on success reaches neither resize nor the
// last error: every operation gets an empty message of its own.
TEST_F(DisplayTest, ANoteLeftByInitialiseIsNotPassedOn) {
    recorder->note_on_success("initialise", "Vertical sync is not available.");
    ov::detail::set_error("stale message");
    ASSERT_TRUE(ov::set_gfx_mode(1, 320, 200, 0, 0)) << ov::last_error();
    EXPECT_EQ(recorder->last("initialise")->error_in, "");
    EXPECT_EQ(recorder->last("resize")->error_in, "");
    EXPECT_EQ(ov::last_error(), "stale message") << "a success reports nothing";

    // This opening first closes the display left by the one above. Its resize again starts with an
    // empty message, so the last error is the resize text alone.
    recorder->fail("resize", "Unable to resize the swap chain.");
    EXPECT_FALSE(ov::set_gfx_mode(1, 320, 200, 0, 0));
    EXPECT_EQ(recorder->last("resize")->error_in, "");
    EXPECT_EQ(ov::last_error(), "Unable to resize the swap chain.");
}

TEST_F(DisplayTest, AFailedVideoStartReportsSdlsText) {
    // SDL reads this variable when video starts, which works here because SetUp has closed the
    // display and video is not yet running. It goes back to dummy straight after the attempt,
    // since later tests in the process open displays with it.
    ASSERT_EQ(setenv("SDL_VIDEODRIVER", "no_such_driver", 1), 0);
    EXPECT_FALSE(ov::set_gfx_mode(1, 320, 200, 0, 0));
    ASSERT_EQ(setenv("SDL_VIDEODRIVER", "dummy", 1), 0);
    EXPECT_NE(ov::last_error().find("no_such_driver"), std::string::npos) << ov::last_error();
    // Video starts before the factory is asked for a renderer, so a failure there leaves no
    // request behind.
    EXPECT_TRUE(recorder->requested_backends.empty());
    EXPECT_TRUE(nothing_left_open());
}

TEST_F(DisplayTest, RefusesBadModesWithoutClosingTheOpenDisplay) {
    open();
    const ov::detail::Renderer* renderer = ov::detail::active_renderer();
    const int generation = ov::detail::display_generation();
    struct Case {
        int mode, w, h;
    };
    // Mode 1 needs two positive sizes. Mode 2 takes 0 x 0 as a request for the desktop size, but
    // refuses a single zero, as in 0 x 480, and a negative size. Modes 0 and 3 are refused
    // although 640 x 480 is a good size.
    for (const Case& c : {Case{1, 0, 0}, Case{3, 640, 480}, Case{0, 640, 480}, Case{1, 640, 0}, Case{1, -1, 480},
                          Case{2, 0, 480}, Case{2, 640, -5}}) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.w << " x " << c.h);
        ov::clear_error();
        EXPECT_FALSE(ov::set_gfx_mode(c.mode, c.w, c.h, 0, 0));
        EXPECT_EQ(ov::last_error(), "Invalid graphics mode or dimensions");
    }
    // The arguments are checked before the old display is closed: the renderer is the same object,
    // the generation has not moved and the renderer received no call.
    EXPECT_EQ(ov::detail::active_renderer(), renderer);
    EXPECT_EQ(ov::detail::display_generation(), generation);
    EXPECT_TRUE(recorder->calls.empty());
}

TEST_F(DisplayTest, DesktopRequestTakesTheDesktopSize) {
    ASSERT_TRUE(ov::set_gfx_mode(2, 0, 0, 0, 0)) << ov::last_error();
    // Read after the opening, because SDL can answer only while its video subsystem is running.
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    EXPECT_EQ(recorder->last("resize")->ids,
              (std::vector<std::uint64_t>{std::uint64_t(desktop.w), std::uint64_t(desktop.h)}));
    EXPECT_EQ(ov::screen_width(), desktop.w);
    EXPECT_TRUE(ov::is_fullscreen());
}

TEST_F(DisplayTest, LogicalSizesReplaceTheWindowSizePerDimension) {
    // Each logical size is judged on its own: 320 replaces the window's 960, while 0 keeps its
    // 720. Negative values count as 0, as the second opening shows.
    open(960, 720, 320, 0);
    EXPECT_EQ(ov::virtual_screen_width(), 320);
    EXPECT_EQ(ov::virtual_screen_height(), 720);
    EXPECT_EQ(ov::screen->width, 320);
    EXPECT_EQ(ov::screen->height, 720);

    // While a render target size is set, screen_width and screen_height report it in place of the
    // logical size. Setting 0 x 0 ends that, so the width goes from 320 to 128 and back to 320.
    ov::detail::set_render_target_size(128, 64);
    EXPECT_EQ(ov::screen_width(), 128);
    EXPECT_EQ(ov::screen_height(), 64);
    ov::detail::set_render_target_size(0, 0);
    EXPECT_EQ(ov::screen_width(), 320);

    open(960, 720, -5, -7);
    EXPECT_EQ(ov::virtual_screen_width(), 960);
    EXPECT_EQ(ov::virtual_screen_height(), 720);
}

TEST_F(DisplayTest, ShutdownWaitsThenShutsDownAndDeletesTheRenderer) {
    open();
    // Set on purpose before closing: if it outlived the display, the screen sizes would still read
    // 64 and nothing_left_open would fail.
    ov::detail::set_render_target_size(64, 64);
    const int generation = ov::detail::display_generation();

    ov::display_shutdown();
    // Waiting comes first so that the graphics device has finished with the resources that
    // shutdown releases.
    EXPECT_EQ(recorder->names(), (Names{"wait_idle", "shutdown", "destroyed"}));
    EXPECT_EQ(recorder->last("destroyed")->ids[0], 1u);
    EXPECT_EQ(ov::detail::display_generation(), generation + 1);
    EXPECT_EQ(ov::get_default_monospace_font(), nullptr);
    EXPECT_TRUE(nothing_left_open());

    // With nothing open there is no renderer to call, yet the generation still moves. A changed
    // generation therefore does not prove that a display was open.
    recorder->clear();
    ov::shutdown();
    EXPECT_EQ(ov::detail::display_generation(), generation + 2);
    EXPECT_TRUE(recorder->calls.empty());
}

TEST_F(DisplayTest, OpeningAgainClosesTheOldDisplayFirst) {
    open();
    ASSERT_TRUE(ov::set_gfx_mode(1, 320, 240, 0, 0));
    // The old renderer is destroyed before the new one is given any work, so the two never share
    // the window.
    EXPECT_EQ(recorder->names(), (Names{"wait_idle", "shutdown", "destroyed", "configure_window", "window_flags",
                                        "initialise", "resize"}));
    EXPECT_EQ(ov::screen_width(), 320);
}

TEST(DisplayBackends, ABackEndWithoutARendererIsReportedWhenOpening) {
    // Every back end of this build has a renderer, so the factory is made to
    // answer none, as a build without one would.
    ov::detail::set_renderer_factory_override(
        [](ov::GraphicsBackend) { return std::unique_ptr<ov::detail::Renderer>(); });
    // Selecting succeeds although the factory answers none; the lack shows only when the display
    // is opened.
    ASSERT_TRUE(ov::set_graphics_backend(ov::GraphicsBackend::Vulkan));
    EXPECT_FALSE(ov::set_gfx_mode(1, 320, 200, 0, 0));
    EXPECT_EQ(ov::last_error(), "Requested graphics backend is not implemented");
    EXPECT_TRUE(nothing_left_open());
    // The override and the selection outlive this test and no fixture resets them, so both are put
    // back by hand. The selection can change here because the failed opening left no display
    // active.
    ov::detail::set_renderer_factory_override({});
    EXPECT_TRUE(ov::set_graphics_backend(ov::GraphicsBackend::OpenGL));
}

TEST_F(DisplayTest, TheBackEndCannotChangeWhileOpen) {
    open();
    // Refused even though OpenGL is the current selection: an open display is reason enough,
    // whatever value is asked for.
    EXPECT_FALSE(ov::set_graphics_backend(ov::GraphicsBackend::OpenGL));
    EXPECT_EQ(ov::last_error(), "Graphics backend cannot change while the display is active");
    EXPECT_EQ(ov::graphics_backend(), ov::GraphicsBackend::OpenGL);

    char program[] = "game";
    char gl[] = "--gl";
    char* argv[] = {program, gl, nullptr};
    // The command line version reports the same refusal on standard error, with a line break,
    // besides returning false.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ov::configure_graphics_backend_from_args(2, argv));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Graphics backend cannot change while the display is active\n");
}

TEST(DisplayBackends, RefusesValuesOutsideTheKnownBackEnds) {
    // The value 3 is the first past D3D12 (2), and -1 lies below OpenGL (0), so a check of the
    // upper end alone would not pass.
    for (int value : {3, 7, -1}) {
        SCOPED_TRACE(value);
        ov::clear_error();
        EXPECT_FALSE(ov::graphics_backend_available(static_cast<ov::GraphicsBackend>(value)));
        EXPECT_FALSE(ov::set_graphics_backend(static_cast<ov::GraphicsBackend>(value)));
        EXPECT_EQ(ov::last_error(), "Unknown graphics backend value " + std::to_string(value) +
                                        ": expected OpenGL (0), Vulkan (1) or D3D12 (2)");
    }
    const std::vector<std::pair<ov::GraphicsBackend, std::string>> names = {{ov::GraphicsBackend::OpenGL, "OpenGL"},
                                                                            {ov::GraphicsBackend::Vulkan, "Vulkan"},
                                                                            {ov::GraphicsBackend::D3D12, "D3D12"}};
    // The loop ends with D3D12 selected, so a later test that depends on the selection has to make
    // its own.
    for (const auto& [backend, name] : names) {
        EXPECT_TRUE(ov::graphics_backend_available(backend));
        ASSERT_TRUE(ov::set_graphics_backend(backend));
        EXPECT_EQ(ov::graphics_backend(), backend);
        EXPECT_EQ(ov::graphics_backend_name(), name);
    }
}

TEST(DisplayBackends, CommandLineSelectsTheLastBackEndGiven) {
    struct Case {
        std::vector<std::string> args;
        bool accepted;
        ov::GraphicsBackend selected;
        std::string stderr_text;
    };
    // A refusal rejects the whole command line: in the row with --vulkan and --GL the first
    // argument is good, yet OpenGL stays selected. The same row shows that upper and lower case
    // matter.
    const std::vector<Case> cases = {
        {{}, true, ov::GraphicsBackend::OpenGL, ""},
        {{"--vulkan"}, true, ov::GraphicsBackend::Vulkan, ""},
        {{"--gl", "--vulkan"}, true, ov::GraphicsBackend::Vulkan, ""},
        {{"--vulkan", "--d3d12"}, true, ov::GraphicsBackend::D3D12, ""},
        {{"--d3d12", "--gl"}, true, ov::GraphicsBackend::OpenGL, ""},
        // Refusals leave the previous selection (OpenGL) in place.
        {{"--vulkan", "--GL"}, false, ov::GraphicsBackend::OpenGL, "Unknown graphics backend argument: --GL\n"},
        {{"--autoplay"}, false, ov::GraphicsBackend::OpenGL, "Unknown graphics backend argument: --autoplay\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ASSERT_TRUE(ov::set_graphics_backend(ov::GraphicsBackend::OpenGL));
        std::vector<std::string> storage = {"game"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of storage, so storage must be complete before this
        // loop; adding a string later could move them. The closing null follows the usual argv
        // form and is not counted in argc.
        for (std::string& arg : storage) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ov::configure_graphics_backend_from_args(static_cast<int>(storage.size()), argv.data()), c.accepted);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text);
        EXPECT_EQ(ov::graphics_backend(), c.selected);
    }
    EXPECT_TRUE(ov::configure_graphics_backend_from_args(0, nullptr));
}

#if defined(M_TRIM_THRESHOLD) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The sanitizers bring their own allocator, so this runs only in plain builds
// on a C library with these heap settings.
TEST_F(DisplayTest, AnOpenDisplayKeepsAFreedFrameSizedBlockForTheNextFrame) {
    ASSERT_TRUE(ov::set_gfx_mode(1, 640, 480, 0, 0)) << ov::last_error();
    // Above those limits glibc maps a block separately and unmaps it on free, or trims the free
    // top of the heap. A block of 16 MiB stays in the process only if opening the display has
    // raised both limits.
    constexpr std::size_t frame_block = 16u << 20; // above glibc's default 128 KiB limits
    // The volatile pointer keeps the compiler from removing an allocation that is otherwise hardly
    // used.
    char* volatile block = static_cast<char*>(std::malloc(frame_block));
    ASSERT_NE(block, nullptr);
    block[frame_block - 1] = 1;
    std::free(block);
    // Returned to the kernel, the block's pages would be faulted in afresh
    // by the next frame's allocation of the same size.
    EXPECT_GE(mallinfo2().keepcost, frame_block);
}
#endif

} // namespace
