/*
 * Gives a resource's CPU-side bytes a Vulkan face: each subresource's memory is imported as a
 * buffer, and a texture also gets an optimal-tiling image. A buffer resource is used in place
 * through its import, while a texture's contents move between import and image by recorded copies.
 * The copy in is skipped while the image is up to date, judged by a version number the resource
 * keeps. The image stays in the general layout from its first copy in, so that has to be recorded
 * before other use of the image.
 */
#include "vulkan_resources.h"

#include "resource.h"
#include "vulkan_formats.h"

#include <algorithm>

namespace ov::detail::d3d12_platform {

// Orders all earlier GPU writes before all later GPU access. The host stage is named separately
// because ALL_COMMANDS does not cover it; without it, CPU reads of the imported memory would not
// be sure to see GPU writes.
void record_full_barrier(VkCommandBuffer commands) {
    VkMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                         VK_PIPELINE_STAGE_ALL_COMMANDS_BIT | VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0, nullptr, 0,
                         nullptr);
}

// Returns null if any step fails; the half-built mirror is then destroyed, which is why the
// destructor tests each handle.
std::unique_ptr<ResourceMirror> ResourceMirror::create(VulkanDevice& device, Resource& resource) {
    std::unique_ptr<ResourceMirror> mirror(new ResourceMirror(device, resource));
    if (!mirror->import_buffers()) return nullptr;
    if (!resource.is_buffer() && !mirror->make_image()) return nullptr;
    return mirror;
}

ResourceMirror::~ResourceMirror() {
    const VkDevice d = device.handle();
    // Views go before the image they refer to, and each image or buffer before its memory. Freeing
    // imported memory only ends the import; the bytes still belong to the resource.
    for (const auto& [key, view] : views) vkDestroyImageView(d, view, nullptr);
    if (image != VK_NULL_HANDLE) vkDestroyImage(d, image, nullptr);
    if (image_memory != VK_NULL_HANDLE) vkFreeMemory(d, image_memory, nullptr);
    for (const ImportedBuffer& b : buffers) {
        if (b.buffer != VK_NULL_HANDLE) vkDestroyBuffer(d, b.buffer, nullptr);
        if (b.memory != VK_NULL_HANDLE) vkFreeMemory(d, b.memory, nullptr);
    }
}

// The GPU works directly on the bytes of contents(), so their address and size must not change
// while the mirror lives.
bool ResourceMirror::import_buffers() {
    const VkDevice d = device.handle();
    buffers.resize(resource.subresources());
    for (UINT sub = 0; sub < resource.subresources(); ++sub) {
        // The const is cast away because GPU writes, such as record_copy_out, land in these bytes.
        unsigned char* bytes = const_cast<unsigned char*>(resource.contents(sub).data());
        const VkDeviceSize size = resource.contents(sub).size();
        VkExternalMemoryBufferCreateInfo external{};
        external.sType = VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_BUFFER_CREATE_INFO;
        external.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
        VkBufferCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        info.pNext = &external;
        info.size = size;
        info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        if (resource.is_buffer()) {
            info.usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
                          VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
        }
        if (vkCreateBuffer(d, &info, nullptr, &buffers[sub].buffer) != VK_SUCCESS) return false;
        VkMemoryRequirements needs{};
        vkGetBufferMemoryRequirements(d, buffers[sub].buffer, &needs);
        // The type must suit both the buffer and this host pointer, so the two masks are
        // intersected; no further property is asked for.
        const std::uint32_t types = needs.memoryTypeBits & device.host_pointer_types(bytes);
        const std::uint32_t type = device.memory_type(types, 0);
        // Host imports must be sized in whole alignment units, so the page-rounded size is
        // imported: with 4096-byte pages, 5000 bytes become 8192. A buffer needing more than that
        // could not be bound, hence the check below.
        const VkDeviceSize imported = PageAllocator<unsigned char>::page_rounded(size);
        if (type == UINT32_MAX || needs.size > imported) return false;
        VkImportMemoryHostPointerInfoEXT host{};
        host.sType = VK_STRUCTURE_TYPE_IMPORT_MEMORY_HOST_POINTER_INFO_EXT;
        host.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
        host.pHostPointer = bytes;
        VkMemoryAllocateInfo allocate{};
        allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        allocate.pNext = &host;
        allocate.allocationSize = imported;
        allocate.memoryTypeIndex = type;
        if (vkAllocateMemory(d, &allocate, nullptr, &buffers[sub].memory) != VK_SUCCESS) return false;
        if (vkBindBufferMemory(d, buffers[sub].buffer, buffers[sub].memory, 0) != VK_SUCCESS) return false;
    }
    return true;
}

// Accepts only 2D textures whose typed format has a Vulkan equivalent; anything else fails and
// create returns null.
bool ResourceMirror::make_image() {
    const D3D12_RESOURCE_DESC& desc = resource.desc();
    const DXGI_FORMAT typed = typed_format(desc.Format);
    format = vulkan_format(typed);
    if (format == VK_FORMAT_UNDEFINED || desc.Dimension != D3D12_RESOURCE_DIMENSION_TEXTURE2D) return false;
    const bool depth = format == VK_FORMAT_D32_SFLOAT;
    // A count of 0 is taken as 1. Vulkan's sample flags equal their counts (4 samples is the value
    // 4), so the cast further down is enough.
    samples = std::max<UINT>(1, desc.SampleDesc.Count);
    aspects = depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    // A resource format that typed_format changes may be viewed in other formats, which Vulkan
    // allows only on a mutable image.
    info.flags = typed != desc.Format ? VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT : 0;
    // Cube views need square, single-sampled images with six layers a cube; 12 layers would hold
    // two.
    if (samples == 1 && desc.DepthOrArraySize % 6 == 0 && desc.Width == desc.Height)
        info.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {static_cast<std::uint32_t>(desc.Width), desc.Height, 1};
    info.mipLevels = std::max<UINT>(1, desc.MipLevels);
    info.arrayLayers = desc.DepthOrArraySize;
    info.samples = static_cast<VkSampleCountFlagBits>(samples);
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if ((desc.Flags & D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET) != 0) info.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if ((desc.Flags & D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL) != 0)
        info.usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    if ((desc.Flags & D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS) != 0) info.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    const VkDevice d = device.handle();
    if (vkCreateImage(d, &info, nullptr, &image) != VK_SUCCESS) {
        // Vulkan leaves the handle undefined on failure, and both the destructor and stale() read
        // it.
        image = VK_NULL_HANDLE;
        return false;
    }
    VkMemoryRequirements needs{};
    vkGetImageMemoryRequirements(d, image, &needs);
    VkMemoryAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocate.allocationSize = needs.size;
    allocate.memoryTypeIndex = device.memory_type(needs.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    // Falls back to any permitted type when none is device local.
    if (allocate.memoryTypeIndex == UINT32_MAX) allocate.memoryTypeIndex = device.memory_type(needs.memoryTypeBits, 0);
    return vkAllocateMemory(d, &allocate, nullptr, &image_memory) == VK_SUCCESS &&
           vkBindImageMemory(d, image, image_memory, 0) == VK_SUCCESS;
}

// Views are made once per key and owned by the mirror, so callers must not destroy them. A failure
// returns null and is not cached, so the next call tries again.
VkImageView ResourceMirror::view(const ImageViewKey& key) {
    if (const auto found = views.find(key); found != views.end()) return found->second;
    VkImageViewCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    info.image = image;
    info.viewType = key.type;
    info.format = key.format;
    info.subresourceRange = {aspects, key.first_mip, key.mips, key.first_layer, key.layers};
    VkImageView made = VK_NULL_HANDLE;
    if (vkCreateImageView(device.handle(), &info, nullptr, &made) != VK_SUCCESS) return VK_NULL_HANDLE;
    views.emplace(key, made);
    return made;
}

// Subresources run through the mips of one layer before the next: with 3 mips, subresource 7 is
// mip 1 of layer 2. Offset and row length stay 0, which tells Vulkan the rows are tightly packed
// from the buffer's start.
VkBufferImageCopy ResourceMirror::region(UINT subresource) const {
    const UINT mips = std::max<UINT>(1, resource.desc().MipLevels);
    const SubresourceShape& shape = resource.shape(subresource);
    VkBufferImageCopy copy{};
    copy.imageSubresource = {aspects, subresource % mips, subresource / mips, 1};
    copy.imageExtent = {shape.width, shape.height, 1};
    return copy;
}

// A multisampled image is stale only until it has its layout; a buffer never is.
bool ResourceMirror::stale() const {
    // Textures outside the default heap are mapped and written unseen.
    return image != VK_NULL_HANDLE &&
           (!laid_out || (!multisampled() && (resource.cpu_version() != synced_version ||
                                              resource.heap_type() != D3D12_HEAP_TYPE_DEFAULT)));
}

// Returns whether anything was recorded. No barrier follows the copies, so the caller must order
// later use of the image after them.
bool ResourceMirror::record_copy_in(VkCommandBuffer commands) {
    if (!stale()) return false;
    if (!laid_out) {
        VkImageMemoryBarrier layout{};
        layout.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        layout.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        // Undefined discards the old contents, harmless only because this runs once, before the
        // first copy.
        layout.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        layout.newLayout = VK_IMAGE_LAYOUT_GENERAL;
        layout.srcQueueFamilyIndex = layout.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        layout.image = image;
        layout.subresourceRange = {aspects, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &layout);
        // Set on recording, not on execution, so this command buffer must run before others that
        // use the image.
        laid_out = true;
    }
    // Vulkan cannot copy between buffers and multisampled images, so these have only their layout
    // set.
    if (multisampled()) return true;
    // Read before the copies are recorded, so a version that rises meanwhile leaves the image
    // stale.
    const UINT64 version = resource.cpu_version();
    for (UINT sub = 0; sub < resource.subresources(); ++sub) {
        const VkBufferImageCopy copy = region(sub);
        vkCmdCopyBufferToImage(commands, buffers[sub].buffer, image, VK_IMAGE_LAYOUT_GENERAL, 1, &copy);
    }
    synced_version = version;
    return true;
}

// The image must already be in the general layout. synced_version is left alone, so copying out
// does not itself mark the image stale.
void ResourceMirror::record_copy_out(VkCommandBuffer commands, UINT subresource) {
    if (multisampled()) return;
    const VkBufferImageCopy copy = region(subresource);
    vkCmdCopyImageToBuffer(commands, image, VK_IMAGE_LAYOUT_GENERAL, buffers[subresource].buffer, 1, &copy);
}

} // namespace ov::detail::d3d12_platform
