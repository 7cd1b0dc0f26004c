// Context, frames and lifetime of the OpenGL renderer on a real context.

#include "gl_test_fixture.h"

namespace ov::test {
namespace {

TEST_F(GLRendererTest, WindowNeedsOpenGLAndResizableFlagsAndHandsOutItsContext) {
    EXPECT_EQ(renderer->window_flags(), static_cast<std::uint32_t>(SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE));
    EXPECT_EQ(renderer->native_context(), SDL_GL_GetCurrentContext());
    int major = 0;
    int minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    EXPECT_GE(major * 10 + minor, 43);
}

TEST_F(GLRendererTest, ResizeSetsTheViewportAndRefusesEmptySizes) {
    std::string error;
    ASSERT_TRUE(renderer->resize(32, 16, error));
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 32);
    EXPECT_EQ(viewport[3], 16);
    for (auto [w, h] : {std::pair{0, 16}, std::pair{32, -1}}) {
        error.clear();
        EXPECT_FALSE(renderer->resize(w, h, error));
        EXPECT_EQ(error, "Invalid OpenGL viewport dimensions.");
    }
}

TEST_F(GLRendererTest, VsyncReportsWhatTheDriverGranted) {
    // Xvfb has no vertical sync; whatever the answer, the two must agree.
    if (renderer->set_vsync(true)) {
        EXPECT_TRUE(renderer->vsync_active());
    }
    if (renderer->set_vsync(false)) {
        EXPECT_FALSE(renderer->vsync_active());
    }
}

TEST_F(GLRendererTest, ClearReadsBackExactlyWithTheTopRowFirst) {
    ASSERT_TRUE(renderer->clear_frame(0.25f, 0.5f, 0.75f, 1.0f));
    // A bar over the top quarter shows the read-back rows run top down.
    ASSERT_TRUE(renderer->begin_2d(window_width, window_height));
    submit_quad(quad(0, 0, window_width, window_height / 4.0f, {1, 0, 0, 1}));
    const Image image = read_target(0, window_width, window_height);
    EXPECT_TRUE(near_rgba(image.at(5, 2), {255, 0, 0, 255}, 0));
    EXPECT_TRUE(near_rgba(image.at(5, window_height - 2), {64, 128, 191, 255}, 0));
    renderer->present();
}

TEST_F(GLRendererTest, EndFrameAndWaitIdleDrawWhatIsQueued) {
    std::string error;
    ASSERT_TRUE(renderer->begin_frame(error));
    ASSERT_TRUE(renderer->clear_frame(0, 0, 0, 1));
    ASSERT_TRUE(renderer->begin_2d(window_width, window_height));
    submit_quad(quad(0, 0, window_width, window_height, {0, 1, 0, 1}));
    renderer->wait_idle();
    EXPECT_TRUE(near_rgba(read_target(0, window_width, window_height).at(1, 1), {0, 255, 0, 255}, 0));
    EXPECT_TRUE(renderer->end_frame(error));
}

// A renderer whose context never came up is shut down by the display all the
// same; that must not reach a GL entry point that was never loaded. Each test
// runs in its own process under CTest, so GLEW is unloaded here.
TEST(GLRendererLifetime, ShutdownAfterAFailedInitialiseTouchesNoGL) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    auto renderer = detail::create_gl_renderer();
    renderer->configure_window();
    // Without SDL_WINDOW_OPENGL no context can be made on the window.
    SDL_Window* window = SDL_CreateWindow("no gl", 0, 0, 16, 16, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    std::string error;
    EXPECT_FALSE(renderer->initialise(window, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(renderer->native_context(), nullptr);
    EXPECT_FALSE(renderer->set_vsync(true));
    EXPECT_FALSE(renderer->vsync_active());
    renderer->shutdown();
    renderer->shutdown();
    renderer.reset();
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(GLRendererLifetime, ShutdownWithoutInitialiseIsHarmless) {
    auto renderer = detail::create_gl_renderer();
    renderer->shutdown();
    EXPECT_EQ(renderer->native_context(), nullptr);
}

} // namespace
} // namespace ov::test
