#pragma once
// The live objects of one kind, so recorded work that names a released or
// foreign object is refused instead of read through a dangling pointer.
// Thread-safe.

#include <mutex>
#include <unordered_set>

namespace ov::detail::d3d12_platform {

template <typename Interface, typename Object>
class LiveRegistry {
public:
    void add(Object* object) {
        std::lock_guard<std::mutex> lock(mutex);
        objects.insert(static_cast<Interface*>(object));
    }
    void remove(Object* object) {
        std::lock_guard<std::mutex> lock(mutex);
        objects.erase(static_cast<Interface*>(object));
    }
    // The object behind `pointer`, or null when it is not a live one.
    Object* find(Interface* pointer) const {
        std::lock_guard<std::mutex> lock(mutex);
        return objects.count(pointer) != 0 ? static_cast<Object*>(pointer) : nullptr;
    }

    // Calls `use` with the object behind `pointer` while it cannot be
    // destroyed; false (without calling) when it is not a live one.
    template <typename Use>
    bool visit(Interface* pointer, Use use) const {
        std::lock_guard<std::mutex> lock(mutex);
        if (objects.count(pointer) == 0) return false;
        use(*static_cast<Object*>(pointer));
        return true;
    }

private:
    mutable std::mutex mutex;
    std::unordered_set<Interface*> objects;
};

} // namespace ov::detail::d3d12_platform
