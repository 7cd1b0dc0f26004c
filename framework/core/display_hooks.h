#pragma once
// The steps that the modules above core add to the display's life: opening,
// following a resize, drawing over the finished frame, the end of a frame and
// the shutdown. Core names every step and calls them in its own fixed order,
// whatever order the modules fill them in; a step left empty is skipped.
//
// Each module fills its steps from a DisplayHookRegistration in the file that
// holds the state the steps serve (the screen bitmap, the loader pool, the
// instance-buffer pool), so a program linked with that state, also from a
// static library, always has its steps, and one linked without it has no
// state to serve. Main thread.

#include <type_traits>

namespace ov {

struct Bitmap;

namespace detail {

struct DisplayHooks {
    // Asynchronous loading: joins the loaders at shutdown, before anything
    // they might feed goes away; hands decoded loads to the renderer at the
    // end of every frame.
    void (*stop_loaders)() = nullptr;
    void (*upload_loads)() = nullptr;

    // 2D drawing: the screen bitmap follows the virtual screen size from
    // opening to shutdown.
    void (*create_screen)(int virtual_width, int virtual_height) = nullptr;
    void (*resize_screen)(int virtual_width, int virtual_height) = nullptr;
    void (*destroy_screen)() = nullptr;
    // The default monospace font: opened last when the display opens (false,
    // with the reason in the last error, fails the opening), closed while the
    // font library still runs.
    bool (*open_default_font)() = nullptr;
    void (*close_default_font)() = nullptr;
    // Draws the cursor bitmap with its top-left corner at (x, y) over the
    // finished frame.
    void (*draw_cursor_bitmap)(Bitmap* bitmap, float x, float y) = nullptr;

    // 3D drawing: the per-frame pool of transient instance buffers is
    // recycled at the end of every frame and released while the renderer
    // still exists.
    void (*recycle_instance_buffers)() = nullptr;
    void (*release_instance_buffers)() = nullptr;
};

// The one table of steps, filled at static initialisation.
DisplayHooks& display_hooks();

// Runs a step when a module has filled it in.
template <typename... Args>
void run_hook(void (*hook)(Args...), std::type_identity_t<Args>... args) {
    if (hook != nullptr) {
        hook(args...);
    }
}

// Fills a module's steps in the table; made at namespace scope.
struct DisplayHookRegistration {
    explicit DisplayHookRegistration(void (*fill)(DisplayHooks&)) { fill(display_hooks()); }
};

} // namespace detail
} // namespace ov
