// VulkanRenderer: shader programs and compute. This back end has no program
// compiler yet: every creation is refused with a message, so the front end
// reports the feature as missing, and nothing else can name a program.
// Included by vulkan_renderer.cpp inside its anonymous namespace.

bool VulkanRenderer::create_shader(const ShaderSource&, const ShaderSource&, std::uint32_t& id, std::string& message) {
    id = 0;
    message = not_implemented;
    return false;
}

bool VulkanRenderer::create_compute_shader(const ShaderSource&, std::uint32_t& id, std::string& message) {
    id = 0;
    message = not_implemented;
    return false;
}

bool VulkanRenderer::create_shader_module(ShaderStage, const ShaderSource&, std::uint32_t& id, std::string& message) {
    id = 0;
    message = not_implemented;
    return false;
}

void VulkanRenderer::destroy_shader(std::uint32_t) {}

bool VulkanRenderer::use_shader(std::uint32_t) {
    error = not_implemented;
    return false;
}

void VulkanRenderer::stop_shader() {
    if (current_program == 0) return;
    flush_2d();
    current_program = 0;
}

bool VulkanRenderer::dispatch_compute(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
    error = not_implemented;
    return false;
}

bool VulkanRenderer::begin_shader_2d(std::uint32_t, std::int32_t, std::int32_t) {
    flush_2d();
    error = not_implemented;
    return false;
}

bool VulkanRenderer::set_shader_int(std::uint32_t, const char*, std::int32_t) {
    error = not_implemented;
    return false;
}

bool VulkanRenderer::set_shader_float(std::uint32_t, const char*, float) {
    error = not_implemented;
    return false;
}

bool VulkanRenderer::set_shader_float2(std::uint32_t, const char*, float, float) {
    error = not_implemented;
    return false;
}

bool VulkanRenderer::set_shader_int2(std::uint32_t, const char*, std::int32_t, std::int32_t) {
    error = not_implemented;
    return false;
}

bool VulkanRenderer::set_shader_float3(std::uint32_t, const char*, float, float, float) {
    error = not_implemented;
    return false;
}

bool VulkanRenderer::set_shader_mat4(std::uint32_t, const char*, const float*) {
    error = not_implemented;
    return false;
}
