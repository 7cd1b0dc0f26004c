#pragma once
// The per-frame pool of transient instance buffers behind the vector form of
// instanced mesh drawing. Main thread.

namespace ov::detail {

// Marks every pooled buffer free for reuse; once per frame.
void recycle_transient_instance_buffers();

// Destroys every pooled buffer on the renderer and empties the pool; called by
// the display's shutdown before the renderer is deleted.
void release_transient_instance_buffers();

} // namespace ov::detail
