/*
 * Turns sampler descriptions into Vulkan samplers and ties the device, the pipeline cache and the
 * resource mirrors together. A sampler request looks up the description's bytes in a map under a
 * lock and translates the fields just on a miss. Static samplers are first widened to the full
 * description by sampler_desc, so both kinds can share the same translation and the same map. The
 * device is made first and must outlive all that is made from it.
 */
#include "vulkan_context.h"

#include "resource.h"
#include "vulkan_resources.h"

#include <algorithm>
#include <cstring>

namespace ov::detail::d3d12_platform {

namespace {

VkFilter filter_of(D3D12_FILTER_TYPE type) {
    return type == D3D12_FILTER_TYPE_LINEAR ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
}

VkSamplerAddressMode address_mode(D3D12_TEXTURE_ADDRESS_MODE mode) {
    switch (mode) {
    case D3D12_TEXTURE_ADDRESS_MODE_MIRROR:
        return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    case D3D12_TEXTURE_ADDRESS_MODE_CLAMP:
        return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case D3D12_TEXTURE_ADDRESS_MODE_BORDER:
        return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    case D3D12_TEXTURE_ADDRESS_MODE_MIRROR_ONCE:
        return VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE;
    default:
        return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    }
}

// Vulkan has three fixed border colours; others take transparent black.
VkBorderColor border_colour(const FLOAT c[4]) {
    // The comparison is exact, so a near-white colour such as 0.99 falls through to transparent
    // black.
    if (c[0] == 0.0f && c[1] == 0.0f && c[2] == 0.0f && c[3] == 1.0f) return VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
    if (c[0] == 1.0f && c[1] == 1.0f && c[2] == 1.0f && c[3] == 1.0f) return VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    return VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
}

} // namespace

D3D12_SAMPLER_DESC sampler_desc(const D3D12_STATIC_SAMPLER_DESC& s) {
    D3D12_SAMPLER_DESC d{};
    d.Filter = s.Filter;
    d.AddressU = s.AddressU;
    d.AddressV = s.AddressV;
    d.AddressW = s.AddressW;
    d.MipLODBias = s.MipLODBias;
    d.MaxAnisotropy = s.MaxAnisotropy;
    d.ComparisonFunc = s.ComparisonFunc;
    // Opaque black comes out as 0, 0, 0, 1 and opaque white as 1, 1, 1, 1, the exact values
    // border_colour compares with.
    const float opaque = s.BorderColor == D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK ? 0.0f : 1.0f;
    const float white = s.BorderColor == D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE ? 1.0f : 0.0f;
    d.BorderColor[0] = d.BorderColor[1] = d.BorderColor[2] = white;
    d.BorderColor[3] = opaque;
    d.MinLOD = s.MinLOD;
    d.MaxLOD = s.MaxLOD;
    return d;
}

std::unique_ptr<VulkanContext> VulkanContext::create(std::string& why) {
    std::unique_ptr<VulkanContext> made(new VulkanContext);
    made->vulkan = VulkanDevice::create(why);
    if (!made->vulkan) return nullptr;
    // The cache works on the device, so it is made once the device is known to exist.
    made->pipeline_cache = std::make_unique<PipelineCache>(*made->vulkan);
    return made;
}

VulkanContext::~VulkanContext() {
    // Pipelines and samplers must go before the device, which is destroyed with the members after
    // this body. When create failed, the map is empty and the null device is not touched.
    pipeline_cache.reset();
    for (const auto& [key, sampler] : samplers) vkDestroySampler(vulkan->handle(), sampler, nullptr);
}

VkSampler VulkanContext::sampler(const D3D12_SAMPLER_DESC& desc) {
    // The raw bytes are the key, so descriptions that differ in a single bit get samplers of their
    // own.
    std::array<unsigned char, sizeof(D3D12_SAMPLER_DESC)> key{};
    std::memcpy(key.data(), &desc, sizeof desc);
    // Held through creation, so two threads asking for the same description cannot both make it.
    std::lock_guard lock(sampler_mutex);
    if (const auto found = samplers.find(key); found != samplers.end()) return found->second;
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = filter_of(D3D12_DECODE_MAG_FILTER(desc.Filter));
    info.minFilter = filter_of(D3D12_DECODE_MIN_FILTER(desc.Filter));
    info.mipmapMode = D3D12_DECODE_MIP_FILTER(desc.Filter) == D3D12_FILTER_TYPE_LINEAR ? VK_SAMPLER_MIPMAP_MODE_LINEAR
                                                                                       : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = address_mode(desc.AddressU);
    info.addressModeV = address_mode(desc.AddressV);
    info.addressModeW = address_mode(desc.AddressW);
    const VkPhysicalDeviceLimits& limits = vulkan->limits();
    info.mipLodBias = std::clamp(desc.MipLODBias, -limits.maxSamplerLodBias, limits.maxSamplerLodBias);
    info.anisotropyEnable =
        D3D12_DECODE_IS_ANISOTROPIC_FILTER(desc.Filter) && vulkan->anisotropy() ? VK_TRUE : VK_FALSE;
    // Vulkan takes no value below 1 when anisotropy is on, so a MaxAnisotropy of 0 becomes 1.
    info.maxAnisotropy = std::clamp(static_cast<float>(desc.MaxAnisotropy), 1.0f, limits.maxSamplerAnisotropy);
    info.compareEnable = D3D12_DECODE_IS_COMPARISON_FILTER(desc.Filter) ? VK_TRUE : VK_FALSE;
    // Direct3D counts its comparisons from 1 and Vulkan from 0, in the same order: LESS is 2 there
    // and 1 here. A value of 0 is clamped to 0.
    info.compareOp = static_cast<VkCompareOp>(std::clamp<int>(static_cast<int>(desc.ComparisonFunc) - 1, 0, 7));
    info.minLod = desc.MinLOD;
    // Vulkan requires maxLod to be no less than minLod.
    info.maxLod = std::max(desc.MinLOD, desc.MaxLOD);
    info.borderColor = border_colour(desc.BorderColor);
    VkSampler made = VK_NULL_HANDLE;
    // A failure is not stored, so the next request tries again.
    if (vkCreateSampler(vulkan->handle(), &info, nullptr, &made) != VK_SUCCESS) return VK_NULL_HANDLE;
    samplers.emplace(key, made);
    return made;
}

ResourceMirror* VulkanContext::mirror(Resource& resource) {
    return resource.mirror([this](Resource& r) { return ResourceMirror::create(*vulkan, r); });
}

} // namespace ov::detail::d3d12_platform
