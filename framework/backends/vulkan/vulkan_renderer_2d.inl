// VulkanRenderer: the 2D batch, its projection, blending, clip scissor and
// colour clear. One vertex upload into a pooled buffer per run of a flush
// (quads of the plain program as their compact corners, drawn indexed),
// drawn on the screen in its pass without depth where the context chooses
// it. Included by vulkan_renderer.cpp inside its anonymous namespace.

// Pooled vertex buffers start at this size and double until a batch fits.
constexpr std::uint64_t min_vertex_buffer_bytes = 2048;

std::size_t primitive_class(PrimitiveType list) {
    switch (list) {
    case PrimitiveType::Points:
        return 0;
    case PrimitiveType::Lines:
        return 1;
    default:
        return 2;
    }
}

Input2D list_input(PrimitiveType list) {
    return static_cast<Input2D>(primitive_class(list));
}

std::span<const Vertex2D> run_list(const Batch2D& batch, const BatchRun& run) {
    return {batch.vertices().data() + run.first, run.count};
}

std::span<const Quad2D> run_quads(const Batch2D& batch, const BatchRun& run) {
    return {batch.quads().data() + run.first, run.count};
}

Shading2D run_shading(const Batch2D& batch, const BatchRun& run) {
    return run.quads ? shading_2d({}, run_quads(batch, run)) : shading_2d(run_list(batch, run));
}

// The run's quads written at `out` as `Corner`s: how many, or
// cropped_quads_refused.
template <typename Corner>
std::size_t write_run_corners(const Batch2D& batch, const BatchRun& run, void* out) {
    bool one_to_one = false;
    auto* corners = static_cast<Corner*>(out);
    return run.quads ? write_compact_quads(run_quads(batch, run).data(), run.count, nullptr, corners, one_to_one)
                     : write_compact_quads(run_list(batch, run).data(), run.count, nullptr, corners, one_to_one);
}

// What a blend mode asks of a pipeline; any value outside the enumeration
// blends as alpha.
struct BlendChoice {
    bool additive = false;
    BlendKind kind = BlendKind::Keep;
};

BlendChoice blend_choice(BlendMode mode) {
    switch (mode) {
    case BlendMode::Additive:
        return {true, BlendKind::Keep};
    case BlendMode::Multiply:
        return {false, BlendKind::Multiply};
    case BlendMode::Screen:
        return {false, BlendKind::Screen};
    case BlendMode::Premultiplied:
        return {false, BlendKind::Premultiplied};
    case BlendMode::Alpha:
        break;
    }
    return {};
}

std::size_t blend_index(BlendMode mode) {
    const auto index = static_cast<std::size_t>(mode);
    return index < blend_mode_count ? index : 0;
}

bool VulkanRenderer::initialise_2d() {
    const auto found = pipelines_2d.find(1);
    return found != pipelines_2d.end() &&
           found->second[static_cast<std::size_t>(Input2D::Triangles)].pipeline != VK_NULL_HANDLE;
}

void VulkanRenderer::shutdown_2d() {
    flush_2d();
    batch.release();
}

bool VulkanRenderer::ensure_2d_pipelines(int samples, std::string& message) {
    if (pipelines_2d.contains(samples)) return true;
    Pipelines2D slots;
    for (const Input2D input : {Input2D::Points, Input2D::Lines, Input2D::Triangles}) {
        if (!context.create_graphics_pipeline(request_2d(input, samples), slots[static_cast<std::size_t>(input)],
                                              message)) {
            for (VulkanGraphicsPipeline& made : slots) context.destroy_graphics_pipeline(made);
            return false;
        }
    }
    pipelines_2d[samples] = slots;
    return true;
}

GraphicsPipelineRequest VulkanRenderer::request_2d(Input2D input, int samples) const {
    GraphicsPipelineRequest request;
    const bool texel = input == Input2D::TexelQuads;
    request.vertex = texel ? texel_vertex_module_2d.module : vertex_module_2d.module;
    request.fragment = texel ? texel_fragment_module_2d.module : fragment_module_2d.module;
    request.set_layout = texture_layout.layout;
    request.samples = samples;
    switch (input) {
    case Input2D::Points:
        request.topology = static_cast<std::uint32_t>(PrimitiveType::Points);
        break;
    case Input2D::Lines:
        request.topology = static_cast<std::uint32_t>(PrimitiveType::Lines);
        break;
    case Input2D::Triangles:
        request.topology = static_cast<std::uint32_t>(PrimitiveType::Triangles);
        break;
    case Input2D::ColouredQuads:
        request.topology = static_cast<std::uint32_t>(PrimitiveType::Triangles);
        request.vertex_2d = Vertex2DInput::CompactColoured;
        break;
    case Input2D::TexelQuads:
        request.topology = static_cast<std::uint32_t>(PrimitiveType::Triangles);
        request.vertex_2d = Vertex2DInput::CompactTexel;
        break;
    }
    return request;
}

bool VulkanRenderer::create_quad_indices(std::string& message) {
    const std::vector<std::uint16_t> indices = quad_indices(indexed_quads);
    const std::uint64_t bytes = indices.size() * sizeof(std::uint16_t);
    return context.create_buffer(bytes, VK_BUFFER_USAGE_INDEX_BUFFER_BIT,
                                 VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                                 quad_index_buffer, message) &&
           context.upload_buffer(quad_index_buffer, indices.data(), bytes, message);
}

const VulkanGraphicsPipeline* VulkanRenderer::pipeline_2d(int samples, BlendMode mode, Input2D input, Shading2D shading,
                                                          bool colour_only) {
    if (!ensure_2d_pipelines(samples, error)) return nullptr;
    // Render-target bitmaps hold premultiplied colour; the switch turns the
    // alpha mode into its premultiplied twin, as on OpenGL.
    if (mode == BlendMode::Alpha && premultiplied_alpha) mode = BlendMode::Premultiplied;
    const auto shading_index = static_cast<std::size_t>(shading);
    Pipelines2D& slots = colour_only ? colour_only_pipelines_2d : pipelines_2d[samples];
    VulkanGraphicsPipeline& slot = slots[(shading_index * blend_mode_count + blend_index(mode)) * input_2d_count +
                                         static_cast<std::size_t>(input)];
    if (slot.pipeline != VK_NULL_HANDLE) return &slot;
    const BlendChoice blend = blend_choice(mode);
    GraphicsPipelineRequest request = request_2d(input, samples);
    request.additive = blend.additive;
    request.blend_kind = blend.kind;
    request.colour_only = colour_only;
    // The texel program has one shading only.
    if (shading != Shading2D::ByVertexAlpha && input != Input2D::TexelQuads) {
        request.fragment_constant = shading_index;
    }
    return context.create_graphics_pipeline(request, slot, error) ? &slot : nullptr;
}

bool VulkanRenderer::begin_2d(std::int32_t w, std::int32_t h) {
    if (!open_frame(error)) return false;
    view_width = w;
    view_height = h;
    const Projection2D m = projection_2d_for(w, h, screen_offset_x(), screen_offset_y());
    // Called before every 2D drawing: nothing to do while nothing changes.
    if (current_program == 0 && m == projection_2d) return true;
    flush_2d();
    current_program = 0;
    projection_2d = m;
    return true;
}

// Both setters run before nearly every 2D submission; only a real change
// draws what is queued.
void VulkanRenderer::set_premultiplied_alpha(bool on) {
    if (on == premultiplied_alpha) return;
    flush_2d();
    premultiplied_alpha = on;
}

void VulkanRenderer::set_blend_mode(BlendMode mode) {
    if (mode == blend_mode) return;
    flush_2d();
    blend_mode = mode;
}

bool VulkanRenderer::clear_frame(float r, float g, float b, float a) {
    flush_2d();
    return open_frame(error) && context.clear_active_frame(r, g, b, a, error);
}

// Submissions outside a frame are dropped: a batch exists only while it can be
// drawn.
void VulkanRenderer::submit_2d(PrimitiveType type, const Vertex2D* vertices, std::int32_t count,
                               std::uint32_t texture) {
    if (vertices == nullptr || count <= 0 || !frame_open) return;
    // Only the plain program draws quads compact; programs take the batch's
    // vertices as they are.
    if (current_program == 0) {
        batch.submit_keeping_quads(type, vertices, count, run_state_2d(texture), [this] { flush_2d(); });
    } else {
        batch.submit(type, vertices, count, run_state_2d(texture), [this] { flush_2d(); });
    }
}

void VulkanRenderer::submit_2d_quads(const Quad2D* quads, std::int32_t count, std::uint32_t texture) {
    if (current_program != 0) {
        Renderer::submit_2d_quads(quads, count, texture);
        return;
    }
    if (!frame_open) return;
    batch.submit_quads(quads, count, run_state_2d(texture), [this] { flush_2d(); });
}

Vertex2D* VulkanRenderer::append_2d_triangles(std::int32_t count, std::uint32_t texture) {
    if (count <= 0 || !frame_open) return nullptr;
    return batch.append_triangles(count, run_state_2d(texture), [this] { flush_2d(); });
}

RunState VulkanRenderer::run_state_2d(std::uint32_t texture) const {
    RunState state;
    state.texture = texture != 0 ? texture : default_texture;
    state.program = current_program;
    return state;
}

bool VulkanRenderer::take_vertex_buffer(std::uint64_t bytes, VulkanBuffer*& out) {
    if (vertex_buffer_cursor == vertex_buffers.size()) vertex_buffers.emplace_back();
    VulkanBuffer& buffer = vertex_buffers[vertex_buffer_cursor++];
    if (buffer.size < bytes) {
        std::uint64_t size = std::max(buffer.size, min_vertex_buffer_bytes);
        while (size < bytes) size *= 2;
        context.destroy_buffer(buffer);
        if (!context.create_buffer(size, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
                                   VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, buffer,
                                   error)) {
            return false;
        }
    }
    out = &buffer;
    return true;
}

VkDescriptorSet VulkanRenderer::resolve_sampled_texture(std::uint32_t id) {
    VulkanImage* image = nullptr;
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (VulkanTexture* texture = find_texture(id)) {
        image = &texture->image;
        set = texture->descriptor_set;
    } else if (VulkanRenderTarget* target = find_target_by_texture(id)) {
        image = &target->colour;
        set = target->descriptor_set;
    } else {
        error = "Vulkan sampled texture handle is not registered.";
        return VK_NULL_HANDLE;
    }
    return context.prepare_image_for_sampling(*image, error) ? set : VK_NULL_HANDLE;
}

const VulkanGraphicsPipeline* VulkanRenderer::prepare_plain_draw(const BatchRun& run, Input2D input, Shading2D shading,
                                                                 std::uint64_t vertices, VkDescriptorSet& set) {
    apply_clip_scissor();
    set = resolve_sampled_texture(run.state.texture);
    if (set == VK_NULL_HANDLE) return nullptr;
    // Asked after the texture's barrier, which may have left the pass.
    const bool colour_only = context.wants_colour_only_pass(vertices);
    return pipeline_2d(target_samples(), blend_mode, input, shading, colour_only);
}

void VulkanRenderer::apply_clip_scissor() {
    if (!clip_rect.enabled) {
        context.set_scissor(nullptr);
        return;
    }
    const Size2D area{static_cast<std::int32_t>(context.current_extent().width),
                      static_cast<std::int32_t>(context.current_extent().height)};
    const PixelRect rect =
        clip_to_pixels(clip_rect, screen_offset_x(), screen_offset_y(), {view_width, view_height}, area);
    const VkRect2D scissor{{rect.left, rect.top},
                           {static_cast<std::uint32_t>(rect.width), static_cast<std::uint32_t>(rect.height)}};
    context.set_scissor(&scissor);
}

void VulkanRenderer::flush_2d() {
    if (batch.empty() || !frame_open) return;
    for (const BatchRun& run : batch.runs()) {
        if (run.state.program == 0 && run.primitive == PrimitiveType::Triangles && draw_compact_quads(run)) continue;
        const std::span<const Vertex2D> vertices = run_vertices(run);
        VulkanBuffer* buffer = upload_vertices(vertices);
        if (buffer != nullptr && !draw_program_batch(run, *buffer)) draw_plain_run(run, vertices, *buffer);
    }
    batch.clear();
}

bool VulkanRenderer::draw_compact_quads(const BatchRun& run) {
    if (!run.quads && run.count % quad_list_vertices != 0) return false;
    const Shading2D shading = run_shading(batch, run);
    // Only a run of the normal-map pass is shaded by the vertex alpha, which
    // leaves 0..1 there.
    if (shading == Shading2D::ByVertexAlpha) return false;
    // The texel alone reads no colour: the corners go without.
    const bool texel = shading == Shading2D::Texel;
    const std::uint64_t quads = run.quads ? run.count : run.count / quad_list_vertices;
    const std::uint64_t bytes = quads * quad_vertices * (texel ? sizeof(TexelVertex2D) : sizeof(CompactVertex2D));
    VulkanBuffer* buffer = nullptr;
    if (!take_vertex_buffer(bytes, buffer)) return true;
    void* mapped = context.map_buffer(*buffer, bytes, error);
    if (mapped == nullptr) return true;
    const std::size_t written = texel ? write_run_corners<TexelVertex2D>(batch, run, mapped)
                                      : write_run_corners<CompactVertex2D>(batch, run, mapped);
    context.unmap_buffer(*buffer);
    if (written == cropped_quads_refused) {
        // The buffer was the last taken: it holds the vertices instead.
        --vertex_buffer_cursor;
        return false;
    }
    VkDescriptorSet set = VK_NULL_HANDLE;
    const VulkanGraphicsPipeline* pipeline = prepare_plain_draw(
        run, texel ? Input2D::TexelQuads : Input2D::ColouredQuads, shading, quads * quad_list_vertices, set);
    if (pipeline != nullptr) {
        context.record_quad_draw(*pipeline, *buffer, quad_index_buffer, set, static_cast<std::uint32_t>(written),
                                 projection_2d.data(), error);
    }
    return true;
}

std::span<const Vertex2D> VulkanRenderer::run_vertices(const BatchRun& run) {
    if (!run.quads) return run_list(batch, run);
    expanded_quads.resize(run.count * quad_list_vertices);
    const std::span<const Quad2D> quads = run_quads(batch, run);
    for (std::size_t i = 0; i < quads.size(); ++i) {
        write_quad_triangles(quads[i], &expanded_quads[i * quad_list_vertices]);
    }
    return expanded_quads;
}

VulkanBuffer* VulkanRenderer::upload_vertices(std::span<const Vertex2D> vertices) {
    const std::uint64_t bytes = vertices.size_bytes();
    VulkanBuffer* buffer = nullptr;
    if (!take_vertex_buffer(bytes, buffer) || !context.upload_buffer(*buffer, vertices.data(), bytes, error)) {
        return nullptr;
    }
    return buffer;
}

void VulkanRenderer::draw_plain_run(const BatchRun& run, std::span<const Vertex2D> vertices,
                                    const VulkanBuffer& buffer) {
    VkDescriptorSet set = VK_NULL_HANDLE;
    const VulkanGraphicsPipeline* pipeline =
        prepare_plain_draw(run, list_input(run.primitive), shading_2d(vertices), vertices.size(), set);
    if (pipeline != nullptr) {
        context.record_vertex_draw(*pipeline, buffer, set, static_cast<std::uint32_t>(vertices.size()),
                                   projection_2d.data(), error);
    }
}

void VulkanRenderer::set_clip_rect_2d(const ClipRect2D& rect) {
    flush_2d();
    clip_rect = rect;
    if (!rect.enabled) context.set_scissor(nullptr);
}
