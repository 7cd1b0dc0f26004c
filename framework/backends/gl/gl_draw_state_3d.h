/*
 * Works as a scope guard around a 3D draw: the constructor queries GL and the destructor writes
 * the values back. The texture targets passed in steer both halves, so a unit with target 0 is
 * neither read nor restored. The same context must be current at both ends, and nested guards must
 * end in reverse order, or an outer state is overwritten by an inner one.
 */
#pragma once
// The GL state a 3D draw changes, saved on construction and put back on
// destruction, so that 3D draws and the 2D batch mix freely in one target.
// Main thread only.

#include "backends/gl/gl_state_guards.h"

#include <GL/glew.h>

#include <array>

namespace ov::detail::gl {

// Texture units a 3D draw may bind (mesh path: colour, normal map,
// metallic-roughness, shadow map, local shadow atlas).
inline constexpr int draw_texture_units = 5;

// Covers only what its fields list. The framebuffer, viewport, scissor and blend equation, for
// example, stay as the draw leaves them.
class SavedDrawState3D {
public:
    // `texture_targets[u]` is the binding point saved on unit u (0: none).
    explicit SavedDrawState3D(const std::array<GLenum, draw_texture_units>& texture_targets)
        : targets(texture_targets) {
        program = get_integer(GL_CURRENT_PROGRAM);
        vertex_array = get_integer(GL_VERTEX_ARRAY_BINDING);
        depth_func = get_integer(GL_DEPTH_FUNC);
        GLboolean mask = GL_TRUE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
        depth_mask = mask;
        cull_mode = get_integer(GL_CULL_FACE_MODE);
        front_face = get_integer(GL_FRONT_FACE);
        blend_src_rgb = get_integer(GL_BLEND_SRC_RGB);
        blend_dst_rgb = get_integer(GL_BLEND_DST_RGB);
        blend_src_alpha = get_integer(GL_BLEND_SRC_ALPHA);
        blend_dst_alpha = get_integer(GL_BLEND_DST_ALPHA);
        depth_test = glIsEnabled(GL_DEPTH_TEST);
        blend = glIsEnabled(GL_BLEND);
        cull = glIsEnabled(GL_CULL_FACE);
        // Read before the loop, which switches units itself. The value is the enum, GL_TEXTURE0
        // plus the index, so it goes back to glActiveTexture() unchanged.
        active_unit = get_integer(GL_ACTIVE_TEXTURE);
        for (int unit = 0; unit < draw_texture_units; ++unit) {
            if (targets[unit] == 0) continue;
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            textures[unit] = get_integer(binding_query(targets[unit]));
        }
        // Undoes the loop's switching, so construction leaves the GL state as it was.
        glActiveTexture(static_cast<GLenum>(active_unit));
    }

    ~SavedDrawState3D() {
        glBindVertexArray(static_cast<GLuint>(vertex_array));
        glUseProgram(static_cast<GLuint>(program));
        glDepthFunc(static_cast<GLenum>(depth_func));
        glDepthMask(depth_mask);
        glBlendFuncSeparate(static_cast<GLenum>(blend_src_rgb), static_cast<GLenum>(blend_dst_rgb),
                            static_cast<GLenum>(blend_src_alpha), static_cast<GLenum>(blend_dst_alpha));
        set_enabled(GL_BLEND, blend);
        glCullFace(static_cast<GLenum>(cull_mode));
        glFrontFace(static_cast<GLenum>(front_face));
        set_enabled(GL_CULL_FACE, cull);
        set_enabled(GL_DEPTH_TEST, depth_test);
        for (int unit = 0; unit < draw_texture_units; ++unit) {
            if (targets[unit] == 0) continue;
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            // A saved name of 0 unbinds whatever the draw had bound to this target.
            glBindTexture(targets[unit], static_cast<GLuint>(textures[unit]));
        }
        // Has to follow the loop, which leaves the last restored unit active.
        glActiveTexture(static_cast<GLenum>(active_unit));
    }

    SavedDrawState3D(const SavedDrawState3D&) = delete;
    SavedDrawState3D& operator=(const SavedDrawState3D&) = delete;

private:
    // Knows two targets: anything but GL_TEXTURE_2D_ARRAY is queried as GL_TEXTURE_2D. Another
    // kind, such as a cube map, needs its own case here, or the wrong name would be saved.
    static GLenum binding_query(GLenum target) {
        return target == GL_TEXTURE_2D_ARRAY ? GL_TEXTURE_BINDING_2D_ARRAY : GL_TEXTURE_BINDING_2D;
    }
    static void set_enabled(GLenum capability, GLboolean on) {
        if (on) {
            glEnable(capability);
        } else {
            glDisable(capability);
        }
    }

    std::array<GLenum, draw_texture_units> targets;
    // Entries for units with target 0 stay 0 and are not used.
    std::array<GLint, draw_texture_units> textures{};
    GLint program = 0;
    GLint vertex_array = 0;
    GLint depth_func = GL_LESS;
    GLboolean depth_mask = GL_TRUE;
    GLint cull_mode = GL_BACK;
    GLint front_face = GL_CCW;
    GLint blend_src_rgb = GL_ONE;
    GLint blend_dst_rgb = GL_ZERO;
    GLint blend_src_alpha = GL_ONE;
    GLint blend_dst_alpha = GL_ZERO;
    GLboolean depth_test = GL_FALSE;
    GLboolean blend = GL_FALSE;
    GLboolean cull = GL_FALSE;
    GLint active_unit = GL_TEXTURE0;
};

} // namespace ov::detail::gl
