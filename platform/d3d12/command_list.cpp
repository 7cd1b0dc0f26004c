/*
 * Turns the calls an application makes on a command list into a stream of plain command values,
 * which is executed later and not here. Each supported call checks what can be judged from its
 * arguments alone, copies caller memory and CPU descriptors into a command, and hands it to
 * record(), the gate that accepts it only while the list is recording. Calls with no support
 * report and leave the stream untouched. Close() ends recording and frees the allocator for other
 * lists; Reset() then claims an allocator and starts an empty stream. The void calls return no
 * error, so a rejected one shows up only as a message reported to the device.
 */
#include "command_list.h"

#include "command_allocator.h"
#include "device.h"
#include "raw_enum.h"

#include <cstring>

namespace ov::detail::d3d12_platform {

namespace {
constexpr UINT max_render_targets = D3D12_SIMULTANEOUS_RENDER_TARGET_COUNT;
constexpr UINT max_vertex_slots = D3D12_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT;
// Bounds scissor rectangles as well as viewports, since the API gives both the same limit.
constexpr UINT max_viewports = D3D12_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE;
// The API's limit on a root signature's size in 32-bit values, so no root constant can lie at or
// past this offset.
constexpr UINT max_root_dwords = 64;

// Every state bit the API defines; a transition to others names no state.
constexpr auto known_states = static_cast<enum_integer<D3D12_RESOURCE_STATES>>(
    0x3FFF | D3D12_RESOURCE_STATE_VIDEO_DECODE_READ | D3D12_RESOURCE_STATE_VIDEO_DECODE_WRITE |
    D3D12_RESOURCE_STATE_VIDEO_PROCESS_READ | D3D12_RESOURCE_STATE_VIDEO_PROCESS_WRITE |
    D3D12_RESOURCE_STATE_VIDEO_ENCODE_READ | D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE |
    D3D12_RESOURCE_STATE_VIDEO_ENCODE_WRITE | D3D12_RESOURCE_STATE_SHADING_RATE_SOURCE);

// Both states are ORed together so that one mask test covers them: a bit outside known_states on
// either side survives the mask and fails the barrier. The common state is zero and therefore
// passes.
bool states_known(const D3D12_RESOURCE_TRANSITION_BARRIER& transition) {
    return ((raw_value(transition.StateBefore) | raw_value(transition.StateAfter)) & ~known_states) == 0;
}
} // namespace

// The allocator must not be null, as its generation is read at once. The list keeps its own
// reference to it until the destructor or a Reset() gives that up.
CommandList::CommandList(Device& device, D3D12_COMMAND_LIST_TYPE type, CommandAllocator* allocator)
    : DeviceChild(device), list_type(type), allocator(allocator), allocator_generation(allocator->generation()),
      stream(std::make_shared<std::vector<Command>>()) {
    allocator->AddRef();
}

// The generation was noted when recording began, so a difference means the allocator has moved on
// since and the recorded commands no longer count as backed by it.
bool CommandList::allocator_reset_since_recording() const {
    return allocator->generation() != allocator_generation;
}

CommandList::~CommandList() {
    // A list destroyed without Close() may still hold the allocator's recording claim, which would
    // make begin_recording() refuse other lists. This must come before Release(), which may
    // destroy the allocator.
    allocator->end_recording(this);
    allocator->Release();
}

// Commands arriving on a closed list are reported and dropped, so a stream does not change between
// Close() and the next Reset(). Callers check their arguments first, which means a bad argument is
// reported as such even when the list is closed.
void CommandList::record(Command command) {
    if (!recording) {
        device().report({MessageKind::InvalidArgument, "A command was recorded on a closed command list."});
        return;
    }
    stream->push_back(std::move(command));
}

// Does not look at the recording flag: the message is the same whether the list is open or closed.
void CommandList::unsupported(const char* call) {
    device().report({MessageKind::Unsupported, std::string(call) + " is not available on this platform."});
}

HRESULT CommandList::Close() {
    HRESULT injected = S_OK;
    // Tested before any state changes, so an injected failure leaves the list still recording and
    // still holding its allocator.
    if (take_injected_failure("ID3D12GraphicsCommandList::Close", injected)) return injected;
    // Closing twice is an error, but it reaches the caller through the return value alone, without
    // a message.
    if (!recording) return E_FAIL;
    recording = false;
    allocator->end_recording(this);
    return S_OK;
}

HRESULT CommandList::Reset(ID3D12CommandAllocator* new_allocator, ID3D12PipelineState* initial_state) {
    HRESULT injected = S_OK;
    if (take_injected_failure("ID3D12GraphicsCommandList::Reset", injected)) return injected;
    // The cast gives null both for a null argument and for an allocator that is not this
    // implementation's class, so one test rejects either. The list type is fixed at construction,
    // and an allocator of another type cannot serve it.
    auto* ours = dynamic_cast<CommandAllocator*>(new_allocator);
    if (ours == nullptr || ours->type() != list_type) return E_INVALIDARG;
    if (recording) {
        device().report({MessageKind::InvalidArgument,
                         "ID3D12GraphicsCommandList::Reset: the list is still recording (Close it first)."});
        return E_FAIL;
    }
    // Claiming the new allocator is the last step that can refuse. Until it succeeds the list
    // keeps its old allocator, generation and stream, so a failed Reset() leaves the closed list
    // as it was.
    if (!ours->begin_recording(this)) {
        device().report({MessageKind::InvalidArgument,
                         "ID3D12GraphicsCommandList::Reset: the allocator is in use by another recording list."});
        return E_INVALIDARG;
    }
    // The new reference is taken before the old one is dropped because both may be the same
    // allocator. With a single reference left, the count goes 1, 2, 1; in the other order it would
    // reach 0 and the allocator would be destroyed while in use.
    ours->AddRef();
    allocator->Release();
    allocator = ours;
    allocator_generation = ours->generation();
    // A fresh vector is made rather than the old one cleared, so anyone who still shares the
    // previous stream keeps its commands intact.
    stream = std::make_shared<std::vector<Command>>();
    recording = true;
    // Goes through record() like any other command, so it has to follow the line that sets the
    // recording flag or it would be dropped.
    if (initial_state != nullptr) record(command::SetPipelineState{initial_state});
    return S_OK;
}

void CommandList::ClearState(ID3D12PipelineState*) {
    unsupported("ClearState");
}

// Neither the counts nor the bound state are checked here. Bindings are themselves commands in the
// stream, so what a draw sees is known only once the stream is run in order.
void CommandList::DrawInstanced(UINT vertex_count, UINT instance_count, UINT start_vertex, UINT start_instance) {
    record(command::Draw{vertex_count, instance_count, start_vertex, start_instance});
}

void CommandList::DrawIndexedInstanced(UINT index_count, UINT instance_count, UINT start_index, INT base_vertex,
                                       UINT start_instance) {
    record(command::DrawIndexed{index_count, instance_count, start_index, base_vertex, start_instance});
}

void CommandList::Dispatch(UINT x, UINT y, UINT z) {
    record(command::Dispatch{x, y, z});
}

void CommandList::CopyBufferRegion(ID3D12Resource* dst, UINT64 dst_offset, ID3D12Resource* src, UINT64 src_offset,
                                   UINT64 bytes) {
    record(command::CopyBuffer{dst, dst_offset, src, src_offset, bytes});
}

void CommandList::CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* dst, UINT dst_x, UINT dst_y, UINT dst_z,
                                    const D3D12_TEXTURE_COPY_LOCATION* src, const D3D12_BOX* src_box) {
    if (dst == nullptr || src == nullptr) {
        device().report({MessageKind::InvalidArgument, "CopyTextureRegion: a copy location is null."});
        return;
    }
    // The type says which member of the location's union is valid, so an unknown value is stopped
    // before the stream can carry a location nobody can interpret.
    for (const D3D12_TEXTURE_COPY_LOCATION* location : {dst, src}) {
        const auto type = raw_value(location->Type);
        if (type != D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX && type != D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT) {
            device().report({MessageKind::InvalidArgument, "CopyTextureRegion: unknown copy location type."});
            return;
        }
    }
    // Both locations are copied by value, since the caller's structures need not outlive the call.
    // The flag records whether a box was given, which tells an absent box apart from a box of
    // zeros.
    command::CopyTexture copy{*dst, dst_x, dst_y, dst_z, *src, src_box != nullptr, {}};
    if (src_box != nullptr) copy.box = *src_box;
    record(copy);
}

void CommandList::CopyResource(ID3D12Resource* dst, ID3D12Resource* src) {
    record(command::CopyResource{dst, src});
}

void CommandList::CopyTiles(ID3D12Resource*, const D3D12_TILED_RESOURCE_COORDINATE*, const D3D12_TILE_REGION_SIZE*,
                            ID3D12Resource*, UINT64, D3D12_TILE_COPY_FLAGS) {
    unsupported("CopyTiles");
}

void CommandList::ResolveSubresource(ID3D12Resource* dst, UINT dst_subresource, ID3D12Resource* src,
                                     UINT src_subresource, DXGI_FORMAT format) {
    record(command::Resolve{dst, dst_subresource, src, src_subresource, format});
}

void CommandList::IASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY topology) {
    record(command::SetTopology{topology});
}

void CommandList::RSSetViewports(UINT count, const D3D12_VIEWPORT* viewports) {
    // A count of zero is valid even with a null array and records an empty set. The set replaces
    // the previous one as a whole when run: two viewports after five leave two, not five.
    if (count > max_viewports || (count > 0 && viewports == nullptr)) {
        device().report({MessageKind::InvalidArgument, "RSSetViewports: invalid viewport count or array."});
        return;
    }
    record(command::SetViewports{std::vector<D3D12_VIEWPORT>(viewports, viewports + count)});
}

void CommandList::RSSetScissorRects(UINT count, const D3D12_RECT* rects) {
    if (count > max_viewports || (count > 0 && rects == nullptr)) {
        device().report({MessageKind::InvalidArgument, "RSSetScissorRects: invalid rectangle count or array."});
        return;
    }
    record(command::SetScissors{std::vector<D3D12_RECT>(rects, rects + count)});
}

void CommandList::OMSetBlendFactor(const FLOAT factor[4]) {
    // A null factor means all ones, the API's default, so the command starts from that and is
    // overwritten only when values are given.
    command::SetBlendFactor command{{1.0f, 1.0f, 1.0f, 1.0f}};
    if (factor != nullptr) std::memcpy(command.factor.data(), factor, sizeof(float) * 4);
    record(command);
}

void CommandList::OMSetStencilRef(UINT ref) {
    record(command::SetStencilRef{ref});
}

void CommandList::SetPipelineState(ID3D12PipelineState* pipeline) {
    record(command::SetPipelineState{pipeline});
}

void CommandList::ResourceBarrier(UINT count, const D3D12_RESOURCE_BARRIER* barriers) {
    if (count == 0) return;
    if (barriers == nullptr) {
        device().report({MessageKind::InvalidArgument, "ResourceBarrier: the barrier array is null."});
        return;
    }
    // The whole batch is checked before anything is recorded, so one bad barrier rejects all of
    // them and no partial batch reaches the stream.
    for (UINT i = 0; i < count; ++i) {
        const auto type = raw_value(barriers[i].Type);
        if (type > D3D12_RESOURCE_BARRIER_TYPE_UAV) {
            device().report({MessageKind::InvalidArgument, "ResourceBarrier: unknown barrier type."});
            return;
        }
        // The type is tested first because the transition shares a union with the other barrier
        // kinds and may be read only for this one.
        if (type == D3D12_RESOURCE_BARRIER_TYPE_TRANSITION && !states_known(barriers[i].Transition)) {
            device().report({MessageKind::InvalidArgument, "ResourceBarrier: unknown resource state."});
            return;
        }
    }
    record(command::Barrier{std::vector<D3D12_RESOURCE_BARRIER>(barriers, barriers + count)});
}

void CommandList::ExecuteBundle(ID3D12GraphicsCommandList*) {
    unsupported("ExecuteBundle");
}

void CommandList::SetDescriptorHeaps(UINT count, ID3D12DescriptorHeap* const* heaps) {
    // Two is the number of heap types that shaders can see: one for views and one for samplers.
    if (count > 2 || (count > 0 && heaps == nullptr)) {
        device().report({MessageKind::InvalidArgument, "SetDescriptorHeaps: at most one heap of each type."});
        return;
    }
    record(command::SetDescriptorHeaps{std::vector<ID3D12DescriptorHeap*>(heaps, heaps + count)});
}

// The leading flag is true for compute and false for graphics. The two pipelines have separate
// root bindings but share command types, here and in the root calls below.
void CommandList::SetComputeRootSignature(ID3D12RootSignature* signature) {
    record(command::SetRootSignature{true, signature});
}

void CommandList::SetGraphicsRootSignature(ID3D12RootSignature* signature) {
    record(command::SetRootSignature{false, signature});
}

void CommandList::SetComputeRootDescriptorTable(UINT index, D3D12_GPU_DESCRIPTOR_HANDLE base) {
    record(command::SetRootTable{true, index, base});
}

void CommandList::SetGraphicsRootDescriptorTable(UINT index, D3D12_GPU_DESCRIPTOR_HANDLE base) {
    record(command::SetRootTable{false, index, base});
}

void CommandList::set_root_constants(bool compute, UINT index, UINT count, const void* values, UINT offset) {
    // An empty range is accepted silently, before the null test, so null values with a count of
    // zero are not an error.
    if (count == 0) return;
    // The offset is tested first so that the subtraction cannot wrap below zero. At offset 60,
    // four values fit (4 > 4 is false) and five are rejected; adding offset and count instead
    // could overflow for a huge count.
    if (values == nullptr || offset >= max_root_dwords || count > max_root_dwords - offset) {
        device().report({MessageKind::InvalidArgument, "SetRoot32BitConstants: invalid values or range."});
        return;
    }
    const auto* words = static_cast<const UINT*>(values);
    record(command::SetRootConstants{compute, index, offset, std::vector<UINT>(words, words + count)});
}

void CommandList::SetComputeRoot32BitConstant(UINT index, UINT value, UINT offset) {
    // Passing the address of a parameter works because the values are copied into the command
    // before the helper returns.
    set_root_constants(true, index, 1, &value, offset);
}

void CommandList::SetGraphicsRoot32BitConstant(UINT index, UINT value, UINT offset) {
    set_root_constants(false, index, 1, &value, offset);
}

void CommandList::SetComputeRoot32BitConstants(UINT index, UINT count, const void* values, UINT offset) {
    set_root_constants(true, index, count, values, offset);
}

void CommandList::SetGraphicsRoot32BitConstants(UINT index, UINT count, const void* values, UINT offset) {
    set_root_constants(false, index, count, values, offset);
}

// The address is stored as given; no lookup of the buffer behind it happens while recording.
void CommandList::set_root_view(bool compute, UINT index, ViewKind kind, D3D12_GPU_VIRTUAL_ADDRESS address) {
    record(command::SetRootView{compute, index, kind, address});
}

void CommandList::SetComputeRootConstantBufferView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) {
    set_root_view(true, index, ViewKind::ConstantBuffer, address);
}

void CommandList::SetGraphicsRootConstantBufferView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) {
    set_root_view(false, index, ViewKind::ConstantBuffer, address);
}

void CommandList::SetComputeRootShaderResourceView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) {
    set_root_view(true, index, ViewKind::ShaderResource, address);
}

void CommandList::SetGraphicsRootShaderResourceView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) {
    set_root_view(false, index, ViewKind::ShaderResource, address);
}

void CommandList::SetComputeRootUnorderedAccessView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) {
    set_root_view(true, index, ViewKind::UnorderedAccess, address);
}

void CommandList::SetGraphicsRootUnorderedAccessView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) {
    set_root_view(false, index, ViewKind::UnorderedAccess, address);
}

void CommandList::IASetIndexBuffer(const D3D12_INDEX_BUFFER_VIEW* view) {
    // A null view is recorded too, with the flag false, so that it takes effect in stream order
    // instead of being ignored.
    command::SetIndexBuffer command{view != nullptr, {}};
    if (view != nullptr) command.view = *view;
    record(command);
}

void CommandList::IASetVertexBuffers(UINT start_slot, UINT count, const D3D12_VERTEX_BUFFER_VIEW* views) {
    // Written as a subtraction to avoid overflow, with the start slot tested first. With 32 slots,
    // start 30 and count 2 pass, while count 3 fails because only 2 remain.
    if (start_slot >= max_vertex_slots || count > max_vertex_slots - start_slot) {
        device().report({MessageKind::InvalidArgument, "IASetVertexBuffers: slots out of range."});
        return;
    }
    command::SetVertexBuffers command{start_slot, {}};
    // A null array unbinds the slots.
    if (views != nullptr)
        command.views.assign(views, views + count);
    else
        command.views.assign(count, D3D12_VERTEX_BUFFER_VIEW{});
    record(command);
}

void CommandList::SOSetTargets(UINT, UINT, const D3D12_STREAM_OUTPUT_BUFFER_VIEW*) {
    unsupported("SOSetTargets");
}

void CommandList::OMSetRenderTargets(UINT count, const D3D12_CPU_DESCRIPTOR_HANDLE* targets, BOOL single_range,
                                     const D3D12_CPU_DESCRIPTOR_HANDLE* depth) {
    if (count > max_render_targets || (count > 0 && targets == nullptr)) {
        device().report({MessageKind::InvalidArgument, "OMSetRenderTargets: invalid render-target count or array."});
        return;
    }
    command::SetRenderTargets command;
    const UINT step = device().GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    for (UINT i = 0; i < count; ++i) {
        // With a single range only targets[0] is read, and the rest follow it in the heap: if the
        // step were 32, target 2 would lie 64 bytes after the first. Otherwise each target has its
        // own handle.
        const D3D12_CPU_DESCRIPTOR_HANDLE handle =
            single_range ? D3D12_CPU_DESCRIPTOR_HANDLE{targets[0].ptr + SIZE_T{i} * step} : targets[i];
        DescriptorRecord record_at;
        // The descriptor is read now, not when the list runs, so the application may overwrite the
        // heap slot right after this call. The kind is looked at only if the read succeeded.
        if (!device().read_descriptor(handle, record_at) || record_at.kind != ViewKind::RenderTarget) {
            device().report({MessageKind::InvalidArgument, "OMSetRenderTargets: render-target handle " +
                                                               std::to_string(i) + " is not a render-target view."});
            // Returning here discards the targets gathered so far, so nothing is recorded and the
            // earlier binding stays in force.
            return;
        }
        command.colour.push_back(record_at);
    }
    if (depth != nullptr) {
        if (!device().read_descriptor(*depth, command.depth) || command.depth.kind != ViewKind::DepthStencil) {
            device().report(
                {MessageKind::InvalidArgument, "OMSetRenderTargets: the depth handle is not a depth-stencil view."});
            return;
        }
        // Set only after the view has been read and its kind confirmed; without a depth handle the
        // command records that no depth target is bound.
        command.has_depth = true;
    }
    record(std::move(command));
}

void CommandList::ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE view, D3D12_CLEAR_FLAGS flags, FLOAT depth,
                                        UINT8 stencil, UINT rect_count, const D3D12_RECT* rects) {
    command::ClearDepthStencil command{{}, flags, depth, stencil, {}};
    if (!device().read_descriptor(view, command.view) || command.view.kind != ViewKind::DepthStencil) {
        device().report(
            {MessageKind::InvalidArgument, "ClearDepthStencilView: the handle is not a depth-stencil view."});
        return;
    }
    if (rect_count > 0 && rects == nullptr) {
        device().report({MessageKind::InvalidArgument, "ClearDepthStencilView: the rectangle array is null."});
        return;
    }
    // With a count of zero the list stays empty, even for a null array; in the API that means the
    // whole view is cleared.
    command.rects.assign(rects, rects + rect_count);
    record(std::move(command));
}

void CommandList::ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE view, const FLOAT colour[4], UINT rect_count,
                                        const D3D12_RECT* rects) {
    command::ClearRenderTarget command;
    // The colour is tested here because it is copied without a further check below.
    if (colour == nullptr || !device().read_descriptor(view, command.view) ||
        command.view.kind != ViewKind::RenderTarget) {
        device().report(
            {MessageKind::InvalidArgument, "ClearRenderTargetView: the handle is not a render-target view."});
        return;
    }
    if (rect_count > 0 && rects == nullptr) {
        device().report({MessageKind::InvalidArgument, "ClearRenderTargetView: the rectangle array is null."});
        return;
    }
    // The size is spelled out because an array parameter is really a pointer, so sizeof(colour)
    // would give the pointer's size and not that of four floats.
    std::memcpy(command.colour.data(), colour, sizeof(float) * 4);
    command.rects.assign(rects, rects + rect_count);
    record(std::move(command));
}

void CommandList::ClearUnorderedAccessViewUint(D3D12_GPU_DESCRIPTOR_HANDLE, D3D12_CPU_DESCRIPTOR_HANDLE,
                                               ID3D12Resource*, const UINT[4], UINT, const D3D12_RECT*) {
    unsupported("ClearUnorderedAccessViewUint");
}

void CommandList::ClearUnorderedAccessViewFloat(D3D12_GPU_DESCRIPTOR_HANDLE, D3D12_CPU_DESCRIPTOR_HANDLE,
                                                ID3D12Resource*, const FLOAT[4], UINT, const D3D12_RECT*) {
    unsupported("ClearUnorderedAccessViewFloat");
}

void CommandList::BeginQuery(ID3D12QueryHeap*, D3D12_QUERY_TYPE, UINT) {
    unsupported("BeginQuery");
}
void CommandList::EndQuery(ID3D12QueryHeap*, D3D12_QUERY_TYPE, UINT) {
    unsupported("EndQuery");
}
void CommandList::ResolveQueryData(ID3D12QueryHeap*, D3D12_QUERY_TYPE, UINT, UINT, ID3D12Resource*, UINT64) {
    unsupported("ResolveQueryData");
}
void CommandList::SetPredication(ID3D12Resource*, UINT64, D3D12_PREDICATION_OP) {
    unsupported("SetPredication");
}
// No indirect arguments are read, so none of the draws or dispatches they describe enter the
// stream.
void CommandList::ExecuteIndirect(ID3D12CommandSignature*, UINT, ID3D12Resource*, UINT64, ID3D12Resource*, UINT64) {
    unsupported("ExecuteIndirect");
}

} // namespace ov::detail::d3d12_platform
