/*
 * Finds a Vulkan device that can import host memory, opens it with one graphics queue, and offers
 * memory type lookup and blocking submission on it. Creation runs from instance to physical device
 * to logical device to the import function, and each step needs the one before. A failure at any
 * step sets the reason and drops the half-built object, whose destructor releases what was made so
 * far. Submissions from several threads share the one queue, guarded by a mutex.
 */
#include "vulkan_device.h"

#include <cstring>
#include <vector>

namespace ov::detail::d3d12_platform {

namespace {

bool has_extension(VkPhysicalDevice physical, const char* name) {
    std::uint32_t count = 0;
    // The first call asks for the count, the second fills an array of that size.
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, extensions.data());
    for (const VkExtensionProperties& e : extensions) {
        if (std::strcmp(e.extensionName, name) == 0) return true;
    }
    return false;
}

// The first queue family that draws; UINT32_MAX when none does.
std::uint32_t graphics_family(VkPhysicalDevice physical) {
    std::uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, families.data());
    for (std::uint32_t i = 0; i < count; ++i) {
        if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0) return i;
    }
    return UINT32_MAX;
}

} // namespace

std::unique_ptr<VulkanDevice> VulkanDevice::create(std::string& why) {
    // Handles go straight into this object, so an early return frees them through the destructor,
    // which skips those still null.
    std::unique_ptr<VulkanDevice> made(new VulkanDevice);
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "orvane Direct3D 12 layer";
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo instance_info{};
    instance_info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    instance_info.pApplicationInfo = &app;
    if (vkCreateInstance(&instance_info, nullptr, &made->instance) != VK_SUCCESS) {
        why = "no Vulkan instance could be made";
        return nullptr;
    }
    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(made->instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(made->instance, &count, devices.data());
    for (VkPhysicalDevice physical : devices) {
        VkPhysicalDeviceProperties properties{};
        vkGetPhysicalDeviceProperties(physical, &properties);
        // The extension must be present before its properties structure may be chained into the
        // query below.
        if (properties.apiVersion < VK_API_VERSION_1_3 || graphics_family(physical) == UINT32_MAX ||
            !has_extension(physical, VK_EXT_EXTERNAL_MEMORY_HOST_EXTENSION_NAME))
            continue;
        VkPhysicalDeviceExternalMemoryHostPropertiesEXT host{};
        host.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_MEMORY_HOST_PROPERTIES_EXT;
        VkPhysicalDeviceProperties2 properties2{};
        properties2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
        properties2.pNext = &host;
        vkGetPhysicalDeviceProperties2(physical, &properties2);
        // Blocks aligned to 4096 bytes also meet any smaller power of two. A device that asks for
        // 65536 is passed over.
        if (host.minImportedHostPointerAlignment > host_import_alignment_bytes) continue;
        made->physical = physical;
        made->properties = properties;
        made->family = graphics_family(physical);
        // The first device that fits is taken; there is no ranking between devices.
        break;
    }
    // Still null when the list was empty or when no device in it passed the tests.
    if (made->physical == VK_NULL_HANDLE) {
        why = "no Vulkan 1.3 device with VK_EXT_external_memory_host was found";
        return nullptr;
    }
    vkGetPhysicalDeviceMemoryProperties(made->physical, &made->memory);

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue_info{};
    queue_info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue_info.queueFamilyIndex = made->family;
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;
    // Vulkan 1.3 obliges devices to support both of these features, so they are switched on
    // without asking.
    VkPhysicalDeviceVulkan13Features features13{};
    features13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
    features13.dynamicRendering = VK_TRUE;
    features13.synchronization2 = VK_TRUE;
    VkPhysicalDeviceFeatures2 features{};
    features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    features.pNext = &features13;
    VkPhysicalDeviceFeatures supported{};
    vkGetPhysicalDeviceFeatures(made->physical, &supported);
    // These features are optional, and asking for one the device lacks makes vkCreateDevice fail.
    // Copying the supported value turns each on just where it exists.
    features.features.textureCompressionBC = supported.textureCompressionBC;
    features.features.independentBlend = supported.independentBlend;
    features.features.dualSrcBlend = supported.dualSrcBlend;
    features.features.depthClamp = supported.depthClamp;
    features.features.fillModeNonSolid = supported.fillModeNonSolid;
    features.features.samplerAnisotropy = supported.samplerAnisotropy;
    // Kept because VulkanContext::sampler may enable anisotropy only if the feature was enabled
    // here.
    made->sampler_anisotropy = supported.samplerAnisotropy == VK_TRUE;
    const char* extensions[] = {VK_KHR_EXTERNAL_MEMORY_EXTENSION_NAME, VK_EXT_EXTERNAL_MEMORY_HOST_EXTENSION_NAME};
    VkDeviceCreateInfo device_info{};
    device_info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    // The features travel in the pNext chain, so pEnabledFeatures has to stay null.
    device_info.pNext = &features;
    device_info.queueCreateInfoCount = 1;
    device_info.pQueueCreateInfos = &queue_info;
    device_info.enabledExtensionCount = 2;
    device_info.ppEnabledExtensionNames = extensions;
    if (vkCreateDevice(made->physical, &device_info, nullptr, &made->device) != VK_SUCCESS) {
        why = "the Vulkan device could not be made";
        return nullptr;
    }
    vkGetDeviceQueue(made->device, made->family, 0, &made->queue);
    // An extension function is fetched by name from the device; host_pointer_types calls through
    // this pointer without a test, so creation fails if it is null.
    made->get_host_pointer_properties = reinterpret_cast<PFN_vkGetMemoryHostPointerPropertiesEXT>(
        vkGetDeviceProcAddr(made->device, "vkGetMemoryHostPointerPropertiesEXT"));
    if (made->get_host_pointer_properties == nullptr) {
        why = "the Vulkan device does not import host memory";
        return nullptr;
    }
    return made;
}

// The device goes before the instance it came from, and no work may be running on it when it is
// destroyed.
VulkanDevice::~VulkanDevice() {
    if (device != VK_NULL_HANDLE) {
        vkDeviceWaitIdle(device);
        vkDestroyDevice(device, nullptr);
    }
    if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
}

// Bit i of `type_bits` stands for memory type i, so 6 allows types 1 and 2. Extra property flags
// do no harm, and the lowest matching index wins.
std::uint32_t VulkanDevice::memory_type(std::uint32_t type_bits, VkMemoryPropertyFlags wanted) const {
    for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
        if ((type_bits & (1u << i)) != 0 && (memory.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
    }
    return UINT32_MAX;
}

std::uint32_t VulkanDevice::host_pointer_types(void* pointer) const {
    VkMemoryHostPointerPropertiesEXT found{};
    found.sType = VK_STRUCTURE_TYPE_MEMORY_HOST_POINTER_PROPERTIES_EXT;
    // A failed query gives 0, a mask that allows no type, so memory_type then answers UINT32_MAX.
    if (get_host_pointer_properties(device, VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT, pointer, &found) !=
        VK_SUCCESS)
        return 0;
    return found.memoryTypeBits;
}

// The fence must come in unsignalled and belong to this call alone; after a wait it is reset for
// reuse. Recording of the command buffer must have ended.
bool VulkanDevice::submit_and_wait(VkCommandBuffer commands, VkFence fence) {
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    {
        // Vulkan forbids concurrent use of one queue. The lock covers the submission but not the
        // wait, so other threads can submit while this one waits.
        std::lock_guard lock(submit_mutex);
        // Returns without waiting, because a fence whose submission failed would never be
        // signalled.
        if (vkQueueSubmit(queue, 1, &submit, fence) != VK_SUCCESS) return false;
    }
    const bool done = vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX) == VK_SUCCESS;
    vkResetFences(device, 1, &fence);
    return done;
}

} // namespace ov::detail::d3d12_platform
