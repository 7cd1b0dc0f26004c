// VulkanContext: the fixed descriptor-set layouts (a GPU interface: the
// built-in SPIR-V programs declare exactly these bindings), the main pool
// with its live-set count, the GUI pool, the per-frame pool, texture sets and
// the sets of programs and effects, which come from the per-frame pool.

#include "backends/vulkan/vulkan_context.h"

#include <algorithm>
#include <span>
#include <vector>

namespace ov::detail {
namespace {

// The zero-initialised struct leaves pImmutableSamplers null, so a sampler has to arrive with each
// descriptor write instead of being fixed in the layout. A count above 1 makes the binding an
// array, whose slots are then addressed by element.
VkDescriptorSetLayoutBinding binding(std::uint32_t index, VkDescriptorType type, std::uint32_t count,
                                     VkShaderStageFlags stages) {
    VkDescriptorSetLayoutBinding b{};
    b.binding = index;
    b.descriptorType = type;
    b.descriptorCount = count;
    b.stageFlags = stages;
    return b;
}

// Shared by every layout creator below. The handle is overwritten at once, so a layout that out
// still holds must be destroyed beforehand. On failure out is null and error holds the caller's
// message; on success error is left untouched.
bool make_layout(VkDevice device, std::span<const VkDescriptorSetLayoutBinding> bindings, VkDescriptorSetLayout& out,
                 const char* message, std::string& error) {
    out = VK_NULL_HANDLE;
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = static_cast<std::uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    // The null test comes first so that the short-circuit keeps a missing device from reaching
    // Vulkan, where it would be invalid use and not an error code.
    if (device == VK_NULL_HANDLE || vkCreateDescriptorSetLayout(device, &info, nullptr, &out) != VK_SUCCESS) {
        out = VK_NULL_HANDLE;
        error = message;
        return false;
    }
    return true;
}

// Layouts, pool sizes and writes must agree on the descriptor type, so they share this one
// constant.
constexpr VkDescriptorType combined = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;

// A pool whose sets may be given back one by one.
bool make_freeing_pool(VkDevice device, std::span<const VkDescriptorPoolSize> sizes, std::uint32_t max_sets,
                       VkDescriptorPool& out, const char* message, std::string& error) {
    out = VK_NULL_HANDLE;
    VkDescriptorPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    // Without this flag vkFreeDescriptorSets is not allowed on the pool, and free_descriptor_set
    // depends on it. Sets could then only be given back by resetting or destroying the whole pool.
    info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    info.maxSets = max_sets;
    info.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
    info.pPoolSizes = sizes.data();
    if (device == VK_NULL_HANDLE || vkCreateDescriptorPool(device, &info, nullptr, &out) != VK_SUCCESS) {
        out = VK_NULL_HANDLE;
        error = message;
        return false;
    }
    return true;
}

// The layout an image descriptor names: the tracked one, shader-readable
// when the image was never used.
VkImageLayout descriptor_layout_of(const VulkanImage& image) {
    // Vulkan does not accept UNDEFINED as the layout in a descriptor, so an image with no tracked
    // layout yet is described by the one it must have by the time a shader samples it.
    return image.layout == VK_IMAGE_LAYOUT_UNDEFINED ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : image.layout;
}

// Fills binding 0, element 0 and nothing else, so it completes only sets whose layout has that
// single sampler. The set must not be in use by pending GPU work, because these layouts are
// created without update-after-bind flags.
void write_texture(VkDevice device, VkDescriptorSet set, const VulkanImage& image, const VulkanSampler& sampler,
                   VkImageLayout layout) {
    // A local is enough here: vkUpdateDescriptorSets reads the structure before it returns.
    const VkDescriptorImageInfo image_info{sampler.sampler, image.view, layout};
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = set;
    write.dstBinding = 0;
    write.descriptorCount = 1;
    write.descriptorType = combined;
    write.pImageInfo = &image_info;
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
}

} // namespace

bool VulkanContext::create_texture_descriptor_layout(VulkanDescriptorSetLayout& out, std::string& error) {
    // Visible to the vertex stage too, so a vertex shader may sample the same texture as the
    // fragment shader.
    const VkDescriptorSetLayoutBinding bindings[] = {
        binding(0, combined, 1, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT)};
    return make_layout(gpu.device, bindings, out.layout, "Unable to create Vulkan texture descriptor-set layout.",
                       error);
}

bool VulkanContext::create_lighting_descriptor_layout(VulkanDescriptorSetLayout& out, std::string& error) {
    // Binding 1 is an array of eight, which makes nine samplers per set. write_texture reaches
    // only the first of them; the array slots need writes that name an element, as
    // allocate_frame_set does.
    const VkDescriptorSetLayoutBinding bindings[] = {binding(0, combined, 1, VK_SHADER_STAGE_FRAGMENT_BIT),
                                                     binding(1, combined, 8, VK_SHADER_STAGE_FRAGMENT_BIT)};
    return make_layout(gpu.device, bindings, out.layout, "Unable to create Vulkan lighting descriptor-set layout.",
                       error);
}

bool VulkanContext::create_storage_descriptor_layout(VulkanStorageDescriptorLayout& out, std::string& error) {
    // All four buffers are visible to both stages, so one layout serves fragment and compute
    // shaders alike.
    const VkShaderStageFlags stages = VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT;
    constexpr VkDescriptorType storage = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    const VkDescriptorSetLayoutBinding bindings[] = {binding(0, storage, 1, stages), binding(1, storage, 1, stages),
                                                     binding(2, storage, 1, stages), binding(3, storage, 1, stages)};
    return make_layout(gpu.device, bindings, out.layout, "Unable to create Vulkan storage-buffer descriptor layout.",
                       error);
}

// Clearing the struct afterwards makes a second call harmless. The device must still be alive when
// this runs, since the handle is forgotten either way.
void VulkanContext::destroy_descriptor_set_layout(VulkanDescriptorSetLayout& layout) {
    if (gpu.device != VK_NULL_HANDLE && layout.layout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(gpu.device, layout.layout, nullptr);
    }
    layout = {};
}

void VulkanContext::destroy_storage_descriptor_layout(VulkanStorageDescriptorLayout& layout) {
    if (gpu.device != VK_NULL_HANDLE && layout.layout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(gpu.device, layout.layout, nullptr);
    }
    layout = {};
}

// Appends a pool with a live count of 0. The push_back may move the existing entries, so callers
// must not keep a reference or iterator across this call; indices stay valid because pools are
// only added at the end.
bool VulkanContext::add_main_pool(VulkanDescriptorPool& pools, const char* message, std::string& error) {
    const VkDescriptorPoolSize sizes[] = {{combined, main_pool_descriptors},
                                          {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, main_pool_descriptors},
                                          {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, main_pool_descriptors}};
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (!make_freeing_pool(gpu.device, sizes, main_pool_sets, pool, message, error)) return false;
    pools.pools.push_back({pool, 0});
    return true;
}

bool VulkanContext::create_descriptor_pool(VulkanDescriptorPool& out, std::string& error) {
    // Starts from an empty pool list and an empty owner map. Pools still held by out must be
    // destroyed first, or their handles are lost.
    out = {};
    if (!add_main_pool(out, "Unable to create Vulkan descriptor pool.", error)) return false;
    // One limit serves the whole list because add_main_pool gives every pool the same
    // main_pool_sets. It is set only after the first pool exists.
    out.max_sets = main_pool_sets;
    return true;
}

// Destroying a pool also frees every set allocated from it, so sets need not be returned one by
// one first. Handles that callers still hold become invalid, and the GPU must have finished with
// them.
void VulkanContext::destroy_descriptor_pool(VulkanDescriptorPool& pools) {
    for (const VulkanDescriptorPool::Pool& pool : pools.pools) {
        if (gpu.device != VK_NULL_HANDLE && pool.pool != VK_NULL_HANDLE)
            vkDestroyDescriptorPool(gpu.device, pool.pool, nullptr);
    }
    // This clears the owner map together with the pools, so a later free_descriptor_set finds no
    // stale index and merely nulls the handle. Allocation then fails until the pool is created
    // again.
    pools = {};
}

// This is a bare handle without a live count or owner map: sets taken from it are unknown to
// free_descriptor_set.
bool VulkanContext::create_imgui_descriptor_pool(VkDescriptorPool& out, std::string& error) {
    return make_freeing_pool(gpu.device, imgui_pool_sizes, imgui_pool_sets, out,
                             "Unable to create Vulkan ImGui descriptor pool.", error);
}

void VulkanContext::destroy_imgui_descriptor_pool(VkDescriptorPool& pool) {
    if (gpu.device != VK_NULL_HANDLE && pool != VK_NULL_HANDLE) vkDestroyDescriptorPool(gpu.device, pool, nullptr);
    pool = VK_NULL_HANDLE;
}

// Takes the first main pool with room, or adds one when all are full, then records which pool owns
// the new set so that it can be freed later. The set belongs to the caller until
// free_descriptor_set or destroy_descriptor_pool.
bool VulkanContext::allocate_texture_descriptor(VulkanDescriptorPool& pools, const VulkanDescriptorSetLayout& layout,
                                                const VulkanImage& image, const VulkanSampler& sampler,
                                                VkDescriptorSet& out, std::string& error) {
    out = VK_NULL_HANDLE;
    constexpr const char* failure = "Unable to allocate Vulkan texture descriptor set.";
    if (gpu.device == VK_NULL_HANDLE || pools.pools.empty()) {
        error = failure;
        return false;
    }
    // Every set of a main pool holds one image sampler at most, so the set
    // count also keeps the sampler count within the pool.
    const auto has_room = [&](const VulkanDescriptorPool::Pool& pool) { return pool.live_sets < pools.max_sets; };
    const auto found = std::find_if(pools.pools.begin(), pools.pools.end(), has_room);
    // Computed before the list can grow, because growth invalidates found. When every pool is
    // full, this is the index the new pool will get: with two full pools, found is the end, index
    // is 2, and add_main_pool appends at position 2.
    const std::size_t index = static_cast<std::size_t>(found - pools.pools.begin());
    if (found == pools.pools.end() &&
        !add_main_pool(pools,
                       "Unable to allocate Vulkan texture descriptor set: every descriptor pool is full and "
                       "another cannot be created.",
                       error)) {
        return false;
    }
    // Bound only after the possible growth, so the reference points into the current storage.
    VulkanDescriptorPool::Pool& pool = pools.pools[index];
    VkDescriptorSetAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    info.descriptorPool = pool.pool;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout.layout;
    // Nothing has been counted or recorded yet, so a failure needs no undoing. A pool added just
    // above stays in the list with no live sets and is there for the next call.
    if (vkAllocateDescriptorSets(gpu.device, &info, &out) != VK_SUCCESS) {
        out = VK_NULL_HANDLE;
        error = failure;
        return false;
    }
    ++pool.live_sets;
    pools.pool_of[out] = index;
    // The layout is captured at this moment and does not follow later transitions. The image must
    // be in the described layout whenever a shader reads it through this set.
    write_texture(gpu.device, out, image, sampler, descriptor_layout_of(image));
    return true;
}

// Points an existing set at another image or sampler without touching pool counts or ownership.
// The GPU must no longer be using the set.
bool VulkanContext::update_texture_descriptor(VkDescriptorSet set, const VulkanImage& image,
                                              const VulkanSampler& sampler, std::string& error) {
    if (gpu.device == VK_NULL_HANDLE || set == VK_NULL_HANDLE || image.view == VK_NULL_HANDLE ||
        sampler.sampler == VK_NULL_HANDLE) {
        error = "Invalid Vulkan texture descriptor update.";
        return false;
    }
    // Unlike allocation, this ignores the tracked layout, so the image has to be in the
    // shader-readable layout when it is sampled.
    write_texture(gpu.device, set, image, sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    return true;
}

// Takes a set from the per-frame pool, with no entry in an owner map. Passing such a set to
// free_descriptor_set only nulls the caller's handle.
bool VulkanContext::allocate_frame_texture_descriptor(const VulkanDescriptorSetLayout& layout, const VulkanImage& image,
                                                      const VulkanSampler& sampler, VkDescriptorSet& out,
                                                      std::string& error) {
    out = VK_NULL_HANDLE;
    VkDescriptorSetAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    info.descriptorPool = frame_state.frame_descriptor_pool;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout.layout;
    // The order matters: the allocation is the last operand, so it runs only inside an active
    // frame, with a pool, below the set limit and with usable handles. The last permitted call
    // sees frame_sets_used equal to frame_pool_sets - 1.
    if (!frame_state.frame_active || frame_state.frame_descriptor_pool == VK_NULL_HANDLE ||
        frame_state.frame_sets_used >= frame_pool_sets || image.view == VK_NULL_HANDLE ||
        sampler.sampler == VK_NULL_HANDLE || vkAllocateDescriptorSets(gpu.device, &info, &out) != VK_SUCCESS) {
        out = VK_NULL_HANDLE;
        error = "Unable to allocate Vulkan frame descriptor set.";
        return false;
    }
    ++frame_state.frame_sets_used;
    write_texture(gpu.device, out, image, sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    return true;
}

// Returns a main-pool set to the pool that owns it. A null or unrecorded set is just nulled, so
// freeing twice through the same variable does no harm. Pending GPU work must be done with the
// set.
void VulkanContext::free_descriptor_set(VulkanDescriptorPool& pools, VkDescriptorSet& set) {
    const auto owner = pools.pool_of.find(set);
    if (gpu.device != VK_NULL_HANDLE && owner != pools.pool_of.end()) {
        VulkanDescriptorPool::Pool& pool = pools.pools[owner->second];
        vkFreeDescriptorSets(gpu.device, pool.pool, 1, &set);
        // A full pool drops to max_sets - 1 here, so the next search in
        // allocate_texture_descriptor can pick it again. The entry is erased last because owner
        // supplies the pool index until then.
        --pool.live_sets;
        pools.pool_of.erase(owner);
    }
    set = VK_NULL_HANDLE;
}

// The caller chooses the bindings, and their indices must be unique. An empty span gives a valid
// layout without bindings, which matches an empty write list in allocate_frame_set.
bool VulkanContext::create_dynamic_descriptor_layout(std::span<const VkDescriptorSetLayoutBinding> bindings,
                                                     VulkanDescriptorSetLayout& out, std::string& error) {
    return make_layout(gpu.device, bindings, out.layout, "Unable to create Vulkan dynamic descriptor-set layout.",
                       error);
}

bool VulkanContext::create_composite_descriptor_layout(VulkanDescriptorSetLayout& out, std::string& error) {
    const VkDescriptorSetLayoutBinding bindings[] = {binding(0, combined, 1, VK_SHADER_STAGE_FRAGMENT_BIT),
                                                     binding(1, combined, 1, VK_SHADER_STAGE_FRAGMENT_BIT)};
    return make_layout(gpu.device, bindings, out.layout, "Unable to create Vulkan composite descriptor-set layout.",
                       error);
}

// Numbers bindings consecutively: buffers first, then images, then samplers. For 2 buffers, 1
// image and 1 sampler, the buffers get 0 and 1, the image 2 and the sampler 3. A zero count leaves
// no gap, so shaders must number their bindings by the same rule.
bool VulkanContext::create_compute_descriptor_layout_flexible(std::uint32_t buffers, std::uint32_t images,
                                                              std::uint32_t samplers,
                                                              VulkanStorageDescriptorLayout& out, std::string& error) {
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    std::uint32_t next = 0;
    // next is captured by reference, so numbering carries on from one call to the next. Reordering
    // the three calls would change the binding numbers that shaders rely on.
    const auto add = [&](std::uint32_t count, VkDescriptorType type) {
        for (std::uint32_t i = 0; i < count; ++i)
            bindings.push_back(binding(next++, type, 1, VK_SHADER_STAGE_COMPUTE_BIT));
    };
    add(buffers, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
    add(images, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE);
    add(samplers, combined);
    return make_layout(gpu.device, bindings, out.layout, "Unable to create Vulkan compute descriptor layout.", error);
}

// Allocates one per-frame set and fills it from a list of writes. Each write must match the type,
// binding and array size declared in the layout; that agreement is the caller's duty and is not
// checked here.
bool VulkanContext::allocate_frame_set(VkDescriptorSetLayout layout, std::span<const DescriptorWrite> writes,
                                       VkDescriptorSet& out, std::string& error) {
    out = VK_NULL_HANDLE;
    for (const DescriptorWrite& w : writes) {
        // All writes are checked before allocating, so a bad one does not use up a set of the
        // frame. A buffer needs a handle and a nonzero size, because Vulkan forbids a zero range.
        // A storage image needs only a view; any other type is treated as a sampled image and
        // needs a sampler as well.
        const bool complete = w.type == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER
                                  ? w.buffer != nullptr && w.buffer->buffer != VK_NULL_HANDLE && w.buffer->size != 0
                                  : w.image != nullptr && w.image->view != VK_NULL_HANDLE &&
                                        (w.type == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE ||
                                         (w.sampler != nullptr && w.sampler->sampler != VK_NULL_HANDLE));
        if (!complete) {
            error = "Invalid Vulkan program descriptor.";
            return false;
        }
    }
    VkDescriptorSetAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    info.descriptorPool = frame_state.frame_descriptor_pool;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout;
    if (!frame_state.frame_active || frame_state.frame_descriptor_pool == VK_NULL_HANDLE || layout == VK_NULL_HANDLE ||
        frame_state.frame_sets_used >= frame_pool_sets ||
        vkAllocateDescriptorSets(gpu.device, &info, &out) != VK_SUCCESS) {
        out = VK_NULL_HANDLE;
        error = "Unable to allocate Vulkan frame descriptor set.";
        return false;
    }
    ++frame_state.frame_sets_used;
    // A layout without bindings needs no update, and the set can be used as it is.
    if (writes.empty()) return true;
    // Sized in full up front because updates keeps pointers into images and buffers; growing them
    // inside the loop could move the elements and leave those pointers dangling. Each write uses
    // its own index in all three, and the slot of the kind it does not need stays unused.
    std::vector<VkDescriptorImageInfo> images(writes.size());
    std::vector<VkDescriptorBufferInfo> buffers(writes.size());
    std::vector<VkWriteDescriptorSet> updates(writes.size());
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const DescriptorWrite& w = writes[i];
        VkWriteDescriptorSet& u = updates[i];
        u.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        u.dstSet = out;
        u.dstBinding = w.binding;
        // Selects the slot in an array binding: binding 1 with element 3 fills the fourth sampler
        // of the lighting layout. For a binding with a count of 1 it must be 0.
        u.dstArrayElement = w.element;
        u.descriptorCount = 1;
        u.descriptorType = w.type;
        if (w.type == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER) {
            // Binds the whole buffer, from offset 0 to its full size.
            buffers[i] = {w.buffer->buffer, 0, w.buffer->size};
            u.pBufferInfo = &buffers[i];
        } else if (w.type == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE) {
            // Shaders load and store through this descriptor, which takes the GENERAL layout, so
            // the image must be in that layout when the program runs. No sampler is involved.
            images[i] = {VK_NULL_HANDLE, w.image->view, VK_IMAGE_LAYOUT_GENERAL};
            u.pImageInfo = &images[i];
        } else {
            images[i] = {w.sampler->sampler, w.image->view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
            u.pImageInfo = &images[i];
        }
    }
    // Submits all writes in one call. Vulkan reads the arrays before returning, so they may go out
    // of scope right after.
    vkUpdateDescriptorSets(gpu.device, static_cast<std::uint32_t>(updates.size()), updates.data(), 0, nullptr);
    return true;
}

} // namespace ov::detail
