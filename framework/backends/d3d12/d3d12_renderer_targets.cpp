// D3D12Renderer: render targets (an RGBA8 colour texture with its view),
// 3D targets with a D32 depth buffer and optional multisampled colour, their
// binding, nesting, resolve, read-back and destruction.
//
// A single-sample target's texture is in the render-target state while it is
// drawn into and a pixel-shader resource once ended or suspended; a
// multisampled target draws into its own buffer, which is resolved into the
// texture at the end.

#include "backends/d3d12/d3d12_buffers.h"
#include "backends/d3d12/d3d12_renderer_object.h"
#include "core/error.h"

#include <string>

namespace ov::detail {
namespace {

// Upper limit of the doubling search in supported_sample_count: a request for 16 samples is tried
// from 8 downwards.
constexpr std::int32_t max_target_samples = 8;

// These texts are handed to the caller through the error argument of begin_render_target and
// end_render_target. This one covers an unknown id, a vanished texture and a size mismatch, as
// well as a frame that could not be opened.
const char* const invalid_target = "Invalid D3D12 render target.";
const char* const no_active_target = "No D3D12 render target is active.";
const char* const target_gone = "The active D3D12 render target no longer exists.";
const char* const target_texture_gone = "The active D3D12 render-target texture no longer exists.";

// A free slot of a target view heap. Both heaps hold a view for every live
// target, so a full heap is the limit of live render targets.
bool take_view_slot(std::vector<std::uint32_t>& free_slots, std::uint32_t& used, std::uint32_t& slot) {
    // Slots given back by destroyed targets go out again first, so `used` counts the slots ever
    // touched and not the live targets. When the function returns false, `slot` has not been
    // written.
    if (!free_slots.empty()) {
        slot = free_slots.back();
        free_slots.pop_back();
        return true;
    }
    if (used >= target_view_slots) {
        return fail("Unable to create framebuffer for render target: Direct3D 12 holds at most " +
                    std::to_string(target_view_slots) + " render targets at once");
    }
    // With `used` at 3 and no free slots, the caller gets slot 3 and `used` becomes 4.
    slot = used++;
    return true;
}

// The query can succeed and still report zero quality levels, which means that the format has no
// support for this sample count. Both the result code and the level count therefore have to be
// tested.
bool supports_samples(ID3D12Device* device, DXGI_FORMAT format, std::int32_t samples) {
    D3D12_FEATURE_DATA_MULTISAMPLE_QUALITY_LEVELS levels{};
    levels.Format = format;
    levels.SampleCount = static_cast<UINT>(samples);
    levels.Flags = D3D12_MULTISAMPLE_QUALITY_LEVELS_FLAG_NONE;
    return SUCCEEDED(device->CheckFeatureSupport(D3D12_FEATURE_MULTISAMPLE_QUALITY_LEVELS, &levels, sizeof(levels))) &&
           levels.NumQualityLevels >= 1;
}

} // namespace

// Creates the heap on first use and returns at once on later calls. The heap has its full size
// from the start and is not replaced, so slot indices stored in target records stay valid.
// `increment` is written only when the heap is created.
bool D3D12Renderer::ensure_target_view_heap(ComPtr<ID3D12DescriptorHeap>& heap, D3D12_DESCRIPTOR_HEAP_TYPE type,
                                            std::uint32_t& increment) {
    if (heap) return true;
    if (!context.device) return false;
    D3D12_DESCRIPTOR_HEAP_DESC desc{};
    desc.Type = type;
    desc.NumDescriptors = target_view_slots;
    // Direct3D 12 does not allow render-target or depth views in a shader-visible heap, so no flag
    // may be set here.
    desc.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_NONE;
    if (FAILED(context.device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(heap.ReleaseAndGetAddressOf())))) {
        return false;
    }
    // The distance between descriptors depends on the device and the heap type. cpu_slot needs it
    // to turn a slot index into a handle.
    increment = context.device->GetDescriptorHandleIncrementSize(type);
    return true;
}

// Reserves a view slot, creates the texture, writes the view and then registers the record. Both
// ids are 0 on every failure. The target has one sample and no depth at this stage;
// create_render_target_3d builds on it.
bool D3D12Renderer::create_render_target(std::int32_t width, std::int32_t height, std::uint32_t& texture,
                                         std::uint32_t& target) {
    texture = 0;
    target = 0;
    if (width < 1 || height < 1) return false;
    if (!ensure_target_view_heap(targets.rtv_heap, D3D12_DESCRIPTOR_HEAP_TYPE_RTV, targets.rtv_increment)) return false;
    std::uint32_t slot = 0;
    if (!take_view_slot(targets.free_rtv_slots, targets.rtv_slots_used, slot)) return false;

    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.filter = TextureFilter::Linear;
    desc.render_target = true;
    if (!create_texture_impl(desc, DXGI_FORMAT_R8G8B8A8_UNORM, 1, true, texture)) {
        // Without this, each failed creation would use up one of the limited view slots for good.
        targets.free_rtv_slots.push_back(slot);
        return false;
    }
    // With a null description the view takes its format from the resource and covers mip level 0,
    // the only level this texture has.
    context.device->CreateRenderTargetView(textures.table.at(texture).resource.Get(), nullptr,
                                           cpu_slot(targets.rtv_heap.Get(), slot, targets.rtv_increment));
    RenderTarget record;
    record.texture = texture;
    record.rtv_slot = slot;
    record.width = width;
    record.height = height;
    target = take_id(targets.next_id, targets.table);
    targets.table.emplace(target, std::move(record));
    return true;
}

// Rounds the request down to a power of two, then halves it until the device supports the count
// for both colour and depth. The result is 1, 2, 4 or 8, where 1 means no multisampling. The
// device must exist for requests of 2 or more.
std::int32_t D3D12Renderer::supported_sample_count(std::int32_t requested) const {
    if (requested < 2) return 1;
    std::int32_t samples = 1;
    // A request for 6 goes 1, 2, 4 and stops there because 8 exceeds it.
    while (samples * 2 <= requested && samples * 2 <= max_target_samples) {
        samples *= 2;
    }
    // Colour and depth buffers bound together need the same sample count, so one format's support
    // is not enough. If 4 fails for either format, 2 is tried next; 1 ends the loop without a
    // query.
    while (samples >= 2 && !(supports_samples(context.device, DXGI_FORMAT_R8G8B8A8_UNORM, samples) &&
                             supports_samples(context.device, DXGI_FORMAT_D32_FLOAT, samples))) {
        samples /= 2;
    }
    return samples;
}

// `samples` is both input and output: once the device is known to exist, it is replaced by the
// supported count, even if creation fails later. The colour target comes first, then the depth
// slot and the buffers, and a failure in the later steps takes the colour target down again.
bool D3D12Renderer::create_render_target_3d(std::int32_t width, std::int32_t height, std::int32_t& samples,
                                            std::uint32_t& texture, std::uint32_t& target) {
    if (!context.device) {
        texture = 0;
        target = 0;
        return false;
    }
    samples = supported_sample_count(samples);
    if (!create_render_target(width, height, texture, target)) return false;
    std::uint32_t depth_slot = 0;
    // The short circuit matters: no slot is taken when the heap could not be created, so there is
    // nothing to give back when have_slot is false.
    const bool have_slot =
        ensure_target_view_heap(targets.dsv_heap, D3D12_DESCRIPTOR_HEAP_TYPE_DSV, targets.dsv_increment) &&
        take_view_slot(targets.free_dsv_slots, targets.dsv_slots_used, depth_slot);
    RenderTarget& record = targets.table.at(target);
    if (have_slot) {
        // Must be set before the next call, which writes the depth view into this slot.
        record.dsv_slot = depth_slot;
        if (add_depth_and_multisample(record, samples)) return true;
        // The depth slot is returned here and the depth buffer is dropped with it.
        // destroy_render_target frees the depth slot of any record that still has a depth buffer,
        // so leaving it set would put the same slot on the free list twice.
        targets.free_dsv_slots.push_back(depth_slot);
        record.dsv_slot = no_depth_slot;
        record.depth.Reset();
        record.msaa_colour.Reset();
    }
    // Returns the colour view slot and removes the record and texture. It also presents an open
    // frame and waits for the GPU, so a failure at this point ends the current frame. `record`
    // must not be used afterwards.
    destroy_render_target(texture, target);
    texture = 0;
    target = 0;
    return false;
}

// Expects rtv_slot and dsv_slot to be set already. On failure the record may hold a depth buffer
// without the multisampled colour, and the caller clears both. `samples` is stored only when
// everything has been created.
bool D3D12Renderer::add_depth_and_multisample(RenderTarget& record, std::int32_t samples) {
    const CD3DX12_HEAP_PROPERTIES heap(D3D12_HEAP_TYPE_DEFAULT, 1, 1);
    const auto width = static_cast<UINT64>(record.width);
    const auto height = static_cast<UINT>(record.height);
    const auto count = static_cast<UINT>(samples);

    const CD3DX12_RESOURCE_DESC depth_desc = CD3DX12_RESOURCE_DESC::Tex2D(
        DXGI_FORMAT_D32_FLOAT, width, height, 1, 1, count, 0, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL);
    // Clears are fastest when they use the value given at creation; 1.0 is the far end of the
    // depth range.
    const CD3DX12_CLEAR_VALUE depth_clear(DXGI_FORMAT_D32_FLOAT, 1.0f, 0);
    if (FAILED(context.device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &depth_desc,
                                                       D3D12_RESOURCE_STATE_DEPTH_WRITE, &depth_clear,
                                                       IID_PPV_ARGS(&record.depth)))) {
        return false;
    }
    D3D12_DEPTH_STENCIL_VIEW_DESC view{};
    view.Format = DXGI_FORMAT_D32_FLOAT;
    // The view dimension has to match the resource: a multisampled buffer cannot be viewed as a
    // plain 2D texture.
    view.ViewDimension = samples > 1 ? D3D12_DSV_DIMENSION_TEXTURE2DMS : D3D12_DSV_DIMENSION_TEXTURE2D;
    view.Flags = D3D12_DSV_FLAG_NONE;
    context.device->CreateDepthStencilView(record.depth.Get(), &view,
                                           cpu_slot(targets.dsv_heap.Get(), record.dsv_slot, targets.dsv_increment));
    // With one sample the target draws straight into its texture, so a second colour buffer would
    // serve no purpose.
    if (samples > 1) {
        const CD3DX12_RESOURCE_DESC colour_desc = CD3DX12_RESOURCE_DESC::Tex2D(
            DXGI_FORMAT_R8G8B8A8_UNORM, width, height, 1, 1, count, 0, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
        const float transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        const CD3DX12_CLEAR_VALUE colour_clear(DXGI_FORMAT_R8G8B8A8_UNORM, transparent);
        // The buffer starts in the render-target state. Its state is not tracked in the record,
        // and settle_target_for_sampling relies on finding it in this state.
        if (FAILED(context.device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &colour_desc,
                                                           D3D12_RESOURCE_STATE_RENDER_TARGET, &colour_clear,
                                                           IID_PPV_ARGS(&record.msaa_colour)))) {
            return false;
        }
        // Everything drawn into the target lands in the multisampled buffer.
        context.device->CreateRenderTargetView(
            record.msaa_colour.Get(), nullptr,
            cpu_slot(targets.rtv_heap.Get(), record.rtv_slot, targets.rtv_increment));
    }
    record.samples = samples;
    return true;
}

// Sets the views, viewport and scissor but records no transition, so callers must already have the
// colour buffer in the render-target state. A null list selects the context's own list, after
// flushing what is pending there.
void D3D12Renderer::bind_render_target_state(const RenderTarget& target, std::int32_t width, std::int32_t height,
                                             ID3D12GraphicsCommandList* list) {
    if (list == nullptr) {
        context.flush_pending();
        list = context.command_list;
    }
    const D3D12_CPU_DESCRIPTOR_HANDLE colour = cpu_slot(targets.rtv_heap.Get(), target.rtv_slot, targets.rtv_increment);
    // A target without depth has no valid depth slot, so the presence of the buffer decides
    // whether a depth handle is computed at all.
    if (target.depth) {
        const D3D12_CPU_DESCRIPTOR_HANDLE depth =
            cpu_slot(targets.dsv_heap.Get(), target.dsv_slot, targets.dsv_increment);
        list->OMSetRenderTargets(1, &colour, FALSE, &depth);
    } else {
        list->OMSetRenderTargets(1, &colour, FALSE, nullptr);
    }
    const CD3DX12_VIEWPORT viewport(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
    // Scissoring is always on in Direct3D 12, so the rectangle has to be set along with the
    // viewport or drawing could be clipped to an earlier target's size.
    const CD3DX12_RECT scissor(0, 0, width, height);
    list->RSSetViewports(1, &viewport);
    list->RSSetScissorRects(1, &scissor);
}

// Makes the active target drawable again, for example after suspend_active_target. It fails when
// no target is active, no frame is open, or the target or its texture has gone.
// begin_render_target and end_render_target call it before flushing queued 2D work, so that the
// work lands in the right target.
bool D3D12Renderer::bind_active_render_target() {
    const auto target = targets.table.find(targets.active);
    if (target == targets.table.end() || !context.frame_open) return false;
    const auto texture = textures.table.find(target->second.texture);
    if (texture == textures.table.end()) return false;
    // A multisampled target's texture is only written by the resolve, so it keeps its current
    // state while the target is drawn into.
    if (target->second.samples == 1 && texture->second.state != D3D12_RESOURCE_STATE_RENDER_TARGET) {
        context.flush_pending();
        record_transition(context.command_list, texture->second.resource.Get(), texture->second.state,
                          D3D12_RESOURCE_STATE_RENDER_TARGET);
        // The stored state must follow each recorded transition, because the next barrier names it
        // as the state to leave.
        texture->second.state = D3D12_RESOURCE_STATE_RENDER_TARGET;
    }
    bind_render_target_state(target->second, target->second.width, target->second.height, nullptr);
    return true;
}

// Reports 1 when nothing is active and also when the active target no longer exists.
std::int32_t D3D12Renderer::active_sample_count() const {
    if (targets.active == 0) return 1;
    const auto target = targets.table.find(targets.active);
    return target == targets.table.end() ? 1 : target->second.samples;
}

// Targets nest: the one active so far is pushed on the stack and end_render_target brings it back.
// The given size must equal the size at creation. `error` is written only on failure.
bool D3D12Renderer::begin_render_target(std::uint32_t target, std::int32_t width, std::int32_t height,
                                        std::string& error) {
    const auto found = targets.table.find(target);
    if (found == targets.table.end() || !textures.table.contains(found->second.texture) ||
        found->second.width != width || found->second.height != height) {
        error = invalid_target;
        return false;
    }
    // The outer target is bound again before the flush below, since it may have been suspended and
    // its queued drawing still has to reach it.
    if (!open_frame() || (targets.active != 0 && !bind_active_render_target())) {
        error = invalid_target;
        return false;
    }
    // Whatever is queued belongs to the target bound before this one.
    flush_2d();
    context.flush_pending();
    Texture& texture = textures.table.at(found->second.texture);
    if (found->second.samples == 1 && texture.state != D3D12_RESOURCE_STATE_RENDER_TARGET) {
        record_transition(context.command_list, texture.resource.Get(), texture.state,
                          D3D12_RESOURCE_STATE_RENDER_TARGET);
        texture.state = D3D12_RESOURCE_STATE_RENDER_TARGET;
    }
    // Pushed only after the last step that can fail, so a refused begin leaves the nesting as it
    // was. Beginning B inside A gives a stack of A with B active, and ending B pops A.
    if (targets.active != 0) targets.stack.push_back(targets.active);
    bind_render_target_state(found->second, width, height, nullptr);
    targets.active = target;
    return true;
}

// Leaves the texture ready for pixel shaders. A multisampled target is resolved into it, while a
// single-sample texture only changes state, and nothing is recorded for it if it is not in the
// render-target state.
void D3D12Renderer::settle_target_for_sampling(RenderTarget& target, Texture& texture) {
    context.flush_pending();
    ID3D12GraphicsCommandList* list = context.command_list;
    if (target.samples > 1 && target.msaa_colour) {
        record_transition(list, target.msaa_colour.Get(), D3D12_RESOURCE_STATE_RENDER_TARGET,
                          D3D12_RESOURCE_STATE_RESOLVE_SOURCE);
        // A barrier needs two different states. On the first resolve the texture may still be in
        // the copy-destination state it was created in.
        if (texture.state != D3D12_RESOURCE_STATE_RESOLVE_DEST) {
            record_transition(list, texture.resource.Get(), texture.state, D3D12_RESOURCE_STATE_RESOLVE_DEST);
        }
        list->ResolveSubresource(texture.resource.Get(), 0, target.msaa_colour.Get(), 0, DXGI_FORMAT_R8G8B8A8_UNORM);
        record_transition(list, texture.resource.Get(), D3D12_RESOURCE_STATE_RESOLVE_DEST, texture_sampled_state);
        // The buffer goes back to the state it came from, so the target can be drawn into again
        // and the next resolve can start from the same assumption.
        record_transition(list, target.msaa_colour.Get(), D3D12_RESOURCE_STATE_RESOLVE_SOURCE,
                          D3D12_RESOURCE_STATE_RENDER_TARGET);
        texture.state = texture_sampled_state;
    } else if (texture.state == D3D12_RESOURCE_STATE_RENDER_TARGET) {
        record_transition(list, texture.resource.Get(), D3D12_RESOURCE_STATE_RENDER_TARGET, texture_sampled_state);
        texture.state = texture_sampled_state;
    }
}

// Makes the active target's picture available for sampling without touching the active id or the
// stack. It does nothing when no frame is open, as there is no recording to add the barriers to.
void D3D12Renderer::suspend_active_target() {
    if (targets.active == 0 || !context.frame_open) return;
    const auto target = targets.table.find(targets.active);
    if (target == targets.table.end()) return;
    const auto texture = textures.table.find(target->second.texture);
    if (texture == textures.table.end()) return;
    // The target stays active: the next frame's first recording binds it
    // again and moves a single-sample texture back to the render-target state.
    settle_target_for_sampling(target->second, texture->second);
}

// Binds the target again, flushes the queued 2D work into it and settles its texture, and only
// then returns to the outer target or the back buffer. Settling before the flush would leave the
// last draws out of the texture.
bool D3D12Renderer::end_render_target(std::string& error) {
    if (targets.active == 0) {
        error = no_active_target;
        return false;
    }
    if (!open_frame()) {
        error = message;
        return false;
    }
    // Checked before binding: a vanished target could never be bound, so it
    // must be let go here with its own message rather than stay active.
    const auto target = targets.table.find(targets.active);
    if (target == targets.table.end() || !textures.table.contains(target->second.texture)) {
        error = target == targets.table.end() ? target_gone : target_texture_gone;
        targets.active = 0;
        return false;
    }
    if (!bind_active_render_target()) {
        error = message;
        return false;
    }
    flush_2d();
    context.flush_pending();
    settle_target_for_sampling(target->second, textures.table.at(target->second.texture));

    targets.active = 0;
    if (!targets.stack.empty()) {
        const std::uint32_t resumed = targets.stack.back();
        targets.stack.pop_back();
        // begin_render_target does not settle the outer target, so only its views, viewport and
        // scissor have to be set again here.
        if (const auto previous = targets.table.find(resumed); previous != targets.table.end()) {
            bind_render_target_state(previous->second, previous->second.width, previous->second.height, nullptr);
            targets.active = resumed;
            return true;
        }
    }
    context.bind_backbuffer();
    return true;
}

// Target 0 stands for the frame itself; other ids read the target's texture. A multisampled target
// returns what was last resolved into that texture. The size must match exactly, and the call is
// refused while a target is active.
bool D3D12Renderer::download_render_target(std::uint32_t target, std::int32_t width, std::int32_t height,
                                           std::uint8_t* out) {
    if (target == 0) {
        if (targets.active != 0 || out == nullptr || width < 1 || height < 1) return false;
        // The picture is copied out of the back buffer before Present, so
        // presenting the open frame first makes it the one returned.
        present_open_frame();
        return read_kept_frame(width, height, out);
    }
    const auto found = targets.table.find(target);
    if (found == targets.table.end() || target == targets.active || found->second.width != width ||
        found->second.height != height) {
        return false;
    }
    const auto texture = textures.table.find(found->second.texture);
    if (texture == textures.table.end()) return false;
    // The read-back puts the texture back into the state passed in, so the record needs no update.
    return readback_resource(texture->second.resource.Get(), texture->second.state, width, height, out);
}

// Ends the target if it is active, presents an open frame and waits for the GPU before releasing
// anything, because the buffers are dropped directly and not retired. An unknown target id leaves
// `texture` untouched too.
void D3D12Renderer::destroy_render_target(std::uint32_t texture, std::uint32_t target) {
    if (!targets.table.contains(target)) return;
    if (targets.active == target) {
        std::string ignored;
        end_render_target(ignored);
    }
    present_open_frame();
    // If the wait fails, the GPU may still be using the buffers, so the record and its slots are
    // kept.
    if (!context.wait_idle()) return;
    RenderTarget& record = targets.table.at(target);
    targets.free_rtv_slots.push_back(record.rtv_slot);
    // The depth buffer marks ownership of a depth slot. A plain target has none to give back, and
    // a failed create_render_target_3d has already returned its own.
    if (record.depth) {
        record.depth.Reset();
        targets.free_dsv_slots.push_back(record.dsv_slot);
    }
    record.msaa_colour.Reset();
    targets.table.erase(target);
    destroy_texture(texture);
}

} // namespace ov::detail
