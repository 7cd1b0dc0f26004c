// The process-wide 2D clip rectangle, handed to the renderer's scissor.

#include "draw2d/clip_rect.h"

#include "core/display.h"
#include "core/renderer.h"

#include <algorithm>

namespace ov {
namespace {

bool clip_active = false;
int clip_x = 0;
int clip_y = 0;
int clip_w = 0; // never negative
int clip_h = 0; // never negative

// Hands the stored rectangle and switch to the renderer's scissor.
void send_clip() {
    if (detail::Renderer* renderer = detail::active_renderer()) {
        detail::ClipRect2D rect;
        rect.enabled = clip_active;
        rect.x = static_cast<float>(clip_x);
        rect.y = static_cast<float>(clip_y);
        rect.width = static_cast<float>(clip_w);
        rect.height = static_cast<float>(clip_h);
        renderer->set_clip_rect_2d(rect);
    }
}

} // namespace

void set_clip_rect(int x, int y, int w, int h) {
    clip_active = true;
    clip_x = x;
    clip_y = y;
    clip_w = std::max(w, 0);
    clip_h = std::max(h, 0);
    send_clip();
}

void clear_clip_rect() {
    if (!clip_active) {
        return;
    }
    clip_active = false;
    send_clip();
}

bool get_clip_rect(int* x, int* y, int* w, int* h) {
    if (x) {
        *x = clip_x;
    }
    if (y) {
        *y = clip_y;
    }
    if (w) {
        *w = clip_w;
    }
    if (h) {
        *h = clip_h;
    }
    return clip_active;
}

} // namespace ov
