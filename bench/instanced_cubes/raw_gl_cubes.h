#pragma once
// The minimal hand-written OpenGL program, in the framework's context: one
// multisampled framebuffer resolved into a texture, one instanced draw with a
// plain lit shader, the instances uploaded each frame as the framework does,
// glFinish at the end.

#include "cube_drawer.h"

#include <GL/glew.h>

namespace instanced_cubes {

class RawGlCubes final : public CubeDrawer {
public:
    RawGlCubes() = default;
    RawGlCubes(const RawGlCubes&) = delete;
    RawGlCubes& operator=(const RawGlCubes&) = delete;
    ~RawGlCubes() override;

    // Needs the OpenGL display open; false with the reason on stderr.
    bool create(const CubeGeometry& cube);
    bool draw_frame(const CubeSet& set) override;

private:
    GLuint program_ = 0;
    GLuint msaa_fbo_ = 0, colour_ = 0, depth_ = 0;
    GLuint resolve_fbo_ = 0, resolve_texture_ = 0;
    GLuint vertex_array_ = 0, vertices_ = 0, indices_ = 0, instances_ = 0;
    GLsizei index_count_ = 0;
};

} // namespace instanced_cubes
