// The 2D module's share of the display: the screen bitmap, the default
// monospace font and the cursor bitmap's drawing, as steps of the display.
// The screen bitmap is defined here so that every program drawing in 2D links
// these steps, also from a static library.

#include "core/display_hooks.h"
#include "core/error.h"
#include "draw2d/bitmap.h"
#include "draw2d/font.h"
#include "draw2d/sprite.h"

#include <filesystem>
#include <string>

namespace ov {

Bitmap* screen = nullptr;

namespace detail {

TTF_Font* ov_default_monospace_font = nullptr;

} // namespace detail

namespace {

constexpr int default_font_size = 12; // points

// The display's failure when the default font did not open, naming every
// file it tried, so that a program run away from its fonts says where to
// put them.
std::string missing_font_message() {
    std::string message = "Unable to load the default monospace font (tried";
    const char* separator = " ";
    for (const std::filesystem::path& candidate : detail::monospace_font_candidates()) {
        message += separator + candidate.string();
        separator = ", ";
    }
    return message + ")";
}

bool open_default_font() {
    detail::ov_default_monospace_font = open_monospace_font(default_font_size);
    if (detail::ov_default_monospace_font == nullptr) {
        detail::set_error(missing_font_message());
        return false;
    }
    return true;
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

// The screen goes with the targets that stood in for it.
void close_screen() {
    detail::unbind_render_targets();
    detail::destroy_screen();
}

const detail::DisplayHookRegistration registration([](detail::DisplayHooks& hooks) {
    hooks.create_screen = detail::initialise_screen;
    hooks.resize_screen = detail::resize_screen;
    hooks.destroy_screen = close_screen;
    hooks.open_default_font = open_default_font;
    hooks.close_default_font = close_default_font;
    hooks.draw_cursor_bitmap = draw_cursor_bitmap;
});

} // namespace
} // namespace ov
