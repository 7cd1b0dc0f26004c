/*
 * Compares the state bound at a draw or dispatch with the pipeline state it runs with, and reports
 * mismatches to the device as messages. Both entry points build a DrawChecker and first ask it for
 * the pipeline's description; without one they return null and check nothing more. The later
 * checks read that description and only report, so one call can yield several messages and still
 * return the description.
 */
#include "draw_validation.h"

#include "device.h"
#include "pipeline_state.h"
#include "resource.h"
#include "table_checks.h"

#include <algorithm>

namespace ov::detail::d3d12_platform {

namespace {

D3D12_PRIMITIVE_TOPOLOGY_TYPE topology_type(D3D12_PRIMITIVE_TOPOLOGY topology) {
    switch (topology) {
    case D3D_PRIMITIVE_TOPOLOGY_POINTLIST:
        return D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT;
    case D3D_PRIMITIVE_TOPOLOGY_LINELIST:
    case D3D_PRIMITIVE_TOPOLOGY_LINESTRIP:
    case D3D_PRIMITIVE_TOPOLOGY_LINELIST_ADJ:
    case D3D_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ:
        return D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE;
    case D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST:
    case D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP:
    case D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ:
    case D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ:
        return D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
    case D3D_PRIMITIVE_TOPOLOGY_UNDEFINED:
        return D3D12_PRIMITIVE_TOPOLOGY_TYPE_UNDEFINED;
    default:
        // The patch lists with their control-point counts land here, and so does any value not
        // listed above.
        return D3D12_PRIMITIVE_TOPOLOGY_TYPE_PATCH;
    }
}

// Root constant-buffer, shader-resource and unordered-access views all count as View, so comparing
// kinds tells tables, constants and root views apart, but not one type of root view from another.
RootArgument::Kind argument_kind(D3D12_ROOT_PARAMETER_TYPE type) {
    if (type == D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE) return RootArgument::Kind::Table;
    if (type == D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS) return RootArgument::Kind::Constants;
    return RootArgument::Kind::View;
}

// Formats appear by their enum number, so DXGI_FORMAT_R8G8B8A8_UNORM reads "format 28".
std::string format_text(DXGI_FORMAT format) {
    return "format " + std::to_string(static_cast<int>(format));
}

// The sample count means something only while the format is not UNKNOWN; the checks pass over it
// otherwise.
struct BoundTarget {
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN; // UNKNOWN: nothing (or a null view) bound
    UINT samples = 1;
};

// Reduces a view to what the pipeline is compared with. No binding, a null view and a resource
// that is no longer live all give the same empty target.
BoundTarget bound_target(Device& device, const DescriptorRecord& view, bool bound) {
    BoundTarget target;
    if (!bound || view.is_null_view()) return target;
    Resource* resource = device.live_resource(view.resource);
    if (resource == nullptr) return target; // reported by the executor's state checks
    // get_if gives null for an alternative the variant does not hold, so at most one of these two
    // lines sets the format.
    if (const auto* rtv = std::get_if<D3D12_RENDER_TARGET_VIEW_DESC>(&view.desc)) target.format = rtv->Format;
    if (const auto* dsv = std::get_if<D3D12_DEPTH_STENCIL_VIEW_DESC>(&view.desc)) target.format = dsv->Format;
    // A view may leave its format UNKNOWN to take the resource's own. Without this step such a
    // view would pass for an empty slot.
    if (target.format == DXGI_FORMAT_UNKNOWN) target.format = resource->desc().Format;
    target.samples = resource->desc().SampleDesc.Count;
    return target;
}

class DrawChecker {
public:
    DrawChecker(Device& device, const char* call) : device(device), call(call) {}

    void error(const std::string& text) {
        device.report({MessageKind::PipelineMismatch, std::string(call) + ": " + text});
    }
    void warn(const std::string& text) { device.report({MessageKind::Warning, std::string(call) + ": " + text}); }

    // The bound pipeline when it is a live one of this device and of the right kind.
    std::shared_ptr<const PipelineDescription> pipeline(ID3D12PipelineState* bound, bool compute) {
        if (bound == nullptr) return nullptr; // a bare draw: captured as it is, nothing to check against
        const PipelineState* ours = PipelineState::live(bound);
        // The null test comes first, so device() is read only from a live pipeline state.
        if (ours == nullptr || &ours->device() != &device) {
            device.report({MessageKind::InvalidResource,
                           std::string(call) + ": the pipeline state was released or is not one of this device."});
            return nullptr;
        }
        // The message names the kind that is set, which is the opposite of the kind wanted: a
        // dispatch over a graphics pipeline says "graphics".
        if (ours->description()->compute != compute) {
            error(std::string("the pipeline state set is a ") + (compute ? "graphics" : "compute") + " pipeline.");
            return nullptr;
        }
        return ours->description();
    }

    // Goes from the signature to its layout to the arguments and stops at the first of the two
    // that fails, because a parameter index means the same thing on both sides only when the
    // layouts agree.
    void root_arguments(const PipelineDescription& pipeline, ID3D12RootSignature* bound,
                        const std::map<UINT, RootArgument>& arguments) {
        const RootSignature* signature = RootSignature::live(bound);
        if (signature == nullptr) {
            error("no live root signature is set.");
            return;
        }
        // Layouts are compared rather than objects, so another signature object with an equal
        // layout is accepted.
        if (!(signature->layout() == pipeline.root_signature)) {
            error("the root signature set differs from the one the pipeline state was created with.");
            return;
        }
        // Only parameters the shaders read are looked at; others may stay unset without a message.
        // An argument of the wrong kind is reported as not set, just like an absent one.
        for (const UsedParameter& used : pipeline.used_parameters) {
            const auto found = arguments.find(used.index);
            if (found == arguments.end() || found->second.kind != argument_kind(used.type)) {
                error("root parameter " + std::to_string(used.index) + " (" + parameter_kind_text(used.type) +
                      "), which the pipeline's shaders read, is not set.");
            }
        }
    }

    void topology(const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc, D3D12_PRIMITIVE_TOPOLOGY topology) {
        if (topology == D3D_PRIMITIVE_TOPOLOGY_UNDEFINED)
            error("no primitive topology is set.");
        else if (topology_type(topology) != desc.PrimitiveTopologyType)
            error("the primitive topology does not fit the pipeline's topology type.");
    }

    void targets(const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc, const BoundState& state) {
        // The larger count is taken so that surplus targets are compared too. With one target in
        // the pipeline and two bound, slot 1 expects UNKNOWN and its bound format is an error.
        const UINT slots = std::max<UINT>(desc.NumRenderTargets, static_cast<UINT>(state.render_targets.size()));
        const UINT pipeline_samples = desc.SampleDesc.Count;
        // The second bound keeps the index inside RTVFormats, which has room for that many
        // entries.
        for (UINT i = 0; i < slots && i < D3D12_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i) {
            const BoundTarget bound =
                i < state.render_targets.size() ? bound_target(device, state.render_targets[i], true) : BoundTarget{};
            const DXGI_FORMAT expected = i < desc.NumRenderTargets ? desc.RTVFormats[i] : DXGI_FORMAT_UNKNOWN;
            const std::string where = "render target " + std::to_string(i);
            // An empty slot where the pipeline expects UNKNOWN compares equal and passes. Samples
            // are compared only once the formats agree, so a slot gives at most one error.
            if (bound.format != expected) {
                error(where + " is bound with " + format_text(bound.format) + ", but the pipeline expects " +
                      format_text(expected) + ".");
            } else if (bound.format != DXGI_FORMAT_UNKNOWN && bound.samples != pipeline_samples) {
                error(where + " has " + std::to_string(bound.samples) + " samples, but the pipeline has " +
                      std::to_string(pipeline_samples) + ".");
            }
        }
        const BoundTarget depth = bound_target(device, state.depth_target, state.depth_bound);
        // The order of the branches matters. The first two take the cases where exactly one side
        // is UNKNOWN, so the mismatch error below is reached only with two real formats; two
        // UNKNOWN sides match and report nothing.
        if (depth.format != DXGI_FORMAT_UNKNOWN && desc.DSVFormat == DXGI_FORMAT_UNKNOWN) {
            warn("a depth view is bound, but the pipeline has no depth format: depth is neither tested nor written.");
        } else if (depth.format == DXGI_FORMAT_UNKNOWN && desc.DSVFormat != DXGI_FORMAT_UNKNOWN) {
            warn("the pipeline has a depth format, but no depth view is bound: depth is neither tested nor written.");
        } else if (depth.format != desc.DSVFormat) {
            error("the depth view is bound with " + format_text(depth.format) + ", but the pipeline expects " +
                  format_text(desc.DSVFormat) + ".");
        } else if (depth.format != DXGI_FORMAT_UNKNOWN && depth.samples != pipeline_samples) {
            error("the depth view has " + std::to_string(depth.samples) + " samples, but the pipeline has " +
                  std::to_string(pipeline_samples) + ".");
        }
    }

    void vertex_buffers(const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc, const BoundState& state) {
        // Several elements often read the same slot, so slots already named are remembered.
        // Elements on slots 0, 0 and 1 with nothing bound give two warnings, not three.
        std::vector<UINT> warned;
        for (UINT i = 0; i < desc.InputLayout.NumElements; ++i) {
            const UINT slot = desc.InputLayout.pInputElementDescs[i].InputSlot;
            if (state.vertex_buffers.count(slot) != 0 || std::count(warned.begin(), warned.end(), slot) != 0) continue;
            warned.push_back(slot);
            warn("the input layout reads vertex-buffer slot " + std::to_string(slot) + ", which has no buffer bound.");
        }
    }

private:
    // Neither the device nor the call text is copied, so both must outlive the checker; the
    // functions below keep it as a local.
    Device& device;
    const char* call;
};

} // namespace

std::shared_ptr<const PipelineDescription> check_draw(Device& device, const BoundState& state, const char* call) {
    DrawChecker check(device, call);
    std::shared_ptr<const PipelineDescription> pipeline = check.pipeline(state.pipeline, false);
    if (pipeline == nullptr) return nullptr;
    check.root_arguments(*pipeline, state.graphics_signature, state.graphics_arguments);
    check_table_resources(device, *pipeline, state.graphics_arguments, call);
    check.topology(pipeline->graphics, state.topology);
    check.targets(pipeline->graphics, state);
    check.vertex_buffers(pipeline->graphics, state);
    return pipeline;
}

std::shared_ptr<const PipelineDescription> check_dispatch(Device& device, const BoundState& state) {
    DrawChecker check(device, "Dispatch");
    std::shared_ptr<const PipelineDescription> pipeline = check.pipeline(state.pipeline, true);
    if (pipeline == nullptr) return nullptr;
    // A dispatch is checked against the compute signature and arguments, so what was set for draws
    // does not count here. Topology, targets and vertex buffers play no part in it.
    check.root_arguments(*pipeline, state.compute_signature, state.compute_arguments);
    check_table_resources(device, *pipeline, state.compute_arguments, "Dispatch");
    return pipeline;
}

} // namespace ov::detail::d3d12_platform
