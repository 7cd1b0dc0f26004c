/*
 * Replays a list's recorded commands in order against the CPU layer's resources and checks them as
 * they run. The set commands only update the shared state, which later draws and dispatches read,
 * while copies, clears and resolves change resource contents at once. A broken rule is reported to
 * the device, not returned to the caller. When draws is non-null, work goes to it where it can,
 * and settle must run before the CPU touches resource bytes. Draws and dispatches reach it only if
 * their own checks added no fault, but they are offered to the capture log either way.
 */
#include "command_executor.h"

#include "copy_regions.h"
#include "descriptor_heap.h"
#include "draw_validation.h"
#include "device.h"
#include "draw_recorder.h"
#include "resource.h"
#include "root_signature.h"
#include "texel_codec.h"

#include <algorithm>
#include <cstring>

namespace ov::detail::d3d12_platform {

namespace {

constexpr UINT64 constant_buffer_alignment = D3D12_CONSTANT_BUFFER_DATA_PLACEMENT_ALIGNMENT; // 256

// Returns at least 1, so that view_subresource can still tell array slices apart when a
// description carries 0.
UINT mip_levels_of(const D3D12_RESOURCE_DESC& desc) {
    return std::max<UINT>(1, desc.MipLevels);
}

// The subresource a render-target or depth view writes.
UINT view_subresource(const DescriptorRecord& view, const Resource& resource) {
    // Subresources are numbered through the mips of one slice before the next slice begins. With 4
    // mips, mip 1 of slice 2 is 1 + 2 * 4 = 9.
    const UINT mips = mip_levels_of(resource.desc());
    if (const auto* rtv = std::get_if<D3D12_RENDER_TARGET_VIEW_DESC>(&view.desc)) {
        if (rtv->ViewDimension == D3D12_RTV_DIMENSION_TEXTURE2D) return rtv->Texture2D.MipSlice;
        if (rtv->ViewDimension == D3D12_RTV_DIMENSION_TEXTURE2DARRAY)
            return rtv->Texture2DArray.MipSlice + rtv->Texture2DArray.FirstArraySlice * mips;
    }
    if (const auto* dsv = std::get_if<D3D12_DEPTH_STENCIL_VIEW_DESC>(&view.desc)) {
        if (dsv->ViewDimension == D3D12_DSV_DIMENSION_TEXTURE2D) return dsv->Texture2D.MipSlice;
        if (dsv->ViewDimension == D3D12_DSV_DIMENSION_TEXTURE2DARRAY)
            return dsv->Texture2DArray.MipSlice + dsv->Texture2DArray.FirstArraySlice * mips;
    }
    // Views of other dimensions end here too, such as a TEXTURE2DMS view, whose texture has a
    // single mip.
    return 0;
}

// The view's own format wins. DXGI_FORMAT_UNKNOWN in the view, or a record that is neither kind of
// view, falls back to the format of the resource.
DXGI_FORMAT view_format(const DescriptorRecord& view, const Resource& resource) {
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    if (const auto* rtv = std::get_if<D3D12_RENDER_TARGET_VIEW_DESC>(&view.desc)) format = rtv->Format;
    if (const auto* dsv = std::get_if<D3D12_DEPTH_STENCIL_VIEW_DESC>(&view.desc)) format = dsv->Format;
    return format == DXGI_FORMAT_UNKNOWN ? resource.desc().Format : format;
}

// Calls `write(texel)` for every sample of every texel inside `rects` (all of
// the subresource when empty), clamped to the subresource.
template <typename Write>
void for_each_texel(Resource& resource, UINT subresource, const std::vector<D3D12_RECT>& rects, UINT texel_bytes,
                    Write write) {
    const SubresourceShape& shape = resource.shape(subresource);
    auto& bytes = resource.bytes(subresource);
    std::vector<D3D12_RECT> areas = rects;
    if (areas.empty()) areas.push_back({0, 0, static_cast<LONG>(shape.width), static_cast<LONG>(shape.height)});
    for (const D3D12_RECT& area : areas) {
        // The edges are clamped while still signed, since a negative one cast to UINT first would
        // become huge. With a width of 64, left -5 and right 80 become 0 and 64. A rectangle that
        // is inverted or lies wholly outside leaves the loops empty.
        const UINT left = static_cast<UINT>(std::clamp<LONG>(area.left, 0, static_cast<LONG>(shape.width)));
        const UINT right = static_cast<UINT>(std::clamp<LONG>(area.right, 0, static_cast<LONG>(shape.width)));
        const UINT top = static_cast<UINT>(std::clamp<LONG>(area.top, 0, static_cast<LONG>(shape.height)));
        const UINT bottom = static_cast<UINT>(std::clamp<LONG>(area.bottom, 0, static_cast<LONG>(shape.height)));
        for (UINT y = top; y < bottom; ++y) {
            for (UINT x = left; x < right; ++x) {
                // The samples of a texel lie side by side, and rows follow each other without
                // padding. With width 4, 2 samples and 4-byte texels, the texel at x 1, y 1 starts
                // at byte (1 * 4 + 1) * 2 * 4 = 40.
                unsigned char* texel = bytes.data() + (UINT64{y} * shape.width + x) * shape.samples * texel_bytes;
                for (UINT s = 0; s < shape.samples; ++s) write(texel + UINT64{s} * texel_bytes);
            }
        }
    }
}

} // namespace

// The executor is itself the visitor, so a new alternative of Command needs an operator() overload
// that accepts it before this compiles.
void CommandExecutor::run(const std::vector<Command>& commands) {
    for (const Command& command : commands) std::visit(*this, command);
}

// Looks the pointer up again at execution time, because a resource can be released between
// recording and running. A null result has already been reported, so callers just stop.
Resource* CommandExecutor::live(ID3D12Resource* resource, const char* use) {
    Resource* ours = device.live_resource(resource);
    if (ours == nullptr) {
        device.report({MessageKind::InvalidResource,
                       std::string(use) + ": the resource was released or is not a resource of this device.",
                       resource});
    }
    return ours;
}

// Passes when the tracked state has every bit of `required`, so a combined read state serves each
// of its parts: tracked 0x880 (copy source and pixel shader resource) satisfies copy source,
// 0x800. It only reports; the tracked state changes in transition alone, as far as this class goes
// through set_state.
bool CommandExecutor::require_state(Resource& resource, UINT subresource, D3D12_RESOURCE_STATES required,
                                    const char* use) {
    const D3D12_RESOURCE_STATES tracked = resource.state(subresource);
    if ((tracked & required) == required) return true;
    device.report({MessageKind::StateMismatch,
                   std::string(use) + ": " + resource_label(&resource) + " subresource " + std::to_string(subresource) +
                       " is in state " + state_text(tracked) + ", not " + state_text(required) + ".",
                   &resource, subresource, required, tracked});
    return false;
}

void CommandExecutor::transition(const D3D12_RESOURCE_TRANSITION_BARRIER& barrier) {
    Resource* resource = live(barrier.pResource, "ResourceBarrier");
    if (resource == nullptr) return;
    if (resource->heap_type() == D3D12_HEAP_TYPE_UPLOAD || resource->heap_type() == D3D12_HEAP_TYPE_READBACK) {
        device.report({MessageKind::InvalidArgument,
                       "ResourceBarrier: " + resource_label(resource) +
                           " lies in an upload or read-back heap, whose state cannot change.",
                       resource});
        return;
    }
    // Every refusal from here to the subresource check returns before any state is set, so a
    // refused barrier leaves all subresources as they were.
    for (const D3D12_RESOURCE_STATES state : {barrier.StateBefore, barrier.StateAfter}) {
        if (!combines_write_state(state)) continue;
        device.report({MessageKind::InvalidArgument,
                       "ResourceBarrier: " + resource_label(resource) + " is given state " + state_text(state) +
                           ", which joins a write state with another state.",
                       resource, barrier.Subresource, state, resource->state(0)});
        return;
    }
    if (barrier.StateBefore == barrier.StateAfter) {
        device.report({MessageKind::InvalidArgument,
                       "ResourceBarrier: " + resource_label(resource) + " has the same state before and after (" +
                           state_text(barrier.StateAfter) + ").",
                       resource, barrier.Subresource, barrier.StateBefore, barrier.StateBefore});
        return;
    }
    const bool all = barrier.Subresource == D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    if (!all && barrier.Subresource >= resource->subresources()) {
        device.report({MessageKind::InvalidArgument,
                       "ResourceBarrier: " + resource_label(resource) + " has no subresource " +
                           std::to_string(barrier.Subresource) + ".",
                       resource, barrier.Subresource});
        return;
    }
    // The range is half open: subresource 3 alone gives 3 to 4, and ALL_SUBRESOURCES gives 0 up to
    // the count. The index was checked above, so state and set_state get valid subresources.
    const UINT first = all ? 0 : barrier.Subresource;
    const UINT end = all ? resource->subresources() : barrier.Subresource + 1;
    for (UINT sub = first; sub < end; ++sub) {
        const D3D12_RESOURCE_STATES tracked = resource->state(sub);
        if (tracked != barrier.StateBefore) {
            device.report({MessageKind::StateMismatch,
                           "ResourceBarrier: " + resource_label(resource) + " subresource " + std::to_string(sub) +
                               " has StateBefore " + state_text(barrier.StateBefore) + " but is in state " +
                               state_text(tracked) + ".",
                           resource, sub, barrier.StateBefore, tracked});
        }
        // StateAfter is applied even after a mismatch. Later commands are then checked against the
        // state the list meant to reach, and one wrong StateBefore does not set off a report at
        // each later use.
        resource->set_state(sub, barrier.StateAfter);
    }
}

void CommandExecutor::operator()(const command::Barrier& c) {
    for (const D3D12_RESOURCE_BARRIER& barrier : c.barriers) {
        // The list recorded barriers of the three known types only.
        if (barrier.Type == D3D12_RESOURCE_BARRIER_TYPE_TRANSITION) {
            transition(barrier.Transition);
        } else if (barrier.Type == D3D12_RESOURCE_BARRIER_TYPE_UAV) {
            // A UAV barrier changes no state, so its resource is looked up only to report one that
            // was released. Null is legal and stands for all UAV accesses.
            if (barrier.UAV.pResource != nullptr) live(barrier.UAV.pResource, "ResourceBarrier (UAV)");
        }
    }
    // Told once per recorded command, after all its transitions, even when some of them were
    // refused.
    if (draws != nullptr) draws->barrier();
}

// Keeps the order between draws and CPU work: the handlers below call it before they read or write
// resource bytes, so that earlier draws are finished by then. Without `draws` there is nothing to
// wait for.
void CommandExecutor::settle() {
    if (draws != nullptr) draws->finish();
}

// Callers must have checked that `draws` is not null. True means the fault has been reported and
// the caller must return, because the CPU bytes do not hold the current contents.
bool CommandExecutor::on_device_only(Resource& resource, const char* use) {
    if (!draws->device_resident(resource)) return false;
    device.report({MessageKind::Unsupported,
                   std::string(use) + ": " + resource_label(&resource) +
                       " is multisampled and holds what the Vulkan device drew, which the CPU cannot reach.",
                   &resource});
    return true;
}

void CommandExecutor::operator()(const command::CopyBuffer& c) {
    settle();
    Resource* dst = live(c.dst, "CopyBufferRegion");
    Resource* src = live(c.src, "CopyBufferRegion");
    if (dst == nullptr || src == nullptr) return;
    if (!dst->is_buffer() || !src->is_buffer()) {
        device.report({MessageKind::InvalidArgument, "CopyBufferRegion: both resources must be buffers."});
        return;
    }
    auto& to = dst->bytes(0);
    auto& from = src->bytes(0);
    // Each size is compared with what is left after the offset, rather than added to it, so large
    // values cannot wrap around. In a 256-byte buffer, offset 200 takes 56 bytes but not 57. The
    // offset test must come first, or the subtraction itself would wrap.
    if (c.dst_offset > to.size() || c.bytes > to.size() - c.dst_offset || c.src_offset > from.size() ||
        c.bytes > from.size() - c.src_offset) {
        device.report({MessageKind::InvalidArgument,
                       "CopyBufferRegion: the range lies outside the source or destination buffer.", dst});
        return;
    }
    // Both states are checked before either result is used, so that one run reports a fault at
    // both ends.
    const bool dst_ready = require_state(*dst, 0, D3D12_RESOURCE_STATE_COPY_DEST, "CopyBufferRegion destination");
    const bool src_ready = require_state(*src, 0, D3D12_RESOURCE_STATE_COPY_SOURCE, "CopyBufferRegion source");
    if (!dst_ready || !src_ready) return;
    std::memmove(to.data() + c.dst_offset, from.data() + c.src_offset, static_cast<std::size_t>(c.bytes));
}

void CommandExecutor::operator()(const command::CopyTexture& c) {
    settle();
    Resource* dst = live(c.dst.pResource, "CopyTextureRegion");
    Resource* src = live(c.src.pResource, "CopyTextureRegion");
    if (dst == nullptr || src == nullptr) return;
    CopySurface to, from;
    std::string why;
    // The destination is described first, and a failure there skips the source, so `why` speaks of
    // one side only.
    if (!copy_surface(*dst, c.dst, to, why) || !copy_surface(*src, c.src, from, why)) {
        device.report({MessageKind::InvalidArgument, "CopyTextureRegion: " + why + "."});
        return;
    }
    // A placed footprint lies in a buffer, which has only subresource 0, so that is where its
    // state is checked.
    const UINT dst_sub = c.dst.Type == D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX ? c.dst.SubresourceIndex : 0;
    const UINT src_sub = c.src.Type == D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX ? c.src.SubresourceIndex : 0;
    const bool dst_ready =
        require_state(*dst, dst_sub, D3D12_RESOURCE_STATE_COPY_DEST, "CopyTextureRegion destination");
    const bool src_ready = require_state(*src, src_sub, D3D12_RESOURCE_STATE_COPY_SOURCE, "CopyTextureRegion source");
    if (!dst_ready || !src_ready) return;
    UINT left = 0, top = 0;
    UINT right = from.columns * from.block_size, bottom = from.rows * from.block_size;
    // Without a box the whole source is copied. The extent is taken in texels, not in blocks times
    // block size: a width of 10 in a format with 4-texel blocks needs 3 blocks, which would count
    // as 12.
    if (c.src.Type == D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX) {
        right = src->shape(src_sub).width;
        bottom = src->shape(src_sub).height;
    } else {
        right = c.src.PlacedFootprint.Footprint.Width;
        bottom = c.src.PlacedFootprint.Footprint.Height;
    }
    if (c.has_box) {
        // Only a depth of one slice is accepted. The other four edges are left to copy_region,
        // which gets them as they are and explains a refusal in `why`.
        if (c.box.front != 0 || c.box.back != 1) {
            device.report({MessageKind::InvalidArgument, "CopyTextureRegion: the box must cover depth 0 to 1."});
            return;
        }
        left = c.box.left;
        top = c.box.top;
        right = c.box.right;
        bottom = c.box.bottom;
    }
    if (c.dst_z != 0) {
        device.report({MessageKind::InvalidArgument, "CopyTextureRegion: 2D copies have DstZ 0."});
        return;
    }
    if (!copy_region(from, left, top, right, bottom, to, c.dst_x, c.dst_y, why))
        device.report({MessageKind::InvalidArgument, "CopyTextureRegion: " + why + "."});
}

void CommandExecutor::operator()(const command::CopyResource& c) {
    settle();
    Resource* dst = live(c.dst, "CopyResource");
    Resource* src = live(c.src, "CopyResource");
    if (dst == nullptr || src == nullptr) return;
    const D3D12_RESOURCE_DESC& a = dst->desc();
    const D3D12_RESOURCE_DESC& b = src->desc();
    // The formats are not compared here; what counts is the byte size of each subresource, tested
    // further down. Copying a resource onto itself is refused.
    if (dst == src || a.Dimension != b.Dimension || a.Width != b.Width || a.Height != b.Height ||
        a.DepthOrArraySize != b.DepthOrArraySize || a.MipLevels != b.MipLevels ||
        a.SampleDesc.Count != b.SampleDesc.Count || dst->subresources() != src->subresources()) {
        device.report({MessageKind::InvalidArgument, "CopyResource: the resources differ in size or layout."});
        return;
    }
    bool ready = true;
    for (UINT sub = 0; sub < dst->subresources(); ++sub) {
        // require_state stands to the left of && so that it runs, and reports, for each
        // subresource even after one has failed. With the operands swapped, checking would end at
        // the first fault.
        ready = require_state(*dst, sub, D3D12_RESOURCE_STATE_COPY_DEST, "CopyResource destination") && ready;
        ready = require_state(*src, sub, D3D12_RESOURCE_STATE_COPY_SOURCE, "CopyResource source") && ready;
    }
    if (!ready) return;
    // The sizes get a pass of their own, so that a mismatch in a late subresource is found before
    // any byte is written.
    for (UINT sub = 0; sub < dst->subresources(); ++sub) {
        if (dst->bytes(sub).size() != src->bytes(sub).size()) {
            device.report({MessageKind::InvalidArgument, "CopyResource: the formats differ in size."});
            return;
        }
    }
    for (UINT sub = 0; sub < dst->subresources(); ++sub) dst->bytes(sub) = src->bytes(sub);
}

void CommandExecutor::operator()(const command::Resolve& c) {
    Resource* dst = live(c.dst, "ResolveSubresource");
    Resource* src = live(c.src, "ResolveSubresource");
    if (dst == nullptr || src == nullptr) return;
    if (dst->is_buffer() || src->is_buffer() || c.dst_subresource >= dst->subresources() ||
        c.src_subresource >= src->subresources()) {
        device.report({MessageKind::InvalidArgument, "ResolveSubresource: invalid textures or subresources."});
        return;
    }
    const SubresourceShape& from = src->shape(c.src_subresource);
    const SubresourceShape& to = dst->shape(c.dst_subresource);
    const auto info = format_info(c.format);
    // The test of info must stay ahead of the uses of info->. A block size of 1 keeps
    // block-compressed formats out. Only the texel size is compared with the two textures, so
    // typeless storage can be resolved through a typed format of the same size.
    if (from.samples < 2 || to.samples != 1 || from.width != to.width || from.height != to.height || !info ||
        info->block_size != 1 || format_info(src->desc().Format)->block_bytes != info->block_bytes ||
        format_info(dst->desc().Format)->block_bytes != info->block_bytes) {
        device.report({MessageKind::InvalidArgument,
                       "ResolveSubresource: the source must be multisampled and the destination single-sampled, of "
                       "the same size and format."});
        return;
    }
    const bool src_ready =
        require_state(*src, c.src_subresource, D3D12_RESOURCE_STATE_RESOLVE_SOURCE, "ResolveSubresource source");
    const bool dst_ready =
        require_state(*dst, c.dst_subresource, D3D12_RESOURCE_STATE_RESOLVE_DEST, "ResolveSubresource destination");
    if (!src_ready || !dst_ready) return;
    // The order matters: `draws` is offered the resolve first, since it may hold the samples
    // itself. If it declines and the samples exist only there, the command ends with a report.
    // Otherwise its work is finished and the CPU averages the bytes, which is why settle comes
    // this late.
    if (draws != nullptr) {
        if (draws->resolve(*dst, c.dst_subresource, *src, c.src_subresource, c.format)) return;
        if (on_device_only(*src, "ResolveSubresource")) return;
        settle();
    }
    const UINT texel = info->block_bytes;
    const auto& in = src->bytes(c.src_subresource);
    auto& out = dst->bytes(c.dst_subresource);
    const UINT64 texels = UINT64{to.width} * to.height;
    // Source and destination advance at different strides. With 4 samples of 4 bytes each, texel 3
    // reads bytes 48 to 63 and writes bytes 12 to 15.
    for (UINT64 i = 0; i < texels; ++i) {
        if (!average_samples(c.format, in.data() + i * from.samples * texel, from.samples, out.data() + i * texel)) {
            device.report({MessageKind::Unsupported, "ResolveSubresource: the format cannot be resolved here."});
            return;
        }
    }
}

void CommandExecutor::operator()(const command::ClearRenderTarget& c) {
    if (c.view.is_null_view()) return; // a null view discards the clear
    Resource* resource = live(c.view.resource, "ClearRenderTargetView");
    if (resource == nullptr) return;
    const UINT sub = view_subresource(c.view, *resource);
    if (sub >= resource->subresources()) {
        device.report({MessageKind::InvalidArgument, "ClearRenderTargetView: the view names no subresource."});
        return;
    }
    if (!require_state(*resource, sub, D3D12_RESOURCE_STATE_RENDER_TARGET, "ClearRenderTargetView")) return;
    // Only a clear of the whole subresource is offered to `draws`. One with rectangles, or one
    // that is declined, is done on the CPU, provided the CPU bytes are current.
    if (draws != nullptr) {
        if (c.rects.empty() && draws->clear_colour(*resource, sub, view_format(c.view, *resource), c.colour.data()))
            return;
        if (on_device_only(*resource, "ClearRenderTargetView")) return;
        settle();
    }
    const std::vector<unsigned char> texel = encode_colour(view_format(c.view, *resource), c.colour);
    // A buffer (which may carry the render-target flag) has no texels to fill.
    const auto stored = format_info(resource->desc().Format);
    // The view may name a format other than the one stored, so the encoded texel must be exactly
    // as large as a stored one. Otherwise the steps in for_each_texel would miss the texel borders
    // or run past the buffer.
    if (texel.empty() || !stored || texel.size() != stored->block_bytes) {
        device.report({MessageKind::Unsupported, "ClearRenderTargetView: the format cannot be cleared here."});
        return;
    }
    for_each_texel(*resource, sub, c.rects, static_cast<UINT>(texel.size()),
                   [&](unsigned char* at) { std::memcpy(at, texel.data(), texel.size()); });
}

void CommandExecutor::operator()(const command::ClearDepthStencil& c) {
    if (c.view.is_null_view()) return;
    Resource* resource = live(c.view.resource, "ClearDepthStencilView");
    if (resource == nullptr) return;
    const UINT sub = view_subresource(c.view, *resource);
    if (sub >= resource->subresources()) {
        device.report({MessageKind::InvalidArgument, "ClearDepthStencilView: the view names no subresource."});
        return;
    }
    if (!require_state(*resource, sub, D3D12_RESOURCE_STATE_DEPTH_WRITE, "ClearDepthStencilView")) return;
    if (draws != nullptr) {
        // The depth formats the device takes have no stencil to keep.
        if (c.rects.empty() && (c.flags & D3D12_CLEAR_FLAG_DEPTH) != 0 && draws->clear_depth(*resource, sub, c.depth))
            return;
        if (on_device_only(*resource, "ClearDepthStencilView")) return;
        settle();
    }
    const DXGI_FORMAT format = view_format(c.view, *resource);
    // Stand in for the old texel in two trial encodings. If both give the same bytes, nothing of
    // the old texel survives the clear. A depth-only clear of a 24-bit depth, 8-bit stencil texel
    // keeps the stencil byte, 0x00 in one and 0xFF in the other, so each texel must be encoded
    // over its own old value.
    const unsigned char zero[4] = {}, ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const std::vector<unsigned char> cleared = encode_depth(format, c.flags, c.depth, c.stencil, zero);
    if (cleared.empty()) {
        device.report({MessageKind::Unsupported, "ClearDepthStencilView: the format cannot be cleared here."});
        return;
    }
    // A clear that keeps no bits of the texel (depth and stencil both, or a
    // format without stencil) writes one value everywhere: encoded once.
    const bool keeps_bits = cleared != encode_depth(format, c.flags, c.depth, c.stencil, ones);
    // The size of 4 bytes is shared by `zero`, `ones`, this step and both memcpy calls, so they
    // can only change together.
    for_each_texel(*resource, sub, c.rects, 4, [&](unsigned char* at) {
        if (!keeps_bits) {
            std::memcpy(at, cleared.data(), 4);
            return;
        }
        const std::vector<unsigned char> texel = encode_depth(format, c.flags, c.depth, c.stencil, at);
        std::memcpy(at, texel.data(), 4);
    });
}

// The targets are just stored here. Their states are checked at each draw, because a barrier may
// come between binding and drawing. The depth target counts only while depth_bound is true.
void CommandExecutor::operator()(const command::SetRenderTargets& c) {
    state.render_targets = c.colour;
    state.depth_bound = c.has_depth;
    state.depth_target = c.depth;
}

// Address 0 passes, as it stands for no buffer. A size of 0 is looked up as one byte, so the
// address itself must still lie in a live buffer. Nothing is returned: callers store the view even
// after a report.
void CommandExecutor::check_buffer_view(D3D12_GPU_VIRTUAL_ADDRESS address, UINT bytes, const std::string& what) {
    UINT64 offset = 0;
    if (address == 0 || device.resolve_address(address, offset, std::max<UINT64>(1, bytes)) != nullptr) return;
    device.report({MessageKind::InvalidArgument, what + " does not lie inside one live buffer."});
}

void CommandExecutor::operator()(const command::SetVertexBuffers& c) {
    for (std::size_t i = 0; i < c.views.size(); ++i) {
        const UINT slot = c.start_slot + static_cast<UINT>(i);
        check_buffer_view(c.views[i].BufferLocation, c.views[i].SizeInBytes,
                          "IASetVertexBuffers: the view of slot " + std::to_string(slot));
        // A view at address 0 unbinds its slot, so the map holds bound slots only. Start slot 2
        // with three views touches slots 2, 3 and 4 and leaves the others alone.
        if (c.views[i].BufferLocation == 0)
            state.vertex_buffers.erase(slot);
        else
            state.vertex_buffers[slot] = c.views[i];
    }
}

void CommandExecutor::operator()(const command::SetIndexBuffer& c) {
    if (c.bound) check_buffer_view(c.view.BufferLocation, c.view.SizeInBytes, "IASetIndexBuffer: the view");
    state.index_buffer_bound = c.bound;
    state.index_buffer = c.view;
}

void CommandExecutor::operator()(const command::SetDescriptorHeaps& c) {
    bool seen_resource_heap = false, seen_sampler_heap = false;
    for (ID3D12DescriptorHeap* heap : c.heaps) {
        DescriptorHeap* ours = device.live_heap(heap);
        if (ours == nullptr || !ours->shader_visible()) {
            device.report(
                {MessageKind::InvalidArgument, "SetDescriptorHeaps: every heap must be a live shader-visible heap."});
            return;
        }
        // One sampler heap and one heap of the other kind may be bound together. `seen` is a
        // reference, so setting it below marks the flag chosen here.
        bool& seen = ours->desc().Type == D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER ? seen_sampler_heap : seen_resource_heap;
        if (seen) {
            device.report({MessageKind::InvalidArgument, "SetDescriptorHeaps: two heaps of the same type."});
            return;
        }
        seen = true;
    }
    // Replaced only after the whole set has passed, so a refused call leaves the former heaps
    // bound.
    state.heaps = c.heaps;
}

void CommandExecutor::operator()(const command::SetRootSignature& c) {
    // Changing the root signature invalidates every root argument.
    if (c.compute) {
        // The comparison must come before the assignment, or the two would always match. Setting
        // the same signature again keeps its arguments, and the compute and graphics sides do not
        // affect each other.
        if (state.compute_signature != c.signature) state.compute_arguments.clear();
        state.compute_signature = c.signature;
    } else {
        if (state.graphics_signature != c.signature) state.graphics_arguments.clear();
        state.graphics_signature = c.signature;
    }
}

// Whether parameter `index` of the bound root signature is of `type` and,
// for constants, holds values up to `constants_end`; reported and skipped
// when not. Without a bound root signature the argument is kept: the draw
// that needs one reports it missing.
bool CommandExecutor::root_parameter_takes(bool compute, UINT index, D3D12_ROOT_PARAMETER_TYPE type,
                                           const std::string& call, UINT constants_end) {
    const RootSignature* signature = RootSignature::live(compute ? state.compute_signature : state.graphics_signature);
    if (signature == nullptr) return true;
    const std::vector<RootParameterLayout>& parameters = signature->layout().parameters;
    const std::string where = call + ": root parameter " + std::to_string(index);
    // The tests form a chain in which each relies on the one before: the index must exist before
    // the type is read, and the type must be constants before Num32BitValues has a meaning. For a
    // parameter of 4 values, 2 values at offset 2 end at 4 and pass, while 3 values end at 5 and
    // are refused.
    std::string fault;
    if (index >= parameters.size())
        fault = " does not exist; the root signature has " + std::to_string(parameters.size()) + ".";
    else if (parameters[index].type != type)
        fault = std::string(" is of type ") + parameter_kind_text(parameters[index].type) + ", not " +
                parameter_kind_text(type) + ".";
    else if (type == D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS &&
             constants_end > parameters[index].constants.Num32BitValues)
        fault = " holds " + std::to_string(parameters[index].constants.Num32BitValues) +
                " values; the call reaches value " + std::to_string(constants_end) + ".";
    if (fault.empty()) return true;
    device.report({MessageKind::InvalidArgument, where + fault});
    return false;
}

void CommandExecutor::operator()(const command::SetRootTable& c) {
    if (!root_parameter_takes(c.compute, c.index, D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE, "SetRootDescriptorTable"))
        return;
    RootArgument argument;
    argument.kind = RootArgument::Kind::Table;
    argument.table = c.base;
    UINT index = 0;
    DescriptorHeap* heap = device.heap_of(c.base, index);
    // The handle must point into a heap from the last accepted SetDescriptorHeaps, so a list has
    // to set its heaps before its tables.
    const bool bound = heap != nullptr && std::find(state.heaps.begin(), state.heaps.end(),
                                                    static_cast<ID3D12DescriptorHeap*>(heap)) != state.heaps.end();
    // The argument is stored after a fault too, but without a heap, and replaces whatever the
    // parameter held. capture skips such a table when it reads descriptors again.
    if (!bound) {
        device.report({MessageKind::InvalidArgument, "SetRootDescriptorTable: parameter " + std::to_string(c.index) +
                                                         " is not a handle in a bound shader-visible heap."});
    } else {
        argument.table_heap = heap;
        argument.table_index = index;
        argument.first_descriptor = heap->read(index);
    }
    (c.compute ? state.compute_arguments : state.graphics_arguments)[c.index] = argument;
}

void CommandExecutor::operator()(const command::SetRootConstants& c) {
    if (!root_parameter_takes(c.compute, c.index, D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS, "SetRoot32BitConstants",
                              c.offset + static_cast<UINT>(c.values.size())))
        return;
    RootArgument& argument = (c.compute ? state.compute_arguments : state.graphics_arguments)[c.index];
    // A parameter that held another kind of argument starts afresh, but earlier constants stay,
    // since a list may set them in pieces. Two values at offset 0 and then two at offset 2 leave
    // all four in place. The array grows when needed and never shrinks here.
    if (argument.kind != RootArgument::Kind::Constants) argument = RootArgument{};
    if (argument.constants.size() < c.offset + c.values.size()) argument.constants.resize(c.offset + c.values.size());
    std::copy(c.values.begin(), c.values.end(), argument.constants.begin() + c.offset);
}

void CommandExecutor::operator()(const command::SetRootView& c) {
    const D3D12_ROOT_PARAMETER_TYPE type = c.kind == ViewKind::ConstantBuffer   ? D3D12_ROOT_PARAMETER_TYPE_CBV
                                           : c.kind == ViewKind::ShaderResource ? D3D12_ROOT_PARAMETER_TYPE_SRV
                                                                                : D3D12_ROOT_PARAMETER_TYPE_UAV;
    if (!root_parameter_takes(c.compute, c.index, type, "SetRoot*View")) return;
    RootArgument argument;
    argument.kind = RootArgument::Kind::View;
    argument.view_kind = c.kind;
    argument.address = c.address;
    argument.view_resource = device.resolve_address(c.address, argument.view_offset);
    // Both faults are reported and the argument is still stored, with a null view_resource in the
    // first case. Only constant buffers have the alignment rule: address 0x1080 fails it, as it
    // lies 128 bytes past a multiple of 256.
    if (argument.view_resource == nullptr) {
        device.report({MessageKind::InvalidArgument,
                       "SetRoot*View: parameter " + std::to_string(c.index) + " is not an address in a live buffer."});
    } else if (c.kind == ViewKind::ConstantBuffer && c.address % constant_buffer_alignment != 0) {
        device.report({MessageKind::InvalidArgument, "SetRootConstantBufferView: parameter " + std::to_string(c.index) +
                                                         " is not 256-byte aligned."});
    }
    (c.compute ? state.compute_arguments : state.graphics_arguments)[c.index] = argument;
}

// A target that is no longer live ends the check at once, while a wrong state is noted and the
// rest are still checked. The draw handlers do not read the result; they compare the device's
// fault count before and after.
bool CommandExecutor::targets_ready(const char* use) {
    bool ready = true;
    for (const DescriptorRecord& target : state.render_targets) {
        if (target.is_null_view()) continue;
        Resource* resource = live(target.resource, use);
        if (resource == nullptr) return false;
        ready =
            require_state(*resource, view_subresource(target, *resource), D3D12_RESOURCE_STATE_RENDER_TARGET, use) &&
            ready;
    }
    if (state.depth_bound && !state.depth_target.is_null_view()) {
        Resource* resource = live(state.depth_target.resource, use);
        if (resource == nullptr) return false;
        const UINT sub = view_subresource(state.depth_target, *resource);
        const D3D12_RESOURCE_STATES tracked = resource->state(sub);
        // Either depth state will do, since a draw that only tests depth needs no write state.
        // require_state would ask for every bit of a combined mask, so the bits are tested here
        // and it is called just to make the report.
        if ((tracked & (D3D12_RESOURCE_STATE_DEPTH_WRITE | D3D12_RESOURCE_STATE_DEPTH_READ)) == 0)
            ready = require_state(*resource, sub, D3D12_RESOURCE_STATE_DEPTH_WRITE, use) && ready;
    }
    return ready;
}

void CommandExecutor::capture(CapturedWork work, bool compute) {
    if (!captures_kept()) return; // the state copy below is only for the log
    // Tables are read again now: the descriptors the work sees are those in the
    // heap when it runs, not when the table was set.
    auto& arguments = compute ? state.compute_arguments : state.graphics_arguments;
    // The heap may have been released since the table was set, so it is looked up again before
    // reading; if it is gone, the older descriptor stays.
    for (auto& [index, argument] : arguments) {
        if (argument.kind == RootArgument::Kind::Table && argument.table_heap != nullptr) {
            auto* heap = device.live_heap(argument.table_heap);
            if (heap != nullptr) argument.first_descriptor = heap->read(argument.table_index);
        }
    }
    // Copied after the loop above, so that the log gets the descriptors just read.
    work.state = state;
    work.execution = execution;
    work.list_position = list_position;
    device.capture(std::move(work));
}

// Hands a draw on only if it has a graphics pipeline and no fault was reported since
// `faults_before` was taken. For indexed and plain draws alike, the first index or vertex goes
// into the same field of the call; a plain draw has base vertex 0.
void CommandExecutor::carry_out(const CapturedWork& work, UINT64 faults_before, const char* name) {
    if (draws == nullptr || work.pipeline == nullptr || work.pipeline->compute || device.fault_count() != faults_before)
        return;
    DrawCall call;
    if (work.kind == CapturedWork::Kind::DrawIndexed) {
        const command::DrawIndexed& d = work.draw_indexed;
        call = {true, d.index_count, d.instance_count, d.start_index, d.start_instance, d.base_vertex};
    } else {
        const command::Draw& d = work.draw;
        call = {false, d.vertex_count, d.instance_count, d.start_vertex, d.start_instance, 0};
    }
    draws->draw(state, work.pipeline, call, name);
}

void CommandExecutor::operator()(const command::Draw& c) {
    // Taken before the first check, so that a fault from targets_ready or check_draw keeps the
    // draw from being carried out.
    const UINT64 faults = device.fault_count();
    targets_ready("DrawInstanced");
    CapturedWork work;
    work.kind = CapturedWork::Kind::Draw;
    work.draw = c;
    work.pipeline = check_draw(device, state, "DrawInstanced");
    // Must come before capture, which moves `work` away.
    carry_out(work, faults, "DrawInstanced");
    capture(std::move(work), false);
}

void CommandExecutor::operator()(const command::DrawIndexed& c) {
    const UINT64 faults = device.fault_count();
    targets_ready("DrawIndexedInstanced");
    if (!state.index_buffer_bound)
        device.report({MessageKind::InvalidArgument, "DrawIndexedInstanced: no index buffer is bound."});
    CapturedWork work;
    work.kind = CapturedWork::Kind::DrawIndexed;
    work.draw_indexed = c;
    // Runs even when the index buffer is missing, so that the other faults of the draw are
    // reported as well.
    work.pipeline = check_draw(device, state, "DrawIndexedInstanced");
    carry_out(work, faults, "DrawIndexedInstanced");
    capture(std::move(work), false);
}

// Works like a draw, without the render-target check, as compute work writes to no render targets.
// The pipeline must be a compute one, and capture is told to read the compute tables again instead
// of the graphics ones.
void CommandExecutor::operator()(const command::Dispatch& c) {
    const UINT64 faults = device.fault_count();
    CapturedWork work;
    work.kind = CapturedWork::Kind::Dispatch;
    work.dispatch = c;
    work.pipeline = check_dispatch(device, state);
    if (draws != nullptr && work.pipeline != nullptr && work.pipeline->compute && device.fault_count() == faults)
        draws->dispatch(state, work.pipeline, c.x, c.y, c.z);
    capture(std::move(work), true);
}

} // namespace ov::detail::d3d12_platform
