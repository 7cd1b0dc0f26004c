// D3D12Renderer: texture creation with persistent shader-resource slots and
// cached samplers, RGBA8 uploads with CPU-built mip levels, block-compressed
// textures, read-back of RGBA8 textures, and destruction (retired until after
// the present while a frame is open). The copies between CPU memory and
// textures run on a command list of their own through the copyable
// footprints of the texture, and are complete when the call returns.

#include "backends/d3d12/d3d12_buffers.h"
#include "backends/d3d12/d3d12_one_off_list.h"
#include "backends/d3d12/d3d12_renderer_object.h"
#include "backends/shared/shading_features.h"
#include "core/error.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace ov::detail {
namespace {

// Size of one RGBA8 texel. The 64-bit type makes row pitch products 64-bit as well.
constexpr std::uint64_t rgba_bytes = 4;
// BC blocks cover 4 x 4 texels.
constexpr std::int32_t block_side = 4;
// A BC1 block packs 16 texels into 8 bytes; BC3 and BC7 use twice that.
constexpr std::uint64_t bc1_block_bytes = 8;
constexpr std::uint64_t bc3_bc7_block_bytes = 16;
// Sampler keys: nearest, linear, then 2n + 1 for linear with anisotropy n.
constexpr std::uint32_t nearest_sampler_key = 0;
// Anisotropic keys start at 3, for n = 1, so they cannot collide with 0 or 1.
constexpr std::uint32_t linear_sampler_key = 1;
// The highest anisotropy Direct3D 12 accepts, which makes 33 the largest sampler key.
constexpr float max_anisotropy = 16.0f;

// The key identifies a sampler in the cache, and the anisotropy is carried along so that
// sampler_desc need not work it out from the key.
struct SamplerChoice {
    std::uint32_t key = nearest_sampler_key;
    std::uint32_t anisotropy = 0; // 0: no anisotropic filtering
};

// Reduces a texture's filter settings to a small set of samplers that textures can share.
// Anisotropy counts only with linear filtering. A value of 4.7 becomes n = 4 with key 9, and 40 is
// capped to n = 16 with key 33.
SamplerChoice sampler_choice(const TextureDesc& desc) {
    if (desc.filter != TextureFilter::Linear) return {};
    // Written as a negation so that a NaN would also end up with plain linear filtering.
    if (!(desc.anisotropy > 1.0f)) return {linear_sampler_key, 0};
    // The cap is applied before the cast, which keeps the conversion in range. The cast drops the
    // fraction, so 4.0 and 4.7 share one sampler.
    const auto n = static_cast<std::uint32_t>(std::min(desc.anisotropy, max_anisotropy));
    return {2 * n + 1, n};
}

D3D12_SAMPLER_DESC sampler_desc(const SamplerChoice& choice) {
    D3D12_SAMPLER_DESC desc{};
    if (choice.anisotropy != 0) {
        desc.Filter = D3D12_FILTER_ANISOTROPIC;
    } else if (choice.key == linear_sampler_key) {
        desc.Filter = D3D12_FILTER_MIN_MAG_MIP_LINEAR;
    } else {
        desc.Filter = D3D12_FILTER_MIN_MAG_MIP_POINT;
    }
    desc.AddressU = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
    desc.AddressV = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
    desc.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
    desc.MipLODBias = 0.0f;
    // Only anisotropic filtering uses this value; 1 keeps it within the permitted 1 to 16 for the
    // other filters.
    desc.MaxAnisotropy = choice.anisotropy != 0 ? choice.anisotropy : 1;
    desc.ComparisonFunc = D3D12_COMPARISON_FUNC_NONE;
    desc.MinLOD = 0.0f;
    // Leaves the level of detail unlimited, so the number of levels in each texture's view sets
    // the bound.
    desc.MaxLOD = D3D12_FLOAT32_MAX;
    return desc;
}

// One level of a mip chain: the largest of 1 and the size halved `level` times.
std::uint64_t level_size(std::int32_t size, std::int32_t level) {
    // A size of 5 gives 2 at level 1 and 1 at level 2. At level 3 the shift yields 0, which is
    // raised to 1.
    return static_cast<std::uint64_t>(std::max(1, size >> level));
}

// The copyable footprints of `count` subresources of a texture.
struct Footprints {
    // The three arrays run in parallel, one entry per subresource. Each entry here holds the
    // offset in the buffer and the row pitch, which Direct3D 12 pads to a multiple of 256 bytes.
    std::vector<D3D12_PLACED_SUBRESOURCE_FOOTPRINT> placed;
    // For block-compressed formats these are rows of blocks, not of texels.
    std::vector<UINT> rows;
    // The bytes of real data in a row, without the padding of the row pitch.
    std::vector<UINT64> row_bytes;
    UINT64 total = 0;
};

// Lays out subresources 0 to count - 1 from offset 0, so the offsets apply directly to a staging
// buffer of `total` bytes. The textures here have a single array slice, which makes the
// subresource index equal to the mip level.
Footprints footprints_of(ID3D12Device* device, const D3D12_RESOURCE_DESC& desc, UINT count) {
    Footprints f;
    f.placed.resize(count);
    f.rows.resize(count);
    f.row_bytes.resize(count);
    device->GetCopyableFootprints(&desc, 0, count, 0, f.placed.data(), f.rows.data(), f.row_bytes.data(), &f.total);
    return f;
}

} // namespace

// Reserves the full mip chain when mipmaps are wanted. The levels have no defined contents until
// upload_texture fills them.
bool D3D12Renderer::create_texture(const TextureDesc& desc, std::uint32_t& id) {
    const std::int32_t mips = desc.mipmaps ? full_mip_chain_levels(desc.width, desc.height) : 1;
    return create_texture_impl(desc, DXGI_FORMAT_R8G8B8A8_UNORM, mips, true, id);
}

// Common path for plain, compressed and render-target textures: reserve a view slot, create the
// resource, write its view, choose a sampler and register the record. `id` stays 0 on failure. The
// resource starts as a copy destination and no state is stored here, so the default state of
// Texture has to agree with that.
bool D3D12Renderer::create_texture_impl(const TextureDesc& desc, DXGI_FORMAT format, std::int32_t mip_levels,
                                        bool allow_unordered_access, std::uint32_t& id) {
    id = 0;
    if (desc.width < 1 || desc.height < 1 || !std::isfinite(desc.anisotropy) || !context.device ||
        !ensure_descriptor_heaps()) {
        return false;
    }
    std::uint32_t slot = 0;
    // Slots of released textures are reused before untouched ones are taken.
    if (!textures.free_srv_slots.empty()) {
        slot = textures.free_srv_slots.back();
        textures.free_srv_slots.pop_back();
    } else if (textures.srv_slots_used < persistent_srv_slots) {
        slot = textures.srv_slots_used++;
    } else {
        // Every texture keeps a view in the persistent slots, so they bound
        // how many textures (render targets' included) live at once.
        return fail("Unable to create texture: Direct3D 12 holds at most " + std::to_string(persistent_srv_slots) +
                    " textures at once");
    }

    D3D12_RESOURCE_FLAGS flags = D3D12_RESOURCE_FLAG_NONE;
    if (desc.render_target) flags |= D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
    // Block-compressed formats cannot be used for unordered access, which is why
    // create_texture_compressed passes false.
    if (allow_unordered_access) flags |= D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
    const CD3DX12_RESOURCE_DESC resource_desc =
        CD3DX12_RESOURCE_DESC::Tex2D(format, static_cast<UINT64>(desc.width), static_cast<UINT>(desc.height), 1,
                                     static_cast<UINT16>(mip_levels), 1, 0, flags);
    const CD3DX12_HEAP_PROPERTIES heap(D3D12_HEAP_TYPE_DEFAULT, 1, 1);
    Texture texture;
    texture.srv_slot = slot;
    if (FAILED(context.device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &resource_desc,
                                                       D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                                       IID_PPV_ARGS(&texture.resource)))) {
        // The slot is returned because no texture record will exist to release it later.
        textures.free_srv_slots.push_back(slot);
        return false;
    }

    D3D12_SHADER_RESOURCE_VIEW_DESC view{};
    view.Format = format;
    view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
    view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    view.Texture2D.MostDetailedMip = 0;
    view.Texture2D.MipLevels = static_cast<UINT>(mip_levels);
    view.Texture2D.PlaneSlice = 0;
    view.Texture2D.ResourceMinLODClamp = 0.0f;
    // The view is written to one heap and then copied to the same slot of the heap that shaders
    // read. Direct3D 12 does not allow a shader-visible heap as the source of a descriptor copy,
    // so the first heap keeps a copyable original.
    const D3D12_CPU_DESCRIPTOR_HANDLE written =
        cpu_slot(device_objects.cpu_srv_heap.Get(), slot, device_objects.srv_increment);
    context.device->CreateShaderResourceView(texture.resource.Get(), &view, written);
    context.device->CopyDescriptorsSimple(
        1, cpu_slot(device_objects.shader_heap.Get(), slot, device_objects.srv_increment), written,
        D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);

    // Nothing after the creation of the resource reports failure, so no cleanup is needed from
    // there on.
    texture.sampler_slot = cached_sampler_slot(desc);
    id = take_id(textures.next_id, textures.table);
    textures.table.emplace(id, std::move(texture));
    return true;
}

// Textures with the same sampler key share one slot. The sampler is created the first time its key
// is seen, in the same two steps as a texture view.
std::uint32_t D3D12Renderer::cached_sampler_slot(const TextureDesc& desc) {
    const SamplerChoice choice = sampler_choice(desc);
    if (const auto cached = textures.sampler_cache.find(choice.key); cached != textures.sampler_cache.end()) {
        return cached->second;
    }
    // A full cache samples with the first sampler rather than growing a heap
    // that draws already index.
    if (textures.sampler_cache.size() >= cached_sampler_slots) return 0;
    // The cache size serves as the next free slot. This holds only as long as entries are never
    // removed; erasing one would hand out a slot that is still in use.
    const auto slot = static_cast<std::uint32_t>(textures.sampler_cache.size());
    const D3D12_SAMPLER_DESC sampler = sampler_desc(choice);
    const D3D12_CPU_DESCRIPTOR_HANDLE written =
        cpu_slot(device_objects.cpu_sampler_heap.Get(), slot, device_objects.sampler_increment);
    context.device->CreateSampler(&sampler, written);
    context.device->CopyDescriptorsSimple(
        1, cpu_slot(device_objects.sampler_heap.Get(), slot, device_objects.sampler_increment), written,
        D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    textures.sampler_cache.emplace(choice.key, slot);
    return slot;
}

// Replaces the whole texture, including its mip levels, and waits for the GPU. `rgba` must hold
// width * height * 4 bytes without row padding, and the size must equal that of the texture. A
// texture in the render-target state is refused.
bool D3D12Renderer::upload_texture(std::uint32_t id, std::int32_t width, std::int32_t height,
                                   const std::uint8_t* rgba) {
    const auto found = textures.table.find(id);
    if (found == textures.table.end() || width < 1 || height < 1 || rgba == nullptr || !context.device ||
        !context.queue || found->second.state == D3D12_RESOURCE_STATE_RENDER_TARGET) {
        return false;
    }
    // Work recorded earlier must run with the old contents, and the GPU must be done with the
    // texture before it is overwritten.
    if (!submit_recorded_work() || !context.wait_idle()) return false;
    Texture& texture = found->second;
    const D3D12_RESOURCE_DESC desc = resource_desc(texture.resource.Get());
    if (desc.Width != static_cast<UINT64>(width) || desc.Height != static_cast<UINT>(height)) return false;

    std::vector<std::uint8_t> chain;
    // Level 0 is read straight from the caller's memory; only the smaller levels need storage of
    // their own.
    std::vector<const std::uint8_t*> levels{rgba};
    std::vector<std::uint64_t> row_pitches{static_cast<std::uint64_t>(width) * rgba_bytes};
    if (desc.MipLevels > 1) {
        chain = build_mip_chain(rgba, width, height);
        // The chain starts at level 1 and its levels follow each other without gaps. For a 4 x 2
        // texture, level 1 is 2 x 1 and takes 8 bytes, so level 2 starts at offset 8.
        const std::uint8_t* level = chain.data();
        for (std::int32_t i = 1; i < desc.MipLevels; ++i) {
            const std::uint64_t pitch = level_size(width, i) * rgba_bytes;
            levels.push_back(level);
            row_pitches.push_back(pitch);
            level += pitch * level_size(height, i);
        }
    }
    const bool uploaded = upload_subresources(texture, levels, row_pitches);
    // A render target's texel changes by rendering, which this flag misses.
    texture.flat_normal = uploaded && (desc.Flags & D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET) == 0 &&
                          is_flat_normal_texel(width, height, rgba);
    return uploaded;
}

// The format makes no difference: graphics devices for Direct3D 12 have at least feature level
// 11_0, which requires BC1, BC3 and BC7.
bool D3D12Renderer::supports_compressed_format(CompressedFormat) const {
    return context.device != nullptr;
}

// `blocks` must hold all the levels in a row, largest first and without padding. Its length is not
// passed, so the caller has to make sure that it covers mip_count levels. `id` is set only once
// the upload has succeeded.
bool D3D12Renderer::create_texture_compressed(const CompressedTextureDesc& desc, const std::uint8_t* blocks,
                                              std::uint32_t& id) {
    id = 0;
    // A level count beyond the full chain names levels no texture of this
    // size has.
    if (blocks == nullptr || desc.width < 1 || desc.height < 1 || desc.mip_count < 1 ||
        desc.mip_count > full_mip_chain_levels(desc.width, desc.height)) {
        return false;
    }
    // BC7 is the starting choice, so a format other than BC1 and BC3 is treated as BC7.
    DXGI_FORMAT format = DXGI_FORMAT_BC7_UNORM;
    std::uint64_t block_bytes = bc3_bc7_block_bytes;
    if (desc.format == CompressedFormat::BC1) {
        format = DXGI_FORMAT_BC1_UNORM;
        block_bytes = bc1_block_bytes;
    } else if (desc.format == CompressedFormat::BC3) {
        format = DXGI_FORMAT_BC3_UNORM;
    }
    // Carries over just the size and the sampling settings; the format and level count go to
    // create_texture_impl as arguments of their own.
    TextureDesc plain;
    plain.width = desc.width;
    plain.height = desc.height;
    plain.filter = desc.filter;
    plain.anisotropy = desc.anisotropy;
    std::uint32_t created = 0;
    if (!create_texture_impl(plain, format, desc.mip_count, false, created)) return false;

    std::vector<const std::uint8_t*> levels;
    std::vector<std::uint64_t> row_pitches;
    const std::uint8_t* level = blocks;
    for (std::int32_t i = 0; i < desc.mip_count; ++i) {
        // Rounds up to whole blocks. A width of 10 needs (10 + 3) / 4 = 3 blocks, or 48 bytes per
        // row in BC7, and levels 1 or 2 texels wide still take a full block.
        const std::uint64_t blocks_across = (level_size(desc.width, i) + block_side - 1) / block_side;
        const std::uint64_t blocks_down = (level_size(desc.height, i) + block_side - 1) / block_side;
        const std::uint64_t pitch = block_bytes * blocks_across;
        levels.push_back(level);
        row_pitches.push_back(pitch);
        // For an 8 x 8 BC1 texture, level 0 has 2 x 2 blocks and takes 32 bytes. Level 1 is a
        // single block of 8 bytes, so level 2 starts at offset 40.
        level += pitch * blocks_down;
    }
    // The texture is already registered at this point, so a failure has to destroy it to free its
    // slot and table entry.
    if (!submit_recorded_work() || !context.wait_idle() ||
        !upload_subresources(textures.table.at(created), levels, row_pitches)) {
        destroy_texture(created);
        return false;
    }
    id = created;
    return true;
}

// Reads mip level 0 only. It is refused while a render target is active; the size and format are
// checked in readback_resource.
bool D3D12Renderer::download_texture(std::uint32_t id, std::int32_t width, std::int32_t height, std::uint8_t* out) {
    const auto found = textures.table.find(id);
    if (found == textures.table.end() || targets.active != 0) return false;
    return readback_resource(found->second.resource.Get(), found->second.state, width, height, out);
}

// Unknown ids are ignored. The id is gone when the call returns, even if the resource itself lives
// on in the retired list.
void D3D12Renderer::destroy_texture(std::uint32_t id) {
    const auto found = textures.table.find(id);
    if (found == textures.table.end()) return;
    // Queued 2D drawing may refer to this texture, so it is recorded while the table entry still
    // exists.
    flush_2d();
    if (context.frame_open) {
        // The open frame may still sample it.
        device_objects.retired_textures.push_back(std::move(found->second));
    } else {
        // Without an open frame, work submitted earlier may still be running on the GPU, so the
        // resource cannot be dropped right away.
        context.wait_idle();
        release_texture(found->second);
    }
    textures.table.erase(found);
}

// The slot can be given to a new texture immediately, so the GPU must be finished with this one.
// An empty resource makes the call do nothing, which keeps a slot from being freed twice. The
// sampler stays in the cache, as other textures may share it.
void D3D12Renderer::release_texture(Texture& texture) {
    if (!texture.resource) return;
    texture.resource.Reset();
    textures.free_srv_slots.push_back(texture.srv_slot);
}

// Copies every level through one staging buffer, from CPU memory into the texture, and leaves the
// texture ready for sampling. Callers submit recorded work and wait for the GPU first. Source
// pitches may differ from the pitches of the staging buffer.
bool D3D12Renderer::upload_subresources(Texture& texture, const std::vector<const std::uint8_t*>& levels,
                                        const std::vector<std::uint64_t>& row_pitches) {
    const D3D12_RESOURCE_DESC desc = resource_desc(texture.resource.Get());
    const UINT count = desc.MipLevels;
    // Too few levels would read past the end of the arrays; surplus levels are ignored.
    if (levels.size() < count || row_pitches.size() < count) return false;
    const Footprints f = footprints_of(context.device, desc, count);

    ComPtr<ID3D12Resource> staging;
    if (FAILED(create_buffer(context.device, D3D12_HEAP_TYPE_UPLOAD, f.total, D3D12_RESOURCE_FLAG_NONE,
                             D3D12_RESOURCE_STATE_GENERIC_READ, staging))) {
        return false;
    }
    // An empty range tells the driver that the CPU will not read the mapped memory.
    const D3D12_RANGE nothing_read{0, 0};
    void* mapped = nullptr;
    if (FAILED(staging->Map(0, &nothing_read, &mapped)) || mapped == nullptr) return false;
    for (UINT level = 0; level < count; ++level) {
        auto* destination = static_cast<std::uint8_t*>(mapped) + f.placed[level].Offset;
        for (UINT row = 0; row < f.rows[level]; ++row) {
            // Rows are copied one at a time because the pitches differ. An RGBA8 row of 100 texels
            // holds 400 bytes but takes up 512 in the staging buffer; the padding is left
            // unwritten.
            std::memcpy(destination + static_cast<std::uint64_t>(row) * f.placed[level].Footprint.RowPitch,
                        levels[level] + row * row_pitches[level], static_cast<std::size_t>(f.row_bytes[level]));
        }
    }
    staging->Unmap(0, nullptr);

    OneOffList copy;
    if (!copy.open(context.device)) return false;
    // A new texture is already a copy destination, and a barrier between equal states is not
    // valid.
    if (texture.state != D3D12_RESOURCE_STATE_COPY_DEST) {
        record_transition(copy.list(), texture.resource.Get(), texture.state, D3D12_RESOURCE_STATE_COPY_DEST);
    }
    for (UINT level = 0; level < count; ++level) {
        const CD3DX12_TEXTURE_COPY_LOCATION destination(texture.resource.Get(), level);
        const CD3DX12_TEXTURE_COPY_LOCATION source(staging.Get(), f.placed[level]);
        copy.list()->CopyTextureRegion(&destination, 0, 0, 0, &source, nullptr);
    }
    record_transition(copy.list(), texture.resource.Get(), D3D12_RESOURCE_STATE_COPY_DEST, texture_sampled_state);
    if (!copy.run(context)) return false;
    // Changed only after the copy has run. If the list fails, the barriers in it did not take
    // effect through this call and the record keeps the earlier state.
    texture.state = texture_sampled_state;
    return true;
}

// Copies level 0 into `out` as tightly packed rows, so `out` needs width * height * 4 bytes. It
// presents an open frame and waits for the GPU on the way. The resource ends in the state it was
// in before.
bool D3D12Renderer::readback_resource(ID3D12Resource* resource, D3D12_RESOURCE_STATES state, std::int32_t width,
                                      std::int32_t height, std::uint8_t* out) {
    if (resource == nullptr || out == nullptr || width < 1 || height < 1 || targets.active != 0 || !context.device ||
        !context.queue) {
        return false;
    }
    // Block-compressed textures cannot be read back as RGBA8.
    const D3D12_RESOURCE_DESC desc = resource_desc(resource);
    // The size must match exactly: nothing is scaled or cropped, and `out` is filled on the
    // assumption of this width and height.
    if (desc.Dimension != D3D12_RESOURCE_DIMENSION_TEXTURE2D || desc.Width != static_cast<UINT64>(width) ||
        desc.Height != static_cast<UINT>(height) || desc.Format != DXGI_FORMAT_R8G8B8A8_UNORM) {
        return false;
    }
    // Drawing recorded in the open frame has to be submitted and finished first, or the copy would
    // miss it.
    present_open_frame();
    if (!context.wait_idle()) return false;

    const Footprints f = footprints_of(context.device, desc, 1);
    ComPtr<ID3D12Resource> readback;
    // Direct3D 12 requires buffers in a read-back heap to be created as copy destinations and to
    // stay in that state.
    if (FAILED(create_buffer(context.device, D3D12_HEAP_TYPE_READBACK, f.total, D3D12_RESOURCE_FLAG_NONE,
                             D3D12_RESOURCE_STATE_COPY_DEST, readback))) {
        return false;
    }
    OneOffList copy;
    if (!copy.open(context.device)) return false;
    record_transition(copy.list(), resource, state, D3D12_RESOURCE_STATE_COPY_SOURCE);
    const CD3DX12_TEXTURE_COPY_LOCATION destination(readback.Get(), f.placed[0]);
    const CD3DX12_TEXTURE_COPY_LOCATION source(resource, 0);
    copy.list()->CopyTextureRegion(&destination, 0, 0, 0, &source, nullptr);
    // Callers keep their own record of the state and are not told about the copy, so the barrier
    // back is what keeps that record right.
    record_transition(copy.list(), resource, D3D12_RESOURCE_STATE_COPY_SOURCE, state);
    if (!copy.run(context)) return false;

    // Drops the row padding on the way out: for a width of 100, rows spaced 512 bytes apart are
    // written 400 bytes apart.
    return read_footprint_rows(readback.Get(), f.placed[0], f.rows[0], f.row_bytes[0], out,
                               static_cast<std::uint64_t>(width) * rgba_bytes);
}

} // namespace ov::detail
