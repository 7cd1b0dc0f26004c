#pragma once
// A real OpenGL renderer on a hidden Xvfb window for each test (see
// renderer_test.h), plus GL state queries.

#include "backends/gl/gl_renderer.h"
#include "renderer_test.h"

#include <GL/glew.h>

namespace ov::test {

inline GLint gl_integer(GLenum query) {
    GLint value = 0;
    glGetIntegerv(query, &value);
    return value;
}

class GLRendererTest : public RendererTest {
protected:
    std::unique_ptr<detail::Renderer> make_renderer() override { return detail::create_gl_renderer(); }

    // Bytes of the buffer bound to `target` (the 2D batch leaves its vertex
    // buffer bound to GL_ARRAY_BUFFER, so this is 32 x the last draw's count,
    // or 80 x its quads when they went to the driver compact).
    static GLint64 bound_buffer_size(GLenum target) {
        GLint64 size = 0;
        glGetBufferParameteri64v(target, GL_BUFFER_SIZE, &size);
        return size;
    }
};

} // namespace ov::test
