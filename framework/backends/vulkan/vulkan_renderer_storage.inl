// VulkanRenderer: storage buffers (host-visible, written and read through
// mappings), storage and texture bindings, and the barrier between compute
// work and what reads it. Included by vulkan_renderer.cpp inside its
// anonymous namespace.

VulkanBuffer* VulkanRenderer::find_storage_buffer(std::uint32_t id) {
    const auto found = storage_buffers.find(id);
    return found != storage_buffers.end() && found->second.buffer.buffer != VK_NULL_HANDLE ? &found->second.buffer
                                                                                           : nullptr;
}

// A texture or render-target colour image whose format can be a storage
// image (those images were made with storage usage).
VulkanImage* VulkanRenderer::find_storage_image(std::uint32_t id) {
    VulkanImage* image = find_image(id);
    return image != nullptr && context.storage_image_usage(image->format) != 0 ? image : nullptr;
}

bool VulkanRenderer::settle_storage_writes() {
    if (!frame_open || !context.frame_active()) {
        // The frame presented last may still be reading.
        context.wait_device_idle();
        storage_in_flight = false;
        return true;
    }
    // Work recorded in this frame runs at submission, after any write made
    // now through the mapping: it is submitted first, as OpenGL orders it.
    if (!storage_in_flight) return true;
    if (!context.submit_pending_work(error)) return false;
    storage_in_flight = false;
    return true;
}

bool VulkanRenderer::create_storage_buffer(std::uint64_t bytes, std::uint32_t& id) {
    VulkanStorageBuffer storage;
    if (!context.create_buffer(bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                               VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                               storage.buffer, error)) {
        return report_error();
    }
    id = next_storage_buffer_id++;
    storage_buffers[id] = storage;
    return true;
}

void VulkanRenderer::destroy_storage_buffer(std::uint32_t id) {
    const auto found = storage_buffers.find(id);
    if (found == storage_buffers.end()) return;
    if (frame_open) {
        retired_storage_buffers.push_back(found->second.buffer);
    } else {
        context.wait_device_idle();
        context.destroy_buffer(found->second.buffer);
    }
    storage_buffers.erase(found);
}

bool VulkanRenderer::upload_storage_buffer(std::uint32_t id, std::uint64_t offset, std::uint64_t bytes,
                                           const void* data, bool keep_contents) {
    flush_2d();
    VulkanBuffer* buffer = find_storage_buffer(id);
    if (buffer == nullptr) return false;
    if (data == nullptr && keep_contents) return true;
    if (offset > std::numeric_limits<std::uint64_t>::max() - bytes) {
        error = "Invalid Vulkan buffer upload.";
        return false;
    }
    if (!settle_storage_writes()) return false;
    const std::uint64_t end = offset + bytes;
    if (end > buffer->size) {
        // Grown with its old contents kept, as on OpenGL. Nothing recorded
        // still uses the old buffer once the writes are settled.
        VulkanBuffer grown;
        std::vector<std::uint8_t> old(static_cast<std::size_t>(buffer->size));
        if (!context.create_buffer(end, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                                   VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, grown,
                                   error) ||
            !context.download_buffer(*buffer, old.data(), old.size(), 0, error) ||
            !context.write_buffer(grown, 0, old.data(), old.size(), error)) {
            context.destroy_buffer(grown);
            return false;
        }
        context.destroy_buffer(*buffer);
        *buffer = grown;
    }
    return data == nullptr || context.write_buffer(*buffer, offset, data, bytes, error);
}

bool VulkanRenderer::readback_storage_buffer(std::uint32_t id, std::uint64_t offset, std::uint64_t bytes, void* out) {
    flush_2d();
    const VulkanBuffer* buffer = find_storage_buffer(id);
    if (buffer == nullptr) return false;
    if (frame_open) {
        if (!context.submit_pending_work(error)) return false;
        storage_in_flight = false;
    }
    return context.download_buffer(*buffer, out, bytes, offset, error);
}

// Compute programs take bindings 0 to 7: a larger one could only be written
// past the end of their layout, so it is refused where it is made.
bool storage_binding_fits(std::optional<std::uint32_t> slot, std::uint32_t binding, std::string& error) {
    if (slot) return true;
    error = "Vulkan storage bindings run from 0 to " + std::to_string(compute_storage_buffer_slots - 1) + "; binding " +
            std::to_string(binding) + " is refused.";
    return fail(error);
}

void VulkanRenderer::bind_storage_buffer(std::uint32_t binding, std::uint32_t buffer) {
    flush_2d();
    if (!storage_binding_fits(compute_buffer_binding(binding), binding, error)) return;
    if (const std::optional<std::uint32_t> slot = light_storage_slot(binding)) light_storage_buffers[*slot] = buffer;
    storage_bindings[binding] = buffer;
    if (const auto found = compute_programs.find(current_program); found != compute_programs.end()) {
        found->second.buffer_bindings[binding] = buffer;
    }
}

void VulkanRenderer::bind_storage_texture(std::uint32_t binding, std::uint32_t texture) {
    flush_2d();
    const auto found = compute_programs.find(current_program);
    if (found == compute_programs.end() || !storage_binding_fits(compute_image_binding(binding), binding, error)) {
        return;
    }
    found->second.image_bindings[binding] = texture;
}

void VulkanRenderer::bind_texture_unit(std::uint32_t unit, std::uint32_t texture) {
    flush_2d();
    if (const auto found = graphics_programs.find(current_program); found != graphics_programs.end()) {
        std::vector<std::uint32_t>& slots = found->second.texture_slots;
        if (unit < slots.size()) slots[unit] = texture;
        return;
    }
    bind_builtin_texture_unit(unit, texture);
}

void VulkanRenderer::storage_barrier() {
    flush_2d();
    context.record_storage_barrier();
}
