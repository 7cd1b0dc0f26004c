#include "backends/vulkan/vulkan_renderer.h"

namespace ov::detail {

// No Vulkan renderer exists yet: answering null makes opening the display
// report that the requested back end is not implemented.
std::unique_ptr<Renderer> create_vulkan_renderer() {
    return nullptr;
}

} // namespace ov::detail
