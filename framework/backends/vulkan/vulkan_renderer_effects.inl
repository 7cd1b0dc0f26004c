// VulkanRenderer: the built-in programs (tiled lighting with its light-cull
// compute program, the post-process effects and the three bloom passes):
// start-up, the names create_shader maps to them, their parameters, texture
// units, draws and the light-cull dispatch. Effect batches are drawn as the
// triangle lists the batch holds. Included by vulkan_renderer.cpp inside its
// anonymous namespace.

BuiltinEffect* VulkanRenderer::builtin_effect(std::uint32_t id) {
    if (id < first_builtin_effect_id || id > last_builtin_effect_id) return nullptr;
    return &builtin.effects[id - first_builtin_effect_id];
}

// A missing or broken file leaves its program without a pipeline, so
// create_shader declines that name; the rest of the renderer still runs.
void VulkanRenderer::initialise_effects() {
    const std::filesystem::path root = find_shader_root("vulkan/vulkan_2d.vert.spv");
    std::string message;
    if (!context.create_composite_descriptor_layout(builtin.composite_layout, message)) error = message;
    for (const EffectProgram& program : effect_programs) {
        if (program.stage == EffectStage::compute) {
            builtin.light_cull_parameters = default_effect_block(program);
            if (!context.load_shader_module(root / program.file, builtin.light_cull_module, message) ||
                !context.create_compute_pipeline(builtin.light_cull_module, storage_layout.layout, program.push_size,
                                                 builtin.light_cull_pipeline, message)) {
                error = message;
            }
            continue;
        }
        BuiltinEffect& effect = *builtin_effect(program.id);
        effect.program = &program;
        effect.parameters = default_effect_block(program);
        if (!context.load_shader_module(root / program.file, effect.fragment_module, message)) {
            error = message;
            effect.failure = message;
        } else if (effect_pipeline(effect, 1, EffectBlending::blended) == nullptr) {
            effect.failure = error;
        }
    }
}

void VulkanRenderer::shutdown_effects() {
    for (BuiltinEffect& effect : builtin.effects) {
        for (auto& pipelines : effect.pipelines) {
            for (auto& [samples, pipeline] : pipelines) context.destroy_graphics_pipeline(pipeline);
        }
        context.destroy_shader_module(effect.fragment_module);
    }
    context.destroy_compute_pipeline(builtin.light_cull_pipeline);
    context.destroy_shader_module(builtin.light_cull_module);
    context.destroy_descriptor_set_layout(builtin.composite_layout);
    builtin = {};
}

// The effect's pipeline for targets of `samples`, made on first use so that
// an effect drawn into a multisampled target matches its pass.
const VulkanGraphicsPipeline* VulkanRenderer::effect_pipeline(BuiltinEffect& effect, int samples,
                                                              EffectBlending blending) {
    auto& pipelines = effect.pipelines[static_cast<std::size_t>(blending)];
    VulkanGraphicsPipeline& pipeline = pipelines[samples];
    if (pipeline.pipeline != VK_NULL_HANDLE) return &pipeline;
    const EffectProgram& program = *effect.program;
    GraphicsPipelineRequest request;
    request.vertex = fullscreen_module.module;
    request.fragment = effect.fragment_module.module;
    switch (program.descriptors) {
    case EffectDescriptors::lighting:
        request.set_layout = lighting_layout.layout;
        request.storage_layout = storage_layout.layout;
        break;
    case EffectDescriptors::composite:
        request.set_layout = builtin.composite_layout.layout;
        break;
    default:
        request.set_layout = texture_layout.layout;
        break;
    }
    request.fragment_push_bytes = program.push_size;
    request.topology = static_cast<std::uint32_t>(PrimitiveType::Triangles);
    request.samples = samples;
    request.additive = blending == EffectBlending::additive;
    request.opaque = blending == EffectBlending::overwrite;
    request.premultiplied_source = program.premultiplied_source;
    if (context.create_graphics_pipeline(request, pipeline, error)) return &pipeline;
    pipelines.erase(samples);
    return nullptr;
}

// A real change draws what is queued, which was meant for the other blending.
void VulkanRenderer::set_overwrite_2d(bool on) {
    if (on == overwrite_2d) return;
    flush_2d();
    overwrite_2d = on;
}

std::uint32_t VulkanRenderer::builtin_program_for(const ShaderSource& vertex, const ShaderSource& fragment) {
    if (vertex.name != fragment.name) return 0;
    const EffectProgram* program = find_effect_program(fragment.name.c_str(), EffectStage::fragment);
    if (program == nullptr) return 0;
    const auto& blended = builtin_effect(program->id)->pipelines[static_cast<std::size_t>(EffectBlending::blended)];
    return blended.contains(1) ? program->id : 0;
}

const std::string& VulkanRenderer::builtin_failure(const ShaderSource& vertex, const ShaderSource& fragment) {
    static const std::string none;
    if (vertex.name != fragment.name) return none;
    const EffectProgram* program = find_effect_program(fragment.name.c_str(), EffectStage::fragment);
    return program != nullptr ? builtin_effect(program->id)->failure : none;
}

bool VulkanRenderer::light_cull_ready() const {
    return builtin.light_cull_pipeline.pipeline != VK_NULL_HANDLE;
}

bool VulkanRenderer::set_builtin_parameter(std::uint32_t id, const char* name, EffectSetter setter,
                                           std::span<const std::byte> value) {
    const EffectProgram* program = find_effect_program(id);
    if (program == nullptr || name == nullptr) return false;
    EffectBlock& block = id == light_cull_program_id ? builtin.light_cull_parameters : builtin_effect(id)->parameters;
    if (const EffectParameter* parameter = find_effect_parameter(*program, name, setter)) {
        if (!store_effect_parameter(*parameter, std::span(block).first(program->push_size), value)) return false;
    } else if (program->unknown_names_accepted_by != setter) {
        return false;
    }
    // Parameters never flush: a queued batch draws with the values in force
    // when it is flushed.
    if (program->writes_make_current) current_program = id;
    return true;
}

std::array<float, 16>* VulkanRenderer::projection_slot(const EffectProgram& program) {
    switch (program.projection) {
    case EffectProjection::lighting:
        return &builtin.lighting_projection;
    case EffectProjection::vignette:
        return &builtin.vignette_projection;
    case EffectProjection::shared:
        return &builtin.effect_projection;
    case EffectProjection::none:
        break;
    }
    return nullptr;
}

bool VulkanRenderer::set_builtin_projection(std::uint32_t id, const char* name, const float* values) {
    const EffectProgram* program = find_effect_program(id);
    std::array<float, 16>* slot = program != nullptr ? projection_slot(*program) : nullptr;
    if (slot == nullptr || name == nullptr || std::strcmp(name, "uProjection") != 0) return false;
    std::copy(values, values + slot->size(), slot->begin());
    current_program = id;
    return true;
}

void VulkanRenderer::bind_builtin_texture_unit(std::uint32_t unit, std::uint32_t texture) {
    const EffectProgram* program = find_effect_program(current_program);
    if (program != nullptr && program->descriptors == EffectDescriptors::composite && unit == 1) {
        builtin.composite_texture = texture;
    } else if (unit < builtin.lighting_textures.size()) {
        builtin.lighting_textures[unit] = texture;
    }
}

// The four buffers bound at bindings 2 to 5 as storage bindings 0 to 3, made
// afresh at each use so that no set ever names a destroyed or regrown
// buffer; false while any of them names no storage buffer.
bool VulkanRenderer::light_storage_writes(std::vector<DescriptorWrite>& writes) {
    writes.clear();
    for (std::uint32_t i = 0; i < light_storage_buffers.size(); ++i) {
        const VulkanBuffer* buffer = find_storage_buffer(light_storage_buffers[i]);
        if (buffer == nullptr) return false;
        writes.push_back({i, 0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, nullptr, nullptr, buffer});
    }
    return true;
}

void VulkanRenderer::draw_builtin_effect(const BatchRun& run, const VulkanBuffer& vertices) {
    BuiltinEffect& effect = *builtin_effect(run.state.program);
    const auto count = static_cast<std::uint32_t>(run.count);
    if (effect.program == nullptr) return;
    const EffectProgram& program = *effect.program;
    const int samples = target_samples();
    const float* projection = projection_slot(program)->data();
    if (program.descriptors == EffectDescriptors::lighting) {
        draw_lighting(effect, run, vertices);
        return;
    }
    std::vector<DescriptorWrite> writes(1);
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (program.descriptors == EffectDescriptors::composite) {
        writes.resize(2);
        writes[1].binding = 1;
        const std::uint32_t glow = builtin.composite_texture != 0 ? builtin.composite_texture : default_texture;
        if (!resolve_sampled_image(run.state.texture, writes[0]) || !resolve_sampled_image(glow, writes[1]) ||
            !context.allocate_frame_set(builtin.composite_layout.layout, writes, set, error)) {
            return;
        }
    } else {
        set = resolve_sampled_texture(run.state.texture);
        if (set == VK_NULL_HANDLE) return;
    }
    const bool additive = program.name == "bloom-blur" && blend_mode == BlendMode::Additive;
    const EffectBlending blending = overwrite_2d ? EffectBlending::overwrite
                                    : additive   ? EffectBlending::additive
                                                 : EffectBlending::blended;
    const VulkanGraphicsPipeline* pipeline = effect_pipeline(effect, samples, blending);
    if (pipeline == nullptr) return;
    context.record_postprocess_draw(*pipeline, vertices, std::span(&set, 1), count, projection,
                                    effect.parameters.data(), program.push_size, error);
}

void VulkanRenderer::draw_lighting(BuiltinEffect& effect, const BatchRun& run, const VulkanBuffer& vertices) {
    builtin.lighting_textures[0] = run.state.texture;
    std::vector<DescriptorWrite> textures(lighting_units);
    for (std::size_t unit = 0; unit < lighting_units; ++unit) {
        textures[unit].binding = unit == 0 ? 0 : 1;
        textures[unit].element = unit == 0 ? 0 : static_cast<std::uint32_t>(unit - 1);
        // A unit naming nothing leaves its message and samples the default.
        if (!resolve_sampled_image(builtin.lighting_textures[unit], textures[unit]) &&
            !resolve_sampled_image(default_texture, textures[unit])) {
            return;
        }
    }
    std::vector<DescriptorWrite> buffers;
    VkDescriptorSet texture_set = VK_NULL_HANDLE;
    VkDescriptorSet storage_set = VK_NULL_HANDLE;
    if (!context.allocate_frame_set(lighting_layout.layout, textures, texture_set, error) ||
        !light_storage_writes(buffers) ||
        !context.allocate_frame_set(storage_layout.layout, buffers, storage_set, error)) {
        return;
    }
    const VulkanGraphicsPipeline* pipeline = effect_pipeline(effect, target_samples(), EffectBlending::blended);
    if (pipeline == nullptr) return;
    storage_in_flight = true;
    context.record_lighting_draw(*pipeline, vertices, texture_set, storage_set, static_cast<std::uint32_t>(run.count),
                                 builtin.lighting_projection.data(), effect.parameters.data(),
                                 effect.program->push_size, error);
}

bool VulkanRenderer::dispatch_light_cull(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    std::vector<DescriptorWrite> buffers;
    if (!light_storage_writes(buffers)) {
        error = not_implemented;
        return false;
    }
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (!context.allocate_frame_set(storage_layout.layout, buffers, set, error)) return false;
    storage_in_flight = true;
    return context.record_compute_dispatch(builtin.light_cull_pipeline, set, builtin.light_cull_parameters.data(),
                                           find_effect_program(light_cull_program_id)->push_size, x, y, z, {}, error);
}
