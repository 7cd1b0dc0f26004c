#include "models/obj_huge_pages.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace ov::detail {

void advise_huge_pages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only huge pages lying wholly inside the buffer, so no other memory's
    // paging changes.
    constexpr std::uintptr_t huge_page_bytes = std::uintptr_t(2) << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + huge_page_bytes - 1) & ~(huge_page_bytes - 1);
    const std::uintptr_t last = (start + bytes) & ~(huge_page_bytes - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE); // a refusal only costs speed
#else
    (void)data;
    (void)bytes;
#endif
}

} // namespace ov::detail
