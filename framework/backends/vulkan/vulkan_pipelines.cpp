// VulkanContext: SPIR-V shader modules, graphics pipelines (made from the
// pure description of vulkan_pipeline_description.h) and the recording of
// 2D vertex draws, full-target effect draws and 3D line draws. Viewport and
// scissor are dynamic, so one pipeline serves every render target of its
// sample count.

#include "backends/vulkan/vulkan_context.h"
#include "backends/vulkan/vulkan_tie_nudge.h"
#include "core/file_bytes.h"
#include "core/shader_paths.h"
#include "core/shader_source.h"
#include "core/vertex_list.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace ov::detail {
namespace {

// The first word of a SPIR-V module in the machine's own byte order. A module stored the other way
// round reads as 0x03022307 and is refused.
constexpr std::uint32_t spirv_magic = 0x07230203u;

} // namespace

// Makes clip-space y point up, as on OpenGL, by starting at the bottom edge with a negative
// height. For a target 480 high, y = -1 lands on row 480 and y = +1 on row 0. The 2D and
// full-target draws use it; record_3d_draw sets an unflipped viewport.
VkViewport flipped_viewport(VkExtent2D extent) {
    VkViewport viewport{};
    viewport.x = 0.0f;
    viewport.y = static_cast<float>(extent.height);
    viewport.width = static_cast<float>(extent.width);
    viewport.height = -static_cast<float>(extent.height);
    viewport.minDepth = 0.0f;
    viewport.maxDepth = 1.0f;
    return viewport;
}

// Makes a module from words already in memory. `out` is cleared first without destroying what it
// held, so a module still in use there must go through destroy_shader_module beforehand. On
// failure `out` is empty and `error` is set.
bool VulkanContext::create_shader_module(std::span<const std::uint32_t> words, VulkanShaderModule& out,
                                         std::string& error) {
    out = {};
    // The empty test has to come first, since words[0] does not exist in an empty span.
    if (words.empty() || words[0] != spirv_magic) {
        error = "Invalid SPIR-V shader module payload.";
        return false;
    }
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // Vulkan wants the size in bytes, not words: 5 words are 20 bytes.
    info.codeSize = words.size() * sizeof(std::uint32_t);
    info.pCode = words.data();
    // The device test comes first, so without a device the Vulkan function is not called and the
    // same error is reported.
    if (gpu.device == VK_NULL_HANDLE || vkCreateShaderModule(gpu.device, &info, nullptr, &out.module) != VK_SUCCESS) {
        out = {};
        error = "Unable to create Vulkan shader module.";
        return false;
    }
    return true;
}

// The file counterpart of create_shader_module: reads the whole file, copies it into words and
// makes the module. Each way to fail has its own message with the path in it, and all leave `out`
// empty.
bool VulkanContext::load_shader_module(const std::filesystem::path& path, VulkanShaderModule& out, std::string& error) {
    out = {};
    // Read as every shader file is: a folder, device or pipe at the path is
    // refused, not waited on, and the length is bounded.
    std::vector<std::uint8_t> bytes;
    const FileRefusal refusal = read_regular_file(path.string(), max_shader_file_bytes, bytes);
    // The commonest mistake is a missing file, so this message alone also carries the note from
    // shader_search_note.
    if (refusal == FileRefusal::cannot_open) {
        error = "Unable to open Vulkan shader: " + path.string() + shader_search_note(path);
        return false;
    }
    if (refusal == FileRefusal::cannot_read) {
        error = "Unable to read Vulkan shader: " + path.string();
        return false;
    }
    if (refusal != FileRefusal::none) {
        error = file_refusal_message(refusal, path.string(), "Vulkan shader", max_shader_file_bytes);
        return false;
    }
    // SPIR-V is a stream of 32-bit words, so a length such as 10 bytes means a cut or foreign
    // file. An empty file passes the remainder test and needs its own check.
    if (bytes.empty() || bytes.size() % sizeof(std::uint32_t) != 0) {
        error = "Invalid SPIR-V shader size: " + path.string();
        return false;
    }
    // Vulkan reads the code through a 32-bit pointer. Copying into a vector of words gives the
    // alignment that a vector of bytes does not promise.
    std::vector<std::uint32_t> words(bytes.size() / sizeof(std::uint32_t));
    std::memcpy(words.data(), bytes.data(), bytes.size());
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = bytes.size();
    info.pCode = words.data();
    if (gpu.device == VK_NULL_HANDLE || vkCreateShaderModule(gpu.device, &info, nullptr, &out.module) != VK_SUCCESS) {
        out = {};
        error = "Unable to create Vulkan shader module: " + path.string();
        return false;
    }
    return true;
}

// Clears the handle afterwards, so a second call does nothing. Pipelines already made from the
// module stay valid, as Vulkan needs it only while they are being created.
void VulkanContext::destroy_shader_module(VulkanShaderModule& module) {
    if (gpu.device != VK_NULL_HANDLE && module.module != VK_NULL_HANDLE)
        vkDestroyShaderModule(gpu.device, module.module, nullptr);
    module = {};
}

// Goes from request to description to layout to render pass to pipeline. Each step may fail, and
// whatever was made before the failure is released, so the caller gets either a complete pipeline
// or an empty `out` with `error` set. The shader modules stay the caller's.
bool VulkanContext::create_graphics_pipeline(const GraphicsPipelineRequest& request, VulkanGraphicsPipeline& out,
                                             std::string& error) {
    out = {};
    if (gpu.device == VK_NULL_HANDLE || request.vertex == VK_NULL_HANDLE || request.fragment == VK_NULL_HANDLE) {
        error = "Invalid Vulkan graphics pipeline inputs.";
        return false;
    }
    // The request is const, so the environment layout goes into a copy. It must be there before
    // the description is made, because that copies the handle into its list of set layouts.
    GraphicsPipelineRequest filled = request;
    if (request.sky || request.mesh_vertex) {
        if (!ensure_environment_block(error)) return false;
        filled.environment_layout = environment_block.environment_layout;
    }
    // The create infos below point into this object's vectors and blend state, so it must live
    // until vkCreateGraphicsPipelines returns.
    const PipelineDescription d = describe_graphics_pipeline(filled);
    VkPipelineLayoutCreateInfo layout_info{};
    layout_info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layout_info.setLayoutCount = static_cast<std::uint32_t>(d.set_layouts.size());
    layout_info.pSetLayouts = d.set_layouts.data();
    layout_info.pushConstantRangeCount = static_cast<std::uint32_t>(d.push_ranges.size());
    layout_info.pPushConstantRanges = d.push_ranges.data();
    if (vkCreatePipelineLayout(gpu.device, &layout_info, nullptr, &out.layout) != VK_SUCCESS) {
        out = {};
        error = d.layout_failure;
        return false;
    }
    // A pipeline may only be used inside a render pass compatible with the one named here. The
    // choice is also kept in `out`, so bind_2d_draw can refuse a colour-only pipeline in an
    // offscreen or multisampled pass.
    VkRenderPass pass = request.colour_only ? fixed_passes.swapchain_colour_pass : fixed_passes.swapchain_pass;
    out.colour_only = request.colour_only;
    // A multisample request replaces the pass chosen above. The passes of that sample count are
    // ensured before the lookup reads them. From here on a failure has a layout to release, hence
    // destroy_graphics_pipeline instead of a plain reset.
    if (request.samples > 1) {
        if (!ensure_multisample_passes(request.samples, error)) {
            destroy_graphics_pipeline(out);
            return false;
        }
        pass = fixed_passes.multisample_passes[request.samples].pass;
    }

    VkPipelineShaderStageCreateInfo stages[2]{};
    stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = request.vertex;
    stages[0].pName = "main";
    // Copies the structure type and the entry point name; both programs must therefore call their
    // entry point main.
    stages[1] = stages[0];
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = request.fragment;
    // Constant 0 of the fragment program: what it compiles in.
    const VkSpecializationMapEntry constant_entry{0, 0, sizeof(std::uint32_t)};
    VkSpecializationInfo constant{};
    constant.mapEntryCount = 1;
    constant.pMapEntries = &constant_entry;
    constant.dataSize = sizeof(std::uint32_t);
    // Without a value the constant is not attached and the program keeps the default compiled into
    // it. The pointer leads into the caller's request, which outlives the create call.
    if (request.fragment_constant) {
        constant.pData = &*request.fragment_constant;
        stages[1].pSpecializationInfo = &constant;
    }

    // The sky has no bindings or attributes, so both counts are zero and its vertex program must
    // work out positions by itself.
    VkPipelineVertexInputStateCreateInfo vertex_input{};
    vertex_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    vertex_input.vertexBindingDescriptionCount = static_cast<std::uint32_t>(d.bindings.size());
    vertex_input.pVertexBindingDescriptions = d.bindings.data();
    vertex_input.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(d.attributes.size());
    vertex_input.pVertexAttributeDescriptions = d.attributes.data();

    VkPipelineInputAssemblyStateCreateInfo assembly{};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = d.topology;

    // Only the counts are given. The rectangles may stay null because both states are dynamic, as
    // listed further down.
    VkPipelineViewportStateCreateInfo viewport{};
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;

    VkPipelineRasterizationStateCreateInfo raster{};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = request.cull;
    // Vulkan judges winding after the viewport is applied, so the flipped viewport turns it round
    // compared with a plain one. Changing a draw's viewport also changes which faces `cull`
    // removes.
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    // Any other width needs the wideLines device feature.
    raster.lineWidth = 1.0f;

    VkPipelineMultisampleStateCreateInfo multisample{};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    // Must agree with the sample count of the render pass chosen above.
    multisample.rasterizationSamples = d.samples;

    VkPipelineDepthStencilStateCreateInfo depth{};
    depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    depth.depthTestEnable = d.depth_test ? VK_TRUE : VK_FALSE;
    // Vulkan writes depth only while the depth test is on, so setting this alone would have no
    // effect.
    depth.depthWriteEnable = d.depth_write ? VK_TRUE : VK_FALSE;
    depth.depthCompareOp = d.depth_compare;

    VkPipelineColorBlendStateCreateInfo blend{};
    blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    // One blend state for one colour attachment; the count has to match the subpass.
    blend.attachmentCount = 1;
    blend.pAttachments = &d.blend;

    // Binding a pipeline does not set these two, so each recorder sets viewport and scissor itself
    // before drawing.
    const VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamic_states;

    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &vertex_input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = out.layout;
    info.renderPass = pass;
    info.subpass = 0;
    if (vkCreateGraphicsPipelines(gpu.device, VK_NULL_HANDLE, 1, &info, nullptr, &out.pipeline) != VK_SUCCESS) {
        // The handle is cleared first so that destroy_graphics_pipeline releases just the layout.
        out.pipeline = VK_NULL_HANDLE;
        destroy_graphics_pipeline(out);
        error = "Unable to create Vulkan graphics pipeline.";
        return false;
    }
    ++gpu.pipelines_created;
    return true;
}

// Takes finished and half-made pipelines alike, since null handles are skipped, and leaves an
// empty record that may be passed in again. It does not wait for the GPU: the caller must know
// that no submitted commands still use the pipeline.
void VulkanContext::destroy_graphics_pipeline(VulkanGraphicsPipeline& pipeline) {
    if (gpu.device != VK_NULL_HANDLE) {
        if (pipeline.pipeline != VK_NULL_HANDLE) vkDestroyPipeline(gpu.device, pipeline.pipeline, nullptr);
        if (pipeline.layout != VK_NULL_HANDLE) vkDestroyPipelineLayout(gpu.device, pipeline.layout, nullptr);
    }
    pipeline = {};
}

// The common start of record_vertex_draw and record_quad_draw: checks the state, then records the
// pipeline, viewport, scissor, projection, vertices and texture. All checks come before the first
// command, so false means nothing was recorded. It sets no message; the callers do.
bool VulkanContext::bind_2d_draw(const VulkanGraphicsPipeline& pipeline, const VulkanBuffer& vertices,
                                 VkDescriptorSet texture_set, const float* projection) {
    if (!frame_state.frame_active || !frame_state.recording || !frame_state.pass_open ||
        pipeline.pipeline == VK_NULL_HANDLE || pipeline.layout == VK_NULL_HANDLE || vertices.buffer == VK_NULL_HANDLE ||
        (pipeline.colour_only && (open_pass.offscreen_active || open_pass.current_samples != 1))) {
        return false;
    }
    // Stays ahead of the binds below, so that this draw's own state is the last one set before its
    // draw command.
    if (pipeline.colour_only) {
        record_colour_only_begin();
    } else {
        finish_mesh_run();
    }
    const VkViewport viewport = flipped_viewport(open_pass.current_extent);
    const VkRect2D whole{{0, 0}, open_pass.current_extent};
    vkCmdBindPipeline(frame_state.command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline);
    vkCmdSetViewport(frame_state.command_buffer, 0, 1, &viewport);
    // The scissor is the 2D clip when one is on, otherwise the whole target. It is set for each
    // draw, so a clip from an earlier draw does not linger.
    vkCmdSetScissor(frame_state.command_buffer, 0, 1, clip_2d.scissor_enabled ? &clip_2d.scissor : &whole);
    // A null projection pushes nothing and leaves the push constants as they are; the caller then
    // answers for what the vertex program reads. Otherwise the nudged copy is pushed, worked out
    // anew because it depends on the height of the open target.
    if (projection != nullptr) {
        const std::array<float, 16> nudged =
            tie_nudged_projection(projection, open_pass.current_extent.height, gpu.limits.subPixelPrecisionBits);
        vkCmdPushConstants(frame_state.command_buffer, pipeline.layout, VK_SHADER_STAGE_VERTEX_BIT, 0,
                           projection_push_bytes, nudged.data());
    }
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(frame_state.command_buffer, 0, 1, &vertices.buffer, &offset);
    // Bound as set 0. A null set is skipped, which suits pipelines made without a texture layout.
    if (texture_set != VK_NULL_HANDLE) {
        vkCmdBindDescriptorSets(frame_state.command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout, 0, 1,
                                &texture_set, 0, nullptr);
    }
    return true;
}

// Draws unindexed vertices in pieces. The count is tested before bind_2d_draw runs, so an empty
// draw records nothing and reports an error.
bool VulkanContext::record_vertex_draw(const VulkanGraphicsPipeline& pipeline, const VulkanBuffer& vertices,
                                       VkDescriptorSet texture_set, std::uint32_t vertex_count, const float* projection,
                                       std::string& error) {
    if (vertex_count == 0 || !bind_2d_draw(pipeline, vertices, texture_set, projection)) {
        error = "Invalid Vulkan vertex draw state.";
        return false;
    }
    // In draws lavapipe takes whole as rectangles; the piece length is a
    // multiple of every list's primitive, so none is cut.
    constexpr std::uint32_t piece = rectangle_draw_quads * quad_list_vertices;
    // With a piece of P vertices, 2P + 6 vertices become draws of P, P and 6, starting at 0, P and
    // 2P. Each draw starts its primitives afresh, so strips and fans would lose their connection
    // at a piece boundary.
    for (std::uint32_t first = 0; first < vertex_count; first += piece) {
        vkCmdDraw(frame_state.command_buffer, std::min(piece, vertex_count - first), 1, first, 0);
    }
    return true;
}

// Draws quads whose corners are stored once each, using a shared index buffer. That buffer must
// hold 16-bit indices for a full piece, or for `quad_count` quads when there are fewer.
bool VulkanContext::record_quad_draw(const VulkanGraphicsPipeline& pipeline, const VulkanBuffer& vertices,
                                     const VulkanBuffer& indices, VkDescriptorSet texture_set, std::uint32_t quad_count,
                                     const float* projection, std::string& error) {
    if (quad_count == 0 || indices.buffer == VK_NULL_HANDLE ||
        !bind_2d_draw(pipeline, vertices, texture_set, projection)) {
        error = "Invalid Vulkan quad draw state.";
        return false;
    }
    vkCmdBindIndexBuffer(frame_state.command_buffer, indices.buffer, 0, VK_INDEX_TYPE_UINT16);
    // Every draw's indices start at its first quad's corners, which the
    // vertex offset moves on to.
    constexpr std::uint32_t piece = indexed_rectangle_draw_quads;
    for (std::uint32_t first = 0; first < quad_count; first += piece) {
        const std::uint32_t drawn = std::min(piece, quad_count - first);
        break_before_quads(drawn, pipeline.pipeline);
        // The first index is 0 for each draw and the vertex offset selects the quads: the second
        // piece adds piece x quad_vertices to each index. This also lets a draw reach vertices
        // beyond 65535, the most a 16-bit index can name.
        vkCmdDrawIndexed(frame_state.command_buffer, drawn * static_cast<std::uint32_t>(quad_list_vertices), 1, 0,
                         static_cast<std::int32_t>(first * quad_vertices), 0);
    }
    return true;
}

// Records depth-tested 3D lines in one draw. It does not go through bind_2d_draw, because it needs
// the unflipped viewport, ignores the 2D clip and pushes the matrix as given, without the nudge.
// It binds no descriptor set.
bool VulkanContext::record_3d_draw(const VulkanGraphicsPipeline& pipeline, const VulkanBuffer& vertices,
                                   std::uint32_t vertex_count, const float* matrix, std::string& error) {
    if (!frame_state.frame_active || !frame_state.recording || !frame_state.pass_open ||
        pipeline.pipeline == VK_NULL_HANDLE || pipeline.layout == VK_NULL_HANDLE || vertices.buffer == VK_NULL_HANDLE ||
        matrix == nullptr || vertex_count == 0) {
        error = "Invalid Vulkan 3D draw state.";
        return false;
    }
    // Comes after the checks, so a refused draw leaves the mesh run as it was.
    finish_mesh_run();
    // The matrix maps to Vulkan's own clip space: y down, no flip.
    const VkViewport viewport{0.0f,
                              0.0f,
                              static_cast<float>(open_pass.current_extent.width),
                              static_cast<float>(open_pass.current_extent.height),
                              0.0f,
                              1.0f};
    const VkRect2D whole{{0, 0}, open_pass.current_extent};
    vkCmdBindPipeline(frame_state.command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline);
    vkCmdSetViewport(frame_state.command_buffer, 0, 1, &viewport);
    vkCmdSetScissor(frame_state.command_buffer, 0, 1, &whole);
    // Reads 64 bytes, so `matrix` must point to 16 floats.
    vkCmdPushConstants(frame_state.command_buffer, pipeline.layout, VK_SHADER_STAGE_VERTEX_BIT, 0,
                       projection_push_bytes, matrix);
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(frame_state.command_buffer, 0, 1, &vertices.buffer, &offset);
    vkCmdDraw(frame_state.command_buffer, vertex_count, 1, 0, 0);
    return true;
}

// Binds one set as set 0 for either graphics or compute, as `bind_point` says. With any null
// handle it does nothing and does not tell the caller.
void bind_storage_descriptor(VkCommandBuffer buffer, VkPipelineLayout layout, VkDescriptorSet set,
                             VkPipelineBindPoint bind_point) {
    if (buffer == VK_NULL_HANDLE || layout == VK_NULL_HANDLE || set == VK_NULL_HANDLE) return;
    vkCmdBindDescriptorSets(buffer, bind_point, layout, 0, 1, &set, 0, nullptr);
}

namespace {

// Effects, lighting and user programs cover the whole target: the 2D clip
// does not apply to them.
bool record_full_target_draw(VkCommandBuffer command_buffer, VkExtent2D extent, std::uint32_t subpixel_bits,
                             const VulkanGraphicsPipeline& pipeline, const VulkanBuffer& vertices,
                             std::span<const VkDescriptorSet> sets, std::uint32_t vertex_count, const float* projection,
                             const void* push, std::uint32_t push_bytes) {
    // The callers have already checked the frame state, the handles and the projection, which is
    // used here without a null test.
    const VkViewport viewport = flipped_viewport(extent);
    const std::array<float, 16> nudged = tie_nudged_projection(projection, extent.height, subpixel_bits);
    const VkRect2D whole{{0, 0}, extent};
    vkCmdBindPipeline(command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline);
    vkCmdSetViewport(command_buffer, 0, 1, &viewport);
    vkCmdSetScissor(command_buffer, 0, 1, &whole);
    // Sets are bound from 0 upwards in span order, so the order must match the set layouts of the
    // pipeline.
    vkCmdBindDescriptorSets(command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout, 0,
                            static_cast<std::uint32_t>(sets.size()), sets.data(), 0, nullptr);
    vkCmdPushConstants(command_buffer, pipeline.layout, VK_SHADER_STAGE_VERTEX_BIT, 0, projection_push_bytes,
                       nudged.data());
    // The fragment bytes follow the projection: 32 of them fill bytes 64 to 96. They must fit the
    // range the pipeline was made with through `fragment_push_bytes`. Zero is skipped because
    // Vulkan requires a size above zero.
    if (push_bytes != 0) {
        vkCmdPushConstants(command_buffer, pipeline.layout, VK_SHADER_STAGE_FRAGMENT_BIT, projection_push_bytes,
                           push_bytes, push);
    }
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(command_buffer, 0, 1, &vertices.buffer, &offset);
    vkCmdDraw(command_buffer, vertex_count, 1, 0, 0);
    return true;
}

// True when there is at least one set and none is null. An empty span fails as well, since Vulkan
// does not accept a bind of zero sets.
bool sets_present(std::span<const VkDescriptorSet> sets) {
    for (const VkDescriptorSet set : sets) {
        if (set == VK_NULL_HANDLE) return false;
    }
    return !sets.empty();
}

} // namespace

// Records an effect over the whole target with any number of descriptor sets. `push` may be null
// only when `push_bytes` is 0. A refused draw records nothing and sets `error`.
bool VulkanContext::record_postprocess_draw(const VulkanGraphicsPipeline& pipeline, const VulkanBuffer& vertices,
                                            std::span<const VkDescriptorSet> sets, std::uint32_t vertex_count,
                                            const float* projection, const void* push, std::uint32_t push_bytes,
                                            std::string& error) {
    if (!frame_state.frame_active || !frame_state.recording || !frame_state.pass_open ||
        pipeline.pipeline == VK_NULL_HANDLE || vertices.buffer == VK_NULL_HANDLE || !sets_present(sets) ||
        projection == nullptr || (push_bytes != 0 && push == nullptr) || vertex_count == 0) {
        error = "Invalid Vulkan post-process draw state.";
        return false;
    }
    finish_mesh_run();
    return record_full_target_draw(frame_state.command_buffer, open_pass.current_extent,
                                   gpu.limits.subPixelPrecisionBits, pipeline, vertices, sets, vertex_count, projection,
                                   push, push_bytes);
}

// Differs from record_postprocess_draw in taking exactly two sets, both required, and in needing a
// non-null `push` whatever the byte count.
bool VulkanContext::record_lighting_draw(const VulkanGraphicsPipeline& pipeline, const VulkanBuffer& vertices,
                                         VkDescriptorSet textures, VkDescriptorSet storage, std::uint32_t vertex_count,
                                         const float* projection, const void* push, std::uint32_t push_bytes,
                                         std::string& error) {
    // The order fixes the set numbers: textures are set 0 and storage is set 1, as
    // describe_graphics_pipeline lays them out.
    const VkDescriptorSet sets[] = {textures, storage};
    if (!frame_state.frame_active || !frame_state.recording || !frame_state.pass_open ||
        pipeline.pipeline == VK_NULL_HANDLE || vertices.buffer == VK_NULL_HANDLE || !sets_present(sets) ||
        projection == nullptr || push == nullptr || vertex_count == 0) {
        error = "Invalid Vulkan lighting draw state.";
        return false;
    }
    finish_mesh_run();
    return record_full_target_draw(frame_state.command_buffer, open_pass.current_extent,
                                   gpu.limits.subPixelPrecisionBits, pipeline, vertices, sets, vertex_count, projection,
                                   push, push_bytes);
}

} // namespace ov::detail
