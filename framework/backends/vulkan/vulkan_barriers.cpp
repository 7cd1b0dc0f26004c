/*
 * Turns a pair of image layouts into one pipeline barrier. The three public functions all end in
 * record_transition, which takes the source half from source_of and the destination half from
 * destination_of, records the barrier and then overwrites the caller's layout variable. That
 * variable is the only state: it must hold the layout the image will have when the command runs,
 * because the next transition derives both its old layout and what it waits for from it.
 */
#include "backends/vulkan/vulkan_barriers.h"

namespace ov::detail {
namespace {

// One half of a barrier: the memory accesses on that side and the pipeline stages they happen in.
struct Use {
    VkAccessFlags access;
    VkPipelineStageFlags stage;
};

// Who may have touched an image in `layout` last.
Use source_of(VkImageLayout layout) {
    switch (layout) {
    case VK_IMAGE_LAYOUT_UNDEFINED:
        // Undefined contents are discarded, so there is no write to make available, and
        // top-of-pipe as a source waits for nothing. Any wait then comes from the extra stages
        // alone.
        return {0, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT};
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
        return {VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT};
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
        return {VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT};
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL:
        return {VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT};
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL:
        return {VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT};
    case VK_IMAGE_LAYOUT_GENERAL:
        // Only compute programs write images in the general layout.
        return {VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT};
    default:
        // A presentable image was last written by a render pass.
        return {VK_ACCESS_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT};
    }
}

// Who uses an image once it is in `layout`.
Use destination_of(VkImageLayout layout) {
    switch (layout) {
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
        return {VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT};
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
        return {VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT};
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL:
        return {VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT};
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL:
        return {VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT};
    case VK_IMAGE_LAYOUT_GENERAL:
        return {VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT};
    default:
        // Presentation waits on its semaphore, not on a stage.
        return {0, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT};
    }
}

// A transition that waits for whoever touched the image last and for
// `extra_source_stages`.
void record_transition(VkCommandBuffer buffer, VkImage image, std::uint32_t levels, std::uint32_t layers,
                       VkPipelineStageFlags extra_source_stages, VkImageLayout& layout, VkImageLayout new_layout) {
    Use source = source_of(layout);
    // For a swapchain image in UNDEFINED with a wait stage of TRANSFER, the mask becomes
    // TOP_OF_PIPE | TRANSFER. Sharing the stage with the semaphore wait keeps the layout change
    // from running before the semaphore is signalled.
    source.stage |= extra_source_stages;
    const Use destination = destination_of(new_layout);
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = source.access;
    barrier.dstAccessMask = destination.access;
    barrier.oldLayout = layout;
    barrier.newLayout = new_layout;
    // Both families are ignored because the image changes layout only; no queue family hands over
    // ownership.
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, levels, 0, layers};
    vkCmdPipelineBarrier(buffer, source.stage, destination.stage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
    // This changes at recording time, not when the GPU gets there, so a transition recorded next
    // already sees the new layout.
    layout = new_layout;
}

} // namespace

void record_layout_transition(VkCommandBuffer buffer, VkImage image, std::uint32_t levels, std::uint32_t layers,
                              VkImageLayout& layout, VkImageLayout new_layout) {
    record_transition(buffer, image, levels, layers, 0, layout, new_layout);
}

void record_handed_over_transition(VkCommandBuffer buffer, VkImage image, VkPipelineStageFlags wait_stage,
                                   VkImageLayout& layout, VkImageLayout new_layout) {
    // The level and layer counts are fixed at one, so this covers the whole image only when it has
    // a single mip level and layer.
    record_transition(buffer, image, 1, 1, wait_stage, layout, new_layout);
}

void record_image_barrier(VkCommandBuffer buffer, VulkanImage& image, VkImageLayout new_layout) {
    record_layout_transition(buffer, image.image, image.levels, image.layers, image.layout, new_layout);
}

} // namespace ov::detail
