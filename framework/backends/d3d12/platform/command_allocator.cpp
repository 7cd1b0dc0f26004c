/*
 * Tracks the recording command list in one atomic pointer, which begin_recording() claims only
 * from null, so of two competing lists one gets false, and Reset() refuses while it is set.
 */
#include "command_allocator.h"

#include "device.h"

namespace ov::detail::d3d12_platform {

HRESULT CommandAllocator::Reset() {
    HRESULT injected = S_OK;
    if (take_injected_failure("ID3D12CommandAllocator::Reset", injected)) return injected;
    if (recording.load() != nullptr) {
        device().report({MessageKind::InvalidArgument,
                         "ID3D12CommandAllocator::Reset: a command list is still recording with this allocator."});
        return E_FAIL;
    }
    return S_OK;
}

bool CommandAllocator::begin_recording(CommandList* list) {
    CommandList* expected = nullptr;
    return recording.compare_exchange_strong(expected, list);
}

void CommandAllocator::end_recording(CommandList* list) {
    CommandList* expected = list;
    // Clears the pointer only if this list holds it; a call from another list changes nothing.
    recording.compare_exchange_strong(expected, nullptr);
}

} // namespace ov::detail::d3d12_platform
