// The DXGI factory of the CPU layer: it makes flip-model swap chains for SDL
// windows on a command queue of the layer.

#include "command_queue.h"
#include "layer_diagnostics.h"
#include "raw_enum.h"
#include "swap_chain.h"

namespace ov::detail::d3d12_platform {

namespace {

class Factory final : public DxgiObject<IDXGIFactory4, IDXGIFactory3, IDXGIFactory2, IDXGIFactory1, IDXGIFactory> {
public:
    // The factory offers no parent object; a given output pointer is still cleared, so the caller
    // never reads a stale one.
    HRESULT STDMETHODCALLTYPE GetParent(REFIID, void** parent) override {
        if (parent != nullptr) *parent = nullptr;
        return E_NOINTERFACE;
    }
    // Only the window is kept, for GetWindowAssociation to hand back. The flags are ignored.
    HRESULT STDMETHODCALLTYPE MakeWindowAssociation(HWND window, UINT) override {
        associated = window;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetWindowAssociation(HWND* window) override {
        if (window == nullptr) return DXGI_ERROR_INVALID_CALL;
        *window = associated;
        return S_OK;
    }
    BOOL STDMETHODCALLTYPE IsCurrent() override { return TRUE; }
    UINT STDMETHODCALLTYPE GetCreationFlags() override { return 0; }
    HRESULT STDMETHODCALLTYPE CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                                     const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen_desc,
                                                     IDXGIOutput* output, IDXGISwapChain1** swap_chain) override;

private:
    HWND associated = 0;
};

// Any other format, such as DXGI_FORMAT_R16G16B16A16_FLOAT, makes swap chain creation fail with
// DXGI_ERROR_INVALID_CALL.
bool presentable(DXGI_FORMAT format) {
    return format == DXGI_FORMAT_R8G8B8A8_UNORM || format == DXGI_FORMAT_B8G8R8A8_UNORM ||
           format == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB || format == DXGI_FORMAT_B8G8R8A8_UNORM_SRGB;
}

// Under Direct3D 12 the device argument is really the command queue that presents. The fullscreen
// description and the output are not used.
HRESULT Factory::CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                        const DXGI_SWAP_CHAIN_FULLSCREEN_DESC*, IDXGIOutput*,
                                        IDXGISwapChain1** swap_chain) {
    if (swap_chain == nullptr) return DXGI_ERROR_INVALID_CALL;
    *swap_chain = nullptr;
    HRESULT injected = S_OK;
    if (take_injected_failure("IDXGIFactory2::CreateSwapChainForHwnd", injected)) return injected;
    CommandQueue* queue = nullptr;
    ID3D12CommandQueue* as_queue = nullptr;
    if (device != nullptr && SUCCEEDED(device->QueryInterface(IID_PPV_ARGS(&as_queue)))) {
        // A queue of another implementation gives null here and is refused below with the other
        // bad arguments.
        queue = dynamic_cast<CommandQueue*>(as_queue);
        // The reference QueryInterface added is dropped at once; queue stays valid during the call
        // through the caller's own reference on device.
        as_queue->Release();
    }
    SDL_Window* target = window_of(window);
    if (queue == nullptr || desc == nullptr || target == nullptr) return DXGI_ERROR_INVALID_CALL;
    const auto effect = raw_value(desc->SwapEffect); // the caller may have stored any value
    const bool flip = effect == DXGI_SWAP_EFFECT_FLIP_DISCARD || effect == DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
    // The flip model needs at least two buffers and takes no multisampled ones, so a BufferCount
    // of 1 is refused and 2 passes.
    if (!flip || desc->BufferCount < 2 || desc->BufferCount > DXGI_MAX_SWAP_CHAIN_BUFFERS ||
        desc->SampleDesc.Count != 1 || desc->SampleDesc.Quality != 0 || desc->Stereo || !presentable(desc->Format))
        return DXGI_ERROR_INVALID_CALL;
    DXGI_SWAP_CHAIN_DESC1 complete = *desc;
    int w = 0, h = 0;
    SDL_GetWindowSize(target, &w, &h);
    // Each side falls back to the window's size on its own: 0 x 720 for a 1280 x 800 window
    // becomes 1280 x 720.
    if (complete.Width == 0) complete.Width = static_cast<UINT>(w);
    if (complete.Height == 0) complete.Height = static_cast<UINT>(h);
    auto* created = new SwapChain(*queue, window, complete);
    // A constructor cannot return an HRESULT, so the swap chain holds its result until asked. On
    // failure the creation reference is released and the caller's pointer stays null.
    const HRESULT result = created->creation_result();
    if (FAILED(result)) {
        created->Release();
        return result;
    }
    *swap_chain = created; // the creation reference becomes the caller's
    return S_OK;
}

} // namespace

} // namespace ov::detail::d3d12_platform

extern "C" HRESULT WINAPI CreateDXGIFactory2(UINT flags, REFIID riid, void** factory) {
    using namespace ov::detail::d3d12_platform;
    if (factory == nullptr) return DXGI_ERROR_INVALID_CALL;
    *factory = nullptr;
    HRESULT injected = S_OK;
    // An injected failure comes before the flags are checked, so it also wins over invalid flags.
    if (take_injected_failure("CreateDXGIFactory2", injected)) return injected;
    if (flags != 0 && flags != 1 /* DXGI_CREATE_FACTORY_DEBUG */) return DXGI_ERROR_INVALID_CALL;
    auto* created = new Factory();
    const HRESULT result = created->QueryInterface(riid, factory);
    // On success QueryInterface has added the caller's reference, and this drops the one from
    // creation. If riid is not supported, the creation reference was the last one and the factory
    // goes away here.
    created->Release();
    return result;
}
