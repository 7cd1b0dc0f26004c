// VulkanRenderer: user shader programs (GLSL compiled by the external
// glslangValidator), compute programs, standalone SPIR-V modules, program
// selection, uniforms and the draw of a batch carrying a user program. The
// built-in programs' side of each operation is vulkan_renderer_effects.inl.
// Included by vulkan_renderer.cpp inside its anonymous namespace.

bool VulkanRenderer::is_program(std::uint32_t id) const {
    return graphics_programs.contains(id) || compute_programs.contains(id) || find_effect_program(id) != nullptr;
}

bool VulkanRenderer::create_shader(const ShaderSource& vertex, const ShaderSource& fragment, std::uint32_t& id,
                                   std::string& message) {
    if (const std::uint32_t builtin = builtin_program_for(vertex, fragment); builtin != 0) {
        id = builtin;
        return true;
    }
    if (vertex.kind == ShaderSourceKind::GlslText && fragment.kind == ShaderSourceKind::GlslText) {
        if (create_dynamic_shader(vertex, fragment, id, message)) return true;
        // A built-in name whose own program is missing says why first: its
        // GLSL text is only the fallback.
        if (const std::string& failure = builtin_failure(vertex, fragment); !failure.empty()) {
            message = failure + "; the GLSL fallback failed too: " + message;
        }
        return false;
    }
    message = "Vulkan renderer shader asset is unavailable.";
    return false;
}

bool VulkanRenderer::create_dynamic_shader(const ShaderSource& vertex, const ShaderSource& fragment, std::uint32_t& id,
                                           std::string& message) {
    const std::uint64_t uniform_end = uniform_extent(fragment.uniforms);
    if (!graphics_push_fits(uniform_end, context.limits().maxPushConstantsSize)) {
        message = push_limit_message;
        return false;
    }
    DynamicVulkanProgram program;
    program.uniform_size = push_range_bytes(uniform_end);
    std::vector<std::uint32_t> vertex_words;
    std::vector<std::uint32_t> fragment_words;
    if (!compile_glsl_to_spirv(ShaderStage::Vertex, vertex.text, vertex_words, message) ||
        !compile_glsl_to_spirv(ShaderStage::Fragment, fragment.text, fragment_words, message)) {
        return false;
    }
    std::vector<VkDescriptorSetLayoutBinding> bindings(fragment.samplers.size());
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        bindings[i].binding = static_cast<std::uint32_t>(i);
        bindings[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        bindings[i].descriptorCount = 1;
        bindings[i].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    }
    if (!context.create_shader_module(vertex_words, program.vertex_module, message) ||
        !context.create_shader_module(fragment_words, program.fragment_module, message) ||
        !context.create_dynamic_descriptor_layout(bindings, program.descriptor_layout, message)) {
        destroy_program_objects(program);
        return false;
    }
    program.texture_names = fragment.samplers;
    program.texture_slots.assign(fragment.samplers.size(), 0);
    program.uniform_layouts = fragment.uniforms;
    program.uniform_bytes.assign(program.uniform_size, 0);
    id = next_program_id++;
    graphics_programs[id] = std::move(program);
    return true;
}

bool VulkanRenderer::create_compute_shader(const ShaderSource& source, std::uint32_t& id, std::string& message) {
    if (source.name == "light-cull") {
        if (!light_cull_ready()) {
            message = "Vulkan tiled-lighting compute pipeline is unavailable.";
            return false;
        }
        id = light_cull_program_id;
        return true;
    }
    const std::uint64_t push_end = uniform_extent(source.uniforms);
    if (!compute_push_fits(push_end, context.limits().maxPushConstantsSize)) {
        message = push_limit_message;
        return false;
    }
    DynamicVulkanComputeProgram program;
    program.push_size = push_range_bytes(push_end);
    std::vector<std::uint32_t> words;
    if (!compile_glsl_to_spirv(ShaderStage::Compute, source.text, words, message)) return false;
    if (!context.create_shader_module(words, program.module, message) ||
        !context.create_compute_descriptor_layout_flexible(compute_storage_buffer_slots, compute_storage_image_slots, 0,
                                                           program.layout, message) ||
        !context.create_compute_pipeline(program.module, program.layout.layout, program.push_size, program.pipeline,
                                         message)) {
        destroy_program_objects(program);
        return false;
    }
    program.uniform_layouts = source.uniforms;
    program.uniform_bytes.assign(program.push_size, 0);
    id = next_program_id++;
    compute_programs[id] = std::move(program);
    return true;
}

bool VulkanRenderer::create_shader_module(ShaderStage, const ShaderSource& source, std::uint32_t& id,
                                          std::string& message) {
    if (source.kind != ShaderSourceKind::SpirvWords) {
        message = "Vulkan shader modules require SPIR-V payloads.";
        return false;
    }
    VulkanShaderModule module;
    if (!context.create_shader_module(source.words, module, message)) return false;
    id = next_module_id++;
    shader_modules[id] = module;
    return true;
}

void VulkanRenderer::destroy_program_objects(DynamicVulkanProgram& program) {
    for (auto& [samples, slots] : program.pipelines) {
        for (VulkanGraphicsPipeline& pipeline : slots) context.destroy_graphics_pipeline(pipeline);
    }
    program.pipelines.clear();
    context.destroy_descriptor_set_layout(program.descriptor_layout);
    context.destroy_shader_module(program.vertex_module);
    context.destroy_shader_module(program.fragment_module);
}

void VulkanRenderer::destroy_program_objects(DynamicVulkanComputeProgram& program) {
    context.destroy_compute_pipeline(program.pipeline);
    context.destroy_storage_descriptor_layout(program.layout);
    context.destroy_shader_module(program.module);
}

void VulkanRenderer::release_retired_programs() {
    for (DynamicVulkanProgram& program : retired_graphics_programs) destroy_program_objects(program);
    retired_graphics_programs.clear();
    for (DynamicVulkanComputeProgram& program : retired_compute_programs) destroy_program_objects(program);
    retired_compute_programs.clear();
    for (VulkanBuffer& buffer : retired_storage_buffers) context.destroy_buffer(buffer);
    retired_storage_buffers.clear();
}

void VulkanRenderer::shutdown_programs() {
    release_retired_programs();
    for (auto& [id, program] : graphics_programs) destroy_program_objects(program);
    graphics_programs.clear();
    for (auto& [id, program] : compute_programs) destroy_program_objects(program);
    compute_programs.clear();
    for (auto& [id, module] : shader_modules) context.destroy_shader_module(module);
    shader_modules.clear();
    for (auto& [id, storage] : storage_buffers) context.destroy_buffer(storage.buffer);
    storage_buffers.clear();
    storage_bindings.clear();
    light_storage_buffers = {};
    shutdown_effects();
}

// A program the frame being recorded has drawn or dispatched lives on until
// the next frame start; outside a frame the device is idle once waited for.
void VulkanRenderer::destroy_shader(std::uint32_t id) {
    if (id == light_cull_program_id) return;
    flush_2d();
    if (const auto compute = compute_programs.find(id); compute != compute_programs.end()) {
        if (frame_open) {
            retired_compute_programs.push_back(std::move(compute->second));
        } else {
            context.wait_device_idle();
            destroy_program_objects(compute->second);
        }
        compute_programs.erase(compute);
    } else if (const auto graphics = graphics_programs.find(id); graphics != graphics_programs.end()) {
        if (frame_open) {
            retired_graphics_programs.push_back(std::move(graphics->second));
        } else {
            context.wait_device_idle();
            destroy_program_objects(graphics->second);
        }
        graphics_programs.erase(graphics);
    } else if (const auto module = shader_modules.find(id); module != shader_modules.end()) {
        context.destroy_shader_module(module->second);
        shader_modules.erase(module);
    }
}

bool VulkanRenderer::use_shader(std::uint32_t id) {
    if (!is_program(id)) return false;
    if (id != current_program) {
        flush_2d();
        current_program = id;
    }
    return true;
}

void VulkanRenderer::stop_shader() {
    if (current_program == 0) return;
    flush_2d();
    current_program = 0;
}

bool VulkanRenderer::begin_shader_2d(std::uint32_t program, std::int32_t w, std::int32_t h) {
    flush_2d();
    if (!open_frame(error)) return false;
    if (w <= 0 || h <= 0 || !is_program(program)) return false;
    if (program != current_program) {
        flush_2d();
        current_program = program;
    }
    view_width = w;
    view_height = h;
    const Projection2D m = projection_2d_for(w, h, screen_offset_x(), screen_offset_y());
    return set_shader_mat4(program, "uProjection", m.data());
}

bool VulkanRenderer::set_dynamic_uniform(std::uint32_t program, const char* name, const void* data,
                                         std::uint64_t bytes) {
    const auto found = graphics_programs.find(program);
    bool written = false;
    if (name != nullptr && data != nullptr && found != graphics_programs.end()) {
        DynamicVulkanProgram& p = found->second;
        if (std::strcmp(name, "uProjection") == 0) {
            written = bytes == sizeof(p.projection);
            if (written) std::memcpy(p.projection.data(), data, sizeof(p.projection));
        } else {
            written = write_named_uniform(p.uniform_layouts, p.uniform_bytes, name, data, bytes);
        }
    }
    if (!written) error = not_implemented;
    return written;
}

std::optional<bool> VulkanRenderer::set_user_uniform(std::uint32_t program, const char* name, const void* data,
                                                     std::uint32_t bytes, ProjectionRule rule) {
    if (const auto compute = compute_programs.find(program); compute != compute_programs.end()) {
        return write_named_uniform(compute->second.uniform_layouts, compute->second.uniform_bytes, name, data, bytes);
    }
    const auto graphics = graphics_programs.find(program);
    if (graphics == graphics_programs.end()) return std::nullopt;
    DynamicVulkanProgram& p = graphics->second;
    const bool projection = name != nullptr && std::strcmp(name, "uProjection") == 0;
    switch (rule) {
    case ProjectionRule::Dynamic:
        return set_dynamic_uniform(program, name, data, bytes);
    case ProjectionRule::Refused:
        if (projection) return false;
        break;
    case ProjectionRule::Matrix:
        if (projection && data != nullptr) {
            std::memcpy(p.projection.data(), data, sizeof(p.projection));
            return true;
        }
        break;
    }
    return write_named_uniform(p.uniform_layouts, p.uniform_bytes, name, data, bytes);
}

// Writing a user uniform never flushes and never changes the current
// program: a batch already queued draws with the values in force when it is
// flushed.
template <typename T>
std::span<const std::byte> value_bytes(const T& value) {
    return std::as_bytes(std::span<const T>(&value, 1));
}

// A sampler of a graphics program reads the unit of its own binding, fixed
// when the program was made: pointing it at that unit is already done, any
// other unit cannot be.
std::optional<bool> VulkanRenderer::point_user_sampler(std::uint32_t program, const char* name,
                                                       std::int32_t unit) const {
    const auto graphics = graphics_programs.find(program);
    if (graphics == graphics_programs.end() || name == nullptr) return std::nullopt;
    const std::vector<std::string>& samplers = graphics->second.texture_names;
    const auto found = std::find(samplers.begin(), samplers.end(), name);
    if (found == samplers.end()) return std::nullopt;
    return std::distance(samplers.begin(), found) == unit;
}

bool VulkanRenderer::set_shader_int(std::uint32_t program, const char* name, std::int32_t value) {
    std::optional<bool> user = point_user_sampler(program, name, value);
    if (!user) user = set_user_uniform(program, name, &value, 4, ProjectionRule::Refused);
    const bool written = user ? *user : set_builtin_parameter(program, name, EffectSetter::int1, value_bytes(value));
    if (!written) error = not_implemented;
    return written;
}

bool VulkanRenderer::set_shader_float(std::uint32_t program, const char* name, float value) {
    const std::optional<bool> user = set_user_uniform(program, name, &value, 4, ProjectionRule::Dynamic);
    const bool written = user ? *user : set_builtin_parameter(program, name, EffectSetter::float1, value_bytes(value));
    if (!written) error = not_implemented;
    return written;
}

bool VulkanRenderer::set_shader_float2(std::uint32_t program, const char* name, float x, float y) {
    const std::array<float, 2> value{x, y};
    const std::optional<bool> user = set_user_uniform(program, name, value.data(), 8, ProjectionRule::Dynamic);
    const bool written = user ? *user : set_builtin_parameter(program, name, EffectSetter::float2, value_bytes(value));
    if (!written) error = not_implemented;
    return written;
}

bool VulkanRenderer::set_shader_int2(std::uint32_t program, const char* name, std::int32_t x, std::int32_t y) {
    const std::array<std::int32_t, 2> value{x, y};
    const std::optional<bool> user = set_user_uniform(program, name, value.data(), 8, ProjectionRule::Refused);
    const bool written = user ? *user : set_builtin_parameter(program, name, EffectSetter::int2, value_bytes(value));
    if (!written) error = not_implemented;
    return written;
}

bool VulkanRenderer::set_shader_float3(std::uint32_t program, const char* name, float x, float y, float z) {
    const std::array<float, 3> value{x, y, z};
    // No built-in program has a three-float parameter.
    const bool written = set_user_uniform(program, name, value.data(), 12, ProjectionRule::Refused).value_or(false);
    if (!written) error = not_implemented;
    return written;
}

bool VulkanRenderer::set_shader_mat4(std::uint32_t program, const char* name, const float* values) {
    bool written = false;
    if (values != nullptr) {
        const std::optional<bool> user = set_user_uniform(program, name, values, 64, ProjectionRule::Matrix);
        written = user ? *user : set_builtin_projection(program, name, values);
    }
    if (!written) error = not_implemented;
    return written;
}

bool VulkanRenderer::resolve_sampled_image(std::uint32_t id, DescriptorWrite& write) {
    VulkanImage* image = nullptr;
    const VulkanSampler* sampler = nullptr;
    if (VulkanTexture* texture = find_texture(id)) {
        image = &texture->image;
        sampler = &texture->sampler;
    } else if (VulkanRenderTarget* target = find_target_by_texture(id)) {
        image = &target->colour;
        sampler = &target->sampler;
    } else {
        error = "Vulkan sampled texture handle is not registered.";
        return false;
    }
    if (!context.prepare_image_for_sampling(*image, error)) return false;
    write.type = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.image = image;
    write.sampler = sampler;
    return true;
}

bool VulkanRenderer::draw_user_program(DynamicVulkanProgram& program, const BatchRun& run,
                                       const VulkanBuffer& vertices) {
    std::vector<DescriptorWrite> writes(program.texture_slots.size());
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const std::uint32_t slot = program.texture_slots[i];
        const std::uint32_t id = slot != 0 ? slot : (i == 0 ? run.state.texture : default_texture);
        writes[i].binding = static_cast<std::uint32_t>(i);
        if (!resolve_sampled_image(id, writes[i]) && !resolve_sampled_image(default_texture, writes[i])) return false;
    }
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (!context.allocate_frame_set(program.descriptor_layout.layout, writes, set, error)) return false;
    const int samples = target_samples();
    VulkanGraphicsPipeline& pipeline = program.pipelines[samples][primitive_class(run.primitive)];
    if (pipeline.pipeline == VK_NULL_HANDLE) {
        GraphicsPipelineRequest request;
        request.vertex = program.vertex_module.module;
        request.fragment = program.fragment_module.module;
        request.set_layout = program.descriptor_layout.layout;
        request.topology = static_cast<std::uint32_t>(run.primitive);
        request.samples = samples;
        request.fragment_push_bytes = program.uniform_size;
        if (!context.create_graphics_pipeline(request, pipeline, error)) return false;
    }
    return context.record_postprocess_draw(
        pipeline, vertices, std::span(&set, 1), static_cast<std::uint32_t>(run.count), program.projection.data(),
        program.uniform_bytes.empty() ? nullptr : program.uniform_bytes.data(), program.uniform_size, error);
}

bool VulkanRenderer::draw_program_batch(const BatchRun& run, const VulkanBuffer& vertices) {
    const std::uint32_t program = run.state.program;
    if (const auto found = graphics_programs.find(program); found != graphics_programs.end()) {
        draw_user_program(found->second, run, vertices);
        return true;
    }
    if (program >= first_builtin_effect_id && program <= last_builtin_effect_id) {
        draw_builtin_effect(run, vertices);
        return true;
    }
    return false;
}

bool VulkanRenderer::dispatch_compute(std::uint32_t program, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    flush_2d();
    const std::uint32_t* limits = context.limits().maxComputeWorkGroupCount;
    if (!compute_groups_fit({x, y, z}, {limits[0], limits[1], limits[2]})) return false;
    if (!open_frame(error)) return false;
    if (program == light_cull_program_id) return dispatch_light_cull(x, y, z);
    const auto found = compute_programs.find(program);
    if (found == compute_programs.end()) {
        error = not_implemented;
        return false;
    }
    DynamicVulkanComputeProgram& p = found->second;
    std::map<std::uint32_t, std::uint32_t> buffers = p.buffer_bindings;
    buffers.insert(storage_bindings.begin(), storage_bindings.end()); // the program's own take precedence
    std::vector<DescriptorWrite> writes;
    std::vector<VulkanImage*> images;
    for (const auto& [binding, id] : buffers) {
        const std::optional<std::uint32_t> slot = compute_buffer_binding(binding);
        const VulkanBuffer* buffer = find_storage_buffer(id);
        if (slot && buffer != nullptr) {
            writes.push_back({*slot, 0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, nullptr, nullptr, buffer});
        }
    }
    for (const auto& [binding, id] : p.image_bindings) {
        const std::optional<std::uint32_t> slot = compute_image_binding(binding);
        VulkanImage* image = find_storage_image(id);
        if (slot && image != nullptr) {
            writes.push_back({*slot, 0, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, image});
            images.push_back(image);
        }
    }
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (!context.allocate_frame_set(p.layout.layout, writes, set, error)) return false;
    storage_in_flight = true;
    return context.record_compute_dispatch(p.pipeline, set, p.uniform_bytes.empty() ? nullptr : p.uniform_bytes.data(),
                                           p.push_size, x, y, z, images, error);
}
