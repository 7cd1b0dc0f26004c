#pragma once
// A committed resource of the CPU layer: a buffer or a 2D texture (with mips,
// array slices, block-compressed formats and multisampling) whose memory is
// ordinary CPU memory, one block per subresource. Buffers have a GPU virtual
// address that the device maps back to (resource, offset); upload and
// read-back buffers map. Each subresource's state is tracked as the queue
// executes barriers; nothing is promoted implicitly. Where draws run on the
// Vulkan device, the resource's CPU memory is imported there (its mirror,
// vulkan_resources.h), and stays the one truth between draws.

#include "host_memory.h"
#include "queue_tracked.h"
#include "texture_layout.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ov::detail::d3d12_platform {

// Whether a state joins a write state (render target, unordered access,
// depth write, stream out, copy or resolve destination) with any other state:
// a subresource is in one write state or in read states only.
bool combines_write_state(D3D12_RESOURCE_STATES state);

class ResourceMirror;

class Resource final : public TrackedChild<ID3D12Resource, ID3D12Pageable> {
public:
    // `desc` has been checked with `describable`; `mip_levels` resolved.
    Resource(Device& device, const D3D12_HEAP_PROPERTIES& heap, D3D12_HEAP_FLAGS heap_flags,
             const D3D12_RESOURCE_DESC& desc, D3D12_RESOURCE_STATES initial_state, D3D12_GPU_VIRTUAL_ADDRESS address);
    ~Resource() override;

    HRESULT STDMETHODCALLTYPE Map(UINT subresource, const D3D12_RANGE* read_range, void** data) override;
    void STDMETHODCALLTYPE Unmap(UINT subresource, const D3D12_RANGE* written_range) override;
    D3D12_RESOURCE_DESC STDMETHODCALLTYPE GetDesc() override { return resource_desc; }
    D3D12_GPU_VIRTUAL_ADDRESS STDMETHODCALLTYPE GetGPUVirtualAddress() override { return address; }
    HRESULT STDMETHODCALLTYPE WriteToSubresource(UINT dst_subresource, const D3D12_BOX* dst_box, const void* src_data,
                                                 UINT src_row_pitch, UINT src_depth_pitch) override;
    HRESULT STDMETHODCALLTYPE ReadFromSubresource(void* dst_data, UINT dst_row_pitch, UINT dst_depth_pitch,
                                                  UINT src_subresource, const D3D12_BOX* src_box) override;
    HRESULT STDMETHODCALLTYPE GetHeapProperties(D3D12_HEAP_PROPERTIES* properties, D3D12_HEAP_FLAGS* flags) override;

    const D3D12_RESOURCE_DESC& desc() const { return resource_desc; }
    D3D12_HEAP_TYPE heap_type() const { return heap.Type; }
    bool is_buffer() const { return resource_desc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER; }
    UINT subresources() const { return static_cast<UINT>(memory.size()); }
    const SubresourceShape& shape(UINT subresource) const { return shapes[subresource]; }
    // A subresource's CPU memory to write (or to read where a write may
    // follow): the Vulkan device's copy of a texture is then out of date.
    HostBytes& bytes(UINT subresource) {
        cpu_writes.fetch_add(1);
        return memory[subresource];
    }
    const HostBytes& contents(UINT subresource) const { return memory[subresource]; }
    // Counts the times bytes() was handed out.
    UINT64 cpu_version() const { return cpu_writes.load(); }
    // The resource on the Vulkan device, made by `make` on first use (on
    // the queue's thread); null when it cannot be.
    ResourceMirror* mirror(const std::function<std::unique_ptr<ResourceMirror>(Resource&)>& make);

    // Tracked states, read and changed by the queue as it executes.
    D3D12_RESOURCE_STATES state(UINT subresource) const;
    void set_state(UINT subresource, D3D12_RESOURCE_STATES state);
    // Execution `serial` writes the resource (a copy or resolve destination),
    // so mapping a read-back buffer before it is seen complete is reported.
    void note_queued_write(UINT64 serial) { raise_to(last_write, serial); }

private:
    std::string describe() const override;

    D3D12_HEAP_PROPERTIES heap;
    D3D12_HEAP_FLAGS heap_flags;
    D3D12_RESOURCE_DESC resource_desc;
    D3D12_GPU_VIRTUAL_ADDRESS address;
    std::vector<SubresourceShape> shapes;
    std::vector<HostBytes> memory;
    std::atomic<UINT64> cpu_writes{1};
    std::mutex mirror_mutex;
    bool mirror_made = false;
    std::unique_ptr<ResourceMirror> gpu_mirror;
    mutable std::mutex state_mutex;
    std::vector<D3D12_RESOURCE_STATES> states;
    std::vector<unsigned> map_counts;
    std::atomic<UINT64> last_write{0};
};

} // namespace ov::detail::d3d12_platform
