#pragma once
// The Direct3D 12 API as the renderer sees it, with the structure helpers of
// d3dx12.h, and the reference-counting pointer every renderer-owned COM
// object lives in (the platform's own, or the DirectX-Headers' adapter where
// there is none).

#include "backends/d3d12/d3d12_api.h"

#include <directx/d3dx12.h>
#ifdef _WIN32
#include <wrl/client.h>
#else
#include <wsl/wrladapter.h>
#endif

namespace ov::detail {

using Microsoft::WRL::ComPtr;

// The methods that return a structure, called in the form the compiler's
// headers declare: GCC for Windows passes the place of the result (as the
// DirectX-Headers declare it there, and as d3dx12.h calls it), every other
// compiler takes the result.
#if defined(_WIN32) && !defined(_MSC_VER)
inline D3D12_RESOURCE_DESC resource_desc(ID3D12Resource* resource) {
    D3D12_RESOURCE_DESC desc;
    return *resource->GetDesc(&desc);
}
inline D3D12_CPU_DESCRIPTOR_HANDLE cpu_heap_start(ID3D12DescriptorHeap* heap) {
    D3D12_CPU_DESCRIPTOR_HANDLE start;
    return *heap->GetCPUDescriptorHandleForHeapStart(&start);
}
inline D3D12_GPU_DESCRIPTOR_HANDLE gpu_heap_start(ID3D12DescriptorHeap* heap) {
    D3D12_GPU_DESCRIPTOR_HANDLE start;
    return *heap->GetGPUDescriptorHandleForHeapStart(&start);
}
#else
inline D3D12_RESOURCE_DESC resource_desc(ID3D12Resource* resource) {
    return resource->GetDesc();
}
inline D3D12_CPU_DESCRIPTOR_HANDLE cpu_heap_start(ID3D12DescriptorHeap* heap) {
    return heap->GetCPUDescriptorHandleForHeapStart();
}
inline D3D12_GPU_DESCRIPTOR_HANDLE gpu_heap_start(ID3D12DescriptorHeap* heap) {
    return heap->GetGPUDescriptorHandleForHeapStart();
}
#endif

} // namespace ov::detail
