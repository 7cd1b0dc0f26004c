// The offscreen screen: one colour buffer, a colour-only framebuffer on it and
// one with depth and stencil.

#include "backends/gl/gl_screen_target.h"

#include "backends/gl/gl_allocation.h"
#include "backends/gl/gl_state_guards.h"

#include <cstdint>

namespace ov::detail::gl {
namespace {

// As the window's: 24-bit depth, 8-bit stencil.
constexpr GLenum depth_stencil_format = GL_DEPTH24_STENCIL8;

// Bytes of a width x height image of four-byte texels, for the messages.
std::uint64_t texel_bytes(GLsizei width, GLsizei height) {
    constexpr std::uint64_t texel = 4;
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * texel;
}

bool allocate(GLuint renderbuffer, GLenum format, GLsizei width, GLsizei height) {
    const RenderbufferBinding saved;
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    begin_allocation();
    glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
    return allocation_succeeded("screen depth-buffer", texel_bytes(width, height));
}

// The colour is stored as the window's, blue first: llvmpipe draws 2D quads as
// rectangles only into colour stored so. Mesa stores an image of an unsized
// format in the layout of its first upload, hence GL_RGBA (not GL_RGBA8,
// which it stores red first) and an empty upload laid out blue first. It has
// alpha even where the window has none: nothing blends with the destination's
// alpha, and read-backs of the screen are made opaque.
bool allocate_colour(GLuint texture, GLsizei width, GLsizei height) {
    const ActiveUnitZero unit;
    const TextureBinding saved(GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D);
    const UnboundBuffer unpack(GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_UNPACK_BUFFER_BINDING);
    glBindTexture(GL_TEXTURE_2D, texture);
    // One level, known before the image is made: it is allocated without mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    begin_allocation();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    return allocation_succeeded("screen colour", texel_bytes(width, height));
}

// A framebuffer of `colour` and, when non-zero, `depth_stencil`; 0 when the
// driver refuses it. Leaves it bound.
// Its rows are stored top row first where the driver can, as the window's
// are: the copy to the window then moves rows as they are, where rows stored
// the other way up make the driver copy by drawing. The driver keeps every
// coordinate (viewport, scissor, gl_FragCoord, read-backs) as for any
// framebuffer, as it does for the window's.
GLuint make_framebuffer(GLuint colour, GLuint depth_stencil) {
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    if (framebuffer == 0) return 0;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    if (GLEW_MESA_framebuffer_flip_y) glFramebufferParameteri(GL_FRAMEBUFFER, GL_FRAMEBUFFER_FLIP_Y_MESA, GL_TRUE);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    if (depth_stencil != 0) {
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_stencil);
    }
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) return framebuffer;
    glDeleteFramebuffers(1, &framebuffer);
    return 0;
}

// Clears `bits` of `framebuffer` to black, the far plane and stencil 0,
// whatever the clip, masks and clear values; all of them stay as they were.
void clear_fresh(GLuint framebuffer, GLbitfield bits) {
    const FramebufferBindings saved_bindings;
    const WholeClearState saved_state;
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glClearStencil(0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glClear(bits);
}

bool draw_binding_is(GLuint framebuffer) {
    return framebuffer != 0 && static_cast<GLuint>(get_integer(GL_DRAW_FRAMEBUFFER_BINDING)) == framebuffer;
}

} // namespace

bool ScreenTarget::create(GLsizei w, GLsizei h) {
    if (colour_framebuffer != 0) return true;
    if (w <= 0 || h <= 0) return false;
    glGenTextures(1, &colour);
    if (colour == 0) return false;
    if (!allocate_colour(colour, w, h)) {
        destroy();
        return false;
    }
    {
        const FramebufferBindings saved;
        colour_framebuffer = make_framebuffer(colour, 0);
    }
    if (colour_framebuffer == 0) {
        destroy();
        return false;
    }
    width = w;
    height = h;
    offscreen = true;
    clear_new_contents();
    glBindFramebuffer(GL_FRAMEBUFFER, colour_framebuffer);
    return true;
}

void ScreenTarget::destroy() {
    // Deleting a framebuffer that is bound binds the window in its place.
    if (colour_framebuffer != 0) glDeleteFramebuffers(1, &colour_framebuffer);
    if (depth_framebuffer != 0) glDeleteFramebuffers(1, &depth_framebuffer);
    if (colour != 0) glDeleteTextures(1, &colour);
    if (depth_stencil != 0) glDeleteRenderbuffers(1, &depth_stencil);
    colour_framebuffer = 0;
    depth_framebuffer = 0;
    colour = 0;
    depth_stencil = 0;
    width = 0;
    height = 0;
    offscreen = false;
}

bool ScreenTarget::make_depth() {
    glGenRenderbuffers(1, &depth_stencil);
    if (depth_stencil == 0) return false;
    if (!allocate(depth_stencil, depth_stencil_format, width, height)) {
        glDeleteRenderbuffers(1, &depth_stencil);
        depth_stencil = 0;
        return false;
    }
    {
        const FramebufferBindings saved;
        depth_framebuffer = make_framebuffer(colour, depth_stencil);
    }
    if (depth_framebuffer == 0) {
        glDeleteRenderbuffers(1, &depth_stencil);
        depth_stencil = 0;
        return false;
    }
    clear_fresh(depth_framebuffer, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    return true;
}

void ScreenTarget::bind_depth_framebuffer(bool make) {
    if (!draw_binding_is(colour_framebuffer)) return;
    if (depth_framebuffer == 0 && (!make || !make_depth())) return;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, depth_framebuffer);
}

void ScreenTarget::bind_colour_only() const {
    if (draw_binding_is(depth_framebuffer)) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, colour_framebuffer);
}

bool ScreenTarget::is_screen(GLuint framebuffer) const {
    return offscreen ? framebuffer == colour_framebuffer || framebuffer == depth_framebuffer : framebuffer == 0;
}

GLuint ScreenTarget::now_for(GLuint framebuffer) const {
    const bool depth = depth_framebuffer != 0 && framebuffer == depth_framebuffer;
    const bool screen = framebuffer == 0 || depth || (colour_framebuffer != 0 && framebuffer == colour_framebuffer);
    if (!screen) return framebuffer;
    if (!offscreen) return 0;
    return depth ? depth_framebuffer : colour_framebuffer;
}

bool ScreenTarget::bound_for_drawing() const {
    return is_screen(static_cast<GLuint>(get_integer(GL_DRAW_FRAMEBUFFER_BINDING)));
}

void ScreenTarget::use_offscreen(bool on) {
    if (colour_framebuffer == 0 || on == offscreen) return;
    const bool was_bound = bound_for_drawing();
    const bool read_was_bound = is_screen(static_cast<GLuint>(get_integer(GL_READ_FRAMEBUFFER_BINDING)));
    offscreen = on;
    if (was_bound) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer());
    if (read_was_bound) glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer());
}

void ScreenTarget::copy_to_window() const {
    if (!offscreen) return;
    const FramebufferBindings saved;
    // The blit is clipped by the scissor; a 2D clip must not crop the frame.
    const bool scissor_was_on = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, colour_framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (scissor_was_on) glEnable(GL_SCISSOR_TEST);
}

void ScreenTarget::resize(GLsizei w, GLsizei h) {
    if (colour_framebuffer == 0 || w <= 0 || h <= 0 || (w == width && h == height)) return;
    allocate_colour(colour, w, h);
    if (depth_stencil != 0) allocate(depth_stencil, depth_stencil_format, w, h);
    width = w;
    height = h;
    clear_new_contents();
}

void ScreenTarget::clear_new_contents() const {
    if (depth_framebuffer != 0) {
        clear_fresh(depth_framebuffer, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    } else {
        clear_fresh(colour_framebuffer, GL_COLOR_BUFFER_BIT);
    }
}

} // namespace ov::detail::gl
