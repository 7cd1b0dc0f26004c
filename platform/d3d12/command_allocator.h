#pragma once
// A command allocator: in the CPU layer the commands live in their lists, so
// the allocator only enforces the API's rules: one recording list at a time,
// no reset while a list records with it, and no reset while lists executed
// with it may still run (the device has not seen their execution complete
// through a fence). Each reset starts a new generation, so executing a list
// recorded before it is caught.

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
    // Counts successful resets.
    UINT64 generation() const { return resets.load(); }
    // A list recorded with this allocator is part of execution `serial`.
    void note_execution(UINT64 serial);

private:
    D3D12_COMMAND_LIST_TYPE list_type;
    std::atomic<CommandList*> recording{nullptr};
    std::atomic<UINT64> resets{0};
    std::atomic<UINT64> last_execution{0};
};

} // namespace ov::detail::d3d12_platform
