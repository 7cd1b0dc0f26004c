#include "async/async_load.h"

namespace ov::detail {
namespace {

// Set by a loader worker when it starts; no worker exists yet, so every
// thread keeps false.
thread_local bool t_worker = false;

} // namespace

bool is_async_worker_thread() {
    return t_worker;
}

// No load can be registered yet, so there is no worker to stop and no result
// to destroy.
void async_load_shutdown() {}

// No load can be registered yet, so there is nothing to upload.
void pump_async_loads() {}

} // namespace ov::detail
