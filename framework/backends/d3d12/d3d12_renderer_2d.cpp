// D3D12Renderer: the 2D entry points. Clears, blend state and the clip
// rectangle work; vertex drawing needs the built-in 2D pipeline states, which
// this back end does not build yet, so initialise_2d fails with a message and
// every 2D path that needs it stops there: begin_2d and begin_shader_2d
// return false, and submit_2d drops its vertices before they reach a batch.
// The batch therefore stays empty, the one case in which flushing it has
// nothing to draw.

#include "backends/d3d12/d3d12_renderer_object.h"

namespace ov::detail {
namespace {

const char* const no_2d_pipelines = "The D3D12 back end cannot draw 2D geometry yet: its 2D pipelines are not built.";

} // namespace

bool D3D12Renderer::initialise_2d() {
    if (ready_2d) return true;
    shutdown_2d_pending = false;
    message = no_2d_pipelines;
    return false;
}

void D3D12Renderer::shutdown_2d() {
    if (context.frame_open) {
        flush_2d();
        shutdown_2d_pending = true;
        return;
    }
    ready_2d = false;
    shutdown_2d_pending = false;
}

bool D3D12Renderer::begin_2d(std::int32_t, std::int32_t) {
    return initialise_2d();
}

bool D3D12Renderer::begin_shader_2d(std::uint32_t, std::int32_t width, std::int32_t height) {
    return width >= 1 && height >= 1 && initialise_2d();
}

void D3D12Renderer::set_premultiplied_alpha(bool on) {
    if (on == premultiplied_alpha) return;
    flush_2d();
    premultiplied_alpha = on;
}

void D3D12Renderer::set_blend_mode(BlendMode mode) {
    if (mode == blend_mode) return;
    flush_2d();
    blend_mode = mode;
}

bool D3D12Renderer::clear_frame(float r, float g, float b, float a) {
    if (!open_frame() || (active_target != 0 && !bind_active_render_target())) return false;
    flush_2d();
    if (active_target == 0) {
        context.clear(r, g, b, a);
        return true;
    }
    const auto target = render_targets.find(active_target);
    if (target == render_targets.end()) return false;
    context.flush_pending();
    const float colour[4] = {r, g, b, a};
    context.command_list->ClearRenderTargetView(cpu_slot(rtv_heap.Get(), target->second.rtv_slot, rtv_increment),
                                                colour, 0, nullptr);
    return true;
}

void D3D12Renderer::submit_2d(PrimitiveType, const Vertex2D* vertices, std::int32_t count, std::uint32_t) {
    if (vertices == nullptr || count < 1) return;
    // Without 2D pipelines the vertices are dropped here, as for any failed
    // 2D set-up; initialise_2d has left the reason in the message.
    initialise_2d();
}

void D3D12Renderer::flush_2d() {
    // Nothing to draw: no submission reaches the batch until 2D set-up can
    // succeed (see submit_2d).
}

void D3D12Renderer::set_clip_rect_2d(const ClipRect2D& rect) {
    flush_2d();
    clip = rect;
    if (!rect.enabled && context.frame_open && width_2d >= 1) {
        context.flush_pending();
        const CD3DX12_RECT scissor(0, 0, width_2d, height_2d);
        context.command_list->RSSetScissorRects(1, &scissor);
    }
}

} // namespace ov::detail
