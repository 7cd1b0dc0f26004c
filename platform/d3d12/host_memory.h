#pragma once
// The CPU memory of resources: whole pages on page boundaries, so that the
// Vulkan device can import the very bytes the layer's CPU work reads and
// writes (VK_EXT_external_memory_host) instead of copying them.

#include "vulkan_device.h"

#include <cstdlib>
#include <new>
#include <vector>

namespace ov::detail::d3d12_platform {

template <typename T>
struct PageAllocator {
    using value_type = T;
    PageAllocator() = default;
    template <typename U>
    PageAllocator(const PageAllocator<U>&) {}

    T* allocate(std::size_t count) {
        const std::size_t bytes = page_rounded(count * sizeof(T));
        void* memory = std::aligned_alloc(host_import_alignment_bytes, bytes);
        if (memory == nullptr) throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, std::size_t) { std::free(memory); }

    // The bytes an allocation of `bytes` takes (and may be imported as).
    static std::size_t page_rounded(std::size_t bytes) {
        const std::size_t page = host_import_alignment_bytes;
        return (std::max<std::size_t>(bytes, 1) + page - 1) / page * page;
    }
    template <typename U>
    bool operator==(const PageAllocator<U>&) const {
        return true;
    }
};

using HostBytes = std::vector<unsigned char, PageAllocator<unsigned char>>;

} // namespace ov::detail::d3d12_platform
