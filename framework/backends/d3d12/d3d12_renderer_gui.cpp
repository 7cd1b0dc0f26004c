// D3D12Renderer: the GUI hooks. The GUI's Direct3D 12 rendering backend
// (Dear ImGui's, built from the source the system's package installs) draws
// into the renderer's frame with a shader-visible heap of its own: 64
// descriptors handed out from a free stack, slot 0 first. The backend of
// this version takes one descriptor for its font texture at initialisation;
// the others are for the application's own textures.
//
// The caller owns the GUI context and runs the GUI's frame between
// gui_backend_new_frame and gui_backend_render. Main thread only.

#include "backends/d3d12/d3d12_renderer_object.h"

#include <algorithm>
#include <imgui.h>
#include <imgui_impl_dx12.h>

namespace ov::detail {
namespace {

constexpr std::uint32_t gui_heap_descriptors = 64;
constexpr int gui_frames_in_flight = 1;

const char* const gui_heap_full = "The D3D12 GUI descriptor heap has no free descriptor.";
const char* const frame_failure = "Unable to begin the D3D12 frame.";

// A GUI context without a rendering backend yet, which the backend's
// initialisation requires.
bool gui_context_free() {
    return ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().BackendRendererUserData == nullptr;
}

bool gui_backend_installed() {
    return ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().BackendRendererUserData != nullptr;
}

} // namespace

bool D3D12Renderer::gui_backend_init() {
    if (gui.ready) return true;
    if (!context.device || !gui_context_free()) return false;
    D3D12_DESCRIPTOR_HEAP_DESC desc{};
    desc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
    desc.NumDescriptors = gui_heap_descriptors;
    desc.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE;
    desc.NodeMask = 0;
    if (FAILED(context.device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(gui.heap.ReleaseAndGetAddressOf())))) {
        gui = D3D12GuiObjects{};
        return false;
    }
    gui.increment = context.device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    gui.free_slots.clear();
    for (std::uint32_t slot = gui_heap_descriptors; slot > 0; --slot) {
        gui.free_slots.push_back(slot - 1);
    }
    D3D12_GPU_DESCRIPTOR_HANDLE font_gpu{};
    if (!gui_allocate_descriptor(gui.font_cpu, font_gpu) ||
        !ImGui_ImplDX12_Init(context.device, gui_frames_in_flight, DXGI_FORMAT_R8G8B8A8_UNORM, gui.heap.Get(),
                             gui.font_cpu, font_gpu)) {
        gui = D3D12GuiObjects{};
        return false;
    }
    gui.ready = true;
    return true;
}

bool D3D12Renderer::gui_allocate_descriptor(D3D12_CPU_DESCRIPTOR_HANDLE& cpu, D3D12_GPU_DESCRIPTOR_HANDLE& gpu) {
    cpu.ptr = 0;
    gpu.ptr = 0;
    if (!gui.heap) return false;
    if (gui.free_slots.empty()) {
        message = gui_heap_full;
        return false;
    }
    const std::uint32_t slot = gui.free_slots.back();
    gui.free_slots.pop_back();
    cpu = cpu_slot(gui.heap.Get(), slot, gui.increment);
    gpu = gpu_slot(gui.heap.Get(), slot, gui.increment);
    return true;
}

void D3D12Renderer::gui_release_descriptor(D3D12_CPU_DESCRIPTOR_HANDLE cpu) {
    if (!gui.heap || gui.increment == 0) return;
    const SIZE_T start = cpu_heap_start(gui.heap.Get()).ptr;
    if (cpu.ptr < start || (cpu.ptr - start) % gui.increment != 0) return;
    const SIZE_T slot = (cpu.ptr - start) / gui.increment;
    // A handle of another heap, or one released twice, must not hand the
    // same descriptor out twice.
    if (slot >= gui_heap_descriptors ||
        std::find(gui.free_slots.begin(), gui.free_slots.end(), slot) != gui.free_slots.end()) {
        return;
    }
    gui.free_slots.push_back(static_cast<std::uint32_t>(slot));
}

void D3D12Renderer::gui_backend_new_frame() {
    if (gui.ready) ImGui_ImplDX12_NewFrame();
}

void D3D12Renderer::gui_backend_render() {
    if (!gui.ready || !gui_backend_installed()) return;
    // Nothing to draw until the GUI has ended a frame of its own.
    ImDrawData* draw_data = ImGui::GetDrawData();
    if (draw_data == nullptr) return;
    if (!context.frame_open && !context.begin_frame()) {
        message = frame_failure;
        return;
    }
    if (targets.active != 0 && !bind_active_render_target()) return;
    flush_2d();
    context.flush_pending();
    ID3D12DescriptorHeap* heaps[] = {gui.heap.Get()};
    context.command_list->SetDescriptorHeaps(1, heaps);
    ImGui_ImplDX12_RenderDrawData(draw_data, context.command_list);
}

void D3D12Renderer::gui_backend_shutdown() {
    if (!gui.ready) return;
    context.wait_idle();
    // The backend keeps its state in the GUI context; a caller that destroyed
    // that first has left nothing this call could shut down.
    if (gui_backend_installed()) ImGui_ImplDX12_Shutdown();
    gui = D3D12GuiObjects{};
}

} // namespace ov::detail
