#pragma once
// The screen the OpenGL back end draws: an offscreen colour buffer the size of
// the window's drawable, copied to the window when a frame is presented.
// A software rasteriser draws a 2D quad as one rectangle, without edge tests
// and triangle setup, only into a framebuffer without depth or stencil, so
// the screen has two framebuffers on the one colour buffer: one with colour
// alone for 2D, and one that adds depth and stencil for what is depth-tested
// on the screen (made on first use). Switching between them copies nothing.
// When the offscreen colour cannot be made, the window itself is the screen.
// Main thread (GL calls need the context).

#include <GL/glew.h>

namespace ov::detail::gl {

class ScreenTarget {
public:
    ScreenTarget() = default;
    ScreenTarget(const ScreenTarget&) = delete;
    ScreenTarget& operator=(const ScreenTarget&) = delete;
    ~ScreenTarget() = default; // destroy() runs while the context is current

    // Makes the colour buffer at `width` x `height` pixels and binds its
    // colour-only framebuffer. False, with the window left as the screen,
    // when the driver refuses it.
    bool create(GLsizei width, GLsizei height);
    void destroy();

    // The framebuffer that stands for the window in 2D drawing, read-backs
    // and returns from render targets: 0 when the window is the screen.
    GLuint framebuffer() const { return colour_framebuffer; }

    // Before depth- or stencil-tested drawing: when the screen's colour-only
    // framebuffer is bound for drawing, binds the one with depth and stencil,
    // making it on first use (depth at the far plane, stencil 0).
    void bind_depth() { bind_depth_framebuffer(true); }
    // The same, but only once it exists: for clears, which need not give the
    // screen depth (it starts cleared).
    void bind_depth_if_made() { bind_depth_framebuffer(false); }
    // Before 2D drawing: when the screen's framebuffer with depth is bound for
    // drawing, binds the colour-only one.
    void bind_colour_only() const;

    // Copies the colour to the window's back buffer.
    void copy_to_window() const;

    // Follows the window's new drawable size: the colour becomes clear black,
    // depth the far plane, as nothing has been drawn at the new size yet.
    void resize(GLsizei width, GLsizei height);

private:
    void bind_depth_framebuffer(bool make);
    bool make_depth();
    void clear_new_contents() const;

    GLuint colour_framebuffer = 0;
    GLuint depth_framebuffer = 0;
    GLuint colour = 0;        // a texture
    GLuint depth_stencil = 0; // a renderbuffer
    GLsizei width = 0;
    GLsizei height = 0;
};

} // namespace ov::detail::gl
