// D3D12Renderer: storage buffers, the texture-unit, storage-buffer and
// storage-image binding arrays that user programs read, and the
// unordered-access barrier.
//
// A storage buffer stays in the unordered-access state between operations;
// every copy moves it out and back within the call that records it. Uploads
// go on the frame's main list through an upload buffer retired until after
// the present; read-backs end the frame and copy on a list of their own.

#include "backends/d3d12/d3d12_buffers.h"
#include "backends/d3d12/d3d12_one_off_list.h"
#include "backends/d3d12/d3d12_renderer_object.h"
#include "backends/shared/compute_limits.h"
#include "core/error.h"

#include <cstring>
#include <limits>
#include <string>

namespace ov::detail {
namespace {

constexpr std::uint64_t storage_granule = 16;
// The largest size that can be rounded without wrapping: 2^64 - 1 - 15 = 2^64 - 16, itself a
// multiple of 16.
constexpr std::uint64_t largest_rounded_size = std::numeric_limits<std::uint64_t>::max() - (storage_granule - 1);

const char* const storage_failure = "Unable to create the D3D12 storage buffer.";

// The initial state requested here is the one that uploads and read-backs name as their starting
// state, so the two must change together.
HRESULT create_storage_resource(ID3D12Device* device, std::uint64_t bytes, ComPtr<ID3D12Resource>& resource) {
    return create_buffer(device, D3D12_HEAP_TYPE_DEFAULT, bytes, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                         D3D12_RESOURCE_STATE_UNORDERED_ACCESS, resource);
}

// Rounds up to a multiple of 16: 20 gives 35 / 16 * 16 = 32, and 32 stays 32. Callers check
// largest_rounded_size first, because the addition would wrap above it.
std::uint64_t rounded_storage_size(std::uint64_t bytes) {
    return (bytes + storage_granule - 1) / storage_granule * storage_granule;
}

template <std::size_t N>
void bind_entry(std::array<std::uint32_t, N>& entries, std::uint32_t index, std::uint32_t id) {
    // An index past the end is dropped, so the array is never written out of bounds.
    if (index < N) entries[index] = id;
}

} // namespace

bool D3D12Renderer::create_storage_buffer(std::uint64_t bytes, std::uint32_t& id) {
    // Cleared first, so every failure path hands back id 0.
    id = 0;
    if (bytes == 0 || !context.device) return false;
    StorageBuffer buffer;
    if (bytes > largest_rounded_size ||
        FAILED(create_storage_resource(context.device, rounded_storage_size(bytes), buffer.resource))) {
        message = storage_failure;
        return fail("Unable to allocate " + std::to_string(bytes) + " bytes of Direct3D 12 storage-buffer memory.");
    }
    // The rounded size is what later range checks use: a request for 20 bytes can be read back up
    // to byte 32.
    buffer.size = rounded_storage_size(bytes);
    id = take_id(storage.next_id, storage.buffers);
    storage.buffers.emplace(id, std::move(buffer));
    return true;
}

void D3D12Renderer::destroy_storage_buffer(std::uint32_t id) {
    const auto found = storage.buffers.find(id);
    if (found == storage.buffers.end()) return;
    // Clears each slot that names this buffer, so that no binding refers to an id missing from the
    // table.
    for (std::uint32_t& binding : storage.buffer_bindings) {
        if (binding == id) binding = 0;
    }
    // Commands in the open frame may still use the resource, so a reference to it is parked. With
    // no frame open, waiting for the GPU comes before the table's reference is dropped.
    if (context.frame_open) {
        device_objects.retired_objects.push_back(found->second.resource);
    } else {
        context.wait_idle();
    }
    storage.buffers.erase(found);
}

// Swaps in a new resource under the same id, so bindings, which hold ids, need no update. The new
// resource is built in a local first; if that fails, the buffer keeps its old resource and size.
bool D3D12Renderer::replace_storage_resource(StorageBuffer& buffer, std::uint64_t bytes) {
    ComPtr<ID3D12Resource> grown;
    if (bytes > largest_rounded_size ||
        FAILED(create_storage_resource(context.device, rounded_storage_size(bytes), grown))) {
        message = storage_failure;
        return false;
    }
    // The open frame may still use the old buffer.
    device_objects.retired_objects.push_back(buffer.resource);
    buffer.resource = grown;
    buffer.size = rounded_storage_size(bytes);
    return true;
}

// Null data with keep_contents set succeeds without doing anything. Null data without it still
// grows the buffer if the range needs that, but copies nothing.
bool D3D12Renderer::upload_storage_buffer(std::uint32_t id, std::uint64_t offset, std::uint64_t bytes, const void* data,
                                          bool keep_contents) {
    const auto found = storage.buffers.find(id);
    if (found == storage.buffers.end()) return false;
    if (bytes == 0 || (keep_contents && data == nullptr)) return true;
    // Rejects a range whose end would wrap, which keeps the sum below valid.
    if (offset > std::numeric_limits<std::uint64_t>::max() - bytes) return false;
    if (!open_frame() || (targets.active != 0 && !bind_active_render_target())) return false;
    // Draws queued before the upload go onto the list ahead of the copy, so they see the earlier
    // contents.
    flush_2d();
    StorageBuffer& buffer = found->second;
    // A grown buffer starts empty: the old contents are not carried over.
    const std::uint64_t end = offset + bytes;
    // With a 32-byte buffer, offset 24 and 16 bytes give an end of 40, so the buffer is replaced
    // by one of 48 bytes.
    if (buffer.size < end && !replace_storage_resource(buffer, end)) return false;
    if (data == nullptr) return true;

    ComPtr<ID3D12Resource> upload;
    if (FAILED(create_buffer(context.device, D3D12_HEAP_TYPE_UPLOAD, bytes, D3D12_RESOURCE_FLAG_NONE,
                             D3D12_RESOURCE_STATE_GENERIC_READ, upload)) ||
        !write_buffer(upload.Get(), 0, data, static_cast<std::size_t>(bytes))) {
        return false;
    }
    // The copy is only recorded here and runs later, so the upload buffer must outlive this call's
    // local reference.
    device_objects.retired_objects.push_back(upload);
    context.flush_pending();
    ID3D12GraphicsCommandList* list = context.command_list;
    record_transition(list, buffer.resource.Get(), D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                      D3D12_RESOURCE_STATE_COPY_DEST);
    list->CopyBufferRegion(buffer.resource.Get(), offset, upload.Get(), 0, bytes);
    record_transition(list, buffer.resource.Get(), D3D12_RESOURCE_STATE_COPY_DEST,
                      D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    return true;
}

// Blocks until the data is in out. A range that does not fit fails whole: with 32 bytes stored,
// offset 24 leaves 8, so a request for 16 is refused.
bool D3D12Renderer::readback_storage_buffer(std::uint32_t id, std::uint64_t offset, std::uint64_t bytes, void* out) {
    const auto found = storage.buffers.find(id);
    // Written so that no sum can wrap past the end of the buffer.
    if (found == storage.buffers.end() || out == nullptr || bytes == 0 || offset > found->second.size ||
        bytes > found->second.size - offset) {
        return false;
    }
    // Uploads and draws recorded in the open frame must reach the GPU before the copy, or the
    // caller would read stale data. Queued 2D work is flushed first, while the frame can still
    // take it.
    if (context.frame_open) {
        flush_2d();
        suspend_active_target();
        present_open_frame();
    }
    if (!context.wait_idle()) return false;

    ID3D12Resource* source = found->second.resource.Get();
    ComPtr<ID3D12Resource> readback;
    OneOffList copy;
    if (FAILED(create_buffer(context.device, D3D12_HEAP_TYPE_READBACK, bytes, D3D12_RESOURCE_FLAG_NONE,
                             D3D12_RESOURCE_STATE_COPY_DEST, readback)) ||
        !copy.open(context.device)) {
        return false;
    }
    record_transition(copy.list(), source, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);
    copy.list()->CopyBufferRegion(readback.Get(), 0, source, offset, bytes);
    record_transition(copy.list(), source, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    // Mapping relies on the copy having finished by the time run returns.
    if (!copy.run(context)) return false;

    const D3D12_RANGE read{0, static_cast<SIZE_T>(bytes)};
    void* mapped = nullptr;
    if (FAILED(readback->Map(0, &read, &mapped)) || mapped == nullptr) return false;
    std::memcpy(out, mapped, static_cast<std::size_t>(bytes));
    // The empty range tells Direct3D that the CPU changed nothing in the mapped memory.
    const D3D12_RANGE nothing_written{0, 0};
    readback->Unmap(0, &nothing_written);
    return true;
}

// Flushing first lets queued 2D work go out with the bindings it was issued under. The id is
// stored without a lookup, and 0 empties the slot.
void D3D12Renderer::bind_storage_buffer(std::uint32_t slot, std::uint32_t buffer) {
    flush_2d();
    if (!binding_in_range("Direct3D 12", "storage-buffer", slot, storage_buffer_binding_count)) return;
    bind_entry(storage.buffer_bindings, slot, buffer);
}

// Only the id is recorded, after the same flush as for storage buffers; no Direct3D binding call
// is made here.
void D3D12Renderer::bind_texture_unit(std::uint32_t unit, std::uint32_t texture) {
    flush_2d();
    if (!binding_in_range("Direct3D 12", "texture-unit", unit, texture_unit_count)) return;
    bind_entry(storage.texture_units, unit, texture);
}

void D3D12Renderer::bind_storage_texture(std::uint32_t unit, std::uint32_t texture) {
    flush_2d();
    if (!binding_in_range("Direct3D 12", "image-unit", unit, storage_image_unit_count)) return;
    bind_entry(storage.image_units, unit, texture);
}

void D3D12Renderer::storage_barrier() {
    // Flushed before the frame test, so queued draws land ahead of the barrier that is to order
    // them.
    flush_2d();
    if (!context.frame_open) return;
    context.flush_pending();
    // A null resource makes the barrier cover all unordered access, so no list of the buffers and
    // images in use is needed.
    const CD3DX12_RESOURCE_BARRIER barrier = CD3DX12_RESOURCE_BARRIER::UAV(nullptr);
    context.command_list->ResourceBarrier(1, &barrier);
}

} // namespace ov::detail
