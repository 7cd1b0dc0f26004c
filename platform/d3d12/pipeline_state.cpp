/*
 * Turns a caller's graphics or compute description into a pipeline state with its own copies of
 * the bytecode and input layout. Both entry points go through create_pipeline, which has a check
 * function fill a fresh PipelineDescription while it validates, then either reports the refusal to
 * the device or hands out the new object. From then on the description is const and shared, so it
 * can outlive the pipeline state. Each pipeline state is in a process-wide registry from
 * construction to destruction, and lookups from a raw interface pointer go through it.
 */
#include "pipeline_state.h"

#include "device.h"
#include "live_registry.h"
#include "pipeline_checks.h"
#include "raw_enum.h"

namespace ov::detail::d3d12_platform {

namespace {

// One registry serves all devices, so a lookup does not tell which device a pipeline state belongs
// to. The local static is built on first use, which C++ makes thread-safe.
LiveRegistry<ID3D12PipelineState, PipelineState>& registry() {
    static LiveRegistry<ID3D12PipelineState, PipelineState> live;
    return live;
}

// Why creation failed, and how the log files it.
struct Refusal {
    MessageKind kind = MessageKind::InvalidArgument;
    std::string text; // empty: no refusal
    HRESULT result = E_INVALIDARG;
};

Refusal invalid(std::string text) {
    return {MessageKind::InvalidArgument, std::move(text), E_INVALIDARG};
}
// Returns the same HRESULT as `invalid`; only the message kind differs. It is for shaders and a
// root signature that are each valid but do not fit together.
Refusal mismatch(std::string text) {
    return {MessageKind::PipelineMismatch, std::move(text), E_INVALIDARG};
}

// Copies one stage's bytecode into `out` and reads its reflection.
Refusal take_shader(const D3D12_SHADER_BYTECODE& code, ShaderStage stage, PipelineDescription& out,
                    D3D12_SHADER_BYTECODE& copy) {
    const std::string slot = std::string("the ") + stage_name(stage) + " shader";
    if (code.pShaderBytecode == nullptr || code.BytecodeLength == 0) return invalid(slot + " is missing.");
    const std::optional<ShaderBlobContents> shader = decode_shader_blob(code.pShaderBytecode, code.BytecodeLength);
    if (!shader) return invalid(slot + " is not bytecode that D3DCompile made on this platform.");
    if (shader->stage != stage) {
        return invalid(slot + " slot holds a " + stage_name(shader->stage) + " shader.");
    }
    const auto* bytes = static_cast<const unsigned char*>(code.pShaderBytecode);
    // The caller may free its bytecode once creation returns, so `copy` is aimed at the bytes
    // stored here.
    out.bytecode.emplace_back(bytes, bytes + code.BytecodeLength);
    copy = {out.bytecode.back().data(), out.bytecode.back().size()};
    out.shaders.push_back(*shader);
    return {};
}

using PipelineFlagBits = enum_integer<D3D12_PIPELINE_STATE_FLAGS>;
// The only flag accepted; common_error refuses a value with any other bit set.
constexpr auto known_pipeline_flags = static_cast<PipelineFlagBits>(D3D12_PIPELINE_STATE_FLAG_TOOL_DEBUG);

// `flags` is the raw integer of the description's Flags (raw_enum.h).
Refusal common_error(Device& device, ID3D12RootSignature* signature, UINT node_mask,
                     const D3D12_CACHED_PIPELINE_STATE& cached, PipelineFlagBits flags, PipelineDescription& out) {
    // The mask has one bit per node. 0 and 1 both mean the first and only node, so 2 and above are
    // refused.
    if (node_mask > 1) return invalid("the node mask names a node this device does not have.");
    // GetCachedBlob never hands out a blob, so one passed in here cannot have come from this
    // layer.
    if (cached.pCachedBlob != nullptr || cached.CachedBlobSizeInBytes != 0)
        return invalid("the cached pipeline blob was not made by this device.");
    if ((flags & ~known_pipeline_flags) != 0) return invalid("the flags are unknown.");
    // The lookup comes first because `device()` may be called only on an object known to be live.
    const RootSignature* root = RootSignature::live(signature);
    if (root == nullptr || &root->device() != &device)
        return invalid("pRootSignature is not a live root signature of this device.");
    // The later checks read the layout from `out`, so this function has to run before
    // graphics_state_error and bindings_error.
    out.root_signature = root->layout();
    return {};
}

// Runs last, as it needs the layout from common_error and the shaders decoded by take_shader. If
// both the vertex and the pixel shader mismatch, the vertex shader is the one reported.
Refusal bindings_error(PipelineDescription& out) {
    for (const ShaderBlobContents& shader : out.shaders) {
        std::string error = shader_binding_error(shader, out.root_signature, out.used_parameters);
        if (!error.empty()) return mismatch(std::move(error));
    }
    return {};
}

// Fills `out` as the checks go along, so a refusal leaves it half built; create_pipeline then
// drops it.
Refusal graphics_error(Device& device, const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc, PipelineDescription& out) {
    Refusal refusal =
        common_error(device, desc.pRootSignature, desc.NodeMask, desc.CachedPSO, raw_value(desc.Flags), out);
    if (!refusal.text.empty()) return refusal;
    if (desc.HS.BytecodeLength != 0 || desc.DS.BytecodeLength != 0 || desc.GS.BytecodeLength != 0)
        return {MessageKind::Unsupported, "hull, domain and geometry shaders are not supported here.", E_NOTIMPL};
    // A shallow copy: its shader and input-layout pointers still lead to the caller's memory until
    // the steps below redirect them.
    out.graphics = desc;
    // Only the lengths were tested above, so a pointer with length 0 could still be left in these;
    // clearing them drops it.
    out.graphics.HS = out.graphics.DS = out.graphics.GS = {};
    out.bytecode.reserve(2); // the copies below keep their addresses
    if (!(refusal = take_shader(desc.VS, ShaderStage::Vertex, out, out.graphics.VS)).text.empty()) return refusal;
    // The pixel shader is optional, as in a depth-only pass, and a length of 0 leaves it out. The
    // vertex shader is not: take_shader refuses an empty one.
    if (desc.PS.BytecodeLength != 0 &&
        !(refusal = take_shader(desc.PS, ShaderStage::Pixel, out, out.graphics.PS)).text.empty())
        return refusal;
    // Has to pass before the input layout is copied, because it rules out a null element array and
    // null semantic names.
    std::string error = graphics_state_error(desc, out.root_signature);
    if (!error.empty()) return invalid(std::move(error));
    const D3D12_INPUT_LAYOUT_DESC& input = desc.InputLayout;
    out.input_elements.assign(input.pInputElementDescs, input.pInputElementDescs + input.NumElements);
    // Reserved in full so that no string moves while the loop runs. A short name may be stored
    // inside the std::string object itself, and a reallocation would leave the SemanticName
    // pointers set earlier dangling.
    out.semantic_names.reserve(input.NumElements);
    for (D3D12_INPUT_ELEMENT_DESC& element : out.input_elements) {
        out.semantic_names.emplace_back(element.SemanticName);
        element.SemanticName = out.semantic_names.back().c_str();
    }
    out.graphics.InputLayout = {out.input_elements.data(), input.NumElements};
    return bindings_error(out);
}

// Same order as graphics_error without the fixed-function state; the one shader is required.
Refusal compute_error(Device& device, const D3D12_COMPUTE_PIPELINE_STATE_DESC& desc, PipelineDescription& out) {
    Refusal refusal =
        common_error(device, desc.pRootSignature, desc.NodeMask, desc.CachedPSO, raw_value(desc.Flags), out);
    if (!refusal.text.empty()) return refusal;
    out.compute = true;
    out.compute_desc = desc;
    out.bytecode.reserve(1);
    if (!(refusal = take_shader(desc.CS, ShaderStage::Compute, out, out.compute_desc.CS)).text.empty()) return refusal;
    return bindings_error(out);
}

template <typename Desc, typename Check>
HRESULT create_pipeline(Device& device, const char* call, const Desc* desc, REFIID riid, void** pipeline, Check check) {
    HRESULT failure = S_OK;
    if (take_injected_failure((std::string("ID3D12Device::") + call).c_str(), failure)) return failure;
    // Cleared before the checks, so a refused creation leaves null and not an old pointer.
    if (pipeline != nullptr) *pipeline = nullptr;
    auto description = std::make_shared<PipelineDescription>();
    const Refusal refusal = desc == nullptr ? invalid("the description is null.") : check(device, *desc, *description);
    if (!refusal.text.empty()) {
        device.report({refusal.kind, std::string(call) + ": " + refusal.text});
        return refusal.result;
    }
    return hand_out(new PipelineState(device, std::move(description)), riid, pipeline);
}

} // namespace

PipelineState::PipelineState(Device& device, std::shared_ptr<const PipelineDescription> description)
    : TrackedChild(device), pipeline(std::move(description)) {
    // Done last, when the base and `pipeline` are set, because another thread can find the object
    // from here on.
    registry().add(this);
}

PipelineState::~PipelineState() {
    // Comes before the members are destroyed and waits for the registry's lock, so a `visit` in
    // progress ends while the object is still whole.
    registry().remove(this);
}

HRESULT PipelineState::GetCachedBlob(ID3DBlob** blob) {
    if (blob != nullptr) *blob = nullptr;
    device().report(
        {MessageKind::Unsupported, "ID3D12PipelineState::GetCachedBlob is not available on this platform."});
    return E_NOTIMPL;
}

// The pointer is compared and not read, so a released one simply gives null. The lock is released
// on return, so the result is good only while something else keeps the object alive.
PipelineState* PipelineState::live(ID3D12PipelineState* pointer) {
    return registry().find(pointer);
}

// Adding the hold inside `visit` leaves no gap between lookup and hold. The callback must not
// destroy a pipeline state, since the destructor takes the same non-recursive mutex. A pointer
// that is not live adds nothing.
void PipelineState::hold(ID3D12PipelineState* pointer, QueueHolds& holds, UINT64 execution) {
    registry().visit(pointer, [&](PipelineState& pipeline) { holds.add(&pipeline, execution); });
}

HRESULT create_graphics_pipeline(Device& device, const D3D12_GRAPHICS_PIPELINE_STATE_DESC* desc, REFIID riid,
                                 void** pipeline) {
    return create_pipeline(device, "CreateGraphicsPipelineState", desc, riid, pipeline, graphics_error);
}

HRESULT create_compute_pipeline(Device& device, const D3D12_COMPUTE_PIPELINE_STATE_DESC* desc, REFIID riid,
                                void** pipeline) {
    return create_pipeline(device, "CreateComputePipelineState", desc, riid, pipeline, compute_error);
}

// The shared pointer returned keeps the description valid after the pipeline state is gone.
std::shared_ptr<const PipelineDescription> pipeline_description(ID3D12PipelineState* pipeline) {
    const PipelineState* ours = PipelineState::live(pipeline);
    return ours != nullptr ? ours->description() : nullptr;
}

} // namespace ov::detail::d3d12_platform
