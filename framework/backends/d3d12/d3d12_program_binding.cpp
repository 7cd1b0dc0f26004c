// D3D12Renderer: what a user program needs bound when it draws a 2D batch or
// dispatches: its pipeline for the draw's slot, its uniform blocks through
// the constant ring, and its descriptors written into the frame's transient
// regions of the shader-visible heaps. Storage images are moved to the
// unordered-access state for the work and moved back by
// restore_image_textures once it is recorded.

#include "backends/d3d12/d3d12_buffers.h"
#include "backends/d3d12/d3d12_renderer_object.h"
#include "backends/d3d12/d3d12_trace.h"

#include <algorithm>

namespace ov::detail {
namespace {

// Readies the command list for one piece of work. bind_program_for_2d resolves the pipeline, sets
// root signature, heaps and pipeline state, and then has bind_program_constants and
// bind_program_resources fill the root parameters whose indexes build_program_root_layout left in
// the program. Storage images are handled before sampled textures, because begin_storage_image_use
// changes the tracked state that sampled_texture checks. The textures moved this way collect in
// image_restores, so restore_image_textures has to run after the work is recorded and before their
// prior states are relied on again.
constexpr UINT raw_buffer_element_bytes = 4;

const char* const program_pipeline_failure = "Unable to create the D3D12 pipeline state for a user shader.";

// A raw view counts 32-bit elements, so the byte size is divided by 4: 1024 bytes give 256
// elements, and 10 bytes give 2, leaving the last two bytes out of reach. D3D12 requires the R32
// typeless format together with the raw flag.
D3D12_UNORDERED_ACCESS_VIEW_DESC raw_buffer_view(UINT64 bytes) {
    D3D12_UNORDERED_ACCESS_VIEW_DESC desc{};
    desc.Format = DXGI_FORMAT_R32_TYPELESS;
    desc.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
    desc.Buffer.FirstElement = 0;
    desc.Buffer.NumElements = static_cast<UINT>(bytes / raw_buffer_element_bytes);
    desc.Buffer.Flags = D3D12_BUFFER_UAV_FLAG_RAW;
    return desc;
}

// The format matches the one usable_as_storage_image demands. The same description also serves
// null descriptors, for which D3D12 needs one because there is no resource to take the format and
// dimension from.
D3D12_UNORDERED_ACCESS_VIEW_DESC image_view() {
    D3D12_UNORDERED_ACCESS_VIEW_DESC desc{};
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
    desc.Texture2D.MipSlice = 0;
    return desc;
}

// Only an RGBA8 texture made with unordered access allowed can be written
// as a storage image; a block-compressed one, for instance, cannot.
bool usable_as_storage_image(ID3D12Resource* resource) {
    const D3D12_RESOURCE_DESC desc = resource->GetDesc();
    return desc.Format == DXGI_FORMAT_R8G8B8A8_UNORM &&
           (desc.Flags & D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS) != 0;
}

} // namespace

// The back buffer (target 0) and an id missing from render_targets both count as single-sampled,
// so callers get a usable count in either case.
std::int32_t D3D12Renderer::active_sample_count() const {
    if (active_target == 0) return 1;
    const auto target = render_targets.find(active_target);
    return target == render_targets.end() ? 1 : target->second.samples;
}

// Pipelines are made on first use and kept in the program. The slot is taken by reference so that
// creation fills the cache in place; a failure leaves it empty, sets the renderer's message and
// returns null, and the next draw with the same key tries again.
ID3D12PipelineState* D3D12Renderer::get_program_pipeline(ShaderProgram& program, std::uint32_t topology_class,
                                                         std::uint32_t blend) {
    const std::int32_t samples = active_sample_count();
    ComPtr<ID3D12PipelineState>& slot = program.pipelines[program_pipeline_slot(samples, blend, topology_class)];
    if (slot) return slot.Get();
    const D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = program_pipeline_desc(program, blend, topology_class, samples);
    if (FAILED(context.device->CreateGraphicsPipelineState(&desc, IID_PPV_ARGS(slot.ReleaseAndGetAddressOf())))) {
        trace("graphics pipeline for user shader FAILED (dxc=%d)", 0);
        message = program_pipeline_failure;
        slot.Reset();
        return nullptr;
    }
    ++pipelines_created_count;
    return slot.Get();
}

// D3D12 keeps separate root arguments for graphics and compute, so a table set on one side is not
// seen by the other. The heap that holds `base` must already be set on the command list.
void D3D12Renderer::set_root_table(bool graphics, std::int32_t index, D3D12_GPU_DESCRIPTOR_HANDLE base) {
    if (graphics) {
        context.command_list->SetGraphicsRootDescriptorTable(static_cast<UINT>(index), base);
    } else {
        context.command_list->SetComputeRootDescriptorTable(static_cast<UINT>(index), base);
    }
}

// Each call takes a new allocation for the current bytes. A block without a root parameter counts
// as success, whereas a zero address is a failed allocation and stops the work. A compute program
// has no vertex parameter, so just its fragment block is bound.
bool D3D12Renderer::bind_program_constants(const ShaderProgram& program, bool graphics) {
    const auto bind = [&](std::int32_t index, const std::vector<std::uint8_t>& block) {
        if (index == no_parameter) return true;
        const std::uint64_t address = allocate_constants(block.data(), block.size());
        if (address == 0) return false;
        if (graphics) {
            context.command_list->SetGraphicsRootConstantBufferView(static_cast<UINT>(index), address);
        } else {
            context.command_list->SetComputeRootConstantBufferView(static_cast<UINT>(index), address);
        }
        return true;
    };
    return bind(program.vertex_cbv_index, program.vertex_constants) &&
           bind(program.fragment_cbv_index, program.fragment_constants);
}

// Fills the tables in the order storage buffers, storage images, sampled textures, skipping those
// the root signature lacks. False means that descriptors ran out or no texture could be found, and
// the work must then not be recorded, since some tables may be unset.
bool D3D12Renderer::bind_program_resources(ShaderProgram& program, bool graphics, std::uint32_t batch_texture) {
    context.flush_pending();
    ID3D12Device* device = context.device;
    std::uint32_t first = 0;

    if (program.storage_table_index != no_parameter) {
        // A table covers one contiguous run: with three buffers and `first` at 40, slots 40, 41
        // and 42 back registers u0, u1 and u2.
        if (!allocate_transient_descriptors(program.storage_buffer_count, first)) return false;
        for (std::uint32_t k = 0; k < program.storage_buffer_count; ++k) {
            const auto buffer = k < storage_buffer_bindings.size() ? storage_buffers.find(storage_buffer_bindings[k])
                                                                   : storage_buffers.end();
            const bool bound = buffer != storage_buffers.end();
            // A number with nothing bound still gets a descriptor, a null one of a single element.
            // Reads through it give zero and writes are dropped, where a skipped slot would expose
            // whatever descriptor was there before.
            const D3D12_UNORDERED_ACCESS_VIEW_DESC view = raw_buffer_view(bound ? buffer->second.size
                                                                                : raw_buffer_element_bytes);
            device->CreateUnorderedAccessView(bound ? buffer->second.resource.Get() : nullptr, nullptr, &view,
                                              cpu_slot(shader_heap.Get(), first + k, srv_increment));
        }
        set_root_table(graphics, program.storage_table_index, gpu_slot(shader_heap.Get(), first, srv_increment));
    }

    if (program.image_table_index != no_parameter) {
        const auto images = static_cast<std::uint32_t>(program.image_count);
        if (!allocate_transient_descriptors(images, first)) return false;
        const D3D12_UNORDERED_ACCESS_VIEW_DESC view = image_view();
        for (std::uint32_t k = 0; k < images; ++k) {
            Texture* texture = nullptr;
            // A unit past the end, an unknown id or an unsuitable texture leaves the pointer null,
            // which becomes a null descriptor below.
            if (k < storage_image_units.size()) {
                const auto found = textures.find(storage_image_units[k]);
                if (found != textures.end() && usable_as_storage_image(found->second.resource.Get())) {
                    texture = &found->second;
                }
            }
            if (texture != nullptr) begin_storage_image_use(storage_image_units[k], *texture);
            device->CreateUnorderedAccessView(texture != nullptr ? texture->resource.Get() : nullptr, nullptr, &view,
                                              cpu_slot(shader_heap.Get(), first + k, srv_increment));
        }
        set_root_table(graphics, program.image_table_index, gpu_slot(shader_heap.Get(), first, srv_increment));
    }

    const auto samplers = static_cast<std::uint32_t>(program.samplers.size());
    if (samplers > 0) {
        std::uint32_t first_sampler = 0;
        // Views and samplers live in separate heaps, so each sampler needs one slot in both, and
        // the two runs start at unrelated indexes.
        if (!allocate_transient_descriptors(samplers, first) || !allocate_transient_samplers(samplers, first_sampler)) {
            return false;
        }
        for (std::uint32_t i = 0; i < samplers; ++i) {
            const Texture* texture = sampled_texture(program, graphics, batch_texture, program.sampler_units[i]);
            if (texture == nullptr) return false;
            device->CopyDescriptorsSimple(1, cpu_slot(shader_heap.Get(), first + i, srv_increment),
                                          cpu_slot(cpu_srv_heap.Get(), texture->srv_slot, srv_increment),
                                          D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
            device->CopyDescriptorsSimple(1, cpu_slot(sampler_heap.Get(), first_sampler + i, sampler_increment),
                                          cpu_slot(cpu_sampler_heap.Get(), texture->sampler_slot, sampler_increment),
                                          D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
        }
        set_root_table(graphics, program.srv_table_index, gpu_slot(shader_heap.Get(), first, srv_increment));
        set_root_table(graphics, program.sampler_table_index,
                       gpu_slot(sampler_heap.Get(), first_sampler, sampler_increment));
    }
    return true;
}

// In a 2D draw unit 0 means the batch's own texture, while a compute program reads
// texture_units[0] there. A negative unit, one past the end or one holding 0 falls back to the
// white texture. Null comes back just when that texture is missing too.
const Texture* D3D12Renderer::sampled_texture(const ShaderProgram& program, bool graphics,
                                              std::uint32_t batch_texture, std::int32_t unit) const {
    std::uint32_t id = 0;
    if (graphics && !program.compute && unit == 0) {
        id = batch_texture;
    } else if (unit >= 0 && static_cast<std::size_t>(unit) < texture_units.size()) {
        id = texture_units[static_cast<std::size_t>(unit)];
    }
    if (id == 0) id = white_texture;
    // A texture being drawn into or written as a storage image cannot be
    // sampled in the same work.
    auto found = textures.find(id);
    if (found == textures.end() || found->second.state != texture_sampled_state) {
        found = textures.find(white_texture);
    }
    return found == textures.end() ? nullptr : &found->second;
}

// The prior state is recorded on first use alone. With one texture on units 0 and 2, the first
// call records its old state and moves it; the second finds the entry and the new state and does
// nothing. Recording again would store unordered access as the state to return to.
void D3D12Renderer::begin_storage_image_use(std::uint32_t id, Texture& texture) {
    const bool recorded = std::any_of(image_restores.begin(), image_restores.end(),
                                      [&](const ImageRestore& entry) { return entry.texture == id; });
    if (!recorded) image_restores.push_back({id, texture.resource, texture.state});
    if (texture.state != D3D12_RESOURCE_STATE_UNORDERED_ACCESS) {
        record_transition(context.command_list, texture.resource.Get(), texture.state,
                          D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    }
    texture.state = D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
}

void D3D12Renderer::restore_image_textures() {
    context.flush_pending();
    for (const ImageRestore& entry : image_restores) {
        const auto found = textures.find(entry.texture);
        // An id may have been destroyed or may name a different resource by now; its tracked state
        // then no longer belongs to this entry.
        if (found == textures.end() || found->second.resource != entry.resource) continue;
        ID3D12Resource* resource = entry.resource.Get();
        // The barrier makes shader writes finish before later access. It is issued even when the
        // prior state was unordered access, because no transition follows in that case to order
        // the work.
        const CD3DX12_RESOURCE_BARRIER written = CD3DX12_RESOURCE_BARRIER::UAV(resource);
        context.command_list->ResourceBarrier(1, &written);
        if (entry.prior_state != D3D12_RESOURCE_STATE_UNORDERED_ACCESS) {
            record_transition(context.command_list, resource, D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                              entry.prior_state);
        }
        found->second.state = entry.prior_state;
    }
    // Entries left here would keep the next use from recording the state it starts from.
    image_restores.clear();
}

// The pipeline comes first, so a failed creation returns before the command list is touched. On
// false the caller must not draw.
bool D3D12Renderer::bind_program_for_2d(ShaderProgram& program, std::uint32_t topology_class, std::uint32_t blend,
                                        std::uint32_t batch_texture) {
    ID3D12PipelineState* pipeline = get_program_pipeline(program, topology_class, blend);
    if (pipeline == nullptr) return false;
    context.flush_pending();
    ID3D12GraphicsCommandList* list = context.command_list;
    list->SetGraphicsRootSignature(program.root_signature.Get());
    ID3D12DescriptorHeap* heaps[] = {shader_heap.Get(), sampler_heap.Get()};
    // Both heaps go in one call because each call replaces the heaps set before it, and they must
    // be set before any descriptor table that points into them.
    list->SetDescriptorHeaps(2, heaps);
    list->SetPipelineState(pipeline);
    return bind_program_constants(program, true) && bind_program_resources(program, true, batch_texture);
}

} // namespace ov::detail
