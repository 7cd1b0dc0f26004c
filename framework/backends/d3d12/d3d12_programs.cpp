// D3D12Renderer: user shader programs and compute. This back end does not
// build program pipelines yet, so every program is refused with a message and
// no id is handed out; without programs there is nothing to use, set or
// dispatch.

#include "backends/d3d12/d3d12_renderer_object.h"

namespace ov::detail {
namespace {

const char* const no_programs = "The D3D12 back end cannot build shader programs yet.";

bool refuse_program(std::uint32_t& id, std::string& error) {
    id = 0;
    error = no_programs;
    return false;
}

} // namespace

bool D3D12Renderer::create_shader(const ShaderSource&, const ShaderSource&, std::uint32_t& id, std::string& error) {
    return refuse_program(id, error);
}

bool D3D12Renderer::create_compute_shader(const ShaderSource&, std::uint32_t& id, std::string& error) {
    return refuse_program(id, error);
}

bool D3D12Renderer::create_shader_module(ShaderStage, const ShaderSource&, std::uint32_t& id, std::string& error) {
    return refuse_program(id, error);
}

void D3D12Renderer::destroy_shader(std::uint32_t) {}

bool D3D12Renderer::use_shader(std::uint32_t) {
    return false;
}

void D3D12Renderer::stop_shader() {
    current_program = 0;
}

bool D3D12Renderer::dispatch_compute(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
    return false;
}

bool D3D12Renderer::set_shader_int(std::uint32_t, const char*, std::int32_t) {
    return false;
}

bool D3D12Renderer::set_shader_float(std::uint32_t, const char*, float) {
    return false;
}

bool D3D12Renderer::set_shader_float2(std::uint32_t, const char*, float, float) {
    return false;
}

bool D3D12Renderer::set_shader_int2(std::uint32_t, const char*, std::int32_t, std::int32_t) {
    return false;
}

bool D3D12Renderer::set_shader_float3(std::uint32_t, const char*, float, float, float) {
    return false;
}

bool D3D12Renderer::set_shader_mat4(std::uint32_t, const char*, const float*) {
    return false;
}

} // namespace ov::detail
