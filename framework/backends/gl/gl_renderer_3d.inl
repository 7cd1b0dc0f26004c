// GLRenderer: meshes, instance buffers, the mesh, instanced and terrain draws
// and the 3D clear. Included by gl_renderer.cpp inside its anonymous
// namespace. Every draw saves the state it changes and restores it. Mesh and
// terrain draws use the program variant of the features their record turns
// on, with uniform locations found once per variant, and bind (and save) only
// the texture units that variant samples.

constexpr GLsizei vertex3d_stride = sizeof(Vertex3D);
constexpr GLsizei instance_stride = sizeof(InstanceGpu);
constexpr GLuint first_instance_attribute = 6; // 6..9 the model matrix columns, 10 the colour
constexpr GLuint instance_colour_attribute = 10;
constexpr int mat4_columns = 4;
constexpr std::uint64_t max_index_count = 2147483647;
constexpr GLint colour_unit = 0;
constexpr GLint normal_map_unit = 1;
constexpr GLint material_unit = 2;
constexpr GLint shadow_map_unit = 3;
constexpr GLint local_shadow_unit = 4;
constexpr GLint terrain_albedo_unit = 0;
constexpr GLint terrain_normals_unit = 1;
constexpr GLint terrain_shadow_unit = 2;
constexpr GLint terrain_local_shadow_unit = 3;
constexpr int terrain_uniform_vectors = 2; // "uTerrain": the last two normal rows

// One float attribute of the Vertex3D layout.
struct VertexAttribute3D {
    GLuint location;
    GLint floats;
    std::size_t offset;
};
constexpr std::array<VertexAttribute3D, 6> vertex3d_attributes{{
    {0, 3, offsetof(Vertex3D, position)},
    {1, 3, offsetof(Vertex3D, normal)},
    {2, 4, offsetof(Vertex3D, colour)},
    {3, 2, offsetof(Vertex3D, uv)},
    {4, 4, offsetof(Vertex3D, tangent)},
    {5, 4, offsetof(Vertex3D, extra)},
}};

// A texture unit of the mesh path, sampled only by variants with its feature.
struct MeshTextureUnit {
    GLint unit;
    std::uint32_t feature;
    std::uint32_t MeshDrawParams::*texture;
};
constexpr std::array<MeshTextureUnit, gl::draw_texture_units> mesh_texture_units{{
    {colour_unit, gl::feature_3d::texture, &MeshDrawParams::texture},
    {normal_map_unit, gl::feature_3d::normal_map, &MeshDrawParams::normal_map},
    {material_unit, gl::feature_3d::material_map, &MeshDrawParams::material_map},
    {shadow_map_unit, gl::feature_3d::shadow, &MeshDrawParams::shadow_map},
    {local_shadow_unit, gl::feature_3d::local_shadows, &MeshDrawParams::local_shadow_map},
}};

// The binding point saved and bound on each unit a mesh variant of
// `features` samples (0: the unit is left alone). A unit bound for nothing
// would cost every draw a rebinding and a restore, and a software driver a
// revalidation of its textures, for each of the many small draws of a scene.
std::array<GLenum, gl::draw_texture_units> mesh_unit_targets(std::uint32_t features) {
    std::array<GLenum, gl::draw_texture_units> targets{};
    for (const MeshTextureUnit& unit : mesh_texture_units) {
        if ((features & unit.feature) != 0) targets[static_cast<std::size_t>(unit.unit)] = GL_TEXTURE_2D;
    }
    return targets;
}

// The same for the terrain path: both arrays always, the shadow maps as the
// mesh path samples them.
std::array<GLenum, gl::draw_texture_units> terrain_unit_targets(std::uint32_t features) {
    const auto when = [features](std::uint32_t feature) -> GLenum {
        return (features & feature) != 0 ? GL_TEXTURE_2D : 0;
    };
    return {GL_TEXTURE_2D_ARRAY, GL_TEXTURE_2D_ARRAY, when(gl::feature_3d::shadow), when(gl::feature_3d::local_shadows),
            0};
}

const void* byte_offset(std::size_t offset) {
    return reinterpret_cast<const void*>(offset);
}

GLint uniform_location(GLuint program, const char* name) {
    return glGetUniformLocation(program, name);
}

void set_vec4s(GLint location, const glm::vec4* values, int count) {
    glUniform4fv(location, count, &values[0].x);
}

void set_mat4(GLint location, const glm::mat4& value) {
    glUniformMatrix4fv(location, 1, GL_FALSE, &value[0][0]);
}

// The local lights and, when any local light is given, the shadowed lights
// behind them in the same "uLocals" array.
void set_local_lights(const gl::Uniforms3D& uniforms, const MeshDrawParams& params) {
    const int lights = record_light_count(params.camera_position.w, max_local_lights_3d);
    if (lights == 0) return;
    glUniform4fv(uniforms.locals, lights * local_light_vec4s, &params.locals[0].position_range.x);
    const int shadowed = record_light_count(params.shadow.w, max_shadowed_lights_3d);
    if (shadowed == 0) return;
    glUniform4fv(uniforms.shadowed_locals, shadowed * shadowed_light_vec4s, &params.shadowed[0].faces[0][0][0]);
}

// The uniforms the mesh and terrain paths share.
void set_lighting_uniforms(const gl::Uniforms3D& uniforms, const MeshDrawParams& params) {
    set_vec4s(uniforms.shadow, &params.shadow, 1);
    set_mat4(uniforms.shadow_matrix, params.shadow_matrix);
    set_vec4s(uniforms.pbr, &params.pbr, 1);
    set_vec4s(uniforms.camera_position, &params.camera_position, 1);
    set_local_lights(uniforms, params);
    set_mat4(uniforms.mvp, params.mvp);
    set_vec4s(uniforms.light, &params.light, 1);
    set_vec4s(uniforms.light_colour, &params.light_colour, 1);
    set_vec4s(uniforms.fog_colour, &params.fog_colour, 1);
    set_vec4s(uniforms.fog_beta, &params.fog_beta, 1);
    set_vec4s(uniforms.fog_view, &params.fog_view, 1);
}

void bind_texture_on(GLint unit, GLenum target, GLuint texture) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(target, texture);
}

void apply_cull(std::int32_t cull) {
    if (cull == cull_none) {
        glDisable(GL_CULL_FACE);
        return;
    }
    glEnable(GL_CULL_FACE);
    glCullFace(cull == cull_front ? GL_FRONT : GL_BACK);
    glFrontFace(GL_CCW);
}

void enable_instance_attributes(GLuint buffer) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    for (int column = 0; column < mat4_columns; ++column) {
        const GLuint location = first_instance_attribute + static_cast<GLuint>(column);
        glEnableVertexAttribArray(location);
        glVertexAttribPointer(location, 4, GL_FLOAT, GL_FALSE, instance_stride,
                              byte_offset(offsetof(InstanceGpu, model) + column * sizeof(glm::vec4)));
        glVertexAttribDivisor(location, 1);
    }
    glEnableVertexAttribArray(instance_colour_attribute);
    glVertexAttribPointer(instance_colour_attribute, 4, GL_FLOAT, GL_FALSE, instance_stride,
                          byte_offset(offsetof(InstanceGpu, colour)));
    glVertexAttribDivisor(instance_colour_attribute, 1);
}

void disable_instance_attributes() {
    for (GLuint location = first_instance_attribute; location <= instance_colour_attribute; ++location) {
        glVertexAttribDivisor(location, 0);
        glDisableVertexAttribArray(location);
    }
}

void delete_mesh_objects(const GLMesh& mesh) {
    glDeleteVertexArrays(1, &mesh.vertex_array);
    glDeleteBuffers(1, &mesh.vertex_buffer);
    glDeleteBuffers(1, &mesh.index_buffer);
}

bool GLRenderer::ensure_builtin_program(GLuint& program, const char* vertex_file, const char* fragment_file) {
    if (program != 0) return true;
    const std::string vertex_text = gl::load_glsl_shader(vertex_file);
    const std::string fragment_text = gl::load_glsl_shader(fragment_file);
    if (vertex_text.empty() || fragment_text.empty()) return false;
    // The draw reports only false; the log is dropped and the next draw retries.
    std::string ignored;
    program = gl::build_program(vertex_text, fragment_text, ignored);
    return program != 0;
}

// The programs are built per feature set by the draws that need them; here
// only their files are read, so that a missing one fails the surface, naming
// it, instead of every draw without a word.
bool GLRenderer::warm_up_pipelines(std::int32_t /*samples*/, std::string& error) {
    std::string vertex_text;
    std::string fragment_text;
    for (const gl::ProgramVariants3D* programs : {&mesh_programs, &instanced_mesh_programs, &terrain_programs}) {
        if (!programs->read_sources(vertex_text, fragment_text, error)) return false;
    }
    for (const char* file : {sky_vertex_file, sky_fragment_file}) {
        if (gl::load_glsl_shader(file).empty()) {
            error = gl::unreadable_glsl_shader(file);
            return false;
        }
    }
    return true;
}

GLuint GLRenderer::texture_or_white(std::uint32_t id) const {
    return id != 0 ? id : white_texture;
}

void GLRenderer::shutdown_3d() {
    for (const auto& [id, mesh] : meshes) delete_mesh_objects(mesh);
    meshes.clear();
    for (const auto& [id, buffer] : instance_buffers) glDeleteBuffers(1, &buffer.buffer);
    instance_buffers.clear();
    gathered.mesh = 0;
    gathered.instances.clear();
    // Without a context (a failed initialise) there is nothing to delete.
    if (gathered_instances.buffer != 0) glDeleteBuffers(1, &gathered_instances.buffer);
    gathered_instances = {};
    mesh_programs.clear();
    instanced_mesh_programs.clear();
    terrain_programs.clear();
    if (sky_program != 0) glDeleteProgram(sky_program);
    sky_program = 0;
    if (sky_vertex_array != 0) glDeleteVertexArrays(1, &sky_vertex_array);
    sky_vertex_array = 0;
}

bool GLRenderer::create_mesh(const Vertex3D* vertices, std::uint64_t vertex_count, const std::uint32_t* indices,
                             std::uint64_t index_count, std::uint32_t& id) {
    id = 0;
    constexpr auto max_vertices = static_cast<std::uint64_t>(std::numeric_limits<GLsizeiptr>::max()) / sizeof(Vertex3D);
    if (vertices == nullptr || indices == nullptr || vertex_count == 0 || vertex_count > max_vertices ||
        index_count == 0 || index_count > max_index_count) {
        return false;
    }
    GLMesh mesh;
    mesh.index_count = static_cast<std::uint32_t>(index_count);
    mesh.vertex_count = vertex_count;
    glGenVertexArrays(1, &mesh.vertex_array);
    glGenBuffers(1, &mesh.vertex_buffer);
    glGenBuffers(1, &mesh.index_buffer);
    if (mesh.vertex_array == 0 || mesh.vertex_buffer == 0 || mesh.index_buffer == 0) {
        delete_mesh_objects(mesh);
        return false;
    }
    const GLint saved_vertex_array = get_integer(GL_VERTEX_ARRAY_BINDING);
    const GLint saved_array_buffer = get_integer(GL_ARRAY_BUFFER_BINDING);
    glBindVertexArray(mesh.vertex_array);
    glBindBuffer(GL_ARRAY_BUFFER, mesh.vertex_buffer);
    // The element binding is part of the vertex array and stays with it.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.index_buffer);
    if (!gl::allocate_buffer(GL_ARRAY_BUFFER, vertex_count * sizeof(Vertex3D), vertices, GL_STATIC_DRAW,
                             "mesh vertex") ||
        !gl::allocate_buffer(GL_ELEMENT_ARRAY_BUFFER, index_count * sizeof(std::uint32_t), indices, GL_STATIC_DRAW,
                             "mesh index")) {
        glBindVertexArray(static_cast<GLuint>(saved_vertex_array));
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(saved_array_buffer));
        delete_mesh_objects(mesh);
        return false;
    }
    for (const VertexAttribute3D& attribute : vertex3d_attributes) {
        glEnableVertexAttribArray(attribute.location);
        glVertexAttribPointer(attribute.location, attribute.floats, GL_FLOAT, GL_FALSE, vertex3d_stride,
                              byte_offset(attribute.offset));
    }
    glBindVertexArray(static_cast<GLuint>(saved_vertex_array));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(saved_array_buffer));
    id = next_mesh_id++;
    meshes[id] = mesh;
    return true;
}

void GLRenderer::destroy_mesh(std::uint32_t id) {
    const auto found = meshes.find(id);
    if (found == meshes.end()) return;
    flush_gathered_meshes();
    delete_mesh_objects(found->second);
    meshes.erase(found);
}

bool GLRenderer::update_mesh_vertices(std::uint32_t id, const Vertex3D* vertices, std::uint64_t count) {
    const auto found = meshes.find(id);
    if (found == meshes.end() || vertices == nullptr || count != found->second.vertex_count) return false;
    flush_gathered_meshes();
    const GLint saved = get_integer(GL_ARRAY_BUFFER_BINDING);
    glBindBuffer(GL_ARRAY_BUFFER, found->second.vertex_buffer);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(count * sizeof(Vertex3D)), vertices);
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(saved));
    return true;
}

bool GLRenderer::create_instance_buffer(std::uint64_t capacity, std::uint32_t& id) {
    id = 0;
    constexpr auto max_capacity =
        static_cast<std::uint64_t>(std::numeric_limits<GLsizeiptr>::max()) / sizeof(InstanceGpu);
    if (capacity > max_capacity) return false;
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    if (buffer == 0) return false;
    const GLint saved = get_integer(GL_ARRAY_BUFFER_BINDING);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const bool allocated = gl::allocate_buffer(GL_ARRAY_BUFFER, capacity * sizeof(InstanceGpu), nullptr,
                                               GL_DYNAMIC_DRAW, "instance-buffer");
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(saved));
    if (!allocated) {
        glDeleteBuffers(1, &buffer);
        return false;
    }
    id = next_instance_buffer_id++;
    instance_buffers[id] = GLInstanceBuffer{buffer, capacity};
    return true;
}

bool GLRenderer::update_instance_buffer(std::uint32_t id, const InstanceGpu* records, std::uint64_t count) {
    const auto found = instance_buffers.find(id);
    if (found == instance_buffers.end() || count > found->second.capacity || (records == nullptr && count > 0)) {
        return false;
    }
    const GLint saved = get_integer(GL_ARRAY_BUFFER_BINDING);
    glBindBuffer(GL_ARRAY_BUFFER, found->second.buffer);
    // Orphan the old store so a draw still reading it never stalls this write.
    const bool allocated = gl::allocate_buffer(GL_ARRAY_BUFFER, found->second.capacity * sizeof(InstanceGpu), nullptr,
                                               GL_DYNAMIC_DRAW, "instance-buffer");
    if (allocated && count > 0) {
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(count * sizeof(InstanceGpu)), records);
    }
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(saved));
    return allocated;
}

void GLRenderer::destroy_instance_buffer(std::uint32_t id) {
    const auto found = instance_buffers.find(id);
    if (found == instance_buffers.end()) return;
    glDeleteBuffers(1, &found->second.buffer);
    instance_buffers.erase(found);
}

bool GLRenderer::draw_mesh(std::uint32_t mesh, const MeshDrawParams& params) {
    if (params.terrain_albedo != 0) return draw_terrain(mesh, params);
    const std::uint32_t features = gl::mesh_features(params, flat_normal_textures.contains(params.normal_map));
    if (gl::batchable_features(features)) return gather_mesh_draw(mesh, params, features);
    return draw_mesh_common(mesh, params, nullptr, 0);
}

bool GLRenderer::gather_mesh_draw(std::uint32_t mesh, const MeshDrawParams& params, std::uint32_t features) {
    // 2D vertices queued since the gathering began must stay above its draws.
    if (gathered.mesh == mesh && batch.empty() && gl::same_batch_record(gathered.first, params)) {
        gathered.instances.push_back(gl::batch_instance(params));
        return true;
    }
    // Whatever can fail is checked now: a gathered draw is always drawn.
    if (!meshes.contains(mesh) || !initialise_2d() || mesh_programs.find_or_build(features) == nullptr ||
        instanced_mesh_programs.find_or_build(features) == nullptr) {
        return false;
    }
    flush_2d();
    gathered.mesh = mesh;
    gathered.first = params;
    gathered.instances.assign(1, gl::batch_instance(params));
    return true;
}

void GLRenderer::flush_gathered_meshes() {
    if (gathered.mesh == 0) return;
    const std::uint32_t mesh = std::exchange(gathered.mesh, 0);
    const std::uint64_t count = gathered.instances.size();
    // A lone draw is drawn as it came.
    if (count == 1) {
        draw_mesh_unqueued(mesh, gathered.first, nullptr, 0);
        return;
    }
    const GLint saved = get_integer(GL_ARRAY_BUFFER_BINDING);
    if (gathered_instances.buffer == 0) glGenBuffers(1, &gathered_instances.buffer);
    gathered_instances.capacity = std::max(gathered_instances.capacity, count);
    glBindBuffer(GL_ARRAY_BUFFER, gathered_instances.buffer);
    // Orphaned each time, so a draw still reading the last store never stalls this one.
    const bool allocated = gl::allocate_buffer(GL_ARRAY_BUFFER, gathered_instances.capacity * sizeof(InstanceGpu),
                                               nullptr, GL_STREAM_DRAW, "instance-buffer");
    if (allocated) {
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(count * sizeof(InstanceGpu)),
                        gathered.instances.data());
    }
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(saved));
    if (!allocated) {
        // Without a store the draws are lost (the message says why); the
        // next gathering starts from the size it needs.
        gathered_instances.capacity = 0;
        return;
    }
    draw_mesh_unqueued(mesh, gl::batch_record(gathered.first), &gathered_instances, count);
}

bool GLRenderer::draw_mesh_instanced(std::uint32_t mesh, const MeshDrawParams& params, std::uint32_t buffer,
                                     std::uint64_t count) {
    const auto found = instance_buffers.find(buffer);
    if (found == instance_buffers.end() || count == 0 || count > found->second.capacity || params.terrain_albedo != 0) {
        return false;
    }
    return draw_mesh_common(mesh, params, &found->second, count);
}

bool GLRenderer::draw_mesh_common(std::uint32_t mesh_id, const MeshDrawParams& params,
                                  const GLInstanceBuffer* instances, std::uint64_t count) {
    if (!initialise_2d()) return false;
    flush_2d();
    return draw_mesh_unqueued(mesh_id, params, instances, count);
}

bool GLRenderer::draw_mesh_unqueued(std::uint32_t mesh_id, const MeshDrawParams& params,
                                    const GLInstanceBuffer* instances, std::uint64_t count) {
    const auto found = meshes.find(mesh_id);
    if (found == meshes.end() || !initialise_2d()) return false;
    // glDrawElementsInstanced takes a GLsizei count.
    if (count > static_cast<std::uint64_t>(std::numeric_limits<GLsizei>::max())) return false;
    gl::ProgramVariants3D& variants = instances != nullptr ? instanced_mesh_programs : mesh_programs;
    const std::uint32_t features = gl::mesh_features(params, flat_normal_textures.contains(params.normal_map));
    const gl::Program3D* variant = variants.find_or_build(features);
    if (variant == nullptr) return false;
    screen.bind_depth();

    const gl::SavedDrawState3D saved(mesh_unit_targets(features));
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(params.blend == blend_opaque ? GL_TRUE : GL_FALSE);
    if (params.blend == blend_opaque) {
        glDisable(GL_BLEND);
    } else {
        glEnable(GL_BLEND);
        const GLenum destination = params.blend == blend_additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA;
        glBlendFuncSeparate(GL_SRC_ALPHA, destination, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
    apply_cull(params.cull);

    for (const MeshTextureUnit& unit : mesh_texture_units) {
        if ((features & unit.feature) != 0) {
            bind_texture_on(unit.unit, GL_TEXTURE_2D, texture_or_white(params.*unit.texture));
        }
    }
    glActiveTexture(GL_TEXTURE0);

    const gl::Uniforms3D& uniforms = variant->uniforms;
    glUseProgram(variant->program);
    glUniform1i(uniforms.texture, colour_unit);
    glUniform1i(uniforms.normal_map, normal_map_unit);
    glUniform1i(uniforms.material, material_unit);
    glUniform1i(uniforms.shadow_map, shadow_map_unit);
    glUniform1i(uniforms.local_shadow_map, local_shadow_unit);
    set_vec4s(uniforms.emissive, &params.emissive, 1);
    set_vec4s(uniforms.camera_right, &params.camera_right, 1);
    set_vec4s(uniforms.camera_up, &params.camera_up, 1);
    set_vec4s(uniforms.camera_forward, &params.camera_forward, 1);
    set_vec4s(uniforms.normal_rows, params.normal_rows, 3);
    set_lighting_uniforms(uniforms, params);

    const GLMesh& mesh = found->second;
    glBindVertexArray(mesh.vertex_array);
    if (instances == nullptr) {
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(mesh.index_count), GL_UNSIGNED_INT, nullptr);
        return true;
    }
    const GLint saved_array_buffer = get_integer(GL_ARRAY_BUFFER_BINDING);
    enable_instance_attributes(instances->buffer);
    glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(mesh.index_count), GL_UNSIGNED_INT, nullptr,
                            static_cast<GLsizei>(count));
    disable_instance_attributes();
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(saved_array_buffer));
    return true;
}

bool GLRenderer::draw_terrain(std::uint32_t mesh_id, const MeshDrawParams& params) {
    const auto found = meshes.find(mesh_id);
    if (found == meshes.end() || !initialise_2d()) return false;
    const std::uint32_t features = gl::terrain_features(params);
    const gl::Program3D* variant = terrain_programs.find_or_build(features);
    if (variant == nullptr) return false;
    flush_2d();
    screen.bind_depth();

    const gl::SavedDrawState3D saved(terrain_unit_targets(features));
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    apply_cull(params.cull);

    const GLuint normals = params.terrain_normals != 0 ? params.terrain_normals : params.terrain_albedo;
    bind_texture_on(terrain_albedo_unit, GL_TEXTURE_2D_ARRAY, params.terrain_albedo);
    bind_texture_on(terrain_normals_unit, GL_TEXTURE_2D_ARRAY, normals);
    if ((features & gl::feature_3d::shadow) != 0) {
        bind_texture_on(terrain_shadow_unit, GL_TEXTURE_2D, texture_or_white(params.shadow_map));
    }
    if ((features & gl::feature_3d::local_shadows) != 0) {
        bind_texture_on(terrain_local_shadow_unit, GL_TEXTURE_2D, texture_or_white(params.local_shadow_map));
    }
    glActiveTexture(GL_TEXTURE0);

    const gl::Uniforms3D& uniforms = variant->uniforms;
    glUseProgram(variant->program);
    glUniform1i(uniforms.albedo, terrain_albedo_unit);
    glUniform1i(uniforms.normals, terrain_normals_unit);
    glUniform1i(uniforms.shadow_map, terrain_shadow_unit);
    glUniform1i(uniforms.local_shadow_map, terrain_local_shadow_unit);
    set_vec4s(uniforms.terrain, &params.normal_rows[1], terrain_uniform_vectors);
    set_vec4s(uniforms.layers, params.layers, terrain_layer_count);
    set_vec4s(uniforms.average, params.average, terrain_layer_count);
    const glm::vec4 macro(params.macro, params.terrain_normals != 0 ? 1.0f : 0.0f);
    set_vec4s(uniforms.macro, &macro, 1);
    set_lighting_uniforms(uniforms, params);

    glBindVertexArray(found->second.vertex_array);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(found->second.index_count), GL_UNSIGNED_INT, nullptr);
    return true;
}

bool GLRenderer::clear_3d(float r, float g, float b, float a) {
    flush_2d();
    screen.bind_depth_if_made();
    const gl::WholeClearState saved;
    glClearColor(r, g, b, a);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return true;
}
