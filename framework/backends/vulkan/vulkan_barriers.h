#pragma once
// Image layout transitions recorded into a command buffer. Access masks and
// stages follow from the two layouts (who wrote the image in the one it
// leaves, who uses it in the one it enters), so callers name only the layout.

#include "backends/vulkan/vulkan_records.h"

#include <vulkan/vulkan.h>

#include <cstdint>

namespace ov::detail {

// Moves every level and layer of `image` (colour aspect) from `layout` to
// `new_layout` and stores the new layout in `layout`. An UNDEFINED source
// discards the contents.
void record_layout_transition(VkCommandBuffer buffer, VkImage image, std::uint32_t levels, std::uint32_t layers,
                              VkImageLayout& layout, VkImageLayout new_layout);

// The same for an image the submission gets through a semaphore waited on at
// `wait_stage` (an acquired swapchain image): the transition waits for that
// stage too, so it comes after the image was handed over.
void record_handed_over_transition(VkCommandBuffer buffer, VkImage image, VkPipelineStageFlags wait_stage,
                                   VkImageLayout& layout, VkImageLayout new_layout);

// The same for an image record, tracking the layout in it.
void record_image_barrier(VkCommandBuffer buffer, VulkanImage& image, VkImageLayout new_layout);

} // namespace ov::detail
