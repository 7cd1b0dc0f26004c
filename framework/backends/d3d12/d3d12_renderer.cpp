// The Direct3D 12 back end. The renderer class is declared in
// d3d12_renderer_object.h, as its sections are translation units of their
// own (d3d12_renderer.h lists them). This file holds the factory and the
// tests' probe.

#include "backends/d3d12/d3d12_renderer.h"

#include "backends/d3d12/d3d12_renderer_object.h"

namespace ov::detail {
namespace {

// Constructs the Direct3D 12 renderer behind the abstract Renderer interface and opens its
// internals to tests. Each probe function casts the Renderer it is given to D3D12Renderer through
// one of the d3d12 overloads, then returns a member or forwards to a method. The cast is a
// dynamic_cast to a reference, so a renderer of another back end throws std::bad_cast instead of
// giving null. References returned here show the renderer's live state and must not outlive it.
const D3D12Renderer& d3d12(const Renderer& renderer) {
    return dynamic_cast<const D3D12Renderer&>(renderer);
}

D3D12Renderer& d3d12(Renderer& renderer) {
    return dynamic_cast<D3D12Renderer&>(renderer);
}

} // namespace

std::unique_ptr<Renderer> create_d3d12_renderer() {
    return std::make_unique<D3D12Renderer>();
}

D3D12Context& D3D12RendererProbe::context(Renderer& renderer) {
    return d3d12(renderer).context;
}

// The reference follows the renderer's own string, so a caller that compares two errors has to
// copy the first before the next failing call overwrites it.
const std::string& D3D12RendererProbe::last_error(const Renderer& renderer) {
    return d3d12(renderer).message;
}

// Zero means that 2D drawing uses the built-in pipelines; begin_shader_2d stores a program's id
// here.
std::uint32_t D3D12RendererProbe::current_program(const Renderer& renderer) {
    return d3d12(renderer).programs.current;
}

const D3D12DeviceObjects& D3D12RendererProbe::device_objects(const Renderer& renderer) {
    return d3d12(renderer).device_objects;
}

const D3D12TextureObjects& D3D12RendererProbe::textures(const Renderer& renderer) {
    return d3d12(renderer).textures;
}

const D3D12TargetObjects& D3D12RendererProbe::targets(const Renderer& renderer) {
    return d3d12(renderer).targets;
}

const D3D12Objects2D& D3D12RendererProbe::objects_2d(const Renderer& renderer) {
    return d3d12(renderer).objects_2d;
}

const D3D12ProgramObjects& D3D12RendererProbe::programs(const Renderer& renderer) {
    return d3d12(renderer).programs;
}

const D3D12StorageObjects& D3D12RendererProbe::storage(const Renderer& renderer) {
    return d3d12(renderer).storage;
}

const D3D12Objects3D& D3D12RendererProbe::objects_3d(const Renderer& renderer) {
    return d3d12(renderer).objects_3d;
}

const D3D12SkyObjects& D3D12RendererProbe::sky(const Renderer& renderer) {
    return d3d12(renderer).sky;
}

// A result of 0 means that nothing was allocated; draw_mesh_common gives up its draw on the same
// value.
std::uint64_t D3D12RendererProbe::allocate_constants(Renderer& renderer, const void* data, std::uint64_t size) {
    return d3d12(renderer).allocate_constants(data, size);
}

bool D3D12RendererProbe::allocate_transient_descriptors(Renderer& renderer, std::uint32_t count,
                                                        std::uint32_t& first_slot) {
    return d3d12(renderer).allocate_transient_descriptors(count, first_slot);
}

bool D3D12RendererProbe::allocate_transient_samplers(Renderer& renderer, std::uint32_t count,
                                                     std::uint32_t& first_slot) {
    return d3d12(renderer).allocate_transient_samplers(count, first_slot);
}

// The sample count is not an argument: it comes from the active target, so the same two indices
// can give another pipeline after a target change. The result is null for an index out of range,
// or when the state is not cached and initialise_2d has not yet made the root signature and
// shaders.
ID3D12PipelineState* D3D12RendererProbe::default_pipeline(Renderer& renderer, std::uint64_t topology_class,
                                                          std::uint64_t blend_index) {
    return d3d12(renderer).get_default_pipeline(topology_class, blend_index);
}

bool D3D12RendererProbe::initialise_mesh_pipeline(Renderer& renderer) {
    return d3d12(renderer).initialise_mesh_pipeline();
}

bool D3D12RendererProbe::initialise_sky_pipeline(Renderer& renderer) {
    return d3d12(renderer).initialise_sky_pipeline();
}

// Needs initialise_mesh_pipeline to have succeeded, as a state that is not cached cannot be made
// without the root signature. The cache keeps ownership of the result.
ID3D12PipelineState* D3D12RendererProbe::mesh_pipeline(Renderer& renderer, std::uint64_t cull, std::int32_t samples,
                                                       bool instanced, unsigned blend, std::uint32_t features) {
    return d3d12(renderer).get_mesh_pipeline(cull, samples, instanced, blend, features);
}

ID3D12PipelineState* D3D12RendererProbe::sky_pipeline(Renderer& renderer, std::int32_t samples) {
    return d3d12(renderer).get_sky_pipeline(samples);
}

const ShaderProgram* D3D12RendererProbe::current_graphics_program(Renderer& renderer) {
    return d3d12(renderer).current_graphics_program();
}

#if OV_D3D12_GUI
const D3D12GuiObjects& D3D12RendererProbe::gui(const Renderer& renderer) {
    return d3d12(renderer).gui;
}

bool D3D12RendererProbe::gui_allocate_descriptor(Renderer& renderer, D3D12_CPU_DESCRIPTOR_HANDLE& cpu,
                                                 D3D12_GPU_DESCRIPTOR_HANDLE& gpu) {
    return d3d12(renderer).gui_allocate_descriptor(cpu, gpu);
}

void D3D12RendererProbe::gui_release_descriptor(Renderer& renderer, D3D12_CPU_DESCRIPTOR_HANDLE cpu) {
    d3d12(renderer).gui_release_descriptor(cpu);
}
#endif

} // namespace ov::detail
