// ov::PingPongBuffer, ov::ScreenFade and the textured-quad submission that
// the effects draw with.

#include "scene3d/graphics_fx.h"

#include "core/display.h"
#include "core/renderer.h"
#include "draw2d/draw.h"
#include "draw2d/gl2d.h"
#include "scene3d/graphics_fx_quad.h"

#include <cstdint>

namespace ov {
namespace {

// Any numeric mode code above the named ones is drawn as a triangle fan.
constexpr unsigned quad_mode_code = 6;

} // namespace

PingPongBuffer::~PingPongBuffer() {
    destroy_targets();
}

// Leaves width_, height_ and index_ alone; initialise() and shutdown() set those themselves.
void PingPongBuffer::destroy_targets() {
    for (Bitmap*& bitmap : bitmaps_) {
        destroy_bitmap(bitmap);
        bitmap = nullptr;
    }
    // Neither pointer owns anything. After begin() or advance() they can point at a bitmap just
    // destroyed, so they are cleared with it.
    source_ = nullptr;
    target_ = nullptr;
}

void PingPongBuffer::initialise(int width, int height) {
    destroy_targets();
    width_ = width;
    height_ = height;
    index_ = 0;
    bitmaps_[0] = create_render_target(width, height);
    bitmaps_[1] = create_render_target(width, height);
    // One target may exist without the other. shutdown() frees it and zeroes the size, so valid()
    // stays false.
    if (!bitmaps_[0] || !bitmaps_[1]) {
        shutdown();
        return;
    }
    target_ = bitmaps_[0];
}

void PingPongBuffer::shutdown() {
    destroy_targets();
    width_ = 0;
    height_ = 0;
    index_ = 0;
}

bool PingPongBuffer::valid() const {
    return bitmaps_[0] && bitmaps_[1] && width_ > 0 && height_ > 0;
}

// The targets alternate: begin(a) returns bitmaps_[0], advance() makes that the source, and
// passing it to the next begin() returns bitmaps_[1], so a pass does not read the bitmap it draws
// into.
Bitmap* PingPongBuffer::begin(Bitmap* input) {
    if (!valid()) return nullptr;
    target_ = bitmaps_[index_];
    index_ = 1 - index_;
    source_ = input;
    return target_;
}

// Leaves index_ alone, since only begin() flips it; a repeated call returns the same bitmap.
Bitmap* PingPongBuffer::advance() {
    if (!valid() || !target_) return nullptr;
    source_ = target_;
    return source_;
}

void ScreenFade::apply() const {
    if (colour_.a == 0) return;
    rectfill(screen, 0.0f, 0.0f, static_cast<float>(screen_width()), static_cast<float>(screen_height()), colour_);
}

namespace detail {

bool texture_rows_bottom_up(const Bitmap& bitmap) {
    return bitmap.render_target != 0 && graphics_backend() == GraphicsBackend::OpenGL;
}

// With flip_v the top edge samples v = 1 and the bottom edge v = 0.
void submit_fullscreen_quad(int x, int y, int width, int height, std::uint32_t texture, bool flip_v,
                            bool premultiplied) {
    // The far edges are summed in 64 bits, so no size can overflow them.
    const TexturedQuad quad =
        textured_quad(static_cast<float>(x), static_cast<float>(y), static_cast<float>(std::int64_t{x} + width),
                      static_cast<float>(std::int64_t{y} + height), flip_v ? 1.0f : 0.0f);
    // Set on every call, true or false, so the previous quad's choice does not carry over into
    // this one.
    if (Renderer* r = active_renderer()) r->set_premultiplied_alpha(premultiplied);
    gl2d_submit(quad_mode_code, quad.data(), textured_quad_vertices, texture);
}

} // namespace detail
} // namespace ov
