// GLRenderer: the sky, one full-screen triangle behind everything drawn.
// Included by gl_renderer.cpp inside its anonymous namespace.

constexpr GLsizei sky_triangle_vertices = 3;

bool GLRenderer::draw_sky(const SkyDrawParams& params) {
    if (!initialise_2d()) return false;
    if (!ensure_builtin_program(sky_program, sky_vertex_file, sky_fragment_file)) return false;
    // No attributes: the vertex shader places the triangle from gl_VertexID.
    if (sky_vertex_array == 0) glGenVertexArrays(1, &sky_vertex_array);
    if (sky_vertex_array == 0) return false;
    flush_2d();
    screen.bind_depth();

    const gl::SavedDrawState3D saved({0, 0, 0, 0, 0});
    // The triangle lies on the far plane, so LEQUAL keeps it behind anything
    // already drawn; it writes no depth.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);

    glUseProgram(sky_program);
    glUniform4fv(uniform_location(sky_program, "uSky"), sky_vector_count, &params.vectors[0].x);
    glBindVertexArray(sky_vertex_array);
    glDrawArrays(GL_TRIANGLES, 0, sky_triangle_vertices);
    return true;
}
