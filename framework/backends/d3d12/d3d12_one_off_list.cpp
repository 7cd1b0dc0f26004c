/*
 * Runs a one-time copy on the GPU and blocks until it is done: open, record through list, then
 * run.
 */
#include "backends/d3d12/d3d12_one_off_list.h"

#include "backends/d3d12/d3d12_context.h"

namespace ov::detail {

bool OneOffList::open(ID3D12Device* device) {
    if (FAILED(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&allocator)))) {
        return false;
    }
    return SUCCEEDED(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator.Get(), nullptr,
                                               IID_PPV_ARGS(&commands)));
}

bool OneOffList::run(D3D12Context& context) {
    if (FAILED(commands->Close())) return false;
    ID3D12CommandList* lists[] = {commands.Get()};
    context.queue->ExecuteCommandLists(1, lists);
    // After a successful wait the GPU no longer uses the allocator or the copied resources, so the
    // caller can release them.
    return context.wait_idle();
}

} // namespace ov::detail
