#pragma once
// The OpenGL context on the display's window: creation with GLEW-loaded entry
// points, viewport, swap interval, buffer swaps and the colour clear. Main
// thread only (the thread that holds the context current).

#include <SDL.h>

#include <string>

namespace ov::detail {

class GLContext {
public:
    GLContext() = default;
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;
    ~GLContext();

    // Requests a 4.3 core context with 24-bit depth and 8-bit stencil; must
    // run before the window is created.
    void configure_window_attributes();
    // Creates the context on the window and loads the entry points. On failure
    // `err` holds the reason and no context or window is kept.
    bool initialise(SDL_Window* window, std::string& err);
    // Deletes the context when there is one and forgets the window.
    void shutdown();

    bool resize(int width, int height, std::string& err);
    bool set_vsync(bool on);
    bool vsync_active() const;
    void present();
    void clear(float r, float g, float b, float a);
    bool is_valid() const { return context != nullptr; }

    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
};

} // namespace ov::detail
