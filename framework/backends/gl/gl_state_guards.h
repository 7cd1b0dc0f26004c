#pragma once
// Scoped saves of the GL state that texture, read-back and render-target
// operations disturb, so that callers and the 2D batch never see a changed
// binding. Declare the unit guard before a texture-binding guard: guards
// restore in reverse order, and a texture binding belongs to the active unit.
// Main thread only.

#include <GL/glew.h>

namespace ov::detail::gl {

inline GLint get_integer(GLenum query) {
    GLint value = 0;
    glGetIntegerv(query, &value);
    return value;
}

// Drops every pending error so that the next glGetError speaks only of the
// calls made after it.
inline void drain_errors() {
    while (glGetError() != GL_NO_ERROR) {}
}

// Makes texture unit 0 active for the scope.
class ActiveUnitZero {
public:
    ActiveUnitZero() : saved(get_integer(GL_ACTIVE_TEXTURE)) { glActiveTexture(GL_TEXTURE0); }
    ~ActiveUnitZero() { glActiveTexture(static_cast<GLenum>(saved)); }
    ActiveUnitZero(const ActiveUnitZero&) = delete;
    ActiveUnitZero& operator=(const ActiveUnitZero&) = delete;

private:
    GLint saved;
};

class TextureBinding {
public:
    TextureBinding(GLenum target, GLenum query) : target(target), saved(get_integer(query)) {}
    ~TextureBinding() { glBindTexture(target, static_cast<GLuint>(saved)); }
    TextureBinding(const TextureBinding&) = delete;
    TextureBinding& operator=(const TextureBinding&) = delete;

private:
    GLenum target;
    GLint saved;
};

// Saves a buffer binding and unbinds it for the scope (pixel transfers must
// not go through a pixel buffer someone left bound).
class UnboundBuffer {
public:
    UnboundBuffer(GLenum target, GLenum query) : target(target), saved(get_integer(query)) { glBindBuffer(target, 0); }
    ~UnboundBuffer() { glBindBuffer(target, static_cast<GLuint>(saved)); }
    UnboundBuffer(const UnboundBuffer&) = delete;
    UnboundBuffer& operator=(const UnboundBuffer&) = delete;

private:
    GLenum target;
    GLint saved;
};

// Saves the vertex array and array buffer bindings and puts them back, for
// set-up work that binds its own.
class SavedVertexBindings {
public:
    SavedVertexBindings()
        : vertex_array(get_integer(GL_VERTEX_ARRAY_BINDING)), array_buffer(get_integer(GL_ARRAY_BUFFER_BINDING)) {}
    ~SavedVertexBindings() {
        glBindVertexArray(static_cast<GLuint>(vertex_array));
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(array_buffer));
    }
    SavedVertexBindings(const SavedVertexBindings&) = delete;
    SavedVertexBindings& operator=(const SavedVertexBindings&) = delete;

private:
    GLint vertex_array;
    GLint array_buffer;
};

// Tightly packed rows for the scope: alignment 1, no row length, no skips.
class TightPixelStore {
public:
    explicit TightPixelStore(bool pack) : names(pack ? pack_names : unpack_names) {
        for (int i = 0; i < count; ++i) {
            saved[i] = get_integer(names[i]);
            glPixelStorei(names[i], tight[i]);
        }
    }
    ~TightPixelStore() {
        for (int i = 0; i < count; ++i) glPixelStorei(names[i], saved[i]);
    }
    TightPixelStore(const TightPixelStore&) = delete;
    TightPixelStore& operator=(const TightPixelStore&) = delete;

private:
    static constexpr int count = 4;
    static constexpr GLenum pack_names[count] = {GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS,
                                                 GL_PACK_SKIP_PIXELS};
    static constexpr GLenum unpack_names[count] = {GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS,
                                                   GL_UNPACK_SKIP_PIXELS};
    static constexpr GLint tight[count] = {1, 0, 0, 0};
    const GLenum* names;
    GLint saved[count] = {};
};

// Only the unpack alignment, for uploads whose rows are otherwise described.
class UnpackAlignmentOne {
public:
    UnpackAlignmentOne() : saved(get_integer(GL_UNPACK_ALIGNMENT)) { glPixelStorei(GL_UNPACK_ALIGNMENT, 1); }
    ~UnpackAlignmentOne() { glPixelStorei(GL_UNPACK_ALIGNMENT, saved); }
    UnpackAlignmentOne(const UnpackAlignmentOne&) = delete;
    UnpackAlignmentOne& operator=(const UnpackAlignmentOne&) = delete;

private:
    GLint saved;
};

// The draw and read framebuffer bindings.
class FramebufferBindings {
public:
    FramebufferBindings()
        : draw(get_integer(GL_DRAW_FRAMEBUFFER_BINDING)), read(get_integer(GL_READ_FRAMEBUFFER_BINDING)) {}
    ~FramebufferBindings() { restore(); }
    void restore() const {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    }
    FramebufferBindings(const FramebufferBindings&) = delete;
    FramebufferBindings& operator=(const FramebufferBindings&) = delete;

private:
    GLint draw;
    GLint read;
};

class RenderbufferBinding {
public:
    RenderbufferBinding() : saved(get_integer(GL_RENDERBUFFER_BINDING)) {}
    ~RenderbufferBinding() { glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(saved)); }
    RenderbufferBinding(const RenderbufferBinding&) = delete;
    RenderbufferBinding& operator=(const RenderbufferBinding&) = delete;

private:
    GLint saved;
};

// For a whole-buffer clear: the scissor off and every write mask open for the
// scope, with the clear values and masks restored after it.
class WholeClearState {
public:
    WholeClearState()
        : scissor_was_on(glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE), stencil(get_integer(GL_STENCIL_CLEAR_VALUE)),
          stencil_mask(get_integer(GL_STENCIL_WRITEMASK)) {
        glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
        glGetBooleanv(GL_COLOR_WRITEMASK, colour_mask);
        glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glStencilMask(~0u);
    }
    ~WholeClearState() {
        glClearColor(colour[0], colour[1], colour[2], colour[3]);
        glColorMask(colour_mask[0], colour_mask[1], colour_mask[2], colour_mask[3]);
        glClearDepth(depth);
        glDepthMask(depth_mask);
        glClearStencil(stencil);
        glStencilMask(static_cast<GLuint>(stencil_mask));
        if (scissor_was_on) glEnable(GL_SCISSOR_TEST);
    }
    WholeClearState(const WholeClearState&) = delete;
    WholeClearState& operator=(const WholeClearState&) = delete;

private:
    bool scissor_was_on;
    GLint stencil;
    GLint stencil_mask;
    GLfloat colour[4] = {};
    GLboolean colour_mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    GLfloat depth = 1.0f;
    GLboolean depth_mask = GL_TRUE;
};

} // namespace ov::detail::gl
