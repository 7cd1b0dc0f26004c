/*
 * Holds a per-thread flag that starts false and, once set, stays set.
 */
#include "core/loader_thread.h"

namespace ov::detail {
namespace {

thread_local bool loader_thread = false;

} // namespace

void mark_loader_thread() {
    loader_thread = true;
}

bool is_loader_thread() {
    return loader_thread;
}

} // namespace ov::detail
