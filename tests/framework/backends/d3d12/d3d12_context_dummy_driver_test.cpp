// With SDL's dummy video driver there is no native window handle: the
// context passes SDL's own message on and creates nothing.

#include "backends/d3d12/d3d12_context.h"
#include "platform/d3d12/layer_diagnostics.h"

#include <SDL.h>

#include <gtest/gtest.h>

namespace {

TEST(D3D12ContextDummyDriver, InitialiseFailsWithSdlsMessage) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("dummy", 0, 0, 32, 32, SDL_WINDOW_RESIZABLE);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    const std::size_t live = ov::detail::d3d12_platform::live_object_count();
    ov::detail::D3D12Context context;
    std::string error;
    EXPECT_FALSE(context.initialise(window, error));
    EXPECT_EQ(error, "That operation is not supported");
    EXPECT_EQ(context.window, nullptr);
    EXPECT_EQ(ov::detail::d3d12_platform::live_object_count(), live);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
