/*
 * Creates a GL context for an SDL window, loads the GL functions through GLEW and accepts the
 * context only if it offers OpenGL 4.3. initialise() stores the window and context that the later
 * calls use, and goes through shutdown() if loading or the version check fails. The window is
 * borrowed: it is forgotten here, not destroyed.
 */
#include "backends/gl/gl_context.h"

#include <GL/glew.h>

namespace ov::detail {
namespace {

constexpr int required_major_version = 4;
constexpr int required_minor_version = 3;
constexpr int depth_bits = 24;
constexpr int stencil_bits = 8;

} // namespace

GLContext::~GLContext() {
    // shutdown() nulls the context, so it is not deleted twice.
    if (context) SDL_GL_DeleteContext(context);
}

void GLContext::configure_window_attributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, required_major_version);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, required_minor_version);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth_bits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencil_bits);
}

bool GLContext::initialise(SDL_Window* target, std::string& err) {
    window = target;
    context = SDL_GL_CreateContext(window);
    if (!context) {
        err = SDL_GetError();
        window = nullptr;
        return false;
    }

    // Must be set before glewInit(), which reads it when deciding which entry points to load.
    glewExperimental = GL_TRUE;
    const GLenum code = glewInit();
    // Debian's GLEW is built for GLX only: under EGL it loads every GL entry
    // point and then fails its GLX step with this code, which is harmless.
    if (code != GLEW_OK && code != GLEW_ERROR_NO_GLX_DISPLAY) {
        err = reinterpret_cast<const char*>(glewGetErrorString(code));
    } else if (GLEW_VERSION_4_3) {
        // Drop errors the loader left behind so the first real check is ours.
        while (glGetError() != GL_NO_ERROR) {}
        return true;
    } else {
        const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        err = std::string("OpenGL 4.3 is required; the active driver provides ") +
              (version ? version : "an unknown version") + ".";
    }
    // Runs after `err` is built, because the version string can only be read while the context
    // exists.
    shutdown();
    return false;
}

void GLContext::shutdown() {
    if (context) SDL_GL_DeleteContext(context);
    context = nullptr;
    window = nullptr;
}

bool GLContext::resize(int width, int height, std::string& err) {
    if (!context || width <= 0 || height <= 0) {
        err = "Invalid OpenGL viewport dimensions.";
        return false;
    }
    glViewport(0, 0, width, height);
    return true;
}

bool GLContext::set_vsync(bool on) {
    // SDL returns 0 on success, so false means no context or a refused interval.
    return context && SDL_GL_SetSwapInterval(on ? 1 : 0) == 0;
}

bool GLContext::vsync_active() const {
    // Adaptive sync, which SDL reports as -1, also counts as active.
    return context && SDL_GL_GetSwapInterval() != 0;
}

void GLContext::present() {
    if (window) SDL_GL_SwapWindow(window);
}

void GLContext::clear(float r, float g, float b, float a) {
    // The clear colour stays set afterwards. The scissor test and colour mask, if active, limit
    // what the clear reaches.
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
}

} // namespace ov::detail
