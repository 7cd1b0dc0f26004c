/*
 * Holds the recording side of a command list and the small set of accessors the queue needs to run
 * it. A list is open from construction and has to be closed before
 * CommandQueue::ExecuteCommandLists accepts it. At submission the queue checks is_recording and
 * allocator_reset_since_recording, tells recorded_with about the execution, and takes a share of
 * the stream through commands. From then on the list and the queued work own the stream together,
 * so their lifetimes are independent.
 */
#pragma once
// A graphics command list of the CPU layer: it records the API calls as a
// command stream (command_stream.h) that the queue executes. Lists on
// different threads may record at the same time; one list is used by one
// thread at a time, as in the API.

#include "com_object.h"
#include "command_stream.h"

#include <memory>
#include <vector>

namespace ov::detail::d3d12_platform {

class CommandAllocator;

// The queue finds this type with dynamic_cast from ID3D12CommandList and then compares devices, so
// a list from another implementation or another device is reported and skipped.
class CommandList final : public DeviceChild<ID3D12GraphicsCommandList, ID3D12CommandList> {
public:
    CommandList(Device& device, D3D12_COMMAND_LIST_TYPE type, CommandAllocator* allocator);
    ~CommandList() override;

    D3D12_COMMAND_LIST_TYPE STDMETHODCALLTYPE GetType() override { return list_type; }
    // Has to come before submission: the queue reports a list that is still open and leaves it
    // out, while the other lists of the same call still run.
    HRESULT STDMETHODCALLTYPE Close() override;
    HRESULT STDMETHODCALLTYPE Reset(ID3D12CommandAllocator* allocator, ID3D12PipelineState* initial_state) override;
    void STDMETHODCALLTYPE ClearState(ID3D12PipelineState* pipeline) override;
    void STDMETHODCALLTYPE DrawInstanced(UINT vertex_count, UINT instance_count, UINT start_vertex,
                                         UINT start_instance) override;
    void STDMETHODCALLTYPE DrawIndexedInstanced(UINT index_count, UINT instance_count, UINT start_index,
                                                INT base_vertex, UINT start_instance) override;
    void STDMETHODCALLTYPE Dispatch(UINT x, UINT y, UINT z) override;
    void STDMETHODCALLTYPE CopyBufferRegion(ID3D12Resource* dst, UINT64 dst_offset, ID3D12Resource* src,
                                            UINT64 src_offset, UINT64 bytes) override;
    // A null src_box means the whole source subresource. CopyTexture stores its box by value, so
    // that case is told apart by has_box and not by a pointer.
    void STDMETHODCALLTYPE CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* dst, UINT dst_x, UINT dst_y, UINT dst_z,
                                             const D3D12_TEXTURE_COPY_LOCATION* src, const D3D12_BOX* src_box) override;
    void STDMETHODCALLTYPE CopyResource(ID3D12Resource* dst, ID3D12Resource* src) override;
    // Command has no alternative for tile copies, so this call has no form in the stream. The same
    // holds for bundles, stream output targets, unordered access clears, queries, predication and
    // indirect execution below.
    void STDMETHODCALLTYPE CopyTiles(ID3D12Resource*, const D3D12_TILED_RESOURCE_COORDINATE*,
                                     const D3D12_TILE_REGION_SIZE*, ID3D12Resource*, UINT64,
                                     D3D12_TILE_COPY_FLAGS) override;
    void STDMETHODCALLTYPE ResolveSubresource(ID3D12Resource* dst, UINT dst_subresource, ID3D12Resource* src,
                                              UINT src_subresource, DXGI_FORMAT format) override;
    void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY topology) override;
    void STDMETHODCALLTYPE RSSetViewports(UINT count, const D3D12_VIEWPORT* viewports) override;
    void STDMETHODCALLTYPE RSSetScissorRects(UINT count, const D3D12_RECT* rects) override;
    void STDMETHODCALLTYPE OMSetBlendFactor(const FLOAT factor[4]) override;
    void STDMETHODCALLTYPE OMSetStencilRef(UINT ref) override;
    void STDMETHODCALLTYPE SetPipelineState(ID3D12PipelineState* pipeline) override;
    // The Barrier command has its own vector of barriers, so the caller's array is needed only
    // during the call.
    void STDMETHODCALLTYPE ResourceBarrier(UINT count, const D3D12_RESOURCE_BARRIER* barriers) override;
    void STDMETHODCALLTYPE ExecuteBundle(ID3D12GraphicsCommandList*) override;
    void STDMETHODCALLTYPE SetDescriptorHeaps(UINT count, ID3D12DescriptorHeap* const* heaps) override;
    void STDMETHODCALLTYPE SetComputeRootSignature(ID3D12RootSignature* signature) override;
    void STDMETHODCALLTYPE SetGraphicsRootSignature(ID3D12RootSignature* signature) override;
    // The descriptor at the base is read at execution, so one written to the heap after recording
    // but before the queue runs the list is the one used.
    void STDMETHODCALLTYPE SetComputeRootDescriptorTable(UINT index, D3D12_GPU_DESCRIPTOR_HANDLE base) override;
    void STDMETHODCALLTYPE SetGraphicsRootDescriptorTable(UINT index, D3D12_GPU_DESCRIPTOR_HANDLE base) override;
    void STDMETHODCALLTYPE SetComputeRoot32BitConstant(UINT index, UINT value, UINT offset) override;
    void STDMETHODCALLTYPE SetGraphicsRoot32BitConstant(UINT index, UINT value, UINT offset) override;
    // The offset counts 32-bit values inside the parameter, not bytes: count 2 at offset 3 sets
    // values 3 and 4 and leaves 0 to 2 as they were.
    void STDMETHODCALLTYPE SetComputeRoot32BitConstants(UINT index, UINT count, const void* values,
                                                        UINT offset) override;
    void STDMETHODCALLTYPE SetGraphicsRoot32BitConstants(UINT index, UINT count, const void* values,
                                                         UINT offset) override;
    // The six root view setters differ only in two things, the compute or graphics side and the
    // ViewKind, which are the arguments set_root_view takes.
    void STDMETHODCALLTYPE SetComputeRootConstantBufferView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) override;
    void STDMETHODCALLTYPE SetGraphicsRootConstantBufferView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) override;
    void STDMETHODCALLTYPE SetComputeRootShaderResourceView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) override;
    void STDMETHODCALLTYPE SetGraphicsRootShaderResourceView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) override;
    void STDMETHODCALLTYPE SetComputeRootUnorderedAccessView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) override;
    void STDMETHODCALLTYPE SetGraphicsRootUnorderedAccessView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) override;
    // A null view is legal in D3D12 and unbinds the index buffer, which is why SetIndexBuffer has
    // a bound flag beside the view.
    void STDMETHODCALLTYPE IASetIndexBuffer(const D3D12_INDEX_BUFFER_VIEW* view) override;
    // Covers slots start_slot to start_slot + count - 1: start 2 with count 3 means slots 2, 3 and
    // 4. Other slots keep their buffers.
    void STDMETHODCALLTYPE IASetVertexBuffers(UINT start_slot, UINT count,
                                              const D3D12_VERTEX_BUFFER_VIEW* views) override;
    void STDMETHODCALLTYPE SOSetTargets(UINT, UINT, const D3D12_STREAM_OUTPUT_BUFFER_VIEW*) override;
    // With single_range true, targets points to one handle, the start of count adjacent
    // descriptors; otherwise it is an array of count handles. Reading targets[1] in the first case
    // would run past what the caller supplied.
    void STDMETHODCALLTYPE OMSetRenderTargets(UINT count, const D3D12_CPU_DESCRIPTOR_HANDLE* targets, BOOL single_range,
                                              const D3D12_CPU_DESCRIPTOR_HANDLE* depth) override;
    // The flags choose depth, stencil or both, so the value for an unselected part has no effect.
    // A rect_count of 0 clears the whole view.
    void STDMETHODCALLTYPE ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE view, D3D12_CLEAR_FLAGS flags, FLOAT depth,
                                                 UINT8 stencil, UINT rect_count, const D3D12_RECT* rects) override;
    void STDMETHODCALLTYPE ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE view, const FLOAT colour[4],
                                                 UINT rect_count, const D3D12_RECT* rects) override;
    void STDMETHODCALLTYPE ClearUnorderedAccessViewUint(D3D12_GPU_DESCRIPTOR_HANDLE, D3D12_CPU_DESCRIPTOR_HANDLE,
                                                        ID3D12Resource*, const UINT[4], UINT,
                                                        const D3D12_RECT*) override;
    void STDMETHODCALLTYPE ClearUnorderedAccessViewFloat(D3D12_GPU_DESCRIPTOR_HANDLE, D3D12_CPU_DESCRIPTOR_HANDLE,
                                                         ID3D12Resource*, const FLOAT[4], UINT,
                                                         const D3D12_RECT*) override;
    // Doing nothing is a valid discard: the API leaves the contents undefined afterwards, so
    // keeping the old ones is allowed.
    void STDMETHODCALLTYPE DiscardResource(ID3D12Resource*, const D3D12_DISCARD_REGION*) override {}
    void STDMETHODCALLTYPE BeginQuery(ID3D12QueryHeap*, D3D12_QUERY_TYPE, UINT) override;
    void STDMETHODCALLTYPE EndQuery(ID3D12QueryHeap*, D3D12_QUERY_TYPE, UINT) override;
    void STDMETHODCALLTYPE ResolveQueryData(ID3D12QueryHeap*, D3D12_QUERY_TYPE, UINT, UINT, ID3D12Resource*,
                                            UINT64) override;
    void STDMETHODCALLTYPE SetPredication(ID3D12Resource*, UINT64, D3D12_PREDICATION_OP) override;
    // Markers and events only annotate a capture for tools and do not affect results, so they
    // leave no trace in the stream.
    void STDMETHODCALLTYPE SetMarker(UINT, const void*, UINT) override {}
    void STDMETHODCALLTYPE BeginEvent(UINT, const void*, UINT) override {}
    void STDMETHODCALLTYPE EndEvent() override {}
    void STDMETHODCALLTYPE ExecuteIndirect(ID3D12CommandSignature*, UINT, ID3D12Resource*, UINT64, ID3D12Resource*,
                                           UINT64) override;

    bool is_recording() const { return recording; }
    // The recorded stream (the queue runs it once the list is closed; a
    // Reset starts a new one, so queued work keeps the stream it was given).
    std::shared_ptr<const std::vector<Command>> commands() const { return stream; }
    // Dereferences the stored pointer, so it may be called only while the list has an allocator.
    CommandAllocator& recorded_with() const { return *allocator; }
    // Whether the allocator has been reset since this list was recorded.
    bool allocator_reset_since_recording() const;

private:
    void record(Command command);
    void unsupported(const char* call);
    // The kind must be a constant buffer, shader resource or unordered access view, the three that
    // can be bound as a root address.
    void set_root_view(bool compute, UINT index, ViewKind kind, D3D12_GPU_VIRTUAL_ADDRESS address);
    void set_root_constants(bool compute, UINT index, UINT count, const void* values, UINT offset);

    D3D12_COMMAND_LIST_TYPE list_type;
    // A plain pointer, so nothing is released automatically: code that replaces or drops it has to
    // balance the reference itself.
    CommandAllocator* allocator; // referenced
    // Differs from the allocator's current generation once that allocator has been reset, which is
    // how a closed list can be known to be stale.
    UINT64 allocator_generation; // the allocator's generation when recording began
    // Starts true because D3D12 creates a list in the open state, without a first Reset.
    bool recording = true;
    // Queued work shares this very vector, and the const in commands does not freeze it. A new
    // recording therefore needs a new vector; clearing this one in place would change work already
    // submitted.
    std::shared_ptr<std::vector<Command>> stream;
};

} // namespace ov::detail::d3d12_platform
