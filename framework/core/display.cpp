#include "core/display.h"

#include "core/colour_channel.h"
#include "core/display_hooks.h"
#include "core/error.h"
#include "core/event.h"
#include "core/heap_reuse.h"
#include "core/icon_data.h"
#include "core/input.h"
#include "core/parallel_record.h"
#include "core/refresh_watch.h"
#include "core/renderer.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace ov {
namespace {

// Direct3D 12 exists only on Windows; elsewhere OpenGL is the default.
#ifdef _WIN32
constexpr GraphicsBackend default_backend = GraphicsBackend::D3D12;
#else
constexpr GraphicsBackend default_backend = GraphicsBackend::OpenGL;
#endif

constexpr int mode_windowed = 1;
constexpr int mode_desktop_fullscreen = 2;
constexpr const char* window_title = "orvane";

GraphicsBackend selected_backend = default_backend;
std::unique_ptr<detail::Renderer> renderer;
SDL_Window* window = nullptr;
int width = 0;
int height = 0;
int logicalWidth = 0;
int logicalHeight = 0;
int renderTargetWidth = 0;
int renderTargetHeight = 0;
float screenOffsetX = 0.0f;
float screenOffsetY = 0.0f;
bool ttfInitialized = false;
bool mouseVisible = true;
Bitmap* cursorBitmap = nullptr;
int cursorOffsetX = 0;
int cursorOffsetY = 0;
int shutdown_count = 0;
// The display generation the active renderer was made in; its ids belong to it.
int renderer_made_in = -1;
// Whether the open display's presents wait for the refresh: vertical sync is
// reported only while they do.
detail::RefreshWatch refresh_watch;
// Whether the last opening failed for want of the back end's driver.
bool driver_failed = false;

std::uint64_t steady_ns() {
    const auto since_epoch = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

// The window's refresh rate in Hz, 0 when the display does not say.
int refresh_rate() {
    SDL_DisplayMode mode{};
    return window != nullptr && SDL_GetWindowDisplayMode(window, &mode) == 0 ? mode.refresh_rate : 0;
}

bool is_known_backend(GraphicsBackend backend) {
    const int value = static_cast<int>(backend);
    return value >= static_cast<int>(GraphicsBackend::OpenGL) && value <= static_cast<int>(GraphicsBackend::D3D12);
}

// Wraps RGBA8 pixels (red byte first) as an SDL surface without copying them.
SDL_Surface* wrap_rgba(const std::uint8_t* rgba, int w, int h) {
    constexpr int bytes_per_pixel = 4;
    constexpr int bits_per_pixel = bytes_per_pixel * 8;
    return SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(rgba), w, h, bits_per_pixel,
                                              w * bytes_per_pixel, SDL_PIXELFORMAT_ABGR8888);
}

// SDL copies the icon, so the wrapping surface can go at once. Without a
// surface the window keeps the icon it had.
bool apply_icon(const std::uint8_t* rgba, int w, int h) {
    SDL_Surface* surface = wrap_rgba(rgba, w, h);
    if (surface == nullptr) {
        return false;
    }
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
    return true;
}

void apply_default_icon() {
    apply_icon(detail::default_icon_rgba.data(), detail::default_icon_size, detail::default_icon_size);
}

void read_window_size() {
    SDL_GetWindowSize(window, &width, &height);
}

// The renderer and the screen bitmap follow the window's current size. A
// failed resize leaves its message (when it has one) but changes nothing
// else: the sizes and the screen bitmap follow the window regardless.
void follow_window_size() {
    if (renderer) {
        std::string message;
        if (!renderer->resize(width, height, message) && !message.empty()) {
            detail::set_error(message);
        }
    }
    detail::run_hook(detail::display_hooks().resize_screen, virtual_screen_width(), virtual_screen_height());
}

// Deletes the renderer after clearing the registration, so that its
// destructor already sees no active renderer.
void delete_renderer() {
    std::unique_ptr<detail::Renderer> doomed = std::move(renderer);
    doomed.reset();
}

void quit_font_library() {
    if (ttfInitialized) {
        TTF_Quit();
        ttfInitialized = false;
    }
}

// The last steps of closing the display, also of undoing a failed opening:
// renderer, window, font library and SDL, in that order, and the sizes reset.
void close_renderer_window_and_sdl() {
    if (renderer) {
        renderer->shutdown();
        delete_renderer();
    }
    if (window != nullptr) {
        SDL_DestroyWindow(window);
        window = nullptr;
    }
    quit_font_library();
    width = height = logicalWidth = logicalHeight = 0;
    renderTargetWidth = renderTargetHeight = 0;
    SDL_Quit();
}

// Undoes a display opening that failed after the font library started.
bool abandon_opening() {
    close_renderer_window_and_sdl();
    return false;
}

bool fail_with_sdl_error_and_quit() {
    detail::set_error(SDL_GetError());
    SDL_Quit();
    return false;
}

bool valid_mode(int mode, int w, int h) {
    return (mode == mode_windowed || mode == mode_desktop_fullscreen) && w >= 1 && h >= 1;
}

} // namespace

bool set_graphics_backend(GraphicsBackend backend) {
    if (window != nullptr) {
        return detail::fail("Graphics backend cannot change while the display is active");
    }
    // Negative values are refused like values above the last back end.
    if (!is_known_backend(backend)) {
        return detail::fail("Unknown graphics backend value " + std::to_string(static_cast<int>(backend)) +
                            ": expected OpenGL (0), Vulkan (1) or D3D12 (2)");
    }
    selected_backend = backend;
    return true;
}

bool configure_graphics_backend_from_args(int argc, char** argv) {
    GraphicsBackend chosen = default_backend;
    for (int i = 1; argv != nullptr && i < argc; ++i) {
        if (argv[i] == nullptr) {
            continue;
        }
        const std::string argument = argv[i];
        if (argument == "--gl") {
            chosen = GraphicsBackend::OpenGL;
        } else if (argument == "--vulkan") {
            chosen = GraphicsBackend::Vulkan;
        } else if (argument == "--d3d12") {
            chosen = GraphicsBackend::D3D12;
        } else {
            std::fprintf(stderr, "Unknown graphics backend argument: %s\n", argv[i]);
            return false;
        }
    }
    if (!set_graphics_backend(chosen)) {
        std::fprintf(stderr, "%s\n", last_error().c_str());
        return false;
    }
    return true;
}

bool graphics_backend_available(GraphicsBackend backend) {
    return is_known_backend(backend);
}

GraphicsBackend graphics_backend() {
    return selected_backend;
}

std::string graphics_backend_name() {
    switch (selected_backend) {
    case GraphicsBackend::OpenGL:
        return "OpenGL";
    case GraphicsBackend::Vulkan:
        return "Vulkan";
    case GraphicsBackend::D3D12:
        return "D3D12";
    }
    return "Unknown";
}

bool set_gfx_mode(int mode, int w, int h, int logical_w, int logical_h) {
    const bool desktop_request = mode == mode_desktop_fullscreen && w == 0 && h == 0;
    if (!desktop_request && !valid_mode(mode, w, h)) {
        return detail::fail("Invalid graphics mode or dimensions");
    }
    display_shutdown();
    detail::keep_freed_heap_for_reuse();
    refresh_watch.restart();
    driver_failed = false;

    SDL_SetMainReady();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        return fail_with_sdl_error_and_quit();
    }
    if (desktop_request) {
        SDL_DisplayMode desktop;
        if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) {
            return fail_with_sdl_error_and_quit();
        }
        w = desktop.w;
        h = desktop.h;
    }
    if (TTF_Init() != 0) {
        return fail_with_sdl_error_and_quit();
    }
    ttfInitialized = true;

    renderer = detail::create_renderer(selected_backend);
    renderer_made_in = shutdown_count;
    if (!renderer) {
        detail::set_error("Requested graphics backend is not implemented");
        return abandon_opening();
    }
    renderer->configure_window();
    std::uint32_t flags = renderer->window_flags();
    if (mode == mode_desktop_fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    window = SDL_CreateWindow(window_title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (window == nullptr) {
        // The back end's flags make SDL load its library (Vulkan's loader, OpenGL's).
        driver_failed = true;
        detail::set_error(SDL_GetError());
        return abandon_opening();
    }
    apply_default_icon();

    // Each operation gets its own empty message: a note that initialise left
    // on success must not pass for resize's failure.
    std::string initialise_message;
    if (!renderer->initialise(window, initialise_message)) {
        driver_failed = renderer->device_refused();
        detail::set_error(initialise_message);
        return abandon_opening();
    }
    read_window_size();
    logicalWidth = std::max(logical_w, 0);
    logicalHeight = std::max(logical_h, 0);
    std::string resize_message;
    if (!renderer->resize(width, height, resize_message)) {
        detail::set_error(resize_message);
        return abandon_opening();
    }
    const detail::DisplayHooks& hooks = detail::display_hooks();
    detail::run_hook(hooks.create_screen, virtual_screen_width(), virtual_screen_height());
    detail::refresh_mouse_cursor();

    // The font step words its own failure: it knows where it looked.
    if (hooks.open_default_font != nullptr && !hooks.open_default_font()) {
        display_shutdown();
        return false;
    }
    return true;
}

void display_shutdown() {
    ++shutdown_count;
    if (renderer) {
        renderer->wait_idle();
    }
    const detail::DisplayHooks& hooks = detail::display_hooks();
    // Workers are joined before the renderer they might feed goes away.
    detail::run_hook(hooks.stop_loaders);
    detail::parallel_record_shutdown();
    if (ttfInitialized) {
        detail::run_hook(hooks.close_default_font);
    }
    detail::run_hook(hooks.destroy_screen);
    if (renderer) {
        detail::run_hook(hooks.release_instance_buffers);
    }
    close_renderer_window_and_sdl();
}

void shutdown() {
    display_shutdown();
}

void display_handle_event(const Event& event) {
    if (event.type() != Event::Type::WindowSizeChanged) {
        return;
    }
    width = event.window_width();
    height = event.window_height();
    follow_window_size();
}

SDL_Window* get_window() {
    return window;
}

void* get_gl_context() {
    return renderer ? renderer->native_context() : nullptr;
}

int virtual_screen_width() {
    return logicalWidth > 0 ? logicalWidth : width;
}

int virtual_screen_height() {
    return logicalHeight > 0 ? logicalHeight : height;
}

int screen_width() {
    return renderTargetWidth > 0 ? renderTargetWidth : virtual_screen_width();
}

int screen_height() {
    return renderTargetHeight > 0 ? renderTargetHeight : virtual_screen_height();
}

void set_window_title(const char* title) {
    if (title == nullptr || window == nullptr) {
        return;
    }
    SDL_SetWindowTitle(window, title);
}

void reset_window_icon() {
    if (window != nullptr) {
        apply_default_icon();
    }
}

bool set_fullscreen(bool on) {
    if (window == nullptr) {
        return false;
    }
    if (SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        return false;
    }
    read_window_size();
    follow_window_size();
    return true;
}

bool is_fullscreen() {
    return window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
}

bool toggle_fullscreen() {
    return window != nullptr && set_fullscreen(!is_fullscreen());
}

bool graphics_driver_failed() {
    return driver_failed;
}

bool set_vsync(bool on) {
    refresh_watch.restart();
    return renderer && renderer->set_vsync(on);
}

bool get_vsync() {
    return renderer && renderer->vsync_active() && refresh_watch.presents_wait();
}

// The OpenGL back end shares its viewport with user GL code, which may leave
// it changed; the others keep their own.
void restore_window_viewport() {
    if (!renderer || selected_backend != GraphicsBackend::OpenGL) {
        return;
    }
    std::string ignored;
    renderer->resize(width, height, ignored);
}

void clear_to_colour(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
    if (!renderer) {
        detail::set_error("No active renderer is available to clear the display");
        return;
    }
    using detail::channel_float;
    renderer->clear_frame(channel_float(r), channel_float(g), channel_float(b), channel_float(a));
}

void show_video_bitmap() {
    if (!renderer) {
        return;
    }
    if (mouseVisible) {
        detail::draw_mouse_cursor();
    }
    refresh_watch.presented(steady_ns(), refresh_rate());
    renderer->present();
}

void wait_for_graphics() {
    if (renderer) {
        renderer->wait_idle();
    }
}

void show_mouse() {
    mouseVisible = true;
    detail::refresh_mouse_cursor();
}

void hide_mouse() {
    mouseVisible = false;
    SDL_ShowCursor(SDL_DISABLE);
}

void set_mouse_bitmap(Bitmap* bitmap, int hot_x, int hot_y) {
    cursorBitmap = bitmap;
    cursorOffsetX = hot_x;
    cursorOffsetY = hot_y;
    detail::refresh_mouse_cursor();
}

namespace detail {

Renderer* active_renderer() {
    return renderer.get();
}

int display_generation() {
    return shutdown_count;
}

std::uint32_t id_of_current_renderer(int generation, std::uint32_t id) {
    return generation == renderer_generation() ? id : 0;
}

int renderer_generation() {
    return renderer ? renderer_made_in : -1;
}

bool apply_window_icon(const std::uint8_t* rgba, int w, int h) {
    if (window == nullptr) {
        return false;
    }
    const bool applied = apply_icon(rgba, w, h);
    if (!applied) {
        set_error(SDL_GetError());
    }
    return applied;
}

void set_render_target_size(int w, int h) {
    renderTargetWidth = w;
    renderTargetHeight = h;
}

void set_screen_offset(float x, float y) {
    screenOffsetX = x;
    screenOffsetY = y;
}

float screen_offset_x() {
    return screenOffsetX;
}

float screen_offset_y() {
    return screenOffsetY;
}

Bitmap* mouse_bitmap() {
    return cursorBitmap;
}

void refresh_mouse_cursor() {
    SDL_ShowCursor(mouseVisible && cursorBitmap == nullptr ? SDL_ENABLE : SDL_DISABLE);
}

void draw_mouse_cursor() {
    if (cursorBitmap == nullptr) {
        return;
    }
    run_hook(display_hooks().draw_cursor_bitmap, cursorBitmap,
             static_cast<float>(mouse_x()) - static_cast<float>(cursorOffsetX),
             static_cast<float>(mouse_y()) - static_cast<float>(cursorOffsetY));
}

} // namespace detail
} // namespace ov
