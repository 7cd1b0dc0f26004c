#include "scene3d/instance_pool.h"

namespace ov::detail {

// Instanced drawing hands out no transient buffer yet, so the pool is always
// empty: there is nothing to recycle or destroy.
void recycle_transient_instance_buffers() {}

void release_transient_instance_buffers() {}

} // namespace ov::detail
