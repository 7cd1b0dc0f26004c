#pragma once
// A resource on the Vulkan device. Each subresource's CPU memory is imported
// as a buffer (VK_EXT_external_memory_host): draws read buffers in place.
// A texture also gets an optimal-tiling image in the GENERAL layout, which
// draws sample and render into; its subresources are copied in from their
// buffers before a batch of draws uses it, when the CPU has written them
// since, and copied back out when the batch that drew into them ends. So the
// CPU memory is the truth whenever the queue's CPU work runs. Multisampled
// textures are the exception: Vulkan copies no samples to or from buffers,
// so once the device has cleared or drawn into one, its image holds its
// contents alone (draw_recorder.h clears and resolves it there), and its
// CPU memory is left as it was; what the CPU wrote into it before that
// does not reach the image.

#include "d3d12_platform.h"
#include "vulkan_device.h"

#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace ov::detail::d3d12_platform {

class Resource;

// Which part of an image a view shows, and as what.
struct ImageViewKey {
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkImageViewType type = VK_IMAGE_VIEW_TYPE_2D;
    UINT first_mip = 0, mips = 1, first_layer = 0, layers = 1;
    bool operator<(const ImageViewKey& o) const {
        return std::tie(format, type, first_mip, mips, first_layer, layers) <
               std::tie(o.format, o.type, o.first_mip, o.mips, o.first_layer, o.layers);
    }
};

class ResourceMirror {
public:
    // Null when the device cannot hold the resource (an unknown format).
    static std::unique_ptr<ResourceMirror> create(VulkanDevice& device, Resource& resource);
    ~ResourceMirror();

    VkBuffer buffer(UINT subresource) const { return buffers[subresource].buffer; }
    bool has_image() const { return image != VK_NULL_HANDLE; }
    VkImage image_handle() const { return image; }
    VkFormat image_format() const { return format; }
    VkImageAspectFlags aspect() const { return aspects; }
    bool multisampled() const { return samples > 1; }
    // Whether the image holds the contents (a multisampled image the device
    // has cleared or drawn into); hold_contents() says it does from now on.
    bool device_resident() const { return resident; }
    void hold_contents() { resident = multisampled(); }
    // A view of the image, made once per key; VK_NULL_HANDLE when it cannot be.
    VkImageView view(const ImageViewKey& key);

    // Whether record_copy_in has copies to record.
    bool stale() const;
    // Records the copies that bring the image up to the CPU memory where the
    // CPU has written since; true when any was recorded.
    bool record_copy_in(VkCommandBuffer commands);
    // Records the copy of one subresource back into its CPU memory (none for
    // a device-resident image).
    void record_copy_out(VkCommandBuffer commands, UINT subresource);

private:
    struct ImportedBuffer {
        VkBuffer buffer = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
    };
    ResourceMirror(VulkanDevice& device, Resource& resource) : device(device), resource(resource) {}
    bool import_buffers();
    bool make_image();
    VkBufferImageCopy region(UINT subresource) const;

    VulkanDevice& device;
    Resource& resource;
    std::vector<ImportedBuffer> buffers;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory image_memory = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkImageAspectFlags aspects = VK_IMAGE_ASPECT_COLOR_BIT;
    UINT samples = 1;
    bool resident = false;
    bool laid_out = false;
    UINT64 synced_version = 0; // the resource's cpu_version() the image last took
    std::map<ImageViewKey, VkImageView> views;
};

// The barrier the recorder puts between any two uses of memory that may
// overlap: every earlier write is done and visible to every later access.
void record_full_barrier(VkCommandBuffer commands);

} // namespace ov::detail::d3d12_platform
