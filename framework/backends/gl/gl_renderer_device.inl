// GLRenderer: window set-up, context, presentation and shutdown.
// Included by gl_renderer.cpp inside its anonymous namespace.

void GLRenderer::configure_window() {
    context.configure_window_attributes();
}

std::uint32_t GLRenderer::window_flags() const {
    return gl_window_flags;
}

bool GLRenderer::initialise(SDL_Window* window, std::string& error) {
    context_was_refused = !context.initialise(window, error);
    if (context_was_refused) return false;
    // Every display draws 2D: a program that cannot be made fails the
    // display at once, naming why, rather than every draw in silence.
    if (!initialise_2d()) {
        error = message_2d;
        return false;
    }
    create_screen();
    return true;
}

void GLRenderer::create_screen() {
    GLsizei width = 0;
    GLsizei height = 0;
    SDL_GL_GetDrawableSize(context.window, &width, &height);
    // Without it the window stays the screen, with its own depth and stencil.
    screen.create(width, height);
}

void GLRenderer::shutdown() {
    // Every GL object below was made with the context; after a failed
    // initialise none exists, so nothing here reaches an unloaded entry point.
    shutdown_2d();
    shutdown_3d();
    depth_renderbuffers.clear();
    multisample_targets.clear();
    textures.clear();
    mipmapped_textures.clear();
    render_target_textures.clear();
    flat_normal_textures.clear();
    plain_textures.clear();
    window_order_textures.clear();
    texel_coverage.clear();
    target_stack.clear();
    screen.destroy();
    context.shutdown();
}

bool GLRenderer::resize(std::int32_t width, std::int32_t height, std::string& error) {
    if (!context.resize(width, height, error)) return false;
    GLsizei drawable_width = 0;
    GLsizei drawable_height = 0;
    SDL_GL_GetDrawableSize(context.window, &drawable_width, &drawable_height);
    screen.resize(drawable_width, drawable_height);
    return true;
}

bool GLRenderer::device_refused() const {
    return context_was_refused;
}

bool GLRenderer::set_vsync(bool on) {
    return context.set_vsync(on);
}

bool GLRenderer::vsync_active() const {
    return context.vsync_active();
}

void GLRenderer::present() {
    flush_2d();
    screen.copy_to_window();
    context.present();
    screen.use_offscreen(screen_quads >= gl::offscreen_screen_quads);
    screen_quads = 0;
}

void GLRenderer::wait_idle() {
    flush_2d();
    if (context.is_valid()) glFinish();
}

bool GLRenderer::begin_frame(std::string&) {
    return true;
}

bool GLRenderer::end_frame(std::string&) {
    present();
    return true;
}

void* GLRenderer::native_context() const {
    return context.context;
}
