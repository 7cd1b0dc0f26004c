// Kernel events on POSIX threads: a handle names a shared event record, so a
// wait in progress survives CloseHandle on another thread.

#include "layer_diagnostics.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace {

// The mutex guards signalled. manual_reset is set before the event is published in the registry
// and not changed afterwards, so it is read without the lock.
struct Event {
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled = false;
    bool manual_reset = false;
};

std::mutex registry_mutex;
std::map<std::uintptr_t, std::shared_ptr<Event>> events;
// Guarded by registry_mutex and raised before use, so the first handle given out is 0x1004.
std::uintptr_t next_handle = 0x1000;

// Returns a shared reference and drops the registry lock before the caller takes the event's own
// mutex, so a long wait does not block other handles. Null for an unknown or closed handle.
std::shared_ptr<Event> find_event(HANDLE handle) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    auto it = events.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == events.end() ? nullptr : it->second;
}

} // namespace

namespace ov::detail::d3d12_platform {
std::size_t live_event_count() {
    std::lock_guard<std::mutex> lock(registry_mutex);
    return events.size();
}
} // namespace ov::detail::d3d12_platform

extern "C" {

HANDLE WINAPI CreateEventA(SECURITY_ATTRIBUTES*, BOOL manual_reset, BOOL initial_state, LPCSTR) {
    HRESULT injected = S_OK;
    if (ov::detail::d3d12_platform::take_injected_failure("CreateEventA", injected)) return nullptr;
    auto event = std::make_shared<Event>();
    event->manual_reset = manual_reset != 0;
    event->signalled = initial_state != 0;
    std::lock_guard<std::mutex> lock(registry_mutex);
    next_handle += 4; // handles are multiples of 4, as on Windows
    events.emplace(next_handle, std::move(event));
    return reinterpret_cast<HANDLE>(next_handle);
}

BOOL WINAPI SetEvent(HANDLE handle) {
    const auto event = find_event(handle);
    if (!event) return FALSE;
    {
        std::lock_guard<std::mutex> lock(event->mutex);
        event->signalled = true;
    }
    // A manual-reset signal lets all waiters through. An auto-reset one is consumed by a single
    // wait, so waking more threads would be wasted.
    if (event->manual_reset)
        event->changed.notify_all();
    else
        event->changed.notify_one();
    return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE handle) {
    const auto event = find_event(handle);
    if (!event) return FALSE;
    std::lock_guard<std::mutex> lock(event->mutex);
    event->signalled = false;
    return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    const auto event = find_event(handle);
    if (!event) return WAIT_FAILED;
    std::unique_lock<std::mutex> lock(event->mutex);
    // Tested before sleeping and after each wake-up, so an earlier SetEvent is not missed and a
    // spurious wake-up does not end the wait. With 0 milliseconds this is a plain poll.
    const auto ready = [&] { return event->signalled; };
    if (milliseconds == INFINITE) {
        event->changed.wait(lock, ready);
    } else if (!event->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
        return WAIT_TIMEOUT;
    }
    // Still under the mutex, so two waits cannot both take one auto-reset signal.
    if (!event->manual_reset) event->signalled = false;
    return WAIT_OBJECT_0;
}

BOOL WINAPI CloseHandle(HANDLE handle) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    return events.erase(reinterpret_cast<std::uintptr_t>(handle)) > 0 ? TRUE : FALSE;
}

} // extern "C"
