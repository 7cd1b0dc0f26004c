#pragma once
// A command allocator and direct list of their own for a copy that must be
// complete when the call that records it returns (uploads and read-backs),
// outside the frame's main list. Main thread only.

#include "backends/d3d12/d3d12_com.h"

namespace ov::detail {

class D3D12Context;

class OneOffList {
public:
    // Makes the allocator and the open list; false when either fails.
    bool open(ID3D12Device* device);
    ID3D12GraphicsCommandList* list() const { return commands.Get(); }
    // Closes the list, executes it on the context's queue and waits until
    // the GPU is idle; false when closing or waiting fails.
    bool run(D3D12Context& context);

private:
    ComPtr<ID3D12CommandAllocator> allocator;
    ComPtr<ID3D12GraphicsCommandList> commands;
};

} // namespace ov::detail
