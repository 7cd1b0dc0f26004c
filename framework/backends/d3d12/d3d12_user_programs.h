#pragma once
// The Direct3D 12 renderer's record of one user shader program and the pure
// pieces of its GPU set-up: the root-signature layout its translated stages
// need, the pipeline-cache slot of a 2D draw and the graphics pipeline
// description of one slot. The renderer's operations on programs are in
// d3d12_renderer_programs.cpp. Main thread only.

#include "backends/d3d12/d3d12_com.h"
#include "backends/d3d12/d3d12_shader_translator.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ov::detail {

// Four sample groups x five blend indices x three topologies.
inline constexpr std::size_t program_pipeline_slots = 60;
// Shader model 5.1 takes at most this many samplers per program.
inline constexpr std::size_t max_program_samplers = 16;
// The registers of the two OvParams blocks.
inline constexpr UINT vertex_block_register = 12;
inline constexpr UINT fragment_block_register = 13;
// Storage images sit after the storage buffers in the u registers.
inline constexpr UINT first_image_register = 16;
// A root-parameter index that is absent.
inline constexpr std::int32_t no_parameter = -1;

struct ShaderProgram {
    bool compute = false;
    ComPtr<ID3DBlob> vertex_blob;
    ComPtr<ID3DBlob> pixel_blob;
    ComPtr<ID3DBlob> compute_blob;
    ComPtr<ID3D12RootSignature> root_signature;
    TranslatedShader vertex;   // empty in a compute program
    TranslatedShader fragment; // the compute stage in a compute program
    // CPU copies of the stages' OvParams blocks, at least 16 bytes each.
    std::vector<std::uint8_t> vertex_constants;
    std::vector<std::uint8_t> fragment_constants;
    // Sampler names in binding order (t and s register numbers), shared by
    // both stages, and the texture unit each one reads.
    std::vector<std::string> samplers;
    std::vector<std::int32_t> sampler_units;
    std::int32_t image_count = 0; // one more than the highest storage-image number
    std::int32_t image_table_index = no_parameter;
    std::uint32_t storage_buffer_count = 0;
    std::int32_t vertex_cbv_index = no_parameter;
    std::int32_t fragment_cbv_index = no_parameter;
    std::int32_t storage_table_index = no_parameter;
    std::int32_t srv_table_index = no_parameter;
    std::int32_t sampler_table_index = no_parameter;
    // Graphics pipelines by program_pipeline_slot, made on first use.
    std::array<ComPtr<ID3D12PipelineState>, program_pipeline_slots> pipelines;
    ComPtr<ID3D12PipelineState> compute_pipeline;
};

// Compiles one translated stage for shader model 5.1: `prefix` is "vs",
// "ps" or "cs". False with the compiler's text in `error`.
bool compile_program_shader(const std::string& hlsl, const char* prefix, ComPtr<ID3DBlob>& blob, std::string& error);

// A root signature description with the arrays it points into.
struct ProgramRootLayout {
    std::vector<D3D12_DESCRIPTOR_RANGE> ranges; // one per table, in table order
    std::vector<D3D12_ROOT_PARAMETER> parameters;
    D3D12_ROOT_SIGNATURE_DESC desc{};

    ProgramRootLayout() = default;
    ProgramRootLayout(const ProgramRootLayout&) = delete; // desc points into this object
    ProgramRootLayout& operator=(const ProgramRootLayout&) = delete;
};

// Fills `layout` with the parameters `program` needs, in the order b12,
// b13, storage buffers, storage images, textures, samplers, each only when
// present, and stores each parameter's index in the program.
void build_program_root_layout(ShaderProgram& program, ProgramRootLayout& layout);

// The cache slot of a draw: the sample group of `samples` times 15 plus the
// blend index times 3 plus the topology class.
std::uint32_t program_pipeline_slot(std::int32_t samples, std::uint32_t blend, std::uint32_t topology_class);

// The graphics pipeline of one slot: the 2D vertex stream read as TEXCOORD 0
// to 2, one RGBA8 target without depth, no culling. Points into `program`.
D3D12_GRAPHICS_PIPELINE_STATE_DESC program_pipeline_desc(const ShaderProgram& program, std::uint32_t blend,
                                                         std::uint32_t topology_class, std::int32_t samples);

} // namespace ov::detail
