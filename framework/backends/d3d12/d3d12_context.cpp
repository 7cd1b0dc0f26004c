/*
 * Owns the device, queue, swap chain and one command list, and carries a frame from begin_frame to
 * present. The list records only while frame_open is set. Present submits it and waits on the
 * fence, so one allocator serves every frame. Work queued elsewhere sits in the pending callback;
 * the methods that bind the back buffer, clear, present or wait for idle run it first, which keeps
 * the order of drawing. A failed initialise ends with the context empty, as shutdown leaves it.
 */
#include "backends/d3d12/d3d12_context.h"

#include "backends/d3d12/d3d12_com.h"

#include <SDL_syswm.h>

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace ov::detail {

namespace {

// Clears the pointer as well, so shutdown can run on a half-built context and again from the
// destructor.
template <typename T>
void release(T*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

} // namespace

std::string hresult_error(const std::string& message, HRESULT hr) {
    // Through a 32-bit unsigned value: a negative HRESULT must not sign-extend.
    char code[16];
    // Eight digits and the terminator fit the array; E_FAIL, for example, prints as 80004005.
    std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(static_cast<std::uint32_t>(hr)));
    return message + " (HRESULT 0x" + code + ").";
}

D3D12Context::~D3D12Context() {
    // Work still pending is discarded, not run: shutdown waits with wait_for_gpu, which does not
    // flush.
    shutdown();
    pending = nullptr;
}

void D3D12Context::flush_pending() const {
    if (!pending) return;
    // Moved out first, so a callback that queues more work keeps it for the next run.
    std::function<void()> run = std::move(pending);
    // A moved-from std::function has no specified content, so it is emptied explicitly. If run
    // calls a method that flushes, such as clear, that flush finds nothing and returns instead of
    // recursing.
    pending = nullptr;
    run();
}

bool D3D12Context::native_window_handle(HWND& handle, std::string& error) const {
    SDL_SysWMinfo info;
    // SDL fills the structure only when the caller has stated the version it was compiled with.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) {
        error = SDL_GetError();
        return false;
    }
#ifdef _WIN32
    handle = info.info.win.window;
#else
    // Here the swap chain presents into the SDL window itself, named by its id.
    handle = static_cast<HWND>(SDL_GetWindowID(window));
#endif
    return true;
}

// Expects an empty context, new or after shutdown, because each creation below overwrites its
// pointer. The window and its size are checked before any object is made.
bool D3D12Context::initialise(SDL_Window* new_window, std::string& error) {
    if (new_window == nullptr) {
        error = "D3D12 context requires a valid window.";
        return false;
    }
    // Set only for native_window_handle, which reads the member, and cleared again so that an
    // early failure leaves no window behind.
    window = new_window;
    HWND handle{};
    const bool have_handle = native_window_handle(handle, error);
    window = nullptr;
    if (!have_handle) return false;
    int w = 0, h = 0;
    SDL_GetWindowSize(new_window, &w, &h);
    if (w < 1 || h < 1) {
        error = "D3D12 context requires a non-zero window size.";
        return false;
    }
    window = new_window;
    width = w;
    height = h;

    // Shutdown copes with any subset of the objects, so every later step can fail through here
    // without its own clean-up.
    const auto fail = [&](const std::string& message) {
        error = message;
        shutdown();
        return false;
    };
    HRESULT hr = D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device));
    if (FAILED(hr)) return fail(hresult_error("Unable to create the D3D12 device", hr));

    D3D12_COMMAND_QUEUE_DESC queue_desc{};
    queue_desc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
    queue_desc.Priority = D3D12_COMMAND_QUEUE_PRIORITY_NORMAL;
    queue_desc.Flags = D3D12_COMMAND_QUEUE_FLAG_NONE;
    queue_desc.NodeMask = 0;
    hr = device->CreateCommandQueue(&queue_desc, IID_PPV_ARGS(&queue));
    if (FAILED(hr)) return fail(hresult_error("Unable to create the D3D12 command queue", hr));

    hr = device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&allocator));
    if (FAILED(hr)) return fail(hresult_error("Unable to create the D3D12 command allocator", hr));

    hr = device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator, nullptr, IID_PPV_ARGS(&command_list));
    if (FAILED(hr)) return fail(hresult_error("Unable to create the D3D12 command list", hr));
    // A new list starts out recording, while Reset accepts only a closed one.
    command_list->Close(); // the first begin_frame resets it

    hr = device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&fence));
    if (FAILED(hr)) return fail(hresult_error("Unable to create the D3D12 fence", hr));

    // An auto-reset event, initially unsignalled: each wait consumes its signal, so none is left
    // over for the next.
    fence_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (fence_event == nullptr) return fail("Unable to create the D3D12 fence event.");

    IDXGIFactory4* factory = nullptr;
    hr = CreateDXGIFactory2(0, IID_PPV_ARGS(&factory));
    if (SUCCEEDED(hr)) {
        DXGI_SWAP_CHAIN_DESC1 desc{};
        desc.Width = static_cast<UINT>(width);
        desc.Height = static_cast<UINT>(height);
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.Stereo = FALSE;
        // Flip-model swap chains do not take multisampled buffers, hence one sample.
        desc.SampleDesc = {1, 0};
        desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        desc.BufferCount = back_buffer_count;
        desc.Scaling = DXGI_SCALING_STRETCH;
        desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
        desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
        desc.Flags = 0;
        IDXGISwapChain1* chain = nullptr;
        // In Direct3D 12 the swap chain is created on the queue, not on the device, since
        // presenting is ordered with the queue's work.
        hr = factory->CreateSwapChainForHwnd(queue, handle, &desc, nullptr, nullptr, &chain);
        if (SUCCEEDED(hr)) {
            // GetCurrentBackBufferIndex belongs to a later interface than the one the factory
            // returns. The query adds its own reference, so the first is released whether or not
            // it succeeds.
            hr = chain->QueryInterface(IID_PPV_ARGS(&swap_chain));
            chain->Release();
        }
        factory->Release();
    }
    // hr holds the first failure among the factory, the swap chain and the query.
    if (FAILED(hr)) return fail(hresult_error("Unable to create the D3D12 swap chain", hr));

    if (!create_backbuffers(error)) {
        shutdown();
        return false;
    }
    back_buffer_index = swap_chain->GetCurrentBackBufferIndex();
    return true;
}

// Needs the device and swap chain, and no back buffers still held. If a buffer cannot be
// retrieved, those already taken and the heap are released again, so is_valid turns false.
bool D3D12Context::create_backbuffers(std::string& error) {
    D3D12_DESCRIPTOR_HEAP_DESC heap_desc{};
    heap_desc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_RTV;
    heap_desc.NumDescriptors = back_buffer_count;
    heap_desc.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_NONE;
    heap_desc.NodeMask = 0;
    HRESULT hr = device->CreateDescriptorHeap(&heap_desc, IID_PPV_ARGS(&rtv_heap));
    if (FAILED(hr)) {
        error = hresult_error("Unable to create the D3D12 render-target heap", hr);
        return false;
    }
    rtv_increment = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    for (std::uint32_t i = 0; i < back_buffer_count; ++i) {
        hr = swap_chain->GetBuffer(i, IID_PPV_ARGS(&back_buffers[i]));
        if (FAILED(hr)) {
            error = hresult_error("Unable to retrieve a D3D12 swap-chain buffer", hr);
            release_backbuffers();
            return false;
        }
        device->CreateRenderTargetView(back_buffers[i], nullptr, back_buffer_view(i));
    }
    return true;
}

void D3D12Context::release_backbuffers() {
    for (ID3D12Resource*& buffer : back_buffers) release(buffer);
    release(rtv_heap);
}

D3D12_CPU_DESCRIPTOR_HANDLE D3D12Context::back_buffer_view(std::uint32_t index) const {
    D3D12_CPU_DESCRIPTOR_HANDLE handle = cpu_heap_start(rtv_heap);
    // Descriptors lie a device-specific step apart: with a step of 32 bytes, buffer 1's view is 32
    // bytes after the heap's start.
    handle.ptr += static_cast<SIZE_T>(index) * rtv_increment;
    return handle;
}

bool D3D12Context::wait_for_gpu() {
    if (queue == nullptr || fence == nullptr || fence_event == nullptr) return false;
    // Every wait signals a new value, so an older signal cannot satisfy it. From 4 this goes to 5,
    // and the GPU reaches 5 only after all work submitted before the signal.
    ++fence_value;
    if (FAILED(queue->Signal(fence, fence_value))) return false;
    // Without this check the event would be armed and waited for even when the GPU has already
    // finished.
    if (fence->GetCompletedValue() >= fence_value) return true;
    if (FAILED(fence->SetEventOnCompletion(fence_value, fence_event))) return false;
    WaitForSingleObject(fence_event, INFINITE);
    return true;
}

bool D3D12Context::wait_idle() {
    // Only submitted work is waited for. What the callback records on an open frame's list stays
    // there until that list is submitted.
    flush_pending();
    return wait_for_gpu();
}

void D3D12Context::bind_backbuffer() {
    // Pending work runs before the target changes, or it would be drawn into the back buffer
    // instead of the target it was queued for.
    flush_pending();
    if (!frame_open || rtv_heap == nullptr) return;
    const D3D12_CPU_DESCRIPTOR_HANDLE view = back_buffer_view(back_buffer_index);
    command_list->OMSetRenderTargets(1, &view, FALSE, nullptr);
    const D3D12_VIEWPORT viewport{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f};
    const D3D12_RECT scissor{0, 0, width, height};
    command_list->RSSetViewports(1, &viewport);
    command_list->RSSetScissorRects(1, &scissor);
}

void D3D12Context::transition_back_buffer(D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after) {
    D3D12_RESOURCE_BARRIER barrier{};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Flags = D3D12_RESOURCE_BARRIER_FLAG_NONE;
    barrier.Transition.pResource = back_buffers[back_buffer_index];
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    barrier.Transition.StateBefore = before;
    barrier.Transition.StateAfter = after;
    command_list->ResourceBarrier(1, &barrier);
}

bool D3D12Context::begin_frame() {
    if (!is_valid() || frame_open) return false;
    // Resetting the allocator reuses the memory of the last frame's commands, which the GPU must
    // have finished with; the wait in present sees to that.
    if (FAILED(allocator->Reset())) return false;
    if (FAILED(command_list->Reset(allocator, nullptr))) return false;
    transition_back_buffer(D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);
    // Set before bind_backbuffer, which otherwise returns without binding anything. That call also
    // runs work left pending since before the frame.
    frame_open = true;
    ++frame_serial;
    bind_backbuffer();
    return true;
}

void D3D12Context::present(bool vsync) {
    flush_pending();
    if (swap_chain == nullptr || !frame_open) return;
    // Recorded last, after the flushed work, because a back buffer must be in the present state
    // when it is presented.
    transition_back_buffer(D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_PRESENT);
    if (SUCCEEDED(command_list->Close())) {
        ID3D12CommandList* lists[] = {command_list};
        queue->ExecuteCommandLists(1, lists);
        swap_chain->Present(vsync ? 1 : 0, 0);
        wait_for_gpu();
        // Presenting moves the swap chain on to another buffer, so the index is read again for the
        // next frame's barrier and view.
        back_buffer_index = swap_chain->GetCurrentBackBufferIndex();
    }
    // A list that failed to close is dropped with its commands.
    frame_open = false;
}

void D3D12Context::clear(float r, float g, float b, float a) {
    flush_pending();
    if (!frame_open || rtv_heap == nullptr) return;
    const float colour[4] = {r, g, b, a};
    // No rectangles are given, so the whole buffer is cleared whatever the scissor.
    command_list->ClearRenderTargetView(back_buffer_view(back_buffer_index), colour, 0, nullptr);
}

bool D3D12Context::resize(int new_width, int new_height, std::string& error) {
    if (swap_chain == nullptr || new_width < 1 || new_height < 1) return false;
    // An open frame's list refers to the old buffers, so it is submitted before they go. No frame
    // is open afterwards, and the caller begins a new one.
    if (frame_open) present(true);
    if (!wait_for_gpu()) {
        error = "Unable to wait for the D3D12 GPU before resizing.";
        return false;
    }
    // ResizeBuffers fails while any reference to a back buffer is held, and the GPU must be done
    // with them before they are released, hence the wait above.
    release_backbuffers();
    const HRESULT hr = swap_chain->ResizeBuffers(back_buffer_count, static_cast<UINT>(new_width),
                                                 static_cast<UINT>(new_height), DXGI_FORMAT_R8G8B8A8_UNORM, 0);
    // The buffers and their heap are already gone here, so is_valid is false and begin_frame
    // refuses.
    if (FAILED(hr)) {
        error = hresult_error("Unable to resize the D3D12 swap chain", hr);
        return false;
    }
    width = new_width;
    height = new_height;
    if (!create_backbuffers(error)) return false;
    back_buffer_index = swap_chain->GetCurrentBackBufferIndex();
    return true;
}

bool D3D12Context::is_valid() const {
    return device != nullptr && queue != nullptr && allocator != nullptr && command_list != nullptr &&
           swap_chain != nullptr && rtv_heap != nullptr;
}

// Submits the frame's list so far, then the given lists in their order, and reopens the frame's
// list to continue the frame. Pending work is not run here; a caller that needs it in front calls
// flush_pending first.
bool D3D12Context::execute_with(ID3D12CommandList* const* lists, unsigned count) {
    if (!frame_open) return false;
    if (FAILED(command_list->Close())) return false;
    std::vector<ID3D12CommandList*> all;
    all.reserve(count + 1u);
    all.push_back(command_list);
    for (unsigned i = 0; i < count; ++i) all.push_back(lists[i]);
    queue->ExecuteCommandLists(static_cast<UINT>(all.size()), all.data());
    // The allocator is not reset, as the GPU may still be reading the commands just submitted. The
    // reopened list has lost its targets, viewport, pipeline and heaps, which must be bound again
    // before drawing.
    return SUCCEEDED(command_list->Reset(allocator, nullptr));
}

void D3D12Context::shutdown() {
    // The GPU may still be using the objects released below, so submitted work is finished first.
    // Commands of an open frame were never submitted and are dropped.
    if (queue != nullptr && fence != nullptr && fence_event != nullptr) wait_for_gpu();
    release_backbuffers();
    if (fence_event != nullptr) {
        CloseHandle(fence_event);
        fence_event = nullptr;
    }
    release(fence);
    release(command_list);
    release(allocator);
    release(queue);
    release(swap_chain);
    release(device);
    window = nullptr;
    // The next initialise creates its fence at 0, and the counter must start level with it.
    fence_value = 0;
    back_buffer_index = 0;
    width = 0;
    height = 0;
    frame_open = false;
}

} // namespace ov::detail
