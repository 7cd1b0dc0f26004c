/*
 * Declares the types, constants and COM interfaces for presenting to a window. CreateDXGIFactory2
 * yields a factory, whose CreateSwapChainForHwnd takes the two descriptors and yields an
 * IDXGISwapChain1; the later swap chain interfaces are reached from it through QueryInterface. A
 * frame then takes the current index, fetches or reuses that buffer, and ends in Present. Because
 * some methods are left out, the virtual tables differ from the platform's own, so callers and
 * implementation must both be built against these declarations.
 */
#pragma once
// Our declaration of the part of DXGI 1.4 the Direct3D 12 back end uses: the
// factory that makes a flip-model swap chain for a window, and the swap chain
// with its back buffers. The interfaces keep DXGI's names, inheritance, method
// signatures and interface ids, so the back end's code is the code it would be
// against the platform's own header; methods nothing here calls are left out.
// On this platform a window handle (HWND) is the SDL window id.

#include <wsl/winadapter.h>
#include <directx/dxgicommon.h>
#include <directx/dxgiformat.h>

typedef UINT DXGI_USAGE;
// Usage values are single bits to be combined: shader input with render target output gives 0x30.
#define DXGI_USAGE_SHADER_INPUT 0x00000010u
#define DXGI_USAGE_RENDER_TARGET_OUTPUT 0x00000020u
#define DXGI_USAGE_BACK_BUFFER 0x00000040u

#define DXGI_PRESENT_TEST 0x00000001u
// In DXGI tearing goes only with a sync interval of 0. The present flags are bits too, so a test
// present that allows tearing passes 0x201.
#define DXGI_PRESENT_ALLOW_TEARING 0x00000200u
#define DXGI_MWA_NO_ALT_ENTER (1u << 1)
#define DXGI_MAX_SWAP_CHAIN_BUFFERS 16u

typedef enum DXGI_SCALING {
    DXGI_SCALING_STRETCH = 0,
    DXGI_SCALING_NONE = 1,
    DXGI_SCALING_ASPECT_RATIO_STRETCH = 2,
} DXGI_SCALING;

// The values are DXGI's own, which has no 2. The two FLIP effects are the flip model, the one
// Direct3D 12 swap chains use.
typedef enum DXGI_SWAP_EFFECT {
    DXGI_SWAP_EFFECT_DISCARD = 0,
    DXGI_SWAP_EFFECT_SEQUENTIAL = 1,
    DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL = 3,
    DXGI_SWAP_EFFECT_FLIP_DISCARD = 4,
} DXGI_SWAP_EFFECT;

typedef enum DXGI_ALPHA_MODE {
    DXGI_ALPHA_MODE_UNSPECIFIED = 0,
    DXGI_ALPHA_MODE_PREMULTIPLIED = 1,
    DXGI_ALPHA_MODE_STRAIGHT = 2,
    DXGI_ALPHA_MODE_IGNORE = 3,
} DXGI_ALPHA_MODE;

typedef enum DXGI_MODE_SCANLINE_ORDER {
    DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED = 0,
    DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE = 1,
} DXGI_MODE_SCANLINE_ORDER;

typedef enum DXGI_MODE_SCALING {
    DXGI_MODE_SCALING_UNSPECIFIED = 0,
    DXGI_MODE_SCALING_CENTERED = 1,
    DXGI_MODE_SCALING_STRETCHED = 2,
} DXGI_MODE_SCALING;

// There are no default values, so a caller should zero the struct and then fill it. Zero means
// stretched scaling, the DISCARD effect and unspecified alpha, so a flip-model caller still has to
// set SwapEffect, a SampleDesc count of 1 and at least 2 buffers. In DXGI a zero Width or Height
// takes the window's size.
typedef struct DXGI_SWAP_CHAIN_DESC1 {
    UINT Width;
    UINT Height;
    DXGI_FORMAT Format;
    BOOL Stereo;
    DXGI_SAMPLE_DESC SampleDesc;
    DXGI_USAGE BufferUsage;
    UINT BufferCount;
    DXGI_SCALING Scaling;
    DXGI_SWAP_EFFECT SwapEffect;
    DXGI_ALPHA_MODE AlphaMode;
    UINT Flags;
} DXGI_SWAP_CHAIN_DESC1;

// Zeroing this struct leaves Windowed false, which asks for full screen. In DXGI a null pointer in
// place of the struct means a windowed swap chain.
typedef struct DXGI_SWAP_CHAIN_FULLSCREEN_DESC {
    DXGI_RATIONAL RefreshRate;
    DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
    DXGI_MODE_SCALING Scaling;
    BOOL Windowed;
} DXGI_SWAP_CHAIN_FULLSCREEN_DESC;

// Outputs are never enumerated here; only null pointers to them are passed.
struct IDXGIOutput;

// The base of both the factories and the swap chains. By COM's rule a pointer handed out through
// GetParent carries a reference that the caller must release.
MIDL_INTERFACE("aec22fb8-76f3-4639-9be0-28eb43a67a2e")
IDXGIObject : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID name, UINT data_size, const void* data) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID name, const IUnknown* unknown) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID name, UINT* data_size, void* data) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** parent) = 0;
};

MIDL_INTERFACE("3d3e0379-f9de-4d58-bb6c-18d62992f1a6")
IDXGIDeviceSubObject : public IDXGIObject {
public:
    virtual HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** device) = 0;
};

// GetBuffer hands out a reference to the buffer. DXGI requires all such references to be released
// before ResizeBuffers, which otherwise fails, so a resize first waits for the GPU and drops the
// back buffers.
MIDL_INTERFACE("310d36a0-d2e7-4c0a-aa04-6a9d23b8886a")
IDXGISwapChain : public IDXGIDeviceSubObject {
public:
    virtual HRESULT STDMETHODCALLTYPE Present(UINT sync_interval, UINT flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBuffer(UINT buffer, REFIID riid, void** surface) = 0;
    virtual HRESULT STDMETHODCALLTYPE ResizeBuffers(UINT buffer_count, UINT width, UINT height,
                                                    DXGI_FORMAT new_format, UINT swap_chain_flags) = 0;
};

MIDL_INTERFACE("790a45f7-0d42-4876-983a-0a55cfe6f4aa")
IDXGISwapChain1 : public IDXGISwapChain {
public:
    virtual HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_SWAP_CHAIN_DESC1* desc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHwnd(HWND* hwnd) = 0;
};

MIDL_INTERFACE("a8be2ac4-199f-4946-b331-79599fb98de7")
IDXGISwapChain2 : public IDXGISwapChain1 {
public:
    virtual HRESULT STDMETHODCALLTYPE SetMaximumFrameLatency(UINT max_latency) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMaximumFrameLatency(UINT* max_latency) = 0;
};

// This is the level a flip-model caller needs: the index tells which buffer to draw into next, and
// it must be asked for again after each Present. It returns a plain number, so there is no failure
// code to check.
MIDL_INTERFACE("94d99bdb-f1f8-4ab0-b236-7da0170edab1")
IDXGISwapChain3 : public IDXGISwapChain2 {
public:
    virtual UINT STDMETHODCALLTYPE GetCurrentBackBufferIndex() = 0;
};

MIDL_INTERFACE("7b7166ec-21c7-44ae-b21a-c9ae321ae369")
IDXGIFactory : public IDXGIObject {
public:
    virtual HRESULT STDMETHODCALLTYPE MakeWindowAssociation(HWND window, UINT flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetWindowAssociation(HWND* window) = 0;
};

// IsCurrent returns a BOOL, not an HRESULT. Testing it with SUCCEEDED would be wrong, since FALSE
// is 0, the same value as S_OK.
MIDL_INTERFACE("770aae78-f26f-4dba-a829-253c83d1b387")
IDXGIFactory1 : public IDXGIFactory {
public:
    virtual BOOL STDMETHODCALLTYPE IsCurrent() = 0;
};

// For Direct3D 12 the device argument is the command queue that presents, not the ID3D12Device.
MIDL_INTERFACE("50c83a1c-e072-4c48-87b0-3630fa36a6d0")
IDXGIFactory2 : public IDXGIFactory1 {
public:
    virtual HRESULT STDMETHODCALLTYPE CreateSwapChainForHwnd(IUnknown* device, HWND window,
                                                             const DXGI_SWAP_CHAIN_DESC1* desc,
                                                             const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen_desc,
                                                             IDXGIOutput* restrict_to_output,
                                                             IDXGISwapChain1** swap_chain) = 0;
};

MIDL_INTERFACE("25483823-cd46-4c7d-86ca-47aa95b837bd")
IDXGIFactory3 : public IDXGIFactory2 {
public:
    virtual UINT STDMETHODCALLTYPE GetCreationFlags() = 0;
};

// Adds no methods here, but needs its own type and id so that callers can ask for it by riid.
MIDL_INTERFACE("1bc6ea02-ef36-464f-bf0c-21ca39e5168a")
IDXGIFactory4 : public IDXGIFactory3 {};

// Ties each interface to its id for __uuidof. The ids repeat the strings above as numbers, so an
// edit to one form must be made in the other, or a lookup by id would miss.
__CRT_UUID_DECL(IDXGIObject, 0xaec22fb8, 0x76f3, 0x4639, 0x9b, 0xe0, 0x28, 0xeb, 0x43, 0xa6, 0x7a, 0x2e)
__CRT_UUID_DECL(IDXGIDeviceSubObject, 0x3d3e0379, 0xf9de, 0x4d58, 0xbb, 0x6c, 0x18, 0xd6, 0x29, 0x92, 0xf1, 0xa6)
__CRT_UUID_DECL(IDXGISwapChain, 0x310d36a0, 0xd2e7, 0x4c0a, 0xaa, 0x04, 0x6a, 0x9d, 0x23, 0xb8, 0x88, 0x6a)
__CRT_UUID_DECL(IDXGISwapChain1, 0x790a45f7, 0x0d42, 0x4876, 0x98, 0x3a, 0x0a, 0x55, 0xcf, 0xe6, 0xf4, 0xaa)
__CRT_UUID_DECL(IDXGISwapChain2, 0xa8be2ac4, 0x199f, 0x4946, 0xb3, 0x31, 0x79, 0x59, 0x9f, 0xb9, 0x8d, 0xe7)
__CRT_UUID_DECL(IDXGISwapChain3, 0x94d99bdb, 0xf1f8, 0x4ab0, 0xb2, 0x36, 0x7d, 0xa0, 0x17, 0x0e, 0xda, 0xb1)
__CRT_UUID_DECL(IDXGIFactory, 0x7b7166ec, 0x21c7, 0x44ae, 0xb2, 0x1a, 0xc9, 0xae, 0x32, 0x1a, 0xe3, 0x69)
__CRT_UUID_DECL(IDXGIFactory1, 0x770aae78, 0xf26f, 0x4dba, 0xa8, 0x29, 0x25, 0x3c, 0x83, 0xd1, 0xb3, 0x87)
__CRT_UUID_DECL(IDXGIFactory2, 0x50c83a1c, 0xe072, 0x4c48, 0x87, 0xb0, 0x36, 0x30, 0xfa, 0x36, 0xa6, 0xd0)
__CRT_UUID_DECL(IDXGIFactory3, 0x25483823, 0xcd46, 0x4c7d, 0x86, 0xca, 0x47, 0xaa, 0x95, 0xb8, 0x37, 0xbd)
__CRT_UUID_DECL(IDXGIFactory4, 0x1bc6ea02, 0xef36, 0x464f, 0xbf, 0x0c, 0x21, 0xca, 0x39, 0xe5, 0x16, 0x8a)

extern "C" HRESULT WINAPI CreateDXGIFactory2(UINT flags, REFIID riid, void** factory);
