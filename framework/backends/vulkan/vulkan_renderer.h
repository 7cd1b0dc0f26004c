#pragma once
// The Vulkan 1.3 implementation of the abstract renderer.
//
// Supports:
//  - RGBA8 and BC1/BC3/BC7 textures with CPU mip chains, texture arrays, their
//    read-back;
//  - render targets and multisampled 3D render targets with resolve, nesting
//    and read-back, and reads of the window (opaque; between frames the
//    picture last shown);
//  - the 2D batch with every blend mode and the scissor clip, quads drawn
//    indexed as their compact corners;
//  - user GLSL programs (compiled by the external glslangValidator), SPIR-V
//    modules, compute programs with storage buffers and storage images, and
//    the built-in effects, tiled lighting and bloom passes (which overwrite
//    where the front end allows it);
//  - meshes, instance buffers, mesh, instanced, terrain and sky draws with
//    pipelines specialised per set of shading features, warm-up and the count
//    of pipelines made, and parallel recording of long runs of mesh draws;
//  - vertical sync, and its device layer through vulkan_context (for the
//    tests).
// Leaves to the defaults (core/renderer.h):
//  - the GUI hooks.
// Where each section lives, in the renderer's order (the class and its state
// are in vulkan_renderer.cpp, which includes the sections):
//  - device and frames: vulkan_renderer_device.inl;
//  - textures: vulkan_renderer_textures.inl;
//  - render targets: vulkan_renderer_targets.inl;
//  - 2D batch: vulkan_renderer_2d.inl;
//  - programs: vulkan_renderer_programs.inl, with vulkan_user_programs.h and
//    vulkan_glsl_compiler.h;
//  - storage: vulkan_renderer_storage.inl;
//  - 3D draws and sky: vulkan_renderer_3d.inl, with vulkan_environment.h;
//  - built-in programs: vulkan_renderer_effects.inl, with
//    vulkan_builtin_effects.h and vulkan_effect_layouts.h.
// Underneath is the device layer, VulkanContext (vulkan_context.h), in
// sections of its own: vulkan_context.cpp (instance, device, swapchain),
// vulkan_frames.cpp, vulkan_screen_image.cpp, vulkan_raster_breaks.cpp,
// vulkan_memory.cpp, vulkan_uploads.cpp, vulkan_descriptors.cpp,
// vulkan_pipelines.cpp (on vulkan_pipeline_description.h), vulkan_compute.cpp
// and vulkan_mesh_recording.cpp.
// Helpers shared with the other back ends are in backends/shared.

#include "core/renderer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ov::detail {

// The Vulkan renderer, constructed without device work (its initialise makes
// the instance, device and swapchain); null while this build has no Vulkan
// back end. Main thread.
std::unique_ptr<Renderer> create_vulkan_renderer();

// What the tests read inside a Vulkan renderer: why its last operation
// without an error argument failed, the current program, and a built-in
// program's parameter block. Empty or 0 for any other renderer.
struct VulkanRendererProbe {
    static const std::string& last_error(const Renderer& renderer);
    static std::uint32_t current_program(const Renderer& renderer);
    static std::vector<std::byte> effect_parameters(const Renderer& renderer, std::uint32_t id);
};

} // namespace ov::detail
