// Feeds arbitrary bytes to the CPU Direct3D 12 layer as the blobs a caller
// hands it: a serialised root signature and shader bytecode. The first four
// bytes (little-endian) give the root signature's length; the rest is the
// shader. The root signature is read back, created on a device and, when it
// is accepted, the shader is made the compute, vertex and pixel shader of
// pipelines on it. Any crash, hang, sanitizer report or runaway allocation is
// a fault; refusals with a message are the expected outcome. A root signature
// that reads back must serialise to the same bytes, or the reader accepted
// what the writer never writes.
#include "d3d12_platform.h"

#include "platform/d3d12/layer_diagnostics.h"
#include "platform/d3d12/root_signature.h"
#include "platform/d3d12/shader_blob.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace layer = ov::detail::d3d12_platform;

ID3D12Device* fuzz_device() {
    static ID3D12Device* device = [] {
        ID3D12Device* made = nullptr;
        if (FAILED(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&made)))) std::abort();
        return made;
    }();
    return device;
}

void check_round_trip(const std::uint8_t* data, std::size_t size) {
    layer::RootSignatureLayout layout;
    std::string error;
    if (!layer::decode_root_signature(data, size, layout, error)) return;
    const std::vector<unsigned char> again = layer::encode_root_signature(layout);
    if (!std::equal(again.begin(), again.end(), data, data + size)) {
        std::fprintf(stderr, "a root signature that reads back serialises to other bytes\n");
        std::abort();
    }
}

void make_pipelines(ID3D12Device* device, ID3D12RootSignature* signature, const std::uint8_t* code, std::size_t size) {
    const D3D12_SHADER_BYTECODE shader{code, size};
    ID3D12PipelineState* pipeline = nullptr;
    D3D12_COMPUTE_PIPELINE_STATE_DESC compute{};
    compute.pRootSignature = signature;
    compute.CS = shader;
    if (SUCCEEDED(device->CreateComputePipelineState(&compute, IID_PPV_ARGS(&pipeline)))) pipeline->Release();

    // The least a graphics pipeline needs besides its shaders: no targets, no inputs.
    D3D12_GRAPHICS_PIPELINE_STATE_DESC graphics{};
    graphics.pRootSignature = signature;
    graphics.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
    graphics.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
    graphics.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
    graphics.SampleDesc = {1, 0};
    // The bytes as the vertex shader, then as the pixel shader behind a
    // vertex shader that uses no registers.
    graphics.VS = shader;
    if (SUCCEEDED(device->CreateGraphicsPipelineState(&graphics, IID_PPV_ARGS(&pipeline)))) pipeline->Release();
    static const std::vector<unsigned char> plain_vertex =
        layer::encode_shader_blob({layer::ShaderStage::Vertex, 50, {}, {0x07230203}});
    graphics.VS = {plain_vertex.data(), plain_vertex.size()};
    graphics.PS = shader;
    if (SUCCEEDED(device->CreateGraphicsPipelineState(&graphics, IID_PPV_ARGS(&pipeline)))) pipeline->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::size_t root_size =
        std::min<std::size_t>(size - 4, data[0] | data[1] << 8 | data[2] << 16 | std::size_t{data[3]} << 24);
    const std::uint8_t* root = data + 4;
    const std::uint8_t* code = root + root_size;
    const std::size_t code_size = size - 4 - root_size;
    check_round_trip(root, root_size);

    ID3D12Device* device = fuzz_device();
    ID3D12RootSignature* signature = nullptr;
    if (SUCCEEDED(device->CreateRootSignature(0, root, root_size, IID_PPV_ARGS(&signature)))) {
        make_pipelines(device, signature, code, code_size);
        signature->Release();
    }
    layer::clear_device_log(device); // the log would otherwise grow with every input
    return 0;
}
