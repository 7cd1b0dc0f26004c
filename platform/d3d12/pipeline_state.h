#pragma once
// Pipeline states of the CPU layer: a deep copy of the description (shader
// bytecode, input layout, blend, rasteriser, depth and target formats), the
// root signature it was created with and the reflection of its shaders.
// Creation refuses, with a message in the device's log, a description whose
// shaders use a register no root parameter of the right class, space and
// visibility provides, or whose sample count its formats do not support.
// Draws and dispatches keep the description with their capture.

#include "queue_tracked.h"
#include "root_signature.h"
#include "shader_blob.h"

#include <memory>
#include <string>
#include <vector>

namespace ov::detail::d3d12_platform {

// A root parameter the pipeline's shaders read, so a draw without it set is
// reported.
struct UsedParameter {
    UINT index = 0;
    D3D12_ROOT_PARAMETER_TYPE type = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
};

struct PipelineDescription {
    PipelineDescription() = default;
    PipelineDescription(const PipelineDescription&) = delete; // the descriptions point into this object
    PipelineDescription& operator=(const PipelineDescription&) = delete;

    bool compute = false;
    // The description as given, its pointers redirected to the copies below
    // (pRootSignature is kept as given; `root_signature` is its layout).
    D3D12_GRAPHICS_PIPELINE_STATE_DESC graphics{};
    D3D12_COMPUTE_PIPELINE_STATE_DESC compute_desc{};
    std::vector<std::vector<unsigned char>> bytecode;
    std::vector<std::string> semantic_names;
    std::vector<D3D12_INPUT_ELEMENT_DESC> input_elements;
    std::vector<ShaderBlobContents> shaders; // decoded, in stage order
    RootSignatureLayout root_signature;
    std::vector<UsedParameter> used_parameters;
};

class PipelineState final : public TrackedChild<ID3D12PipelineState, ID3D12Pageable> {
public:
    PipelineState(Device& device, std::shared_ptr<const PipelineDescription> description);
    ~PipelineState() override;

    HRESULT STDMETHODCALLTYPE GetCachedBlob(ID3DBlob** blob) override;

    const std::shared_ptr<const PipelineDescription>& description() const { return pipeline; }
    // The live pipeline state behind `pointer`, or null.
    static PipelineState* live(ID3D12PipelineState* pointer);
    // Holds the live pipeline state behind `pointer` for queued work.
    static void hold(ID3D12PipelineState* pointer, QueueHolds& holds, UINT64 execution);

private:
    std::string describe() const override { return "pipeline state"; }
    std::shared_ptr<const PipelineDescription> pipeline;
};

// The device's CreateGraphicsPipelineState and CreateComputePipelineState.
HRESULT create_graphics_pipeline(Device& device, const D3D12_GRAPHICS_PIPELINE_STATE_DESC* desc, REFIID riid,
                                 void** pipeline);
HRESULT create_compute_pipeline(Device& device, const D3D12_COMPUTE_PIPELINE_STATE_DESC* desc, REFIID riid,
                                void** pipeline);

// The description of a live pipeline state of the layer, for tests; null otherwise.
std::shared_ptr<const PipelineDescription> pipeline_description(ID3D12PipelineState* pipeline);

} // namespace ov::detail::d3d12_platform
