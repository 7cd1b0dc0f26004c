// The render-target stack, clears of the bound target, normal maps and the
// normal-map pass. All main thread.

#include "core/display.h"
#include "core/error.h"
#include "core/renderer.h"
#include "draw2d/bitmap.h"
#include "draw2d/clip_rect.h"
#include "draw2d/colour_floats.h"
#include "draw2d/gl2d.h"

#include <algorithm>
#include <string>
#include <vector>

namespace ov {
namespace {

// The bound render targets in binding order; the last one is current, and
// an empty stack means the window.
std::vector<Bitmap*> active_target_stack;
// Every bitmap whose normal_map is set, so destroying a normal map can clear
// the references to it.
std::vector<Bitmap*> normal_map_sources;
bool normal_pass_on = false;
bool normal_pass_transforms_on = false;

// A flat normal pointing out of the screen, with alpha 0.
constexpr float flat_normal_red = 128.0f / detail::colour_channel_max;
constexpr float flat_normal_green = 128.0f / detail::colour_channel_max;
constexpr float flat_normal_blue = 1.0f;
constexpr float flat_normal_alpha = 0.0f;

void report_renderer_message(const std::string& message) {
    if (!message.empty()) {
        detail::set_error(message);
    }
}

void drawing_size_follows_stack() {
    if (active_target_stack.empty()) {
        detail::set_render_target_size(0, 0);
    } else {
        const Bitmap* top = active_target_stack.back();
        detail::set_render_target_size(top->width, top->height);
    }
}

// Clears whatever is bound; a bound target's GPU copy becomes the current one.
void clear_bound(detail::Renderer& renderer, float r, float g, float b, float a) {
    renderer.clear_frame(r, g, b, a);
    if (!active_target_stack.empty()) {
        Bitmap* top = active_target_stack.back();
        top->cpu_newer = false;
        top->gpu_newer = true;
    }
}

} // namespace

bool begin_render_target(Bitmap* target) {
    if (!target || target->render_target == 0) {
        return false;
    }
    if (target->generation != detail::renderer_generation()) {
        detail::forget_ids_of_old_renderer(*target);
        return detail::fail("The render target was made by a display that has been shut down");
    }
    if (target->cpu_newer && !upload_bitmap(target)) {
        return false;
    }
    // A clip rectangle never carries over from one target to another.
    clear_clip_rect();
    detail::Renderer* renderer = detail::active_renderer();
    if (!renderer) {
        return false;
    }
    std::string message;
    if (!renderer->begin_render_target(target->render_target, target->width, target->height, message)) {
        report_renderer_message(message);
        return false;
    }
    detail::set_render_target_size(target->width, target->height);
    active_target_stack.push_back(target);
    target->gpu_newer = true;
    return true;
}

void end_render_target() {
    if (active_target_stack.empty()) {
        return;
    }
    clear_clip_rect();
    // Anything drawn while it was bound is on the GPU only: the next CPU read
    // must download it.
    active_target_stack.back()->gpu_newer = true;
    active_target_stack.pop_back();
    if (detail::Renderer* renderer = detail::active_renderer()) {
        std::string message;
        if (!renderer->end_render_target(message)) {
            report_renderer_message(message);
        }
    }
    drawing_size_follows_stack();
}

void clear_render_target(Colour colour) {
    detail::Renderer* renderer = detail::active_renderer();
    if (!renderer) {
        return;
    }
    const detail::VertexColour c = detail::vertex_colour(colour);
    clear_bound(*renderer, c[0], c[1], c[2], c[3]);
}

void set_normal_map(Bitmap* bitmap, Bitmap* normal_map) {
    if (!bitmap || bitmap == normal_map) {
        return;
    }
    std::erase(normal_map_sources, bitmap);
    bitmap->normal_map = normal_map;
    if (normal_map) {
        normal_map_sources.push_back(bitmap);
    }
}

bool begin_normal_pass(Bitmap* target) {
    if (normal_pass_on || !begin_render_target(target)) {
        return false;
    }
    // begin_render_target succeeded, so a renderer exists and `target` is bound.
    clear_bound(*detail::active_renderer(), flat_normal_red, flat_normal_green, flat_normal_blue, flat_normal_alpha);
    normal_pass_on = true;
    normal_pass_transforms_on = true;
    return true;
}

void end_normal_pass() {
    if (!normal_pass_on) {
        return;
    }
    normal_pass_on = false;
    end_render_target();
}

void set_blend_mode(BlendMode mode) {
    if (detail::Renderer* renderer = detail::active_renderer()) {
        renderer->set_blend_mode(mode);
    }
}

namespace detail {

bool is_active_render_target(const Bitmap* bitmap) {
    return bitmap && !active_target_stack.empty() && active_target_stack.back() == bitmap;
}

bool on_render_target_stack(const Bitmap* bitmap) {
    return std::find(active_target_stack.begin(), active_target_stack.end(), bitmap) != active_target_stack.end();
}

void forget_normal_map_references(Bitmap* bitmap) {
    std::erase_if(normal_map_sources, [bitmap](Bitmap* source) {
        if (source == bitmap) {
            return true;
        }
        if (source->normal_map == bitmap) {
            source->normal_map = nullptr;
            return true;
        }
        return false;
    });
}

void unbind_render_targets() {
    active_target_stack.clear();
    normal_pass_on = false;
    normal_pass_transforms_on = false;
}

bool normal_pass_active() {
    return normal_pass_on;
}

bool normal_pass_transforms() {
    return normal_pass_transforms_on;
}

} // namespace detail
} // namespace ov
