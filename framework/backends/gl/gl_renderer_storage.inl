// GLRenderer: storage buffers, texture units, image units and barriers.
// Included by gl_renderer.cpp inside its anonymous namespace.

GLint64 buffer_size(GLenum target) {
    GLint64 size = 0;
    glGetBufferParameteri64v(target, GL_BUFFER_SIZE, &size);
    return size;
}

// offset + bytes as a GL size, false when the range does not fit one.
bool range_end(std::uint64_t offset, std::uint64_t bytes, GLint64& end) {
    constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<GLsizeiptr>::max());
    if (offset > limit || bytes > limit - offset) return false;
    end = static_cast<GLint64>(offset + bytes);
    return true;
}

bool GLRenderer::create_storage_buffer(std::uint64_t bytes, std::uint32_t& id) {
    id = 0;
    GLint64 size = 0;
    if (!range_end(0, bytes, size)) return false;
    glGenBuffers(1, &id);
    if (id == 0) return false;
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, id);
    if (!gl::allocate_buffer(GL_SHADER_STORAGE_BUFFER, bytes, nullptr, GL_DYNAMIC_DRAW, "storage-buffer")) {
        glDeleteBuffers(1, &id);
        id = 0;
        return false;
    }
    return true;
}

void GLRenderer::destroy_storage_buffer(std::uint32_t id) {
    if (id != 0) glDeleteBuffers(1, &id);
}

bool GLRenderer::grow_storage_buffer(GLuint id, GLint64 size, GLint64 new_size) {
    const auto new_bytes = static_cast<std::uint64_t>(new_size);
    if (size == 0) {
        return gl::allocate_buffer(GL_SHADER_STORAGE_BUFFER, new_bytes, nullptr, GL_DYNAMIC_DRAW, "storage-buffer");
    }
    // GL cannot resize a store in place: park the old contents in a scratch
    // buffer, re-specify, and copy them back.
    const GLint saved_read = get_integer(GL_COPY_READ_BUFFER_BINDING);
    const GLint saved_write = get_integer(GL_COPY_WRITE_BUFFER_BINDING);
    GLuint scratch = 0;
    glGenBuffers(1, &scratch);
    if (scratch == 0) return false;
    glBindBuffer(GL_COPY_WRITE_BUFFER, scratch);
    bool grown = gl::allocate_buffer(GL_COPY_WRITE_BUFFER, static_cast<std::uint64_t>(size), nullptr, GL_STREAM_COPY,
                                     "storage-buffer");
    if (grown) {
        glBindBuffer(GL_COPY_READ_BUFFER, id);
        glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, static_cast<GLsizeiptr>(size));
        grown = gl::allocate_buffer(GL_SHADER_STORAGE_BUFFER, new_bytes, nullptr, GL_DYNAMIC_DRAW, "storage-buffer");
        if (grown) {
            glCopyBufferSubData(GL_COPY_WRITE_BUFFER, GL_SHADER_STORAGE_BUFFER, 0, 0, static_cast<GLsizeiptr>(size));
        }
    }
    glDeleteBuffers(1, &scratch);
    glBindBuffer(GL_COPY_READ_BUFFER, static_cast<GLuint>(saved_read));
    glBindBuffer(GL_COPY_WRITE_BUFFER, static_cast<GLuint>(saved_write));
    return grown;
}

bool GLRenderer::upload_storage_buffer(std::uint32_t id, std::uint64_t offset, std::uint64_t bytes, const void* data,
                                       bool keep_contents) {
    if (id == 0) return false;
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, id);
    if (data == nullptr && keep_contents) return true;
    GLint64 end = 0;
    if (!range_end(offset, bytes, end)) return false;

    // Written in place: queued compute work and other readers keep the store,
    // and an upload smaller than the buffer leaves the rest as it was.
    gl::drain_errors();
    const GLint64 size = buffer_size(GL_SHADER_STORAGE_BUFFER);
    if (end > size && !grow_storage_buffer(id, size, end)) return false;
    if (bytes > 0) {
        const auto gl_offset = static_cast<GLintptr>(offset);
        const auto gl_bytes = static_cast<GLsizeiptr>(bytes);
        if (data != nullptr) {
            glBufferSubData(GL_SHADER_STORAGE_BUFFER, gl_offset, gl_bytes, data);
        } else {
            glInvalidateBufferSubData(id, gl_offset, gl_bytes);
        }
    }
    return glGetError() == GL_NO_ERROR;
}

bool GLRenderer::readback_storage_buffer(std::uint32_t id, std::uint64_t offset, std::uint64_t bytes, void* out) {
    if (id == 0 || out == nullptr) return false;
    flush_2d();
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, id);
    GLint64 end = 0;
    if (!range_end(offset, bytes, end) || end > buffer_size(GL_SHADER_STORAGE_BUFFER)) return false;
    gl::drain_errors();
    glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes), out);
    return glGetError() == GL_NO_ERROR;
}

// The device's count of a kind of binding point.
std::uint32_t binding_points(GLenum limit) {
    return static_cast<std::uint32_t>(std::max(get_integer(limit), 0));
}

void GLRenderer::bind_storage_buffer(std::uint32_t slot, std::uint32_t buffer) {
    flush_2d();
    if (!binding_in_range("OpenGL", "storage-buffer", slot, binding_points(GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS))) {
        return;
    }
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, slot, buffer);
}

void GLRenderer::bind_texture_unit(std::uint32_t unit, std::uint32_t texture) {
    flush_2d();
    // Past the last unit glActiveTexture fails and the texture would replace
    // the active unit's.
    if (!binding_in_range("OpenGL", "texture-unit", unit, binding_points(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS))) {
        return;
    }
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
}

void GLRenderer::bind_storage_texture(std::uint32_t unit, std::uint32_t texture) {
    flush_2d();
    if (!binding_in_range("OpenGL", "image-unit", unit, binding_points(GL_MAX_IMAGE_UNITS))) return;
    if (glBindImageTexture != nullptr) {
        // A compute program may write it from now on: no upload tells its texels any more.
        plain_textures.erase(texture);
        if (window_order_textures.erase(texture) != 0) store_red_first(texture);
        texel_coverage.erase(texture);
        glBindImageTexture(unit, texture, 0, GL_FALSE, 0, GL_READ_WRITE, GL_RGBA8);
    }
}

void GLRenderer::storage_barrier() {
    flush_2d();
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
}
