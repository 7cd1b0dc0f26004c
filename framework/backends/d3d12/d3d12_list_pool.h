#pragma once
// The command lists that mesh draws are recorded into in parallel: a pool of
// direct allocators and lists, reused from the start in every frame, each
// allocator reset once per frame and each list once per flush that uses it.
// Main thread only (the lists themselves are recorded on the workers).

#include "backends/d3d12/d3d12_com.h"

#include <cstdint>
#include <vector>

namespace ov::detail {

struct RecordingList {
    ComPtr<ID3D12CommandAllocator> allocator;
    ComPtr<ID3D12GraphicsCommandList> list;
    std::uint64_t frame_serial = 0; // when the allocator was last reset
};

class RecordingListPool {
public:
    // Opens `count` lists after the ones this frame (`frame_serial`) has used,
    // growing the pool as needed, and puts them in `lists`. False when an
    // entry cannot be made or reset; then no list of this call is left open
    // and the used count stays.
    bool open(ID3D12Device* device, std::uint64_t frame_serial, unsigned count,
              std::vector<ID3D12GraphicsCommandList*>& lists);
    // Counts the lists of the last `open` as used in this frame.
    void advance(unsigned count) { used += count; }
    void release();

    std::size_t size() const { return entries.size(); }
    std::size_t used_count() const { return used; }

private:
    bool add_entry(ID3D12Device* device);

    std::vector<RecordingList> entries;
    std::size_t used = 0;
    std::uint64_t frame_serial = 0;
};

} // namespace ov::detail
