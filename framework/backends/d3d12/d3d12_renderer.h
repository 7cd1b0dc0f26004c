#pragma once
// The Direct3D 12 implementation of the abstract renderer.
//
// Supports:
//  - frames opened by the first recording operation and closed by present
//    (one frame in flight), the four descriptor heaps with persistent and
//    per-frame regions, the per-frame constant ring and transient
//    descriptors, objects retired until after the next present;
//  - RGBA8 textures with CPU-built mip chains and BC1/BC3/BC7 textures, their
//    upload and read-back;
//  - plain, depth and multisampled render targets with resolve and nesting,
//    and the read-back of the presented picture;
//  - clears of the back buffer and of render targets, 2D drawing through the
//    built-in 2D pipelines (batched, from a per-frame vertex ring) with the
//    scissor clip;
//  - user shader programs translated from GLSL, compute dispatches, storage
//    buffers with offset uploads and read-back, the binding arrays and the
//    unordered-access barrier;
//  - meshes and instance buffers in upload heaps, mesh, instanced mesh and sky
//    drawing into 3D targets, warm-up and the count of pipelines made, with
//    mesh draws past the threshold recorded in parallel on pool lists;
//  - vertical sync, and the GUI hooks when the GUI's Direct3D 12 backend is
//    built in (OV_D3D12_GUI).
// Leaves to the defaults (core/renderer.h):
//  - the Vulkan context, texture arrays and the texture-size limit;
//  - overwrite in the 2D batch, and quads kept as quads: they are queued as
//    their triangle lists.
// Where each section lives, in the renderer's order (the class and its state
// are in d3d12_renderer_object.h, the factory in d3d12_renderer.cpp):
//  - device and frames: d3d12_renderer_device.cpp, on d3d12_context.h;
//  - textures: d3d12_renderer_textures.cpp;
//  - render targets: d3d12_renderer_targets.cpp;
//  - 2D batch: d3d12_renderer_2d.cpp, with d3d12_vertex_ring.h and
//    d3d12_pipeline_cache.h;
//  - programs: d3d12_renderer_programs.cpp, with d3d12_user_programs.h and
//    d3d12_shader_translator.h;
//  - storage: d3d12_renderer_storage.cpp;
//  - 3D draws: d3d12_renderer_3d.cpp, with d3d12_mesh_pipelines.h,
//    d3d12_mesh_record.h and d3d12_list_pool.h;
//  - sky: d3d12_renderer_sky.cpp;
//  - GUI hooks: d3d12_renderer_gui.cpp.
// Helpers shared with the other back ends are in backends/shared.

#include "core/renderer.h"

#include <memory>

namespace ov::detail {

// A newly constructed Direct3D 12 renderer; no device work happens before its
// initialise, which makes the device, queue and swap chain. Main thread.
std::unique_ptr<Renderer> create_d3d12_renderer();

} // namespace ov::detail
