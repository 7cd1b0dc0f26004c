/*
 * Backs a DXGI swap chain with CPU textures and puts the current one on screen through an SDL
 * window surface. Construction and resizing both go through create_buffers, which turns the stored
 * description into a full set of buffers or none. Present lets the queue's earlier work finish,
 * checks the buffer's tracked state, copies its pixels to the window, records the outcome and
 * advances the index. The buffers, that index and the description change together: a resize first
 * has to find every buffer free of outside references, then replaces all three.
 */
#include "swap_chain.h"

#include "command_queue.h"
#include "device.h"
#include "resource.h"
#include "texture_layout.h"

#include <string>

namespace ov::detail::d3d12_platform {

namespace {

// The maximum frame latency DXGI allows.
constexpr UINT max_frame_latency = 16;

// SDL's RGBA32 and BGRA32 name the order of bytes in memory, as the DXGI names do, so no channel
// swap is needed. The sRGB variants share the entry of their plain form because show copies the
// stored bytes unconverted. Both formats take four bytes a pixel, which show relies on for its row
// pitch.
Uint32 sdl_format(DXGI_FORMAT format) {
    switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
        return SDL_PIXELFORMAT_RGBA32;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
        return SDL_PIXELFORMAT_BGRA32;
    default:
        return SDL_PIXELFORMAT_UNKNOWN;
    }
}

// The description of each back buffer of a chain described by `chain`.
D3D12_RESOURCE_DESC buffer_desc(const DXGI_SWAP_CHAIN_DESC1& chain) {
    D3D12_RESOURCE_DESC desc{};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    desc.Width = chain.Width;
    desc.Height = chain.Height;
    desc.DepthOrArraySize = 1;
    desc.MipLevels = 1;
    desc.Format = chain.Format;
    desc.SampleDesc = {1, 0};
    desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
    desc.Flags = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
    return desc;
}

} // namespace

// Zero and negative handles give null before the cast, which would turn -1 into the large id
// 4294967295.
SDL_Window* window_of(HWND handle) {
    return handle > 0 ? SDL_GetWindowFromID(static_cast<Uint32>(handle)) : nullptr;
}

// A constructor cannot return a failure, so the result of making the buffers is kept in `created`
// for the creator to ask for. The queue reference taken here is held until the destructor.
SwapChain::SwapChain(CommandQueue& queue, HWND window, const DXGI_SWAP_CHAIN_DESC1& desc)
    : queue(queue), window(window), chain_desc(desc) {
    queue.AddRef();
    // The back buffer is copied into the window's own surface; an accelerated
    // surface would start an OpenGL renderer behind it for nothing. The
    // environment's SDL_FRAMEBUFFER_ACCELERATION still wins.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    created = create_buffers();
}

// The queue goes last, since this may be its final reference and the chain reaches the device only
// through it.
SwapChain::~SwapChain() {
    release_buffers();
    queue.Release();
}

// An injected failure also nulls the output, as COM expects of a failed query.
HRESULT SwapChain::QueryInterface(REFIID riid, void** object) {
    HRESULT injected = S_OK;
    if (take_injected_failure("IDXGISwapChain::QueryInterface", injected)) {
        if (object != nullptr) *object = nullptr;
        return injected;
    }
    return DxgiObject::QueryInterface(riid, object);
}

HRESULT SwapChain::create_buffers() {
    const D3D12_RESOURCE_DESC desc = buffer_desc(chain_desc);
    D3D12_HEAP_PROPERTIES heap{};
    heap.Type = D3D12_HEAP_TYPE_DEFAULT;
    for (UINT i = 0; i < chain_desc.BufferCount; ++i) {
        Resource* buffer = nullptr;
        const HRESULT result =
            queue.device().create_resource(heap, D3D12_HEAP_FLAG_NONE, desc, D3D12_RESOURCE_STATE_PRESENT, &buffer);
        // Buffers made before the failure are released too, so the list is either complete or
        // empty; Present and GetBuffer take an empty list as a chain that cannot be used.
        if (FAILED(result)) {
            release_buffers();
            return result;
        }
        const std::wstring name = L"swap-chain buffer " + std::to_wstring(i);
        buffer->SetName(name.c_str());
        buffers.push_back(buffer);
    }
    current = 0;
    return S_OK;
}

void SwapChain::release_buffers() {
    for (Resource* buffer : buffers) buffer->Release();
    buffers.clear();
}

// The chain keeps no pointer to a factory, so the parent is requested from the factory entry point
// on each call.
HRESULT SwapChain::GetParent(REFIID riid, void** parent) {
    return CreateDXGIFactory2(0, riid, parent);
}

// The query goes to the command queue the chain was created on, not to the device behind it.
HRESULT SwapChain::GetDevice(REFIID riid, void** device) {
    return queue.QueryInterface(riid, device);
}

bool SwapChain::show(Resource& buffer) {
    SDL_Window* target = window_of(window);
    const Uint32 format = sdl_format(chain_desc.Format);
    if (target == nullptr || format == SDL_PIXELFORMAT_UNKNOWN) return false;
    // SDL owns this surface and invalidates it when the window is resized, so it is fetched for
    // each present and neither kept nor freed here.
    SDL_Surface* surface = SDL_GetWindowSurface(target);
    if (surface == nullptr) return false;
    const HostBytes& pixels = buffer.contents(0);
    // The source surface borrows the buffer's bytes instead of copying them. The const_cast is
    // there only because SDL takes a mutable pointer; the blit reads from this surface, and
    // freeing it leaves the pixels alone.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<unsigned char*>(pixels.data()), static_cast<int>(chain_desc.Width),
        static_cast<int>(chain_desc.Height), 32, static_cast<int>(chain_desc.Width * 4), format);
    if (source == nullptr) return false;
    // SDL blends surfaces that have an alpha channel by default; without this, a back buffer with
    // alpha below 1 would mix with what the window showed before.
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    // Scaling stretch: the buffer fills the window whatever their sizes.
    const bool same_size = surface->w == source->w && surface->h == source->h;
    const int copied = same_size ? SDL_BlitSurface(source, nullptr, surface, nullptr)
                                 : SDL_BlitScaled(source, nullptr, surface, nullptr);
    SDL_FreeSurface(source);
    return copied == 0 && SDL_UpdateWindowSurface(target) == 0;
}

// A window that cannot be drawn to does not fail the call: show's answer goes into the present
// record and the index still advances. A test present returns before anything is waited for, shown
// or recorded.
HRESULT SwapChain::Present(UINT sync_interval, UINT flags) {
    if (sync_interval > 4) return DXGI_ERROR_INVALID_CALL;
    if (buffers.empty()) return DXGI_ERROR_INVALID_CALL;
    if ((flags & DXGI_PRESENT_TEST) != 0) return S_OK;
    Resource& buffer = *buffers[current];
    Device& device = queue.device();
    // The present takes its place after the work queued before it; the
    // window is shown here, on the caller's thread, which owns it.
    queue.run_in_order([] {});
    // Read after the wait, so that transitions made by earlier queued work are counted. A wrong
    // state is reported, but the buffer is shown all the same.
    const D3D12_RESOURCE_STATES tracked = buffer.state(0);
    if (tracked != D3D12_RESOURCE_STATE_PRESENT) {
        device.report({MessageKind::StateMismatch,
                       "Present: " + resource_label(&buffer) + " is in state " + state_text(tracked) + ", not PRESENT.",
                       &buffer, 0, D3D12_RESOURCE_STATE_PRESENT, tracked});
    }
    // The record takes the index of the buffer being shown, so it has to be built before `current`
    // moves on.
    PresentRecord record{sync_interval, flags, current, show(buffer)};
    device.record_present(record);
    current = (current + 1) % static_cast<UINT>(buffers.size());
    return S_OK;
}

// A successful query hands the caller a reference of its own, and ResizeBuffers refuses to run
// until it is released.
HRESULT SwapChain::GetBuffer(UINT index, REFIID riid, void** surface) {
    HRESULT injected = S_OK;
    if (take_injected_failure("IDXGISwapChain::GetBuffer", injected)) return injected;
    if (surface == nullptr || index >= buffers.size()) return DXGI_ERROR_INVALID_CALL;
    return buffers[index]->QueryInterface(riid, surface);
}

HRESULT SwapChain::ResizeBuffers(UINT buffer_count, UINT width, UINT height, DXGI_FORMAT format, UINT) {
    HRESULT injected = S_OK;
    if (take_injected_failure("IDXGISwapChain::ResizeBuffers", injected)) return injected;
    for (Resource* buffer : buffers) {
        // The chain itself holds one reference to each buffer, so a count of 2 or more means
        // someone else still uses it.
        if (buffer->reference_count() > 1) {
            queue.device().report({MessageKind::InvalidArgument,
                                   "ResizeBuffers: a back buffer is still referenced outside the swap chain.", buffer});
            return DXGI_ERROR_INVALID_CALL;
        }
    }
    DXGI_SWAP_CHAIN_DESC1 desc = chain_desc;
    // A count of 0 and an unknown format mean "keep the present one".
    if (buffer_count != 0) desc.BufferCount = buffer_count;
    if (format != DXGI_FORMAT_UNKNOWN) desc.Format = format;
    // A zero size is taken from the window, each side by itself: 0x720 on a 1280x800 window gives
    // 1280x720. With no window the side stays 0 and is refused below.
    if (width == 0 || height == 0) {
        SDL_Window* target = window_of(window);
        int w = 0, h = 0;
        if (target != nullptr) SDL_GetWindowSize(target, &w, &h);
        if (width == 0) width = static_cast<UINT>(w);
        if (height == 0) height = static_cast<UINT>(h);
    }
    desc.Width = width;
    desc.Height = height;
    if (desc.BufferCount < 2 || desc.BufferCount > DXGI_MAX_SWAP_CHAIN_BUFFERS || sdl_format(desc.Format) == 0 ||
        desc.Width == 0 || desc.Height == 0)
        return DXGI_ERROR_INVALID_CALL;
    // Refused before the old buffers go, so that the chain keeps them.
    UINT64 bytes = 0;
    if (!describable(buffer_desc(desc), bytes)) {
        queue.device().report({MessageKind::InvalidArgument, "ResizeBuffers: " + std::to_string(desc.Width) + "x" +
                                                                 std::to_string(desc.Height) +
                                                                 " back buffers are larger than a texture may be."});
        return DXGI_ERROR_INVALID_CALL;
    }
    // The old buffers go first, so the two sets are never held together. If creation then fails,
    // the chain has the new description but no buffers, and Present and GetBuffer return an error
    // until a later resize succeeds.
    release_buffers();
    chain_desc = desc;
    return create_buffers();
}

HRESULT SwapChain::GetDesc1(DXGI_SWAP_CHAIN_DESC1* desc) {
    if (desc == nullptr) return DXGI_ERROR_INVALID_CALL;
    *desc = chain_desc;
    return S_OK;
}

HRESULT SwapChain::GetHwnd(HWND* hwnd) {
    if (hwnd == nullptr) return DXGI_ERROR_INVALID_CALL;
    *hwnd = window;
    return S_OK;
}

HRESULT SwapChain::SetMaximumFrameLatency(UINT latency) {
    if (latency == 0 || latency > max_frame_latency) return DXGI_ERROR_INVALID_CALL;
    frame_latency = latency;
    return S_OK;
}

HRESULT SwapChain::GetMaximumFrameLatency(UINT* latency) {
    if (latency == nullptr) return DXGI_ERROR_INVALID_CALL;
    *latency = frame_latency;
    return S_OK;
}

} // namespace ov::detail::d3d12_platform
