// GLRenderer: the 2D batch, its projection, blending, clip scissor and colour
// clear. Included by gl_renderer.cpp inside its anonymous namespace.

constexpr GLuint position_attribute = 0;
constexpr GLuint texcoord_attribute = 1;
constexpr GLuint colour_attribute = 2;
// Submissions whose decomposed size would not fit an int are dropped.
constexpr std::int32_t max_line_loop_vertices = 1073741823;
constexpr std::int32_t max_fan_vertices = 715827884;
// Rounds a scaled right or bottom clip edge up unless it is (nearly) whole.
constexpr float clip_edge_round_up = 0.999f;

using Projection = std::array<float, 16>;

// Column-major: virtual pixel (x, y), origin top left and y down, lands at
// clip (2 (x + ox) / w - 1, 1 - 2 (y + oy) / h).
Projection projection_2d(std::int32_t width, std::int32_t height, float offset_x, float offset_y) {
    Projection m{};
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    m[0] = width > 0 ? 2.0f / w : 0.0f;
    m[5] = height > 0 ? -2.0f / h : 0.0f;
    m[10] = -1.0f;
    m[12] = width > 0 ? 2.0f * offset_x / w - 1.0f : -1.0f;
    m[13] = height > 0 ? 1.0f - 2.0f * offset_y / h : 1.0f;
    m[15] = 1.0f;
    return m;
}

// The list type and vertex count a submission adds to the batch, or false
// when it adds nothing at all.
bool planned_list(PrimitiveType type, std::int32_t count, PrimitiveType& list, std::size_t& added) {
    switch (type) {
    case PrimitiveType::Points:
    case PrimitiveType::Lines:
    case PrimitiveType::Triangles:
        list = type;
        added = static_cast<std::size_t>(count);
        return true;
    case PrimitiveType::LineLoop:
        if (count < 2 || count > max_line_loop_vertices) return false;
        list = PrimitiveType::Lines;
        added = 2 * static_cast<std::size_t>(count);
        return true;
    case PrimitiveType::TriangleFan:
        if (count < 3 || count > max_fan_vertices) return false;
        list = PrimitiveType::Triangles;
        added = 3 * static_cast<std::size_t>(count) - 6;
        return true;
    }
    // An unknown type counts as points and appends nothing.
    list = PrimitiveType::Points;
    added = static_cast<std::size_t>(count);
    return true;
}

// Truncates toward zero like a cast, saturating at the int range (NaN gives
// 0), so an absurd clip rectangle cannot overflow the conversion.
int truncate_to_int(float value) {
    if (!(value == value)) return 0;
    constexpr float int_limit = 2147483520.0f; // the largest float below 2^31
    return static_cast<int>(std::clamp(value, -int_limit, int_limit));
}

GLenum draw_mode(PrimitiveType list) {
    switch (list) {
    case PrimitiveType::Points:
        return GL_POINTS;
    case PrimitiveType::Lines:
        return GL_LINES;
    default:
        return GL_TRIANGLES;
    }
}

bool GLRenderer::initialise_2d() {
    if (vertex_array_2d != 0) return true;
    if (!context.is_valid()) {
        message_2d = "Unable to create OpenGL 2D vertex resources.";
        return false;
    }
    constexpr std::array<const char*, 5> files = {"default_2d.vert", "default_2d.frag", "default_2d_normal_pass.frag",
                                                  "default_2d_texel.vert", "default_2d_texel.frag"};
    std::array<std::string, files.size()> texts;
    for (std::size_t i = 0; i < files.size(); ++i) {
        texts[i] = gl::load_glsl_shader(files[i]);
        if (texts[i].empty()) {
            message_2d = gl::unreadable_glsl_shader(files[i]);
            return false;
        }
    }
    const auto& [vertex_text, fragment_text, normal_pass_text, texel_vertex_text, texel_fragment_text] = texts;
    program_2d = gl::build_program(vertex_text, fragment_text, message_2d);
    if (program_2d == 0) return false;
    program_2d_normal_pass = gl::build_program(vertex_text, normal_pass_text, message_2d);
    if (program_2d_normal_pass == 0) {
        shutdown_2d();
        return false;
    }
    program_2d_texel = gl::build_program(texel_vertex_text, texel_fragment_text, message_2d);
    if (program_2d_texel == 0) {
        shutdown_2d();
        return false;
    }

    // Often first reached from inside a caller's draw (a 3D draw set up lazily):
    // the bindings it finds stay as they were.
    const gl::SavedVertexBindings saved_bindings;
    glGenVertexArrays(1, &vertex_array_2d);
    glGenBuffers(1, &vertex_buffer_2d);
    if (vertex_array_2d == 0 || vertex_buffer_2d == 0) {
        shutdown_2d();
        message_2d = "Unable to create OpenGL 2D vertex resources.";
        return false;
    }
    glBindVertexArray(vertex_array_2d);
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_2d);
    constexpr GLsizei stride = sizeof(Vertex2D);
    glEnableVertexAttribArray(position_attribute);
    glVertexAttribPointer(position_attribute, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(Vertex2D, x)));
    glEnableVertexAttribArray(texcoord_attribute);
    glVertexAttribPointer(texcoord_attribute, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(Vertex2D, u)));
    glEnableVertexAttribArray(colour_attribute);
    glVertexAttribPointer(colour_attribute, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(Vertex2D, r)));

    TextureDesc white;
    white.width = 1;
    white.height = 1;
    static constexpr std::uint8_t white_pixel[rgba_bytes] = {255, 255, 255, 255};
    if (!create_texture(white, white_texture) || !upload_texture(white_texture, 1, 1, white_pixel)) {
        shutdown_2d();
        message_2d = "Unable to create the OpenGL default texture.";
        return false;
    }
    if (!quad_upload.create(max_batch_vertices / gl::quad_list_vertices)) {
        shutdown_2d();
        message_2d = "Unable to create OpenGL 2D vertex resources.";
        return false;
    }
    batch.reserve(max_batch_vertices);
    return true;
}

void GLRenderer::shutdown_2d() {
    flush_2d();
    VertexBatch().swap(batch);
    if (vertex_buffer_2d != 0) glDeleteBuffers(1, &vertex_buffer_2d);
    if (vertex_array_2d != 0) glDeleteVertexArrays(1, &vertex_array_2d);
    vertex_buffer_2d = 0;
    vertex_array_2d = 0;
    quad_upload.destroy();
    for (GLuint* program : {&program_2d, &program_2d_normal_pass, &program_2d_texel}) {
        if (*program == 0) continue;
        glDeleteProgram(*program);
        *program = 0;
    }
    if (white_texture != 0) {
        destroy_texture(white_texture);
        white_texture = 0;
    }
    current_program = 0;
    logical_width = -1;
    logical_height = -1;
    projection_offset_x = -1.0f;
    projection_offset_y = -1.0f;
    premultiplied_alpha = false;
}

bool GLRenderer::start_2d_program(GLuint program, std::int32_t width, std::int32_t height) {
    const float offset_x = screen_offset_x();
    const float offset_y = screen_offset_y();
    const GLint projection_location = glGetUniformLocation(program, "uProjection");
    if (program != program_2d && projection_location < 0) return false;
    const Projection m = projection_2d(width, height, offset_x, offset_y);
    // Any default program may draw the batch (flush_2d picks), so all get the projection.
    const GLuint normal_pass = program == program_2d ? program_2d_normal_pass : 0;
    const GLuint texel = program == program_2d ? program_2d_texel : 0;
    for (const GLuint p : {program, normal_pass, texel}) {
        if (p == 0) continue;
        if (const GLint location = glGetUniformLocation(p, "uProjection"); location >= 0) {
            glProgramUniformMatrix4fv(p, location, 1, GL_FALSE, m.data());
        }
        if (const GLint location = glGetUniformLocation(p, "uTexture"); location >= 0) {
            glProgramUniform1i(p, location, 0);
        }
    }
    glEnable(GL_BLEND);
    apply_blend_function();
    glActiveTexture(GL_TEXTURE0);
    logical_width = width;
    logical_height = height;
    projection_offset_x = offset_x;
    projection_offset_y = offset_y;
    return true;
}

bool GLRenderer::begin_2d(std::int32_t width, std::int32_t height) {
    if (!initialise_2d()) return false;
    // Called before every 2D drawing: nothing to do while nothing changes.
    if (is_default_2d_program(current_program) && width == logical_width && height == logical_height &&
        screen_offset_x() == projection_offset_x && screen_offset_y() == projection_offset_y) {
        return true;
    }
    flush_2d();
    use_program(program_2d);
    return start_2d_program(program_2d, width, height);
}

bool GLRenderer::begin_shader_2d(std::uint32_t program, std::int32_t width, std::int32_t height) {
    if (!initialise_2d() || width <= 0 || height <= 0) return false;
    flush_2d();
    if (program == 0) return false;
    use_program(program);
    return start_2d_program(program, width, height);
}

void GLRenderer::apply_blend_function() const {
    switch (blend_mode) {
    case BlendMode::Additive:
        glBlendFunc(GL_ONE, GL_ONE);
        return;
    case BlendMode::Multiply:
        glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
        return;
    case BlendMode::Screen:
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR);
        return;
    case BlendMode::Premultiplied:
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        return;
    case BlendMode::Alpha:
        break;
    }
    // Alpha, and any value outside the enumeration.
    glBlendFunc(premultiplied_alpha ? GL_ONE : GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// Both setters run before nearly every 2D submission; only a real change
// draws what is queued, so drawing between changes stays one draw call.
void GLRenderer::set_premultiplied_alpha(bool on) {
    if (on == premultiplied_alpha) return;
    flush_2d();
    premultiplied_alpha = on;
    apply_blend_function();
}

void GLRenderer::set_blend_mode(BlendMode mode) {
    if (mode == blend_mode) return;
    flush_2d();
    blend_mode = mode;
    apply_blend_function();
}

bool GLRenderer::clear_frame(float r, float g, float b, float a) {
    flush_2d();
    const bool scissor_was_on = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    GLfloat saved_colour[4] = {};
    GLboolean saved_mask[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, saved_colour);
    glGetBooleanv(GL_COLOR_WRITEMASK, saved_mask);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    context.clear(r, g, b, a);
    glClearColor(saved_colour[0], saved_colour[1], saved_colour[2], saved_colour[3]);
    glColorMask(saved_mask[0], saved_mask[1], saved_mask[2], saved_mask[3]);
    if (scissor_was_on) glEnable(GL_SCISSOR_TEST);
    return true;
}

void GLRenderer::start_batch(PrimitiveType list, std::size_t added, std::uint32_t texture) {
    if (!batch.empty() &&
        (texture != batch_texture || list != batch_primitive || batch.size() + added > max_batch_vertices)) {
        flush_2d();
    }
    batch_primitive = list;
    batch_texture = texture;
}

void GLRenderer::submit_2d(PrimitiveType type, const Vertex2D* vertices, std::int32_t count, std::uint32_t texture) {
    if (vertices == nullptr || count <= 0 || !initialise_2d()) return;
    if (texture == 0) texture = white_texture;
    PrimitiveType list = PrimitiveType::Triangles;
    std::size_t added = 0;
    if (!planned_list(type, count, list, added)) return;
    start_batch(list, added, texture);
    PrimitiveType appended_as = list;
    append_decomposed_list(type, vertices, count, appended_as, batch);
}

Vertex2D* GLRenderer::append_2d_triangles(std::int32_t count, std::uint32_t texture) {
    if (count <= 0 || !initialise_2d()) return nullptr;
    if (texture == 0) texture = white_texture;
    const auto added = static_cast<std::size_t>(count);
    start_batch(PrimitiveType::Triangles, added, texture);
    const std::size_t start = batch.size();
    batch.resize(start + added);
    return batch.data() + start;
}

bool GLRenderer::is_default_2d_program(std::uint32_t program) const {
    return program != 0 && (program == program_2d || program == program_2d_normal_pass || program == program_2d_texel);
}

// A negative vertex alpha marks a vertex of the normal-map pass. Only a batch
// holding one is drawn with the program that branches on it: the branch costs
// a software rasteriser on every fragment. A batch whose vertices are all
// opaque white (untinted sprites, glyphs in white) is drawn with the texel
// alone, which is the same picture with one varying fewer.
void GLRenderer::pick_default_2d_program() {
    if (!is_default_2d_program(current_program)) return;
    bool normal_pass = false;
    bool all_white = true;
    for (const Vertex2D& v : batch) {
        normal_pass = normal_pass || v.a < 0.0f;
        all_white = all_white && v.r == 1.0f && v.g == 1.0f && v.b == 1.0f && v.a == 1.0f;
    }
    const GLuint program = normal_pass ? program_2d_normal_pass : all_white ? program_2d_texel : program_2d;
    // Not use_program: that would draw the batch this choice is for.
    if (program == current_program) return;
    glUseProgram(program);
    current_program = program;
}

void GLRenderer::flush_2d() {
    if (batch.empty() || !initialise_2d()) return;
    pick_default_2d_program();
    if (clip.enabled) apply_clip_scissor();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, batch_texture != 0 ? batch_texture : white_texture);
    // Quads go to the driver compact; user programs get the colours unrounded.
    const bool drawn_as_quads = batch_primitive == PrimitiveType::Triangles &&
                                is_default_2d_program(current_program) &&
                                quad_upload.draw(batch.data(), batch.size(), flushed_run_quads);
    if (!drawn_as_quads) {
        glBindVertexArray(vertex_array_2d);
        glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_2d);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(batch.size() * sizeof(Vertex2D)), batch.data(),
                     GL_DYNAMIC_DRAW);
        draw_batch_in_flushed_runs(draw_mode(batch_primitive), batch.size());
        glBindVertexArray(0);
    }
    batch.clear();
}

// A large batch is drawn in runs, each handed to the device as soon as it is
// recorded: the device draws one run while the driver still prepares the next
// (a software rasteriser otherwise waits for the driver's vertex work on the
// whole batch). A batch of one run is flushed with the frame, as before.
void GLRenderer::draw_batch_in_flushed_runs(GLenum mode, std::size_t count) {
    std::size_t first = 0;
    for (; count - first > flushed_run_vertices; first += flushed_run_vertices) {
        glDrawArrays(mode, static_cast<GLint>(first), static_cast<GLsizei>(flushed_run_vertices));
        glFlush();
    }
    glDrawArrays(mode, static_cast<GLint>(first), static_cast<GLsizei>(count - first));
}

void GLRenderer::apply_clip_scissor() const {
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const GLint vx = viewport[0], vy = viewport[1], vw = viewport[2], vh = viewport[3];
    const float ox = screen_offset_x();
    const float oy = screen_offset_y();
    const float sx = logical_width > 0 ? static_cast<float>(vw) / static_cast<float>(logical_width) : 1.0f;
    const float sy = logical_height > 0 ? static_cast<float>(vh) / static_cast<float>(logical_height) : 1.0f;

    const int left = std::clamp(truncate_to_int((clip.x + ox) * sx), 0, vw);
    const int top = std::clamp(truncate_to_int((clip.y + oy) * sy), 0, vh);
    const int right = truncate_to_int((clip.x + clip.width + ox) * sx + clip_edge_round_up);
    const int bottom = truncate_to_int((clip.y + clip.height + oy) * sy + clip_edge_round_up);
    const int width = right < left ? 0 : std::min(right, vw) - left;
    const int height = bottom < top ? 0 : std::min(bottom, vh) - top;
    const int clipped_bottom = bottom < top ? top : std::min(bottom, vh);
    glEnable(GL_SCISSOR_TEST);
    glScissor(vx + left, vy + vh - clipped_bottom, width, height);
}

void GLRenderer::set_clip_rect_2d(const ClipRect2D& rect) {
    flush_2d();
    clip = rect;
    if (!clip.enabled) glDisable(GL_SCISSOR_TEST);
}
