#pragma once
// A command allocator: in the CPU layer the commands live in their lists, so
// the allocator only enforces the API's rules (one recording list at a time,
// no reset while a list records with it).

#include "com_object.h"

#include <atomic>

namespace ov::detail::d3d12_platform {

class CommandList;

class CommandAllocator final : public DeviceChild<ID3D12CommandAllocator, ID3D12Pageable> {
public:
    CommandAllocator(Device& device, D3D12_COMMAND_LIST_TYPE type) : DeviceChild(device), list_type(type) {}

    HRESULT STDMETHODCALLTYPE Reset() override;

    D3D12_COMMAND_LIST_TYPE type() const { return list_type; }
    // The list recording with this allocator, if any.
    bool begin_recording(CommandList* list);
    void end_recording(CommandList* list);

private:
    D3D12_COMMAND_LIST_TYPE list_type;
    std::atomic<CommandList*> recording{nullptr};
};

} // namespace ov::detail::d3d12_platform
