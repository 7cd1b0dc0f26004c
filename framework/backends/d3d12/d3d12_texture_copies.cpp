// D3D12Renderer: the GPU copies between CPU memory and textures. Both run on
// a command list of their own through the copyable footprints of the
// texture, and are complete when the call returns.

#include "backends/d3d12/d3d12_buffers.h"
#include "backends/d3d12/d3d12_one_off_list.h"
#include "backends/d3d12/d3d12_renderer_object.h"

#include <cstring>

namespace ov::detail {
namespace {

// Moves texel rows between caller memory and textures through a temporary buffer laid out by
// footprints_of. An upload fills the buffer on the CPU and then copies every mip level on the GPU;
// a readback copies the top level on the GPU first and reads the buffer afterwards. Both bracket
// the copy with state transitions, and an upload also updates the texture's recorded state. The
// temporary buffer is local to the call, so the one-off list must have finished before it is
// released.
constexpr std::uint64_t rgba_bytes = 4;

// The vectors are indexed by mip level. `rows` counts rows of blocks for compressed formats: a BC
// level 64 texels high has 16.
struct Footprints {
    std::vector<D3D12_PLACED_SUBRESOURCE_FOOTPRINT> placed;
    std::vector<UINT> rows;
    std::vector<UINT64> row_bytes;
    UINT64 total = 0;
};

Footprints footprints_of(ID3D12Device* device, const D3D12_RESOURCE_DESC& desc, UINT count) {
    Footprints f;
    f.placed.resize(count);
    f.rows.resize(count);
    f.row_bytes.resize(count);
    // Writes `count` entries to each array, hence the resizes above. The base offset of 0 makes
    // every level's offset relative to the start of the buffer.
    device->GetCopyableFootprints(&desc, 0, count, 0, f.placed.data(), f.rows.data(), f.row_bytes.data(), &f.total);
    return f;
}

} // namespace

bool D3D12Renderer::upload_subresources(Texture& texture, const std::vector<const std::uint8_t*>& levels,
                                        const std::vector<std::uint64_t>& row_pitches) {
    const D3D12_RESOURCE_DESC desc = texture.resource->GetDesc();
    const UINT count = desc.MipLevels;
    // One pointer and one pitch are needed per mip level; extra entries are ignored.
    if (levels.size() < count || row_pitches.size() < count) return false;
    const Footprints f = footprints_of(context.device, desc, count);

    ComPtr<ID3D12Resource> staging;
    if (FAILED(create_buffer(context.device, D3D12_HEAP_TYPE_UPLOAD, f.total, D3D12_RESOURCE_FLAG_NONE,
                             D3D12_RESOURCE_STATE_GENERIC_READ, staging))) {
        return false;
    }
    // An empty range declares that the CPU will not read the mapped memory.
    const D3D12_RANGE nothing_read{0, 0};
    void* mapped = nullptr;
    if (FAILED(staging->Map(0, &nothing_read, &mapped)) || mapped == nullptr) return false;
    for (UINT level = 0; level < count; ++level) {
        auto* destination = static_cast<std::uint8_t*>(mapped) + f.placed[level].Offset;
        for (UINT row = 0; row < f.rows[level]; ++row) {
            // Rows go one at a time because the two pitches differ: Direct3D 12 aligns buffer rows
            // to 256 bytes, so a 100-texel RGBA8 row copies 400 bytes and the next starts at 512.
            // Source padding is never read.
            std::memcpy(destination + static_cast<std::uint64_t>(row) * f.placed[level].Footprint.RowPitch,
                        levels[level] + row * row_pitches[level], static_cast<std::size_t>(f.row_bytes[level]));
        }
    }
    staging->Unmap(0, nullptr);

    OneOffList copy;
    if (!copy.open(context.device)) return false;
    // A new texture already rests in the copy state, and a transition between equal states is not
    // valid.
    if (texture.state != D3D12_RESOURCE_STATE_COPY_DEST) {
        record_transition(copy.list(), texture.resource.Get(), texture.state, D3D12_RESOURCE_STATE_COPY_DEST);
    }
    for (UINT level = 0; level < count; ++level) {
        const CD3DX12_TEXTURE_COPY_LOCATION destination(texture.resource.Get(), level);
        const CD3DX12_TEXTURE_COPY_LOCATION source(staging.Get(), f.placed[level]);
        copy.list()->CopyTextureRegion(&destination, 0, 0, 0, &source, nullptr);
    }
    record_transition(copy.list(), texture.resource.Get(), D3D12_RESOURCE_STATE_COPY_DEST,
                      texture_sampled_state);
    if (!copy.run(context)) return false;
    // Set only once the list has run, so after a failure the record keeps its former state.
    texture.state = texture_sampled_state;
    return true;
}

bool D3D12Renderer::readback_resource(ID3D12Resource* resource, D3D12_RESOURCE_STATES state, std::int32_t width,
                                      std::int32_t height, std::uint8_t* out) {
    // All refusals come before present_open_frame, so a rejected call leaves the open frame alone.
    if (resource == nullptr || out == nullptr || width < 1 || height < 1 || active_target != 0 || !context.device ||
        !context.queue) {
        return false;
    }
    // Block-compressed textures cannot be read back as RGBA8.
    const D3D12_RESOURCE_DESC desc = resource->GetDesc();
    // The size must match the top level exactly, as `out` is filled by the caller's width and
    // height.
    if (desc.Dimension != D3D12_RESOURCE_DIMENSION_TEXTURE2D || desc.Width != static_cast<UINT64>(width) ||
        desc.Height != static_cast<UINT>(height) || desc.Format != DXGI_FORMAT_R8G8B8A8_UNORM) {
        return false;
    }
    present_open_frame();
    // Waits after the open frame is dealt with, so that the wait covers its work too.
    if (!context.wait_idle()) return false;

    const Footprints f = footprints_of(context.device, desc, 1);
    ComPtr<ID3D12Resource> readback;
    if (FAILED(create_buffer(context.device, D3D12_HEAP_TYPE_READBACK, f.total, D3D12_RESOURCE_FLAG_NONE,
                             D3D12_RESOURCE_STATE_COPY_DEST, readback))) {
        return false;
    }
    OneOffList copy;
    if (!copy.open(context.device)) return false;
    // `state` must be the state the resource is really in. The second transition restores it, so
    // the caller's record stays true.
    record_transition(copy.list(), resource, state, D3D12_RESOURCE_STATE_COPY_SOURCE);
    const CD3DX12_TEXTURE_COPY_LOCATION destination(readback.Get(), f.placed[0]);
    const CD3DX12_TEXTURE_COPY_LOCATION source(resource, 0);
    copy.list()->CopyTextureRegion(&destination, 0, 0, 0, &source, nullptr);
    record_transition(copy.list(), resource, D3D12_RESOURCE_STATE_COPY_SOURCE, state);
    if (!copy.run(context)) return false;

    // The last argument is the row stride in `out`, without padding: a 100 x 50 image takes 400
    // bytes a row and 20000 in all.
    return read_footprint_rows(readback.Get(), f.placed[0], f.rows[0], f.row_bytes[0], out,
                               static_cast<std::uint64_t>(width) * rgba_bytes);
}

} // namespace ov::detail
