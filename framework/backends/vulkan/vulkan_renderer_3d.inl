// VulkanRenderer: meshes and instance buffers, the mesh, instanced, terrain
// and sky pipeline sets made per sample count on first use (or by the
// warm-up), and the 3D draws, which the context records at once or queues for
// parallel recording.
// Included by vulkan_renderer.cpp inside its anonymous namespace.

constexpr VkMemoryPropertyFlags host_memory =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

bool VulkanRenderer::create_mesh(const Vertex3D* vertices, std::uint64_t vertex_count, const std::uint32_t* indices,
                                 std::uint64_t index_count, std::uint32_t& id) {
    id = 0;
    if (vertices == nullptr || indices == nullptr || vertex_count == 0 || index_count == 0 ||
        index_count > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    VulkanMesh mesh;
    const std::uint64_t vertex_bytes = vertex_count * sizeof(Vertex3D);
    const std::uint64_t index_bytes = index_count * sizeof(std::uint32_t);
    if (!context.create_buffer(vertex_bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, host_memory, mesh.vertex_buffer,
                               error) ||
        !context.upload_buffer(mesh.vertex_buffer, vertices, vertex_bytes, error) ||
        !context.create_buffer(index_bytes, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, host_memory, mesh.index_buffer, error) ||
        !context.upload_buffer(mesh.index_buffer, indices, index_bytes, error)) {
        context.destroy_buffer(mesh.vertex_buffer);
        context.destroy_buffer(mesh.index_buffer);
        return report_error();
    }
    mesh.index_count = static_cast<std::uint32_t>(index_count);
    mesh.vertex_count = vertex_count;
    id = next_mesh_id++;
    meshes[id] = mesh;
    return true;
}

void VulkanRenderer::retire_buffer(VulkanBuffer& buffer) {
    // A frame's recorded draws may still read it.
    if (context.frame_active()) {
        retired_buffers.push_back(buffer);
        buffer = {};
        return;
    }
    context.wait_device_idle();
    context.destroy_buffer(buffer);
}

void VulkanRenderer::destroy_mesh(std::uint32_t id) {
    const auto found = meshes.find(id);
    if (found == meshes.end()) return;
    retire_buffer(found->second.vertex_buffer);
    retire_buffer(found->second.index_buffer);
    meshes.erase(found);
}

bool VulkanRenderer::update_mesh_vertices(std::uint32_t id, const Vertex3D* vertices, std::uint64_t count) {
    const auto found = meshes.find(id);
    if (found == meshes.end() || vertices == nullptr || count != found->second.vertex_count) return false;
    return context.upload_buffer(found->second.vertex_buffer, vertices, count * sizeof(Vertex3D), error);
}

bool VulkanRenderer::create_instance_buffer(std::uint64_t capacity, std::uint32_t& id) {
    id = 0;
    VulkanInstanceBuffer record;
    if (capacity > std::numeric_limits<std::uint64_t>::max() / sizeof(InstanceGpu)) return false;
    if (!context.create_buffer(capacity * sizeof(InstanceGpu), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, host_memory,
                               record.buffer, error)) {
        return report_error();
    }
    record.capacity = capacity;
    id = next_instance_buffer_id++;
    instance_buffers[id] = record;
    return true;
}

bool VulkanRenderer::update_instance_buffer(std::uint32_t id, const InstanceGpu* records, std::uint64_t count) {
    const auto found = instance_buffers.find(id);
    if (found == instance_buffers.end() || count > found->second.capacity) return false;
    if (count == 0) return true;
    if (records == nullptr) return false;
    return context.upload_buffer(found->second.buffer, records, count * sizeof(InstanceGpu), error);
}

void VulkanRenderer::destroy_instance_buffer(std::uint32_t id) {
    const auto found = instance_buffers.find(id);
    if (found == instance_buffers.end()) return;
    retire_buffer(found->second.buffer);
    instance_buffers.erase(found);
}

bool VulkanRenderer::load_program(const char* vertex_file, const char* fragment_file, VulkanShaderModule& vertex,
                                  VulkanShaderModule* fragment, bool& loaded) {
    if (loaded) return true;
    const std::filesystem::path root = find_shader_root(vertex_file);
    if (!context.load_shader_module(root / vertex_file, vertex, error) ||
        (fragment != nullptr && !context.load_shader_module(root / fragment_file, *fragment, error))) {
        // Both or neither: the next draw tries again.
        context.destroy_shader_module(vertex);
        if (fragment != nullptr) context.destroy_shader_module(*fragment);
        return false;
    }
    loaded = true;
    return true;
}

bool VulkanRenderer::build_3d_pipeline(VkShaderModule vertex, VkShaderModule fragment, std::uint32_t variant,
                                       int samples, bool instanced, std::uint32_t features,
                                       VulkanGraphicsPipeline& out) {
    GraphicsPipelineRequest request;
    request.vertex = vertex;
    request.fragment = fragment;
    request.set_layout = texture_layout.layout;
    request.topology = static_cast<std::uint32_t>(PrimitiveType::Triangles);
    request.cull = mesh_variant_cull(variant);
    request.samples = samples;
    request.additive = variant / 3 == 2;
    request.opaque = variant / 3 == 0;
    request.depth_write = request.opaque;
    request.depth_vertex = true;
    request.mesh_vertex = true;
    request.instanced = instanced;
    request.fragment_constant = features;
    return context.create_graphics_pipeline(request, out, error);
}

bool VulkanRenderer::build_pipeline_set(std::map<int, PipelineSet3D>& sets, int samples, VkShaderModule vertex,
                                        VkShaderModule fragment, bool instanced, bool terrain) {
    PipelineSet3D set;
    // Terrain is opaque only: its blended variants stay empty.
    const std::uint32_t variants = terrain ? 3 : static_cast<std::uint32_t>(mesh_variant_count);
    for (std::uint32_t index = 0; index < variants; ++index) {
        if (!build_3d_pipeline(vertex, fragment, index, samples, instanced, all_features, set[index])) {
            for (VulkanGraphicsPipeline& made : set) context.destroy_graphics_pipeline(made);
            return false;
        }
    }
    sets[samples] = set;
    return true;
}

// The pipeline specialised to the draw's features when it has been made;
// else the general one of the set, and the specialised one is made after
// the frame (no pipeline is made inside a frame once the set was warmed up).
const VulkanGraphicsPipeline& VulkanRenderer::mesh_pipeline_for(const PipelineSet3D& general,
                                                                const MeshDrawParams& params, bool instanced) {
    const SpecialisedKey3D key{instanced, samples_3d(),
                               mesh_features(params, flat_normal_textures.contains(params.normal_map)),
                               mesh_variant_index(params.cull, params.blend)};
    const auto found = specialised_pipelines.find(key);
    if (found != specialised_pipelines.end() && found->second.pipeline != VK_NULL_HANDLE) return found->second;
    if (found == specialised_pipelines.end()) wanted_pipelines.insert(key);
    return general[key.variant];
}

void VulkanRenderer::build_wanted_pipelines() {
    for (const SpecialisedKey3D& key : wanted_pipelines) {
        const VkShaderModule vertex = key.instanced ? instanced_vertex_module.module : mesh_vertex_module.module;
        VulkanGraphicsPipeline& made = specialised_pipelines[key];
        if (!build_3d_pipeline(vertex, mesh_fragment_module.module, key.variant, key.samples, key.instanced,
                               key.features, made)) {
            made = {};
        }
    }
    wanted_pipelines.clear();
}

PipelineSet3D* VulkanRenderer::ensure_mesh_pipelines(int samples) {
    if (!load_program("vulkan/vulkan_mesh3d.vert.spv", "vulkan/vulkan_mesh3d.frag.spv", mesh_vertex_module,
                      &mesh_fragment_module, mesh_modules_loaded)) {
        return nullptr;
    }
    if (!mesh_pipelines.contains(samples) && !build_pipeline_set(mesh_pipelines, samples, mesh_vertex_module.module,
                                                                 mesh_fragment_module.module, false, false)) {
        return nullptr;
    }
    return &mesh_pipelines[samples];
}

PipelineSet3D* VulkanRenderer::ensure_mesh_instanced_pipelines(int samples) {
    if (ensure_mesh_pipelines(samples) == nullptr ||
        !load_program("vulkan/vulkan_mesh3d_instanced.vert.spv", nullptr, instanced_vertex_module, nullptr,
                      instanced_module_loaded)) {
        return nullptr;
    }
    if (!instanced_pipelines.contains(samples) &&
        !build_pipeline_set(instanced_pipelines, samples, instanced_vertex_module.module, mesh_fragment_module.module,
                            true, false)) {
        return nullptr;
    }
    return &instanced_pipelines[samples];
}

PipelineSet3D* VulkanRenderer::ensure_terrain_pipelines(int samples) {
    if (!load_program("vulkan/vulkan_terrain.vert.spv", "vulkan/vulkan_terrain.frag.spv", terrain_vertex_module,
                      &terrain_fragment_module, terrain_modules_loaded)) {
        return nullptr;
    }
    if (!terrain_pipelines.contains(samples) &&
        !build_pipeline_set(terrain_pipelines, samples, terrain_vertex_module.module, terrain_fragment_module.module,
                            false, true)) {
        return nullptr;
    }
    return &terrain_pipelines[samples];
}

VulkanGraphicsPipeline* VulkanRenderer::ensure_sky_pipeline(int samples) {
    if (!load_program("vulkan/vulkan_sky.vert.spv", "vulkan/vulkan_sky.frag.spv", sky_vertex_module,
                      &sky_fragment_module, sky_modules_loaded)) {
        return nullptr;
    }
    const auto found = sky_pipelines.find(samples);
    if (found != sky_pipelines.end()) return &found->second;
    GraphicsPipelineRequest request;
    request.vertex = sky_vertex_module.module;
    request.fragment = sky_fragment_module.module;
    request.topology = static_cast<std::uint32_t>(PrimitiveType::Triangles);
    request.samples = samples;
    request.depth_vertex = true;
    request.sky = true;
    request.depth_write = true; // the sky kind writes no depth whatever is asked
    VulkanGraphicsPipeline pipeline;
    if (!context.create_graphics_pipeline(request, pipeline, error)) return nullptr;
    return &(sky_pipelines[samples] = pipeline);
}

bool VulkanRenderer::warm_up_pipelines(std::int32_t samples, std::string& message) {
    const int clamped = context.clamp_msaa_samples(samples);
    if (!ensure_2d_pipelines(clamped, message)) return false;
    // Each leaves its reason (an unreadable file named by its path) in `error`.
    if (ensure_mesh_pipelines(clamped) == nullptr || ensure_mesh_instanced_pipelines(clamped) == nullptr ||
        ensure_terrain_pipelines(clamped) == nullptr || ensure_sky_pipeline(clamped) == nullptr) {
        message = error;
        return false;
    }
    return true;
}

bool VulkanRenderer::supports_parallel_recording() const {
    return true;
}

int VulkanRenderer::samples_3d() const {
    if (target_stack.empty()) return 1;
    const auto found = render_targets.find(target_stack.back());
    return found != render_targets.end() ? found->second->samples : 1;
}

VkDescriptorSet VulkanRenderer::resolve_mesh_texture(std::uint32_t id) {
    if (id == 0) id = default_texture;
    if (find_image(id) == nullptr) {
        error = "Vulkan mesh texture handle is not registered.";
        return VK_NULL_HANDLE;
    }
    return resolve_sampled_texture(id);
}

VkDescriptorSet VulkanRenderer::resolve_texture_array(std::uint32_t id, const char* missing) {
    const auto found = texture_arrays.find(id);
    if (found == texture_arrays.end()) {
        error = missing;
        return VK_NULL_HANDLE;
    }
    return context.prepare_image_for_sampling(found->second.image, error) ? found->second.descriptor_set
                                                                          : VK_NULL_HANDLE;
}

bool VulkanRenderer::record_3d_draw(const VulkanMesh& mesh, const MeshDrawParams& params,
                                    const VulkanGraphicsPipeline& pipeline, const VulkanInstanceBuffer* instances,
                                    std::uint32_t instance_count) {
    flush_2d();
    // Clip depth -w..w becomes 0..w: the depth row turns into (z + w) / 2,
    // which gives the same window depth as OpenGL.
    MeshDrawParams draw = params;
    for (int column = 0; column < 4; ++column) {
        draw.mvp[column][2] = 0.5f * (draw.mvp[column][2] + draw.mvp[column][3]);
    }
    const bool terrain = params.terrain_albedo != 0;
    VkDescriptorSet sets[6]{};
    if (terrain) {
        sets[0] = resolve_texture_array(params.terrain_albedo, "Vulkan terrain albedo array handle is not registered.");
        if (sets[0] == VK_NULL_HANDLE) return false;
        sets[1] = sets[0];
        if (params.terrain_normals != 0) {
            sets[1] =
                resolve_texture_array(params.terrain_normals, "Vulkan terrain normal array handle is not registered.");
            if (sets[1] == VK_NULL_HANDLE) return false;
        }
    } else {
        for (const auto& [slot, id] :
             {std::pair{0, params.texture}, std::pair{1, params.normal_map}, std::pair{3, params.material_map}}) {
            sets[slot] = resolve_mesh_texture(id);
            if (sets[slot] == VK_NULL_HANDLE) return false;
        }
    }
    for (const auto& [slot, id] : {std::pair{4, params.shadow_map}, std::pair{5, params.local_shadow_map}}) {
        sets[slot] = resolve_mesh_texture(id);
        if (sets[slot] == VK_NULL_HANDLE) return false;
    }
    alignas(16) float environment[environment_slot_bytes / sizeof(float)];
    const std::uint64_t environment_size =
        terrain ? fill_terrain_environment(environment, draw) : fill_mesh_environment(environment, draw);
    return context.record_mesh_draw(
        pipeline.pipeline, pipeline.layout, mesh.vertex_buffer.buffer, mesh.index_buffer.buffer, mesh.index_count,
        sets[0], sets[1], reinterpret_cast<const float*>(&draw), &draw.light.x, environment, environment_size, error,
        instances != nullptr ? instances->buffer.buffer : nullptr, instance_count, sets[3], sets[4], sets[5]);
}

bool VulkanRenderer::draw_mesh(std::uint32_t mesh, const MeshDrawParams& params) {
    const auto found = meshes.find(mesh);
    if (found == meshes.end()) return false;
    const int samples = samples_3d();
    if (params.terrain_albedo != 0) {
        const PipelineSet3D* set = ensure_terrain_pipelines(samples);
        return set != nullptr &&
               record_3d_draw(found->second, params, (*set)[mesh_variant_index(params.cull, params.blend)], nullptr, 1);
    }
    const PipelineSet3D* set = ensure_mesh_pipelines(samples);
    return set != nullptr && record_3d_draw(found->second, params, mesh_pipeline_for(*set, params, false), nullptr, 1);
}

bool VulkanRenderer::draw_mesh_instanced(std::uint32_t mesh, const MeshDrawParams& params, std::uint32_t buffer,
                                         std::uint64_t count) {
    const auto found = meshes.find(mesh);
    const auto instances = instance_buffers.find(buffer);
    if (count == 0 || found == meshes.end() || instances == instance_buffers.end() ||
        count > instances->second.capacity || params.terrain_albedo != 0) {
        return false;
    }
    const PipelineSet3D* set = ensure_mesh_instanced_pipelines(samples_3d());
    return set != nullptr && record_3d_draw(found->second, params, mesh_pipeline_for(*set, params, true),
                                            &instances->second, static_cast<std::uint32_t>(count));
}

bool VulkanRenderer::draw_sky(const SkyDrawParams& params) {
    const VulkanGraphicsPipeline* pipeline = ensure_sky_pipeline(samples_3d());
    if (pipeline == nullptr) return false;
    flush_2d();
    static_assert(sizeof(SkyDrawParams) == sky_environment_bytes);
    return context.record_sky_draw(pipeline->pipeline, pipeline->layout, &params.vectors[0].x, error);
}

bool VulkanRenderer::clear_3d(float r, float g, float b, float a) {
    flush_2d();
    return context.clear_active_frame_3d(r, g, b, a, error);
}

void VulkanRenderer::destroy_3d_objects() {
    for (auto& [id, mesh] : meshes) {
        context.destroy_buffer(mesh.vertex_buffer);
        context.destroy_buffer(mesh.index_buffer);
    }
    meshes.clear();
    for (auto& [id, record] : instance_buffers) context.destroy_buffer(record.buffer);
    instance_buffers.clear();
    for (VulkanBuffer& buffer : retired_buffers) context.destroy_buffer(buffer);
    retired_buffers.clear();
    for (std::map<int, PipelineSet3D>* sets : {&mesh_pipelines, &instanced_pipelines, &terrain_pipelines}) {
        for (auto& [samples, set] : *sets) {
            for (VulkanGraphicsPipeline& pipeline : set) context.destroy_graphics_pipeline(pipeline);
        }
        sets->clear();
    }
    for (auto& [key, pipeline] : specialised_pipelines) context.destroy_graphics_pipeline(pipeline);
    specialised_pipelines.clear();
    wanted_pipelines.clear();
    for (auto& [samples, pipeline] : sky_pipelines) context.destroy_graphics_pipeline(pipeline);
    sky_pipelines.clear();
    for (VulkanShaderModule* module :
         {&mesh_vertex_module, &mesh_fragment_module, &instanced_vertex_module, &terrain_vertex_module,
          &terrain_fragment_module, &sky_vertex_module, &sky_fragment_module}) {
        context.destroy_shader_module(*module);
    }
    mesh_modules_loaded = false;
    instanced_module_loaded = false;
    terrain_modules_loaded = false;
    sky_modules_loaded = false;
}
