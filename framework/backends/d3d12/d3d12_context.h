#pragma once
// The Direct3D 12 device layer of the renderer: device, direct queue, one
// allocator with the main command list, a fence with its event, and a
// flip-model swap chain of two back buffers with their render-target views.
// It opens frames, binds and clears the back buffer, submits the main list
// (alone or followed by lists recorded elsewhere), presents with one frame in
// flight, waits for the GPU and resizes the swap chain. It knows nothing of
// textures, pipelines or 2D batching.
//
// Main thread only. Operations that take an error string write one English
// sentence into it on failure and leave it untouched on success.

#include "backends/d3d12/d3d12_api.h"

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <string>

namespace ov::detail {

// "<message> (HRESULT 0xXXXXXXXX)." with the code as 8 upper-case hex digits.
std::string hresult_error(const std::string& message, HRESULT hr);

class D3D12Context {
public:
    static constexpr unsigned back_buffer_count = 2;

    D3D12Context() = default;
    D3D12Context(const D3D12Context&) = delete;
    D3D12Context& operator=(const D3D12Context&) = delete;
    // Shuts down, then drops the pending callback without running it.
    ~D3D12Context();

    bool initialise(SDL_Window* window, std::string& error);
    bool create_backbuffers(std::string& error);
    void release_backbuffers();
    // Signals the fence with the next value and waits until the GPU reaches it.
    bool wait_for_gpu();
    // Runs the pending callback, then waits for the GPU.
    bool wait_idle();
    // Runs the pending callback; in an open frame binds the back buffer as the
    // only render target with a full-size viewport and scissor.
    void bind_backbuffer();
    bool begin_frame();
    // Closes, submits and presents the open frame and waits for it (one frame
    // in flight); always runs the pending callback first.
    void present(bool vsync);
    void clear(float r, float g, float b, float a);
    bool resize(int new_width, int new_height, std::string& error);
    bool is_valid() const;
    // Submits the main list followed by `lists`, then reopens the main list
    // (with nothing bound) on the same allocator.
    bool execute_with(ID3D12CommandList* const* lists, unsigned count);
    void flush_pending() const;
    void shutdown();

    SDL_Window* window = nullptr;
    ID3D12Device* device = nullptr;
    ID3D12CommandQueue* queue = nullptr;
    ID3D12CommandAllocator* allocator = nullptr;
    ID3D12GraphicsCommandList* command_list = nullptr;
    IDXGISwapChain3* swap_chain = nullptr;
    ID3D12DescriptorHeap* rtv_heap = nullptr;
    ID3D12Resource* back_buffers[back_buffer_count] = {nullptr, nullptr};
    ID3D12Fence* fence = nullptr;
    HANDLE fence_event = nullptr;
    std::uint64_t fence_value = 0;
    std::uint32_t rtv_increment = 0;
    std::uint32_t back_buffer_index = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Work queued by the renderer (parallel mesh recording) that must reach
    // the main list before anything the layer records itself.
    mutable std::function<void()> pending;
    bool frame_open = false;
    // Incremented by every successful begin_frame, never reset.
    std::uint64_t frame_serial = 0;

private:
    D3D12_CPU_DESCRIPTOR_HANDLE back_buffer_view(std::uint32_t index) const;
    void transition_back_buffer(D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after);
    bool native_window_handle(HWND& handle, std::string& error) const;
};

} // namespace ov::detail
