// VulkanRenderer: the 2D batch, its projection, blending, clip scissor and
// colour clear. One vertex upload into a pooled buffer and one draw per
// flush. Included by vulkan_renderer.cpp inside its anonymous namespace.

// Vertices per 2D draw before a submission that would pass it flushes first.
constexpr std::size_t max_batch_vertices = 65536;
// Pooled vertex buffers start at this size and double until a batch fits.
constexpr std::uint64_t min_vertex_buffer_bytes = 2048;
// Rounds a scaled right or bottom clip edge up unless it is (nearly) whole.
constexpr float clip_edge_round_up = 0.999f;

// Column-major: virtual pixel (x, y), origin top left and y down, lands at
// clip (2 (x + ox) / w - 1, 1 - 2 (y + oy) / h); the flipped viewport then
// puts clip y = 1 on image row 0.
Projection projection_2d_for(std::int32_t w, std::int32_t h, float offset_x, float offset_y) {
    Projection m{};
    m[0] = w > 0 ? 2.0f / static_cast<float>(w) : 0.0f;
    m[5] = h > 0 ? -2.0f / static_cast<float>(h) : 0.0f;
    m[10] = -1.0f;
    m[12] = w > 0 ? 2.0f * offset_x / static_cast<float>(w) - 1.0f : -1.0f;
    m[13] = h > 0 ? 1.0f - 2.0f * offset_y / static_cast<float>(h) : 1.0f;
    m[15] = 1.0f;
    return m;
}

// The list a submission of n vertices adds and its vertex count.
bool planned_size(PrimitiveType type, std::uint64_t n, PrimitiveType& list, std::uint64_t& added) {
    switch (type) {
    case PrimitiveType::Points:
    case PrimitiveType::Lines:
    case PrimitiveType::Triangles:
        list = type;
        added = n;
        return true;
    case PrimitiveType::LineLoop:
        list = PrimitiveType::Lines;
        added = 2 * n;
        return n >= 2;
    case PrimitiveType::TriangleFan:
        list = PrimitiveType::Triangles;
        added = n >= 3 ? 3 * n - 6 : 0;
        return n >= 3;
    }
    list = PrimitiveType::Points;
    added = n;
    return true;
}

// Submissions whose decomposed size would not fit an int are dropped.
constexpr std::uint64_t max_decomposed_vertices = 2147483647;

// The list a submission of `count` vertices adds to the batch and how many
// vertices that is, counted in 64 bits; false when it adds nothing at all.
// An unknown type keys the batch as points and appends nothing.
bool decomposed_list(PrimitiveType type, std::int32_t count, PrimitiveType& list, std::uint64_t& added) {
    const auto n = static_cast<std::uint64_t>(count);
    if (!planned_size(type, n, list, added)) return false;
    return added <= max_decomposed_vertices;
}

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
    return found != pipelines_2d.end() && found->second[primitive_class(PrimitiveType::Triangles)].pipeline != VK_NULL_HANDLE;
}

void VulkanRenderer::shutdown_2d() {
    flush_2d();
    std::vector<Vertex2D>().swap(batch_vertices);
}

bool VulkanRenderer::ensure_2d_pipelines(int samples, std::string& message) {
    if (pipelines_2d.contains(samples)) return true;
    Pipelines2D slots;
    for (const PrimitiveType list : {PrimitiveType::Points, PrimitiveType::Lines, PrimitiveType::Triangles}) {
        GraphicsPipelineRequest request;
        request.vertex = vertex_module_2d.module;
        request.fragment = fragment_module_2d.module;
        request.set_layout = texture_layout.layout;
        request.topology = static_cast<std::uint32_t>(list);
        request.samples = samples;
        if (!context.create_graphics_pipeline(request, slots[primitive_class(list)], message)) {
            for (VulkanGraphicsPipeline& made : slots) context.destroy_graphics_pipeline(made);
            return false;
        }
    }
    pipelines_2d[samples] = slots;
    return true;
}

const VulkanGraphicsPipeline* VulkanRenderer::pipeline_2d(int samples, BlendMode mode, PrimitiveType list,
                                                          Shading2D shading) {
    if (!ensure_2d_pipelines(samples, error)) return nullptr;
    // Render-target bitmaps hold premultiplied colour; the switch turns the
    // alpha mode into its premultiplied twin, as on OpenGL.
    if (mode == BlendMode::Alpha && premultiplied_alpha) mode = BlendMode::Premultiplied;
    const auto shading_index = static_cast<std::size_t>(shading);
    VulkanGraphicsPipeline& slot =
        pipelines_2d[samples][(shading_index * blend_mode_count + blend_index(mode)) * primitive_class_count +
                              primitive_class(list)];
    if (slot.pipeline != VK_NULL_HANDLE) return &slot;
    const BlendChoice blend = blend_choice(mode);
    GraphicsPipelineRequest request;
    request.vertex = vertex_module_2d.module;
    request.fragment = fragment_module_2d.module;
    request.set_layout = texture_layout.layout;
    request.topology = static_cast<std::uint32_t>(list);
    request.samples = samples;
    request.additive = blend.additive;
    request.blend_kind = blend.kind;
    if (shading != Shading2D::ByVertexAlpha) request.fragment_constant = shading_index;
    return context.create_graphics_pipeline(request, slot, error) ? &slot : nullptr;
}

bool VulkanRenderer::begin_2d(std::int32_t w, std::int32_t h) {
    if (!open_frame(error)) return false;
    view_width = w;
    view_height = h;
    const Projection m = projection_2d_for(w, h, screen_offset_x(), screen_offset_y());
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

void VulkanRenderer::submit_2d(PrimitiveType type, const Vertex2D* vertices, std::int32_t count,
                               std::uint32_t texture) {
    if (vertices == nullptr || count <= 0 || !frame_open) return;
    if (texture == 0) texture = default_texture;
    PrimitiveType list = PrimitiveType::Triangles;
    std::uint64_t added = 0;
    if (!decomposed_list(type, count, list, added)) return;
    if (!batch_vertices.empty() &&
        (texture != batch_texture || list != batch_primitive || current_program != batch_program ||
         batch_vertices.size() + added > max_batch_vertices)) {
        flush_2d();
    }
    batch_primitive = list;
    batch_texture = texture;
    batch_program = current_program;
    PrimitiveType appended_as = list;
    append_decomposed_vertices(type, vertices, count, appended_as, batch_vertices);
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

void VulkanRenderer::apply_clip_scissor() {
    if (!clip_rect.enabled) {
        context.scissor_enabled = false;
        return;
    }
    const auto target_w = static_cast<int>(context.current_extent.width);
    const auto target_h = static_cast<int>(context.current_extent.height);
    const float ox = screen_offset_x();
    const float oy = screen_offset_y();
    const float sx = view_width >= 1 ? static_cast<float>(target_w) / static_cast<float>(view_width) : 1.0f;
    const float sy = view_height >= 1 ? static_cast<float>(target_h) / static_cast<float>(view_height) : 1.0f;
    // Saturating conversions: an absurd rectangle cannot overflow them.
    const auto truncate = [](float value) {
        if (!(value == value)) return 0;
        constexpr float int_limit = 2147483520.0f; // the largest float below 2^31
        return static_cast<int>(std::clamp(value, -int_limit, int_limit));
    };
    const int left = std::clamp(truncate((clip_rect.x + ox) * sx), 0, target_w);
    const int top = std::clamp(truncate((clip_rect.y + oy) * sy), 0, target_h);
    const int right = truncate((clip_rect.x + clip_rect.width + ox) * sx + clip_edge_round_up);
    const int bottom = truncate((clip_rect.y + clip_rect.height + oy) * sy + clip_edge_round_up);
    context.scissor_enabled = true;
    context.scissor.offset = {left, top};
    context.scissor.extent.width = right < left ? 0u : static_cast<std::uint32_t>(std::min(right, target_w) - left);
    context.scissor.extent.height = bottom < top ? 0u : static_cast<std::uint32_t>(std::min(bottom, target_h) - top);
}

void VulkanRenderer::flush_2d() {
    if (batch_vertices.empty() || !frame_open) return;
    const std::uint64_t bytes = batch_vertices.size() * sizeof(Vertex2D);
    VulkanBuffer* buffer = nullptr;
    const auto count = static_cast<std::uint32_t>(batch_vertices.size());
    if (take_vertex_buffer(bytes, buffer) && context.upload_buffer(*buffer, batch_vertices.data(), bytes, error) &&
        !draw_program_batch(*buffer, count)) {
        apply_clip_scissor();
        const VkDescriptorSet set = resolve_sampled_texture(batch_texture);
        const VulkanGraphicsPipeline* pipeline =
            set != VK_NULL_HANDLE ? pipeline_2d(target_samples(), blend_mode, batch_primitive, shading_2d(batch_vertices))
                                  : nullptr;
        if (pipeline != nullptr) {
            context.record_vertex_draw(*pipeline, *buffer, set, count, projection_2d.data(), error);
        }
    }
    batch_vertices.clear();
}

void VulkanRenderer::set_clip_rect_2d(const ClipRect2D& rect) {
    flush_2d();
    clip_rect = rect;
    if (!rect.enabled) {
        context.scissor_enabled = false;
        context.scissor = {};
    }
}
