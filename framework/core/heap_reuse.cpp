#include "core/heap_reuse.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include <mutex>

namespace ov::detail {

void keep_freed_heap_for_reuse() {
#if defined(M_TRIM_THRESHOLD) && defined(M_MMAP_THRESHOLD)
    // The size up to which allocations come from the heap, and the free space
    // at its top it keeps: the values glibc's own adjustment would end at.
    constexpr int heap_block_limit_bytes = 32 * 1024 * 1024;
    constexpr int heap_kept_top_bytes = 2 * heap_block_limit_bytes;
    static std::once_flag applied;
    std::call_once(applied, [] {
        mallopt(M_MMAP_THRESHOLD, heap_block_limit_bytes);
        mallopt(M_TRIM_THRESHOLD, heap_kept_top_bytes);
    });
#endif
}

} // namespace ov::detail
