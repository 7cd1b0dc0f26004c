// D3D12Renderer: the 2D entry points. Submissions collect in the shared 2D
// batch (core/batch_2d.h), keyed by texture and blend state, that a flush copies into the per-frame vertex ring and
// draws with the cached default 2D pipeline of its topology class, blend
// state and the target's sample group, sampling the batch texture (or the
// 1 x 1 white texture) through the 2D root signature: 16 projection
// constants, one texture table and one sampler table.

#include "backends/d3d12/d3d12_builtin_shaders.h"
#include "backends/d3d12/d3d12_renderer_object.h"
#include "backends/d3d12/d3d12_trace.h"
#include "core/display.h"
#include "core/view_2d.h"

#include <algorithm>

namespace ov::detail {
namespace {

const char* const shader_assets_missing = "Unable to load the D3D12 default 2D shader assets.";
const char* const root_serialize_failure = "Unable to serialize the D3D12 2D root signature.";
const char* const root_create_failure = "Unable to create the D3D12 2D root signature.";
const char* const pipelines_failure = "Unable to create the D3D12 2D pipeline states.";
const char* const ring_full = "D3D12 2D vertex buffer is full for this frame; some 2D geometry was dropped.";

constexpr std::uint32_t projection_parameter = 0;
constexpr std::uint32_t texture_parameter = 1;
constexpr std::uint32_t sampler_parameter = 2;
constexpr std::uint32_t projection_values = 16;
// Default-path 2D draws of the process that are traced, and the limit of
// all traced 2D draws that program draws are traced up to.
constexpr std::int32_t traced_default_draws = 6;
constexpr std::int32_t traced_program_draws = 40;
constexpr std::size_t projection_bytes = 64;
// Direct3D breaks exact ties (a line along a pixel boundary, an edge through
// a pixel centre) towards the other side than OpenGL: a line at y = 58.0
// lands on row 57. Moving the picture down by one sub-pixel step of the
// rasteriser (8 fractional bits on every device), far below anything
// visible, turns every such tie OpenGL's way.
constexpr float tie_step_pixels = 1.0f / (1 << D3D12_SUBPIXEL_FRACTIONAL_BIT_COUNT);

bool known_type(PrimitiveType type) {
    return static_cast<std::uint32_t>(type) <= static_cast<std::uint32_t>(PrimitiveType::TriangleFan);
}

} // namespace

bool D3D12Renderer::initialise_2d() {
    if (objects_2d.ready || objects_2d.root_signature) return objects_2d.ready;
    objects_2d.shutdown_pending = false;
    if (!ensure_descriptor_heaps()) return false;

    std::string vertex_source;
    std::string pixel_source;
    if (!load_shaders({{"default_2d.vert.hlsl", &vertex_source}, {"default_2d.frag.hlsl", &pixel_source}},
                      shader_assets_missing, message)) {
        return false;
    }
    ComPtr<ID3DBlob> vertex_code;
    ComPtr<ID3DBlob> pixel_code;
    if (!compile_shader(vertex_source, "vs_5_0", vertex_code.GetAddressOf(), message, 0) ||
        !compile_shader(pixel_source, "ps_5_0", pixel_code.GetAddressOf(), message, 0)) {
        return false;
    }

    const CD3DX12_DESCRIPTOR_RANGE texture_range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0);
    const CD3DX12_DESCRIPTOR_RANGE sampler_range(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 1, 0);
    CD3DX12_ROOT_PARAMETER parameters[3];
    parameters[projection_parameter].InitAsConstants(projection_values, 0, 0, D3D12_SHADER_VISIBILITY_VERTEX);
    parameters[texture_parameter].InitAsDescriptorTable(1, &texture_range, D3D12_SHADER_VISIBILITY_PIXEL);
    parameters[sampler_parameter].InitAsDescriptorTable(1, &sampler_range, D3D12_SHADER_VISIBILITY_PIXEL);
    const CD3DX12_ROOT_SIGNATURE_DESC root_desc(3, parameters, 0, nullptr,
                                                D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT);
    if (!create_root_signature(context.device, root_desc, root_serialize_failure, root_create_failure,
                               objects_2d.root_signature, message)) {
        return false;
    }

    objects_2d.vertex_shader = vertex_code;
    objects_2d.pixel_shader = pixel_code;
    for (std::uint32_t topology = 0; topology < topology_class_count; ++topology) {
        if (get_default_pipeline(topology, 0) == nullptr) {
            message = pipelines_failure;
            shutdown_2d();
            return false;
        }
    }
    if (!objects_2d.vertex_ring.create(context.device, message)) {
        shutdown_2d();
        return false;
    }

    TextureDesc white;
    white.width = 1;
    white.height = 1;
    white.filter = TextureFilter::Nearest;
    const std::uint8_t opaque_white[4] = {255, 255, 255, 255};
    if (!create_texture_impl(white, DXGI_FORMAT_R8G8B8A8_UNORM, 1, true, objects_2d.white_texture) ||
        !upload_texture(objects_2d.white_texture, 1, 1, opaque_white)) {
        shutdown_2d();
        return false;
    }
    objects_2d.ready = true;
    return true;
}

void D3D12Renderer::shutdown_2d() {
    if (context.frame_open) {
        // The open frame may still draw with all of it.
        flush_2d();
        objects_2d.shutdown_pending = true;
        return;
    }
    release_2d();
}

void D3D12Renderer::release_2d() {
    context.wait_idle();
    // Unmapped first, so that destroying the white texture flushes nothing.
    objects_2d.vertex_ring.release();
    if (objects_2d.white_texture != 0) destroy_texture(objects_2d.white_texture);
    objects_2d = D3D12Objects2D{};
}

ID3D12PipelineState* D3D12Renderer::get_default_pipeline(std::uint64_t topology_class, std::uint64_t blend) {
    if (topology_class >= topology_class_count || blend >= blend_index_count) return nullptr;
    const std::int32_t samples = active_sample_count();
    ComPtr<ID3D12PipelineState>& entry = objects_2d.pipelines[default_pipeline_index(
        sample_group(samples), static_cast<std::uint32_t>(blend), static_cast<std::uint32_t>(topology_class))];
    if (entry) return entry.Get();
    if (!context.device || !objects_2d.root_signature || !objects_2d.vertex_shader || !objects_2d.pixel_shader) {
        return nullptr;
    }
    const D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = default_2d_pipeline_desc(
        objects_2d.root_signature.Get(), objects_2d.vertex_shader.Get(), objects_2d.pixel_shader.Get(),
        static_cast<std::uint32_t>(topology_class), static_cast<std::uint32_t>(blend), samples);
    return create_pipeline(desc, entry, pipelines_failure);
}

void D3D12Renderer::bind_2d_root_state() {
    context.flush_pending();
    ID3D12GraphicsCommandList* list = context.command_list;
    list->SetGraphicsRootSignature(objects_2d.root_signature.Get());
    ID3D12DescriptorHeap* heaps[] = {device_objects.shader_heap.Get(), device_objects.sampler_heap.Get()};
    list->SetDescriptorHeaps(2, heaps);
    const Projection2D nudged = moved_down(settings_2d.projection.data(), tie_step_pixels,
                                           static_cast<std::uint32_t>(std::max(settings_2d.height_2d, 0)));
    list->SetGraphicsRoot32BitConstants(projection_parameter, projection_values, nudged.data(), 0);
}

bool D3D12Renderer::begin_2d(std::int32_t width, std::int32_t height) {
    if (!initialise_2d() || !open_frame()) return false;
    const Projection2D projection = projection_2d_for(width, height, screen_offset_x(), screen_offset_y());
    // Called before every 2D drawing: while nothing changes, the batch goes on
    // (drawing it here would make one draw of every sprite). Whatever else
    // records into the list draws the batch first, so a batch still open
    // means the state this call bound before it is still bound.
    if (!objects_2d.batch.empty() && programs.current == 0 && projection == settings_2d.projection &&
        width == settings_2d.width_2d && height == settings_2d.height_2d) {
        return true;
    }
    if (targets.active != 0 && !bind_active_render_target()) return false;
    flush_2d();
    settings_2d.projection = projection;
    set_2d_area(width, height);
    bind_2d_root_state();
    return true;
}

void D3D12Renderer::set_2d_area(std::int32_t width, std::int32_t height) {
    settings_2d.width_2d = width;
    settings_2d.height_2d = height;
    context.flush_pending();
    const std::int32_t w = std::max(width, 0);
    const std::int32_t h = std::max(height, 0);
    const CD3DX12_VIEWPORT viewport(0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h));
    const CD3DX12_RECT scissor(0, 0, w, h);
    context.command_list->RSSetViewports(1, &viewport);
    context.command_list->RSSetScissorRects(1, &scissor);
}

bool D3D12Renderer::begin_shader_2d(std::uint32_t program, std::int32_t width, std::int32_t height) {
    if (width < 1 || height < 1 || !initialise_2d() || !open_frame() ||
        (targets.active != 0 && !bind_active_render_target())) {
        return false;
    }
    flush_2d();
    const auto found = programs.table.find(program);
    if (found == programs.table.end() || found->second.compute) return false;
    // The program draws this area, not the one of the last 2D drawing (which
    // may have been into another target).
    set_2d_area(width, height);
    programs.current = program;
    const Projection2D matrix =
        moved_down(projection_2d_for(width, height, screen_offset_x(), screen_offset_y()).data(), tie_step_pixels,
                   static_cast<std::uint32_t>(height));
    set_program_uniform(program, "uProjection", matrix.data(), projection_bytes);
    set_program_sampler_unit(program, "uTexture", 0);
    return true;
}

void D3D12Renderer::set_premultiplied_alpha(bool on) {
    if (on == settings_2d.premultiplied_alpha) return;
    flush_2d();
    settings_2d.premultiplied_alpha = on;
}

void D3D12Renderer::set_blend_mode(BlendMode mode) {
    if (mode == settings_2d.blend_mode) return;
    flush_2d();
    settings_2d.blend_mode = mode;
}

bool D3D12Renderer::clear_frame(float r, float g, float b, float a) {
    if (!open_frame() || (targets.active != 0 && !bind_active_render_target())) return false;
    flush_2d();
    if (targets.active == 0) {
        context.clear(r, g, b, a);
        return true;
    }
    const auto target = targets.table.find(targets.active);
    if (target == targets.table.end()) return false;
    context.flush_pending();
    const float colour[4] = {r, g, b, a};
    context.command_list->ClearRenderTargetView(
        cpu_slot(targets.rtv_heap.Get(), target->second.rtv_slot, targets.rtv_increment), colour, 0, nullptr);
    return true;
}

RunState D3D12Renderer::run_state_2d(std::uint32_t texture) const {
    RunState state;
    state.texture = texture != 0 ? texture : objects_2d.white_texture;
    state.blend = blend_index(settings_2d.blend_mode, settings_2d.premultiplied_alpha);
    return state;
}

// Without an open frame the flush draws nothing and the batch keeps its
// runs; the submission then starts a run of its own.
void D3D12Renderer::submit_2d(PrimitiveType type, const Vertex2D* vertices, std::int32_t count, std::uint32_t texture) {
    if (vertices == nullptr || count < 1 || !initialise_2d()) return;
    // Types other than the five known ones are drawn as points.
    objects_2d.batch.submit(known_type(type) ? type : PrimitiveType::Points, vertices, count, run_state_2d(texture),
                            [this] { flush_2d(); });
}

Vertex2D* D3D12Renderer::append_2d_triangles(std::int32_t count, std::uint32_t texture) {
    if (count < 1 || !initialise_2d()) return nullptr;
    return objects_2d.batch.append_triangles(count, run_state_2d(texture), [this] { flush_2d(); });
}

void D3D12Renderer::flush_2d() {
    if (objects_2d.batch.empty() || objects_2d.vertex_ring.mapped == nullptr || !context.frame_open) return;
    if (settings_2d.clip.enabled) {
        const Size2D area{settings_2d.width_2d, settings_2d.height_2d};
        const PixelRect rect = clip_to_pixels(settings_2d.clip, screen_offset_x(), screen_offset_y(), area, area);
        context.flush_pending();
        const CD3DX12_RECT scissor(rect.left, rect.top, rect.left + rect.width, rect.top + rect.height);
        context.command_list->RSSetScissorRects(1, &scissor);
    }
    std::uint64_t first = 0;
    if (!objects_2d.vertex_ring.append(objects_2d.batch.vertices().data(), objects_2d.batch.vertices().size(),
                                       context.frame_serial, first)) {
        message = ring_full;
        objects_2d.batch.clear();
        return;
    }
    for (const BatchRun& run : objects_2d.batch.runs()) {
        draw_batch_run(run, first + run.first);
    }
    if (!programs.image_restores.empty()) restore_image_textures();
    objects_2d.batch.clear();
}

void D3D12Renderer::draw_batch_run(const BatchRun& run, std::uint64_t first_vertex) {
    if (ShaderProgram* program = current_graphics_program()) {
        if (!bind_program_for_2d(*program, topology_class(run.primitive), run.state.blend, run.state.texture)) return;
        draw_batch_vertices(run, first_vertex, true);
        return;
    }
    // A texture still being drawn into (or gone) is not sampled.
    auto texture = textures.table.find(run.state.texture != 0 ? run.state.texture : objects_2d.white_texture);
    if (texture == textures.table.end() || texture->second.state != texture_sampled_state) {
        texture = textures.table.find(objects_2d.white_texture);
    }
    ID3D12PipelineState* pipeline = get_default_pipeline(topology_class(run.primitive), run.state.blend);
    if (texture == textures.table.end() || pipeline == nullptr) return;

    bind_2d_root_state();
    ID3D12GraphicsCommandList* list = context.command_list;
    list->SetPipelineState(pipeline);
    list->SetGraphicsRootDescriptorTable(
        texture_parameter,
        gpu_slot(device_objects.shader_heap.Get(), texture->second.srv_slot, device_objects.srv_increment));
    list->SetGraphicsRootDescriptorTable(
        sampler_parameter,
        gpu_slot(device_objects.sampler_heap.Get(), texture->second.sampler_slot, device_objects.sampler_increment));
    draw_batch_vertices(run, first_vertex, false);
}

void D3D12Renderer::draw_batch_vertices(const BatchRun& run, std::uint64_t first_vertex, bool program) {
    ID3D12GraphicsCommandList* list = context.command_list;
    const D3D12_VERTEX_BUFFER_VIEW stream = objects_2d.vertex_ring.view(first_vertex, run.count);
    list->IASetVertexBuffers(0, 1, &stream);
    list->IASetPrimitiveTopology(list_topology(topology_class(run.primitive)));
    if (traced_draws < traced_default_draws || (program && traced_draws < traced_program_draws)) {
        trace("draw 2d: %zu vertices%s", static_cast<std::size_t>(run.count), program ? " (user shader)" : "");
        ++traced_draws;
    }
    list->DrawInstanced(static_cast<UINT>(run.count), 1, 0, 0);
}

void D3D12Renderer::set_clip_rect_2d(const ClipRect2D& rect) {
    flush_2d();
    settings_2d.clip = rect;
    if (!rect.enabled && context.frame_open && settings_2d.width_2d >= 1) {
        context.flush_pending();
        const CD3DX12_RECT scissor(0, 0, settings_2d.width_2d, settings_2d.height_2d);
        context.command_list->RSSetScissorRects(1, &scissor);
    }
}

} // namespace ov::detail
