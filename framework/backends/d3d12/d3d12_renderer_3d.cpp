// D3D12Renderer: meshes and instance buffers, mesh drawing into 3D targets,
// the 3D clear and pipeline warm-up.
//
// Meshes and instance buffers live in upload-heap buffers that the draws read
// directly, written through a mapping without staging copies; the GPU sees
// their contents as they are when the frame is submitted.
//
// Every mesh draw becomes a MeshDrawRecord that binds everything it needs
// (heaps, root signature, constants, tables, lights block, pipeline, streams),
// so it can be recorded on the main list or later on any list. After the
// parallel-recording threshold of direct draws since the last flush, draws
// are queued behind the context's pending callback; whatever records on the
// main list next runs it first, and it records the queue, split over pool
// lists recorded on the parallel-recording workers when the batch is large
// enough, submitted right after the main list's work so far. The GPU so sees
// every draw in the order it was requested.

#include "backends/d3d12/d3d12_buffers.h"
#include "backends/d3d12/d3d12_builtin_shaders.h"
#include "backends/d3d12/d3d12_renderer_object.h"
#include "backends/shared/shading_features.h"
#include "core/error.h"
#include "core/parallel_record.h"
#include "core/renderer_records.h"

#include <algorithm>
#include <string>

namespace ov::detail {
namespace {

// Keeps meshes and instance buffers by id and turns each draw request into a self-contained
// record. Both draw calls meet in draw_mesh_common, which resolves ids to views and descriptor
// tables, picks a pipeline, and then records the draw or queues it for flush_queued_draws.
// Pipelines are made on demand: initialise_mesh_pipeline supplies the root signature and vertex
// shaders, mesh_pixel_shader a variant per feature set, and get_mesh_pipeline caches the result.
// All of them share objects_3d, whose queue and direct-draw count decide which way a draw goes.
constexpr std::uint64_t vertex_bytes = 80;
constexpr std::uint64_t index_bytes = 4;
constexpr std::uint64_t instance_bytes = 80;
// Counts whose byte sizes fit a 32-bit view size.
constexpr std::uint64_t max_vertices = 53687091;
// 1073741823 x 4 is 4294967292, the last multiple of 4 below 2^32; one index more would make the
// size wrap to 0 in the cast to UINT.
constexpr std::uint64_t max_indices = 1073741823;
// 53687091 x 80 is 4294967280, which still fits; one record more gives 4294967360, which would
// wrap to 64.
constexpr std::uint64_t max_instances = 53687091;

// Whole arrays are written to the buffers as raw bytes with these strides, so a field added to
// either struct must change the constant, and with it the count limits above.
static_assert(sizeof(Vertex3D) == vertex_bytes, "mesh vertex buffers hold 80-byte Vertex3D records");
static_assert(sizeof(InstanceGpu) == instance_bytes, "instance buffers hold 80-byte InstanceGpu records");

// Direct3D requires upload-heap buffers to be created in the generic read state and to stay in it,
// so no draw needs a barrier for them.
HRESULT create_upload_buffer(ID3D12Device* device, std::uint64_t bytes, ComPtr<ID3D12Resource>& buffer) {
    return create_buffer(device, D3D12_HEAP_TYPE_UPLOAD, bytes, D3D12_RESOURCE_FLAG_NONE,
                         D3D12_RESOURCE_STATE_GENERIC_READ, buffer);
}

const char* const shaders_missing = "Unable to load the D3D12 3D mesh shaders.";
const char* const root_serialize_failure = "Unable to serialize the D3D12 mesh root signature.";
const char* const root_create_failure = "Unable to create the D3D12 mesh root signature.";
const char* const pipeline_failure = "Unable to create the D3D12 mesh pipeline state.";

// These two counts bound the loops in warm_up_pipelines; a cull or blend value added without
// raising them would not be warmed up.
constexpr unsigned mesh_blend_count = 3;
constexpr std::uint64_t mesh_cull_count = 3;

} // namespace

// The id stays 0 until everything has succeeded. On an early return the local Mesh releases
// whichever buffers it already holds, and no id is used up.
bool D3D12Renderer::create_mesh(const Vertex3D* vertices, std::uint64_t vertex_count, const std::uint32_t* indices,
                                std::uint64_t index_count, std::uint32_t& id) {
    id = 0;
    if (vertices == nullptr || indices == nullptr || vertex_count < 1 || vertex_count > max_vertices ||
        index_count < 1 || index_count > max_indices || !context.device) {
        return false;
    }
    const std::uint64_t vertex_size = vertex_count * vertex_bytes;
    const std::uint64_t index_size = index_count * index_bytes;
    Mesh mesh;
    if (FAILED(create_upload_buffer(context.device, vertex_size, mesh.vertex_buffer)) ||
        FAILED(create_upload_buffer(context.device, index_size, mesh.index_buffer)) ||
        !write_buffer(mesh.vertex_buffer.Get(), 0, vertices, static_cast<std::size_t>(vertex_size)) ||
        !write_buffer(mesh.index_buffer.Get(), 0, indices, static_cast<std::size_t>(index_size))) {
        return false;
    }
    // The views are built once and copied into draw records later. They hold a bare GPU address
    // and no reference, so the buffer must stay in the table for as long as a draw may read it.
    mesh.vertex_view = {mesh.vertex_buffer->GetGPUVirtualAddress(), static_cast<UINT>(vertex_size),
                        static_cast<UINT>(vertex_bytes)};
    mesh.index_view = {mesh.index_buffer->GetGPUVirtualAddress(), static_cast<UINT>(index_size), DXGI_FORMAT_R32_UINT};
    mesh.index_count = static_cast<std::uint32_t>(index_count);
    id = take_id(objects_3d.next_mesh_id, objects_3d.meshes);
    objects_3d.meshes.emplace(id, std::move(mesh));
    return true;
}

// An unknown id is ignored. If finish_gpu_work fails, the mesh stays in the table under its id
// instead of being freed.
void D3D12Renderer::destroy_mesh(std::uint32_t id) {
    const auto found = objects_3d.meshes.find(id);
    if (found == objects_3d.meshes.end()) return;
    // Must come before the erase: recorded and queued draws know the buffers by address alone, and
    // erasing the entry drops the mesh's own references to them.
    if (!finish_gpu_work()) return;
    objects_3d.meshes.erase(found);
}

// Overwrites the vertices in place, so the views and the id stay valid. A mesh of 100 vertices has
// a view of 8000 bytes; an update with 99 makes 7920 and is refused, as is a count of 0.
bool D3D12Renderer::update_mesh_vertices(std::uint32_t id, const Vertex3D* vertices, std::uint64_t count) {
    const auto found = objects_3d.meshes.find(id);
    // The vertex count of a mesh is fixed; the size check also keeps count
    // x 80 from wrapping.
    if (found == objects_3d.meshes.end() || vertices == nullptr || count > max_vertices ||
        count * vertex_bytes != found->second.vertex_view.SizeInBytes) {
        return false;
    }
    return write_buffer(found->second.vertex_buffer.Get(), 0, vertices, static_cast<std::size_t>(count * vertex_bytes));
}

// A capacity of 0 or a missing device returns false with no message of its own, while too large a
// capacity or a failed allocation goes through fail with a text.
bool D3D12Renderer::create_instance_buffer(std::uint64_t capacity, std::uint32_t& id) {
    id = 0;
    if (capacity < 1 || !context.device) return false;
    if (capacity > max_instances) {
        return fail("Unable to create a Direct3D 12 instance buffer of " + std::to_string(capacity) +
                    " instances: one holds at most " + std::to_string(max_instances) + ".");
    }
    D3D12InstanceBuffer buffer;
    const std::uint64_t size = capacity * instance_bytes;
    if (FAILED(create_upload_buffer(context.device, size, buffer.resource))) {
        return fail("Unable to allocate " + std::to_string(size) + " bytes of Direct3D 12 upload memory.");
    }
    buffer.capacity = capacity;
    buffer.view = {buffer.resource->GetGPUVirtualAddress(), static_cast<UINT>(size), static_cast<UINT>(instance_bytes)};
    id = take_id(objects_3d.next_instance_buffer_id, objects_3d.instance_buffers);
    objects_3d.instance_buffers.emplace(id, std::move(buffer));
    return true;
}

// Writes from the start of the buffer; records past count keep their earlier contents. A larger
// count than the capacity is refused whole, not cut short.
bool D3D12Renderer::update_instance_buffer(std::uint32_t id, const InstanceGpu* records, std::uint64_t count) {
    const auto found = objects_3d.instance_buffers.find(id);
    if (found == objects_3d.instance_buffers.end() || count > found->second.capacity) return false;
    // Tested before the pointer, so an empty update with null records succeeds.
    if (count == 0) return true;
    if (records == nullptr) return false;
    return write_buffer(found->second.resource.Get(), 0, records, static_cast<std::size_t>(count * instance_bytes));
}

void D3D12Renderer::destroy_instance_buffer(std::uint32_t id) {
    const auto found = objects_3d.instance_buffers.find(id);
    if (found == objects_3d.instance_buffers.end()) return;
    // As with meshes, the buffer is kept if this fails, because draws refer to it by address.
    if (!finish_gpu_work()) return;
    objects_3d.instance_buffers.erase(found);
}

// The root signature doubles as the mark that this step is done. It is the last thing here that
// can fail, so after a failure it is still unset and the next call starts over.
bool D3D12Renderer::initialise_mesh_pipeline() {
    if (objects_3d.root_signature) return true;
    if (!ensure_descriptor_heaps()) return false;
    std::string vertex_source;
    std::string pixel_source;
    std::string instanced_source;
    if (!load_shaders({{"mesh3d.vert.hlsl", &vertex_source},
                       {"mesh3d.frag.hlsl", &pixel_source},
                       {"mesh3d_instanced.vert.hlsl", &instanced_source}},
                      shaders_missing, message)) {
        return false;
    }
    // Kept only once the root signature exists too. The general pixel shader
    // is compiled here, so a file that does not compile fails the 3D surface
    // that is being made, not its first draw.
    ComPtr<ID3DBlob> vertex_code;
    ComPtr<ID3DBlob> instanced_code;
    ComPtr<ID3DBlob> general_pixel_code;
    // The compiler gets a raw pointer into this vector, so it has to stay alive until the
    // compilation below is over.
    const std::vector<D3D_SHADER_MACRO> every_feature = mesh_feature_macros(every_mesh_feature);
    if (!compile_shader(vertex_source, "vs_5_0", vertex_code.GetAddressOf(), message, 0) ||
        !compile_shader(instanced_source, "vs_5_0", instanced_code.GetAddressOf(), message, 0) ||
        !compile_shader(pixel_source, "ps_5_0", general_pixel_code.GetAddressOf(), message, 0, every_feature.data())) {
        return false;
    }
    const MeshRootSignatureDesc root_desc;
    if (!create_root_signature(context.device, root_desc.get(), root_serialize_failure, root_create_failure,
                               objects_3d.root_signature, message)) {
        return false;
    }
    objects_3d.vertex_shader = vertex_code;
    objects_3d.instanced_vertex_shader = instanced_code;
    // The source is kept because mesh_pixel_shader compiles it again with other macros for each
    // new feature set.
    objects_3d.pixel_source = std::move(pixel_source);
    objects_3d.pixel_shaders[every_mesh_feature] = general_pixel_code;
    return true;
}

// Returns a pointer owned by the cache, or null with the compiler's text in message. Needs
// pixel_source, which initialise_mesh_pipeline fills.
ID3DBlob* D3D12Renderer::mesh_pixel_shader(std::uint32_t features) {
    // The lookup inserts an empty entry when there is none, and the shader is compiled straight
    // into it.
    ComPtr<ID3DBlob>& variant = objects_3d.pixel_shaders[features];
    if (variant) return variant.Get();
    const std::vector<D3D_SHADER_MACRO> macros = mesh_feature_macros(features);
    if (!compile_shader(objects_3d.pixel_source, "ps_5_0", variant.ReleaseAndGetAddressOf(), message, 0,
                        macros.data())) {
        // Removes the empty entry again. The reference variant is dangling from here on and must
        // not be used.
        objects_3d.pixel_shaders.erase(features);
        return nullptr;
    }
    return variant.Get();
}

// Features, instancing, cull, sample count and blend together identify a state, so a target with
// another sample count gets its own pipelines. A cached state is returned before anything else is
// checked; a new one needs the device and the root signature.
ID3D12PipelineState* D3D12Renderer::get_mesh_pipeline(std::uint64_t cull, std::int32_t samples, bool instanced,
                                                      unsigned blend, std::uint32_t features) {
    const MeshPipelineKey key{features, instanced, mesh_pipeline_index(cull, samples, blend)};
    if (const auto found = objects_3d.pipelines.find(key); found != objects_3d.pipelines.end()) {
        return found->second.Get();
    }
    if (!context.device || !objects_3d.root_signature) return nullptr;
    ID3DBlob* pixel_shader = mesh_pixel_shader(features);
    if (pixel_shader == nullptr) return nullptr;
    const D3D12_GRAPHICS_PIPELINE_STATE_DESC desc =
        mesh_pipeline_desc(objects_3d.root_signature.Get(),
                           instanced ? objects_3d.instanced_vertex_shader.Get() : objects_3d.vertex_shader.Get(),
                           pixel_shader, instanced, mesh_cull_of(cull), mesh_blend_of(blend), samples);
    // Made in a local first, so a failed creation leaves no null entry that later lookups would
    // take for a finished pipeline.
    ComPtr<ID3D12PipelineState> made;
    if (create_pipeline(desc, made, pipeline_failure) == nullptr) return nullptr;
    return objects_3d.pipelines.emplace(key, std::move(made)).first->second.Get();
}

bool D3D12Renderer::draw_mesh(std::uint32_t mesh, const MeshDrawParams& params) {
    return draw_mesh_common(mesh, params, nullptr, 0);
}

// The count is checked against the buffer's capacity, not against how many records were last
// written. An empty draw is refused here, although an empty update succeeds.
bool D3D12Renderer::draw_mesh_instanced(std::uint32_t mesh, const MeshDrawParams& params, std::uint32_t buffer,
                                        std::uint64_t count) {
    const auto instances = objects_3d.instance_buffers.find(buffer);
    // The instanced pipeline has no terrain shading.
    if (count == 0 || instances == objects_3d.instance_buffers.end() || instances->second.capacity < count ||
        params.terrain_albedo != 0) {
        return false;
    }
    return draw_mesh_common(mesh, params, &instances->second, count);
}

// Gives the white texture for id 0, an unknown id or a texture in another state. The result is
// null only if the white texture is missing too, so initialise_2d has to run first.
const Texture* D3D12Renderer::sampled_texture(std::uint32_t id) const {
    auto found = textures.table.find(id);
    // A texture still being drawn into or copied to is not sampled.
    if (id == 0 || found == textures.table.end() || found->second.state != texture_sampled_state) {
        found = textures.table.find(objects_2d.white_texture);
    }
    return found == textures.table.end() ? nullptr : &found->second;
}

// Everything that can fail comes before the record is drawn or queued, so a false result means
// this mesh was not added to either.
bool D3D12Renderer::draw_mesh_common(std::uint32_t mesh_id, const MeshDrawParams& params,
                                     const D3D12InstanceBuffer* instances, std::uint64_t count) {
    // Queued draws still belong to the bound active target: a target change
    // runs the pending callback first.
    bool bound = true;
    // With draws queued, an earlier call has already opened the frame and bound the target, so
    // both steps are skipped and the queue can keep growing.
    if (objects_3d.queued_draws.empty()) {
        if (!open_frame() || targets.active == 0) return false;
        bound = bind_active_render_target();
    }
    const auto mesh = objects_3d.meshes.find(mesh_id);
    const auto target = targets.table.find(targets.active);
    if (mesh == objects_3d.meshes.end() || target == targets.table.end() || !initialise_2d() ||
        !initialise_mesh_pipeline() || !bound || !target->second.depth) {
        return false;
    }
    // 2D geometry submitted before this mesh is drawn first, which keeps the requested order.
    flush_2d();

    const std::uint32_t texture_ids[] = {params.texture, params.normal_map, params.material_map};
    const Texture* sampled[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        sampled[i] = sampled_texture(texture_ids[i]);
    }
    const Texture* shadow_map = sampled_texture(params.shadow_map);
    const Texture* local_shadow_map = sampled_texture(params.local_shadow_map);
    if (sampled[0] == nullptr || sampled[1] == nullptr || sampled[2] == nullptr || shadow_map == nullptr ||
        local_shadow_map == nullptr) {
        return false;
    }

    const D3D12DeviceObjects& heaps = device_objects;
    LightsBlock lights;
    const std::size_t lights_size = build_lights_block(params, lights);
    MeshDrawRecord record;
    // The record keeps the address of this allocation and not the local block, which is gone by
    // the time a queued draw is recorded.
    record.lights = allocate_constants(lights.data(), lights_size);
    if (record.lights == 0) return false;
    record.constants = mesh_root_constants(params);
    // The feature set looks at the texture that will really be sampled: if the normal map is
    // unavailable, sampled[1] is the white texture and its flat_normal counts.
    record.pipeline = get_mesh_pipeline(
        static_cast<std::uint64_t>(static_cast<std::int64_t>(params.cull)), target->second.samples,
        instances != nullptr, static_cast<unsigned>(params.blend), mesh_features(params, sampled[1]->flat_normal));
    if (record.pipeline == nullptr) return false;

    // Each texture takes two neighbouring tables, view then sampler: texture 0 fills 0 and 1,
    // texture 1 fills 2 and 3, texture 2 fills 4 and 5. The shadow maps follow in 6 and 7 with a
    // view each and no sampler table.
    for (std::size_t i = 0; i < 3; ++i) {
        record.tables[2 * i] = gpu_slot(heaps.shader_heap.Get(), sampled[i]->srv_slot, heaps.srv_increment);
        record.tables[2 * i + 1] =
            gpu_slot(heaps.sampler_heap.Get(), sampled[i]->sampler_slot, heaps.sampler_increment);
    }
    record.tables[6] = gpu_slot(heaps.shader_heap.Get(), shadow_map->srv_slot, heaps.srv_increment);
    record.tables[7] = gpu_slot(heaps.shader_heap.Get(), local_shadow_map->srv_slot, heaps.srv_increment);
    record.streams[0] = mesh->second.vertex_view;
    if (instances != nullptr) {
        record.streams[1] = instances->view;
        record.stream_count = 2;
    }
    record.index_view = mesh->second.index_view;
    record.index_count = mesh->second.index_count;
    // At most the buffer's capacity, which fits 32 bits.
    record.instance_count = instances != nullptr ? static_cast<std::uint32_t>(count) : 1;

    // Read anew for each draw. If recording is switched off while draws are queued, this draw
    // falls through to flush_pending below, which records the queue first and so keeps the order.
    const ParallelRecordSettings settings = parallel_record_settings();
    if (settings.enabled && settings.threads >= 2) {
        if (!objects_3d.queued_draws.empty()) {
            objects_3d.queued_draws.push_back(record);
            return true;
        }
        // With a threshold of 64, draws 1 to 64 are recorded directly and the 65th starts the
        // queue. The flush sets the count back to 0, so the next 64 are direct again.
        if (objects_3d.direct_draws >= settings.threshold) {
            // Installed with the first queued draw; later ones only join the queue. Without the
            // callback, nothing would record these draws before the next work on the main list.
            context.pending = [this] { flush_queued_draws(); };
            objects_3d.queued_draws.push_back(record);
            return true;
        }
    }
    context.flush_pending();
    ++objects_3d.direct_draws;
    record_mesh_draw(context.command_list,
                     {heaps.shader_heap.Get(), heaps.sampler_heap.Get(), objects_3d.root_signature.Get()}, record);
    return true;
}

void D3D12Renderer::flush_queued_draws() {
    // The queue is emptied and the count reset before anything is recorded, so the renderer is
    // already in its direct state whichever way this function leaves. With no target or open
    // frame, the records taken here are dropped.
    std::vector<MeshDrawRecord> records = std::move(objects_3d.queued_draws);
    objects_3d.queued_draws.clear();
    objects_3d.direct_draws = 0;
    const auto target = targets.table.find(targets.active);
    if (target == targets.table.end() || context.command_list == nullptr || !context.frame_open || records.empty()) {
        return;
    }
    const unsigned jobs = parallel_record_chunks(records.size());
    // False means that no pool list was submitted, so the loop below can record all the draws
    // without doubling any.
    if (jobs > 1 && record_in_parallel(target->second, records, jobs)) return;
    const MeshRecordingState state{device_objects.shader_heap.Get(), device_objects.sampler_heap.Get(),
                                   objects_3d.root_signature.Get()};
    for (const MeshDrawRecord& record : records) {
        record_mesh_draw(context.command_list, state, record);
    }
}

// Returns false only when the lists could not be opened, which lets the caller record serially.
// Once recording has started the result is true, even if the submission fails.
bool D3D12Renderer::record_in_parallel(const RenderTarget& target, const std::vector<MeshDrawRecord>& records,
                                       unsigned count) {
    std::vector<ID3D12GraphicsCommandList*> lists;
    if (!objects_3d.recording_lists.open(context.device, context.frame_serial, count, lists)) return false;
    objects_3d.recording_lists.advance(count);
    const MeshRecordingState state{device_objects.shader_heap.Get(), device_objects.sampler_heap.Get(),
                                   objects_3d.root_signature.Get()};
    // Rounds up so that no record is left over: 10 records in 4 jobs give 3 per job, split as 3,
    // 3, 3 and 1.
    const std::size_t per_job = (records.size() + count - 1) / count;
    // Each job writes only its own list; the records, heaps, root signature
    // and the target's views are read-only while the jobs run.
    parallel_record_run(count, [&](unsigned job) {
        ID3D12GraphicsCommandList* list = lists[job];
        // A command list inherits no render target, viewport or scissor from another list, so each
        // job binds the target itself before its first draw.
        bind_render_target_state(target, target.width, target.height, list);
        // Both ends are clamped because rounding up can use up the records early: 5 records in 4
        // jobs give 2 per job, and the last job gets the empty range from 5 to 5 instead of
        // starting at 6.
        const std::size_t first = std::min(records.size(), job * per_job);
        const std::size_t last = std::min(records.size(), first + per_job);
        for (std::size_t i = first; i < last; ++i) {
            record_mesh_draw(list, state, records[i]);
        }
        // Direct3D accepts only closed lists for execution, so each job closes its own before the
        // submission below.
        list->Close();
    });
    // The submission takes an array of base-class pointers, so the list pointers are converted one
    // by one into a new array.
    const std::vector<ID3D12CommandList*> submitted(lists.begin(), lists.end());
    // A failed submission loses this flush's draws.
    if (!context.execute_with(submitted.data(), count)) return true;
    // The jobs bound the target on their own lists, so it is bound again here for whatever is
    // recorded after this flush.
    bind_render_target_state(target, target.width, target.height, nullptr);
    parallel_draws_add(records.size());
    return true;
}

// Needs an active target that has a depth buffer, and clears the whole of both surfaces, as no
// rectangles are passed and clears ignore the scissor.
bool D3D12Renderer::clear_3d(float r, float g, float b, float a) {
    if (targets.active == 0 || !open_frame() || !bind_active_render_target()) return false;
    const auto target = targets.table.find(targets.active);
    if (target == targets.table.end() || !target->second.depth) return false;
    // Drawn before the clear; 2D geometry still in the batch would otherwise land on top of the
    // cleared picture.
    flush_2d();
    context.flush_pending();
    const float colour[4] = {r, g, b, a};
    context.command_list->ClearRenderTargetView(
        cpu_slot(targets.rtv_heap.Get(), target->second.rtv_slot, targets.rtv_increment), colour, 0, nullptr);
    context.flush_pending();
    // Only the depth flag is given, so the stencil value of 0 in this call has no effect.
    context.command_list->ClearDepthStencilView(
        cpu_slot(targets.dsv_heap.Get(), target->second.dsv_slot, targets.dsv_increment), D3D12_CLEAR_FLAG_DEPTH, 1.0f,
        0, 0, nullptr);
    return true;
}

// Without a device there is nothing to prepare and the call succeeds. An error is reported when a
// shared part (2D, mesh or sky) cannot be initialised.
bool D3D12Renderer::warm_up_pipelines(std::int32_t requested, std::string& error) {
    if (!context.device) return true;
    // The pipelines are cached by sample count, so they are made for the supported count and not
    // for the number requested.
    const std::int32_t samples = supported_sample_count(requested);
    if (!initialise_2d() || !initialise_mesh_pipeline() || !initialise_sky_pipeline()) {
        error = message;
        return false;
    }
    // The general states of every cull and blend; a draw's own variant, which
    // runs only the features it uses, is made with its first draw.
    for (std::uint64_t cull = 0; cull < mesh_cull_count; ++cull) {
        for (unsigned blend = 0; blend < mesh_blend_count; ++blend) {
            // Three culls, three blends and both vertex layouts make 18 states. The results are
            // not checked: a state that fails leaves no cache entry, so a draw that needs it tries
            // again.
            get_mesh_pipeline(cull, samples, false, blend, every_mesh_feature);
            get_mesh_pipeline(cull, samples, true, blend, every_mesh_feature);
        }
    }
    get_sky_pipeline(samples);
    return true;
}

} // namespace ov::detail
