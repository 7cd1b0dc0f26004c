// VulkanContext: timestamps that start a CPU device's rasterising early.
//
// lavapipe bins a submission's triangles on its queue thread and hands the
// bins to its raster threads only when the submission ends, or when a
// timestamp is written, which hands over what is binned so far without
// waiting for it. A long 2D run writes one before its next quads once
// raster_break_quads quads were drawn since the last, so the raster threads
// draw the first quads while the rest are binned. The timestamps' values are
// never read.
//
// A timestamp is binned into every tile of the bins that follow it, and a
// tile holding one is rasterised triangle by triangle: the screen-aligned
// quads after a break miss the fast span path the first bins take. So
// breaks are few and far apart.

#include "backends/vulkan/vulkan_context.h"

#include <vector>

namespace ov::detail {

void VulkanContext::create_raster_breaks() {
    if (!cpu_device) return;
    std::uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &count, families.data());
    if (queue_family >= count || families[queue_family].timestampValidBits == 0) return;
    VkQueryPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    info.queryCount = raster_break_capacity;
    if (vkCreateQueryPool(device, &info, nullptr, &raster_breaks) != VK_SUCCESS) raster_breaks = VK_NULL_HANDLE;
}

void VulkanContext::destroy_raster_breaks() {
    if (raster_breaks != VK_NULL_HANDLE) vkDestroyQueryPool(device, raster_breaks, nullptr);
    raster_breaks = VK_NULL_HANDLE;
}

void VulkanContext::reset_raster_breaks() {
    raster_breaks_used = 0;
    quads_since_raster_break = 0;
    if (raster_breaks != VK_NULL_HANDLE) vkCmdResetQueryPool(command_buffer, raster_breaks, 0, raster_break_capacity);
}

void VulkanContext::break_before_quads(std::uint32_t quads) {
    if (raster_breaks == VK_NULL_HANDLE) return;
    // Written only when more quads follow: a break at a frame's last quad
    // would hand over no more than the frame's end does.
    if (quads_since_raster_break >= raster_break_quads && raster_breaks_used < raster_break_capacity) {
        vkCmdWriteTimestamp(command_buffer, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, raster_breaks, raster_breaks_used++);
        quads_since_raster_break = 0;
    }
    quads_since_raster_break += quads;
}

} // namespace ov::detail
