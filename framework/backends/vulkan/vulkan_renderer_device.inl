// VulkanRenderer: window set-up, device start-up with the built-in programs,
// frames, vertical sync, deferred destruction and shutdown.
// Included by vulkan_renderer.cpp inside its anonymous namespace.

void VulkanRenderer::configure_window() {
    window_flag_bits = vulkan_window_flags;
}

std::uint32_t VulkanRenderer::window_flags() const {
    return window_flag_bits;
}

bool VulkanRenderer::initialise(SDL_Window* sdl_window, std::string& message) {
    window = sdl_window;
    device_was_refused = true; // until the device and its fixed objects exist
    if (!context.initialise(window, message) || !context.create_texture_descriptor_layout(texture_layout, message) ||
        !context.create_lighting_descriptor_layout(lighting_layout, message) ||
        !context.create_storage_descriptor_layout(storage_layout, message) ||
        !context.create_descriptor_pool(descriptor_pool, message)) {
        return false;
    }
    // The fixed layouts of the built-in and user programs need these.
    if (const std::string unmet = unmet_device_limit(context.limits()); !unmet.empty()) {
        message = unmet;
        return false;
    }
    device_was_refused = false; // what fails from here on is a file or memory
    const std::filesystem::path root = find_shader_root("vulkan/vulkan_2d.vert.spv");
    if (!context.load_shader_module(root / "vulkan/vulkan_2d.vert.spv", vertex_module_2d, message) ||
        !context.load_shader_module(root / "vulkan/vulkan_2d_texel.vert.spv", texel_vertex_module_2d, message) ||
        !context.load_shader_module(root / "vulkan/vulkan_2d.frag.spv", fragment_module_2d, message) ||
        !context.load_shader_module(root / "vulkan/vulkan_2d_texel.frag.spv", texel_fragment_module_2d, message) ||
        !ensure_2d_pipelines(1, message) || !create_quad_indices(message) ||
        !context.load_shader_module(root / "vulkan/vulkan_fullscreen.vert.spv", fullscreen_module, message)) {
        return false;
    }
    TextureDesc white;
    white.width = 1;
    white.height = 1;
    static constexpr std::uint8_t white_pixel[4] = {255, 255, 255, 255};
    if (!create_texture(white, default_texture) || !upload_texture(default_texture, 1, 1, white_pixel)) {
        message = error;
        return false;
    }
    initialise_effects();
    return true;
}

void VulkanRenderer::destroy_texture_record(VulkanTexture& texture) {
    context.free_descriptor_set(descriptor_pool, texture.descriptor_set);
    context.destroy_sampler(texture.sampler);
    context.destroy_image(texture.image);
}

void VulkanRenderer::destroy_render_target_record(VulkanRenderTarget& target) {
    context.free_descriptor_set(descriptor_pool, target.descriptor_set);
    context.destroy_sampler(target.sampler);
    context.destroy_framebuffer(target.framebuffer);
    context.destroy_image(target.colour);
    context.destroy_image(target.depth);
    context.destroy_image(target.msaa_colour);
}

void VulkanRenderer::release_retired() {
    for (VulkanTexture& texture : retired_textures) destroy_texture_record(texture);
    retired_textures.clear();
    for (RenderTargetPtr& target : retired_render_targets) destroy_render_target_record(*target);
    retired_render_targets.clear();
    for (VulkanBuffer& buffer : retired_buffers) context.destroy_buffer(buffer);
    retired_buffers.clear();
    release_retired_programs();
}

void VulkanRenderer::shutdown() {
    // A frame still being recorded refers to what is destroyed below: it is
    // dropped, not submitted.
    if (context.frame_active()) context.abandon_frame();
    context.wait_device_idle();
    shutdown_programs();
    batch.release();
    for (VulkanBuffer& buffer : vertex_buffers) context.destroy_buffer(buffer);
    vertex_buffers.clear();
    vertex_buffer_cursor = 0;
    VertexBatch().swap(expanded_quads);
    for (auto& [id, texture] : textures) destroy_texture_record(texture);
    textures.clear();
    flat_normal_textures.clear();
    for (auto& [id, texture] : texture_arrays) destroy_texture_record(texture);
    texture_arrays.clear();
    release_retired();
    for (auto& [id, target] : render_targets) destroy_render_target_record(*target);
    render_targets.clear();
    target_stack.clear();
    destroy_3d_objects();
    for (auto& [samples, slots] : pipelines_2d) {
        for (VulkanGraphicsPipeline& pipeline : slots) context.destroy_graphics_pipeline(pipeline);
    }
    pipelines_2d.clear();
    for (VulkanGraphicsPipeline& pipeline : colour_only_pipelines_2d) context.destroy_graphics_pipeline(pipeline);
    context.destroy_buffer(quad_index_buffer);
    context.destroy_shader_module(vertex_module_2d);
    context.destroy_shader_module(texel_vertex_module_2d);
    context.destroy_shader_module(fragment_module_2d);
    context.destroy_shader_module(texel_fragment_module_2d);
    context.destroy_shader_module(fullscreen_module);
    context.destroy_descriptor_pool(descriptor_pool);
    context.destroy_descriptor_set_layout(texture_layout);
    context.destroy_descriptor_set_layout(lighting_layout);
    context.destroy_storage_descriptor_layout(storage_layout);
    context.shutdown();
    window = nullptr;
    default_texture = 0;
    frame_open = false;
    current_program = 0;
}

bool VulkanRenderer::resize(std::int32_t new_width, std::int32_t new_height, std::string& message) {
    if (new_width <= 0 || new_height <= 0) {
        message = "Invalid Vulkan viewport dimensions.";
        return false;
    }
    // The swapchain is never rebuilt under a frame being recorded.
    if (frame_open) present();
    width = new_width;
    height = new_height;
    return context.recreate_swapchain(width, height, message);
}

bool VulkanRenderer::device_refused() const {
    return device_was_refused;
}

bool VulkanRenderer::set_vsync(bool on) {
    if (frame_open) return false;
    if (on == vsync_requested) return true;
    vsync_requested = on;
    context.set_vsync(on);
    if (width <= 0 || height <= 0) return false;
    if (!context.recreate_swapchain(width, height, error)) return false;
    return context.is_valid() && pipelines_2d.contains(1);
}

bool VulkanRenderer::vsync_active() const {
    return vsync_requested && (context.present_mode() == VK_PRESENT_MODE_FIFO_KHR ||
                               context.present_mode() == VK_PRESENT_MODE_FIFO_RELAXED_KHR);
}

bool VulkanRenderer::open_frame(std::string& message) {
    if (frame_open && context.frame_active()) return true;
    frame_open = false;
    // A swapchain the presentation engine gave up on is rebuilt at the
    // stored size before the next image is asked of it.
    if (context.swapchain_stale() && width > 0 && height > 0 && !context.recreate_swapchain(width, height, message)) {
        return false;
    }
    frame_open = context.begin_frame(message);
    if (!frame_open && context.swapchain_stale() && width > 0 && height > 0 &&
        context.recreate_swapchain(width, height, message)) {
        frame_open = context.begin_frame(message);
    }
    if (!frame_open) return false;
    vertex_buffer_cursor = 0;
    target_stack.clear();
    release_retired();
    return true;
}

bool VulkanRenderer::begin_frame(std::string& message) {
    return open_frame(message);
}

void VulkanRenderer::present() {
    if (!frame_open) return;
    flush_2d();
    frame_open = false;
    target_stack.clear();
    if (context.frame_active()) context.end_frame(error);
    build_wanted_pipelines();
}

bool VulkanRenderer::end_frame(std::string& message) {
    if (!frame_open) return true;
    flush_2d();
    frame_open = false;
    target_stack.clear();
    const bool ended = context.end_frame(message);
    build_wanted_pipelines();
    return ended;
}

void VulkanRenderer::wait_idle() {
    flush_2d();
    context.wait_device_idle();
}

void* VulkanRenderer::native_context() const {
    return nullptr;
}

VulkanContext* VulkanRenderer::vulkan_context() {
    return &context;
}

std::uint64_t VulkanRenderer::pipelines_created() const {
    return context.pipelines_created();
}
