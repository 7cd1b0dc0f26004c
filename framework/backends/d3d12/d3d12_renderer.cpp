#include "backends/d3d12/d3d12_renderer.h"

namespace ov::detail {

// Direct3D 12 does not exist on this platform: answering null makes opening
// the display report that the requested back end is not implemented.
std::unique_ptr<Renderer> create_d3d12_renderer() {
    return nullptr;
}

} // namespace ov::detail
