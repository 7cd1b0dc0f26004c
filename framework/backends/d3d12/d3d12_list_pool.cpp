/*
 * Hands out direct command lists, each with its own allocator, so that several can be recorded
 * side by side in one frame. open() goes back to the first entry when the frame serial changes,
 * adds entries until `count` are there from `used` on, and returns them reset for recording. The
 * pool keeps ownership of the lists.
 */
#include "backends/d3d12/d3d12_list_pool.h"

namespace ov::detail {

bool RecordingListPool::add_entry(ID3D12Device* device) {
    RecordingList entry;
    if (FAILED(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&entry.allocator))) ||
        FAILED(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, entry.allocator.Get(), nullptr,
                                         IID_PPV_ARGS(&entry.list)))) {
        return false;
    }
    // Closed at once: every use starts with a reset.
    entry.list->Close();
    entries.push_back(std::move(entry));
    return true;
}

bool RecordingListPool::open(ID3D12Device* device, std::uint64_t serial, unsigned count,
                             std::vector<ID3D12GraphicsCommandList*>& lists) {
    lists.clear();
    if (device == nullptr) return false;
    if (frame_serial != serial) {
        used = 0;
        frame_serial = serial;
    }
    while (entries.size() < used + count) {
        if (!add_entry(device)) return false;
    }
    for (std::size_t i = used; i < used + count; ++i) {
        // An entry already opened under this serial keeps its allocator's memory, since commands
        // recorded earlier in the frame may still have to run; only its list is reset.
        RecordingList& entry = entries[i];
        // The previous frame has finished on the GPU before this one began.
        bool ready = entry.frame_serial == serial || SUCCEEDED(entry.allocator->Reset());
        ready = ready && SUCCEEDED(entry.list->Reset(entry.allocator.Get(), nullptr));
        if (!ready) {
            // A list left open would fail its next Reset, so those opened by this call are closed
            // again.
            for (ID3D12GraphicsCommandList* list : lists) list->Close();
            lists.clear();
            return false;
        }
        entry.frame_serial = serial;
        lists.push_back(entry.list.Get());
    }
    return true;
}

void RecordingListPool::release() {
    entries.clear();
    used = 0;
    frame_serial = 0;
}

} // namespace ov::detail
