// VulkanRenderer: storage buffers, texture units and barriers. Without
// programs to read them, storage buffers are refused with a message and the
// bindings name nothing. Included by vulkan_renderer.cpp inside its anonymous
// namespace.

bool VulkanRenderer::create_storage_buffer(std::uint64_t, std::uint32_t& id) {
    id = 0;
    error = not_implemented;
    return false;
}

void VulkanRenderer::destroy_storage_buffer(std::uint32_t) {}

bool VulkanRenderer::upload_storage_buffer(std::uint32_t, std::uint64_t, std::uint64_t, const void*, bool) {
    error = not_implemented;
    return false;
}

bool VulkanRenderer::readback_storage_buffer(std::uint32_t, std::uint64_t, std::uint64_t, void*) {
    error = not_implemented;
    return false;
}

void VulkanRenderer::bind_storage_buffer(std::uint32_t, std::uint32_t) {}

void VulkanRenderer::bind_texture_unit(std::uint32_t, std::uint32_t) {}

void VulkanRenderer::bind_storage_texture(std::uint32_t, std::uint32_t) {}

void VulkanRenderer::storage_barrier() {
    flush_2d();
}
