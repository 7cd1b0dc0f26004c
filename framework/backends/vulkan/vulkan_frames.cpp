// VulkanContext: the frame protocol (one frame in flight, drawn into the
// screen image and shown by vulkan_screen_image.cpp), mid-frame submission,
// the rule by which a render pass is split and resumed, nested offscreen and
// multisampled passes, render-target framebuffers and clears.

#include "backends/vulkan/vulkan_barriers.h"
#include "backends/vulkan/vulkan_choices.h"
#include "backends/vulkan/vulkan_context.h"
#include "core/vertex_list.h"

#include <array>

namespace ov::detail {
namespace {

constexpr const char* frame_inactive = "Vulkan frame is not active.";
// A 2D draw this long leaves the screen's pass with depth for the one
// without: one draw's worth of rectangles outweighs beginning a pass.
constexpr std::uint64_t colour_only_switch_vertices = rectangle_draw_quads * quad_list_vertices;

// Colour (0, 0, 0, alpha), depth 1 and stencil 0, and the resolve colour.
std::array<VkClearValue, 3> pass_clear_values(float alpha) {
    std::array<VkClearValue, 3> values{};
    values[0].color = {{0.0f, 0.0f, 0.0f, alpha}};
    values[1].depthStencil = {1.0f, 0};
    values[2].color = {{0.0f, 0.0f, 0.0f, alpha}};
    return values;
}

} // namespace

bool VulkanContext::begin_command_buffer(std::string& error) {
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    if (vkResetCommandBuffer(frame_state.command_buffer, 0) != VK_SUCCESS ||
        vkBeginCommandBuffer(frame_state.command_buffer, &begin) != VK_SUCCESS) {
        error = "Unable to begin Vulkan command buffer.";
        return false;
    }
    frame_state.recording = true;
    forget_mesh_bindings();
    return true;
}

bool VulkanContext::begin_frame(std::string& error) {
    if (!is_valid() || fixed_passes.swapchain_pass == VK_NULL_HANDLE) {
        error = "Vulkan frame cannot begin in the current state.";
        return false;
    }
    if (frame_state.frame_active) return true;
    if (vkWaitForFences(gpu.device, 1, &frame_state.frame_fence, VK_TRUE, vulkan_no_timeout) != VK_SUCCESS) {
        error = "Unable to synchronize Vulkan frame fence.";
        return false;
    }
    for (VulkanBuffer& staging : frame_state.retired_staging_buffers) destroy_buffer(staging);
    frame_state.retired_staging_buffers.clear();
    vkResetDescriptorPool(gpu.device, frame_state.frame_descriptor_pool, 0);
    frame_state.frame_sets_used = 0;
    // The previous frame's fence has signalled: its environment slots and
    // secondary buffers are free again.
    environment_block.environment_slots.reset();
    reset_record_workers();
    mesh_recording.pending_draws.clear();
    mesh_recording.inline_draws = 0;

    frame_state.frame_active = true;
    if (vkResetFences(gpu.device, 1, &frame_state.frame_fence) != VK_SUCCESS) {
        error = "Unable to synchronize Vulkan frame fence.";
        abandon_frame();
        return false;
    }
    if (!begin_command_buffer(error)) {
        abandon_frame();
        return false;
    }
    reset_raster_breaks();
    // The clearing pass is always recorded, so the image ends it drawable.
    chain.screen_image.layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    open_pass.current_extent = chain.extent;
    open_pass.current_pass = fixed_passes.swapchain_pass;
    open_pass.current_resume_pass = fixed_passes.swapchain_resume_pass;
    open_pass.current_framebuffer = chain.screen_framebuffer;
    open_pass.current_samples = 1;
    open_pass.offscreen_active = false;
    open_pass.offscreen_image = nullptr;
    frame_state.pass_open = true;
    defer_pass_begin(true, 1.0f);
    frame_state.screen_depth_valid = false;
    open_pass.pass_stack.clear();
    return true;
}

bool VulkanContext::end_frame(std::string& error) {
    if (!frame_state.frame_active) {
        error = frame_inactive;
        return false;
    }
    if (!frame_state.recording) {
        error = "Unable to end Vulkan command buffer.";
        abandon_frame();
        return false;
    }
    suspend_pass();
    // The copy into the swapchain image reads it.
    record_image_barrier(frame_state.command_buffer, chain.screen_image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    frame_state.recording = false;
    open_pass.pass_stack.clear();
    if (vkEndCommandBuffer(frame_state.command_buffer) != VK_SUCCESS) {
        error = "Unable to end Vulkan command buffer.";
        abandon_frame();
        return false;
    }
    // The drawing is submitted first, so the device works on it while the
    // acquire below waits for the presentation engine.
    if (!submit(frame_state.command_buffer, VK_NULL_HANDLE, false, error)) {
        abandon_frame();
        return false;
    }
    // Asked for only now, so the presentation engine has had the whole frame
    // to take the last picture in. Without an image the fence still signals
    // and the screen image keeps the drawing.
    std::string acquire_error;
    const bool acquired = acquire_image(acquire_error);
    if (!submit_frame_end(acquired, error)) {
        abandon_frame();
        return false;
    }
    frame_state.frame_active = false;
    chain.screen_shown = true;
    if (!acquired) {
        error = acquire_error;
        return false;
    }
    return present_image(error);
}

bool VulkanContext::submit_frame_end(bool acquired, std::string& error) {
    // Without an image nothing is submitted but the fence, which covers the
    // drawing submitted before it.
    if (!acquired) return submit(VK_NULL_HANDLE, frame_state.frame_fence, false, error);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (vkResetCommandBuffer(frame_state.present_command_buffer, 0) != VK_SUCCESS ||
        vkBeginCommandBuffer(frame_state.present_command_buffer, &begin) != VK_SUCCESS) {
        error = "Unable to begin Vulkan command buffer.";
        return false;
    }
    record_present_copy(frame_state.present_command_buffer);
    if (vkEndCommandBuffer(frame_state.present_command_buffer) != VK_SUCCESS) {
        error = "Unable to end Vulkan command buffer.";
        return false;
    }
    return submit(frame_state.present_command_buffer, frame_state.frame_fence, true, error);
}

bool VulkanContext::submit(VkCommandBuffer buffer, VkFence fence, bool presents, std::string& error) {
    VkSubmitInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    if (buffer != VK_NULL_HANDLE) {
        info.commandBufferCount = 1;
        info.pCommandBuffers = &buffer;
    }
    if (presents) {
        info.waitSemaphoreCount = 1;
        info.pWaitSemaphores = &frame_state.image_available;
        info.pWaitDstStageMask = &present_wait_stage;
        info.signalSemaphoreCount = 1;
        info.pSignalSemaphores = &frame_state.render_finished;
    }
    if (vkQueueSubmit(gpu.queue, 1, &info, fence) != VK_SUCCESS) {
        error = "Unable to submit Vulkan command buffer.";
        return false;
    }
    return true;
}

bool VulkanContext::submit_and_wait(VkCommandBuffer buffer, std::string& error) {
    if (!submit(buffer, VK_NULL_HANDLE, false, error)) return false;
    if (vkQueueWaitIdle(gpu.queue) != VK_SUCCESS) {
        error = "Unable to submit Vulkan command buffer.";
        return false;
    }
    return true;
}

bool VulkanContext::submit_pending_work(std::string& error) {
    if (!frame_state.frame_active || !frame_state.recording) return true;
    suspend_pass();
    frame_state.recording = false;
    if (vkEndCommandBuffer(frame_state.command_buffer) != VK_SUCCESS) {
        error = "Unable to end Vulkan command buffer.";
        abandon_frame();
        return false;
    }
    if (!submit_and_wait(frame_state.command_buffer, error)) {
        abandon_frame();
        return false;
    }
    reset_record_workers();
    if (!begin_command_buffer(error)) {
        abandon_frame();
        return false;
    }
    resume_pass();
    return true;
}

void VulkanContext::abandon_frame() {
    chain.screen_shown = false; // its picture may be unfinished
    if (gpu.device != VK_NULL_HANDLE) {
        vkDeviceWaitIdle(gpu.device);
        // A fence reset without a submission never signals, and an acquired
        // image's semaphore signal that nobody waited on may not be waited
        // on again: both are made anew.
        destroy_frame_objects();
        VkSemaphoreCreateInfo semaphore_info{};
        semaphore_info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
        VkFenceCreateInfo fence_info{};
        fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        fence_info.flags = VK_FENCE_CREATE_SIGNALED_BIT;
        if (vkCreateSemaphore(gpu.device, &semaphore_info, nullptr, &frame_state.image_available) != VK_SUCCESS ||
            vkCreateSemaphore(gpu.device, &semaphore_info, nullptr, &frame_state.render_finished) != VK_SUCCESS ||
            vkCreateFence(gpu.device, &fence_info, nullptr, &frame_state.frame_fence) != VK_SUCCESS) {
            destroy_frame_objects();
        }
        if (frame_state.command_buffer != VK_NULL_HANDLE) vkResetCommandBuffer(frame_state.command_buffer, 0);
    }
    // An acquired image goes back only with the swapchain; a frame dropped
    // before it acquired one rebuilds the swapchain all the same.
    if (frame_state.frame_active) chain.swapchain_stale = true;
    frame_state.frame_active = false;
    frame_state.recording = false;
    frame_state.pass_open = false;
    frame_state.pass_begin_deferred = false;
    frame_state.colour_only_open = false;
    mesh_recording.pending_draws.clear();
    open_pass.pass_stack.clear();
    open_pass.offscreen_active = false;
    open_pass.offscreen_image = nullptr;
}

void VulkanContext::suspend_pass() {
    if (frame_state.recording && frame_state.pass_open) {
        std::string ignored; // a flush never fails
        flush_pending_draws(ignored);
        // A clear is kept even when nothing was drawn; a resumed pass with
        // nothing drawn was never recorded and has nothing to end.
        if (frame_state.pass_begin_deferred && frame_state.deferred_clear) record_pass_begin();
        if (!frame_state.pass_begin_deferred) vkCmdEndRenderPass(frame_state.command_buffer);
    }
    frame_state.pass_open = false;
    frame_state.pass_begin_deferred = false;
    frame_state.colour_only_open = false;
    forget_mesh_bindings(); // the next pass may be another kind
}

void VulkanContext::resume_pass() {
    if (open_pass.offscreen_active && open_pass.offscreen_image != nullptr &&
        open_pass.offscreen_image->layout != VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL) {
        record_image_barrier(frame_state.command_buffer, *open_pass.offscreen_image,
                             VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    }
    open_pass.current_pass = open_pass.current_resume_pass;
    frame_state.pass_open = true;
    defer_pass_begin(false, 0.0f);
}

void VulkanContext::defer_pass_begin(bool clear, float clear_alpha) {
    frame_state.pass_begin_deferred = true;
    frame_state.deferred_clear = clear;
    frame_state.deferred_clear_values = pass_clear_values(clear_alpha);
}

bool VulkanContext::record_pass_begin(VkSubpassContents contents) {
    if (!frame_state.recording) return false;
    if (frame_state.colour_only_open) {
        vkCmdEndRenderPass(frame_state.command_buffer);
        frame_state.colour_only_open = false;
        open_pass.current_pass = open_pass.current_resume_pass;
        defer_pass_begin(false, 0.0f);
        forget_mesh_bindings();
    }
    if (!frame_state.pass_begin_deferred) return false;
    VkRenderPass pass = open_pass.current_pass;
    if (!open_pass.offscreen_active) {
        // The screen's depth is cleared by the first pass with depth of a
        // frame, whichever comes first.
        if (!frame_state.deferred_clear && !frame_state.screen_depth_valid)
            pass = fixed_passes.swapchain_depth_clear_pass;
        frame_state.screen_depth_valid = true;
    }
    begin_pass(pass, open_pass.current_framebuffer, open_pass.current_samples, contents);
    frame_state.pass_begin_deferred = false;
    return true;
}

void VulkanContext::begin_pass(VkRenderPass pass, VkFramebuffer framebuffer, int samples, VkSubpassContents contents) {
    // lavapipe starts every command buffer at no samples and takes a pass's
    // count from the first pipeline bound in it. That change hands what it
    // binned so far to the raster threads: the pass's clear alone, drawn as
    // a whole extra scene. Set first, the count is already the pass's.
    if (gpu.set_rasterization_samples != nullptr) {
        gpu.set_rasterization_samples(frame_state.command_buffer, static_cast<VkSampleCountFlagBits>(samples));
    }
    VkRenderPassBeginInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    info.renderPass = pass;
    info.framebuffer = framebuffer;
    info.renderArea = {{0, 0}, open_pass.current_extent};
    info.clearValueCount = samples > 1 ? 3 : 2;
    info.pClearValues = frame_state.deferred_clear_values.data();
    vkCmdBeginRenderPass(frame_state.command_buffer, &info, contents);
}

// llvmpipe's rectangle path needs a colour-only framebuffer of one sample,
// so only the screen's single-sample pass has the twin without depth.
bool VulkanContext::wants_colour_only_pass(std::uint64_t vertices) const {
    if (!frame_state.recording || !frame_state.pass_open || open_pass.offscreen_active ||
        open_pass.current_samples != 1 || fixed_passes.swapchain_colour_pass == VK_NULL_HANDLE) {
        return false;
    }
    return frame_state.colour_only_open || (frame_state.pass_begin_deferred && frame_state.deferred_clear) ||
           vertices >= colour_only_switch_vertices;
}

void VulkanContext::record_colour_only_begin() {
    if (frame_state.colour_only_open || !frame_state.recording || !frame_state.pass_open) return;
    std::string ignored; // a flush never fails
    flush_pending_draws(ignored);
    if (!frame_state.pass_begin_deferred) {
        // The pass with depth stores its depth for the next one.
        vkCmdEndRenderPass(frame_state.command_buffer);
        frame_state.deferred_clear = false;
    }
    begin_pass(frame_state.deferred_clear ? fixed_passes.swapchain_colour_pass
                                          : fixed_passes.swapchain_colour_resume_pass,
               chain.screen_colour_framebuffer, 1);
    // Whatever pass follows loads the colour drawn here.
    open_pass.current_pass = open_pass.current_resume_pass;
    frame_state.pass_begin_deferred = false;
    frame_state.colour_only_open = true;
    forget_mesh_bindings();
}

int VulkanContext::clamp_msaa_samples(int requested) const {
    if (requested <= 1 || gpu.physical_device == VK_NULL_HANDLE) return 1;
    return clamp_samples_to_mask(requested,
                                 gpu.limits.framebufferColorSampleCounts & gpu.limits.framebufferDepthSampleCounts);
}

bool VulkanContext::ensure_multisample_passes(int samples, std::string& error) {
    if (fixed_passes.multisample_passes.contains(samples)) return true;
    MultisamplePasses pair;
    pair.pass = create_pass(samples, false);
    if (pair.pass == VK_NULL_HANDLE) {
        error = "Unable to create Vulkan multisample render pass.";
        return false;
    }
    pair.resume_pass = create_pass(samples, true);
    if (pair.resume_pass == VK_NULL_HANDLE) {
        vkDestroyRenderPass(gpu.device, pair.pass, nullptr);
        error = "Unable to create Vulkan multisample resume render pass.";
        return false;
    }
    fixed_passes.multisample_passes[samples] = pair;
    return true;
}

bool VulkanContext::create_render_target_framebuffer(const VulkanImage& colour, const VulkanImage& depth, int width,
                                                     int height, VkFramebuffer& out, std::string& error,
                                                     const VulkanImage* msaa_colour, int samples) {
    out = VK_NULL_HANDLE;
    if (fixed_passes.swapchain_pass == VK_NULL_HANDLE || colour.view == VK_NULL_HANDLE ||
        depth.view == VK_NULL_HANDLE) {
        error = "Vulkan render-target framebuffer requires an active render pass and image view.";
        return false;
    }
    std::vector<VkImageView> views = {colour.view, depth.view};
    VkRenderPass pass = fixed_passes.offscreen_pass;
    if (samples > 1 && msaa_colour != nullptr) {
        if (!ensure_multisample_passes(samples, error)) return false;
        pass = fixed_passes.multisample_passes[samples].pass;
        views = {msaa_colour->view, depth.view, colour.view};
    }
    if (!make_framebuffer(pass, views, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), out)) {
        error = "Unable to create Vulkan render-target framebuffer.";
        return false;
    }
    return true;
}

bool VulkanContext::make_framebuffer(VkRenderPass pass, std::span<const VkImageView> views, std::uint32_t width,
                                     std::uint32_t height, VkFramebuffer& out) {
    VkFramebufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    info.renderPass = pass;
    info.attachmentCount = static_cast<std::uint32_t>(views.size());
    info.pAttachments = views.data();
    info.width = width;
    info.height = height;
    info.layers = 1;
    if (vkCreateFramebuffer(gpu.device, &info, nullptr, &out) == VK_SUCCESS) return true;
    out = VK_NULL_HANDLE;
    return false;
}

void VulkanContext::destroy_framebuffer(VkFramebuffer& framebuffer) {
    if (gpu.device != VK_NULL_HANDLE && framebuffer != VK_NULL_HANDLE)
        vkDestroyFramebuffer(gpu.device, framebuffer, nullptr);
    framebuffer = VK_NULL_HANDLE;
}

bool VulkanContext::begin_offscreen_render_pass(VkFramebuffer framebuffer, VulkanImage& colour, int width, int height,
                                                std::string& error, int samples) {
    if (!frame_state.frame_active || !frame_state.recording || framebuffer == VK_NULL_HANDLE) {
        error = "Invalid Vulkan offscreen render-pass state.";
        return false;
    }
    VkRenderPass pass = fixed_passes.offscreen_pass;
    VkRenderPass resume = fixed_passes.offscreen_resume_pass;
    if (samples > 1) {
        // Made before the current pass is left, so a failure keeps drawing
        // where it was.
        if (!ensure_multisample_passes(samples, error)) return false;
        pass = fixed_passes.multisample_passes[samples].pass;
        resume = fixed_passes.multisample_passes[samples].resume_pass;
    }
    suspend_pass();
    open_pass.pass_stack.push_back({open_pass.current_extent, open_pass.current_pass, open_pass.current_resume_pass,
                                    open_pass.current_framebuffer, open_pass.offscreen_active,
                                    open_pass.offscreen_image, open_pass.current_samples});
    const VkExtent2D target_extent{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    open_pass.current_framebuffer = framebuffer;
    open_pass.current_extent = target_extent;
    open_pass.current_samples = samples;
    open_pass.current_pass = pass;
    open_pass.current_resume_pass = resume;
    frame_state.pass_open = true;
    defer_pass_begin(true, 0.0f);
    open_pass.offscreen_active = true;
    open_pass.offscreen_image = &colour;
    colour.layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    return true;
}

bool VulkanContext::end_offscreen_render_pass(std::string& error) {
    if (!frame_state.frame_active || !frame_state.recording || !open_pass.offscreen_active ||
        open_pass.pass_stack.empty()) {
        error = "Vulkan offscreen render pass is not active.";
        return false;
    }
    suspend_pass();
    if (open_pass.offscreen_image != nullptr) {
        record_image_barrier(frame_state.command_buffer, *open_pass.offscreen_image,
                             VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
    const RenderPassState outer = open_pass.pass_stack.back();
    open_pass.pass_stack.pop_back();
    open_pass.current_framebuffer = outer.framebuffer;
    open_pass.current_samples = outer.samples;
    open_pass.current_extent = outer.extent;
    open_pass.offscreen_active = outer.offscreen;
    open_pass.offscreen_image = outer.image;
    open_pass.current_resume_pass = outer.resume_pass;
    resume_pass();
    return true;
}

bool VulkanContext::is_drawing_into(const VulkanImage& image) const {
    return frame_state.frame_active && open_pass.offscreen_active && open_pass.offscreen_image == &image;
}

bool VulkanContext::prepare_image_for_sampling(VulkanImage& image, std::string& error) {
    if (!frame_state.frame_active || !frame_state.recording || image.image == VK_NULL_HANDLE) {
        error = "Invalid Vulkan sampled-image transition state.";
        return false;
    }
    if (is_drawing_into(image)) {
        error = "Vulkan cannot sample the render target being drawn.";
        return false;
    }
    if (image.layout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) return true;
    if (frame_state.pass_begin_deferred) {
        // No pass is recorded yet: the barrier goes before its begin.
        record_image_barrier(frame_state.command_buffer, image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        return true;
    }
    suspend_pass();
    record_image_barrier(frame_state.command_buffer, image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    resume_pass();
    return true;
}

bool VulkanContext::clear_active_frame(float r, float g, float b, float a, std::string& error) {
    return clear_attachments(r, g, b, a, false, error);
}

bool VulkanContext::clear_active_frame_3d(float r, float g, float b, float a, std::string& error) {
    return clear_attachments(r, g, b, a, true, error);
}

bool VulkanContext::clear_attachments(float r, float g, float b, float a, bool depth, std::string& error) {
    flush_pending_draws(error);
    if (!frame_state.frame_active || !frame_state.recording || !frame_state.pass_open) {
        error = frame_inactive;
        return false;
    }
    if (frame_state.pass_begin_deferred && frame_state.deferred_clear) {
        // Nothing drawn yet: the pass clears as it begins (its depth to 1).
        frame_state.deferred_clear_values[0].color = {{r, g, b, a}};
        frame_state.deferred_clear_values[2].color = frame_state.deferred_clear_values[0].color;
        return true;
    }
    // The pass without depth clears its colour; its depth is cleared by the
    // next pass with depth.
    if (frame_state.colour_only_open && depth) frame_state.screen_depth_valid = false;
    if (frame_state.colour_only_open) depth = false;
    if (!frame_state.colour_only_open) record_pass_begin();
    std::array<VkClearAttachment, 2> clears{};
    clears[0].aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    clears[0].colorAttachment = 0;
    clears[0].clearValue.color = {{r, g, b, a}};
    clears[1].aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
    clears[1].clearValue.depthStencil = {1.0f, 0};
    const VkClearRect rect{{{0, 0}, open_pass.current_extent}, 0, 1};
    vkCmdClearAttachments(frame_state.command_buffer, depth ? 2 : 1, clears.data(), 1, &rect);
    return true;
}

void VulkanContext::wait_device_idle() {
    std::string ignored;
    flush_pending_draws(ignored);
    if (gpu.device != VK_NULL_HANDLE) vkDeviceWaitIdle(gpu.device);
}

} // namespace ov::detail
