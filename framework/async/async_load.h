#pragma once
// Asynchronous loading: decoding on a small worker pool, uploads to the
// renderer on the main thread within a per-frame byte budget.

namespace ov::detail {

// True on a thread of the asynchronous-loading pool, false on every other
// thread. Any thread.
bool is_async_worker_thread();

// Stops and joins the pool's workers; every unfinished load fails. Returns at
// once when no load was ever made. A later load starts the pool again.
// Main thread.
void async_load_shutdown();

// Uploads finished decodes to the renderer within the per-frame budget.
// Callable when no load was ever made. Main thread.
void pump_async_loads();

} // namespace ov::detail
