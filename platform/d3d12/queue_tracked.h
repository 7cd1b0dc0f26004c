#pragma once
// Objects that executed work may still use (resources, descriptor heaps,
// pipeline states, root signatures). The queue holds a reference of its own
// on each until the work has run, so the queue thread never touches freed
// memory; and, as a debug layer does, the application's last release of one
// is reported while the device has not seen that work complete through a
// fence (GetCompletedValue, or an event set by SetEventOnCompletion).

#include "com_object.h"

#include <atomic>
#include <string>
#include <unordered_set>

namespace ov::detail::d3d12_platform {

// Raises `value` to `at_least` if it is lower.
inline void raise_to(std::atomic<UINT64>& value, UINT64 at_least) {
    UINT64 seen = value.load();
    while (seen < at_least && !value.compare_exchange_weak(seen, at_least)) {}
}

class QueueTracked {
public:
    QueueTracked() = default;
    QueueTracked(const QueueTracked&) = delete;
    QueueTracked& operator=(const QueueTracked&) = delete;
    virtual ~QueueTracked() = default;

    // Keeps the object alive for the work of execution `serial`; false when
    // its last reference is already gone (it is being destroyed).
    bool hold_for(UINT64 serial);
    // Gives the hold back (the object may be destroyed here).
    void end_hold();
    // The latest execution that uses the object, 0 for none.
    UINT64 last_queued_use() const { return last_use.load(); }

protected:
    // From Release, with the count before it drops: whether the caller gives
    // up the last reference outside the queue before the device has seen the
    // work that uses the object complete.
    bool released_too_early(const Device& device, ULONG count) const;
    void report_early_release(Device& device, ID3D12Resource* resource, const std::string& what) const;

private:
    virtual bool take_reference() = 0;
    virtual void drop_reference() = 0;

    std::atomic<ULONG> holds{0};
    std::atomic<UINT64> last_use{0};
};

template <typename Interface, typename... Bases>
class TrackedChild : public DeviceChild<Interface, Bases...>, public QueueTracked {
public:
    using DeviceChild<Interface, Bases...>::DeviceChild;

    ULONG STDMETHODCALLTYPE Release() override {
        if (released_too_early(this->device(), this->reference_count())) {
            report_early_release(this->device(), dynamic_cast<ID3D12Resource*>(static_cast<Interface*>(this)),
                                 describe());
        }
        return this->release_reference();
    }

protected:
    // How messages name the object: "resource 'x'", "pipeline state".
    virtual std::string describe() const = 0;

private:
    bool take_reference() override { return this->try_add_ref(); }
    void drop_reference() override { this->release_reference(); }
};

// The holds of one submission, given back when it is destroyed (after the
// work has run, or when the queue drops it).
class QueueHolds {
public:
    QueueHolds() = default;
    QueueHolds(const QueueHolds&) = delete;
    QueueHolds& operator=(const QueueHolds&) = delete;
    QueueHolds(QueueHolds&& other) noexcept : held(std::move(other.held)) { other.held.clear(); }
    QueueHolds& operator=(QueueHolds&&) = delete;
    ~QueueHolds() {
        for (QueueTracked* object : held) object->end_hold();
    }
    // Takes a hold for `serial` unless the object is already held here or dying.
    void add(QueueTracked* object, UINT64 serial);

private:
    std::unordered_set<QueueTracked*> held;
};

} // namespace ov::detail::d3d12_platform
