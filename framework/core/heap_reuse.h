#pragma once
// Keeps memory the process frees at the top of its heap for the next frame.
//
// A software GL or Vulkan driver allocates and frees several megabytes per
// frame (vertex buffers re-specified each frame, its own vertex output and
// binning scenes). With glibc's default thresholds the first of those frees
// hands the heap top back to the kernel, so every frame pays for fresh pages
// again (page faults and zeroing on the drawing thread: about 10 ms a frame at
// 8,000 sprites). glibc raises its thresholds only after it has unmapped a
// large block, which a steady frame loop may never do.

namespace ov::detail {

// Raises the C library's thresholds once per process; does nothing where it
// has no such tuning.
void keep_freed_heap_for_reuse();

} // namespace ov::detail
