// GLRenderer: 2D render targets, multisampled 3D render targets with their
// resolve, the render-target stack and read-backs. Included by gl_renderer.cpp
// inside its anonymous namespace.

bool GLRenderer::create_render_target(std::int32_t width, std::int32_t height, std::uint32_t& texture,
                                      std::uint32_t& target) {
    texture = 0;
    target = 0;
    gl::FramebufferBindings bindings;
    if (width <= 0 || height <= 0) return false;

    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.filter = TextureFilter::Linear;
    if (!create_texture(desc, texture)) return false;
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    if (framebuffer == 0) {
        destroy_texture(texture);
        texture = 0;
        return false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        destroy_texture(texture);
        texture = 0;
        glDeleteFramebuffers(1, &framebuffer);
        return false;
    }
    target = framebuffer;
    render_target_textures.insert(texture);
    return true;
}

void GLRenderer::destroy_render_target(std::uint32_t texture, std::uint32_t target) {
    flush_2d();
    if (target != 0) {
        glDeleteFramebuffers(1, &target);
        if (const auto ms = multisample_targets.find(target); ms != multisample_targets.end()) {
            glDeleteFramebuffers(1, &ms->second.framebuffer);
            glDeleteRenderbuffers(1, &ms->second.colour_renderbuffer);
            glDeleteRenderbuffers(1, &ms->second.depth_renderbuffer);
            multisample_targets.erase(ms);
        }
        if (const auto depth = depth_renderbuffers.find(target); depth != depth_renderbuffers.end()) {
            glDeleteRenderbuffers(1, &depth->second);
            depth_renderbuffers.erase(depth);
        }
    }
    if (texture != 0) destroy_texture(texture);
}

bool GLRenderer::create_render_target_3d(std::int32_t width, std::int32_t height, std::int32_t& samples,
                                         std::uint32_t& texture, std::uint32_t& target) {
    if (!create_render_target(width, height, texture, target)) return false;
    GLint max_samples = 1;
    glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
    samples = std::min(samples, max_samples);

    if (samples >= 2) {
        gl::FramebufferBindings bindings;
        gl::RenderbufferBinding renderbuffer_binding;
        MultisampleTarget ms;
        ms.samples = samples;
        glGenFramebuffers(1, &ms.framebuffer);
        glGenRenderbuffers(1, &ms.colour_renderbuffer);
        glGenRenderbuffers(1, &ms.depth_renderbuffer);
        bool complete = false;
        if (ms.framebuffer != 0 && ms.colour_renderbuffer != 0 && ms.depth_renderbuffer != 0) {
            glBindRenderbuffer(GL_RENDERBUFFER, ms.colour_renderbuffer);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
            glBindRenderbuffer(GL_RENDERBUFFER, ms.depth_renderbuffer);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, width, height);
            glBindRenderbuffer(GL_RENDERBUFFER, 0);
            glBindFramebuffer(GL_FRAMEBUFFER, ms.framebuffer);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, ms.colour_renderbuffer);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, ms.depth_renderbuffer);
            complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        }
        if (complete) {
            multisample_targets[target] = ms;
            return true;
        }
        // Deleting name 0 is ignored, so a partial set is released the same way.
        glDeleteFramebuffers(1, &ms.framebuffer);
        glDeleteRenderbuffers(1, &ms.colour_renderbuffer);
        glDeleteRenderbuffers(1, &ms.depth_renderbuffer);
        samples = 1;
    }

    GLuint depth = 0;
    bool complete = false;
    {
        gl::FramebufferBindings bindings;
        gl::RenderbufferBinding renderbuffer_binding;
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        gl::begin_allocation();
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
        constexpr std::uint64_t depth_bytes = 4; // a 24-bit depth texel as stored
        const bool allocated = gl::allocation_succeeded(
            "depth-buffer", static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * depth_bytes);
        glBindFramebuffer(GL_FRAMEBUFFER, target);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        complete = depth != 0 && allocated && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    if (complete) {
        depth_renderbuffers[target] = depth;
        return true;
    }
    glDeleteRenderbuffers(1, &depth);
    destroy_render_target(texture, target);
    texture = 0;
    target = 0;
    return false;
}

bool GLRenderer::begin_render_target(std::uint32_t target, std::int32_t width, std::int32_t height, std::string&) {
    if (target == 0 || width <= 0 || height <= 0) return false;
    flush_2d();

    SavedTarget saved;
    saved.draw_framebuffer = get_integer(GL_FRAMEBUFFER_BINDING);
    saved.read_framebuffer = get_integer(GL_READ_FRAMEBUFFER_BINDING);
    glGetIntegerv(GL_VIEWPORT, saved.viewport);
    GLuint framebuffer = target;
    if (const auto ms = multisample_targets.find(target); ms != multisample_targets.end()) {
        saved.resolve_framebuffer = target;
        saved.width = width;
        saved.height = height;
        framebuffer = ms->second.framebuffer;
    }
    target_stack.push_back(saved);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, width, height);
    return true;
}

bool GLRenderer::end_render_target(std::string&) {
    flush_2d();
    if (target_stack.empty()) {
        glBindFramebuffer(GL_FRAMEBUFFER, screen.framebuffer());
        return true;
    }
    const SavedTarget saved = target_stack.back();
    target_stack.pop_back();
    if (saved.resolve_framebuffer != 0) {
        if (const auto ms = multisample_targets.find(saved.resolve_framebuffer); ms != multisample_targets.end()) {
            // The blit is clipped by the scissor; an active 2D clip must not
            // leave part of the target unresolved.
            const bool scissor_was_on = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
            glDisable(GL_SCISSOR_TEST);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, ms->second.framebuffer);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, saved.resolve_framebuffer);
            glBlitFramebuffer(0, 0, saved.width, saved.height, 0, 0, saved.width, saved.height, GL_COLOR_BUFFER_BIT,
                              GL_NEAREST);
            if (scissor_was_on) glEnable(GL_SCISSOR_TEST);
        }
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, screen.now_for(static_cast<GLuint>(saved.draw_framebuffer)));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, screen.now_for(static_cast<GLuint>(saved.read_framebuffer)));
    glViewport(saved.viewport[0], saved.viewport[1], saved.viewport[2], saved.viewport[3]);
    return true;
}

bool GLRenderer::download_render_target(std::uint32_t target, std::int32_t width, std::int32_t height,
                                        std::uint8_t* out) {
    if (width <= 0 || height <= 0 || out == nullptr) return false;
    GLint first_row = 0;
    if (target == 0) {
        GLsizei window_width = 0;
        GLsizei window_height = 0;
        SDL_GL_GetDrawableSize(context.window, &window_width, &window_height);
        if (!screen_read_fits("OpenGL", width, height, window_width, window_height)) return false;
        // GL counts rows from the bottom: the window's top rows start here.
        first_row = window_height - height;
    }
    flush_2d();
    {
        const GLint saved_read = get_integer(GL_READ_FRAMEBUFFER_BINDING);
        gl::UnboundBuffer pack(GL_PIXEL_PACK_BUFFER, GL_PIXEL_PACK_BUFFER_BINDING);
        gl::TightPixelStore store(true);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target != 0 ? target : screen.framebuffer());
        glReadPixels(0, first_row, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(saved_read));
    }
    flip_rows(out, width, height);
    if (target == 0) make_opaque(out, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    return true;
}
