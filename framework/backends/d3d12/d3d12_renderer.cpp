// D3D12Renderer: the factory, window set-up, frames, presentation, idle
// waits, resize and shutdown. The other sections of the class are the
// d3d12_* files beside this one: descriptor heaps and the constant ring,
// textures, render targets, 2D, programs, storage, meshes.
//
// One frame is in flight at a time: a recording operation opens the frame on
// the context when none is open, and present closes it, submits it and waits
// for the GPU. Objects destroyed while a frame is open are retired and
// released after that frame's present.

#include "backends/d3d12/d3d12_renderer.h"

#include "backends/d3d12/d3d12_renderer_object.h"
#include "backends/d3d12/d3d12_trace.h"

#include <SDL.h>

namespace ov::detail {
namespace {

// SDL's resizable-window flag; the swap chain needs no other.
constexpr std::uint32_t d3d12_window_flags = SDL_WINDOW_RESIZABLE;
// Presents of the process that write their three trace lines.
constexpr std::int32_t traced_present_limit = 3;

const char* const frame_failure = "Unable to begin the D3D12 frame.";

} // namespace

std::unique_ptr<Renderer> create_d3d12_renderer() {
    return std::make_unique<D3D12Renderer>();
}

void D3D12Renderer::configure_window() {}

std::uint32_t D3D12Renderer::window_flags() const {
    return d3d12_window_flags;
}

bool D3D12Renderer::initialise(SDL_Window* new_window, std::string& error) {
    window = new_window;
    // Installed before the device exists, so a crash inside its creation is
    // reported too.
    if (trace_requested()) {
        SetUnhandledExceptionFilter(trace_crash_filter);
    }
    // Heaps, rings and pipelines are made on first use.
    return context.initialise(new_window, error);
}

void D3D12Renderer::shutdown() {
    gui_backend_shutdown();
    if (context.frame_open) {
        flush_2d();
        context.present(vsync);
    } else {
        context.wait_idle();
    }
    release_programs();
    image_restores.clear();
    // The white texture goes with the 2D pipelines, before the table is emptied.
    shutdown_2d();
    release_mesh_drawing();
    for (auto& [id, mesh] : meshes) {
        release_mesh(mesh);
    }
    meshes.clear();
    instance_buffers.clear();
    for (auto& [id, texture] : textures) {
        release_texture(texture);
    }
    textures.clear();
    for (auto& [id, target] : render_targets) {
        target.depth.Reset();
        target.msaa_colour.Reset();
    }
    release_retired();
    storage_buffers.clear();
    storage_buffer_bindings.fill(0);
    texture_units.fill(0);
    storage_image_units.fill(0);
    if (constant_ring.buffer) {
        constant_ring.buffer->Unmap(0, nullptr);
    }
    constant_ring = ConstantRing{};
    release_kept_frame();

    sampler_heap.Reset();
    shader_heap.Reset();
    cpu_sampler_heap.Reset();
    cpu_srv_heap.Reset();
    rtv_heap.Reset();
    dsv_heap.Reset();
    sampler_cache.clear();
    render_targets.clear();
    target_stack.clear();
    active_target = 0;
    // The slots belong to the heaps just released: a later initialise starts
    // its new heaps from slot 0.
    free_srv_slots.clear();
    free_rtv_slots.clear();
    free_dsv_slots.clear();
    srv_slots_used = 0;
    rtv_slots_used = 0;
    dsv_slots_used = 0;

    context.shutdown();
    window = nullptr;
}

bool D3D12Renderer::resize(std::int32_t width, std::int32_t height, std::string& error) {
    flush_2d();
    // The context presents an open frame itself, without keeping its picture,
    // and the back buffers change size: the kept picture is no longer the
    // last one shown.
    kept_frame.valid = false;
    return context.resize(width, height, error);
}

bool D3D12Renderer::set_vsync(bool on) {
    vsync = on;
    return true;
}

bool D3D12Renderer::vsync_active() const {
    return vsync;
}

void D3D12Renderer::present() {
    const bool traced = traced_presents < traced_present_limit;
    const std::int32_t present_number = traced_presents;

    flush_2d();
    if (traced) trace("present %d: suspend render target", present_number);
    suspend_active_target();
    keep_presented_frame();
    if (traced) {
        trace("present %d: submit and flip", present_number);
        context.present(vsync);
        ++traced_presents;
        trace("present %d: done", present_number);
    } else {
        context.present(vsync);
    }
    release_retired();
    if (shutdown_2d_pending) {
        shutdown_2d();
    }
}

void D3D12Renderer::wait_idle() {
    if (context.frame_open) {
        present();
    } else {
        context.wait_idle();
    }
}

bool D3D12Renderer::begin_frame(std::string& error) {
    // Only this explicit begin restarts the count of direct mesh draws, not
    // the implicit opens of recording operations.
    direct_draws = 0;
    if (!context.frame_open && !context.begin_frame()) {
        error = frame_failure;
        return false;
    }
    return true;
}

bool D3D12Renderer::end_frame(std::string&) {
    if (context.frame_open) present();
    return true;
}

void* D3D12Renderer::native_context() const {
    return nullptr;
}

bool D3D12Renderer::open_frame() {
    if (context.frame_open) return true;
    if (context.begin_frame()) return true;
    message = frame_failure;
    return false;
}

void D3D12Renderer::release_retired() {
    for (Texture& texture : retired_textures) {
        release_texture(texture);
    }
    retired_textures.clear();
    retired_objects.clear();
}

void D3D12Renderer::present_open_frame() {
    flush_2d();
    if (!context.frame_open) return;
    keep_presented_frame();
    context.present(vsync);
    release_retired();
}

bool D3D12Renderer::finish_gpu_work() {
    flush_2d();
    if (context.frame_open) present();
    return context.wait_idle();
}

bool D3D12Renderer::submit_recorded_work() {
    if (!context.frame_open) return true;
    flush_2d();
    if (!context.execute_with(nullptr, 0)) return false;
    // The reopened main list has lost every binding; drawing continues where
    // it was going.
    if (active_target != 0) {
        bind_active_render_target();
        return true;
    }
    context.bind_backbuffer();
    if (width_2d > 0 && height_2d > 0) {
        const CD3DX12_VIEWPORT viewport(0.0f, 0.0f, static_cast<float>(width_2d), static_cast<float>(height_2d));
        const CD3DX12_RECT scissor(0, 0, width_2d, height_2d);
        context.command_list->RSSetViewports(1, &viewport);
        context.command_list->RSSetScissorRects(1, &scissor);
    }
    return true;
}

std::uint64_t D3D12Renderer::pipelines_created() const {
    return pipelines_created_count;
}

} // namespace ov::detail
