#include "compute_run.h"

#include <vulkan/vulkan.h>

#include <cstring>
#include <functional>

namespace ov_test {
namespace {

// Vulkan objects made so far, destroyed in reverse when the run ends.
class Cleanup {
public:
    ~Cleanup() {
        for (auto step = steps.rbegin(); step != steps.rend(); ++step) (*step)();
    }
    void add(std::function<void()> step) { steps.push_back(std::move(step)); }

private:
    std::vector<std::function<void()>> steps;
};

class Run {
public:
    explicit Run(std::string& error) : error(error) {}

    bool check(VkResult result, const char* what) {
        if (result == VK_SUCCESS) return true;
        error = std::string(what) + " failed (" + std::to_string(result) + ").";
        return false;
    }

    bool open_device() {
        VkApplicationInfo app{};
        app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
        app.apiVersion = VK_API_VERSION_1_1;
        VkInstanceCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
        info.pApplicationInfo = &app;
        if (!check(vkCreateInstance(&info, nullptr, &instance), "vkCreateInstance")) return false;
        cleanup.add([this] { vkDestroyInstance(instance, nullptr); });
        std::uint32_t count = 1;
        const VkResult listed = vkEnumeratePhysicalDevices(instance, &count, &physical);
        if (listed != VK_SUCCESS && listed != VK_INCOMPLETE) return check(listed, "vkEnumeratePhysicalDevices");
        if (count == 0) {
            error = "No Vulkan device.";
            return false;
        }
        std::uint32_t families = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(physical, &families, nullptr);
        std::vector<VkQueueFamilyProperties> properties(families);
        vkGetPhysicalDeviceQueueFamilyProperties(physical, &families, properties.data());
        for (family = 0; family < families && (properties[family].queueFlags & VK_QUEUE_COMPUTE_BIT) == 0;) ++family;
        if (family == families) {
            error = "No Vulkan compute queue.";
            return false;
        }
        const float priority = 1.0f;
        VkDeviceQueueCreateInfo queue_info{};
        queue_info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        queue_info.queueFamilyIndex = family;
        queue_info.queueCount = 1;
        queue_info.pQueuePriorities = &priority;
        VkDeviceCreateInfo device_info{};
        device_info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
        device_info.queueCreateInfoCount = 1;
        device_info.pQueueCreateInfos = &queue_info;
        if (!check(vkCreateDevice(physical, &device_info, nullptr, &device), "vkCreateDevice")) return false;
        cleanup.add([this] { vkDestroyDevice(device, nullptr); });
        vkGetDeviceQueue(device, family, 0, &queue);
        return true;
    }

    // A host-visible, coherent buffer holding `values`.
    bool make_buffer(const ComputeBuffer& source, VkBuffer& buffer, VkDeviceMemory& memory) {
        VkBufferCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        info.size = source.values.size() * sizeof(float);
        info.usage = source.storage ? VK_BUFFER_USAGE_STORAGE_BUFFER_BIT : VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        if (!check(vkCreateBuffer(device, &info, nullptr, &buffer), "vkCreateBuffer")) return false;
        cleanup.add([this, buffer] { vkDestroyBuffer(device, buffer, nullptr); });
        VkMemoryRequirements needs{};
        vkGetBufferMemoryRequirements(device, buffer, &needs);
        VkPhysicalDeviceMemoryProperties kinds{};
        vkGetPhysicalDeviceMemoryProperties(physical, &kinds);
        const VkMemoryPropertyFlags wanted = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        std::uint32_t kind = 0;
        while (kind < kinds.memoryTypeCount &&
               ((needs.memoryTypeBits & (1u << kind)) == 0 || (kinds.memoryTypes[kind].propertyFlags & wanted) != wanted))
            ++kind;
        if (kind == kinds.memoryTypeCount) {
            error = "No host-visible Vulkan memory.";
            return false;
        }
        VkMemoryAllocateInfo allocation{};
        allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        allocation.allocationSize = needs.size;
        allocation.memoryTypeIndex = kind;
        if (!check(vkAllocateMemory(device, &allocation, nullptr, &memory), "vkAllocateMemory")) return false;
        cleanup.add([this, memory] { vkFreeMemory(device, memory, nullptr); });
        if (!check(vkBindBufferMemory(device, buffer, memory, 0), "vkBindBufferMemory")) return false;
        return mapped(memory, info.size, [&](void* bytes) { std::memcpy(bytes, source.values.data(), info.size); });
    }

    // Runs `use` on the first `bytes` of `memory`, mapped.
    bool mapped(VkDeviceMemory memory, VkDeviceSize bytes, const std::function<void(void*)>& use) {
        void* start = nullptr;
        if (!check(vkMapMemory(device, memory, 0, bytes, 0, &start), "vkMapMemory")) return false;
        use(start);
        vkUnmapMemory(device, memory);
        return true;
    }

    bool make_set(const std::vector<ComputeBuffer>& buffers, const std::vector<VkBuffer>& handles) {
        std::vector<VkDescriptorSetLayoutBinding> bindings;
        std::uint32_t uniforms = 0;
        for (const ComputeBuffer& b : buffers) {
            const VkDescriptorType type =
                b.storage ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
            bindings.push_back({b.binding, type, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
            if (!b.storage) ++uniforms;
        }
        VkDescriptorSetLayoutCreateInfo layout_info{};
        layout_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
        layout_info.bindingCount = static_cast<std::uint32_t>(bindings.size());
        layout_info.pBindings = bindings.data();
        if (!check(vkCreateDescriptorSetLayout(device, &layout_info, nullptr, &set_layout), "vkCreateDescriptorSetLayout"))
            return false;
        cleanup.add([this] { vkDestroyDescriptorSetLayout(device, set_layout, nullptr); });
        std::vector<VkDescriptorPoolSize> sizes;
        if (uniforms > 0) sizes.push_back({VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, uniforms});
        const auto storages = static_cast<std::uint32_t>(buffers.size()) - uniforms;
        if (storages > 0) sizes.push_back({VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, storages});
        VkDescriptorPoolCreateInfo pool_info{};
        pool_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
        pool_info.maxSets = 1;
        pool_info.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
        pool_info.pPoolSizes = sizes.data();
        if (!check(vkCreateDescriptorPool(device, &pool_info, nullptr, &pool), "vkCreateDescriptorPool")) return false;
        cleanup.add([this] { vkDestroyDescriptorPool(device, pool, nullptr); });
        VkDescriptorSetAllocateInfo set_info{};
        set_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        set_info.descriptorPool = pool;
        set_info.descriptorSetCount = 1;
        set_info.pSetLayouts = &set_layout;
        if (!check(vkAllocateDescriptorSets(device, &set_info, &set), "vkAllocateDescriptorSets")) return false;
        std::vector<VkDescriptorBufferInfo> infos(buffers.size());
        std::vector<VkWriteDescriptorSet> writes(buffers.size());
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            infos[i] = {handles[i], 0, VK_WHOLE_SIZE};
            writes[i] = {};
            writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
            writes[i].dstSet = set;
            writes[i].dstBinding = buffers[i].binding;
            writes[i].descriptorCount = 1;
            writes[i].descriptorType = bindings[i].descriptorType;
            writes[i].pBufferInfo = &infos[i];
        }
        vkUpdateDescriptorSets(device, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
        return true;
    }

    bool make_pipeline(const std::vector<std::uint32_t>& spirv) {
        VkShaderModuleCreateInfo module_info{};
        module_info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
        module_info.codeSize = spirv.size() * sizeof(std::uint32_t);
        module_info.pCode = spirv.data();
        if (!check(vkCreateShaderModule(device, &module_info, nullptr, &module), "vkCreateShaderModule")) return false;
        cleanup.add([this] { vkDestroyShaderModule(device, module, nullptr); });
        VkPipelineLayoutCreateInfo layout_info{};
        layout_info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
        layout_info.setLayoutCount = 1;
        layout_info.pSetLayouts = &set_layout;
        if (!check(vkCreatePipelineLayout(device, &layout_info, nullptr, &pipeline_layout), "vkCreatePipelineLayout"))
            return false;
        cleanup.add([this] { vkDestroyPipelineLayout(device, pipeline_layout, nullptr); });
        VkComputePipelineCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
        info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
        info.stage.module = module;
        info.stage.pName = "main";
        info.layout = pipeline_layout;
        if (!check(vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline),
                   "vkCreateComputePipelines"))
            return false;
        cleanup.add([this] { vkDestroyPipeline(device, pipeline, nullptr); });
        return true;
    }

    bool dispatch(std::uint32_t groups) {
        VkCommandPoolCreateInfo pool_info{};
        pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        pool_info.queueFamilyIndex = family;
        VkCommandPool commands = VK_NULL_HANDLE;
        if (!check(vkCreateCommandPool(device, &pool_info, nullptr, &commands), "vkCreateCommandPool")) return false;
        cleanup.add([this, commands] { vkDestroyCommandPool(device, commands, nullptr); });
        VkCommandBufferAllocateInfo allocation{};
        allocation.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        allocation.commandPool = commands;
        allocation.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocation.commandBufferCount = 1;
        VkCommandBuffer list = VK_NULL_HANDLE;
        if (!check(vkAllocateCommandBuffers(device, &allocation, &list), "vkAllocateCommandBuffers")) return false;
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        if (!check(vkBeginCommandBuffer(list, &begin), "vkBeginCommandBuffer")) return false;
        vkCmdBindPipeline(list, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
        vkCmdBindDescriptorSets(list, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_layout, 0, 1, &set, 0, nullptr);
        vkCmdDispatch(list, groups, 1, 1);
        // What the program wrote is read on the host after the fence.
        VkMemoryBarrier written{};
        written.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
        written.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
        written.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        vkCmdPipelineBarrier(list, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &written, 0,
                             nullptr, 0, nullptr);
        if (!check(vkEndCommandBuffer(list), "vkEndCommandBuffer")) return false;
        VkFenceCreateInfo fence_info{};
        fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        VkFence fence = VK_NULL_HANDLE;
        if (!check(vkCreateFence(device, &fence_info, nullptr, &fence), "vkCreateFence")) return false;
        cleanup.add([this, fence] { vkDestroyFence(device, fence, nullptr); });
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &list;
        return check(vkQueueSubmit(queue, 1, &submit, fence), "vkQueueSubmit") &&
               check(vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX), "vkWaitForFences");
    }

private:
    std::string& error;
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    std::uint32_t family = 0;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkShaderModule module = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    // Last, so it is destroyed first, while the handles its steps read live.
    Cleanup cleanup;
};

} // namespace

bool run_compute(const std::vector<std::uint32_t>& spirv, std::uint32_t invocations,
                 std::vector<ComputeBuffer>& buffers, std::string& error) {
    Run run(error);
    if (!run.open_device()) return false;
    std::vector<VkBuffer> handles(buffers.size());
    std::vector<VkDeviceMemory> memories(buffers.size());
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        if (!run.make_buffer(buffers[i], handles[i], memories[i])) return false;
    }
    if (!run.make_set(buffers, handles) || !run.make_pipeline(spirv) || !run.dispatch(invocations)) return false;
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        std::vector<float>& values = buffers[i].values;
        const std::size_t bytes = values.size() * sizeof(float);
        if (!run.mapped(memories[i], bytes, [&](void* start) { std::memcpy(values.data(), start, bytes); })) return false;
    }
    return true;
}

} // namespace ov_test
