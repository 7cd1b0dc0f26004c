// The 2D module's share of the display: the screen bitmap, the default
// monospace font and the cursor bitmap's drawing, as steps of the display.
// The screen bitmap is defined here so that every program drawing in 2D links
// these steps, also from a static library.

#include "core/display_hooks.h"
#include "draw2d/bitmap.h"
#include "draw2d/font.h"
#include "draw2d/sprite.h"

namespace ov {

Bitmap* screen = nullptr;

namespace detail {

TTF_Font* ov_default_monospace_font = nullptr;

} // namespace detail

namespace {

constexpr int default_font_size = 12; // points

bool open_default_font() {
    detail::ov_default_monospace_font = open_monospace_font(default_font_size);
    return detail::ov_default_monospace_font != nullptr;
}

void close_default_font() {
    if (detail::ov_default_monospace_font != nullptr) {
        close_font(detail::ov_default_monospace_font);
        detail::ov_default_monospace_font = nullptr;
    }
}

// A cursor bitmap is drawn only when it is an ordinary image: the screen and
// render targets are never drawn as a cursor.
void draw_cursor_bitmap(Bitmap* bitmap, float x, float y) {
    if (bitmap->kind == bitmap_kind_screen || bitmap->render_target != 0) {
        return;
    }
    draw_sprite(bitmap, x, y);
}

const detail::DisplayHookRegistration registration([](detail::DisplayHooks& hooks) {
    hooks.create_screen = detail::initialise_screen;
    hooks.resize_screen = detail::resize_screen;
    hooks.destroy_screen = detail::destroy_screen;
    hooks.open_default_font = open_default_font;
    hooks.close_default_font = close_default_font;
    hooks.draw_cursor_bitmap = draw_cursor_bitmap;
});

} // namespace
} // namespace ov
