/*
 * Gives each subresource a block of CPU memory with its shape, state and map count, and hands that
 * memory to the application through Map. Shapes and memory are laid out once, in the constructor;
 * one mutex guards the states and map counts, another the mirror on the Vulkan device. Misuse is
 * reported to the device, and mapping a read-back resource too early is reported without being
 * refused.
 */
#include "resource.h"

#include "device.h"
#include "vulkan_resources.h"

#include <cstring>

namespace ov::detail::d3d12_platform {

bool combines_write_state(D3D12_RESOURCE_STATES state) {
    const auto write_states = static_cast<unsigned>(
        D3D12_RESOURCE_STATE_RENDER_TARGET | D3D12_RESOURCE_STATE_UNORDERED_ACCESS | D3D12_RESOURCE_STATE_DEPTH_WRITE |
        D3D12_RESOURCE_STATE_STREAM_OUT | D3D12_RESOURCE_STATE_COPY_DEST | D3D12_RESOURCE_STATE_RESOLVE_DEST);
    const auto bits = static_cast<unsigned>(state);
    const unsigned written = bits & write_states;
    // Masking with the negated value keeps the lowest set bit. Render target with copy destination
    // is 0x404, whose lowest bit is 0x4, so it combines; copy destination alone, 0x400, equals its
    // lowest bit and does not. Read bits stay in `bits`, so a write state joined with a read state
    // differs too.
    return written != 0 && bits != (written & (0u - written)); // more than the lowest write bit alone
}

Resource::Resource(Device& device, const D3D12_HEAP_PROPERTIES& heap, D3D12_HEAP_FLAGS heap_flags,
                   const D3D12_RESOURCE_DESC& desc, D3D12_RESOURCE_STATES initial_state,
                   D3D12_GPU_VIRTUAL_ADDRESS address)
    : TrackedChild(device), heap(heap), heap_flags(heap_flags), resource_desc(desc), address(address) {
    const UINT count = subresource_count(desc);
    shapes.reserve(count);
    memory.reserve(count);
    for (UINT i = 0; i < count; ++i) {
        // Needs a checked `desc`, for which each index below the count has a shape.
        shapes.push_back(*subresource_shape(desc, i));
        memory.emplace_back(static_cast<std::size_t>(shapes.back().stored_bytes));
    }
    states.assign(count, initial_state);
    map_counts.assign(count, 0);
    // Comes last, so the device is given a resource whose memory, states and map counts are in
    // place.
    device.add_resource(this);
}

Resource::~Resource() {
    device().remove_resource(this);
}

std::string Resource::describe() const {
    return resource_label(const_cast<Resource*>(this));
}

namespace {

// Whether `range` (null for the whole subresource) lies within `size` bytes.
bool range_within(const D3D12_RANGE* range, std::size_t size) {
    return range == nullptr || (range->Begin <= range->End && range->End <= size);
}

} // namespace

HRESULT Resource::Map(UINT subresource, const D3D12_RANGE* read_range, void** data) {
    HRESULT failure = S_OK;
    if (take_injected_failure("ID3D12Resource::Map", failure)) return failure;
    if (heap.Type != D3D12_HEAP_TYPE_UPLOAD && heap.Type != D3D12_HEAP_TYPE_READBACK) {
        device().report({MessageKind::InvalidArgument,
                         "Map: " + resource_label(this) + " is not in an upload or read-back heap.", this,
                         subresource});
        return E_INVALIDARG;
    }
    if (subresource >= memory.size()) return E_INVALIDARG;
    if (!range_within(read_range, memory[subresource].size())) {
        device().report({MessageKind::InvalidArgument,
                         "Map: the read range of " + resource_label(this) + " lies outside the subresource.", this,
                         subresource});
        return E_INVALIDARG;
    }
    const UINT64 written = last_write.load();
    // The mapping still goes ahead after this report. With the last write in execution 5 and only
    // 4 observed, it is reported.
    if (heap.Type == D3D12_HEAP_TYPE_READBACK && written > device().observed_execution()) {
        device().report({MessageKind::Hazard,
                         "Map: " + resource_label(this) + " is written by execution " + std::to_string(written) +
                             ", which has not been seen to complete through a fence: wait on a fence signalled "
                             "after it first.",
                         this, subresource});
    }
    std::lock_guard<std::mutex> lock(state_mutex);
    ++map_counts[subresource];
    if (data != nullptr) *data = memory[subresource].data();
    return S_OK;
}

void Resource::Unmap(UINT subresource, const D3D12_RANGE* written_range) {
    std::lock_guard<std::mutex> lock(state_mutex);
    // The index is tested first, as map_counts has one entry per subresource.
    if (subresource >= memory.size() || map_counts[subresource] == 0) {
        device().report(
            {MessageKind::InvalidArgument, "Unmap: " + resource_label(this) + " is not mapped.", this, subresource});
        return;
    }
    // The mapping ends all the same: the range only says what was written.
    if (!range_within(written_range, memory[subresource].size())) {
        device().report({MessageKind::InvalidArgument,
                         "Unmap: the written range of " + resource_label(this) + " lies outside the subresource.", this,
                         subresource});
    }
    // Mappings are counted: after two Maps, two Unmaps succeed and a third is reported.
    --map_counts[subresource];
}

HRESULT Resource::WriteToSubresource(UINT, const D3D12_BOX*, const void*, UINT, UINT) {
    device().report({MessageKind::Unsupported, "WriteToSubresource is not available on this platform.", this});
    return E_NOTIMPL;
}

HRESULT Resource::ReadFromSubresource(void*, UINT, UINT, UINT, const D3D12_BOX*) {
    device().report({MessageKind::Unsupported, "ReadFromSubresource is not available on this platform.", this});
    return E_NOTIMPL;
}

HRESULT Resource::GetHeapProperties(D3D12_HEAP_PROPERTIES* properties, D3D12_HEAP_FLAGS* flags) {
    if (properties != nullptr) *properties = heap;
    if (flags != nullptr) *flags = heap_flags;
    return S_OK;
}

ResourceMirror* Resource::mirror(const std::function<std::unique_ptr<ResourceMirror>(Resource&)>& make) {
    std::lock_guard<std::mutex> lock(mirror_mutex);
    // The flag, not the pointer, records the attempt, so a null result is kept and `make` is not
    // tried again. It runs under the lock, so it must not call mirror() on the same resource.
    if (!mirror_made) {
        gpu_mirror = make(*this);
        mirror_made = true;
    }
    return gpu_mirror.get();
}

D3D12_RESOURCE_STATES Resource::state(UINT subresource) const {
    std::lock_guard<std::mutex> lock(state_mutex);
    // An index past the end reads as the common state, and set_state ignores it.
    return subresource < states.size() ? states[subresource] : D3D12_RESOURCE_STATE_COMMON;
}

void Resource::set_state(UINT subresource, D3D12_RESOURCE_STATES state) {
    std::lock_guard<std::mutex> lock(state_mutex);
    if (subresource < states.size()) states[subresource] = state;
}

} // namespace ov::detail::d3d12_platform
