// VulkanRenderer: render targets (single-sample and multisampled with
// resolve), the render-target stack and read-backs of targets and the screen.
// Included by vulkan_renderer.cpp inside its anonymous namespace.

bool VulkanRenderer::create_render_target(std::int32_t w, std::int32_t h, std::uint32_t& texture,
                                          std::uint32_t& target) {
    return create_render_target(w, h, texture, target, 1);
}

bool VulkanRenderer::create_render_target(std::int32_t w, std::int32_t h, std::uint32_t& texture, std::uint32_t& target,
                                          std::int32_t samples) {
    auto record = std::make_unique<VulkanRenderTarget>();
    record->samples = samples;
    const auto sample_bits = static_cast<VkSampleCountFlagBits>(samples);
    const bool made =
        context.create_image(w, h, context.colour_format(),
                             VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                 VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                 context.storage_image_usage(context.colour_format()),
                             record->colour, error) &&
        context.create_image(w, h, context.depth_format(), VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, record->depth,
                             error, sample_bits) &&
        (samples < 2 || context.create_image(w, h, context.colour_format(), VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                                             record->msaa_colour, error, sample_bits)) &&
        context.create_sampler(TextureFilter::Linear, record->sampler, error, 1.0f, false) &&
        context.create_render_target_framebuffer(record->colour, record->depth, w, h, record->framebuffer, error,
                                                 samples >= 2 ? &record->msaa_colour : nullptr, samples);
    if (!made) {
        destroy_render_target_record(*record);
        return report_error();
    }
    const std::uint32_t id = next_render_target_id++;
    target = id;
    texture = id | render_target_texture_bit;
    record->texture_id = texture;
    if (!context.allocate_texture_descriptor(descriptor_pool, texture_layout, record->colour, record->sampler,
                                             record->descriptor_set, error)) {
        destroy_render_target_record(*record);
        return report_error();
    }
    render_targets[id] = std::move(record);
    return true;
}

bool VulkanRenderer::create_render_target_3d(std::int32_t w, std::int32_t h, std::int32_t& samples,
                                             std::uint32_t& texture, std::uint32_t& target) {
    samples = context.clamp_msaa_samples(samples);
    return create_render_target(w, h, texture, target, samples);
}

void VulkanRenderer::destroy_render_target(std::uint32_t, std::uint32_t target) {
    flush_2d();
    const auto found = render_targets.find(target);
    if (found == render_targets.end()) return;
    if (frame_open) {
        retired_render_targets.push_back(std::move(found->second));
    } else {
        context.wait_device_idle();
        destroy_render_target_record(*found->second);
    }
    render_targets.erase(found);
}

bool VulkanRenderer::begin_render_target(std::uint32_t target, std::int32_t w, std::int32_t h, std::string& message) {
    flush_2d();
    const auto found = render_targets.find(target);
    if (found == render_targets.end()) return false;
    VulkanRenderTarget& record = *found->second;
    // A pass larger than its framebuffer would draw outside the images.
    if (w <= 0 || h <= 0 || w > record.colour.width || h > record.colour.height) {
        message = "Invalid Vulkan offscreen render-pass state.";
        return false;
    }
    if (!open_frame(message) ||
        !context.begin_offscreen_render_pass(record.framebuffer, record.colour, w, h, message, record.samples)) {
        return false;
    }
    target_stack.push_back(target);
    return true;
}

bool VulkanRenderer::end_render_target(std::string& message) {
    flush_2d();
    if (!context.end_offscreen_render_pass(message)) return false;
    if (!target_stack.empty()) target_stack.pop_back();
    return true;
}

bool VulkanRenderer::download_render_target(std::uint32_t target, std::int32_t w, std::int32_t h, std::uint8_t* out) {
    flush_2d();
    if (target == 0) {
        // The screen is read from the screen bitmap, whose callers learn why
        // it failed only from the last error.
        return context.download_swapchain_rgba(w, h, out, error) || report_error();
    }
    const auto found = render_targets.find(target);
    return found != render_targets.end() && context.download_image_rgba(found->second->colour, w, h, out, error);
}

// The pass being recorded knows its count even when its target was destroyed
// meanwhile (the record lives on among the retired ones).
int VulkanRenderer::target_samples() const {
    return context.frame_active() ? context.current_samples() : 1;
}
