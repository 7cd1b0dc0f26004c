/*
 * Sets up Vulkan from the instance down to one queue, then hands out buffers and images that each
 * have their own memory allocation. create() must succeed before the other methods are used, since
 * they work on the device and physical device it stores. Buffers and images both go through
 * allocate() to find a memory type, and come back in plain structs that the caller owns. The
 * device keeps no list of them, so the caller passes each to destroy() before this object goes
 * away.
 */
#include "raw_vulkan_device.h"

#include <SDL_vulkan.h>

#include <cstdio>
#include <vector>

namespace instanced_cubes {

// Compares with VK_SUCCESS alone, so positive status codes such as VK_INCOMPLETE or
// VK_SUBOPTIMAL_KHR count as failures too. Returning a bool lets callers chain steps with && and
// stop at the first that fails.
bool vk_ok(VkResult result, const char* call) {
    if (result == VK_SUCCESS) return true;
    std::fprintf(stderr, "raw Vulkan: %s failed (%d)\n", call, static_cast<int>(result));
    return false;
}

// Children go before their parents: the device first, then the surface, and the instance that both
// came from last. The null checks let this run after a create() that stopped part of the way.
RawVulkanDevice::~RawVulkanDevice() {
    if (device_ != VK_NULL_HANDLE) vkDestroyDevice(device_, nullptr);
    if (surface_ != VK_NULL_HANDLE) vkDestroySurfaceKHR(instance_, surface_, nullptr);
    if (instance_ != VK_NULL_HANDLE) vkDestroyInstance(instance_, nullptr);
}

// Each handle goes straight into its member, so after a failure the destructor releases whatever
// was already made. A null window skips the surface and the extensions.
bool RawVulkanDevice::create(SDL_Window* window) {
    unsigned int extension_count = 0;
    std::vector<const char*> extensions;
    if (window != nullptr) {
        // The first call has no list and gives the number of names; the second fills the vector
        // resized to that number. The names are needed before the instance exists, because
        // extensions are enabled at its creation.
        if (!SDL_Vulkan_GetInstanceExtensions(window, &extension_count, nullptr)) {
            std::fprintf(stderr, "raw Vulkan: %s\n", SDL_GetError());
            return false;
        }
        extensions.resize(extension_count);
        SDL_Vulkan_GetInstanceExtensions(window, &extension_count, extensions.data());
    }
    VkApplicationInfo application{};
    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    application.pApplicationName = "instanced_cubes raw Vulkan";
    // 1.1 for the negative viewport height that keeps OpenGL's y up.
    application.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo instance_info{};
    instance_info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    instance_info.pApplicationInfo = &application;
    instance_info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    instance_info.ppEnabledExtensionNames = extensions.data();
    if (!vk_ok(vkCreateInstance(&instance_info, nullptr, &instance_), "vkCreateInstance")) return false;
    // The surface has to exist before a physical device is picked, as the presentation query below
    // takes it as an argument.
    if (window != nullptr && !SDL_Vulkan_CreateSurface(window, instance_, &surface_)) {
        std::fprintf(stderr, "raw Vulkan: %s\n", SDL_GetError());
        return false;
    }

    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance_, &count, nullptr);
    std::vector<VkPhysicalDevice> physicals(count);
    if (!vk_ok(vkEnumeratePhysicalDevices(instance_, &count, physicals.data()), "vkEnumeratePhysicalDevices")) {
        return false;
    }
    for (VkPhysicalDevice candidate : physicals) {
        std::uint32_t families = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(candidate, &families, nullptr);
        std::vector<VkQueueFamilyProperties> properties(families);
        vkGetPhysicalDeviceQueueFamilyProperties(candidate, &families, properties.data());
        // Stops at the first family that qualifies. If family 0 can do transfers but not graphics
        // and family 1 draws and presents, queue_family_ becomes 1 and later families are not
        // looked at.
        for (std::uint32_t i = 0; i < families && physical_ == VK_NULL_HANDLE; ++i) {
            // Without a window this starts as true, which leaves the graphics bit as the sole
            // condition.
            VkBool32 presents = window == nullptr ? VK_TRUE : VK_FALSE;
            if (window != nullptr) vkGetPhysicalDeviceSurfaceSupportKHR(candidate, i, surface_, &presents);
            if ((properties[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) && presents) {
                physical_ = candidate;
                queue_family_ = i;
            }
        }
        // Keeps the first suitable device in the order the driver lists them; no device is ranked
        // above another.
        if (physical_ != VK_NULL_HANDLE) break;
    }
    if (physical_ == VK_NULL_HANDLE) {
        std::fprintf(stderr, "raw Vulkan: no device with a queue that draws and presents\n");
        return false;
    }

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue_info{};
    queue_info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue_info.queueFamilyIndex = queue_family_;
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;
    VkDeviceCreateInfo device_info{};
    device_info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    device_info.queueCreateInfoCount = 1;
    device_info.pQueueCreateInfos = &queue_info;
    const char* const swapchain_extension = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    // With a count of 0 the name array is ignored, so the pointer below can be set in both cases.
    device_info.enabledExtensionCount = window != nullptr ? 1 : 0;
    device_info.ppEnabledExtensionNames = &swapchain_extension;
    if (!vk_ok(vkCreateDevice(physical_, &device_info, nullptr, &device_), "vkCreateDevice")) return false;
    vkGetDeviceQueue(device_, queue_family_, 0, &queue_);
    return true;
}

// Takes the first memory type that the resource accepts (bit `type` of memoryTypeBits) and that
// has at least the wanted properties. For example, with memoryTypeBits 0b110 and properties 0x6,
// type 0 is ruled out by its bit, type 1 with flags 0x1 lacks the properties, and type 2 with
// flags 0xE is taken, its extra flag doing no harm. If the allocation itself fails, no further
// type is tried.
bool RawVulkanDevice::allocate(const VkMemoryRequirements& needs, VkMemoryPropertyFlags properties,
                               VkDeviceMemory& out) {
    VkPhysicalDeviceMemoryProperties memory{};
    vkGetPhysicalDeviceMemoryProperties(physical_, &memory);
    for (std::uint32_t type = 0; type < memory.memoryTypeCount; ++type) {
        if ((needs.memoryTypeBits & (1u << type)) &&
            (memory.memoryTypes[type].propertyFlags & properties) == properties) {
            VkMemoryAllocateInfo info{};
            info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
            info.allocationSize = needs.size;
            info.memoryTypeIndex = type;
            return vk_ok(vkAllocateMemory(device_, &info, nullptr, &out), "vkAllocateMemory");
        }
    }
    std::fprintf(stderr, "raw Vulkan: no memory type with properties 0x%x\n", properties);
    return false;
}

// Creates, allocates, binds and maps in that order, since the memory needs are known once the
// buffer exists. Coherent memory makes writes through `mapped` visible without explicit flushes.
// On failure `out` keeps the handles made so far, and destroy() can release them. `out` should
// come in empty, because its handles are overwritten.
bool RawVulkanDevice::create_host_buffer(VkDeviceSize size, VkBufferUsageFlags usage, RawBuffer& out) {
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (!vk_ok(vkCreateBuffer(device_, &info, nullptr, &out.buffer), "vkCreateBuffer")) return false;
    VkMemoryRequirements needs{};
    vkGetBufferMemoryRequirements(device_, out.buffer, &needs);
    return allocate(needs, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, out.memory) &&
           vk_ok(vkBindBufferMemory(device_, out.buffer, out.memory, 0), "vkBindBufferMemory") &&
           vk_ok(vkMapMemory(device_, out.memory, 0, VK_WHOLE_SIZE, 0, &out.mapped), "vkMapMemory");
}

bool RawVulkanDevice::create_image(VkFormat format, VkImageUsageFlags usage, VkSampleCountFlagBits samples,
                                   VkImageAspectFlags aspect, std::uint32_t width, std::uint32_t height,
                                   RawImage& out) {
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {width, height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = samples;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // The contents start undefined, so the first use has to move the image to a real layout, for
    // instance through a render pass.
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (!vk_ok(vkCreateImage(device_, &info, nullptr, &out.image), "vkCreateImage")) return false;
    VkMemoryRequirements needs{};
    vkGetImageMemoryRequirements(device_, out.image, &needs);
    if (!allocate(needs, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, out.memory) ||
        !vk_ok(vkBindImageMemory(device_, out.image, out.memory, 0), "vkBindImageMemory")) {
        return false;
    }
    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = out.image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = format;
    // One mip level and one array layer, both from 0, matching the counts given to the image.
    view.subresourceRange = {aspect, 0, 1, 0, 1};
    return vk_ok(vkCreateImageView(device_, &view, nullptr, &out.view), "vkCreateImageView");
}

// Freeing the memory also ends its mapping, so no unmap call is needed. The GPU must have finished
// with the buffer. Resetting the struct makes a second call harmless and leaves it ready for
// create_host_buffer().
void RawVulkanDevice::destroy(RawBuffer& buffer) {
    if (buffer.buffer != VK_NULL_HANDLE) vkDestroyBuffer(device_, buffer.buffer, nullptr);
    if (buffer.memory != VK_NULL_HANDLE) vkFreeMemory(device_, buffer.memory, nullptr);
    buffer = {};
}

// The view goes before the image it refers to, and the memory last, once nothing is bound to it.
void RawVulkanDevice::destroy(RawImage& image) {
    if (image.view != VK_NULL_HANDLE) vkDestroyImageView(device_, image.view, nullptr);
    if (image.image != VK_NULL_HANDLE) vkDestroyImage(device_, image.image, nullptr);
    if (image.memory != VK_NULL_HANDLE) vkFreeMemory(device_, image.memory, nullptr);
    image = {};
}

} // namespace instanced_cubes
