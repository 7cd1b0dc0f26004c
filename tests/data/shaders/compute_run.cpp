/*
 * Runs a SPIR-V compute shader once on a Vulkan device of its own, with float arrays as its
 * buffers, and copies the results back. One object goes through buffers, descriptor set, pipeline
 * and dispatch in that order, because each step uses handles the earlier ones left in its members.
 * The steps push the matching destroy calls onto a shared cleanup list, so a failure part-way
 * undoes just what was made. Results are read only after the fence wait has succeeded.
 */
#include "compute_run.h"

#include "raw_vulkan_device.h"

#include <cstring>
#include <functional>

namespace ov_test {
namespace {

using instanced_cubes::RawBuffer;
using instanced_cubes::vk_ok;

class Run {
public:
    // Reverse order destroys users before what they use, for example the pipeline before its
    // layout. The body runs before the members are destroyed, so the device is still alive here.
    // The steps capture this, so a Run must stay where it was built.
    ~Run() {
        for (auto step = cleanup.rbegin(); step != cleanup.rend(); ++step) (*step)();
    }

    bool make_buffers(std::vector<ComputeBuffer>& buffers) {
        // Comes first because every later object is made from this device.
        if (!raw.create(nullptr)) return false;
        // Sized once, so held[i] belongs to buffers[i] throughout, and the cleanup steps can refer
        // to it by index.
        held.resize(buffers.size());
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            const VkBufferUsageFlags usage =
                buffers[i].storage ? VK_BUFFER_USAGE_STORAGE_BUFFER_BIT : VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
            const VkDeviceSize bytes = buffers[i].values.size() * sizeof(float);
            // Registered before the creation, unlike the other objects, so a buffer whose creation
            // failed half-way is also passed to destroy().
            cleanup.push_back([this, i] { raw.destroy(held[i]); });
            if (!raw.create_host_buffer(bytes, usage, held[i])) return false;
            std::memcpy(held[i].mapped, buffers[i].values.data(), bytes);
        }
        return true;
    }

    // Builds one descriptor per buffer. bindings[i], held[i] and buffers[i] describe the same
    // buffer, while the shader's binding number comes from the buffer itself and must be unique
    // within the list.
    bool make_set(const std::vector<ComputeBuffer>& buffers) {
        std::vector<VkDescriptorSetLayoutBinding> bindings;
        std::vector<VkDescriptorPoolSize> sizes;
        for (const ComputeBuffer& b : buffers) {
            const VkDescriptorType type =
                b.storage ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
            bindings.push_back({b.binding, type, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
            // One entry per buffer is enough, since Vulkan adds up entries of the same type: three
            // storage buffers and one uniform buffer give four entries, with room for 3 and 1
            // descriptors.
            sizes.push_back({type, 1});
        }
        VkDescriptorSetLayoutCreateInfo layout_info{};
        layout_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
        layout_info.bindingCount = static_cast<std::uint32_t>(bindings.size());
        layout_info.pBindings = bindings.data();
        if (!vk_ok(vkCreateDescriptorSetLayout(device(), &layout_info, nullptr, &set_layout),
                   "vkCreateDescriptorSetLayout"))
            return false;
        cleanup.push_back([this] { vkDestroyDescriptorSetLayout(device(), set_layout, nullptr); });
        VkDescriptorPoolCreateInfo pool_info{};
        pool_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
        pool_info.maxSets = 1;
        pool_info.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
        pool_info.pPoolSizes = sizes.data();
        if (!vk_ok(vkCreateDescriptorPool(device(), &pool_info, nullptr, &pool), "vkCreateDescriptorPool"))
            return false;
        cleanup.push_back([this] { vkDestroyDescriptorPool(device(), pool, nullptr); });
        VkDescriptorSetAllocateInfo set_info{};
        set_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        set_info.descriptorPool = pool;
        set_info.descriptorSetCount = 1;
        set_info.pSetLayouts = &set_layout;
        // Needs no cleanup step: the set is freed when its pool is destroyed.
        if (!vk_ok(vkAllocateDescriptorSets(device(), &set_info, &set), "vkAllocateDescriptorSets")) return false;
        // Both arrays get their full size before any address is taken, so each &infos[i] stays
        // valid until the update call.
        std::vector<VkDescriptorBufferInfo> infos(buffers.size());
        std::vector<VkWriteDescriptorSet> writes(buffers.size());
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            infos[i] = {held[i].buffer, 0, VK_WHOLE_SIZE};
            writes[i] = {};
            writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
            writes[i].dstSet = set;
            writes[i].dstBinding = buffers[i].binding;
            writes[i].descriptorCount = 1;
            // Taken from the layout's binding, so the write and the layout cannot disagree on the
            // type.
            writes[i].descriptorType = bindings[i].descriptorType;
            writes[i].pBufferInfo = &infos[i];
        }
        vkUpdateDescriptorSets(device(), static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
        return true;
    }

    bool make_pipeline(const std::vector<std::uint32_t>& spirv) {
        VkShaderModuleCreateInfo module_info{};
        module_info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
        // Vulkan wants bytes here, not words: 100 words give 400.
        module_info.codeSize = spirv.size() * sizeof(std::uint32_t);
        module_info.pCode = spirv.data();
        if (!vk_ok(vkCreateShaderModule(device(), &module_info, nullptr, &module), "vkCreateShaderModule"))
            return false;
        cleanup.push_back([this] { vkDestroyShaderModule(device(), module, nullptr); });
        VkPipelineLayoutCreateInfo layout_info{};
        layout_info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
        layout_info.setLayoutCount = 1;
        layout_info.pSetLayouts = &set_layout;
        if (!vk_ok(vkCreatePipelineLayout(device(), &layout_info, nullptr, &pipeline_layout), "vkCreatePipelineLayout"))
            return false;
        cleanup.push_back([this] { vkDestroyPipelineLayout(device(), pipeline_layout, nullptr); });
        VkComputePipelineCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
        info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
        info.stage.module = module;
        // The shader's entry point has to carry this name, or the pipeline cannot be created.
        info.stage.pName = "main";
        info.layout = pipeline_layout;
        if (!vk_ok(vkCreateComputePipelines(device(), VK_NULL_HANDLE, 1, &info, nullptr, &pipeline),
                   "vkCreateComputePipelines"))
            return false;
        cleanup.push_back([this] { vkDestroyPipeline(device(), pipeline, nullptr); });
        return true;
    }

    // Records, submits and waits for a single dispatch. groups counts workgroups along X only: a
    // shader with a local size of 64 and groups = 4 runs 256 invocations.
    bool dispatch(std::uint32_t groups) {
        VkCommandPoolCreateInfo pool_info{};
        pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        // Must be the family of the queue submitted to below, as command buffers can only go to
        // queues of their pool's family.
        pool_info.queueFamilyIndex = raw.queue_family();
        if (!vk_ok(vkCreateCommandPool(device(), &pool_info, nullptr, &commands), "vkCreateCommandPool")) return false;
        cleanup.push_back([this] { vkDestroyCommandPool(device(), commands, nullptr); });
        VkCommandBufferAllocateInfo allocation{};
        allocation.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        allocation.commandPool = commands;
        allocation.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocation.commandBufferCount = 1;
        VkCommandBuffer list = VK_NULL_HANDLE;
        // Freed together with the command pool, so no cleanup step is added.
        if (!vk_ok(vkAllocateCommandBuffers(device(), &allocation, &list), "vkAllocateCommandBuffers")) return false;
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        if (!vk_ok(vkBeginCommandBuffer(list, &begin), "vkBeginCommandBuffer")) return false;
        vkCmdBindPipeline(list, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
        vkCmdBindDescriptorSets(list, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_layout, 0, 1, &set, 0, nullptr);
        vkCmdDispatch(list, groups, 1, 1);
        // What the program wrote is read on the host after the fence.
        VkMemoryBarrier written{};
        written.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
        written.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
        written.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        // The fence only tells that the work has finished; this barrier makes the shader's writes
        // visible to host reads.
        vkCmdPipelineBarrier(list, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &written, 0,
                             nullptr, 0, nullptr);
        if (!vk_ok(vkEndCommandBuffer(list), "vkEndCommandBuffer")) return false;
        VkFenceCreateInfo fence_info{};
        fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        if (!vk_ok(vkCreateFence(device(), &fence_info, nullptr, &fence), "vkCreateFence")) return false;
        cleanup.push_back([this] { vkDestroyFence(device(), fence, nullptr); });
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &list;
        // The wait is skipped when the submit fails, as the fence would then never be signalled.
        // There is no practical timeout, so a shader that does not end blocks here. A successful
        // wait also means the device is done with the objects the destructor is about to destroy.
        // The submit itself makes earlier host writes visible to the device, so the inputs need no
        // barrier.
        return vk_ok(vkQueueSubmit(raw.queue(), 1, &submit, fence), "vkQueueSubmit") &&
               vk_ok(vkWaitForFences(device(), 1, &fence, VK_TRUE, UINT64_MAX), "vkWaitForFences");
    }

    // Copies every buffer back, uniform ones included. Each values array must still have the size
    // it had in make_buffers, because that size set the mapped buffer's length.
    void read_back(std::vector<ComputeBuffer>& buffers) const {
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            std::memcpy(buffers[i].values.data(), held[i].mapped, buffers[i].values.size() * sizeof(float));
        }
    }

private:
    VkDevice device() const { return raw.device(); }

    // Destroyed last: every object below belongs to its device.
    instanced_cubes::RawVulkanDevice raw;
    std::vector<RawBuffer> held;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    // Owned by the pool, not by a cleanup step.
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkShaderModule module = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkCommandPool commands = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    // What was made, undone in reverse by the destructor.
    std::vector<std::function<void()>> cleanup;
};

} // namespace

// Returns false at the first step that fails, leaving the caller's values as they were passed in.
// On success they are overwritten in place with the buffers' final contents. Either way the device
// and its objects are gone on return.
bool run_compute(const std::vector<std::uint32_t>& spirv, std::uint32_t groups, std::vector<ComputeBuffer>& buffers) {
    Run run;
    // The short-circuit keeps the order and stops at the first failure, so no step runs with
    // handles that were not made.
    if (!run.make_buffers(buffers) || !run.make_set(buffers) || !run.make_pipeline(spirv) || !run.dispatch(groups))
        return false;
    run.read_back(buffers);
    return true;
}

} // namespace ov_test
