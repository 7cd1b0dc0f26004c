// The one place that knows every back end: core asks for a renderer by
// GraphicsBackend and never includes a back end itself.

#include "backends/d3d12/d3d12_renderer.h"
#include "backends/gl/gl_renderer.h"
#include "backends/vulkan/vulkan_renderer.h"
#include "core/display.h"
#include "core/renderer.h"
#include "core/renderer_factory_override.h"

#include <utility>

namespace ov::detail {
namespace {

RendererFactory& factory_override() {
    static RendererFactory factory;
    return factory;
}

} // namespace

void set_renderer_factory_override(RendererFactory factory) {
    factory_override() = std::move(factory);
}

std::unique_ptr<Renderer> create_renderer(GraphicsBackend backend) {
    if (factory_override()) {
        return factory_override()(backend);
    }
    switch (backend) {
    case GraphicsBackend::OpenGL:
        return create_gl_renderer();
    case GraphicsBackend::Vulkan:
        return create_vulkan_renderer();
    case GraphicsBackend::D3D12:
        return create_d3d12_renderer();
    }
    return nullptr;
}

} // namespace ov::detail
