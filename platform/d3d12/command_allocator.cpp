/*
 * Enforces when an allocator may record and reset. A list claims the recording slot with
 * begin_recording and frees it with end_recording, and note_execution keeps the latest execution
 * serial, which Reset compares with what the device has seen complete.
 */
#include "command_allocator.h"

#include "device.h"
#include "queue_tracked.h"

namespace ov::detail::d3d12_platform {

HRESULT CommandAllocator::Reset() {
    HRESULT injected = S_OK;
    if (take_injected_failure("ID3D12CommandAllocator::Reset", injected)) return injected;
    if (recording.load() != nullptr) {
        device().report({MessageKind::InvalidArgument,
                         "ID3D12CommandAllocator::Reset: a command list is still recording with this allocator."});
        return E_FAIL;
    }
    const UINT64 executed = last_execution.load();
    // With execution 7 noted and 6 observed the reset fails; an allocator whose lists never ran
    // holds 0 and passes.
    if (executed > device().observed_execution()) {
        device().report(
            {MessageKind::Hazard, "ID3D12CommandAllocator::Reset: execution " + std::to_string(executed) +
                                      " of a list recorded with this allocator may still run: it has not been seen to "
                                      "complete through a fence."});
        return E_FAIL;
    }
    ++resets;
    return S_OK;
}

bool CommandAllocator::begin_recording(CommandList* list) {
    CommandList* expected = nullptr;
    return recording.compare_exchange_strong(expected, list);
}

void CommandAllocator::end_recording(CommandList* list) {
    // Clears the slot only while this list holds it, so another list's claim survives.
    CommandList* expected = list;
    recording.compare_exchange_strong(expected, nullptr);
}

void CommandAllocator::note_execution(UINT64 serial) {
    raise_to(last_execution, serial);
}

} // namespace ov::detail::d3d12_platform
