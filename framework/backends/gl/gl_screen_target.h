#pragma once
// The screen the OpenGL back end draws: an offscreen colour buffer the size of
// the window's drawable, copied to the window when a frame is presented.
// A software rasteriser draws a 2D quad as one rectangle, without edge tests
// and triangle setup, only into a framebuffer without depth or stencil, so
// the screen has two framebuffers on the one colour buffer: one with colour
// alone for 2D, and one that adds depth and stencil for what is depth-tested
// on the screen (made on first use). Switching between them copies nothing.
// The copy to the window costs a copy of the frame's rows (a full-window draw
// where the driver cannot store the rows as the window does), so frames that
// draw few quads on the screen draw into the window itself (which has depth
// and stencil of its own); which one the next frame uses is chosen as a frame
// is presented. When the offscreen colour cannot be made, the window is
// always the screen. Main thread (GL calls need the context).

#include <GL/glew.h>

#include <cstddef>

namespace ov::detail::gl {

// Quads a frame draws on the screen from which the next frame draws
// offscreen: about where llvmpipe's rectangles save what copying the window's
// rows costs (0.1 to 0.5 ms a frame on the drawing thread at 640 x 480 to
// 960 x 720).
inline constexpr std::size_t offscreen_screen_quads = 500;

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
    GLuint framebuffer() const { return offscreen ? colour_framebuffer : 0; }
    // Whether the screen is bound for drawing.
    bool bound_for_drawing() const;
    // What stands now for `framebuffer`, saved before the screen may have
    // moved between the window and offscreen (a render target open across a
    // present): the screen's framebuffer of the same kind, or `framebuffer`
    // itself when it is none of the screen's.
    GLuint now_for(GLuint framebuffer) const;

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

    // Copies the colour to the window's back buffer while it is the screen.
    void copy_to_window() const;
    // After a frame is presented: the next frame draws offscreen or into the
    // window, which is bound in place of the other when that was bound (its
    // picture is the next frame's to draw).
    void use_offscreen(bool on);

    // Follows the window's new drawable size: the colour becomes clear black,
    // depth the far plane, as nothing has been drawn at the new size yet.
    void resize(GLsizei width, GLsizei height);

private:
    // Whether `framebuffer` is either of the screen's framebuffers.
    bool is_screen(GLuint framebuffer) const;
    void bind_depth_framebuffer(bool make);
    bool make_depth();
    void clear_new_contents() const;

    GLuint colour_framebuffer = 0;
    GLuint depth_framebuffer = 0;
    GLuint colour = 0;        // a texture
    GLuint depth_stencil = 0; // a renderbuffer
    GLsizei width = 0;
    GLsizei height = 0;
    bool offscreen = false; // the colour above is the screen, not the window
};

} // namespace ov::detail::gl
