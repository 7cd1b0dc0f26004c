// The GUI hooks with Dear ImGui's Direct3D 12 backend on the CPU layer: the
// hooks' order, the GUI's draws in the renderer's frame with the GUI heap
// bound, and the 64 descriptors of that heap.

#include "d3d12_renderer_fixture.h"

#include <imgui.h>

#include <algorithm>

namespace ov::test {
namespace {

constexpr std::uint32_t gui_descriptors = 64;

class D3D12Gui : public D3D12RendererTest {
protected:
    void SetUp() override {
        D3D12RendererTest::SetUp();
        gui = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(static_cast<float>(window_width), static_cast<float>(window_height));
        io.IniFilename = nullptr;
    }

    void TearDown() override {
        // The renderer's shutdown ends the GUI backend while its context lives.
        if (renderer) renderer->shutdown();
        renderer.reset();
        ImGui::DestroyContext(gui);
        D3D12RendererTest::TearDown();
    }

    // One GUI frame with a window and some text, ended by the GUI.
    void build_gui_frame() {
        renderer->gui_backend_new_frame();
        ImGui::NewFrame();
        // A window of its own size is drawn from its first frame on.
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(40.0f, 30.0f));
        ImGui::Begin("status");
        ImGui::Text("frame %d", 1);
        ImGui::End();
        ImGui::Render();
    }

    ImGuiContext* gui = nullptr;
};

TEST_F(D3D12Gui, RenderBeforeInitialisationDoesNothing) {
    renderer->gui_backend_render();
    renderer->gui_backend_new_frame();
    EXPECT_FALSE(context().frame_open);
    EXPECT_EQ(D3D12Probe::gui(*renderer).heap.Get(), nullptr);
    renderer->gui_backend_shutdown();
}

TEST_F(D3D12Gui, InitialisationNeedsAGuiContextWithoutARenderingBackend) {
    ImGui::SetCurrentContext(nullptr);
    EXPECT_FALSE(renderer->gui_backend_init());
    ImGui::SetCurrentContext(gui);
    ImGui::GetIO().BackendRendererUserData = this;
    EXPECT_FALSE(renderer->gui_backend_init()) << "another rendering backend is installed";
    ImGui::GetIO().BackendRendererUserData = nullptr;
    EXPECT_EQ(D3D12Probe::gui(*renderer).heap.Get(), nullptr);
}

TEST_F(D3D12Gui, GuiFrameIsDrawnIntoTheRenderersFrameWithTheGuiHeap) {
    ASSERT_TRUE(renderer->gui_backend_init());
    ID3D12DescriptorHeap* heap = D3D12Probe::gui(*renderer).heap.Get();
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap->GetDesc().NumDescriptors, gui_descriptors);
    EXPECT_TRUE(heap->GetDesc().Flags & D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE);
    EXPECT_TRUE(renderer->gui_backend_init());
    EXPECT_EQ(D3D12Probe::gui(*renderer).heap.Get(), heap) << "a second initialisation makes no second heap";

    for (int frame = 0; frame < 2; ++frame) {
        build_gui_frame();
        detail::d3d12_platform::clear_device_log(context().device);
        ASSERT_TRUE(renderer->clear_frame(0.0f, 0.0f, 0.0f, 1.0f));
        renderer->gui_backend_render();
        renderer->present();
        const auto work = detail::d3d12_platform::captured_work(context().device);
        const auto gui_draws = std::count_if(work.begin(), work.end(), [&](const auto& captured) {
            return captured.kind == detail::d3d12_platform::CapturedWork::Kind::DrawIndexed &&
                   captured.state.heaps == std::vector<ID3D12DescriptorHeap*>{heap};
        });
        EXPECT_GT(gui_draws, 0) << "frame " << frame;
        EXPECT_EQ(gui_draws, static_cast<long>(work.size())) << "frame " << frame;
    }

    renderer->gui_backend_shutdown();
    EXPECT_FALSE(D3D12Probe::gui(*renderer).ready);
    EXPECT_EQ(D3D12Probe::gui(*renderer).heap.Get(), nullptr);
    renderer->gui_backend_render(); // after shutdown: nothing
    EXPECT_FALSE(context().frame_open);
    // Initialised again after a shutdown.
    EXPECT_TRUE(renderer->gui_backend_init());
}

TEST_F(D3D12Gui, SixtyFourDescriptorsAreHandedOutAndTheNextIsRefused) {
    ASSERT_TRUE(renderer->gui_backend_init());
    ID3D12DescriptorHeap* heap = D3D12Probe::gui(*renderer).heap.Get();
    const SIZE_T cpu_start = heap->GetCPUDescriptorHandleForHeapStart().ptr;
    const UINT64 gpu_start = heap->GetGPUDescriptorHandleForHeapStart().ptr;
    const UINT step = context().device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);

    // Slot 0 holds the font; the others follow in order.
    std::vector<D3D12_CPU_DESCRIPTOR_HANDLE> taken;
    for (std::uint32_t slot = 1; slot < gui_descriptors; ++slot) {
        D3D12_CPU_DESCRIPTOR_HANDLE cpu{};
        D3D12_GPU_DESCRIPTOR_HANDLE gpu{};
        ASSERT_TRUE(D3D12Probe::gui_allocate_descriptor(*renderer, cpu, gpu)) << slot;
        EXPECT_EQ(cpu.ptr, cpu_start + slot * step);
        EXPECT_EQ(gpu.ptr, gpu_start + slot * step);
        taken.push_back(cpu);
    }
    D3D12_CPU_DESCRIPTOR_HANDLE cpu{1};
    D3D12_GPU_DESCRIPTOR_HANDLE gpu{1};
    EXPECT_FALSE(D3D12Probe::gui_allocate_descriptor(*renderer, cpu, gpu));
    EXPECT_EQ(cpu.ptr, 0u);
    EXPECT_EQ(gpu.ptr, 0u);
    EXPECT_EQ(D3D12Probe::last_error(*renderer), "The D3D12 GUI descriptor heap has no free descriptor.");

    // A released slot is the next one handed out; foreign or repeated
    // releases change nothing.
    D3D12Probe::gui_release_descriptor(*renderer, taken[9]);
    D3D12Probe::gui_release_descriptor(*renderer, taken[9]);
    D3D12Probe::gui_release_descriptor(*renderer, {cpu_start + 3});
    D3D12Probe::gui_release_descriptor(*renderer, {cpu_start + gui_descriptors * step});
    ASSERT_TRUE(D3D12Probe::gui_allocate_descriptor(*renderer, cpu, gpu));
    EXPECT_EQ(cpu.ptr, taken[9].ptr);
    EXPECT_FALSE(D3D12Probe::gui_allocate_descriptor(*renderer, cpu, gpu));

    // The GUI still draws with every descriptor in use.
    build_gui_frame();
    renderer->gui_backend_render();
    renderer->present();
}

} // namespace
} // namespace ov::test
