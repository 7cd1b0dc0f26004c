/*
 * Implements the D3D12 device of the CPU layer: it checks the arguments of each creation call,
 * builds the layer's own objects and notes misuse in a log. Heaps and buffers receive address
 * ranges from rising counters and are filed in ordered maps, so a handle or GPU address can be
 * traced back to its owner. The view methods meet in write_descriptor, which uses that lookup to
 * find the slot to fill. registry_mutex guards the maps and counters of addresses, while log_mutex
 * guards messages, captures, presents and the execution count.
 */
#include "device.h"

#include "command_allocator.h"
#include "command_list.h"
#include "command_queue.h"
#include "descriptor_heap.h"
#include "fence.h"
#include "pipeline_state.h"
#include "queue_tracked.h"
#include "raw_enum.h"
#include "resource.h"
#include "root_signature.h"
#include "texture_layout.h"
#include "view_bounds.h"
#include "vulkan_context.h"

#include <algorithm>
#include <cstdio>

namespace ov::detail::d3d12_platform {

namespace {

// Descriptor sizes differ per heap type, so a handle stepped with the wrong
// increment lands between descriptors and is caught.
constexpr UINT resource_view_increment = 32;
constexpr UINT sampler_increment = 16;
constexpr UINT target_view_increment = 8;

// Where the device's handle and address ranges start, and the gap between
// two heaps or buffers (so a handle just past one range is in none).
constexpr SIZE_T first_cpu_handle = 0x0000100000000000ull;
constexpr UINT64 first_gpu_handle = 0x0000200000000000ull;
constexpr UINT64 first_address = 0x0000000100000000ull;
constexpr UINT64 range_gap = 0x10000;

// The methods that use this ask it before looking at their arguments, so an injected failure wins
// over E_INVALIDARG.
bool take_failure(const char* name, HRESULT& result) {
    return take_injected_failure(name, result);
}

// The view a render-target or depth view without a description gets: the
// whole first mip in the resource's format, multisampled when it is.
template <typename Desc, typename Dimension>
Desc target_view(const Resource& resource, Dimension single, Dimension multisampled) {
    Desc view{};
    view.Format = resource.desc().Format;
    view.ViewDimension = resource.desc().SampleDesc.Count > 1 ? multisampled : single;
    return view;
}

} // namespace

ID3D12Device* device_interface(Device& device) {
    return &device;
}

// Gives the value in hex followed by the names of its set bits in table order: 0xC0 becomes "0xC0
// (NON_PIXEL_SHADER_RESOURCE|PIXEL_SHADER_RESOURCE)". A bit that is not in the table shows up in
// the hex part only.
std::string state_text(D3D12_RESOURCE_STATES state) {
    static const std::pair<D3D12_RESOURCE_STATES, const char*> names[] = {
        {D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER, "VERTEX_AND_CONSTANT_BUFFER"},
        {D3D12_RESOURCE_STATE_INDEX_BUFFER, "INDEX_BUFFER"},
        {D3D12_RESOURCE_STATE_RENDER_TARGET, "RENDER_TARGET"},
        {D3D12_RESOURCE_STATE_UNORDERED_ACCESS, "UNORDERED_ACCESS"},
        {D3D12_RESOURCE_STATE_DEPTH_WRITE, "DEPTH_WRITE"},
        {D3D12_RESOURCE_STATE_DEPTH_READ, "DEPTH_READ"},
        {D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE, "NON_PIXEL_SHADER_RESOURCE"},
        {D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, "PIXEL_SHADER_RESOURCE"},
        {D3D12_RESOURCE_STATE_STREAM_OUT, "STREAM_OUT"},
        {D3D12_RESOURCE_STATE_INDIRECT_ARGUMENT, "INDIRECT_ARGUMENT"},
        {D3D12_RESOURCE_STATE_COPY_DEST, "COPY_DEST"},
        {D3D12_RESOURCE_STATE_COPY_SOURCE, "COPY_SOURCE"},
        {D3D12_RESOURCE_STATE_RESOLVE_DEST, "RESOLVE_DEST"},
        {D3D12_RESOURCE_STATE_RESOLVE_SOURCE, "RESOLVE_SOURCE"},
    };
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(state));
    std::string text = std::string(hex) + " (";
    // COMMON is zero, so the loop over the bits would find nothing to name.
    if (state == D3D12_RESOURCE_STATE_COMMON) return text + "COMMON/PRESENT)";
    // GENERIC_READ is a union of several read bits and would otherwise be spelled out as a long
    // list.
    if (state == D3D12_RESOURCE_STATE_GENERIC_READ) return text + "GENERIC_READ)";
    bool first = true;
    for (const auto& [bit, name] : names) {
        if ((state & bit) == 0) continue;
        if (!first) text += "|";
        text += name;
        first = false;
    }
    return text + ")";
}

// The cast inspects the object itself, so the pointer must be null or point to a resource that
// still exists. view_resource therefore calls this only after its liveness check, and passes the
// bare pointer in its message about a dead one. An unnamed resource is labelled with its address.
std::string resource_label(ID3D12Resource* resource) {
    auto* ours = dynamic_cast<Resource*>(resource);
    if (ours != nullptr && !ours->name().empty()) return std::string("'").append(ours->name()).append("'");
    char text[32];
    std::snprintf(text, sizeof text, "resource %p", static_cast<void*>(resource));
    return text;
}

Device::Device() : next_cpu_handle(first_cpu_handle), next_gpu_handle(first_gpu_handle), next_address(first_address) {}
Device::~Device() = default;

HRESULT Device::CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC* desc, REFIID riid, void** queue) {
    HRESULT failure = S_OK;
    if (take_failure("ID3D12Device::CreateCommandQueue", failure)) return failure;
    // The type is read as a raw integer because the caller may have stored a value outside the
    // enumeration. A node mask of 0 or 1 names the single GPU there is.
    if (desc == nullptr || raw_value(desc->Type) != D3D12_COMMAND_LIST_TYPE_DIRECT || desc->NodeMask > 1)
        return E_INVALIDARG;
    return hand_out(new CommandQueue(*this, *desc), riid, queue);
}

HRESULT Device::CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE type, REFIID riid, void** allocator) {
    HRESULT failure = S_OK;
    if (take_failure("ID3D12Device::CreateCommandAllocator", failure)) return failure;
    if (type != D3D12_COMMAND_LIST_TYPE_DIRECT) return E_INVALIDARG;
    return hand_out(new CommandAllocator(*this, type), riid, allocator);
}

HRESULT Device::CreateGraphicsPipelineState(const D3D12_GRAPHICS_PIPELINE_STATE_DESC* desc, REFIID riid,
                                            void** pipeline) {
    return create_graphics_pipeline(*this, desc, riid, pipeline);
}

HRESULT Device::CreateComputePipelineState(const D3D12_COMPUTE_PIPELINE_STATE_DESC* desc, REFIID riid,
                                           void** pipeline) {
    return create_compute_pipeline(*this, desc, riid, pipeline);
}

HRESULT Device::CreateCommandList(UINT node_mask, D3D12_COMMAND_LIST_TYPE type, ID3D12CommandAllocator* allocator,
                                  ID3D12PipelineState* initial_state, REFIID riid, void** list) {
    HRESULT failure = S_OK;
    if (take_failure("ID3D12Device::CreateCommandList", failure)) return failure;
    // The cast gives null both for a null allocator and for one that is not this layer's, so the
    // single test below refuses either.
    auto* ours = dynamic_cast<CommandAllocator*>(allocator);
    if (node_mask > 1 || ours == nullptr || ours->type() != type) return E_INVALIDARG;
    auto* created = new CommandList(*this, type, ours);
    // The allocator records which list is using it, so the list has to exist before the allocator
    // can be claimed. An allocator serves one recording list at a time.
    if (!ours->begin_recording(created)) {
        // The list has not been handed out yet, so its only reference is dropped here; otherwise
        // it would leak.
        created->Release();
        report({MessageKind::InvalidArgument, "CreateCommandList: the allocator is in use by a recording list."});
        return E_INVALIDARG;
    }
    // Set only once the allocator is claimed, so a refused list never gets a pipeline. A null
    // initial state leaves the list without this call.
    if (initial_state != nullptr) created->SetPipelineState(initial_state);
    return hand_out(created, riid, list);
}

// The caller's structure is both input and output. Its size must match the feature's structure
// exactly, which is checked before the pointer is cast and written through.
HRESULT Device::CheckFeatureSupport(D3D12_FEATURE feature, void* data, UINT data_size) {
    if (data == nullptr) return E_INVALIDARG;
    switch (feature) {
    case D3D12_FEATURE_MULTISAMPLE_QUALITY_LEVELS: {
        if (data_size != sizeof(D3D12_FEATURE_DATA_MULTISAMPLE_QUALITY_LEVELS)) return E_INVALIDARG;
        auto& levels = *static_cast<D3D12_FEATURE_DATA_MULTISAMPLE_QUALITY_LEVELS*>(data);
        const bool known = format_info(levels.Format).has_value() && format_info(levels.Format)->block_size == 1;
        // A count of 1 means that only quality level 0 exists, and 0 means the combination is
        // unsupported. Unknown and block-compressed formats get 0, and the call still succeeds,
        // because "not supported" is a valid answer.
        levels.NumQualityLevels = known && sample_count_supported(levels.SampleCount) ? 1 : 0;
        return S_OK;
    }
    case D3D12_FEATURE_FEATURE_LEVELS: {
        if (data_size != sizeof(D3D12_FEATURE_DATA_FEATURE_LEVELS)) return E_INVALIDARG;
        auto& levels = *static_cast<D3D12_FEATURE_DATA_FEATURE_LEVELS*>(data);
        // The requested levels are read raw: the caller may have stored any value.
        enum_integer<D3D_FEATURE_LEVEL> highest = 0;
        // Picks the highest requested level that does not exceed 12_0: a request for 12_1, 12_0
        // and 11_0 gives 12_0. If the array is null, or every entry is above the limit, the result
        // stays 0.
        for (UINT i = 0; i < levels.NumFeatureLevels && levels.pFeatureLevelsRequested != nullptr; ++i) {
            const auto level = raw_value(levels.pFeatureLevelsRequested[i]);
            if (level <= D3D_FEATURE_LEVEL_12_0 && level > highest) highest = level;
        }
        levels.MaxSupportedFeatureLevel = static_cast<D3D_FEATURE_LEVEL>(highest);
        return S_OK;
    }
    case D3D12_FEATURE_D3D12_OPTIONS: {
        if (data_size != sizeof(D3D12_FEATURE_DATA_D3D12_OPTIONS)) return E_INVALIDARG;
        auto& options = *static_cast<D3D12_FEATURE_DATA_D3D12_OPTIONS*>(data);
        // Cleared first so that each option not set below reads as zero instead of whatever the
        // caller's memory held.
        options = {};
        options.ResourceBindingTier = D3D12_RESOURCE_BINDING_TIER_2;
        options.TiledResourcesTier = D3D12_TILED_RESOURCES_TIER_NOT_SUPPORTED;
        options.ResourceHeapTier = D3D12_RESOURCE_HEAP_TIER_1;
        return S_OK;
    }
    default:
        return E_INVALIDARG;
    }
}

HRESULT Device::CreateDescriptorHeap(const D3D12_DESCRIPTOR_HEAP_DESC* desc, REFIID riid, void** heap) {
    HRESULT failure = S_OK;
    if (take_failure("ID3D12Device::CreateDescriptorHeap", failure)) return failure;
    // Type and flags are read raw, so values outside the enumerations are caught. Any flag bit
    // other than SHADER_VISIBLE is refused.
    if (desc == nullptr || desc->NumDescriptors == 0 || raw_value(desc->Type) >= D3D12_DESCRIPTOR_HEAP_TYPE_NUM_TYPES ||
        (raw_value(desc->Flags) & ~static_cast<unsigned>(D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE)) != 0)
        return E_INVALIDARG;
    const bool visible = (desc->Flags & D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE) != 0;
    // Render-target and depth-stencil descriptors are not read by shaders, so D3D12 has no
    // shader-visible heaps of these types.
    if (visible && (desc->Type == D3D12_DESCRIPTOR_HEAP_TYPE_RTV || desc->Type == D3D12_DESCRIPTOR_HEAP_TYPE_DSV))
        return E_INVALIDARG;
    // Shader-visible sampler heaps have a much lower ceiling, 2048 descriptors. All other heaps
    // share the tier 2 limit of 1,000,000, including those that are not shader visible.
    const UINT limit = desc->Type == D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER && visible
                           ? UINT{D3D12_MAX_SHADER_VISIBLE_SAMPLER_HEAP_SIZE}
                           : UINT{D3D12_MAX_SHADER_VISIBLE_DESCRIPTOR_HEAP_SIZE_TIER_2};
    if (desc->NumDescriptors > limit) return E_OUTOFMEMORY;
    // The heap keeps the same increment that callers get from GetDescriptorHandleIncrementSize, so
    // handles stepped by the caller land exactly on its slots.
    return hand_out(new DescriptorHeap(*this, *desc, GetDescriptorHandleIncrementSize(desc->Type)), riid, heap);
}

// The step between neighbouring handles: descriptor 3 of a sampler heap lies 3 * 16 = 48 bytes
// past the start. The 0 for an unknown type must never become a heap's step, since find_heap
// divides by it.
UINT Device::GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE type) {
    switch (type) {
    case D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV:
        return resource_view_increment;
    case D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER:
        return sampler_increment;
    case D3D12_DESCRIPTOR_HEAP_TYPE_RTV:
    case D3D12_DESCRIPTOR_HEAP_TYPE_DSV:
        return target_view_increment;
    default:
        return 0;
    }
}

HRESULT Device::CreateRootSignature(UINT node_mask, const void* blob, SIZE_T size, REFIID riid, void** signature) {
    return create_root_signature(*this, node_mask, blob, size, riid, signature);
}

// The common last step of the view and sampler methods. It finds the slot behind the handle and
// stores the record, or reports the call by name and changes nothing when no live heap of the
// expected type owns the handle.
void Device::write_descriptor(D3D12_CPU_DESCRIPTOR_HANDLE dest, D3D12_DESCRIPTOR_HEAP_TYPE type,
                              const DescriptorRecord& record, const char* call) {
    UINT index = 0;
    DescriptorHeap* heap = heap_of(dest, index);
    if (heap == nullptr || heap->desc().Type != type) {
        report({MessageKind::InvalidArgument,
                std::string(call) + ": the destination is not a descriptor of a live heap of the right type.",
                record.resource});
        return;
    }
    heap->write(index, record);
}

void Device::CreateConstantBufferView(const D3D12_CONSTANT_BUFFER_VIEW_DESC* desc, D3D12_CPU_DESCRIPTOR_HANDLE dest) {
    DescriptorRecord record;
    record.kind = ViewKind::ConstantBuffer;
    // Without a description the record keeps its kind but names no resource, and is written like
    // any other.
    if (desc != nullptr) {
        record.desc = *desc;
        UINT64 offset = 0;
        // The whole range must fit in one buffer, not just its first byte. A size of 0 is looked
        // up as one byte.
        record.resource = resolve_address(desc->BufferLocation, offset, std::max<UINT64>(1, desc->SizeInBytes));
        // Address 0 is accepted as a view of nothing. Any other address that finds no buffer ends
        // the call and leaves the slot as it was.
        if (desc->BufferLocation != 0 && record.resource == nullptr) {
            report({MessageKind::InvalidArgument,
                    "CreateConstantBufferView: the view does not lie inside one live buffer."});
            return;
        }
        // Misalignment is reported, but unlike a range that misses its buffer it does not stop the
        // view from being written.
        if (desc->BufferLocation % D3D12_CONSTANT_BUFFER_DATA_PLACEMENT_ALIGNMENT != 0 ||
            desc->SizeInBytes % D3D12_CONSTANT_BUFFER_DATA_PLACEMENT_ALIGNMENT != 0)
            report(
                {MessageKind::InvalidArgument, "CreateConstantBufferView: address and size must be 256-byte aligned."});
    }
    write_descriptor(dest, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, record, "CreateConstantBufferView");
}

// Has three outcomes: true with `ours` set for a usable resource, true with `ours` null for a null
// view, and false after a report. Callers must therefore test `ours` as well as the result.
bool Device::view_resource(ID3D12Resource* resource, D3D12_RESOURCE_FLAGS required, const char* call, Resource*& ours) {
    ours = nullptr;
    if (resource == nullptr) return true; // a null view
    // The pointer is looked up in the registry before anything is read through it, so a resource
    // that has already been destroyed is reported and not touched.
    ours = live_resource(resource);
    if (ours == nullptr) {
        report({MessageKind::InvalidResource, std::string(call) + ": the resource is not live.", resource});
        return false;
    }
    // Every required bit has to be present. D3D12_RESOURCE_FLAG_NONE is zero and so always passes,
    // which is what shader resource views rely on.
    if ((ours->desc().Flags & required) != required) {
        report({MessageKind::InvalidArgument,
                std::string(call) + ": " + resource_label(ours) + " was not created with the flags this view needs.",
                ours});
        return false;
    }
    return true;
}

template <typename Desc, typename MakeDefault>
void Device::create_view(ViewKind kind, D3D12_DESCRIPTOR_HEAP_TYPE heap_type, ID3D12Resource* resource,
                         D3D12_RESOURCE_FLAGS required, const Desc* desc, D3D12_CPU_DESCRIPTOR_HANDLE dest,
                         const char* call, MakeDefault make_default) {
    // Checks the resource, then settles on a description, then tests its bounds, and only then
    // writes the slot. `make_default` runs only for a real resource without a description, since
    // the default is derived from the resource's own shape.
    Resource* ours = nullptr;
    if (!view_resource(resource, required, call, ours)) return;
    DescriptorRecord record;
    record.kind = kind;
    record.resource = resource;
    if (desc != nullptr) {
        record.desc = *desc;
    } else if (ours != nullptr) {
        record.desc = make_default(*ours);
    } else {
        report({MessageKind::InvalidArgument, std::string(call) + ": a null view needs a description."});
    }
    // A null view has no resource to measure against, so only real ones are tested. A view that is
    // out of bounds leaves the destination slot unchanged.
    if (ours != nullptr) {
        const std::string error = view_bounds_error(record, *ours);
        if (!error.empty()) {
            report({MessageKind::InvalidArgument, std::string(call) + ": " + error + ".", ours});
            return;
        }
    }
    write_descriptor(dest, heap_type, record, call);
}

void Device::CreateShaderResourceView(ID3D12Resource* resource, const D3D12_SHADER_RESOURCE_VIEW_DESC* desc,
                                      D3D12_CPU_DESCRIPTOR_HANDLE dest) {
    create_view(ViewKind::ShaderResource, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, resource, D3D12_RESOURCE_FLAG_NONE,
                desc, dest, "CreateShaderResourceView", [](const Resource& r) {
                    // The default view covers the whole texture, so its form depends on whether
                    // the resource is a buffer, multisampled or a plain texture.
                    D3D12_SHADER_RESOURCE_VIEW_DESC view{};
                    view.Format = r.desc().Format;
                    // Has to be set explicitly, since a zeroed mapping would not pass red, green,
                    // blue and alpha straight through.
                    view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
                    if (r.is_buffer()) {
                        view.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
                    } else if (r.desc().SampleDesc.Count > 1) {
                        view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DMS;
                    } else {
                        view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
                        // Covers the full chain. create_resource has already replaced a requested
                        // count of 0 with the real number of mips. The multisampled form above has
                        // no mip range to fill.
                        view.Texture2D.MipLevels = r.desc().MipLevels;
                    }
                    return view;
                });
}

// The second resource, D3D12's counter for append and consume buffers, is ignored. The default
// view of a texture selects mip 0, because the rest of the description stays zero.
void Device::CreateUnorderedAccessView(ID3D12Resource* resource, ID3D12Resource*,
                                       const D3D12_UNORDERED_ACCESS_VIEW_DESC* desc, D3D12_CPU_DESCRIPTOR_HANDLE dest) {
    create_view(ViewKind::UnorderedAccess, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, resource,
                D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, desc, dest, "CreateUnorderedAccessView",
                [](const Resource& r) {
                    D3D12_UNORDERED_ACCESS_VIEW_DESC view{};
                    view.Format = r.desc().Format;
                    view.ViewDimension = r.is_buffer() ? D3D12_UAV_DIMENSION_BUFFER : D3D12_UAV_DIMENSION_TEXTURE2D;
                    return view;
                });
}

void Device::CreateRenderTargetView(ID3D12Resource* resource, const D3D12_RENDER_TARGET_VIEW_DESC* desc,
                                    D3D12_CPU_DESCRIPTOR_HANDLE dest) {
    create_view(ViewKind::RenderTarget, D3D12_DESCRIPTOR_HEAP_TYPE_RTV, resource,
                D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET, desc, dest, "CreateRenderTargetView", [](const Resource& r) {
                    return target_view<D3D12_RENDER_TARGET_VIEW_DESC>(r, D3D12_RTV_DIMENSION_TEXTURE2D,
                                                                      D3D12_RTV_DIMENSION_TEXTURE2DMS);
                });
}

// The required flag ties this to create_resource, which grants ALLOW_DEPTH_STENCIL only to depth
// formats. A resource that passes the flag check thus has a depth format.
void Device::CreateDepthStencilView(ID3D12Resource* resource, const D3D12_DEPTH_STENCIL_VIEW_DESC* desc,
                                    D3D12_CPU_DESCRIPTOR_HANDLE dest) {
    create_view(ViewKind::DepthStencil, D3D12_DESCRIPTOR_HEAP_TYPE_DSV, resource,
                D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL, desc, dest, "CreateDepthStencilView", [](const Resource& r) {
                    return target_view<D3D12_DEPTH_STENCIL_VIEW_DESC>(r, D3D12_DSV_DIMENSION_TEXTURE2D,
                                                                      D3D12_DSV_DIMENSION_TEXTURE2DMS);
                });
}

// Samplers name no resource, so this skips create_view and its checks and goes straight to
// write_descriptor. There is no default sampler, hence the refusal of a null description.
void Device::CreateSampler(const D3D12_SAMPLER_DESC* desc, D3D12_CPU_DESCRIPTOR_HANDLE dest) {
    if (desc == nullptr) {
        report({MessageKind::InvalidArgument, "CreateSampler: the description is null."});
        return;
    }
    DescriptorRecord record;
    record.kind = ViewKind::Sampler;
    record.desc = *desc;
    write_descriptor(dest, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, record, "CreateSampler");
}

void Device::CopyDescriptorsSimple(UINT count, D3D12_CPU_DESCRIPTOR_HANDLE dest, D3D12_CPU_DESCRIPTOR_HANDLE src,
                                   D3D12_DESCRIPTOR_HEAP_TYPE type) {
    // An empty copy returns before the handles are looked up, so they may be anything.
    if (count == 0) return;
    UINT dest_index = 0, src_index = 0;
    DescriptorHeap* to = heap_of(dest, dest_index);
    DescriptorHeap* from = heap_of(src, src_index);
    // heap_of returns an index below NumDescriptors, so the subtractions cannot wrap. In a heap of
    // 10 with a start at 8, two descriptors remain and a count of 3 is refused. The null tests
    // must come first because the later ones read through the pointers.
    if (to == nullptr || from == nullptr || to->desc().Type != type || from->desc().Type != type ||
        count > to->desc().NumDescriptors - dest_index || count > from->desc().NumDescriptors - src_index) {
        report({MessageKind::InvalidArgument,
                "CopyDescriptorsSimple: a range lies outside its heap, or the heap types differ."});
        return;
    }
    // Shader-visible heaps may lie in memory that is slow or impossible for the CPU to read, so
    // D3D12 forbids them as a copy source.
    if (from->shader_visible()) {
        report({MessageKind::InvalidArgument,
                "CopyDescriptorsSimple: the source descriptors must be in a heap that is not shader visible."});
        return;
    }
    // read returns a copy and releases the source's lock before write takes the destination's.
    // Copying within one heap thus never locks its mutex twice at once.
    for (UINT i = 0; i < count; ++i) to->write(dest_index + i, from->read(src_index + i));
}

void Device::CopyDescriptors(UINT dest_range_count, const D3D12_CPU_DESCRIPTOR_HANDLE* dest_starts,
                             const UINT* dest_sizes, UINT src_range_count,
                             const D3D12_CPU_DESCRIPTOR_HANDLE* src_starts, const UINT* src_sizes,
                             D3D12_DESCRIPTOR_HEAP_TYPE type) {
    if ((dest_range_count > 0 && dest_starts == nullptr) || (src_range_count > 0 && src_starts == nullptr)) {
        report({MessageKind::InvalidArgument, "CopyDescriptors: a range array is null."});
        return;
    }
    // D3D12 lets the size array be null, in which case each range holds one descriptor.
    const auto size_of = [](const UINT* sizes, UINT i) { return sizes == nullptr ? 1u : sizes[i]; };
    // Every range is checked before anything is copied: a range of a
    // forged size would otherwise be refused descriptor by descriptor, up
    // to four billion messages.
    const auto inside_heaps = [&](UINT count, const D3D12_CPU_DESCRIPTOR_HANDLE* starts, const UINT* sizes,
                                  bool source) {
        for (UINT i = 0; i < count; ++i) {
            UINT index = 0;
            const DescriptorHeap* heap = heap_of(starts[i], index);
            // The size is compared with what is left after the start index, which avoids an
            // addition that could overflow. Only source ranges are refused for being shader
            // visible.
            if (heap == nullptr || heap->desc().Type != type ||
                size_of(sizes, i) > heap->desc().NumDescriptors - index || (source && heap->shader_visible()))
                return false;
        }
        return true;
    };
    if (!inside_heaps(dest_range_count, dest_starts, dest_sizes, false) ||
        !inside_heaps(src_range_count, src_starts, src_sizes, true)) {
        report({MessageKind::InvalidArgument,
                "CopyDescriptors: a range lies outside its heap, the heap types differ, or a source heap is shader "
                "visible."});
        return;
    }
    // Summed in 64 bits, because several 32-bit range sizes can add up to more than a UINT holds
    // and two different totals could then look equal.
    const auto total = [&](UINT count, const UINT* sizes) {
        UINT64 descriptors = 0;
        for (UINT i = 0; i < count; ++i) descriptors += size_of(sizes, i);
        return descriptors;
    };
    // Equal totals guarantee that the walk below uses up both lists together, with no descriptor
    // left over on either side.
    if (total(dest_range_count, dest_sizes) != total(src_range_count, src_sizes)) {
        report({MessageKind::InvalidArgument,
                "CopyDescriptors: the source and destination ranges hold different numbers of descriptors."});
        return;
    }
    // Walk both range lists descriptor by descriptor, copying one at a time.
    UINT dest_range = 0, dest_done = 0, src_range = 0, src_done = 0;
    // One step serves both sides, since both have been checked to hold heaps of this type.
    const UINT dest_step = GetDescriptorHandleIncrementSize(type);
    while (dest_range < dest_range_count && src_range < src_range_count) {
        // Moves to the next range before copying, which also skips ranges of size 0. With
        // destination sizes 2, 1 and source sizes 1, 2, the first copy ends source range 0, the
        // second ends destination range 0, and the third ends both lists.
        if (dest_done == size_of(dest_sizes, dest_range)) {
            ++dest_range;
            dest_done = 0;
            continue;
        }
        if (src_done == size_of(src_sizes, src_range)) {
            ++src_range;
            src_done = 0;
            continue;
        }
        // The handle is rebuilt from the start of the range, and CopyDescriptorsSimple looks up
        // the heaps again for every descriptor.
        CopyDescriptorsSimple(1, {dest_starts[dest_range].ptr + SIZE_T{dest_done} * dest_step},
                              {src_starts[src_range].ptr + SIZE_T{src_done} * dest_step}, type);
        ++dest_done;
        ++src_done;
    }
}

// Adds up the sizes, each rounded up to 64 KB: resources of 100 and 70,000 bytes need 65,536 +
// 131,072 = 196,608. A null array gives a size of 0.
D3D12_RESOURCE_ALLOCATION_INFO Device::GetResourceAllocationInfo(UINT, UINT desc_count,
                                                                 const D3D12_RESOURCE_DESC* descs) {
    D3D12_RESOURCE_ALLOCATION_INFO info{0, D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT};
    for (UINT i = 0; i < desc_count && descs != nullptr; ++i) {
        UINT64 bytes = 0;
        // One bad description spoils the whole answer. D3D12 signals this with a size of
        // UINT64_MAX, as the method has no result code.
        if (!describable(descs[i], bytes)) return {~UINT64{0}, 0};
        info.SizeInBytes = align_up(info.SizeInBytes, D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT) +
                           align_up(bytes, D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT);
    }
    return info;
}

D3D12_HEAP_PROPERTIES Device::GetCustomHeapProperties(UINT, D3D12_HEAP_TYPE type) {
    D3D12_HEAP_PROPERTIES properties{};
    properties.Type = D3D12_HEAP_TYPE_CUSTOM;
    // Default heaps are out of the CPU's reach, upload heaps are write-combined, and any other
    // type is treated as write-back. The pool is L0 in each case.
    properties.CPUPageProperty = type == D3D12_HEAP_TYPE_DEFAULT  ? D3D12_CPU_PAGE_PROPERTY_NOT_AVAILABLE
                                 : type == D3D12_HEAP_TYPE_UPLOAD ? D3D12_CPU_PAGE_PROPERTY_WRITE_COMBINE
                                                                  : D3D12_CPU_PAGE_PROPERTY_WRITE_BACK;
    properties.MemoryPoolPreference = D3D12_MEMORY_POOL_L0;
    properties.CreationNodeMask = 1;
    properties.VisibleNodeMask = 1;
    return properties;
}

// Does the checks and construction behind CreateCommittedResource. `*created` is null on every
// failure; on success the caller owns the new resource. The checks run from the description to the
// state, the heap and finally the flags, so the first mismatch decides the message.
HRESULT Device::create_resource(const D3D12_HEAP_PROPERTIES& heap, D3D12_HEAP_FLAGS heap_flags,
                                const D3D12_RESOURCE_DESC& requested, D3D12_RESOURCE_STATES initial_state,
                                Resource** created) {
    *created = nullptr;
    // Works on a copy because the mip count may be filled in below, and the caller's description
    // must stay as it is.
    D3D12_RESOURCE_DESC desc = requested;
    UINT64 bytes = 0;
    if (!describable(desc, bytes)) {
        report({MessageKind::InvalidArgument,
                "CreateCommittedResource: the description is invalid or not supported by this layer."});
        // A refusal that still yields a byte count is returned as out of memory, and one without a
        // size as an invalid argument.
        return bytes > 0 ? E_OUTOFMEMORY : E_INVALIDARG;
    }
    const bool buffer = desc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER;
    // A write state must stand alone, as D3D12 lets only read states be combined.
    if (combines_write_state(initial_state)) {
        report({MessageKind::InvalidArgument, "CreateCommittedResource: the initial state " +
                                                  state_text(initial_state) +
                                                  " joins a write state with another state."});
        return E_INVALIDARG;
    }
    const auto heap_type = raw_value(heap.Type);
    if (heap_type != D3D12_HEAP_TYPE_DEFAULT && heap_type != D3D12_HEAP_TYPE_UPLOAD &&
        heap_type != D3D12_HEAP_TYPE_READBACK) {
        report({MessageKind::Unsupported, "CreateCommittedResource: only default, upload and read-back heaps."});
        return E_INVALIDARG;
    }
    // CPU-visible heaps hold only buffers, and each has one fixed initial state: GENERIC_READ for
    // upload and COPY_DEST for read-back.
    if (heap.Type != D3D12_HEAP_TYPE_DEFAULT) {
        const D3D12_RESOURCE_STATES required =
            heap.Type == D3D12_HEAP_TYPE_UPLOAD ? D3D12_RESOURCE_STATE_GENERIC_READ : D3D12_RESOURCE_STATE_COPY_DEST;
        if (!buffer || initial_state != required) {
            report({MessageKind::InvalidArgument,
                    "CreateCommittedResource: upload and read-back heaps hold buffers created in GENERIC_READ and "
                    "COPY_DEST."});
            return E_INVALIDARG;
        }
    }
    const auto info = format_info(desc.Format);
    const bool targets =
        (desc.Flags & (D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET | D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL)) != 0;
    // Three rules: block-compressed formats can be neither targets nor unordered-access resources,
    // multisampled textures must be render targets or depth buffers, and the depth flag needs a
    // known depth format.
    if ((info && info->block_size > 1 && (targets || (desc.Flags & D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS))) ||
        (desc.SampleDesc.Count > 1 && !targets) ||
        ((desc.Flags & D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL) != 0 && (!info || !info->depth))) {
        report({MessageKind::InvalidArgument, "CreateCommittedResource: the flags do not suit the format."});
        return E_INVALIDARG;
    }
    // A count of 0 asks for the full chain. A 256x256 texture with 3 slices has 27 subresources in
    // all, and 27 / 3 = 9 mips. Storing the real number lets later code use MipLevels directly.
    if (desc.MipLevels == 0)
        desc.MipLevels = static_cast<UINT16>(subresource_count(desc) / std::max<UINT>(1, desc.DepthOrArraySize));
    D3D12_GPU_VIRTUAL_ADDRESS address = 0;
    // Only buffers receive a GPU address; textures keep 0. The lock ends with this block, before
    // the resource is built, because add_resource takes the same mutex.
    if (buffer) {
        std::unique_lock<std::shared_mutex> lock(registry_mutex);
        address = next_address;
        // Leaves a gap and rounds up to 64 KB: after a 100-byte buffer at 0x100000000 the next one
        // starts at 0x100020000. Addresses are not reused, so one from a destroyed buffer does not
        // resolve to a newer buffer.
        next_address = align_up(next_address + bytes + range_gap, D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT);
    }
    // The storage can be large, so running out of memory becomes a result code and no exception
    // crosses the COM interface. The address range taken above stays spent.
    try {
        *created = new Resource(*this, heap, heap_flags, desc, initial_state, address);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// The optimized clear value is accepted and ignored. Null arguments are refused here, because
// create_resource takes references.
HRESULT Device::CreateCommittedResource(const D3D12_HEAP_PROPERTIES* heap, D3D12_HEAP_FLAGS heap_flags,
                                        const D3D12_RESOURCE_DESC* desc, D3D12_RESOURCE_STATES initial_state,
                                        const D3D12_CLEAR_VALUE*, REFIID riid, void** resource) {
    HRESULT failure = S_OK;
    if (take_failure("ID3D12Device::CreateCommittedResource", failure)) return failure;
    if (heap == nullptr || desc == nullptr) return E_INVALIDARG;
    Resource* created = nullptr;
    const HRESULT result = create_resource(*heap, heap_flags, *desc, initial_state, &created);
    if (FAILED(result)) return result;
    return hand_out(created, riid, resource);
}

// Placed resources, shared handles, query heaps and the like are not offered. This and the other
// E_NOTIMPL methods below still clear their output, so a caller that overlooks the result finds
// null and not a stale pointer.
HRESULT Device::CreateHeap(const D3D12_HEAP_DESC*, REFIID, void** heap) {
    if (heap != nullptr) *heap = nullptr;
    return E_NOTIMPL;
}

HRESULT Device::CreatePlacedResource(ID3D12Heap*, UINT64, const D3D12_RESOURCE_DESC*, D3D12_RESOURCE_STATES,
                                     const D3D12_CLEAR_VALUE*, REFIID, void** resource) {
    if (resource != nullptr) *resource = nullptr;
    return E_NOTIMPL;
}

HRESULT Device::CreateReservedResource(const D3D12_RESOURCE_DESC*, D3D12_RESOURCE_STATES, const D3D12_CLEAR_VALUE*,
                                       REFIID, void** resource) {
    if (resource != nullptr) *resource = nullptr;
    return E_NOTIMPL;
}

HRESULT Device::CreateSharedHandle(ID3D12DeviceChild*, const SECURITY_ATTRIBUTES*, DWORD, LPCWSTR, HANDLE* handle) {
    if (handle != nullptr) *handle = nullptr;
    return E_NOTIMPL;
}

HRESULT Device::OpenSharedHandle(HANDLE, REFIID, void** object) {
    if (object != nullptr) *object = nullptr;
    return E_NOTIMPL;
}

HRESULT Device::OpenSharedHandleByName(LPCWSTR, DWORD, HANDLE* handle) {
    if (handle != nullptr) *handle = nullptr;
    return E_NOTIMPL;
}

HRESULT Device::CreateFence(UINT64 initial_value, D3D12_FENCE_FLAGS flags, REFIID riid, void** fence) {
    HRESULT failure = S_OK;
    if (take_failure("ID3D12Device::CreateFence", failure)) return failure;
    // Any flag is refused, which rules out shared and cross-adapter fences.
    if (flags != D3D12_FENCE_FLAG_NONE) return E_INVALIDARG;
    return hand_out(new Fence(*this, initial_value), riid, fence);
}

void Device::GetCopyableFootprints(const D3D12_RESOURCE_DESC* desc, UINT first, UINT count, UINT64 base_offset,
                                   D3D12_PLACED_SUBRESOURCE_FOOTPRINT* layouts, UINT* rows, UINT64* row_bytes,
                                   UINT64* total_bytes) {
    // There is no result code to return, so a null description leaves all the outputs untouched.
    if (desc == nullptr) return;
    copyable_footprints(*desc, first, count, base_offset, layouts, rows, row_bytes, total_bytes);
}

HRESULT Device::CreateQueryHeap(const D3D12_QUERY_HEAP_DESC*, REFIID, void** heap) {
    if (heap != nullptr) *heap = nullptr;
    return E_NOTIMPL;
}

HRESULT Device::CreateCommandSignature(const D3D12_COMMAND_SIGNATURE_DESC*, ID3D12RootSignature*, REFIID,
                                       void** signature) {
    if (signature != nullptr) *signature = nullptr;
    return E_NOTIMPL;
}

void Device::GetResourceTiling(ID3D12Resource*, UINT* tile_count, D3D12_PACKED_MIP_INFO*, D3D12_TILE_SHAPE*,
                               UINT* subresource_tiling_count, UINT, D3D12_SUBRESOURCE_TILING*) {
    // Zero tiles agrees with CheckFeatureSupport, which reports tiled resources as unsupported.
    if (tile_count != nullptr) *tile_count = 0;
    if (subresource_tiling_count != nullptr) *subresource_tiling_count = 0;
}

// Registries.

void Device::add_resource(Resource* resource) {
    std::unique_lock<std::shared_mutex> lock(registry_mutex);
    // The set answers whether a pointer is live, and the ordered map answers which buffer covers
    // an address. Textures have no address, so they are left out of the map, where they would all
    // share key 0.
    resources.insert(resource);
    if (resource->is_buffer()) buffers_by_address[resource->GetGPUVirtualAddress()] = resource;
}

// The resource must still be intact when this runs, because its kind and address are needed to
// find the map entry.
void Device::remove_resource(Resource* resource) {
    std::unique_lock<std::shared_mutex> lock(registry_mutex);
    resources.erase(resource);
    if (resource->is_buffer()) buffers_by_address.erase(resource->GetGPUVirtualAddress());
}

// Compares the pointer with the registered ones and does not read through it, so null and dangling
// pointers simply give null. The result holds no reference: whoever uses it must keep the resource
// alive, or use with_live_resource instead.
Resource* Device::live_resource(ID3D12Resource* resource) const {
    std::shared_lock<std::shared_mutex> lock(registry_mutex);
    return resources.count(resource) != 0 ? static_cast<Resource*>(resource) : nullptr;
}

Resource* Device::resolve_address(D3D12_GPU_VIRTUAL_ADDRESS address, UINT64& offset, UINT64 bytes) const {
    std::shared_lock<std::shared_mutex> lock(registry_mutex);
    // Finds the first buffer that starts above the address; the one before it is the only
    // candidate. If there is none before it, the address is below every buffer or the map is
    // empty.
    auto it = buffers_by_address.upper_bound(address);
    if (it == buffers_by_address.begin()) return nullptr;
    --it;
    Resource* buffer = it->second;
    const UINT64 into = address - it->first;
    // The first test keeps the subtraction from wrapping. In a 256-byte buffer, 64 bytes at offset
    // 64 fit, but 200 do not, as only 192 remain. `offset` is written only on success.
    if (into >= buffer->desc().Width || bytes > buffer->desc().Width - into) return nullptr;
    offset = into;
    return buffer;
}

// Runs `use` under the shared lock, so remove_resource has to wait and the resource stays
// registered throughout. For the same reason `use` must not create or destroy resources or heaps
// of this device: that needs the exclusive lock and would deadlock.
bool Device::with_live_resource(ID3D12Resource* resource, const std::function<void(Resource&)>& use) const {
    std::shared_lock<std::shared_mutex> lock(registry_mutex);
    if (resources.count(resource) == 0) return false;
    use(*static_cast<Resource*>(resource));
    return true;
}

void Device::hold_resource(ID3D12Resource* resource, QueueHolds& holds, UINT64 execution) {
    std::shared_lock<std::shared_mutex> lock(registry_mutex);
    // The check and the add happen under one lock, so the resource cannot leave the registry
    // between them. A pointer that is not live is passed over silently.
    if (resources.count(resource) != 0) holds.add(static_cast<Resource*>(resource), execution);
}

void Device::hold_heap(ID3D12DescriptorHeap* heap, QueueHolds& holds, UINT64 execution) {
    std::shared_lock<std::shared_mutex> lock(registry_mutex);
    if (heaps.count(heap) != 0) holds.add(static_cast<DescriptorHeap*>(heap), execution);
}

void Device::observe_execution(UINT64 execution) {
    raise_to(observed, execution);
}

void Device::add_heap(DescriptorHeap* heap) {
    std::unique_lock<std::shared_mutex> lock(registry_mutex);
    heaps.insert(heap);
    heaps_by_cpu_handle[heap->cpu_base()] = heap;
    // Other heaps have a GPU base of 0 and would overwrite each other under that key.
    if (heap->shader_visible()) heaps_by_gpu_handle[heap->gpu_base()] = heap;
}

// Undoes add_heap with the same keys, so the bases and the visibility of a heap must not change
// during its life.
void Device::remove_heap(DescriptorHeap* heap) {
    std::unique_lock<std::shared_mutex> lock(registry_mutex);
    heaps.erase(heap);
    heaps_by_cpu_handle.erase(heap->cpu_base());
    if (heap->shader_visible()) heaps_by_gpu_handle.erase(heap->gpu_base());
}

DescriptorHeap* Device::live_heap(ID3D12DescriptorHeap* heap) const {
    std::shared_lock<std::shared_mutex> lock(registry_mutex);
    return heaps.count(heap) != 0 ? static_cast<DescriptorHeap*>(heap) : nullptr;
}

namespace {
// Serves both kinds of handle; `base` selects the CPU or GPU start that matches the map. The
// caller must hold registry_mutex.
template <typename Map, typename Key>
DescriptorHeap* find_heap(const Map& map, Key handle, UINT& index, Key (DescriptorHeap::*base)() const) {
    auto it = map.upper_bound(handle);
    if (it == map.begin()) return nullptr;
    --it;
    DescriptorHeap* heap = it->second;
    const UINT64 into = handle - (heap->*base)();
    // Rejects handles between descriptors and past the end. In a heap of 4 with step 32, an offset
    // of 64 is index 2, 40 falls between two slots, and 128 would be index 4, one too many.
    if (into % heap->increment() != 0 || into / heap->increment() >= heap->desc().NumDescriptors) return nullptr;
    index = static_cast<UINT>(into / heap->increment());
    return heap;
}
} // namespace

// `index` is set only when a heap is found. The lock is released on return and no reference is
// taken, so the caller must keep the heap alive while using the result.
DescriptorHeap* Device::heap_of(D3D12_CPU_DESCRIPTOR_HANDLE handle, UINT& index) const {
    std::shared_lock<std::shared_mutex> lock(registry_mutex);
    return find_heap(heaps_by_cpu_handle, handle.ptr, index, &DescriptorHeap::cpu_base);
}

DescriptorHeap* Device::heap_of(D3D12_GPU_DESCRIPTOR_HANDLE handle, UINT& index) const {
    std::shared_lock<std::shared_mutex> lock(registry_mutex);
    return find_heap(heaps_by_gpu_handle, handle.ptr, index, &DescriptorHeap::gpu_base);
}

bool Device::read_descriptor(D3D12_CPU_DESCRIPTOR_HANDLE handle, DescriptorRecord& record) const {
    UINT index = 0;
    DescriptorHeap* heap = heap_of(handle, index);
    if (heap == nullptr) return false;
    // Copies the record out, so later writes to the slot do not affect the caller. When no heap
    // owns the handle, `record` is left as it was.
    record = heap->read(index);
    return true;
}

SIZE_T Device::reserve_cpu_handles(UINT64 bytes) {
    std::unique_lock<std::shared_mutex> lock(registry_mutex);
    const SIZE_T base = next_cpu_handle;
    // The size plus the gap is rounded up to a multiple of the gap, so 4 descriptors of 32 bytes
    // advance the counter by 0x20000. It only moves forward here, so a handle of a destroyed heap
    // does not come to mean a newer one.
    next_cpu_handle += align_up(bytes + range_gap, range_gap);
    return base;
}

// GPU handles come from a counter of their own with a different start, so a CPU handle passed off
// as a GPU handle does not match a heap by accident.
UINT64 Device::reserve_gpu_handles(UINT64 bytes) {
    std::unique_lock<std::shared_mutex> lock(registry_mutex);
    const UINT64 base = next_gpu_handle;
    next_gpu_handle += align_up(bytes + range_gap, range_gap);
    return base;
}

// The debug log.

VulkanContext* Device::vulkan() {
    // The context is created on first use and only once, even when several threads ask. A failed
    // attempt counts too: it is reported a single time, later calls return null at once, and
    // callers must be ready for that.
    std::call_once(vulkan_once, [this] {
        std::string why;
        vulkan_context = VulkanContext::create(why);
        if (!vulkan_context) {
            report(
                {MessageKind::Unsupported, "No Vulkan device (" + why + "): draws are checked and not carried out."});
        }
    });
    return vulkan_context.get();
}

void Device::report(ValidationMessage message) {
    // Warnings are logged but do not count as faults. The count is raised outside the lock, apart
    // from the log itself.
    if (message.kind != MessageKind::Warning) faults.fetch_add(1);
    std::lock_guard<std::mutex> lock(log_mutex);
    log.push_back(std::move(message));
}

void Device::capture(CapturedWork captured) {
    // Returns before taking the lock when captures are not kept, so nothing is stored and the log
    // is not held up.
    if (!captures_kept()) return;
    std::lock_guard<std::mutex> lock(log_mutex);
    work.push_back(std::move(captured));
}

void Device::record_present(const PresentRecord& present) {
    if (!captures_kept()) return;
    std::lock_guard<std::mutex> lock(log_mutex);
    present_records.push_back(present);
}

// Hands out the number after the increase, under the lock, so two submissions cannot receive the
// same one.
UINT64 Device::begin_execution() {
    std::lock_guard<std::mutex> lock(log_mutex);
    return ++executions;
}

UINT64 Device::execution_total() const {
    std::lock_guard<std::mutex> lock(log_mutex);
    return executions;
}

// Returns a copy made under the lock, so the caller can go through it while other threads go on
// reporting. captures and present_log work the same way.
std::vector<ValidationMessage> Device::messages() const {
    std::lock_guard<std::mutex> lock(log_mutex);
    return log;
}

std::vector<CapturedWork> Device::captures() const {
    std::lock_guard<std::mutex> lock(log_mutex);
    return work;
}

std::vector<PresentRecord> Device::present_log() const {
    std::lock_guard<std::mutex> lock(log_mutex);
    return present_records;
}

// Empties the three lists in one step under the lock. The execution number and the fault count are
// left alone, so numbering continues across a clear.
void Device::clear_log() {
    std::lock_guard<std::mutex> lock(log_mutex);
    log.clear();
    work.clear();
    present_records.clear();
}

} // namespace ov::detail::d3d12_platform

extern "C" HRESULT WINAPI D3D12CreateDevice(IUnknown*, D3D_FEATURE_LEVEL minimum_level, REFIID riid, void** device) {
    using namespace ov::detail::d3d12_platform;
    HRESULT failure = S_OK;
    if (take_injected_failure("D3D12CreateDevice", failure)) return failure;
    // The same ceiling that CheckFeatureSupport applies, so a device is not created for a level it
    // would then deny. The adapter argument is ignored.
    if (minimum_level > D3D_FEATURE_LEVEL_12_0) return DXGI_ERROR_UNSUPPORTED;
    return hand_out(new Device(), riid, device);
}
