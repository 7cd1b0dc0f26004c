#pragma once
// The DXGI flip-model swap chain of the CPU layer: its back buffers are CPU
// textures in the device, and Present copies the current one into the SDL
// window's surface (the window handle is the SDL window id) and moves on to
// the next buffer. The present takes its place in the queue's order: it waits
// for the work queued before it, then shows the buffer before it returns.
// Main thread, like the window.

#include "com_object.h"

#include <SDL.h>

#include <vector>

namespace ov::detail::d3d12_platform {

class CommandQueue;
class Resource;

class SwapChain final
    : public DxgiObject<IDXGISwapChain3, IDXGISwapChain2, IDXGISwapChain1, IDXGISwapChain, IDXGIDeviceSubObject> {
public:
    // `desc` is complete (sizes filled in) and checked by the factory.
    SwapChain(CommandQueue& queue, HWND window, const DXGI_SWAP_CHAIN_DESC1& desc);
    ~SwapChain() override;
    // Whether the constructor made the back buffers.
    HRESULT creation_result() const { return created; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** parent) override;
    HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** device) override;
    HRESULT STDMETHODCALLTYPE Present(UINT sync_interval, UINT flags) override;
    HRESULT STDMETHODCALLTYPE GetBuffer(UINT buffer, REFIID riid, void** surface) override;
    HRESULT STDMETHODCALLTYPE ResizeBuffers(UINT buffer_count, UINT width, UINT height, DXGI_FORMAT format,
                                            UINT flags) override;
    HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_SWAP_CHAIN_DESC1* desc) override;
    HRESULT STDMETHODCALLTYPE GetHwnd(HWND* hwnd) override;
    HRESULT STDMETHODCALLTYPE SetMaximumFrameLatency(UINT latency) override;
    HRESULT STDMETHODCALLTYPE GetMaximumFrameLatency(UINT* latency) override;
    UINT STDMETHODCALLTYPE GetCurrentBackBufferIndex() override { return current; }

private:
    HRESULT create_buffers();
    void release_buffers();
    bool show(Resource& buffer);

    CommandQueue& queue; // referenced
    HWND window;
    DXGI_SWAP_CHAIN_DESC1 chain_desc;
    std::vector<Resource*> buffers; // one reference each
    UINT current = 0;
    UINT frame_latency = 1;
    HRESULT created = S_OK;
};

// The SDL window a handle names, or null.
SDL_Window* window_of(HWND handle);

} // namespace ov::detail::d3d12_platform
