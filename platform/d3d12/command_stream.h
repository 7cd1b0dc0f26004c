#pragma once
// The recorded form of a command list: a plain sequence of typed commands,
// each holding its arguments by value (descriptor handles that the API reads
// at record time are resolved into their records then; descriptor tables and
// root buffer addresses are kept as given and resolved when the queue runs the
// list, as a GPU would). The queue executes copies, clears, resolves and
// barriers on the CPU; draws and dispatches are captured with a snapshot of the
// bound state, so that another executor could replay the same stream.

#include "d3d12_platform.h"
#include "descriptor_record.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <variant>
#include <vector>

namespace ov::detail::d3d12_platform {

namespace command {

struct Barrier {
    std::vector<D3D12_RESOURCE_BARRIER> barriers;
};
struct CopyBuffer {
    ID3D12Resource* dst = nullptr;
    UINT64 dst_offset = 0;
    ID3D12Resource* src = nullptr;
    UINT64 src_offset = 0;
    UINT64 bytes = 0;
};
struct CopyTexture {
    D3D12_TEXTURE_COPY_LOCATION dst{};
    UINT dst_x = 0, dst_y = 0, dst_z = 0;
    D3D12_TEXTURE_COPY_LOCATION src{};
    bool has_box = false;
    D3D12_BOX box{};
};
struct CopyResource {
    ID3D12Resource* dst = nullptr;
    ID3D12Resource* src = nullptr;
};
struct Resolve {
    ID3D12Resource* dst = nullptr;
    UINT dst_subresource = 0;
    ID3D12Resource* src = nullptr;
    UINT src_subresource = 0;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
};
struct ClearRenderTarget {
    DescriptorRecord view;
    std::array<float, 4> colour{};
    std::vector<D3D12_RECT> rects; // empty: the whole view
};
struct ClearDepthStencil {
    DescriptorRecord view;
    D3D12_CLEAR_FLAGS flags{};
    float depth = 0.0f;
    UINT8 stencil = 0;
    std::vector<D3D12_RECT> rects;
};
struct SetRenderTargets {
    std::vector<DescriptorRecord> colour;
    bool has_depth = false;
    DescriptorRecord depth;
};
struct SetViewports {
    std::vector<D3D12_VIEWPORT> viewports;
};
struct SetScissors {
    std::vector<D3D12_RECT> rects;
};
struct SetTopology {
    D3D12_PRIMITIVE_TOPOLOGY topology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
};
struct SetVertexBuffers {
    UINT start_slot = 0;
    std::vector<D3D12_VERTEX_BUFFER_VIEW> views;
};
struct SetIndexBuffer {
    bool bound = false;
    D3D12_INDEX_BUFFER_VIEW view{};
};
struct SetPipelineState {
    ID3D12PipelineState* pipeline = nullptr;
};
struct SetDescriptorHeaps {
    std::vector<ID3D12DescriptorHeap*> heaps;
};
struct SetBlendFactor {
    std::array<float, 4> factor{};
};
struct SetStencilRef {
    UINT ref = 0;
};
// Compute and graphics root bindings are kept apart, as in the API.
struct SetRootSignature {
    bool compute = false;
    ID3D12RootSignature* signature = nullptr;
};
struct SetRootTable {
    bool compute = false;
    UINT index = 0;
    D3D12_GPU_DESCRIPTOR_HANDLE base{};
};
struct SetRootConstants {
    bool compute = false;
    UINT index = 0;
    UINT offset = 0;
    std::vector<UINT> values;
};
struct SetRootView {
    bool compute = false;
    UINT index = 0;
    ViewKind kind = ViewKind::ConstantBuffer; // ConstantBuffer, ShaderResource or UnorderedAccess
    D3D12_GPU_VIRTUAL_ADDRESS address = 0;
};
struct Draw {
    UINT vertex_count = 0, instance_count = 0, start_vertex = 0, start_instance = 0;
};
struct DrawIndexed {
    UINT index_count = 0, instance_count = 0, start_index = 0;
    INT base_vertex = 0;
    UINT start_instance = 0;
};
struct Dispatch {
    UINT x = 0, y = 0, z = 0;
};

} // namespace command

using Command =
    std::variant<command::Barrier, command::CopyBuffer, command::CopyTexture, command::CopyResource, command::Resolve,
                 command::ClearRenderTarget, command::ClearDepthStencil, command::SetRenderTargets,
                 command::SetViewports, command::SetScissors, command::SetTopology, command::SetVertexBuffers,
                 command::SetIndexBuffer, command::SetPipelineState, command::SetDescriptorHeaps,
                 command::SetBlendFactor, command::SetStencilRef, command::SetRootSignature, command::SetRootTable,
                 command::SetRootConstants, command::SetRootView, command::Draw, command::DrawIndexed,
                 command::Dispatch>;

// One root parameter's argument as the queue saw it when the work ran.
struct RootArgument {
    enum class Kind { Constants, Table, View } kind = Kind::Constants;
    std::vector<UINT> constants;                // Constants: by value, from offset 0
    D3D12_GPU_DESCRIPTOR_HANDLE table{};        // Table: the base handle as given
    ID3D12DescriptorHeap* table_heap = nullptr; // Table: the bound heap it lies in (null: none)
    UINT table_index = 0;                       // Table: its descriptor index in that heap
    DescriptorRecord first_descriptor;          // Table: the record at the base, read at execution
    ViewKind view_kind = ViewKind::ConstantBuffer;
    D3D12_GPU_VIRTUAL_ADDRESS address = 0;   // View: the address as given
    ID3D12Resource* view_resource = nullptr; // View: the buffer the address lies in (null: none)
    UINT64 view_offset = 0;
};

// The state bound on a list when a draw or dispatch ran.
struct BoundState {
    ID3D12PipelineState* pipeline = nullptr;
    ID3D12RootSignature* graphics_signature = nullptr;
    ID3D12RootSignature* compute_signature = nullptr;
    std::map<UINT, RootArgument> graphics_arguments;
    std::map<UINT, RootArgument> compute_arguments;
    std::vector<ID3D12DescriptorHeap*> heaps;
    D3D12_PRIMITIVE_TOPOLOGY topology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
    std::map<UINT, D3D12_VERTEX_BUFFER_VIEW> vertex_buffers; // by slot
    bool index_buffer_bound = false;
    D3D12_INDEX_BUFFER_VIEW index_buffer{};
    std::vector<DescriptorRecord> render_targets;
    bool depth_bound = false;
    DescriptorRecord depth_target;
    std::vector<D3D12_VIEWPORT> viewports;
    std::vector<D3D12_RECT> scissors;
    std::array<float, 4> blend_factor{1.0f, 1.0f, 1.0f, 1.0f};
    UINT stencil_ref = 0;
};

struct PipelineDescription;

struct CapturedWork {
    enum class Kind { Draw, DrawIndexed, Dispatch } kind = Kind::Draw;
    command::Draw draw;
    command::DrawIndexed draw_indexed;
    command::Dispatch dispatch;
    BoundState state;
    // The bound pipeline's description (pipeline_state.h), kept with the
    // capture; null when no live pipeline state of the right kind was set.
    std::shared_ptr<const PipelineDescription> pipeline;
    UINT64 execution = 0;   // which ExecuteCommandLists call of the device ran it, from 1
    UINT list_position = 0; // the list's place in that call, from 0
};

} // namespace ov::detail::d3d12_platform
