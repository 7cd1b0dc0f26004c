#pragma once
// The display: the one window, the one renderer and the display's sizes.
// Chooses the render back end, opens the window in a display mode, reacts to
// resizes, switches full screen and vertical sync, shows the system cursor or
// draws a cursor bitmap, presents frames and tears everything down again.
// Everything here is main-thread only.

#include <cstdint>
#include <string>

struct SDL_Window;

namespace ov {

struct Bitmap;
class Event;

enum class GraphicsBackend : int {
    OpenGL = 0,
    Vulkan = 1,
    D3D12 = 2,
};

// Back-end selection. The choice can change only while no display is open.
bool set_graphics_backend(GraphicsBackend backend);
// Accepts only "--gl", "--vulkan" and "--d3d12" after the program name (the
// last wins); anything else is reported on standard error and refused.
bool configure_graphics_backend_from_args(int argc, char** argv);
bool graphics_backend_available(GraphicsBackend backend);
GraphicsBackend graphics_backend();
// "OpenGL", "Vulkan", "D3D12", or "Unknown".
std::string graphics_backend_name();

// Opens the display: mode 1 is a w x h window, mode 2 desktop full screen
// (w = h = 0 takes the desktop size). A positive logical size replaces the
// window size as the virtual screen size, each dimension on its own.
bool set_gfx_mode(int mode, int w, int h, int logical_w, int logical_h);
// Whether the last set_gfx_mode failed in the graphics driver: no window could
// be made for the back end, or its API refused the device (for Vulkan also
// the instance). False after any other failure, such as a missing shader or
// font file, and after success.
bool graphics_driver_failed();
// Closes everything; safe when nothing is open. The two are the same.
void display_shutdown();
void shutdown();
// Acts only on window-size changes.
void display_handle_event(const Event& event);
SDL_Window* get_window();
// The renderer's native context (the OpenGL context for OpenGL), or null.
void* get_gl_context();

// The current drawing size: the bound render target's where positive, else
// the virtual screen size.
int screen_width();
int screen_height();
int virtual_screen_width();
int virtual_screen_height();

void set_window_title(const char* title);
void reset_window_icon();
bool set_fullscreen(bool on);
bool is_fullscreen();
bool toggle_fullscreen();
bool set_vsync(bool on);
// Whether vertical sync is on and paces the frames: false once the presents
// are seen not to wait for the refresh (a virtual X server, a driver that
// ignores the request), so that set_fps's pacing takes over.
bool get_vsync();
void restore_window_viewport();

// Clears whatever is bound (screen or render target).
void clear_to_colour(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
// Draws the cursor bitmap when the mouse is shown, then presents the frame.
void show_video_bitmap();
// Blocks until the GPU has finished the submitted work.
void wait_for_graphics();

void show_mouse();
void hide_mouse();
// Null removes the cursor bitmap; (hot_x, hot_y) is its hot spot.
void set_mouse_bitmap(Bitmap* bitmap, int hot_x, int hot_y);

namespace detail {

class Renderer;

// The owned renderer; null while no display is open.
Renderer* active_renderer();
// How many times the display has been shut down; ids of an older generation
// mean nothing to the current renderer.
int display_generation();
// The display generation in which the active renderer was made, or -1 without
// one. Resource ids recorded with another value belong to another renderer.
// Unlike display_generation() it does not move while the display shuts down,
// so resources released during the shutdown still reach their own renderer.
int renderer_generation();
// `id` when it was recorded in `generation` of the active renderer, else 0,
// which every back end refuses.
std::uint32_t id_of_current_renderer(int generation, std::uint32_t id);

// Sets `rgba` (w x h RGBA8 pixels, red byte first) as the window icon; false
// without a window or, with SDL's message in the last error, when SDL cannot
// wrap them.
bool apply_window_icon(const std::uint8_t* rgba, int w, int h);

// Render-target binding reports its size here; 0, 0 for the screen.
void set_render_target_size(int w, int h);
void set_screen_offset(float x, float y);
float screen_offset_x();
float screen_offset_y();

Bitmap* mouse_bitmap();
// Shows the system cursor exactly when the mouse is meant to be shown and no
// cursor bitmap is set.
void refresh_mouse_cursor();
// Draws the cursor bitmap at the mouse position through the 2D module.
void draw_mouse_cursor();

} // namespace detail
} // namespace ov
