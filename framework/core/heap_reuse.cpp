#include "core/heap_reuse.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include <mutex>

namespace ov::detail {

void keep_freed_heap_for_reuse() {
#if defined(M_TRIM_THRESHOLD) && defined(M_MMAP_THRESHOLD)
    static std::once_flag applied;
    std::call_once(applied, [] {
        mallopt(M_MMAP_THRESHOLD, static_cast<int>(heap_block_limit_bytes));
        mallopt(M_TRIM_THRESHOLD, static_cast<int>(heap_kept_top_bytes));
    });
#endif
}

} // namespace ov::detail
