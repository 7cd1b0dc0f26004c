// D3D12Renderer: window set-up, frames, presentation, idle waits, resize and
// shutdown; the four descriptor heaps with their per-frame transient regions
// and the per-frame constant ring; and the copy of each presented picture.
//
// One frame is in flight at a time: a recording operation opens the frame on
// the context when none is open, and present closes it, submits it and waits
// for the GPU. Objects destroyed while a frame is open are retired and
// released after that frame's present.
//
// Persistent views are written into the CPU heaps first and copied to the
// same index of the shader-visible heaps, so a draw needs no descriptor work
// for them. Per-frame data is bump-allocated from regions that restart when
// the context's frame serial has changed since they were last used.
//
// A flip-discard swap chain may drop a buffer's contents once it is
// presented, so the picture is copied into a read-back buffer on the main
// list just before the frame's Present; reads of the screen return that copy.

#include "backends/d3d12/d3d12_buffers.h"
#include "backends/d3d12/d3d12_renderer_object.h"
#include "backends/d3d12/d3d12_trace.h"
#include "backends/shared/screen_read_back.h"
#include "core/window_read_back.h"

#include <SDL.h>

#include <cstring>

namespace ov::detail {
namespace {

// SDL's resizable-window flag; the swap chain needs no other.
constexpr std::uint32_t d3d12_window_flags = SDL_WINDOW_RESIZABLE;
// Presents of the process that write their three trace lines.
constexpr std::int32_t traced_present_limit = 3;

const char* const frame_failure = "Unable to begin the D3D12 frame.";

// Constant-buffer views start on 256-byte boundaries and are never smaller
// than one 16-byte register.
constexpr std::uint64_t constant_alignment = D3D12_CONSTANT_BUFFER_DATA_PLACEMENT_ALIGNMENT;
constexpr std::uint64_t smallest_constant_block = 16;

const char* const constants_full = "The D3D12 shader constant buffer is full for this frame.";
const char* const descriptors_full = "The D3D12 transient descriptor heap is full for this frame.";

HRESULT create_heap(ID3D12Device* device, D3D12_DESCRIPTOR_HEAP_TYPE type, std::uint32_t count, bool shader_visible,
                    ComPtr<ID3D12DescriptorHeap>& heap) {
    D3D12_DESCRIPTOR_HEAP_DESC desc{};
    desc.Type = type;
    desc.NumDescriptors = count;
    desc.Flags = shader_visible ? D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE : D3D12_DESCRIPTOR_HEAP_FLAG_NONE;
    desc.NodeMask = 0;
    return device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(heap.ReleaseAndGetAddressOf()));
}

constexpr std::uint64_t rgba_bytes = 4;

} // namespace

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
    // Heaps, rings and pipelines are made on first use: a failure here is the device's.
    device_was_refused = !context.initialise(new_window, error);
    return !device_was_refused;
}

bool D3D12Renderer::device_refused() const {
    return device_was_refused;
}

void D3D12Renderer::shutdown() {
    gui_backend_shutdown();
    if (context.frame_open) {
        flush_2d();
        context.present(vsync);
    } else {
        context.wait_idle();
    }
    // The GPU is idle: each section lets go of its objects as a whole. 2D
    // goes before the texture table, as its white texture is one of them; the
    // heaps go last, after everything that wrote views into them, so a later
    // initialise starts its new heaps from slot 0.
    programs = D3D12ProgramObjects{};
    shutdown_2d();
    sky = D3D12SkyObjects{};
    objects_3d = D3D12Objects3D{};
    storage = D3D12StorageObjects{};
    targets = D3D12TargetObjects{};
    textures = D3D12TextureObjects{};
    // The constant ring stays mapped for its life.
    if (device_objects.constant_ring.buffer) device_objects.constant_ring.buffer->Unmap(0, nullptr);
    device_objects = D3D12DeviceObjects{};

    context.shutdown();
    window = nullptr;
}

bool D3D12Renderer::resize(std::int32_t width, std::int32_t height, std::string& error) {
    flush_2d();
    // The context presents an open frame itself, without keeping its picture,
    // and the back buffers change size: the kept picture is no longer the
    // last one shown.
    device_objects.kept_frame.valid = false;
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
    if (objects_2d.shutdown_pending) {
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
    objects_3d.direct_draws = 0;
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
    for (Texture& texture : device_objects.retired_textures) {
        release_texture(texture);
    }
    device_objects.retired_textures.clear();
    device_objects.retired_objects.clear();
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
    if (targets.active != 0) {
        bind_active_render_target();
        return true;
    }
    context.bind_backbuffer();
    if (settings_2d.width_2d > 0 && settings_2d.height_2d > 0) {
        const CD3DX12_VIEWPORT viewport(0.0f, 0.0f, static_cast<float>(settings_2d.width_2d),
                                        static_cast<float>(settings_2d.height_2d));
        const CD3DX12_RECT scissor(0, 0, settings_2d.width_2d, settings_2d.height_2d);
        context.command_list->RSSetViewports(1, &viewport);
        context.command_list->RSSetScissorRects(1, &scissor);
    }
    return true;
}

std::uint64_t D3D12Renderer::pipelines_created() const {
    return pipelines_created_count;
}

ID3D12PipelineState* D3D12Renderer::create_pipeline(const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc,
                                                    ComPtr<ID3D12PipelineState>& slot, const char* failure) {
    if (FAILED(context.device->CreateGraphicsPipelineState(&desc, IID_PPV_ARGS(slot.ReleaseAndGetAddressOf())))) {
        slot.Reset();
        message = failure;
        return nullptr;
    }
    ++pipelines_created_count;
    return slot.Get();
}

bool D3D12Renderer::ensure_descriptor_heaps() {
    D3D12DeviceObjects& heaps = device_objects;
    if (heaps.shader_heap && heaps.sampler_heap && heaps.cpu_srv_heap && heaps.cpu_sampler_heap) return true;
    if (!context.device) return false;
    ID3D12Device* device = context.device;
    ComPtr<ID3D12DescriptorHeap> shader;
    ComPtr<ID3D12DescriptorHeap> samplers;
    ComPtr<ID3D12DescriptorHeap> cpu_srv;
    ComPtr<ID3D12DescriptorHeap> cpu_samplers;
    // In this order; a failure drops the ones this call made.
    if (FAILED(create_heap(device, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, shader_heap_descriptors, true, shader)) ||
        FAILED(create_heap(device, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, sampler_heap_descriptors, true, samplers)) ||
        FAILED(create_heap(device, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, persistent_srv_slots, false, cpu_srv)) ||
        FAILED(create_heap(device, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, cached_sampler_slots, false, cpu_samplers))) {
        return false;
    }
    heaps.shader_heap = shader;
    heaps.sampler_heap = samplers;
    heaps.cpu_srv_heap = cpu_srv;
    heaps.cpu_sampler_heap = cpu_samplers;
    heaps.srv_increment = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    heaps.sampler_increment = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    return true;
}

D3D12_CPU_DESCRIPTOR_HANDLE D3D12Renderer::cpu_slot(ID3D12DescriptorHeap* heap, std::uint32_t slot,
                                                    std::uint32_t increment) const {
    D3D12_CPU_DESCRIPTOR_HANDLE handle = cpu_heap_start(heap);
    handle.ptr += static_cast<SIZE_T>(slot) * increment;
    return handle;
}

D3D12_GPU_DESCRIPTOR_HANDLE D3D12Renderer::gpu_slot(ID3D12DescriptorHeap* heap, std::uint32_t slot,
                                                    std::uint32_t increment) const {
    D3D12_GPU_DESCRIPTOR_HANDLE handle = gpu_heap_start(heap);
    handle.ptr += static_cast<UINT64>(slot) * increment;
    return handle;
}

bool D3D12Renderer::allocate_transient_descriptors(std::uint32_t count, std::uint32_t& first_slot) {
    return take_transient(device_objects.transient_descriptors, transient_srv_slots, persistent_srv_slots, count,
                          first_slot);
}

bool D3D12Renderer::allocate_transient_samplers(std::uint32_t count, std::uint32_t& first_slot) {
    return take_transient(device_objects.transient_samplers, transient_sampler_slots, cached_sampler_slots, count,
                          first_slot);
}

bool D3D12Renderer::take_transient(TransientCursor& cursor, std::uint32_t region, std::uint32_t base,
                                   std::uint32_t count, std::uint32_t& first_slot) {
    if (cursor.frame_serial != context.frame_serial) {
        cursor.frame_serial = context.frame_serial;
        cursor.next = 0;
    }
    if (count > region - cursor.next) {
        message = descriptors_full;
        return false;
    }
    first_slot = base + cursor.next;
    cursor.next += count;
    return true;
}

std::uint64_t D3D12Renderer::allocate_constants(const void* data, std::uint64_t size) {
    ConstantRing& ring = device_objects.constant_ring;
    if (!ring.buffer) {
        if (!context.device) return 0;
        ComPtr<ID3D12Resource> buffer;
        if (FAILED(create_buffer(context.device, D3D12_HEAP_TYPE_UPLOAD, constant_ring_bytes, D3D12_RESOURCE_FLAG_NONE,
                                 D3D12_RESOURCE_STATE_GENERIC_READ, buffer))) {
            return 0;
        }
        const D3D12_RANGE nothing_read{0, 0};
        void* mapped = nullptr;
        if (FAILED(buffer->Map(0, &nothing_read, &mapped)) || mapped == nullptr) return 0;
        ring.buffer = buffer;
        ring.mapped = static_cast<std::uint8_t*>(mapped);
    }
    if (ring.frame_serial != context.frame_serial) {
        ring.frame_serial = context.frame_serial;
        ring.offset = 0;
    }
    // Sizes near 2^64 must not wrap into a small step.
    if (size > constant_ring_bytes) {
        message = constants_full;
        return 0;
    }
    const std::uint64_t block = size < smallest_constant_block ? smallest_constant_block : size;
    const std::uint64_t step = (block + constant_alignment - 1) / constant_alignment * constant_alignment;
    if (step > constant_ring_bytes - ring.offset) {
        message = constants_full;
        return 0;
    }
    std::memcpy(ring.mapped + ring.offset, data, static_cast<std::size_t>(size));
    const std::uint64_t address = ring.buffer->GetGPUVirtualAddress() + ring.offset;
    ring.offset += step;
    return address;
}

void D3D12Renderer::keep_presented_frame() {
    KeptFrame& kept = device_objects.kept_frame;
    if (!context.frame_open) return;
    ID3D12Resource* back_buffer = context.back_buffers[context.back_buffer_index];
    if (back_buffer == nullptr) return;
    const D3D12_RESOURCE_DESC desc = resource_desc(back_buffer);
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
    UINT64 total = 0;
    context.device->GetCopyableFootprints(&desc, 0, 1, 0, &footprint, nullptr, nullptr, &total);
    if (!kept.buffer || kept.footprint.Footprint.Width != footprint.Footprint.Width ||
        kept.footprint.Footprint.Height != footprint.Footprint.Height) {
        kept = KeptFrame{};
        if (FAILED(create_buffer(context.device, D3D12_HEAP_TYPE_READBACK, total, D3D12_RESOURCE_FLAG_NONE,
                                 D3D12_RESOURCE_STATE_COPY_DEST, kept.buffer))) {
            return;
        }
        kept.footprint = footprint;
    }
    context.flush_pending();
    ID3D12GraphicsCommandList* list = context.command_list;
    record_transition(list, back_buffer, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_SOURCE);
    const CD3DX12_TEXTURE_COPY_LOCATION destination(kept.buffer.Get(), kept.footprint);
    const CD3DX12_TEXTURE_COPY_LOCATION source(back_buffer, 0);
    list->CopyTextureRegion(&destination, 0, 0, 0, &source, nullptr);
    record_transition(list, back_buffer, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_RENDER_TARGET);
    kept.valid = true;
}

bool D3D12Renderer::read_kept_frame(std::int32_t width, std::int32_t height, std::uint8_t* out) {
    KeptFrame& kept = device_objects.kept_frame;
    if (!kept.valid) return false;
    if (!screen_read_fits("Direct3D 12", width, height, static_cast<int>(kept.footprint.Footprint.Width),
                          static_cast<int>(kept.footprint.Footprint.Height))) {
        return false;
    }
    if (!context.wait_idle()) return false;
    const auto row_bytes = static_cast<std::uint64_t>(width) * rgba_bytes;
    if (!read_footprint_rows(kept.buffer.Get(), kept.footprint, static_cast<std::uint32_t>(height), row_bytes, out,
                             row_bytes)) {
        return false;
    }
    make_opaque(out, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    return true;
}

} // namespace ov::detail
