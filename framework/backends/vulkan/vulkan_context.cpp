// VulkanContext: instance, device choice, swapchain (re)creation with the
// screen image, fixed render passes and frame objects, and the tear-down in
// reverse.

#include "backends/vulkan/vulkan_context.h"

#include "backends/vulkan/vulkan_choices.h"
#include "backends/vulkan/vulkan_picture_socket.h"

#include <SDL.h>
#include <SDL_vulkan.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ov::detail {
namespace {

// Environment variable read by create_device; its text goes to choose_device as the wanted type.
constexpr const char* device_type_variable = "ORVANE_VULKAN_DEVICE_TYPE";
// Anisotropy is never asked above this, whatever the device allows.
constexpr float anisotropy_cap = 16.0f;

// Runs Vulkan's two-call pattern: ask for the count, then fill an array of that size. A failed
// query and an empty answer both give an empty vector, so callers have one case to test.
template <typename T, typename Query>
std::vector<T> enumerate(Query query) {
    std::uint32_t count = 0;
    if (query(&count, nullptr) != VK_SUCCESS || count == 0) return {};
    std::vector<T> items(count);
    // VK_INCOMPLETE, returned when the list grew between the two calls, also counts as failure
    // here.
    if (query(&count, items.data()) != VK_SUCCESS) return {};
    // The second call may report fewer items than the first; without this the tail would hold
    // zeroed entries.
    items.resize(count);
    return items;
}

// The position in the returned list is the queue family index Vulkan expects, so the loop counter
// is the result. One family must do both jobs, because the context uses a single queue for drawing
// and presenting.
std::optional<std::uint32_t> graphics_present_family(VkPhysicalDevice device, VkSurfaceKHR surface) {
    const auto families = enumerate<VkQueueFamilyProperties>([&](std::uint32_t* n, VkQueueFamilyProperties* p) {
        vkGetPhysicalDeviceQueueFamilyProperties(device, n, p);
        // The Vulkan function returns nothing, so success is reported to fit enumerate.
        return VK_SUCCESS;
    });
    for (std::uint32_t i = 0; i < families.size(); ++i) {
        VkBool32 present = VK_FALSE;
        if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0 &&
            vkGetPhysicalDeviceSurfaceSupportKHR(device, i, surface, &present) == VK_SUCCESS && present == VK_TRUE) {
            return i;
        }
    }
    return std::nullopt;
}

VkAttachmentDescription attachment(VkFormat format, VkSampleCountFlagBits samples, VkAttachmentLoadOp load,
                                   VkImageLayout initial, VkImageLayout final_layout) {
    VkAttachmentDescription a{};
    a.format = format;
    a.samples = samples;
    a.loadOp = load;
    // Contents are kept at the end of a pass so that a later pass with a LOAD operation can go on
    // from them.
    a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    a.stencilLoadOp = load == VK_ATTACHMENT_LOAD_OP_DONT_CARE ? VK_ATTACHMENT_LOAD_OP_DONT_CARE : load;
    a.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    a.initialLayout = initial;
    a.finalLayout = final_layout;
    return a;
}

// Whether `device` sets its rasterisation sample count as dynamic state.
bool has_dynamic_sample_count(VkPhysicalDevice device, std::span<const VkExtensionProperties> extensions) {
    // The feature structure may be chained only when the device has the extension, so its presence
    // is tested before the query.
    if (!has_extension(extensions, VK_EXT_EXTENDED_DYNAMIC_STATE_3_EXTENSION_NAME)) return false;
    VkPhysicalDeviceExtendedDynamicState3FeaturesEXT state3{};
    state3.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_3_FEATURES_EXT;
    VkPhysicalDeviceFeatures2 features{};
    features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    features.pNext = &state3;
    vkGetPhysicalDeviceFeatures2(device, &features);
    return state3.extendedDynamicState3RasterizationSamples == VK_TRUE;
}

} // namespace

bool has_extension(std::span<const VkExtensionProperties> extensions, const char* name) {
    return std::any_of(extensions.begin(), extensions.end(),
                       [name](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
}

// Works in place on tightly packed four-byte texels. Bytes 10, 20, 30, 40 become 30, 20, 10, 40,
// and a second call restores them, so one function serves both directions.
void swap_red_blue(std::uint8_t* texels, std::size_t texel_count) {
    for (std::size_t i = 0; i < texel_count; ++i) std::swap(texels[i * 4], texels[i * 4 + 2]);
}

bool is_bgra_format(VkFormat format) {
    return format == VK_FORMAT_B8G8R8A8_UNORM || format == VK_FORMAT_B8G8R8A8_SRGB;
}

VulkanContext::~VulkanContext() {
    shutdown();
}

// True once create_device has fetched the queue. The swapchain is left out on purpose of use:
// recreate_swapchain calls this before one exists.
bool VulkanContext::is_valid() const {
    return gpu.instance != VK_NULL_HANDLE && gpu.physical_device != VK_NULL_HANDLE && gpu.device != VK_NULL_HANDLE &&
           gpu.queue != VK_NULL_HANDLE;
}

// Builds in order of dependence: instance, surface, device, swapchain. It starts with a shutdown,
// so it can be called again on a live context, and a failure after the instance exists tears down
// whatever was made.
bool VulkanContext::initialise(SDL_Window* window, std::string& error) {
    shutdown();
    if (window == nullptr || (SDL_GetWindowFlags(window) & SDL_WINDOW_VULKAN) == 0) {
        error = "Vulkan requires an SDL_WINDOW_VULKAN window.";
        return false;
    }
    unsigned int sdl_count = 0;
    if (SDL_Vulkan_GetInstanceExtensions(window, &sdl_count, nullptr) != SDL_TRUE) {
        error = SDL_GetError();
        return false;
    }
    std::vector<const char*> wanted(sdl_count);
    if (SDL_Vulkan_GetInstanceExtensions(window, &sdl_count, wanted.data()) != SDL_TRUE) {
        error = SDL_GetError();
        return false;
    }
    const auto available = enumerate<VkExtensionProperties>([](std::uint32_t* n, VkExtensionProperties* p) {
        return vkEnumerateInstanceExtensionProperties(nullptr, n, p);
    });
    // Checking the names first lets the error say which extension is missing; vkCreateInstance
    // would only fail as a whole.
    for (const char* name : wanted) {
        if (!has_extension(available, name)) {
            error = std::string("Missing Vulkan instance extension: ") + name;
            return false;
        }
    }

    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "orvane";
    app.applicationVersion = VK_MAKE_VERSION(1, 0, 0);
    app.pEngineName = "orvane";
    app.engineVersion = VK_MAKE_VERSION(1, 0, 0);
    // Asking for 1.3 is what allows core functions newer than 1.0, such as
    // vkGetPhysicalDeviceFeatures2, to be used without an instance extension.
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo instance_info{};
    instance_info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    instance_info.pApplicationInfo = &app;
    instance_info.enabledExtensionCount = static_cast<std::uint32_t>(wanted.size());
    instance_info.ppEnabledExtensionNames = wanted.data();
    if (vkCreateInstance(&instance_info, nullptr, &gpu.instance) != VK_SUCCESS) {
        gpu.instance = VK_NULL_HANDLE;
        error = "Unable to create Vulkan instance.";
        return false;
    }
    // The surface has to exist before a device is picked, since the choice depends on which queue
    // families can present to it.
    if (SDL_Vulkan_CreateSurface(window, gpu.instance, &gpu.surface) != SDL_TRUE) {
        gpu.surface = VK_NULL_HANDLE;
        error = SDL_GetError();
        shutdown();
        return false;
    }
    if (!create_device(error)) {
        shutdown();
        return false;
    }
    // Must come before recreate_swapchain, which hands this socket to fit_send_buffer.
    if (gpu.cpu_device) gpu.picture_socket = x11_connection_socket(window);
    int width = 0;
    int height = 0;
    // The size in pixels, which can be larger than the window size on a high-density display.
    SDL_Vulkan_GetDrawableSize(window, &width, &height);
    if (!recreate_swapchain(width, height, error)) {
        shutdown();
        return false;
    }
    return true;
}

// Picks the physical device, creates the logical device with one queue, and makes the descriptor
// pool for frames. It needs the instance and surface, and leaves cleaning up after a failure to
// initialise.
bool VulkanContext::create_device(std::string& error) {
    const auto devices = enumerate<VkPhysicalDevice>(
        [this](std::uint32_t* n, VkPhysicalDevice* p) { return vkEnumeratePhysicalDevices(gpu.instance, n, p); });
    if (devices.empty()) {
        error = "No Vulkan physical devices are available.";
        return false;
    }
    std::vector<DeviceCandidate> candidates;
    for (VkPhysicalDevice candidate : devices) {
        VkPhysicalDeviceProperties properties{};
        vkGetPhysicalDeviceProperties(candidate, &properties);
        // One candidate is added per device, even an unusable one, so that the index choose_device
        // returns also fits the device list.
        candidates.push_back({properties.deviceType, graphics_present_family(candidate, gpu.surface)});
    }
    const char* wanted_type = std::getenv(device_type_variable);
    // An unset variable becomes empty text, which states no preference.
    const int chosen = choose_device(candidates, wanted_type != nullptr ? wanted_type : "");
    if (chosen < 0) {
        error = "No Vulkan graphics queue with presentation support is available.";
        return false;
    }
    gpu.physical_device = devices[static_cast<std::size_t>(chosen)];
    // The optional is known to hold a value, because choose_device skips candidates without a
    // family.
    gpu.queue_family = *candidates[static_cast<std::size_t>(chosen)].graphics_present_family;

    const auto device_extensions = enumerate<VkExtensionProperties>([this](std::uint32_t* n, VkExtensionProperties* p) {
        return vkEnumerateDeviceExtensionProperties(gpu.physical_device, nullptr, n, p);
    });
    if (!has_extension(device_extensions, VK_KHR_SWAPCHAIN_EXTENSION_NAME)) {
        error = "Selected Vulkan device does not support VK_KHR_swapchain.";
        return false;
    }
    VkPhysicalDeviceFeatures features{};
    vkGetPhysicalDeviceFeatures(gpu.physical_device, &features);
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(gpu.physical_device, &properties);
    gpu.limits = properties.limits;
    gpu.cpu_device = properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    vkGetPhysicalDeviceMemoryProperties(gpu.physical_device, &gpu.memory_properties);
    gpu.anisotropy_supported = features.samplerAnisotropy == VK_TRUE;
    // A device limit of 64 gives 16, a limit of 8 stays 8, and a device without the feature gets
    // 1, meaning no anisotropy.
    gpu.max_anisotropy = gpu.anisotropy_supported ? std::min(gpu.limits.maxSamplerAnisotropy, anisotropy_cap) : 1.0f;

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue_info{};
    queue_info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue_info.queueFamilyIndex = gpu.queue_family;
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;
    VkPhysicalDeviceFeatures enabled{};
    enabled.samplerAnisotropy = gpu.anisotropy_supported ? VK_TRUE : VK_FALSE;
    std::vector<const char*> extensions{VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    VkDeviceCreateInfo device_info{};
    device_info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    // Only a CPU device's passes set their sample count (see begin_pass).
    const bool dynamic_samples = gpu.cpu_device && has_dynamic_sample_count(gpu.physical_device, device_extensions);
    // Declared outside the branch because device_info may point at it until vkCreateDevice has
    // run.
    VkPhysicalDeviceExtendedDynamicState3FeaturesEXT state3{};
    state3.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_3_FEATURES_EXT;
    if (dynamic_samples) {
        extensions.push_back(VK_EXT_EXTENDED_DYNAMIC_STATE_3_EXTENSION_NAME);
        state3.extendedDynamicState3RasterizationSamples = VK_TRUE;
        device_info.pNext = &state3;
    }
    device_info.queueCreateInfoCount = 1;
    device_info.pQueueCreateInfos = &queue_info;
    device_info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    device_info.ppEnabledExtensionNames = extensions.data();
    device_info.pEnabledFeatures = &enabled;
    if (vkCreateDevice(gpu.physical_device, &device_info, nullptr, &gpu.device) != VK_SUCCESS) {
        gpu.device = VK_NULL_HANDLE;
        error = "Unable to create Vulkan logical device.";
        return false;
    }
    // Index 0 is the only queue requested from this family above.
    vkGetDeviceQueue(gpu.device, gpu.queue_family, 0, &gpu.queue);
    if (dynamic_samples) {
        // An extension command has to be fetched from the device by name. This happens only if the
        // extension was enabled, as Vulkan does not define the command otherwise.
        gpu.set_rasterization_samples = reinterpret_cast<PFN_vkCmdSetRasterizationSamplesEXT>(
            vkGetDeviceProcAddr(gpu.device, "vkCmdSetRasterizationSamplesEXT"));
    }

    // Program and effect sets hold several descriptors each (lighting nine
    // images, compute programs up to eight buffers and eight images).
    const VkDescriptorPoolSize frame_sizes[] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, frame_pool_descriptors},
                                                {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, frame_pool_descriptors},
                                                {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, frame_pool_descriptors}};
    VkDescriptorPoolCreateInfo pool_info{};
    pool_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    // No pool flags are set, so single sets cannot be freed; they go back together when the pool
    // is reset or destroyed. The pool belongs to the device and outlives swapchain rebuilds.
    pool_info.maxSets = frame_pool_sets;
    pool_info.poolSizeCount = static_cast<std::uint32_t>(std::size(frame_sizes));
    pool_info.pPoolSizes = frame_sizes;
    if (vkCreateDescriptorPool(gpu.device, &pool_info, nullptr, &frame_state.frame_descriptor_pool) != VK_SUCCESS) {
        frame_state.frame_descriptor_pool = VK_NULL_HANDLE;
        error = "Unable to create Vulkan descriptor pool.";
        return false;
    }
    return true;
}

// Returns early when the existing swapchain still fits; otherwise it destroys everything that
// depends on the old one and builds it again. Failure after the old chain is gone leaves the
// context without a swapchain, and a later call can try again.
bool VulkanContext::recreate_swapchain(int width, int height, std::string& error) {
    if (!is_valid() || width <= 0 || height <= 0) {
        error = "Invalid Vulkan swapchain dimensions or context.";
        return false;
    }
    const auto modes = enumerate<VkPresentModeKHR>([this](std::uint32_t* n, VkPresentModeKHR* p) {
        return vkGetPhysicalDeviceSurfacePresentModesKHR(gpu.physical_device, gpu.surface, n, p);
    });
    // The mode is worked out before the early return so that a change of vsync can force a
    // rebuild. Where only FIFO is offered, the mode stays the same and turning vsync off rebuilds
    // nothing.
    const VkPresentModeKHR mode = choose_present_mode(modes, vsync);
    if (chain.swapchain != VK_NULL_HANDLE && !chain.swapchain_stale &&
        chain.extent.width == static_cast<std::uint32_t>(width) &&
        chain.extent.height == static_cast<std::uint32_t>(height) && chain.present_mode == mode) {
        return true;
    }
    destroy_swapchain();

    VkSurfaceCapabilitiesKHR capabilities{};
    if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(gpu.physical_device, gpu.surface, &capabilities) != VK_SUCCESS) {
        error = "Unable to query Vulkan surface capabilities.";
        return false;
    }
    const auto formats = enumerate<VkSurfaceFormatKHR>([this](std::uint32_t* n, VkSurfaceFormatKHR* p) {
        return vkGetPhysicalDeviceSurfaceFormatsKHR(gpu.physical_device, gpu.surface, n, p);
    });
    if (formats.empty()) {
        error = "No Vulkan surface formats are available.";
        return false;
    }
    const VkSurfaceFormatKHR format = choose_surface_format(formats);
    VkExtent2D chosen_extent = capabilities.currentExtent;
    // This special value means the surface takes its size from the swapchain, so the requested
    // size is used. Any other current extent is taken as it is.
    if (chosen_extent.width == 0xFFFFFFFFu) {
        chosen_extent = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    }
    VkSwapchainCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = gpu.surface;
    info.minImageCount = swapchain_image_count(capabilities);
    info.imageFormat = format.format;
    info.imageColorSpace = format.colorSpace;
    info.imageExtent = chosen_extent;
    info.imageArrayLayers = 1;
    // Frames draw into the screen image; a swapchain image is only copied into.
    if ((capabilities.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT) == 0) {
        error = "Vulkan swapchain images cannot be copied into.";
        return false;
    }
    info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    // A single queue family uses the images, so no sharing between families is needed.
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = capabilities.currentTransform;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    info.presentMode = mode;
    info.clipped = VK_TRUE;
    if (vkCreateSwapchainKHR(gpu.device, &info, nullptr, &chain.swapchain) != VK_SUCCESS) {
        chain.swapchain = VK_NULL_HANDLE;
        error = "Unable to create Vulkan swapchain.";
        return false;
    }
    chain.present_mode = mode;
    chain.colour_format = format.format;
    // The extent actually used is stored, which can differ from the width and height passed in.
    chain.extent = chosen_extent;
    chain.swapchain_stale = false;
    // Passes the bytes of one picture at four per pixel: 1920 x 1080 gives 8294400. Widening the
    // first factor makes the whole product 64-bit.
    fit_send_buffer(gpu.picture_socket, std::uint64_t{chain.extent.width} * chain.extent.height * 4);

    // Tried in order of preference; the first format usable as an optimal-tiling depth attachment
    // wins.
    for (const VkFormat candidate : {VK_FORMAT_D32_SFLOAT, VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D16_UNORM}) {
        VkFormatProperties properties{};
        vkGetPhysicalDeviceFormatProperties(gpu.physical_device, candidate, &properties);
        if ((properties.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) != 0) {
            chain.depth_format = candidate;
            break;
        }
    }
    // destroy_swapchain resets the format to UNDEFINED, so finding that value here means no
    // candidate matched, not that an old choice was kept.
    if (chain.depth_format == VK_FORMAT_UNDEFINED) {
        error = "Unable to create the Vulkan depth buffer.";
        destroy_swapchain();
        return false;
    }
    chain.swapchain_images = enumerate<VkImage>(
        [this](std::uint32_t* n, VkImage* p) { return vkGetSwapchainImagesKHR(gpu.device, chain.swapchain, n, p); });
    if (chain.swapchain_images.empty()) {
        error = "Unable to get the Vulkan swapchain images.";
        destroy_swapchain();
        return false;
    }
    // The order matters: the render passes need the formats chosen above, and create_frame_objects
    // allocates from the command pool that create_fixed_passes makes. The first failure stops the
    // chain, and destroy_swapchain frees the part already built.
    if (!create_fixed_passes(error) || !create_screen(error) || !create_frame_objects(error)) {
        destroy_swapchain();
        return false;
    }
    return true;
}

// Colour and depth are treated alike here: both cleared at the start of a pass, or both loaded to
// go on with an interrupted one.
VkRenderPass VulkanContext::create_pass(int samples, bool resume) const {
    const VkAttachmentLoadOp load = resume ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_CLEAR;
    return create_pass(samples, load, load);
}

// Builds a pass with one subpass from up to three attachments: colour first, depth if a load
// operation is given, and a single-sample resolve target when samples is above 1. Framebuffers
// must list their views in that same order.
VkRenderPass VulkanContext::create_pass(int samples, VkAttachmentLoadOp colour_load,
                                        std::optional<VkAttachmentLoadOp> depth_load) const {
    // The flag value equals the count, so the cast holds for the powers of two Vulkan defines and
    // for no other number.
    const auto sample_bits = static_cast<VkSampleCountFlagBits>(samples);
    const VkImageLayout colour_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    const VkImageLayout depth_layout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    // What is loaded comes in the layout the pass leaves it in; what is
    // cleared may come in any.
    const auto initial = [](VkAttachmentLoadOp load, VkImageLayout layout) {
        return load == VK_ATTACHMENT_LOAD_OP_LOAD ? layout : VK_IMAGE_LAYOUT_UNDEFINED;
    };
    std::vector<VkAttachmentDescription> attachments = {
        attachment(chain.colour_format, sample_bits, colour_load, initial(colour_load, colour_layout), colour_layout)};
    if (depth_load) {
        attachments.push_back(
            attachment(chain.depth_format, sample_bits, *depth_load, initial(*depth_load, depth_layout), depth_layout));
    }
    const VkAttachmentReference colour_ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    const VkAttachmentReference depth_ref{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    // Taken before the resolve attachment is added, so the current size is the index it will get:
    // 2 with depth, 1 without. Moving this below the push would point one past it.
    const VkAttachmentReference resolve_ref{static_cast<std::uint32_t>(attachments.size()),
                                            VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &colour_ref;
    subpass.pDepthStencilAttachment = depth_load ? &depth_ref : nullptr;
    if (samples > 1) {
        // The old contents need no loading because the resolve at the end of the subpass writes
        // over them. The initial layout still follows the colour load, so a resumed pass expects
        // the target in the layout the previous one left.
        attachments.push_back(attachment(chain.colour_format, VK_SAMPLE_COUNT_1_BIT, VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                                         initial(colour_load, colour_layout), colour_layout));
        subpass.pResolveAttachments = &resolve_ref;
    }
    // Orders this pass after the colour and depth writes of the work before
    // it and after earlier fragment-shader reads of images it now writes.
    VkSubpassDependency dependency{};
    dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
    dependency.dstSubpass = 0;
    const VkPipelineStageFlags attachment_stages = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                                                   VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                                                   VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
    // The fragment stage has no matching access bit below: an earlier read only has to finish
    // before the write, and there is no data of it to make available.
    dependency.srcStageMask = attachment_stages | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    dependency.dstStageMask = attachment_stages;
    dependency.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                               VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT |
                               VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    VkRenderPassCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = static_cast<std::uint32_t>(attachments.size());
    info.pAttachments = attachments.data();
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = 1;
    info.pDependencies = &dependency;
    VkRenderPass pass = VK_NULL_HANDLE;
    if (vkCreateRenderPass(gpu.device, &info, nullptr, &pass) != VK_SUCCESS) return VK_NULL_HANDLE;
    return pass;
}

// Makes the command pool and the single-sample passes that depend on the chosen formats. What
// exists when a step fails stays in the members for destroy_swapchain to free.
bool VulkanContext::create_fixed_passes(std::string& error) {
    VkCommandPoolCreateInfo pool_info{};
    pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Lets a command buffer be reset on its own; without the flag only the whole pool could be.
    pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool_info.queueFamilyIndex = gpu.queue_family;
    if (vkCreateCommandPool(gpu.device, &pool_info, nullptr, &frame_state.command_pool) != VK_SUCCESS) {
        frame_state.command_pool = VK_NULL_HANDLE;
        error = "Unable to create Vulkan command pool.";
        return false;
    }
    struct Fixed {
        // A reference, so the loop below stores each new pass straight into its member.
        VkRenderPass& pass;
        bool resume;
        const char* message;
    };
    const Fixed fixed[] = {
        {fixed_passes.swapchain_pass, false, "Unable to create Vulkan swapchain render pass."},
        {fixed_passes.swapchain_resume_pass, true, "Unable to create Vulkan swapchain resume render pass."},
        {fixed_passes.offscreen_pass, false, "Unable to create Vulkan offscreen render pass."},
        {fixed_passes.offscreen_resume_pass, true, "Unable to create Vulkan offscreen resume render pass."},
    };
    for (const Fixed& f : fixed) {
        f.pass = create_pass(1, f.resume);
        if (f.pass == VK_NULL_HANDLE) {
            error = f.message;
            return false;
        }
    }
    // Without a depth load operation these two passes have no depth attachment at all, so a
    // framebuffer for them holds just the colour view.
    fixed_passes.swapchain_colour_pass = create_pass(1, VK_ATTACHMENT_LOAD_OP_CLEAR, std::nullopt);
    fixed_passes.swapchain_colour_resume_pass = create_pass(1, VK_ATTACHMENT_LOAD_OP_LOAD, std::nullopt);
    // Keeps the colour drawn so far and starts depth afresh.
    fixed_passes.swapchain_depth_clear_pass = create_pass(1, VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_LOAD_OP_CLEAR);
    if (fixed_passes.swapchain_colour_pass == VK_NULL_HANDLE ||
        fixed_passes.swapchain_colour_resume_pass == VK_NULL_HANDLE ||
        fixed_passes.swapchain_depth_clear_pass == VK_NULL_HANDLE) {
        error = "Unable to create Vulkan swapchain 2D render passes.";
        return false;
    }
    return true;
}

// Needs the command pool from create_fixed_passes. Each handle goes into a member as soon as it
// exists, so destroy_frame_objects can free a set that was only partly made.
bool VulkanContext::create_frame_objects(std::string& error) {
    VkCommandBufferAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocate.commandPool = frame_state.command_pool;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 2;
    VkCommandBuffer buffers[2] = {};
    if (vkAllocateCommandBuffers(gpu.device, &allocate, buffers) != VK_SUCCESS) {
        error = "Unable to allocate Vulkan command buffer.";
        return false;
    }
    // One buffer is stored for the frame and the other for presenting; both belong to the same
    // pool.
    frame_state.command_buffer = buffers[0];
    frame_state.present_command_buffer = buffers[1];
    VkSemaphoreCreateInfo semaphore_info{};
    semaphore_info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    if (vkCreateSemaphore(gpu.device, &semaphore_info, nullptr, &frame_state.image_available) != VK_SUCCESS ||
        vkCreateSemaphore(gpu.device, &semaphore_info, nullptr, &frame_state.render_finished) != VK_SUCCESS) {
        error = "Unable to create Vulkan frame semaphores.";
        return false;
    }
    VkFenceCreateInfo fence_info{};
    fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    // Created signalled so that a wait before anything has been submitted returns at once instead
    // of blocking forever.
    fence_info.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    if (vkCreateFence(gpu.device, &fence_info, nullptr, &frame_state.frame_fence) != VK_SUCCESS) {
        frame_state.frame_fence = VK_NULL_HANDLE;
        error = "Unable to create Vulkan frame fence.";
        return false;
    }
    return true;
}

// The GPU must be idle: destroy_swapchain waits for it before calling. Clearing the handles makes
// a repeated call harmless.
void VulkanContext::destroy_frame_objects() {
    if (frame_state.image_available != VK_NULL_HANDLE)
        vkDestroySemaphore(gpu.device, frame_state.image_available, nullptr);
    if (frame_state.render_finished != VK_NULL_HANDLE)
        vkDestroySemaphore(gpu.device, frame_state.render_finished, nullptr);
    if (frame_state.frame_fence != VK_NULL_HANDLE) vkDestroyFence(gpu.device, frame_state.frame_fence, nullptr);
    frame_state.image_available = VK_NULL_HANDLE;
    frame_state.render_finished = VK_NULL_HANDLE;
    frame_state.frame_fence = VK_NULL_HANDLE;
}

void VulkanContext::destroy_swapchain() {
    // Four handles are tested, not just the swapchain, so that a partly built set is still taken
    // down. If none exists there is nothing to free.
    if (chain.swapchain == VK_NULL_HANDLE && fixed_passes.swapchain_pass == VK_NULL_HANDLE &&
        frame_state.command_pool == VK_NULL_HANDLE && frame_state.image_available == VK_NULL_HANDLE) {
        return;
    }
    if (gpu.device != VK_NULL_HANDLE) {
        // A rebuild inside a frame ends that frame first: freeing the command
        // buffer being recorded would leave the frame recording into nothing.
        if (frame_state.frame_active) {
            std::string ignored;
            if (frame_state.recording) {
                // The error text is dropped because the teardown goes ahead whatever end_frame
                // reports.
                end_frame(ignored);
            } else {
                abandon_frame();
            }
        }
        // Vulkan objects must not be destroyed while submitted work still uses them, so every
        // destroy call below relies on this wait.
        vkDeviceWaitIdle(gpu.device);
        mesh_recording.pending_draws.clear();
        destroy_record_workers();
        destroy_screen();
        open_pass.pass_stack.clear();
        for (VkRenderPass* pass :
             {&fixed_passes.swapchain_pass, &fixed_passes.swapchain_resume_pass, &fixed_passes.offscreen_pass,
              &fixed_passes.offscreen_resume_pass, &fixed_passes.swapchain_colour_pass,
              &fixed_passes.swapchain_colour_resume_pass, &fixed_passes.swapchain_depth_clear_pass}) {
            // After a failed build some of these are still null, and the remaining ones have to be
            // freed all the same.
            if (*pass != VK_NULL_HANDLE) vkDestroyRenderPass(gpu.device, *pass, nullptr);
        }
        // These pairs are keyed by sample count and use the chain's formats, so they cannot
        // outlive it.
        for (auto& [samples, pair] : fixed_passes.multisample_passes) {
            vkDestroyRenderPass(gpu.device, pair.pass, nullptr);
            vkDestroyRenderPass(gpu.device, pair.resume_pass, nullptr);
        }
        if (chain.swapchain != VK_NULL_HANDLE) vkDestroySwapchainKHR(gpu.device, chain.swapchain, nullptr);
        destroy_frame_objects();
        // Destroying the pool also frees its command buffers, which is why they are only set to
        // null below.
        if (frame_state.command_pool != VK_NULL_HANDLE)
            vkDestroyCommandPool(gpu.device, frame_state.command_pool, nullptr);
    }
    // Also empties the multisample map, whose handles were destroyed above.
    fixed_passes = {};
    chain.swapchain_images.clear();
    chain.swapchain = VK_NULL_HANDLE;
    frame_state.command_pool = VK_NULL_HANDLE;
    frame_state.command_buffer = VK_NULL_HANDLE;
    frame_state.present_command_buffer = VK_NULL_HANDLE;
    frame_state.frame_active = false;
    frame_state.recording = false;
    frame_state.pass_open = false;
    // Resetting the formats is more than tidying: recreate_swapchain reads an UNDEFINED depth
    // format as proof that its search found nothing.
    chain.colour_format = VK_FORMAT_UNDEFINED;
    chain.depth_format = VK_FORMAT_UNDEFINED;
    chain.extent = {};
}

// Tears down in reverse order of creation: swapchain objects, what belongs to the device, the
// device, the surface and last the instance. It copes with a context that initialise left half
// built.
void VulkanContext::shutdown() {
    if (gpu.device == VK_NULL_HANDLE && gpu.instance == VK_NULL_HANDLE) return;
    destroy_swapchain();
    if (gpu.device != VK_NULL_HANDLE) {
        // Waits again because destroy_swapchain returns early, without waiting, when it finds
        // nothing to destroy.
        vkDeviceWaitIdle(gpu.device);
        for (VulkanBuffer& staging : frame_state.retired_staging_buffers) destroy_buffer(staging);
        frame_state.retired_staging_buffers.clear();
        if (frame_state.frame_descriptor_pool != VK_NULL_HANDLE)
            vkDestroyDescriptorPool(gpu.device, frame_state.frame_descriptor_pool, nullptr);
        frame_state.frame_descriptor_pool = VK_NULL_HANDLE;
        // The count refers to sets from the pool just destroyed, so it starts again at zero with
        // the next one.
        frame_state.frame_sets_used = 0;
        destroy_environment_block();
        vkDestroyDevice(gpu.device, nullptr);
    }
    // The surface has to go after the swapchain made for it and before the instance that owns it.
    if (gpu.surface != VK_NULL_HANDLE) vkDestroySurfaceKHR(gpu.instance, gpu.surface, nullptr);
    if (gpu.instance != VK_NULL_HANDLE) vkDestroyInstance(gpu.instance, nullptr);
    // With all handles null again, the next call returns at its first line, so the destructor can
    // follow an explicit shutdown.
    gpu = {};
    chain.swapchain_stale = false;
}

} // namespace ov::detail
