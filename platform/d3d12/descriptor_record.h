#pragma once
// One descriptor as the CPU layer stores it: what kind of view it is, the
// resource it names (not referenced: like the GPU, a descriptor does not keep
// its resource alive) and the view's description. A default record is an
// empty slot; a view created for a null resource is a null view.

#include "d3d12_platform.h"

#include <variant>

namespace ov::detail::d3d12_platform {

enum class ViewKind : unsigned char {
    Empty,
    ConstantBuffer,
    ShaderResource,
    UnorderedAccess,
    RenderTarget,
    DepthStencil,
    Sampler,
};

struct DescriptorRecord {
    ViewKind kind = ViewKind::Empty;
    ID3D12Resource* resource = nullptr;
    std::variant<std::monostate, D3D12_CONSTANT_BUFFER_VIEW_DESC, D3D12_SHADER_RESOURCE_VIEW_DESC,
                 D3D12_UNORDERED_ACCESS_VIEW_DESC, D3D12_RENDER_TARGET_VIEW_DESC, D3D12_DEPTH_STENCIL_VIEW_DESC,
                 D3D12_SAMPLER_DESC>
        desc;

    bool is_null_view() const {
        return kind != ViewKind::Empty && kind != ViewKind::Sampler && kind != ViewKind::ConstantBuffer &&
               resource == nullptr;
    }
};

} // namespace ov::detail::d3d12_platform
