#pragma once
// The mesh and sky root signatures and pipeline states: their layouts, how a
// draw's shading features, cull, blend and the target's sample count pick a
// cache entry, and the descriptions the entries are built from. Keeps no
// state; any thread.

#include "backends/d3d12/d3d12_com.h"

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <vector>

namespace ov::detail {

// Root parameters of the mesh root signature.
inline constexpr std::uint32_t mesh_constants_parameter = 0; // b0, every stage
inline constexpr std::uint32_t mesh_lights_parameter = 7;    // root CBV b1, pixel stage
inline constexpr std::uint32_t mesh_parameter_count = 10;
inline constexpr std::uint32_t mesh_root_constant_count = 48;
// The descriptor tables, in the order a draw record keeps their handles:
// albedo SRV and sampler, normal map SRV and sampler, metallic-roughness SRV
// and sampler, shadow map SRV, local-light shadow map SRV.
inline constexpr std::uint32_t mesh_table_count = 8;
inline constexpr std::array<std::uint32_t, mesh_table_count> mesh_table_parameters = {1, 2, 3, 4, 5, 6, 8, 9};
// The sky's one root parameter: its 448-byte block at b0, pixel stage.
inline constexpr std::uint32_t sky_block_parameter = 0;

// Per set of shading features (backends/shared/shading_features.h) and
// vertex layout, four sample groups of 3 blends x 3 cull modes; one sky state
// per sample group.
inline constexpr std::uint32_t mesh_pipelines_per_variant = 36;
inline constexpr std::uint32_t sky_pipeline_count = 4;
using SkyPipelines = std::array<ComPtr<ID3D12PipelineState>, sky_pipeline_count>;

// A mesh pipeline's cache entry: the features its pixel shader was compiled
// for, its vertex layout and its mesh_pipeline_index.
struct MeshPipelineKey {
    std::uint32_t features = 0;
    bool instanced = false;
    std::uint32_t index = 0;
    auto operator<=>(const MeshPipelineKey&) const = default;
};
using MeshPipelines = std::map<MeshPipelineKey, ComPtr<ID3D12PipelineState>>;

// The features of the general mesh pixel shader, which shades any draw as
// its own variant would (each feature still tests its uniforms): the one the
// set-up compiles to check the file and warm-up builds its states with.
inline constexpr std::uint32_t every_mesh_feature = ~std::uint32_t{0};

// The macros that compile the mesh pixel shader for `features`: the feature's
// define as "1" for each bit on, then the terminating entry. The names are
// static strings.
std::vector<D3D_SHADER_MACRO> mesh_feature_macros(std::uint32_t features);

// 0 for 1 sample, 1 for 2 or 3, 2 for 4 to 7, 3 for 8 or more.
std::uint32_t sample_group_of(std::int32_t samples);
// Blend values above 2 count as 2 (additive); cull values other than 0 (back)
// and 1 (front) count as 2 (none).
std::uint32_t mesh_blend_of(std::uint64_t blend);
std::uint32_t mesh_cull_of(std::uint64_t cull);
// 9 x sample group + 3 x blend + cull.
std::uint32_t mesh_pipeline_index(std::uint64_t cull, std::int32_t samples, std::uint64_t blend);

// A root signature description that points into this object, so it is
// neither copied nor moved.
class MeshRootSignatureDesc {
public:
    MeshRootSignatureDesc();
    MeshRootSignatureDesc(const MeshRootSignatureDesc&) = delete;
    MeshRootSignatureDesc& operator=(const MeshRootSignatureDesc&) = delete;
    const D3D12_ROOT_SIGNATURE_DESC& get() const { return desc; }

private:
    std::array<CD3DX12_DESCRIPTOR_RANGE, mesh_table_count> ranges;
    std::array<CD3DX12_ROOT_PARAMETER, mesh_parameter_count> parameters;
    D3D12_ROOT_SIGNATURE_DESC desc{};
};

class SkyRootSignatureDesc {
public:
    SkyRootSignatureDesc();
    SkyRootSignatureDesc(const SkyRootSignatureDesc&) = delete;
    SkyRootSignatureDesc& operator=(const SkyRootSignatureDesc&) = delete;
    const D3D12_ROOT_SIGNATURE_DESC& get() const { return desc; }

private:
    CD3DX12_ROOT_PARAMETER block;
    D3D12_ROOT_SIGNATURE_DESC desc{};
};

// A mesh pipeline: RGBA8 colour and D32 depth at `samples` samples, front
// faces counter-clockwise, depth test less with writes only when opaque; the
// instanced layout adds the per-instance stream 1. Points into static input
// layouts and the blobs.
D3D12_GRAPHICS_PIPELINE_STATE_DESC mesh_pipeline_desc(ID3D12RootSignature* signature, ID3DBlob* vertex_shader,
                                                      ID3DBlob* pixel_shader, bool instanced, std::uint32_t cull,
                                                      std::uint32_t blend, std::int32_t samples);
// The sky pipeline: no input layout, no culling, depth test less-or-equal
// without writes.
D3D12_GRAPHICS_PIPELINE_STATE_DESC sky_pipeline_desc(ID3D12RootSignature* signature, ID3DBlob* vertex_shader,
                                                     ID3DBlob* pixel_shader, std::int32_t samples);

} // namespace ov::detail
