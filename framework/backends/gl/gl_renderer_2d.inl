// GLRenderer: the 2D batch, its projection, blending, clip scissor and colour
// clear. Included by gl_renderer.cpp inside its anonymous namespace.

using gl::colour_attribute;
using gl::position_attribute;
using gl::texcoord_attribute;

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

bool GLRenderer::create_2d_resources() {
    if (!context.is_valid()) {
        message_2d = "Unable to create OpenGL 2D vertex resources.";
        return false;
    }
    constexpr std::array<const char*, 6> files = {
        "default_2d.vert",       "default_2d.frag",       "default_2d_normal_pass.frag",
        "default_2d_texel.vert", "default_2d_texel.frag", "default_2d_tint.frag"};
    std::array<std::string, files.size()> texts;
    for (std::size_t i = 0; i < files.size(); ++i) {
        texts[i] = gl::load_glsl_shader(files[i]);
        if (texts[i].empty()) {
            message_2d = gl::unreadable_glsl_shader(files[i]);
            return false;
        }
    }
    const auto& [vertex_text, fragment_text, normal_pass_text, texel_vertex_text, texel_fragment_text, tint_text] =
        texts;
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
    program_2d_tint = gl::build_program(texel_vertex_text, tint_text, message_2d);
    if (program_2d_tint == 0) {
        shutdown_2d();
        return false;
    }
    tint_location = glGetUniformLocation(program_2d_tint, "uTint");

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
    if (!quad_upload.create(max_batch_vertices / quad_list_vertices)) {
        shutdown_2d();
        message_2d = "Unable to create OpenGL 2D vertex resources.";
        return false;
    }
    batch.reserve(max_batch_vertices);
    return true;
}

void GLRenderer::shutdown_2d() {
    flush_2d();
    batch.release();
    VertexBatch().swap(expanded_quads);
    if (vertex_buffer_2d != 0) glDeleteBuffers(1, &vertex_buffer_2d);
    if (vertex_array_2d != 0) glDeleteVertexArrays(1, &vertex_array_2d);
    vertex_buffer_2d = 0;
    vertex_array_2d = 0;
    quad_upload.destroy();
    for (GLuint* program : {&program_2d, &program_2d_normal_pass, &program_2d_texel, &program_2d_tint}) {
        if (*program == 0) continue;
        glDeleteProgram(*program);
        *program = 0;
    }
    if (white_texture != 0) {
        destroy_texture(white_texture);
        white_texture = 0;
    }
    tint_location = -1;
    current_program = 0;
    logical_width = -1;
    logical_height = -1;
    projection_offset_x = -1.0f;
    projection_offset_y = -1.0f;
    premultiplied_alpha = false;
    overwrite_2d = false;
}

bool GLRenderer::start_2d_program(GLuint program, std::int32_t width, std::int32_t height) {
    const float offset_x = screen_offset_x();
    const float offset_y = screen_offset_y();
    const GLint projection_location = glGetUniformLocation(program, "uProjection");
    if (program != program_2d && projection_location < 0) return false;
    const Projection2D m = projection_2d_for(width, height, offset_x, offset_y);
    // Any default program may draw the batch (flush_2d picks), so all get the projection.
    const bool default_program = program == program_2d;
    const GLuint normal_pass = default_program ? program_2d_normal_pass : 0;
    const GLuint texel = default_program ? program_2d_texel : 0;
    const GLuint tint = default_program ? program_2d_tint : 0;
    for (const GLuint p : {program, normal_pass, texel, tint}) {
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

void GLRenderer::set_overwrite_2d(bool on) {
    if (on == overwrite_2d) return;
    flush_2d();
    overwrite_2d = on;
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

void GLRenderer::submit_2d(PrimitiveType type, const Vertex2D* vertices, std::int32_t count, std::uint32_t texture) {
    if (vertices == nullptr || count <= 0 || !initialise_2d()) return;
    batch.submit_keeping_quads(type, vertices, count, run_state_2d(texture), [this] { flush_2d(); });
}

void GLRenderer::submit_2d_quads(const Quad2D* quads, std::int32_t count, std::uint32_t texture) {
    if (!initialise_2d()) return;
    batch.submit_quads(quads, count, run_state_2d(texture), [this] { flush_2d(); });
}

Vertex2D* GLRenderer::append_2d_triangles(std::int32_t count, std::uint32_t texture) {
    if (count <= 0 || !initialise_2d()) return nullptr;
    return batch.append_triangles(count, run_state_2d(texture), [this] { flush_2d(); });
}

RunState GLRenderer::run_state_2d(std::uint32_t texture) const {
    RunState state;
    state.texture = texture != 0 ? texture : white_texture;
    return state;
}

bool GLRenderer::is_default_2d_program(std::uint32_t program) const {
    return program != 0 && (program == program_2d || program == program_2d_normal_pass || program == program_2d_texel ||
                            program == program_2d_tint);
}

// A negative vertex alpha marks a vertex of the normal-map pass. Only a batch
// holding one is drawn with the program that branches on it: the branch costs
// a software rasteriser on every fragment. A batch whose vertices are all
// opaque white (untinted sprites, glyphs in white) is drawn with the texel
// alone, which is the same picture with one varying fewer; a batch of one
// other colour (text in one ink) with the texel times that colour as a
// uniform, for the same reason.
void GLRenderer::pick_default_2d_program() {
    if (!is_default_2d_program(current_program)) return;
    // A batch of one colour (in 0..1, so no vertex of the normal-map pass) is
    // told apart in one pass over it; only a batch of several needs the other.
    gl::Tint tint{};
    const bool one_colour = gl::one_colour(batch.vertices(), batch.quads(), tint);
    const Shading2D shading = !one_colour                ? shading_2d(batch.vertices(), batch.quads())
                              : tint == gl::opaque_white ? Shading2D::Texel
                                                         : Shading2D::Modulate;
    const bool tinted = one_colour && shading == Shading2D::Modulate && tint_location >= 0;
    const GLuint program = shading == Shading2D::ByVertexAlpha ? program_2d_normal_pass
                           : shading == Shading2D::Texel       ? program_2d_texel
                           : tinted                            ? program_2d_tint
                                                               : program_2d;
    if (tinted) {
        const gl::Tint uniform = gl::tint_uniform(tint);
        glProgramUniform4f(program_2d_tint, tint_location, uniform[0], uniform[1], uniform[2], uniform[3]);
    }
    // Not use_program: that would draw the batch this choice is for.
    if (program == current_program) return;
    glUseProgram(program);
    current_program = program;
}

void GLRenderer::flush_2d() {
    flush_gathered_meshes();
    if (batch.empty() || !initialise_2d()) return;
    screen.bind_colour_only();
    if (screen.bound_for_drawing()) screen_quads += batch.quads().size() + batch.vertices().size() / quad_list_vertices;
    pick_default_2d_program();
    if (clip.enabled) apply_clip_scissor();
    glActiveTexture(GL_TEXTURE0);
    if (overwrite_2d) glDisable(GL_BLEND);
    const bool crop = may_crop_quads();
    for (const BatchRun& run : batch.runs()) {
        glBindTexture(GL_TEXTURE_2D, run.state.texture);
        if (run.quads) {
            draw_quad_run(run, crop);
        } else {
            draw_vertex_run(run, crop);
        }
    }
    if (overwrite_2d) glEnable(GL_BLEND);
    batch.clear();
}

bool GLRenderer::may_crop_quads() const {
    if (overwrite_2d || !is_default_2d_program(current_program) || current_program == program_2d_normal_pass) {
        return false;
    }
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const float offset_x = screen_offset_x(), offset_y = screen_offset_y();
    return viewport[2] == logical_width && viewport[3] == logical_height && offset_x == std::floor(offset_x) &&
           offset_y == std::floor(offset_y);
}

const TexelCoverage* GLRenderer::coverage_of(std::uint32_t texture) const {
    const auto found = texel_coverage.find(texture);
    return found != texel_coverage.end() ? &found->second : nullptr;
}

// The texel and tint programs read no vertex colour: their corners go without.
QuadColour GLRenderer::quad_colour() const {
    const bool read = current_program != program_2d_texel && current_program != program_2d_tint;
    return read ? QuadColour::PerVertex : QuadColour::None;
}

// Quads go to the driver compact; user programs get the colours unrounded.
void GLRenderer::draw_vertex_run(const BatchRun& run, bool crop) {
    const Vertex2D* vertices = batch.vertices().data() + run.first;
    const TexelCoverage* coverage = crop ? coverage_of(run.state.texture) : nullptr;
    const bool drawn_as_quads = run.primitive == PrimitiveType::Triangles && is_default_2d_program(current_program) &&
                                quad_upload.draw(vertices, run.count, flushed_run_quads, quad_colour(), coverage);
    if (!drawn_as_quads) draw_full_vertices(vertices, run.count, draw_mode(run.primitive));
}

void GLRenderer::draw_quad_run(const BatchRun& run, bool crop) {
    const Quad2D* quads = batch.quads().data() + run.first;
    const TexelCoverage* coverage = crop ? coverage_of(run.state.texture) : nullptr;
    if (is_default_2d_program(current_program) &&
        quad_upload.draw(quads, run.count, flushed_run_quads, quad_colour(), coverage)) {
        return;
    }
    const std::size_t count = run.count * quad_list_vertices;
    expanded_quads.resize(count);
    for (std::size_t i = 0; i < run.count; ++i) write_quad_triangles(quads[i], &expanded_quads[i * quad_list_vertices]);
    draw_full_vertices(expanded_quads.data(), count, GL_TRIANGLES);
}

void GLRenderer::draw_full_vertices(const Vertex2D* vertices, std::size_t count, GLenum mode) {
    glBindVertexArray(vertex_array_2d);
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_2d);
    if (gl::allocate_buffer(GL_ARRAY_BUFFER, count * sizeof(Vertex2D), vertices, GL_DYNAMIC_DRAW, "2D vertex")) {
        draw_batch_in_flushed_runs(mode, count);
    }
    glBindVertexArray(0);
}

// A long run of the batch is drawn in pieces of flushed_run_vertices, each
// handed to the device as soon as it is recorded: the device draws one piece
// while the driver still prepares the next (a software rasteriser otherwise
// waits for the driver's vertex work on the whole run). A run of one piece is
// flushed with the frame, as before.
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
    const GLint vx = viewport[0], vy = viewport[1], vh = viewport[3];
    const PixelRect rect =
        clip_to_pixels(clip, screen_offset_x(), screen_offset_y(), {logical_width, logical_height}, {viewport[2], vh});
    // GL counts scissor rows from the bottom of the viewport.
    glEnable(GL_SCISSOR_TEST);
    glScissor(vx + rect.left, vy + vh - (rect.top + rect.height), rect.width, rect.height);
}

void GLRenderer::set_clip_rect_2d(const ClipRect2D& rect) {
    flush_2d();
    clip = rect;
    if (!clip.enabled) glDisable(GL_SCISSOR_TEST);
}
