// VulkanRenderer: RGBA8 textures (stored in the screen's byte order where
// that pays) and block-compressed ones, texture arrays, their uploads,
// read-back and (deferred) destruction, and the texture limits.
// Included by vulkan_renderer.cpp inside its anonymous namespace.

VkFormat compressed_vk_format(CompressedFormat format) {
    switch (format) {
    case CompressedFormat::BC1:
        return VK_FORMAT_BC1_RGBA_UNORM_BLOCK;
    case CompressedFormat::BC3:
        return VK_FORMAT_BC3_UNORM_BLOCK;
    default:
        return VK_FORMAT_BC7_UNORM_BLOCK;
    }
}

VulkanTexture* VulkanRenderer::find_texture(std::uint32_t id) {
    const auto found = textures.find(id);
    return found != textures.end() ? &found->second : nullptr;
}

VulkanRenderTarget* VulkanRenderer::find_target_by_texture(std::uint32_t id) {
    for (auto& [target_id, target] : render_targets) {
        if (target->texture_id == id) return target.get();
    }
    return nullptr;
}

VulkanImage* VulkanRenderer::find_image(std::uint32_t id) {
    if (VulkanTexture* texture = find_texture(id)) return &texture->image;
    if (VulkanRenderTarget* target = find_target_by_texture(id)) return &target->colour;
    return nullptr;
}

bool VulkanRenderer::create_texture(const TextureDesc& desc, std::uint32_t& id) {
    const int levels = desc.mipmaps ? full_mip_chain_levels(desc.width, desc.height) : 1;
    VulkanTexture texture;
    const VkFormat format = context.texture_format();
    if (!context.create_image(desc.width, desc.height, format,
                              VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                  VK_IMAGE_USAGE_SAMPLED_BIT | context.storage_image_usage(format),
                              texture.image, error, VK_SAMPLE_COUNT_1_BIT, static_cast<std::uint32_t>(levels)) ||
        !context.create_sampler(desc.filter, texture.sampler, error, desc.anisotropy, desc.mipmaps)) {
        destroy_texture_record(texture);
        return report_error();
    }
    id = next_texture_id++;
    if (!context.allocate_texture_descriptor(descriptor_pool, texture_layout, texture.image, texture.sampler,
                                             texture.descriptor_set, error)) {
        destroy_texture_record(texture);
        return report_error();
    }
    textures[id] = texture;
    return true;
}

bool VulkanRenderer::upload_texture(std::uint32_t id, std::int32_t w, std::int32_t h, const std::uint8_t* rgba) {
    VulkanImage* image = find_image(id);
    if (image == nullptr) return false;
    if (batch.uses_texture(id)) flush_2d();
    const bool uploaded = context.upload_image_rgba(*image, w, h, rgba, error);
    // A render target's texel changes by rendering, which this record misses.
    const VulkanTexture* texture = find_texture(id);
    const bool whole_texel = texture != nullptr && texture->image.width == 1 && texture->image.height == 1;
    if (uploaded && whole_texel && is_flat_normal_texel(w, h, rgba)) {
        flat_normal_textures.insert(id);
    } else {
        flat_normal_textures.erase(id);
    }
    return uploaded;
}

bool VulkanRenderer::supports_compressed_format(CompressedFormat format) const {
    return context.compressed_format_supported(compressed_vk_format(format));
}

bool VulkanRenderer::create_texture_compressed(const CompressedTextureDesc& desc, const std::uint8_t* blocks,
                                               std::uint32_t& id) {
    id = 0;
    if (blocks == nullptr || desc.width <= 0 || desc.height <= 0 || desc.mip_count <= 0 ||
        desc.mip_count > full_mip_chain_levels(desc.width, desc.height) || !supports_compressed_format(desc.format)) {
        return false;
    }
    VulkanTexture texture;
    if (!context.create_image(desc.width, desc.height, compressed_vk_format(desc.format),
                              VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, texture.image, error,
                              VK_SAMPLE_COUNT_1_BIT, static_cast<std::uint32_t>(desc.mip_count)) ||
        !context.create_sampler(desc.filter, texture.sampler, error, desc.anisotropy, desc.mip_count > 1) ||
        !context.upload_image_compressed(texture.image, desc, blocks, error) ||
        !context.allocate_texture_descriptor(descriptor_pool, texture_layout, texture.image, texture.sampler,
                                             texture.descriptor_set, error)) {
        destroy_texture_record(texture);
        return report_error();
    }
    id = next_texture_id++;
    textures[id] = texture;
    return true;
}

bool VulkanRenderer::download_texture(std::uint32_t id, std::int32_t w, std::int32_t h, std::uint8_t* out) {
    flush_2d();
    VulkanImage* image = find_image(id);
    return image != nullptr && context.download_image_rgba(*image, w, h, out, error);
}

void VulkanRenderer::destroy_texture(std::uint32_t id) {
    const auto found = textures.find(id);
    if (found == textures.end()) return;
    if (batch.uses_texture(id)) flush_2d();
    if (frame_open) {
        retired_textures.push_back(found->second);
    } else {
        context.wait_device_idle();
        destroy_texture_record(found->second);
    }
    textures.erase(found);
    flat_normal_textures.erase(id);
}

std::int32_t VulkanRenderer::max_texture_array_layers() const {
    return context.max_texture_array_layers();
}

std::int32_t VulkanRenderer::max_texture_size() const {
    const int size = context.max_texture_size();
    return size > 0 ? size : default_max_texture_size;
}

bool VulkanRenderer::create_texture_array(const TextureArrayDesc& desc, const std::uint8_t* rgba, std::uint32_t& id) {
    id = 0;
    if (rgba == nullptr || desc.width <= 0 || desc.height <= 0 || desc.layers <= 0 || desc.mip_count <= 0) return false;
    VulkanTexture array;
    if (!context.create_texture_array_image(desc, array.image, error) ||
        !context.create_terrain_sampler(array.sampler, error) ||
        !context.upload_image_array_rgba(array.image, desc, rgba, error) ||
        !context.allocate_texture_descriptor(descriptor_pool, texture_layout, array.image, array.sampler,
                                             array.descriptor_set, error)) {
        destroy_texture_record(array);
        return report_error();
    }
    id = next_texture_id++;
    texture_arrays[id] = array;
    return true;
}

void VulkanRenderer::destroy_texture_array(std::uint32_t id) {
    const auto found = texture_arrays.find(id);
    if (found == texture_arrays.end()) return;
    if (frame_open) {
        retired_textures.push_back(found->second);
    } else {
        context.wait_device_idle();
        destroy_texture_record(found->second);
    }
    texture_arrays.erase(found);
}
