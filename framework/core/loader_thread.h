#pragma once
// Loader threads decode files away from the main thread. They never reach the
// renderer: bitmaps and meshes made on them stay CPU-side until the main
// thread uploads them. Any thread.

namespace ov::detail {

// Marks the calling thread as a loader thread for the rest of its life.
void mark_loader_thread();
// True on a marked thread, false on every other thread.
bool is_loader_thread();

} // namespace ov::detail
