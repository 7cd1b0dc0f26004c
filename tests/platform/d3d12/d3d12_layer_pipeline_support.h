/*
 * Turns short root-signature descriptions and HLSL strings into the blobs, root signatures and
 * pipeline descriptions that a test hands to the device. A RootDesc is filled from the one-line
 * parameter builders, flattened into the API struct by desc(), serialised, and passed to
 * CreateRootSignature by the fixture. Shader text goes through compile(), and the fixture keeps
 * the three resulting blobs for the length of a test. The API structs hold raw pointers into these
 * owners, so a RootDesc, a blob or a root signature must outlive the descriptions built from it.
 */
#pragma once
// Building blocks for the pipeline tests of the CPU Direct3D 12 layer: root
// parameters written as one-line values, serialisation, and D3DCompile.

#include "d3d12_layer_fixture.h"

#include "platform/d3d12/root_signature.h"

#include <memory>
#include <string>
#include <vector>

namespace ov_test {

// A root-signature description that owns its arrays.
struct RootDesc {
    struct Param {
        D3D12_ROOT_PARAMETER_TYPE type;
        D3D12_SHADER_VISIBILITY visibility;
        std::vector<D3D12_DESCRIPTOR_RANGE> ranges; // tables
        // Left unread for tables, whose registers sit in the ranges; values is the number of
        // 32-bit constants and stays 0 for root descriptors.
        UINT shader_register = 0, space = 0, values = 0;
    };
    D3D12_ROOT_SIGNATURE_FLAGS flags = D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT;
    std::vector<Param> params;
    std::vector<D3D12_STATIC_SAMPLER_DESC> samplers;

    // The API description; valid while this object lives and is unchanged.
    const D3D12_ROOT_SIGNATURE_DESC& desc() {
        // Starting empty keeps a second call from appending the parameters again; it also
        // invalidates what an earlier call returned.
        built.clear();
        for (const Param& p : params) {
            D3D12_ROOT_PARAMETER out{};
            out.ParameterType = p.type;
            out.ShaderVisibility = p.visibility;
            if (p.type == D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE) {
                // Borrows the array inside the Param, which is why the loop takes p by reference:
                // a copy would leave this pointer dangling after the iteration.
                out.DescriptorTable = {static_cast<UINT>(p.ranges.size()), p.ranges.data()};
            } else if (p.type == D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS) {
                out.Constants = {p.shader_register, p.space, p.values};
            } else {
                // Root CBVs, SRVs and UAVs share this member of the union.
                out.Descriptor = {p.shader_register, p.space};
            }
            built.push_back(out);
        }
        // The array addresses are read after the loop, since push_back may move the storage while
        // it grows.
        api = {static_cast<UINT>(built.size()), built.data(), static_cast<UINT>(samplers.size()), samplers.data(),
               flags};
        return api;
    }

private:
    // Storage that api points into. A copied RootDesc still points at the source's arrays until
    // desc() is called on the copy.
    std::vector<D3D12_ROOT_PARAMETER> built;
    D3D12_ROOT_SIGNATURE_DESC api{};
};

// The base register comes before the count here, the reverse of the API struct. APPEND places a
// range right after the previous one, so in a table of ranges with counts 4 and 1 the second
// starts at descriptor 4.
inline D3D12_DESCRIPTOR_RANGE range(D3D12_DESCRIPTOR_RANGE_TYPE type, UINT base, UINT count = 1, UINT space = 0) {
    return {type, count, base, space, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND};
}

inline RootDesc::Param table(D3D12_SHADER_VISIBILITY visibility, std::vector<D3D12_DESCRIPTOR_RANGE> ranges) {
    return {D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE, visibility, std::move(ranges)};
}
// Takes the number of values before the space so that the space can default to 0; the initialiser
// swaps them back into member order.
inline RootDesc::Param constants(D3D12_SHADER_VISIBILITY visibility, UINT reg, UINT values, UINT space = 0) {
    return {D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS, visibility, {}, reg, space, values};
}
inline RootDesc::Param root_cbv(D3D12_SHADER_VISIBILITY visibility, UINT reg, UINT space = 0) {
    return {D3D12_ROOT_PARAMETER_TYPE_CBV, visibility, {}, reg, space};
}

constexpr auto vs_only = D3D12_SHADER_VISIBILITY_VERTEX;
constexpr auto ps_only = D3D12_SHADER_VISIBILITY_PIXEL;
constexpr auto all_stages = D3D12_SHADER_VISIBILITY_ALL;
constexpr auto srv_range = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
constexpr auto uav_range = D3D12_DESCRIPTOR_RANGE_TYPE_UAV;
constexpr auto cbv_range = D3D12_DESCRIPTOR_RANGE_TYPE_CBV;
constexpr auto sampler_range = D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER;

// The 2D root signature of the back end: projection constants, texture, sampler.
inline RootDesc sprite_root() {
    RootDesc root;
    // The order fixes the root parameter indices: 0 for the constants, 1 for the texture, 2 for
    // the sampler. The 16 values fill one float4x4, and the sampler has its own table because
    // Direct3D 12 forbids mixing samplers with other range types.
    root.params = {constants(vs_only, 0, 16), table(ps_only, {range(srv_range, 0)}),
                   table(ps_only, {range(sampler_range, 0)})};
    return root;
}

struct Serialised {
    HRESULT result = E_FAIL;
    ComPtr<ID3DBlob> blob;
    std::string error; // the error blob's text
};

// The root is a non-const reference because desc() rebuilds its arrays. Failure is returned, not
// asserted, so a test can also expect it.
inline Serialised serialise(RootDesc& root, D3D_ROOT_SIGNATURE_VERSION version = D3D_ROOT_SIGNATURE_VERSION_1_0) {
    Serialised out;
    ComPtr<ID3DBlob> error;
    out.result = D3D12SerializeRootSignature(&root.desc(), version, &out.blob, &error);
    if (error) out.error = static_cast<const char*>(error->GetBufferPointer());
    return out;
}

struct Compiled {
    HRESULT result = E_FAIL;
    ComPtr<ID3DBlob> code;
    std::string log; // the error blob's text
};

// On failure the code blob is null and the log tells why; the log can also hold warnings from a
// successful compile.
inline Compiled compile(const std::string& source, const char* profile, UINT flags = D3DCOMPILE_ENABLE_STRICTNESS,
                        const char* entry = "main", ID3DInclude* includes = nullptr,
                        const D3D_SHADER_MACRO* macros = nullptr) {
    Compiled out;
    ComPtr<ID3DBlob> errors;
    out.result = D3DCompile(source.data(), source.size(), nullptr, macros, includes, entry, profile, flags, 0,
                            &out.code, &errors);
    if (errors) out.log = static_cast<const char*>(errors->GetBufferPointer());
    return out;
}

} // namespace ov_test

namespace ov_test {

// The root signature of the compute shader below: its block and its buffers.
inline RootDesc compute_root() {
    RootDesc root;
    root.flags = D3D12_ROOT_SIGNATURE_FLAG_NONE;
    // Four UAVs from u0 cover u0 to u3, so the buffer the shader writes is the table's last
    // descriptor, at offset 3.
    root.params = {root_cbv(all_stages, 13), table(all_stages, {range(uav_range, 0, 4)})};
    return root;
}

// Shaders and pipeline descriptions for pipeline tests: a 2D vertex shader
// (projection at b0, POSITION), a pixel shader sampling t0 with s0, and a
// compute shader writing u3 with its count at b13.
class D3D12PipelineTest : public D3D12LayerTest {
protected:
    static constexpr const char* vertex_hlsl = R"(
cbuffer Frame : register(b0) { float4x4 transform; };
float4 main(float2 position : POSITION) : SV_Position { return mul(transform, float4(position, 0.0, 1.0)); }
)";
    // The raw pixel position serves as the texture coordinate: the top-left pixel samples at (0.5,
    // 0.5), the centre of the texture.
    static constexpr const char* pixel_hlsl = R"(
Texture2D image : register(t0);
SamplerState filter : register(s0);
float4 main(float4 position : SV_Position) : SV_Target { return image.Sample(filter, position.xy); }
)";
    // Each group runs 8 threads and the guard drops the excess: a count of 10 needs two groups,
    // and threads 10 to 15 write nothing. Store takes a byte offset, hence id.x * 4.
    static constexpr const char* compute_hlsl = R"(
RWByteAddressBuffer values : register(u3);
cbuffer Params : register(b13) { uint count; };
[numthreads(8, 1, 1)]
void main(uint3 id : SV_DispatchThreadID) { if (id.x < count) values.Store(id.x * 4, id.x); }
)";

    void SetUp() override {
        D3D12LayerTest::SetUp();
        vs = compile(vertex_hlsl, "vs_5_0").code;
        ps = compile(pixel_hlsl, "ps_5_0").code;
        cs = compile(compute_hlsl, "cs_5_1").code;
        // A null blob must stop here because bytecode() dereferences it; GoogleTest skips the test
        // body after a fatal failure in SetUp.
        ASSERT_TRUE(vs && ps && cs);
    }
    void TearDown() override {
        // Without these resets the blobs would live past the base TearDown, until the fixture
        // object is destroyed.
        vs.Reset();
        ps.Reset();
        cs.Reset();
        D3D12LayerTest::TearDown();
    }

    // Takes its own copy so a temporary such as sprite_root() can be passed on to serialise().
    // Failures are recorded with EXPECT, as ASSERT cannot be used in a function that returns a
    // value, and the result is then null.
    ComPtr<ID3D12RootSignature> root_signature(RootDesc root) {
        const Serialised serialised = serialise(root);
        EXPECT_EQ(serialised.result, S_OK) << serialised.error;
        ComPtr<ID3D12RootSignature> signature;
        if (serialised.blob) {
            EXPECT_EQ(device->CreateRootSignature(0, serialised.blob->GetBufferPointer(),
                                                  serialised.blob->GetBufferSize(), IID_PPV_ARGS(&signature)),
                      S_OK);
        }
        return signature;
    }

    // Borrows the blob's memory; the blob must not be null and must outlive the returned value.
    static D3D12_SHADER_BYTECODE bytecode(ID3DBlob* blob) { return {blob->GetBufferPointer(), blob->GetBufferSize()}; }

    // A 2D pipeline into one RGBA8 target, one sample, no depth.
    D3D12_GRAPHICS_PIPELINE_STATE_DESC graphics_desc(ID3D12RootSignature* signature) {
        D3D12_GRAPHICS_PIPELINE_STATE_DESC desc{};
        desc.pRootSignature = signature;
        desc.VS = bytecode(vs.Get());
        desc.PS = bytecode(ps.Get());
        // Colour is weighted by source alpha, while source alpha itself is added unscaled: with
        // alpha 0.25 over an opaque target, colour is 0.25 * source + 0.75 * target and alpha is
        // 0.25 + 0.75 = 1.
        desc.BlendState.RenderTarget[0].BlendEnable = TRUE;
        desc.BlendState.RenderTarget[0].SrcBlend = D3D12_BLEND_SRC_ALPHA;
        desc.BlendState.RenderTarget[0].DestBlend = D3D12_BLEND_INV_SRC_ALPHA;
        desc.BlendState.RenderTarget[0].BlendOp = D3D12_BLEND_OP_ADD;
        desc.BlendState.RenderTarget[0].SrcBlendAlpha = D3D12_BLEND_ONE;
        desc.BlendState.RenderTarget[0].DestBlendAlpha = D3D12_BLEND_INV_SRC_ALPHA;
        desc.BlendState.RenderTarget[0].BlendOpAlpha = D3D12_BLEND_OP_ADD;
        desc.BlendState.RenderTarget[0].RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
        // The zeroed description would otherwise mask out every sample and nothing would be drawn.
        desc.SampleMask = UINT_MAX;
        desc.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
        // With no culling, the winding of a test's triangles doesn't matter.
        desc.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
        desc.RasterizerState.DepthClipEnable = TRUE;
        desc.InputLayout = {&position_element, 1};
        desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
        desc.NumRenderTargets = 1;
        desc.RTVFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc = {1, 0};
        return desc;
    }

    D3D12_COMPUTE_PIPELINE_STATE_DESC compute_desc(ID3D12RootSignature* signature) {
        D3D12_COMPUTE_PIPELINE_STATE_DESC desc{};
        desc.pRootSignature = signature;
        desc.CS = bytecode(cs.Get());
        return desc;
    }

    // Static, so the pointer stored in InputLayout stays valid after graphics_desc() returns. Two
    // floats match the float2 POSITION input.
    static constexpr D3D12_INPUT_ELEMENT_DESC position_element{
        "POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0};

    ComPtr<ID3DBlob> vs, ps, cs;
};

} // namespace ov_test
