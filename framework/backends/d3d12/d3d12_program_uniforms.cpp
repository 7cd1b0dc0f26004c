// D3D12Renderer: uniform writes into a program's CPU copies of its OvParams
// blocks, and the sampler rule: an integer written to a sampler's name
// chooses the texture unit it reads. The copies reach the GPU at the next
// draw or dispatch through the constant ring.
//
// Values are copied as bytes, with no type check, min(given, member) of them
// at the member's offset: a mat4 written to a mat3 fills its three std140
// columns, three floats written to a vec4 leave its fourth.

#include "backends/d3d12/d3d12_renderer_object.h"

#include <algorithm>
#include <cstring>

namespace ov::detail {
namespace {

constexpr std::size_t int_bytes = 4;
constexpr std::size_t float_bytes = 4;
constexpr std::size_t mat4_bytes = 64;

// Copies into one stage's block; false when the stage has no such member.
bool write_member(const TranslatedShader& stage, std::vector<std::uint8_t>& block, const char* name,
                  const void* data, std::size_t size) {
    const auto member = stage.uniforms.find(name);
    if (member == stage.uniforms.end()) return false;
    const std::size_t offset = member->second.offset;
    const std::size_t bytes = std::min<std::size_t>(size, member->second.size);
    // The block is sized from the same layout, so this only guards a
    // record that was never stored.
    if (offset > block.size() || bytes > block.size() - offset) return false;
    std::memcpy(block.data() + offset, data, bytes);
    return true;
}

} // namespace

bool D3D12Renderer::set_program_uniform(std::uint32_t id, const char* name, const void* data, std::size_t size) {
    if (name == nullptr || data == nullptr) return false;
    const auto found = programs.find(id);
    if (found == programs.end()) return false;
    // Vertices already queued with this program keep the values they were
    // submitted under.
    if (current_program != 0 && current_program == id) flush_2d();
    ShaderProgram& program = found->second;
    const bool in_vertex = write_member(program.vertex, program.vertex_constants, name, data, size);
    const bool in_fragment = write_member(program.fragment, program.fragment_constants, name, data, size);
    return in_vertex || in_fragment;
}

bool D3D12Renderer::set_program_sampler_unit(std::uint32_t id, const char* name, std::int32_t unit) {
    if (name == nullptr) return false;
    const auto found = programs.find(id);
    if (found == programs.end()) return false;
    ShaderProgram& program = found->second;
    const auto sampler = std::find(program.samplers.begin(), program.samplers.end(), name);
    if (sampler == program.samplers.end()) return false;
    if (current_program != 0 && current_program == id) flush_2d();
    program.sampler_units[static_cast<std::size_t>(sampler - program.samplers.begin())] = unit;
    return true;
}

bool D3D12Renderer::select_program_for_uniforms(std::uint32_t id) {
    const auto found = programs.find(id);
    if (found == programs.end()) return false;
    // A uniform write names the program later 2D submissions draw with.
    if (!found->second.compute && id != current_program) {
        flush_2d();
        current_program = id;
    }
    return true;
}

bool D3D12Renderer::set_shader_int(std::uint32_t program, const char* name, std::int32_t value) {
    if (!select_program_for_uniforms(program) || name == nullptr) return false;
    if (set_program_sampler_unit(program, name, value)) return true;
    return set_program_uniform(program, name, &value, int_bytes);
}

bool D3D12Renderer::set_shader_float(std::uint32_t program, const char* name, float value) {
    if (!select_program_for_uniforms(program)) return false;
    return set_program_uniform(program, name, &value, float_bytes);
}

bool D3D12Renderer::set_shader_float2(std::uint32_t program, const char* name, float x, float y) {
    if (!select_program_for_uniforms(program)) return false;
    const float values[2] = {x, y};
    return set_program_uniform(program, name, values, sizeof values);
}

bool D3D12Renderer::set_shader_int2(std::uint32_t program, const char* name, std::int32_t x, std::int32_t y) {
    if (!select_program_for_uniforms(program)) return false;
    const std::int32_t values[2] = {x, y};
    return set_program_uniform(program, name, values, sizeof values);
}

bool D3D12Renderer::set_shader_float3(std::uint32_t program, const char* name, float x, float y, float z) {
    if (!select_program_for_uniforms(program)) return false;
    const float values[3] = {x, y, z};
    return set_program_uniform(program, name, values, sizeof values);
}

bool D3D12Renderer::set_shader_mat4(std::uint32_t program, const char* name, const float* values) {
    if (values == nullptr || !select_program_for_uniforms(program)) return false;
    return set_program_uniform(program, name, values, mat4_bytes);
}

} // namespace ov::detail
