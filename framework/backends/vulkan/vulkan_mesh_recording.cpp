// VulkanContext: mesh and sky draws with their environment slots, and the
// queue of mesh draws that long runs are recorded from in parallel, one
// secondary command buffer per worker, each worker with its own command pool.

#include "backends/vulkan/vulkan_context.h"
#include "core/parallel_record.h"

#include <algorithm>
#include <cstring>

namespace ov::detail {
namespace {

constexpr const char* invalid_mesh_draw = "Invalid Vulkan mesh draw state.";
// Indexed by binding number and used for the layout, the pool and the writes, which keeps the
// three in agreement. Both types are dynamic, so a draw picks its slot by an offset at bind time
// and one set serves them all.
constexpr VkDescriptorType environment_descriptor_types[2] = {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC,
                                                              VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC};

} // namespace

// Builds the block on first use. A non-null set marks it as complete; each failure once creation
// has begun goes through destroy_environment_block, which clears that mark, so a later draw starts
// again from nothing.
bool VulkanContext::ensure_environment_block(std::string& error) {
    if (environment_block.environment_set != VK_NULL_HANDLE) return true;
    if (gpu.instance == VK_NULL_HANDLE || gpu.physical_device == VK_NULL_HANDLE || gpu.device == VK_NULL_HANDLE ||
        gpu.queue == VK_NULL_HANDLE) {
        error = "Invalid Vulkan environment block request.";
        return false;
    }
    constexpr const char* failed = "Unable to create the Vulkan environment block.";
    // The one buffer twice: as uniforms (binding 0) and as storage (binding
    // 1), which the mesh and terrain programs read their headers from (see
    // vulkan_mesh3d.frag); the sky reads binding 0 only.
    std::array<VkDescriptorSetLayoutBinding, 2> bindings{};
    for (std::uint32_t i = 0; i < 2; ++i) {
        bindings[i].binding = i;
        bindings[i].descriptorType = environment_descriptor_types[i];
        bindings[i].descriptorCount = 1;
        bindings[i].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    }
    VkDescriptorSetLayoutCreateInfo layout_info{};
    layout_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    layout_info.bindingCount = 2;
    layout_info.pBindings = bindings.data();
    const VkDescriptorPoolSize sizes[] = {{environment_descriptor_types[0], 1}, {environment_descriptor_types[1], 1}};
    VkDescriptorPoolCreateInfo pool_info{};
    pool_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    pool_info.maxSets = 1;
    pool_info.poolSizeCount = 2;
    pool_info.pPoolSizes = sizes;
    // If the pool fails, the layout already exists; destroy_environment_block releases whichever
    // of them was made.
    if (vkCreateDescriptorSetLayout(gpu.device, &layout_info, nullptr, &environment_block.environment_layout) !=
            VK_SUCCESS ||
        vkCreateDescriptorPool(gpu.device, &pool_info, nullptr, &environment_block.environment_pool) != VK_SUCCESS) {
        destroy_environment_block();
        error = failed;
        return false;
    }
    // create_buffer has already written its own message on failure, so `error` is left alone here.
    // Coherent memory makes writes through the mapping visible to the GPU without a flush.
    if (!create_buffer(environment_block_bytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                       VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                       environment_block.environment_buffer, error)) {
        destroy_environment_block();
        return false;
    }
    VkDescriptorSetAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    allocate.descriptorPool = environment_block.environment_pool;
    allocate.descriptorSetCount = 1;
    allocate.pSetLayouts = &environment_block.environment_layout;
    // The mapping stays open for the life of the block; write_environment writes through it and
    // only destroy_environment_block closes it.
    if (vkAllocateDescriptorSets(gpu.device, &allocate, &environment_block.environment_set) != VK_SUCCESS ||
        vkMapMemory(gpu.device, environment_block.environment_buffer.memory, 0, VK_WHOLE_SIZE, 0,
                    &environment_block.environment_mapped) != VK_SUCCESS) {
        // Nothing is mapped on this path, and a null pointer keeps the clean-up from unmapping.
        environment_block.environment_mapped = nullptr;
        destroy_environment_block();
        error = failed;
        return false;
    }
    // The range is one slot, not the whole buffer. The dynamic offset given at bind time moves it:
    // with offset n both bindings show the bytes from n up to n + environment_slot_bytes.
    const VkDescriptorBufferInfo buffer_info{environment_block.environment_buffer.buffer, 0, environment_slot_bytes};
    std::array<VkWriteDescriptorSet, 2> writes{};
    for (std::uint32_t i = 0; i < 2; ++i) {
        writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[i].dstSet = environment_block.environment_set;
        writes[i].dstBinding = i;
        writes[i].descriptorCount = 1;
        writes[i].descriptorType = environment_descriptor_types[i];
        writes[i].pBufferInfo = &buffer_info;
    }
    vkUpdateDescriptorSets(gpu.device, 2, writes.data(), 0, nullptr);
    return true;
}

// Stores one draw's data in the mapped buffer and hands back the dynamic offset to bind it with.
// Needs a successful ensure_environment_block first.
bool VulkanContext::write_environment(const void* data, std::uint64_t size, std::uint32_t& offset, std::string& error) {
    if (environment_block.environment_mapped == nullptr) {
        error = "Invalid Vulkan environment block request.";
        return false;
    }
    return environment_block.environment_slots.write(static_cast<std::uint8_t*>(environment_block.environment_mapped),
                                                     data, size, offset, error);
}

// Destroying the pool also frees the set, which therefore has no call of its own. The memory is
// unmapped before destroy_buffer clears the handle needed for that. Work that uses the block must
// have finished.
void VulkanContext::destroy_environment_block() {
    if (gpu.device != VK_NULL_HANDLE) {
        if (environment_block.environment_mapped != nullptr)
            vkUnmapMemory(gpu.device, environment_block.environment_buffer.memory);
        destroy_buffer(environment_block.environment_buffer);
        if (environment_block.environment_pool != VK_NULL_HANDLE)
            vkDestroyDescriptorPool(gpu.device, environment_block.environment_pool, nullptr);
        if (environment_block.environment_layout != VK_NULL_HANDLE)
            vkDestroyDescriptorSetLayout(gpu.device, environment_block.environment_layout, nullptr);
    }
    environment_block = {};
}

// Checks the draw, packs it into a record and either records it at once or queues it for
// flush_pending_draws, so true may mean only queued. The handles are not owned and must outlive
// both the flush and the GPU's work. Sets 3 to 5 and the instance buffer may be null.
bool VulkanContext::record_mesh_draw(VkPipeline pipeline, VkPipelineLayout layout, VkBuffer vertex_buffer,
                                     VkBuffer index_buffer, std::uint32_t index_count, VkDescriptorSet set0,
                                     VkDescriptorSet set1, const float* vertex_push, const float* fragment_push,
                                     const float* environment, std::uint64_t environment_size, std::string& error,
                                     VkBuffer instance_buffer, std::uint32_t instance_count, VkDescriptorSet set3,
                                     VkDescriptorSet set4, VkDescriptorSet set5) {
    // An open pass too: a draw outside one is invalid to record.
    if (!frame_state.frame_active || !frame_state.recording || !frame_state.pass_open || pipeline == VK_NULL_HANDLE ||
        layout == VK_NULL_HANDLE || vertex_buffer == VK_NULL_HANDLE || index_buffer == VK_NULL_HANDLE ||
        set0 == VK_NULL_HANDLE || set1 == VK_NULL_HANDLE || vertex_push == nullptr || fragment_push == nullptr ||
        environment == nullptr || index_count == 0) {
        error = invalid_mesh_draw;
        return false;
    }
    MeshDrawRecord record;
    record.pipeline = pipeline;
    record.layout = layout;
    record.vertex_buffer = vertex_buffer;
    record.index_buffer = index_buffer;
    record.instance_buffer = instance_buffer;
    record.set0 = set0;
    record.set1 = set1;
    record.set3 = set3;
    record.set4 = set4;
    record.set5 = set5;
    record.index_count = index_count;
    // Without an instance buffer the draw has one instance, whatever count was passed.
    record.instance_count = instance_buffer != VK_NULL_HANDLE ? instance_count : 1;
    // Copied because a queued draw is recorded after this call has returned, when the caller's
    // arrays may be gone. Each pointer must cover the full size() bytes read here.
    std::memcpy(record.vertex_push.data(), vertex_push, record.vertex_push.size());
    std::memcpy(record.fragment_push.data(), fragment_push, record.fragment_push.size());
    // Done before the choice between queue and direct recording, so slots are taken in call order
    // on the calling thread and the workers only read the finished offset.
    if (!ensure_environment_block(error) ||
        !write_environment(environment, environment_size, record.environment_offset, error)) {
        return false;
    }
    const ParallelRecordSettings settings = parallel_record_settings();
    const bool parallel = settings.enabled && settings.threads > 1;
    // With a threshold of 3, draws one to three are recorded directly and the fourth is queued.
    // Once the queue holds a draw, each later one must join it, or it would overtake those
    // waiting; a flush empties the queue and restarts the count.
    if (parallel && (!mesh_recording.pending_draws.empty() || mesh_recording.inline_draws >= settings.threshold)) {
        mesh_recording.pending_draws.push_back(record);
        return true;
    }
    // Reached when the settings turn parallel recording off while draws wait: they go first, to
    // keep the order.
    if (!parallel && !mesh_recording.pending_draws.empty()) flush_pending_draws(error);
    ++mesh_recording.inline_draws;
    record_pass_begin();
    record_mesh_commands(frame_state.command_buffer, record, mesh_recording.frame_mesh_bindings);
    return true;
}

// Emits only the state that differs from `bound` and then updates it, so `bound` must describe
// this very command buffer, or start unknown, which forces everything to be bound. It changes
// nothing but its two arguments, which is why several workers can run it at once.
void VulkanContext::record_mesh_commands(VkCommandBuffer buffer, const MeshDrawRecord& record,
                                         MeshBindings& bound) const {
    const bool known = bound.known;
    if (!known || bound.viewport.width != open_pass.current_extent.width ||
        bound.viewport.height != open_pass.current_extent.height) {
        // The remembered extent stands for viewport and scissor together, as both are set from it.
        const VkViewport viewport = flipped_viewport(open_pass.current_extent);
        const VkRect2D whole{{0, 0}, open_pass.current_extent};
        vkCmdSetViewport(buffer, 0, 1, &viewport);
        vkCmdSetScissor(buffer, 0, 1, &whole);
        bound.viewport = open_pass.current_extent;
    }
    if (!known || bound.pipeline != record.pipeline) {
        vkCmdBindPipeline(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, record.pipeline);
        bound.pipeline = record.pipeline;
    }
    // Sets and push constants stay bound across pipelines of one layout.
    const bool same_layout = known && bound.layout == record.layout;
    bound.layout = record.layout;
    const std::array<VkDescriptorSet, 6> sets = {record.set0, record.set1, environment_block.environment_set,
                                                 record.set3, record.set4, record.set5};
    // Sets 0 to 2 are bound in one call when any of them or the slot offset changes. A different
    // layout also forces this, since earlier bindings may not be compatible with it.
    if (!same_layout || bound.sets[0] != sets[0] || bound.sets[1] != sets[1] || bound.sets[2] != sets[2] ||
        bound.environment_offset != record.environment_offset) {
        // Set 2 has two dynamic bindings over the same buffer, so the slot's offset is given
        // twice, in binding order.
        const std::uint32_t offsets[] = {record.environment_offset, record.environment_offset};
        vkCmdBindDescriptorSets(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, record.layout, 0, 3, sets.data(), 2, offsets);
        bound.environment_offset = record.environment_offset;
    }
    // These sets are optional: a null one is skipped, so the pipeline must not read it. Each is
    // bound alone, and changing one leaves the others in place.
    for (std::uint32_t i = 3; i < 6; ++i) {
        if (sets[i] == VK_NULL_HANDLE || (same_layout && bound.sets[i] == sets[i])) continue;
        vkCmdBindDescriptorSets(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, record.layout, i, 1, &sets[i], 0, nullptr);
    }
    // Nulls are remembered too. If set 3 is X, then null, then X again, the third draw binds X
    // once more, which changes nothing in the picture.
    bound.sets = sets;
    // Pushed for each draw without a comparison. The fragment constants follow directly behind, at
    // byte mesh_vertex_push_bytes.
    vkCmdPushConstants(buffer, record.layout, VK_SHADER_STAGE_VERTEX_BIT, 0, mesh_vertex_push_bytes,
                       record.vertex_push.data());
    if (!same_layout || bound.fragment_push != record.fragment_push) {
        vkCmdPushConstants(buffer, record.layout, VK_SHADER_STAGE_FRAGMENT_BIT, mesh_vertex_push_bytes,
                           mesh_fragment_push_bytes, record.fragment_push.data());
        bound.fragment_push = record.fragment_push;
    }
    const VkDeviceSize offset = 0;
    if (!known || bound.vertex_buffer != record.vertex_buffer) {
        vkCmdBindVertexBuffers(buffer, 0, 1, &record.vertex_buffer, &offset);
        bound.vertex_buffer = record.vertex_buffer;
    }
    if (record.instance_buffer != VK_NULL_HANDLE && (!known || bound.instance_buffer != record.instance_buffer)) {
        vkCmdBindVertexBuffers(buffer, 1, 1, &record.instance_buffer, &offset);
    }
    bound.instance_buffer = record.instance_buffer != VK_NULL_HANDLE ? record.instance_buffer : bound.instance_buffer;
    if (!known || bound.index_buffer != record.index_buffer) {
        vkCmdBindIndexBuffer(buffer, record.index_buffer, 0, VK_INDEX_TYPE_UINT32);
        bound.index_buffer = record.index_buffer;
    }
    bound.known = true;
    vkCmdDrawIndexed(buffer, record.index_count, record.instance_buffer != VK_NULL_HANDLE ? record.instance_count : 1,
                     0, 0, 0);
}

// Records the waiting draws in their original order, in parallel if possible and otherwise
// directly. Trouble in the parallel attempt is not reported, because the direct path then records
// the same draws.
bool VulkanContext::flush_pending_draws(std::string& /*error*/) {
    mesh_recording.inline_draws = 0;
    if (mesh_recording.pending_draws.empty()) return true;
    // There is no command buffer to record into, so draws left waiting are dropped.
    if (!frame_state.frame_active || !frame_state.recording) {
        mesh_recording.pending_draws.clear();
        return true;
    }
    // Emptied first: nothing below may flush again.
    std::vector<MeshDrawRecord> draws;
    draws.swap(mesh_recording.pending_draws);
    const std::uint64_t count = draws.size();
    const unsigned chunks = parallel_record_chunks(count);
    bool parallel_done = false;
    // The workers are created before any thread starts, so the vector they live in does not grow
    // while threads index it.
    if (chunks > 1 && frame_state.pass_open && ensure_record_workers(chunks)) {
        // Rounded up so that the chunks cover all draws. 10 draws in 4 chunks give 3, 3, 3 and 1;
        // 5 draws in 4 chunks give 2, 2, 1 and an empty one, which counts as a success and leaves
        // its secondary null.
        const std::uint64_t chunk_size = (count + chunks - 1) / chunks;
        std::vector<VkCommandBuffer> secondaries(chunks, VK_NULL_HANDLE);
        // Chars rather than bools: vector<bool> packs its elements into shared words, and threads
        // writing neighbouring flags would race.
        std::vector<char> succeeded(chunks, 0);
        parallel_record_run(chunks, [&](unsigned i) {
            const std::uint64_t first = i * chunk_size;
            if (first >= count) {
                succeeded[i] = 1;
                return;
            }
            const std::uint64_t last = std::min(first + chunk_size, count);
            succeeded[i] = record_mesh_secondary(i, draws.data() + first, last - first, secondaries[i]) ? 1 : 0;
        });
        // All or nothing. The primary buffer has received none of these draws yet, so after one
        // failed chunk the direct path can record the whole list without drawing anything twice.
        parallel_done = std::all_of(succeeded.begin(), succeeded.end(), [](char ok) { return ok != 0; });
        if (parallel_done) {
            // A pass not begun yet begins here for the secondaries, with its
            // clear; a begun one is resumed for them.
            if (!record_pass_begin(VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS)) {
                // A subpass begun for inline commands cannot execute secondaries, so the running
                // pass is ended and begun again with the resume pass.
                vkCmdEndRenderPass(frame_state.command_buffer);
                begin_pass(open_pass.current_resume_pass, open_pass.current_framebuffer, open_pass.current_samples,
                           VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS);
            }
            // Executed in chunk order, whichever thread finished first, so the draws keep the
            // order of their calls.
            for (VkCommandBuffer secondary : secondaries) {
                if (secondary != VK_NULL_HANDLE) vkCmdExecuteCommands(frame_state.command_buffer, 1, &secondary);
            }
            // Begun once more with inline contents, because later draws are recorded straight into
            // the primary buffer.
            vkCmdEndRenderPass(frame_state.command_buffer);
            begin_pass(open_pass.current_resume_pass, open_pass.current_framebuffer, open_pass.current_samples);
            frame_state.pass_open = true;
            open_pass.current_pass = open_pass.current_resume_pass;
            // Executing secondaries leaves the primary's bound state undefined; the next draw has
            // to bind everything.
            forget_mesh_bindings();
            parallel_draws_add(count);
        }
    }
    if (!parallel_done) {
        record_pass_begin();
        for (const MeshDrawRecord& record : draws)
            record_mesh_commands(frame_state.command_buffer, record, mesh_recording.frame_mesh_bindings);
    }
    return true;
}

// Adds workers until there are `count` and never removes any. On failure those already made are
// kept for the next attempt. Not to be called while workers are recording.
bool VulkanContext::ensure_record_workers(std::uint32_t count) {
    while (mesh_recording.record_workers.size() < count) {
        VkCommandPoolCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        // Buffers from this pool can only run on a queue of this family. With no flags set, they
        // cannot be reset one by one, only with the whole pool in reset_record_workers.
        info.queueFamilyIndex = gpu.queue_family;
        RecordWorker worker;
        if (gpu.device == VK_NULL_HANDLE ||
            vkCreateCommandPool(gpu.device, &info, nullptr, &worker.pool) != VK_SUCCESS) {
            return false;
        }
        mesh_recording.record_workers.push_back(std::move(worker));
    }
    return true;
}

// Makes the buffers handed out so far recordable again while keeping them allocated. The GPU must
// have finished executing them. Pools that handed out none are skipped.
void VulkanContext::reset_record_workers() {
    for (RecordWorker& worker : mesh_recording.record_workers) {
        if (worker.pool != VK_NULL_HANDLE && worker.used != 0) vkResetCommandPool(gpu.device, worker.pool, 0);
        worker.used = 0;
    }
}

// Destroying a pool frees its command buffers, so they are not freed separately. None may still be
// executing.
void VulkanContext::destroy_record_workers() {
    for (RecordWorker& worker : mesh_recording.record_workers) {
        if (gpu.device != VK_NULL_HANDLE && worker.pool != VK_NULL_HANDLE) {
            vkDestroyCommandPool(gpu.device, worker.pool, nullptr);
        }
    }
    mesh_recording.record_workers.clear();
}

// Runs on a worker thread. It changes only the worker at `index`, since Vulkan requires that a
// pool is used by one thread at a time; two simultaneous calls must not share an index. `out`
// stays null unless recording succeeded.
bool VulkanContext::record_mesh_secondary(std::uint32_t index, const MeshDrawRecord* records, std::uint64_t count,
                                          VkCommandBuffer& out) {
    out = VK_NULL_HANDLE;
    // The flag makes each chunk with draws fail, which sends flush_pending_draws down its direct
    // path.
    if (mesh_recording.refuse_secondary_recording || index >= mesh_recording.record_workers.size()) return false;
    RecordWorker& worker = mesh_recording.record_workers[index];
    // `used` counts the buffers handed out since the last reset. With two allocated and both used,
    // a further flush allocates a third; after a reset the three are reused.
    if (worker.used == worker.buffers.size()) {
        VkCommandBufferAllocateInfo allocate{};
        allocate.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        allocate.commandPool = worker.pool;
        allocate.level = VK_COMMAND_BUFFER_LEVEL_SECONDARY;
        allocate.commandBufferCount = 1;
        VkCommandBuffer buffer = VK_NULL_HANDLE;
        if (vkAllocateCommandBuffers(gpu.device, &allocate, &buffer) != VK_SUCCESS) return false;
        worker.buffers.push_back(buffer);
    }
    // Counted before recording starts, so a buffer whose recording fails is not handed out again
    // until the pool is reset.
    VkCommandBuffer buffer = worker.buffers[worker.used++];
    VkCommandBufferInheritanceInfo inheritance{};
    inheritance.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_INFO;
    // The pass that executes this buffer must be compatible with the resume pass named here,
    // including when the primary begins with the clearing one.
    inheritance.renderPass = open_pass.current_resume_pass;
    inheritance.subpass = 0;
    inheritance.framebuffer = open_pass.current_framebuffer;
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    // The continue flag is required for a secondary that runs entirely inside a render pass.
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT | VK_COMMAND_BUFFER_USAGE_RENDER_PASS_CONTINUE_BIT;
    begin.pInheritanceInfo = &inheritance;
    if (vkBeginCommandBuffer(buffer, &begin) != VK_SUCCESS) return false;
    // Nothing is inherited: the first draw binds all for the rest.
    MeshBindings bound;
    for (std::uint64_t i = 0; i < count; ++i) record_mesh_commands(buffer, records[i], bound);
    if (vkEndCommandBuffer(buffer) != VK_SUCCESS) return false;
    out = buffer;
    return true;
}

// Ends the mesh run before its own commands, so that the sky comes after earlier mesh draws. It
// then writes the sky's data to an environment slot and draws directly, without the queue or a
// MeshBindings record.
bool VulkanContext::record_sky_draw(VkPipeline pipeline, VkPipelineLayout layout, const float* sky,
                                    std::string& error) {
    finish_mesh_run();
    if (!frame_state.frame_active || !frame_state.recording || !frame_state.pass_open || pipeline == VK_NULL_HANDLE ||
        layout == VK_NULL_HANDLE || sky == nullptr) {
        error = "Invalid Vulkan sky draw state.";
        return false;
    }
    std::uint32_t offset = 0;
    if (!ensure_environment_block(error) || !write_environment(sky, sky_environment_bytes, offset, error)) {
        return false;
    }
    const VkViewport viewport = flipped_viewport(open_pass.current_extent);
    const VkRect2D whole{{0, 0}, open_pass.current_extent};
    vkCmdSetViewport(frame_state.command_buffer, 0, 1, &viewport);
    vkCmdSetScissor(frame_state.command_buffer, 0, 1, &whole);
    vkCmdBindPipeline(frame_state.command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    // The environment set is set 0 in this layout, not set 2 as for meshes. Both offsets are
    // needed although the sky reads one binding: their number must match the set's dynamic
    // bindings.
    const std::uint32_t offsets[] = {offset, offset};
    vkCmdBindDescriptorSets(frame_state.command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1,
                            &environment_block.environment_set, 2, offsets);
    // One triangle with no vertex buffer, so the vertex shader has to derive its corners from the
    // vertex index.
    vkCmdDraw(frame_state.command_buffer, 3, 1, 0, 0);
    return true;
}

} // namespace ov::detail
