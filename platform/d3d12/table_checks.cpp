/*
 * Checks, for a draw or dispatch, that the descriptors its shaders reach through tables point at
 * live resources in a usable state. Each register a shader uses is mapped by the root signature to
 * a table and an offset, then by the bound arguments to an index in a descriptor heap. The view
 * found there gives the subresources whose tracked states are compared with the state that kind of
 * use needs. Problems go to the device as reports; nothing is returned to the caller or changed in
 * the resources.
 */
#include "table_checks.h"

#include "descriptor_heap.h"
#include "device.h"
#include "pipeline_checks.h"
#include "pipeline_state.h"
#include "resource.h"

#include <algorithm>
#include <optional>

namespace ov::detail::d3d12_platform {

using ov::platform::HlslBinding;
using ov::platform::HlslRegisterKind;

// Parameters and ranges are searched in order and the first match wins. Only the binding's first
// register is looked up; whoever handles an array steps on from the returned offset.
std::optional<TableSlot> table_slot(const RootSignatureLayout& layout, ShaderStage stage, const HlslBinding& binding) {
    for (std::size_t i = 0; i < layout.parameters.size(); ++i) {
        const RootParameterLayout& parameter = layout.parameters[i];
        if (parameter.type != D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE || !visible_to(stage, parameter.visibility))
            continue;
        // Where an appended range would start: just after the range before it, whether or not that
        // one matched.
        UINT next = 0;
        for (const D3D12_DESCRIPTOR_RANGE& range : parameter.ranges) {
            const bool append = range.OffsetInDescriptorsFromTableStart == D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND;
            // With a range of 3 descriptors followed by an appended one of 2, the second starts at
            // 3, so the register one above its base lies at offset 4.
            const UINT start = append ? next : range.OffsetInDescriptorsFromTableStart;
            const bool unbounded = range.NumDescriptors == UINT_MAX;
            // An unbounded range has the count UINT_MAX, and adding that to the start would wrap.
            next = unbounded ? start : start + range.NumDescriptors;
            // The lower bound is tested before the subtraction, which is unsigned and would wrap
            // for a register below the base. Comparing the difference with the count also avoids
            // computing base + count, which could overflow.
            if (range_kind(range.RangeType) != binding.kind || range.RegisterSpace != binding.space ||
                binding.register_index < range.BaseShaderRegister ||
                (!unbounded && binding.register_index - range.BaseShaderRegister >= range.NumDescriptors))
                continue;
            return TableSlot{static_cast<UINT>(i), start + (binding.register_index - range.BaseShaderRegister)};
        }
    }
    return std::nullopt;
}

namespace {

// Shader resources are the one kind whose state depends on the stage. Samplers have no state and
// are turned away before this is called, so the default case serves constant buffers.
D3D12_RESOURCE_STATES state_for(HlslRegisterKind kind, ShaderStage stage) {
    switch (kind) {
    case HlslRegisterKind::ShaderResource:
        return stage == ShaderStage::Pixel ? D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE
                                           : D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;
    case HlslRegisterKind::UnorderedAccess:
        return D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
    default:
        return D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER;
    }
}

// The subresources a view covers: mips [first_mip, first_mip + mips) of
// slices [first_slice, first_slice + slices).
struct ViewRange {
    UINT first_mip = 0, mips = 1, first_slice = 0, slices = 1;
};

// Turns a view description into mips and slices. Views with no mips or slices of their own, such
// as buffer and constant buffer views, fall through to the default range, which is subresource 0
// alone.
ViewRange view_range(const DescriptorRecord& view, const Resource& resource) {
    const UINT all_mips = std::max<UINT>(1, resource.desc().MipLevels);
    // A mip count of -1 means all mips from the first on: of 5 mips with the first at 2, that is
    // 3.
    const auto remaining = [&](UINT first, UINT count) { return count == UINT(-1) ? all_mips - first : count; };
    if (const auto* srv = std::get_if<D3D12_SHADER_RESOURCE_VIEW_DESC>(&view.desc)) {
        switch (srv->ViewDimension) {
        case D3D12_SRV_DIMENSION_TEXTURE2D:
            return {srv->Texture2D.MostDetailedMip, remaining(srv->Texture2D.MostDetailedMip, srv->Texture2D.MipLevels),
                    0, 1};
        case D3D12_SRV_DIMENSION_TEXTURE2DARRAY: {
            const auto& a = srv->Texture2DArray;
            return {a.MostDetailedMip, remaining(a.MostDetailedMip, a.MipLevels), a.FirstArraySlice, a.ArraySize};
        }
        case D3D12_SRV_DIMENSION_TEXTURECUBE:
            // A cube view covers its six faces, which are array slices 0 to 5.
            return {srv->TextureCube.MostDetailedMip,
                    remaining(srv->TextureCube.MostDetailedMip, srv->TextureCube.MipLevels), 0, 6};
        default:
            return {};
        }
    }
    if (const auto* uav = std::get_if<D3D12_UNORDERED_ACCESS_VIEW_DESC>(&view.desc)) {
        if (uav->ViewDimension == D3D12_UAV_DIMENSION_TEXTURE2D) return {uav->Texture2D.MipSlice, 1, 0, 1};
        if (uav->ViewDimension == D3D12_UAV_DIMENSION_TEXTURE2DARRAY) {
            const auto& a = uav->Texture2DArray;
            return {a.MipSlice, 1, a.FirstArraySlice, a.ArraySize};
        }
    }
    return {};
}

// Holds what stays the same over one draw or dispatch: the device, the bound arguments and the
// call's name for messages. It only borrows them, so it must not outlive the check.
class TableChecker {
public:
    TableChecker(Device& device, const std::map<UINT, RootArgument>& arguments, const char* call)
        : device(device), arguments(arguments), call(call) {}

    void binding(const ShaderBlobContents& shader, const RootSignatureLayout& layout, const HlslBinding& used) {
        if (used.kind == HlslRegisterKind::Sampler) return;
        const std::optional<TableSlot> slot = table_slot(layout, shader.stage, used);
        if (!slot) return; // a root argument, not a table
        const auto argument = arguments.find(slot->parameter);
        if (argument == arguments.end() || argument->second.kind != RootArgument::Kind::Table) return; // reported
        DescriptorHeap* heap = device.live_heap(argument->second.table_heap);
        if (heap == nullptr) return; // reported when the table was set
        const std::string where = std::string("the ") + stage_name(shader.stage) + " shader's " +
                                  register_text(used.kind, used.register_index, used.space) + " ('" + used.name +
                                  "') through root parameter " + std::to_string(slot->parameter);
        const UINT count = std::max<UINT>(1, used.count); // an unsized array: its first descriptor
        for (UINT i = 0; i < count; ++i) {
            // Summed in 64 bits, so a large table index plus an offset cannot wrap round to a
            // small index that would pass the bound test.
            const UINT64 index = UINT64{argument->second.table_index} + slot->offset + i;
            if (index >= heap->desc().NumDescriptors) {
                device.report({MessageKind::InvalidArgument,
                               std::string(call) + ": " + where + " reads past the end of its descriptor heap."});
                // Later array elements would lie past the end as well, so one report is enough.
                return;
            }
            descriptor(heap->read(static_cast<UINT>(index)), state_for(used.kind, shader.stage),
                       where + " (heap index " + std::to_string(index) + ")");
        }
    }

private:
    void descriptor(const DescriptorRecord& view, D3D12_RESOURCE_STATES required, const std::string& where) {
        if (view.kind == ViewKind::Empty || view.kind == ViewKind::Sampler || view.resource == nullptr) return;
        // The view may name a resource that has since been released, so the pointer is not
        // dereferenced here; the device runs the lambda only for a live one. A return inside the
        // lambda ends the walk over subresources and does not affect `live`.
        const bool live = device.with_live_resource(view.resource, [&](Resource& resource) {
            const ViewRange range = view_range(view, resource);
            const UINT mips = std::max<UINT>(1, resource.desc().MipLevels);
            for (UINT slice = range.first_slice; slice < range.first_slice + range.slices; ++slice) {
                for (UINT mip = range.first_mip; mip < range.first_mip + range.mips; ++mip) {
                    // Subresources are numbered mip first, then slice: with 4 mips, mip 1 of slice
                    // 2 is 1 + 2 * 4 = 9. A buffer has just the one.
                    const UINT sub = resource.is_buffer() ? 0 : mip + slice * mips;
                    if (sub >= resource.subresources()) return;
                    const D3D12_RESOURCE_STATES tracked = resource.state(sub);
                    // All required bits have to be set, but others may be too: a texture in the
                    // combined pixel and non-pixel state passes for either stage. The common state
                    // is 0 and so never passes.
                    if ((tracked & required) == required) continue;
                    device.report({MessageKind::StateMismatch,
                                   std::string(call) + ": " + where + " reads " + resource_label(&resource) +
                                       " subresource " + std::to_string(sub) + " in state " + state_text(tracked) +
                                       ", not " + state_text(required) + ".",
                                   &resource, sub, required, tracked});
                    // One report per descriptor; a wrongly placed texture would otherwise repeat
                    // it for each mip and slice.
                    return;
                }
            }
        });
        if (!live) {
            device.report({MessageKind::InvalidResource,
                           std::string(call) + ": " + where + " names a resource that was released.", view.resource});
        }
    }

    Device& device;
    const std::map<UINT, RootArgument>& arguments;
    const char* call;
};

} // namespace

// A register used by two stages is checked once for each, since the required state may differ: a
// texture read by both the vertex and the pixel shader needs both read states.
void check_table_resources(Device& device, const PipelineDescription& pipeline,
                           const std::map<UINT, RootArgument>& arguments, const char* call) {
    TableChecker check(device, arguments, call);
    for (const ShaderBlobContents& shader : pipeline.shaders) {
        for (const HlslBinding& used : shader.bindings) check.binding(shader, pipeline.root_signature, used);
    }
}

} // namespace ov::detail::d3d12_platform
