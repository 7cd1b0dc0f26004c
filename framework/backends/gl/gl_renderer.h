#pragma once
// The OpenGL 4.3 core-profile implementation of the abstract renderer.
//
// Supports:
//  - RGBA8 and BC1/BC3/BC7 textures, texture arrays, their read-back;
//  - 2D render targets, multisampled 3D render targets with resolve, nesting
//    and read-back, and reads of the window;
//  - the 2D batch with every blend mode, the scissor clip and overwrite, quads
//    cut to their covered texels and drawn indexed;
//  - GLSL programs and compute, storage buffers, texture and image units;
//  - meshes, instance buffers, mesh, instanced, terrain and sky draws with a
//    program variant per set of shading features, and the 3D clear;
//  - vertical sync.
// Leaves to the defaults (core/renderer.h):
//  - the Vulkan context and the GUI hooks;
//  - the count of pipelines made and parallel recording; the warm-up only
//    reads the 3D programs' files, which are built per variant on first use.
// Where each section lives, in the renderer's order (the class and its state
// are in gl_renderer.cpp, which includes the sections):
//  - device and frames: gl_renderer_device.inl, on gl_context.h (the context)
//    and gl_screen_target.h (the offscreen screen);
//  - textures: gl_renderer_textures.inl;
//  - render targets: gl_renderer_targets.inl;
//  - 2D batch: gl_renderer_2d.inl, with gl_quad_upload.h and gl_batch_tint.h;
//  - programs: gl_renderer_programs.inl, with gl_program_build.h;
//  - storage: gl_renderer_storage.inl;
//  - 3D draws: gl_renderer_3d.inl, with gl_programs_3d.h, gl_mesh_batch.h and
//    gl_draw_state_3d.h;
//  - sky: gl_renderer_sky.inl.
// Helpers shared with the other back ends are in backends/shared.

#include "core/renderer.h"

#include <cstdint>
#include <memory>

namespace ov::detail {

// A newly constructed OpenGL renderer; all context work happens in its
// initialise. Main thread.
std::unique_ptr<Renderer> create_gl_renderer();

// What the tests read inside an OpenGL renderer: the program it holds
// current, 0 when none or for any other renderer. The rest of its state the
// tests read through GL itself.
struct GLRendererProbe {
    static std::uint32_t current_program(const Renderer& renderer);
};

} // namespace ov::detail
