#pragma once
// GLSL to HLSL for the Direct3D 12 back end's user programs, one stage at a
// time, in three steps:
//  1. a line rewrite (preprocess_glsl) to GLSL 450 in which every stage
//     interface variable has a location, every sampler and storage image a
//     binding in descriptor set 0, and all loose uniforms sit in one std140
//     block "OvParams";
//  2. glslang compiles that to SPIR-V under Vulkan rules;
//  3. SPIRV-Cross writes HLSL for shader model 5.1.
// The record keeps what the program layer needs to compile the HLSL, build the
// program's root signature and write uniform values.
//
// Bindings after the rewrite, which SPIRV-Cross keeps as register numbers in
// space 0:
//   0 and up  t and s: samplers, by position in the program's sampler list
//   12        b12: the vertex stage's OvParams block
//   13        b13: the fragment or compute stage's OvParams block
//   below 16  u: storage buffers, as the user wrote them
//   16 + N    u16..u23: storage image N (0..7)
//
// Main thread (the one that creates shader programs); the patterns, the type
// table and glslang's process state are built once even when first used from
// several threads at once.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace ov::detail {

enum class TranslateStage : std::uint32_t {
    Vertex = 0,
    Fragment = 1,
    Compute = 2,
};

// One member of the OvParams block.
struct TranslatedUniform {
    std::uint32_t offset = 0; // bytes from the start of the block
    std::uint32_t size = 0;   // bytes; of the whole array for an array
};

using LocationMap = std::unordered_map<std::string, std::int32_t>;

// The translation of one stage.
struct TranslatedShader {
    std::string hlsl;
    // One entry per loose uniform gathered into the block.
    std::unordered_map<std::string, TranslatedUniform> uniforms;
    // The end of the last member rounded up to 16; 0 without loose uniforms.
    std::uint32_t uniform_block_size = 0;
    // This stage's sampler declarations, in order (see preprocess_glsl).
    std::vector<std::string> samplers;
    // Vertex stage only: every output's location, written or assigned.
    LocationMap output_locations;
    // Storage-image numbers N (0..7), each once, in order of first use.
    std::vector<std::uint32_t> image_bindings;
    // One more than the highest u register below 16 the HLSL uses; 0 for none.
    std::uint32_t storage_buffer_count = 0;
};

struct TypeLayout {
    std::uint32_t size = 0;      // bytes
    std::uint32_t alignment = 0; // bytes
};

// Translates `glsl` into `out.hlsl`. `input_locations` (may be null) gives the
// fragment stage the vertex stage's output locations; `program_samplers` (may
// be null) is the program-wide sampler list, shared by its stages and extended
// here. Every member of `out` is reset first. False with the reason in `error`;
// `out` then holds what the steps before the failure filled in.
bool translate_glsl_to_hlsl(const std::string& glsl, TranslateStage stage, const LocationMap* input_locations,
                            std::vector<std::string>* program_samplers, TranslatedShader& out, std::string& error);

// Step 1 alone: writes the GLSL 450 text into `rewritten` and the block layout,
// sampler names, vertex output locations and image numbers into `out`. A
// sampler takes the binding of its name's position in the shared list
// (appended when new) and its name is appended to `out.samplers` for every
// declaration; without a shared list `out.samplers` is the list used.
bool preprocess_glsl(const std::string& glsl, TranslateStage stage, const LocationMap* input_locations,
                     std::vector<std::string>* program_samplers, TranslatedShader& out, std::string& rewritten,
                     std::string& error);

// The part of `line` before its first "//" (the whole line without one).
std::string strip_comment(const std::string& line);

// The std140 size and alignment of a loose uniform's type: false for a type
// the block does not take (structures, doubles, non-square matrices, ...).
bool scalar_or_vector_layout(const std::string& type, TypeLayout& layout);

// Sets `shader.storage_buffer_count` from the u registers below 16 that
// `shader.hlsl` names.
void count_storage_registers(TranslatedShader& shader);

// The translation is always built in; true.
bool d3d12_shader_translation_available();

} // namespace ov::detail
