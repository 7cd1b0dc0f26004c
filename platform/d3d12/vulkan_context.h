#pragma once
// What a device's queues share on the Vulkan device: the device itself, the
// pipeline cache, the samplers made from sampler descriptions, and the
// resources' mirrors. Thread-safe.

#include "d3d12_platform.h"
#include "vulkan_device.h"
#include "vulkan_pipeline.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace ov::detail::d3d12_platform {

class Resource;
class ResourceMirror;

class VulkanContext {
public:
    // Null, with the reason in `why`, when there is no usable Vulkan device.
    static std::unique_ptr<VulkanContext> create(std::string& why);
    ~VulkanContext();

    VulkanDevice& device() { return *vulkan; }
    PipelineCache& pipelines() { return *pipeline_cache; }
    // The sampler of `desc`, made once; VK_NULL_HANDLE when it cannot be.
    VkSampler sampler(const D3D12_SAMPLER_DESC& desc);
    // The resource on the device, made on first use; null when it cannot be.
    ResourceMirror* mirror(Resource& resource);

private:
    VulkanContext() = default;

    std::unique_ptr<VulkanDevice> vulkan;
    std::unique_ptr<PipelineCache> pipeline_cache;
    std::mutex sampler_mutex;
    std::map<std::array<unsigned char, sizeof(D3D12_SAMPLER_DESC)>, VkSampler> samplers;
};

// A static sampler as the sampler description it stands for.
D3D12_SAMPLER_DESC sampler_desc(const D3D12_STATIC_SAMPLER_DESC& s);

} // namespace ov::detail::d3d12_platform
