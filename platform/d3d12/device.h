#pragma once
// The CPU layer's ID3D12Device: it creates every other object, writes
// descriptors, answers the footprint and feature queries, and keeps the
// registries the queue needs to run recorded work (live resources by pointer
// and by GPU virtual address, descriptor heaps by handle) together with the
// device's debug log.

#include "com_object.h"
#include "layer_diagnostics.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

namespace ov::detail::d3d12_platform {

class DescriptorHeap;
class QueueHolds;
class Resource;
class VulkanContext;

class Device final : public DeviceObject<ID3D12Device> {
public:
    Device();
    ~Device() override;

    UINT STDMETHODCALLTYPE GetNodeCount() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC* desc, REFIID riid,
                                                 void** queue) override;
    HRESULT STDMETHODCALLTYPE CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE type, REFIID riid,
                                                     void** allocator) override;
    HRESULT STDMETHODCALLTYPE CreateGraphicsPipelineState(const D3D12_GRAPHICS_PIPELINE_STATE_DESC* desc, REFIID riid,
                                                          void** pipeline) override;
    HRESULT STDMETHODCALLTYPE CreateComputePipelineState(const D3D12_COMPUTE_PIPELINE_STATE_DESC* desc, REFIID riid,
                                                         void** pipeline) override;
    HRESULT STDMETHODCALLTYPE CreateCommandList(UINT node_mask, D3D12_COMMAND_LIST_TYPE type,
                                                ID3D12CommandAllocator* allocator, ID3D12PipelineState* initial_state,
                                                REFIID riid, void** list) override;
    HRESULT STDMETHODCALLTYPE CheckFeatureSupport(D3D12_FEATURE feature, void* data, UINT data_size) override;
    HRESULT STDMETHODCALLTYPE CreateDescriptorHeap(const D3D12_DESCRIPTOR_HEAP_DESC* desc, REFIID riid,
                                                   void** heap) override;
    UINT STDMETHODCALLTYPE GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE type) override;
    HRESULT STDMETHODCALLTYPE CreateRootSignature(UINT node_mask, const void* blob, SIZE_T blob_size, REFIID riid,
                                                  void** signature) override;
    void STDMETHODCALLTYPE CreateConstantBufferView(const D3D12_CONSTANT_BUFFER_VIEW_DESC* desc,
                                                    D3D12_CPU_DESCRIPTOR_HANDLE dest) override;
    void STDMETHODCALLTYPE CreateShaderResourceView(ID3D12Resource* resource,
                                                    const D3D12_SHADER_RESOURCE_VIEW_DESC* desc,
                                                    D3D12_CPU_DESCRIPTOR_HANDLE dest) override;
    void STDMETHODCALLTYPE CreateUnorderedAccessView(ID3D12Resource* resource, ID3D12Resource* counter,
                                                     const D3D12_UNORDERED_ACCESS_VIEW_DESC* desc,
                                                     D3D12_CPU_DESCRIPTOR_HANDLE dest) override;
    void STDMETHODCALLTYPE CreateRenderTargetView(ID3D12Resource* resource, const D3D12_RENDER_TARGET_VIEW_DESC* desc,
                                                  D3D12_CPU_DESCRIPTOR_HANDLE dest) override;
    void STDMETHODCALLTYPE CreateDepthStencilView(ID3D12Resource* resource, const D3D12_DEPTH_STENCIL_VIEW_DESC* desc,
                                                  D3D12_CPU_DESCRIPTOR_HANDLE dest) override;
    void STDMETHODCALLTYPE CreateSampler(const D3D12_SAMPLER_DESC* desc, D3D12_CPU_DESCRIPTOR_HANDLE dest) override;
    void STDMETHODCALLTYPE CopyDescriptors(UINT dest_range_count, const D3D12_CPU_DESCRIPTOR_HANDLE* dest_starts,
                                           const UINT* dest_sizes, UINT src_range_count,
                                           const D3D12_CPU_DESCRIPTOR_HANDLE* src_starts, const UINT* src_sizes,
                                           D3D12_DESCRIPTOR_HEAP_TYPE type) override;
    void STDMETHODCALLTYPE CopyDescriptorsSimple(UINT count, D3D12_CPU_DESCRIPTOR_HANDLE dest,
                                                 D3D12_CPU_DESCRIPTOR_HANDLE src,
                                                 D3D12_DESCRIPTOR_HEAP_TYPE type) override;
    D3D12_RESOURCE_ALLOCATION_INFO STDMETHODCALLTYPE
    GetResourceAllocationInfo(UINT visible_mask, UINT desc_count, const D3D12_RESOURCE_DESC* descs) override;
    D3D12_HEAP_PROPERTIES STDMETHODCALLTYPE GetCustomHeapProperties(UINT node_mask, D3D12_HEAP_TYPE type) override;
    HRESULT STDMETHODCALLTYPE CreateCommittedResource(const D3D12_HEAP_PROPERTIES* heap, D3D12_HEAP_FLAGS heap_flags,
                                                      const D3D12_RESOURCE_DESC* desc,
                                                      D3D12_RESOURCE_STATES initial_state,
                                                      const D3D12_CLEAR_VALUE* clear_value, REFIID riid,
                                                      void** resource) override;
    HRESULT STDMETHODCALLTYPE CreateHeap(const D3D12_HEAP_DESC*, REFIID, void** heap) override;
    HRESULT STDMETHODCALLTYPE CreatePlacedResource(ID3D12Heap*, UINT64, const D3D12_RESOURCE_DESC*,
                                                   D3D12_RESOURCE_STATES, const D3D12_CLEAR_VALUE*, REFIID,
                                                   void** resource) override;
    HRESULT STDMETHODCALLTYPE CreateReservedResource(const D3D12_RESOURCE_DESC*, D3D12_RESOURCE_STATES,
                                                     const D3D12_CLEAR_VALUE*, REFIID, void** resource) override;
    HRESULT STDMETHODCALLTYPE CreateSharedHandle(ID3D12DeviceChild*, const SECURITY_ATTRIBUTES*, DWORD, LPCWSTR,
                                                 HANDLE* handle) override;
    HRESULT STDMETHODCALLTYPE OpenSharedHandle(HANDLE, REFIID, void** object) override;
    HRESULT STDMETHODCALLTYPE OpenSharedHandleByName(LPCWSTR, DWORD, HANDLE* handle) override;
    HRESULT STDMETHODCALLTYPE MakeResident(UINT, ID3D12Pageable* const*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Evict(UINT, ID3D12Pageable* const*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE CreateFence(UINT64 initial_value, D3D12_FENCE_FLAGS flags, REFIID riid,
                                          void** fence) override;
    HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override { return S_OK; }
    void STDMETHODCALLTYPE GetCopyableFootprints(const D3D12_RESOURCE_DESC* desc, UINT first, UINT count,
                                                 UINT64 base_offset, D3D12_PLACED_SUBRESOURCE_FOOTPRINT* layouts,
                                                 UINT* rows, UINT64* row_bytes, UINT64* total_bytes) override;
    HRESULT STDMETHODCALLTYPE CreateQueryHeap(const D3D12_QUERY_HEAP_DESC*, REFIID, void** heap) override;
    HRESULT STDMETHODCALLTYPE SetStablePowerState(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE CreateCommandSignature(const D3D12_COMMAND_SIGNATURE_DESC*, ID3D12RootSignature*, REFIID,
                                                     void** signature) override;
    void STDMETHODCALLTYPE GetResourceTiling(ID3D12Resource*, UINT* tile_count, D3D12_PACKED_MIP_INFO*,
                                             D3D12_TILE_SHAPE*, UINT* subresource_tiling_count, UINT,
                                             D3D12_SUBRESOURCE_TILING*) override;
    LUID STDMETHODCALLTYPE GetAdapterLuid() override { return LUID{1, 0}; }

    // Creates a committed resource for the layer itself (the swap chain's
    // back buffers) with the same checks as CreateCommittedResource.
    HRESULT create_resource(const D3D12_HEAP_PROPERTIES& heap, D3D12_HEAP_FLAGS heap_flags,
                            const D3D12_RESOURCE_DESC& desc, D3D12_RESOURCE_STATES initial_state, Resource** created);

    // Registries. `live_*` answer null for released or foreign objects, so
    // recorded work that names them is refused instead of touching freed memory.
    void add_resource(Resource* resource);
    void remove_resource(Resource* resource);
    Resource* live_resource(ID3D12Resource* resource) const;
    // The buffer that the `bytes` from an address lie in, and the address's
    // offset in it; null when they lie in none.
    Resource* resolve_address(D3D12_GPU_VIRTUAL_ADDRESS address, UINT64& offset, UINT64 bytes = 1) const;
    void add_heap(DescriptorHeap* heap);
    void remove_heap(DescriptorHeap* heap);
    DescriptorHeap* live_heap(ID3D12DescriptorHeap* heap) const;
    // The heap a handle lies in and the descriptor index; null when the
    // handle is not on a descriptor boundary of a live heap.
    DescriptorHeap* heap_of(D3D12_CPU_DESCRIPTOR_HANDLE handle, UINT& index) const;
    DescriptorHeap* heap_of(D3D12_GPU_DESCRIPTOR_HANDLE handle, UINT& index) const;
    // Reads one descriptor through its CPU handle (as the API does when a
    // list records render targets and clears); false when the handle is invalid.
    bool read_descriptor(D3D12_CPU_DESCRIPTOR_HANDLE handle, DescriptorRecord& record) const;

    // Holds for queued work (queue_tracked.h) on the live resource or heap
    // behind a pointer; nothing for a released or foreign one.
    void hold_resource(ID3D12Resource* resource, QueueHolds& holds, UINT64 execution);
    void hold_heap(ID3D12DescriptorHeap* heap, QueueHolds& holds, UINT64 execution);
    // Calls `use` with the live resource behind `resource` while it cannot be
    // destroyed; false (without calling) for a released or foreign one.
    bool with_live_resource(ID3D12Resource* resource, const std::function<void(Resource&)>& use) const;

    // The executions the CPU has seen complete: every one up to the returned
    // serial (raised when a fence that follows them is read or fires).
    UINT64 observed_execution() const { return observed.load(); }
    void observe_execution(UINT64 execution);

    // Handle and address space for new heaps and buffers.
    SIZE_T reserve_cpu_handles(UINT64 bytes);
    UINT64 reserve_gpu_handles(UINT64 bytes);

    // The Vulkan device draws are carried out on, made on first use; null
    // (said once in the log) when there is none: draws are then checked only.
    VulkanContext* vulkan();

    // The debug log.
    void report(ValidationMessage message);
    // The messages reported so far that are not warnings: a draw that adds
    // one while it is checked is not carried out.
    UINT64 fault_count() const { return faults.load(); }
    void capture(CapturedWork work);
    void record_present(const PresentRecord& present);
    UINT64 begin_execution();
    UINT64 execution_total() const;
    std::vector<ValidationMessage> messages() const;
    std::vector<CapturedWork> captures() const;
    std::vector<PresentRecord> present_log() const;
    void clear_log();

private:
    // The live resource of a view being created (null for a null view); false,
    // reported, when it is released or lacks the `required` creation flags.
    bool view_resource(ID3D12Resource* resource, D3D12_RESOURCE_FLAGS required, const char* call, Resource*& ours);
    template <typename Desc, typename MakeDefault>
    void create_view(ViewKind kind, D3D12_DESCRIPTOR_HEAP_TYPE heap_type, ID3D12Resource* resource,
                     D3D12_RESOURCE_FLAGS required, const Desc* desc, D3D12_CPU_DESCRIPTOR_HANDLE dest,
                     const char* call, MakeDefault make_default);
    void write_descriptor(D3D12_CPU_DESCRIPTOR_HANDLE dest, D3D12_DESCRIPTOR_HEAP_TYPE type,
                          const DescriptorRecord& record, const char* call);

    mutable std::shared_mutex registry_mutex;
    std::unordered_set<ID3D12Resource*> resources;
    std::map<D3D12_GPU_VIRTUAL_ADDRESS, Resource*> buffers_by_address;
    std::unordered_set<ID3D12DescriptorHeap*> heaps;
    std::map<SIZE_T, DescriptorHeap*> heaps_by_cpu_handle;
    std::map<UINT64, DescriptorHeap*> heaps_by_gpu_handle;
    SIZE_T next_cpu_handle;
    UINT64 next_gpu_handle;
    UINT64 next_address;
    std::atomic<UINT64> observed{0};

    std::once_flag vulkan_once;
    std::unique_ptr<VulkanContext> vulkan_context;
    std::atomic<UINT64> faults{0};
    mutable std::mutex log_mutex;
    std::vector<ValidationMessage> log;
    std::vector<CapturedWork> work;
    std::vector<PresentRecord> present_records;
    UINT64 executions = 0;
};

// A description of the layer's state text for messages: "0x400 (COPY_DEST)".
std::string state_text(D3D12_RESOURCE_STATES state);
// The resource's debug name in quotes, or its address.
std::string resource_label(ID3D12Resource* resource);

} // namespace ov::detail::d3d12_platform
