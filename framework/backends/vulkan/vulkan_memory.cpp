// VulkanContext: memory types, buffers (host-visible, host-coherent, written
// through mapping) and 2D images with their views. One allocation per buffer
// and image; no sub-allocation.

#include "backends/vulkan/vulkan_choices.h"
#include "backends/vulkan/vulkan_context.h"

#include <cstring>
#include <string>

namespace ov::detail {

namespace {

// One allocation of memory type `type` sized for `requirements`; none larger
// than the type's heap is asked for (a driver need not refuse one).
bool allocate_dedicated(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
                        const VkMemoryRequirements& requirements, std::uint32_t type, VkDeviceMemory& memory) {
    // Returning here leaves `memory` as the caller passed it, null after the caller's reset, so
    // its clean-up has nothing to free.
    if (requirements.size > properties.memoryHeaps[properties.memoryTypes[type].heapIndex].size) return false;
    VkMemoryAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    // The driver's figure, which can exceed the size the resource was created with; binding needs
    // all of it.
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = type;
    return vkAllocateMemory(device, &allocate, nullptr, &memory) == VK_SUCCESS;
}

} // namespace

std::uint32_t VulkanContext::find_memory_type(std::uint32_t type_bits, VkMemoryPropertyFlags properties) const {
    return find_memory_type_index(gpu.memory_properties, type_bits, properties);
}

// Creates the handle, asks the driver what memory it needs, then allocates and binds. `out` is
// overwritten without being destroyed, so a buffer it still holds must be destroyed first; after a
// failure it is empty and needs no clean-up.
bool VulkanContext::create_buffer(std::uint64_t size, VkBufferUsageFlags usage, VkMemoryPropertyFlags properties,
                                  VulkanBuffer& out, std::string& error) {
    out = {};
    if (!is_valid() || size == 0) {
        error = "Invalid Vulkan buffer request.";
        return false;
    }
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (vkCreateBuffer(gpu.device, &info, nullptr, &out.buffer) != VK_SUCCESS) {
        out = {};
        error = "Unable to create a Vulkan buffer of " + std::to_string(size) + " bytes.";
        return false;
    }
    VkMemoryRequirements requirements{};
    vkGetBufferMemoryRequirements(gpu.device, out.buffer, &requirements);
    const std::uint32_t type = find_memory_type(requirements.memoryTypeBits, properties);
    if (type == no_memory_type) {
        // Only the buffer handle exists here; destroy_buffer skips the null memory.
        destroy_buffer(out);
        error = "Unable to find Vulkan buffer memory type.";
        return false;
    }
    // Offset 0 meets whatever alignment the driver asks for, because the buffer has an allocation
    // to itself.
    if (!allocate_dedicated(gpu.device, gpu.memory_properties, requirements, type, out.memory) ||
        vkBindBufferMemory(gpu.device, out.buffer, out.memory, 0) != VK_SUCCESS) {
        destroy_buffer(out);
        error = "Unable to allocate " + std::to_string(requirements.size) + " bytes of Vulkan buffer memory.";
        return false;
    }
    // The requested size, not the allocation's: map_buffer and download_buffer check their ranges
    // against it.
    out.size = size;
    return true;
}

// Takes empty and half-built buffers, and leaves the struct empty so that a second call does
// nothing. It does not wait for the GPU: no submitted work may still use the buffer.
void VulkanContext::destroy_buffer(VulkanBuffer& buffer) {
    if (gpu.device != VK_NULL_HANDLE) {
        if (buffer.buffer != VK_NULL_HANDLE) vkDestroyBuffer(gpu.device, buffer.buffer, nullptr);
        if (buffer.memory != VK_NULL_HANDLE) vkFreeMemory(gpu.device, buffer.memory, nullptr);
    }
    buffer = {};
}

bool VulkanContext::upload_buffer(const VulkanBuffer& buffer, const void* data, std::uint64_t size,
                                  std::string& error) {
    return write_buffer(buffer, 0, data, size, error);
}

// Maps the first `size` bytes; a 256-byte buffer accepts 1 to 256. Vulkan forbids mapping memory
// that is already mapped, so each success needs its unmap_buffer before the next map or download
// of this buffer.
void* VulkanContext::map_buffer(const VulkanBuffer& buffer, std::uint64_t size, std::string& error) {
    void* mapped = nullptr;
    if (buffer.memory == VK_NULL_HANDLE || size == 0 || size > buffer.size ||
        vkMapMemory(gpu.device, buffer.memory, 0, size, 0, &mapped) != VK_SUCCESS) {
        error = "Unable to map Vulkan buffer memory.";
        return nullptr;
    }
    return mapped;
}

// Checks nothing: call it only after map_buffer returned a pointer.
void VulkanContext::unmap_buffer(const VulkanBuffer& buffer) {
    vkUnmapMemory(gpu.device, buffer.memory);
}

bool VulkanContext::download_buffer(const VulkanBuffer& buffer, void* out, std::uint64_t size, std::uint64_t offset,
                                    std::string& error) {
    // The offset is tested first so that the subtraction cannot wrap. With a 100-byte buffer and
    // offset 60, 40 bytes remain and a size of 50 is refused.
    if (out == nullptr || buffer.memory == VK_NULL_HANDLE || offset > buffer.size || size > buffer.size - offset) {
        error = "Invalid Vulkan buffer download request.";
        return false;
    }
    // Comes before the copy so that it does not read bytes that submitted work is still writing.
    wait_device_idle();
    void* mapped = nullptr;
    if (vkMapMemory(gpu.device, buffer.memory, offset, size, 0, &mapped) != VK_SUCCESS) {
        error = "Unable to map Vulkan buffer memory for readback.";
        return false;
    }
    // Nothing is invalidated before this read, so the memory must be host-coherent.
    std::memcpy(out, mapped, static_cast<std::size_t>(size));
    vkUnmapMemory(gpu.device, buffer.memory);
    return true;
}

// Fills in what varies between plain 2D images; tiling, sharing mode and initial layout are left
// to build_image, which sets them itself.
bool VulkanContext::create_image(int width, int height, VkFormat format, VkImageUsageFlags usage, VulkanImage& out,
                                 std::string& error, VkSampleCountFlagBits samples, std::uint32_t levels) {
    static constexpr ImageMessages messages{
        "Unable to create Vulkan image.", "Unable to find Vulkan image memory type.",
        "Unable to allocate Vulkan image memory.", "Unable to create Vulkan image view."};
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    // A negative size survives this cast and is caught later: -1 becomes 4294967295 here and -1
    // again in build_image, which refuses it.
    info.extent = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 1};
    // Vulkan needs at least one level, so 0 counts as 1.
    info.mipLevels = levels < 1 ? 1 : levels;
    info.arrayLayers = 1;
    info.samples = samples;
    info.usage = usage;
    // The usage decides, not the format. A depth image's view covers depth alone, even if its
    // format has stencil bits.
    const VkImageAspectFlags aspect = (usage & VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT) != 0
                                          ? VK_IMAGE_ASPECT_DEPTH_BIT
                                          : VK_IMAGE_ASPECT_COLOR_BIT;
    return build_image(info, VK_IMAGE_VIEW_TYPE_2D, aspect, out, messages, error);
}

// Works in the order Vulkan demands: image, memory, binding, then the view, which needs a bound
// image. `info` is a copy because its last fields are completed here. As in create_buffer, `out`
// must not hold a live image, and it is empty after a failure.
bool VulkanContext::build_image(VkImageCreateInfo info, VkImageViewType view_type, VkImageAspectFlags aspect,
                                VulkanImage& out, const ImageMessages& messages, std::string& error) {
    out = {};
    out.format = info.format;
    out.width = static_cast<std::int32_t>(info.extent.width);
    out.height = static_cast<std::int32_t>(info.extent.height);
    out.levels = info.mipLevels;
    out.layers = info.arrayLayers;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // The image starts without defined contents, so its first use must move it out of this layout.
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // The size tests stand before the call in the chain, so an invalid size never reaches
    // vkCreateImage.
    if (!is_valid() || out.width <= 0 || out.height <= 0 ||
        vkCreateImage(gpu.device, &info, nullptr, &out.image) != VK_SUCCESS) {
        out = {};
        error = messages.create;
        return false;
    }
    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(gpu.device, out.image, &requirements);
    const std::uint32_t type = find_memory_type(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (type == no_memory_type) {
        destroy_image(out);
        error = messages.memory_type;
        return false;
    }
    if (!allocate_dedicated(gpu.device, gpu.memory_properties, requirements, type, out.memory) ||
        vkBindImageMemory(gpu.device, out.image, out.memory, 0) != VK_SUCCESS) {
        destroy_image(out);
        error = messages.allocate;
        return false;
    }
    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = out.image;
    view.viewType = view_type;
    view.format = info.format;
    // The view spans every level and layer, starting at 0.
    view.subresourceRange = {aspect, 0, out.levels, 0, out.layers};
    if (vkCreateImageView(gpu.device, &view, nullptr, &out.view) != VK_SUCCESS) {
        destroy_image(out);
        error = messages.view;
        return false;
    }
    return true;
}

// Releases in reverse order of creation: the view refers to the image, and the image to its
// memory. Null handles are skipped, which lets build_image call this at any stage. The GPU must be
// done with the image.
void VulkanContext::destroy_image(VulkanImage& image) {
    if (gpu.device != VK_NULL_HANDLE) {
        if (image.view != VK_NULL_HANDLE) vkDestroyImageView(gpu.device, image.view, nullptr);
        if (image.image != VK_NULL_HANDLE) vkDestroyImage(gpu.device, image.image, nullptr);
        if (image.memory != VK_NULL_HANDLE) vkFreeMemory(gpu.device, image.memory, nullptr);
    }
    image = {};
}

} // namespace ov::detail
