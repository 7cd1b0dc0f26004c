/*
 * Draws the same cube sets through Vulkan on a device and window of its own, with one command
 * buffer and one fence. create() makes the window, device, swapchain, targets, pipeline, cube
 * buffers and command objects in that order, as the later ones need the earlier. draw_frame()
 * uploads the instances, acquires a swapchain image, records, submits, presents and waits on the
 * fence. That wait is what lets the next frame reset the command pool and overwrite or replace the
 * instance buffer without further synchronisation.
 */
#include "raw_vulkan_cubes.h"

#include "raw_cubes_frag.h"
#include "raw_cubes_vert.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace instanced_cubes {
namespace {

// Shared by the multisampled colour image and the resolve image, since a render pass resolve needs
// both to have the same format.
constexpr VkFormat colour_format = VK_FORMAT_R8G8B8A8_UNORM;
// Depth attachments of this format are supported by lavapipe (and most
// desktop devices); the framework picks it first too.
constexpr VkFormat depth_format = VK_FORMAT_D32_SFLOAT;
// Vulkan takes the count as an enum, so it is written out here and the assertion below stops the
// build if target_samples moves away from it.
constexpr VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_4_BIT;
static_assert(target_samples == 4);

// 64 bytes of matrix and 16 of light make 80, below the 128 bytes of push constants that every
// Vulkan device must offer, so no descriptor sets or uniform buffers are needed.
struct PushConstants {
    glm::mat4 view_projection;
    glm::vec4 light;
};

// OpenGL's clip depth (-w..w) moved to Vulkan's (0..w), as the framework does.
glm::mat4 vulkan_depth(glm::mat4 matrix) {
    // glm stores columns first, so [column][2] is the z row and [column][3] the w row. The result
    // is z' = (z + w) / 2: with w = 2, a z of -2, 0 or 2 becomes 0, 1 or 2.
    for (int column = 0; column < 4; ++column) {
        matrix[column][2] = 0.5f * (matrix[column][2] + matrix[column][3]);
    }
    return matrix;
}

// The size is in bytes although the code is passed as 32-bit words. Returns a null handle on
// failure, which create_pipeline() tests before it builds the pipeline.
VkShaderModule shader_module(VkDevice device, const std::uint32_t* words, std::size_t bytes) {
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = bytes;
    info.pCode = words;
    VkShaderModule module = VK_NULL_HANDLE;
    return vk_ok(vkCreateShaderModule(device, &info, nullptr, &module), "vkCreateShaderModule") ? module
                                                                                                : VK_NULL_HANDLE;
}

} // namespace

// Also runs after a create() that failed part of the way, so each handle is tested before it is
// destroyed, and without a device there is nothing to release. The wait comes first because
// objects still in use by the queue must not be destroyed. Destroying the pool frees commands_
// with it, and the framebuffer goes before the images whose views it refers to.
RawVulkanCubes::~RawVulkanCubes() {
    const VkDevice device = gpu_.device();
    if (device == VK_NULL_HANDLE) return;
    vkDeviceWaitIdle(device);
    if (done_ != VK_NULL_HANDLE) vkDestroyFence(device, done_, nullptr);
    if (pool_ != VK_NULL_HANDLE) vkDestroyCommandPool(device, pool_, nullptr);
    for (RawBuffer* buffer : {&instances_, &indices_, &vertices_}) gpu_.destroy(*buffer);
    if (pipeline_ != VK_NULL_HANDLE) vkDestroyPipeline(device, pipeline_, nullptr);
    if (layout_ != VK_NULL_HANDLE) vkDestroyPipelineLayout(device, layout_, nullptr);
    if (framebuffer_ != VK_NULL_HANDLE) vkDestroyFramebuffer(device, framebuffer_, nullptr);
    if (render_pass_ != VK_NULL_HANDLE) vkDestroyRenderPass(device, render_pass_, nullptr);
    for (RawImage* image : {&resolve_, &depth_, &colour_}) gpu_.destroy(*image);
}

// Returns false at the first step that fails and leaves what was already made to the destructor.
// The object must not be drawn with unless this returned true.
bool RawVulkanCubes::create(const CubeGeometry& cube, bool vsync) {
    // SDL can only create a Vulkan surface for a window that was opened with the Vulkan flag.
    window_.reset(SDL_CreateWindow("instanced_cubes raw Vulkan", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                   target_width, target_height, SDL_WINDOW_VULKAN));
    if (!window_) {
        std::fprintf(stderr, "raw Vulkan window: %s\n", SDL_GetError());
        return false;
    }
    // The chain stops at the first failure, and its order matters: the swapchain and the targets
    // need the device, and the pipeline needs the render pass that create_targets() makes.
    if (cube.indices.empty() || !gpu_.create(window_.get()) || !swapchain_.create(gpu_, vsync) || !create_targets() ||
        !create_pipeline()) {
        return false;
    }
    const VkDeviceSize vertex_bytes = cube.vertices.size() * sizeof(ov::Vertex3D);
    const VkDeviceSize index_bytes = cube.indices.size() * sizeof(std::uint32_t);
    if (!gpu_.create_host_buffer(vertex_bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, vertices_) ||
        !gpu_.create_host_buffer(index_bytes, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, indices_)) {
        return false;
    }
    // The cube never changes, so its vertices and indices are written once here and only the
    // instances are copied per frame.
    std::memcpy(vertices_.mapped, cube.vertices.data(), vertex_bytes);
    std::memcpy(indices_.mapped, cube.indices.data(), index_bytes);
    index_count_ = static_cast<std::uint32_t>(cube.indices.size());

    VkCommandPoolCreateInfo pool_info{};

    pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // The commands are recorded anew each frame, which the transient flag announces. Without the
    // flag for resetting single command buffers, commands_ can only be reused through the reset of
    // the whole pool in draw_frame().
    pool_info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    pool_info.queueFamilyIndex = gpu_.queue_family();
    if (!vk_ok(vkCreateCommandPool(gpu_.device(), &pool_info, nullptr, &pool_), "vkCreateCommandPool")) return false;
    VkCommandBufferAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocate.commandPool = pool_;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    // Created unsignalled, because the first draw_frame() hands it straight to vkQueueSubmit,
    // which requires an unsignalled fence.
    VkFenceCreateInfo fence{};
    fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    return vk_ok(vkAllocateCommandBuffers(gpu_.device(), &allocate, &commands_), "vkAllocateCommandBuffers") &&
           vk_ok(vkCreateFence(gpu_.device(), &fence, nullptr, &done_), "vkCreateFence");
}

// Makes the three images, the render pass that clears, draws and resolves, and the framebuffer
// joining them. The order colour, depth, resolve is the attachment numbering, which the
// references, the views and the clear values in record() all follow.
bool RawVulkanCubes::create_targets() {
    constexpr auto width = static_cast<std::uint32_t>(target_width);
    constexpr auto height = static_cast<std::uint32_t>(target_height);
    // The transient usage fits images whose contents are never loaded or stored, and lets a driver
    // avoid backing them with real memory. The resolve image has to outlive the pass, so it gets
    // the sampled usage instead.
    if (!gpu_.create_image(colour_format, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT,
                           samples, VK_IMAGE_ASPECT_COLOR_BIT, width, height, colour_) ||
        !gpu_.create_image(depth_format,
                           VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT,
                           samples, VK_IMAGE_ASPECT_DEPTH_BIT, width, height, depth_) ||
        !gpu_.create_image(colour_format, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                           VK_SAMPLE_COUNT_1_BIT, VK_IMAGE_ASPECT_COLOR_BIT, width, height, resolve_)) {
        return false;
    }

    // Multisampled colour and depth live only inside the pass; the resolve
    // is left ready to be sampled, as a 3D surface's texture would be.
    std::array<VkAttachmentDescription, 3> attachments{};
    attachments[0].format = colour_format;
    attachments[0].samples = samples;
    attachments[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    attachments[0].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // An undefined initial layout lets the old contents be discarded, which is fine as the
    // attachment is cleared. It also spares tracking the layout the previous frame left.
    attachments[0].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachments[0].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    // Depth takes over the clear on load, the discarded store and the undefined initial layout
    // from colour; only the format and final layout differ.
    attachments[1] = attachments[0];
    attachments[1].format = depth_format;
    attachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    attachments[2] = attachments[0];
    attachments[2].samples = VK_SAMPLE_COUNT_1_BIT;
    // The resolve overwrites the whole render area, so neither loading nor clearing the old
    // contents is of use.
    attachments[2].loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[2].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachments[2].finalLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;

    const VkAttachmentReference colour_ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    const VkAttachmentReference depth_ref{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    const VkAttachmentReference resolve_ref{2, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &colour_ref;
    // Holds one entry per colour attachment, so its length is given by colorAttachmentCount. The
    // resolve happens at the end of the subpass without a separate command.
    subpass.pResolveAttachments = &resolve_ref;
    subpass.pDepthStencilAttachment = &depth_ref;

    // The previous frame's sampling of the resolve and its attachment writes
    // come before this frame's; this frame's resolve before any later read.
    std::array<VkSubpassDependency, 2> dependencies{};
    // The fragment shader stage has no matching access bit: a write after a read only needs the
    // read to have finished, not a memory flush. Late tests are where the old depth writes end,
    // and early tests are where the new depth clear begins.
    dependencies[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    dependencies[0].dstSubpass = 0;
    dependencies[0].srcStageMask = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                                   VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                                   VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
    dependencies[0].dstStageMask =
        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT;
    dependencies[0].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    dependencies[0].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    // Makes the resolved colour available and visible to fragment shader reads in later commands,
    // along with the change to the read-only layout.
    dependencies[1].srcSubpass = 0;
    dependencies[1].dstSubpass = VK_SUBPASS_EXTERNAL;
    dependencies[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependencies[1].dstStageMask = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    dependencies[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    dependencies[1].dstAccessMask = VK_ACCESS_SHADER_READ_BIT;

    VkRenderPassCreateInfo pass{};

    pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    pass.attachmentCount = static_cast<std::uint32_t>(attachments.size());
    pass.pAttachments = attachments.data();
    pass.subpassCount = 1;
    pass.pSubpasses = &subpass;
    pass.dependencyCount = static_cast<std::uint32_t>(dependencies.size());
    pass.pDependencies = dependencies.data();
    if (!vk_ok(vkCreateRenderPass(gpu_.device(), &pass, nullptr, &render_pass_), "vkCreateRenderPass")) return false;

    // Must stay in the order of the attachments array, since the framebuffer matches views to
    // attachments by index alone.
    const std::array<VkImageView, 3> views{colour_.view, depth_.view, resolve_.view};
    VkFramebufferCreateInfo framebuffer{};
    framebuffer.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    framebuffer.renderPass = render_pass_;
    framebuffer.attachmentCount = static_cast<std::uint32_t>(views.size());
    framebuffer.pAttachments = views.data();
    framebuffer.width = width;
    framebuffer.height = height;
    framebuffer.layers = 1;
    return vk_ok(vkCreateFramebuffer(gpu_.device(), &framebuffer, nullptr, &framebuffer_), "vkCreateFramebuffer");
}

// Builds the one pipeline used by record(). No dynamic state is declared, so the viewport and
// scissor are fixed at the target's size, and a change of size means a new pipeline. It needs
// render_pass_ to exist already.
bool RawVulkanCubes::create_pipeline() {
    const VkDevice device = gpu_.device();
    // Both stages share a single range, so vkCmdPushConstants in record() has to name both stages
    // as well.
    const VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(PushConstants)};
    VkPipelineLayoutCreateInfo layout{};
    layout.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layout.pushConstantRangeCount = 1;
    layout.pPushConstantRanges = &push;
    if (!vk_ok(vkCreatePipelineLayout(device, &layout, nullptr, &layout_), "vkCreatePipelineLayout")) return false;

    const VkShaderModule vertex = shader_module(device, raw_cubes_vert, sizeof raw_cubes_vert);
    const VkShaderModule fragment = shader_module(device, raw_cubes_frag, sizeof raw_cubes_frag);
    std::array<VkPipelineShaderStageCreateInfo, 2> stages{};
    stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = vertex;
    stages[0].pName = "main";
    // The copy keeps the structure type and the entry point name, leaving only the stage and
    // module to change.
    stages[1] = stages[0];
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = fragment;

    // Binding 0 steps per vertex and binding 1 per instance; record() binds the buffers in this
    // same order.
    const std::array<VkVertexInputBindingDescription, 2> bindings{{
        {0, sizeof(ov::Vertex3D), VK_VERTEX_INPUT_RATE_VERTEX},
        {1, sizeof(ov::detail::InstanceGpu), VK_VERTEX_INPUT_RATE_INSTANCE},
    }};
    constexpr auto column_bytes = static_cast<std::uint32_t>(sizeof(glm::vec4));
    // The fields are location, binding, format and offset. The model matrix takes locations 2 to
    // 5, one per column, so its last column is at byte 48, and the colour follows at 6. These
    // differ from the OpenGL program's locations, 6 to 10.
    const std::array<VkVertexInputAttributeDescription, 7> attributes{{
        {0, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(ov::Vertex3D, position)},
        {1, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(ov::Vertex3D, normal)},
        {2, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 0},
        {3, 1, VK_FORMAT_R32G32B32A32_SFLOAT, column_bytes},
        {4, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 2 * column_bytes},
        {5, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 3 * column_bytes},
        {6, 1, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(ov::detail::InstanceGpu, colour)},
    }};
    VkPipelineVertexInputStateCreateInfo input{};
    input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    input.vertexBindingDescriptionCount = static_cast<std::uint32_t>(bindings.size());
    input.pVertexBindingDescriptions = bindings.data();
    input.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
    input.pVertexAttributeDescriptions = attributes.data();
    VkPipelineInputAssemblyStateCreateInfo assembly{};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;

    // A negative height keeps OpenGL's y up, and with it the winding of
    // front faces.
    const VkViewport viewport{0.0f,
                              static_cast<float>(target_height),
                              static_cast<float>(target_width),
                              -static_cast<float>(target_height),
                              0.0f,
                              1.0f};
    // The scissor remains in ordinary pixels from the top left. Only the viewport is flipped: a
    // normalised y of 1 lands at 720 - 360 - 360 = 0, the top edge, and -1 at 720, the bottom
    // edge.
    const VkRect2D scissor{{0, 0}, {target_width, target_height}};
    VkPipelineViewportStateCreateInfo viewports{};
    viewports.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    viewports.viewportCount = 1;
    viewports.pViewports = &viewport;
    viewports.scissorCount = 1;
    viewports.pScissors = &scissor;
    VkPipelineRasterizationStateCreateInfo raster{};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    // Culling back faces with counter-clockwise fronts equals OpenGL's defaults, which the OpenGL
    // program relies on when it merely enables culling.
    raster.cullMode = VK_CULL_MODE_BACK_BIT;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    // Has to equal the sample count of the colour and depth attachments in the subpass.
    multisample.rasterizationSamples = samples;
    VkPipelineDepthStencilStateCreateInfo depth{};
    depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    depth.depthTestEnable = VK_TRUE;
    depth.depthWriteEnable = VK_TRUE;
    // Same comparison as OpenGL's default. Depth is cleared to 1, so a fragment at exactly 1 is
    // not drawn.
    depth.depthCompareOp = VK_COMPARE_OP_LESS;
    VkPipelineColorBlendAttachmentState blend_attachment{};
    // A zeroed mask would write no channel at all, so it must be set even though blending stays
    // off.
    blend_attachment.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo blend{};
    blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    blend.attachmentCount = 1;
    blend.pAttachments = &blend_attachment;

    VkGraphicsPipelineCreateInfo info{};

    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.stageCount = static_cast<std::uint32_t>(stages.size());
    info.pStages = stages.data();
    info.pVertexInputState = &input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewports;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blend;
    info.layout = layout_;
    info.renderPass = render_pass_;
    // The pipeline is attempted only when both modules exist; if one failed, shader_module() has
    // already gone through vk_ok with the error.
    const bool made = vertex != VK_NULL_HANDLE && fragment != VK_NULL_HANDLE &&
                      vk_ok(vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline_),
                            "vkCreateGraphicsPipelines");
    // A finished pipeline no longer needs its modules, so they are released on success and failure
    // alike. Destroying a null handle is allowed, which covers a module that was never made.
    vkDestroyShaderModule(device, fragment, nullptr);
    vkDestroyShaderModule(device, vertex, nullptr);
    return made;
}

// Makes sure instances_ can hold the set, then copies it in. The buffer only ever grows: sets of
// 1000, 10000 and 50000 instances allocate once each, and a later set of 1000 reuses the largest
// buffer.
bool RawVulkanCubes::upload_instances(const CubeSet& set) {
    if (set.gpu.size() > instance_capacity_) {
        // The last frame's fence was waited on, so the old buffer is idle.
        gpu_.destroy(instances_);
        // Cleared before the new buffer is attempted, so that after a failure the next call
        // allocates again instead of copying into a buffer that is gone.
        instance_capacity_ = 0;
        if (!gpu_.create_host_buffer(set.gpu.size() * sizeof(ov::detail::InstanceGpu),
                                     VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, instances_)) {
            return false;
        }
        // Counted in instances, not bytes, to match the comparison above.
        instance_capacity_ = set.gpu.size();
    }
    std::memcpy(instances_.mapped, set.gpu.data(), set.gpu.size() * sizeof(ov::detail::InstanceGpu));
    return true;
}

// Writes the whole frame into a command buffer that has already been begun: the cubes inside the
// render pass, then the swapchain's part after it. Ending and submitting are left to draw_frame().
void RawVulkanCubes::record(VkCommandBuffer commands, std::uint32_t instance_count) {
    // Indexed by attachment. The third entry goes unused, because the resolve attachment does not
    // load with a clear.
    std::array<VkClearValue, 3> clears{};
    clears[0].color = {{0.0f, 0.0f, 0.0f, 1.0f}};
    clears[1].depthStencil = {1.0f, 0};
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = render_pass_;
    begin.framebuffer = framebuffer_;
    begin.renderArea = {{0, 0}, {target_width, target_height}};
    begin.clearValueCount = static_cast<std::uint32_t>(clears.size());
    begin.pClearValues = clears.data();
    vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_);
    const PushConstants push{vulkan_depth(view_projection()), light_vector()};
    vkCmdPushConstants(commands, layout_, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof push,
                       &push);
    // Bound afresh on each recording, which matters for instances_: upload_instances() may have
    // replaced the buffer since the last frame.
    const std::array<VkBuffer, 2> buffers{vertices_.buffer, instances_.buffer};
    const std::array<VkDeviceSize, 2> offsets{0, 0};
    vkCmdBindVertexBuffers(commands, 0, 2, buffers.data(), offsets.data());
    vkCmdBindIndexBuffer(commands, indices_.buffer, 0, VK_INDEX_TYPE_UINT32);
    vkCmdDrawIndexed(commands, index_count_, instance_count, 0, 0, 0);
    vkCmdEndRenderPass(commands);
    // Comes after the pass has ended and goes into the same command buffer, so one submission and
    // one fence cover both. The resolved image is not passed on.
    swapchain_.record_clear(commands);
}

// Draws one frame and returns once the device has finished it; false means some step failed and
// the rest was skipped. An empty set is refused at the start, as Vulkan allows no buffer of size
// zero. The upload precedes the acquire, so a failed allocation does not leave a swapchain image
// acquired.
bool RawVulkanCubes::draw_frame(const CubeSet& set) {
    if (set.gpu.empty() || !upload_instances(set) || !swapchain_.acquire()) return false;
    const VkDevice device = gpu_.device();
    // Returns commands_ to its initial state for recording. This is valid only because the
    // previous frame waited for its fence, as a pool must not be reset while its commands are
    // pending.
    if (!vk_ok(vkResetCommandPool(device, pool_, 0), "vkResetCommandPool")) return false;
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (!vk_ok(vkBeginCommandBuffer(commands_, &begin), "vkBeginCommandBuffer")) return false;
    record(commands_, static_cast<std::uint32_t>(set.gpu.size()));
    if (!vk_ok(vkEndCommandBuffer(commands_), "vkEndCommandBuffer")) return false;

    VkSubmitInfo submit{};

    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    const VkSemaphore image_ready = swapchain_.image_ready();
    const VkSemaphore rendered = swapchain_.rendered();
    // Only colour output waits for the swapchain image; vertex work may start before the image is
    // ready.
    const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &image_ready;
    submit.pWaitDstStageMask = &wait_stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands_;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &rendered;
    // The wait follows the present, so the frame's time takes in the device's work as well as the
    // present call. The fence is then reset, since the next submission needs it unsignalled.
    return vk_ok(vkQueueSubmit(gpu_.queue(), 1, &submit, done_), "vkQueueSubmit") && swapchain_.present() &&
           vk_ok(vkWaitForFences(device, 1, &done_, VK_TRUE, UINT64_MAX), "vkWaitForFences") &&
           vk_ok(vkResetFences(device, 1, &done_), "vkResetFences");
}

} // namespace instanced_cubes
