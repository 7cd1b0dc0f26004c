#pragma once
// A descriptor heap of the CPU layer: an array of view records. Its CPU
// handles (and, when shader visible, GPU handles) are addresses in ranges the
// device hands out, so a handle maps back to (heap, index) and a handle off a
// descriptor boundary or outside any heap is caught.

#include "queue_tracked.h"
#include "descriptor_record.h"

#include <mutex>
#include <vector>

namespace ov::detail::d3d12_platform {

class DescriptorHeap final : public TrackedChild<ID3D12DescriptorHeap, ID3D12Pageable> {
public:
    DescriptorHeap(Device& device, const D3D12_DESCRIPTOR_HEAP_DESC& desc, UINT increment);
    ~DescriptorHeap() override;

    D3D12_DESCRIPTOR_HEAP_DESC STDMETHODCALLTYPE GetDesc() override { return heap_desc; }
    D3D12_CPU_DESCRIPTOR_HANDLE STDMETHODCALLTYPE GetCPUDescriptorHandleForHeapStart() override { return {cpu_start}; }
    D3D12_GPU_DESCRIPTOR_HANDLE STDMETHODCALLTYPE GetGPUDescriptorHandleForHeapStart() override { return {gpu_start}; }

    const D3D12_DESCRIPTOR_HEAP_DESC& desc() const { return heap_desc; }
    bool shader_visible() const { return (heap_desc.Flags & D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE) != 0; }
    UINT increment() const { return step; }
    SIZE_T cpu_base() const { return cpu_start; }
    UINT64 gpu_base() const { return gpu_start; }

    DescriptorRecord read(UINT index) const;
    void write(UINT index, const DescriptorRecord& record);

private:
    std::string describe() const override { return "descriptor heap"; }
    D3D12_DESCRIPTOR_HEAP_DESC heap_desc;
    UINT step;
    SIZE_T cpu_start;
    UINT64 gpu_start;
    mutable std::mutex mutex;
    std::vector<DescriptorRecord> records;
};

} // namespace ov::detail::d3d12_platform
