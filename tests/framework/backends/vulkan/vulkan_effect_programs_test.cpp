// The built-in effect programs run on lavapipe through pipelines made the way
// the renderer makes them (the layouts and push ranges of
// vulkan_effect_layouts.h): light-cull's tile lists against a direct count,
// the lighting pass, effects that must leave the picture upright and
// unchanged at neutral settings, and the bloom blur and composite against
// the OpenGL programs' arithmetic. Draws are recorded straight into a render
// target's open pass; the validation layer watches every step.

#include "vulkan_test_fixture.h"

#include "backends/vulkan/vulkan_effect_layouts.h"
#include "core/shader_paths.h"
#include "draw2d/gl2d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

namespace ov::test {
namespace {

using detail::EffectProgram;

// The target size suits the tests' numbers: 64 x 48 divides into 4 x 3 tiles of 16 pixels, and the
// colour ramps of pattern_pixels stay within a byte at this size. The tests also read fixed pixels
// such as (0, 47) and (50, 5), so a smaller area would put those outside the picture.
constexpr int area_width = 64;
constexpr int area_height = 48;

// Looks the name up among the fragment programs first and then among the compute programs, so
// callers need not say which stage they want; light-cull is the one fetched here that runs as
// compute. An unknown name is recorded as a failure under that name.
const EffectProgram& program_named(const char* name) {
    const EffectProgram* program = detail::find_effect_program(name, detail::EffectStage::fragment);
    if (!program) program = detail::find_effect_program(name, detail::EffectStage::compute);
    EXPECT_NE(program, nullptr) << name;
    return *program;
}

// A parameter block: the program's defaults with some values replaced.
struct BlockValue {
    const char* name;
    // Part of the lookup key together with the name, and it also decides whether the values are
    // stored as integers or as floats.
    detail::EffectSetter setter;
    std::vector<float> floats; // or, for the int setters, the ints as floats
};

// Starts from the program's defaults, so a test names just the parameters it cares about. Each
// value is looked up by name and setter, packed into 4-byte elements and stored at the place the
// parameter describes. A name that isn't found fails the test and is skipped, and the remaining
// values are still stored.
detail::EffectBlock block_for(const EffectProgram& program, const std::vector<BlockValue>& values) {
    detail::EffectBlock block = detail::default_effect_block(program);
    for (const BlockValue& value : values) {
        const detail::EffectParameter* parameter = detail::find_effect_parameter(program, value.name, value.setter);
        EXPECT_NE(parameter, nullptr) << program.name << " " << value.name;
        if (!parameter) continue;
        std::vector<std::byte> bytes(value.floats.size() * 4);
        const bool integer = value.setter == detail::EffectSetter::int1 || value.setter == detail::EffectSetter::int2;
        for (std::size_t i = 0; i < value.floats.size(); ++i) {
            // The int setters need the bit pattern of an integer, not of a float, so the value is
            // converted before its bytes are copied: a tileCount given as {4.0f, 3.0f} is stored
            // as the int32 values 4 and 3. The conversion drops any fraction.
            const std::int32_t as_int = static_cast<std::int32_t>(value.floats[i]);
            std::memcpy(bytes.data() + i * 4, integer ? static_cast<const void*>(&as_int) : &value.floats[i], 4);
        }
        EXPECT_TRUE(detail::store_effect_parameter(*parameter, block, bytes));
    }
    return block;
}

// Red climbs by 4 for each column and green by 5 for each row, while blue switches between 20 and
// 220 in an 8-pixel checkerboard. At 64 x 48 the ramps end at 252 and 235; a picture wider than 64
// or taller than 52 would wrap the byte and repeat colours.
std::vector<std::uint8_t> pattern_pixels(int width, int height) {
    // Every row and column different, so a mirrored or shifted picture shows.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 4);
            p[1] = static_cast<std::uint8_t>(y * 5);
            p[2] = static_cast<std::uint8_t>(((x / 8 + y / 8) % 2) * 200 + 20);
            p[3] = 255;
        }
    }
    return rgba;
}

// Holds what the renderer would otherwise supply: set layouts, a descriptor pool, the shared
// vertex shader and the pipelines. A drawing test uploads textures with sampled(), binds them with
// image_set(), fills a block with block_for() and passes these to draw(), which returns the
// pixels. Lighting needs cull_lights() first, because it reads the buffers culling fills. The
// helpers register what they create in the deques, and TearDown releases it, so tests free nothing
// themselves.
class VulkanEffectPrograms : public VulkanRendererTest {
protected:
    // An image with the sampler it is read through. They are kept together because a combined
    // image sampler descriptor needs both, and TearDown destroys them as a pair.
    struct Sampled {
        detail::VulkanImage image;
        detail::VulkanSampler sampler;
    };

    void SetUp() override {
        VulkanRendererTest::SetUp();
        // A fatal failure in the base SetUp returns from that function only, so it has to be
        // checked here before the context is used.
        if (HasFatalFailure()) return;
        std::string error;
        ASSERT_TRUE(context().create_texture_descriptor_layout(texture_layout, error)) << error;
        ASSERT_TRUE(context().create_lighting_descriptor_layout(lighting_layout, error)) << error;
        ASSERT_TRUE(context().create_storage_descriptor_layout(storage_layout, error)) << error;
        ASSERT_TRUE(context().create_descriptor_pool(pool, error)) << error;
        // The composite program reads two textures, the source at binding 0 and the glow at
        // binding 1, so its layout is built here by hand with two sampler bindings.
        composite_layout.layout = sampler_layout(2);
        ASSERT_TRUE(load("vulkan/vulkan_fullscreen.vert.spv", fullscreen));
    }

    void TearDown() override {
        // Everything below needs the context and its device, so nothing is destroyed when no
        // renderer exists.
        if (renderer) {
            // Vulkan forbids destroying objects that submitted work still uses, so the device must
            // be idle before the first destroy call.
            context().wait_device_idle();
            for (auto& pipeline : pipelines) context().destroy_graphics_pipeline(pipeline);
            for (auto& module : modules) context().destroy_shader_module(module);
            for (auto& buffer : buffers) context().destroy_buffer(buffer);
            for (auto& sampled : images) {
                context().destroy_sampler(sampled.sampler);
                context().destroy_image(sampled.image);
            }
            // The compute pipeline is built by the first cull(), so tests that never cull leave
            // both handles null. The two checks are separate because cull() can fail after making
            // the layout but before making the pipeline.
            if (compute.pipeline) vkDestroyPipeline(gpu().device, compute.pipeline, nullptr);
            if (compute.layout) vkDestroyPipelineLayout(gpu().device, compute.layout, nullptr);
            context().destroy_shader_module(fullscreen);
            // Destroying the pool also frees the descriptor sets allocated from it, which is why
            // the sets are neither tracked nor freed one by one.
            context().destroy_descriptor_pool(pool);
            context().destroy_descriptor_set_layout(composite_layout);
            context().destroy_storage_descriptor_layout(storage_layout);
            context().destroy_descriptor_set_layout(lighting_layout);
            context().destroy_descriptor_set_layout(texture_layout);
        }
        // The base class comes last, since the objects above have to be destroyed while the device
        // still exists.
        VulkanRendererTest::TearDown();
    }

    // Finds the shader root that belongs to this relative path and loads the module from there. A
    // failure is both recorded and returned, so callers can wrap the call in ASSERT_TRUE to stop
    // or in EXPECT_TRUE to carry on.
    bool load(std::string_view relative, detail::VulkanShaderModule& out) {
        const std::filesystem::path file(relative);
        std::string error;
        const bool loaded = context().load_shader_module(detail::find_shader_root(file) / file, out, error);
        EXPECT_TRUE(loaded) << error;
        return loaded;
    }

    // Makes a set layout with one combined image sampler at each binding from 0 to count - 1,
    // visible to the fragment stage. The caller owns the result; the one made in SetUp is
    // destroyed in TearDown through composite_layout.
    VkDescriptorSetLayout sampler_layout(std::uint32_t count) {
        std::vector<VkDescriptorSetLayoutBinding> bindings(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            bindings[i].binding = i;
            bindings[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
            bindings[i].descriptorCount = 1;
            bindings[i].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
        }
        VkDescriptorSetLayoutCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
        info.bindingCount = count;
        info.pBindings = bindings.data();
        VkDescriptorSetLayout layout = VK_NULL_HANDLE;
        EXPECT_EQ(vkCreateDescriptorSetLayout(gpu().device, &info, nullptr, &layout), VK_SUCCESS);
        return layout;
    }

    // The program's pipeline as the renderer's table makes it.
    const detail::VulkanGraphicsPipeline& pipeline_for(const EffectProgram& program) {
        // Each call loads the fragment shader and builds a pipeline afresh, without a cache, so
        // several draws with one program leave several pipelines in the deque until TearDown.
        detail::VulkanShaderModule& fragment = modules.emplace_back();
        EXPECT_TRUE(load(program.file, fragment));
        detail::GraphicsPipelineRequest request;
        request.vertex = fullscreen.module;
        request.fragment = fragment.module;
        request.fragment_push_bytes = program.push_size;
        request.topology = 4; // triangle fan
        request.premultiplied_source = program.premultiplied_source;
        // The kind of descriptors a program declares picks the set layout, and the sets given to
        // draw() must match it. Lighting is the case with two sets, the textures as set 0 and the
        // storage buffers as set 1, which is the order its test passes them in.
        switch (program.descriptors) {
        case detail::EffectDescriptors::batch_texture:
            request.set_layout = texture_layout.layout;
            break;
        case detail::EffectDescriptors::composite:
            request.set_layout = composite_layout.layout;
            break;
        case detail::EffectDescriptors::lighting:
            request.set_layout = lighting_layout.layout;
            request.storage_layout = storage_layout.layout;
            break;
        case detail::EffectDescriptors::storage:
            // Compute programs have no graphics pipeline; light-cull runs through cull() instead.
            ADD_FAILURE() << "compute program";
            break;
        }
        detail::VulkanGraphicsPipeline& pipeline = pipelines.emplace_back();
        std::string error;
        EXPECT_TRUE(context().create_graphics_pipeline(request, pipeline, error)) << program.name << ": " << error;
        return pipeline;
    }

    Sampled& sampled(int width, int height, const std::vector<std::uint8_t>& rgba,
                     detail::TextureFilter filter = detail::TextureFilter::Nearest) {
        // The entry is placed in the deque before it is filled, so TearDown also sees an image
        // whose later steps failed. With the default nearest filter, a fragment that samples at a
        // texel centre gets that texel's value unblended, which the pixel comparisons count on.
        Sampled& out = images.emplace_back();
        std::string error;
        EXPECT_TRUE(context().create_image(width, height, VK_FORMAT_R8G8B8A8_UNORM,
                                           VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                               VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                           out.image, error))
            << error;
        EXPECT_TRUE(context().upload_image_rgba(out.image, width, height, rgba.data(), error)) << error;
        EXPECT_TRUE(context().create_sampler(filter, out.sampler, error, 1.0f, false)) << error;
        return out;
    }

    // Makes a buffer the CPU can write and read directly. The vertex usage is there because draw()
    // keeps its quad in one of these too. When data is given it must hold at least `bytes` bytes;
    // without it the buffer starts as zeros, so nothing undefined is read where a shader leaves a
    // gap.
    detail::VulkanBuffer& storage_buffer(std::uint64_t bytes, const void* data = nullptr) {
        detail::VulkanBuffer& buffer = buffers.emplace_back();
        std::string error;
        EXPECT_TRUE(context().create_buffer(
            bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, buffer, error))
            << error;
        // The zeros are allocated even when data is given, which costs little at these sizes.
        const std::vector<std::uint8_t> zeros(bytes);
        EXPECT_TRUE(context().upload_buffer(buffer, data ? data : zeros.data(), bytes, error)) << error;
        return buffer;
    }

    // Takes one set from the first pool created in SetUp. Sets are not reused or returned, so the
    // number a single test allocates has to fit in that pool.
    VkDescriptorSet allocate(VkDescriptorSetLayout layout) {
        VkDescriptorSetAllocateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        info.descriptorPool = pool.pools.front().pool;
        info.descriptorSetCount = 1;
        info.pSetLayouts = &layout;
        VkDescriptorSet set = VK_NULL_HANDLE;
        EXPECT_EQ(vkAllocateDescriptorSets(gpu().device, &info, &set), VK_SUCCESS);
        return set;
    }

    // One set of images at bindings 0, 1, ... (an array binding takes the
    // next `count` images).
    VkDescriptorSet image_set(VkDescriptorSetLayout layout, const std::vector<const Sampled*>& at_binding,
                              const std::vector<std::uint32_t>& counts) {
        const VkDescriptorSet set = allocate(layout);
        std::vector<VkDescriptorImageInfo> infos;
        // The writes below keep pointers into this vector, so it is filled completely before the
        // first pointer is taken and must outlive vkUpdateDescriptorSets.
        infos.reserve(at_binding.size());
        for (const Sampled* s : at_binding) {
            infos.push_back({s->sampler.sampler, s->image.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
        }
        std::vector<VkWriteDescriptorSet> writes;
        std::uint32_t first = 0;
        for (std::uint32_t binding = 0; binding < counts.size(); ++binding) {
            VkWriteDescriptorSet write{};
            write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
            write.dstSet = set;
            write.dstBinding = binding;
            write.descriptorCount = counts[binding];
            write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
            // `first` is where this binding's images begin in the flat list. For counts {1, 8},
            // binding 0 takes image 0 and binding 1 takes images 1 to 8. The counts must add up to
            // the number of images, or a write would point past the end of infos.
            write.pImageInfo = infos.data() + first;
            writes.push_back(write);
            first += counts[binding];
        }
        vkUpdateDescriptorSets(gpu().device, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
        return set;
    }

    // Binds the four buffers whole, in the order light-cull and lighting both expect: lights at
    // binding 0, then tile counts, light indices and the grid. The bound size is the buffer's own
    // size, which is what lets a test hand the shader buffers smaller than its parameters ask for.
    VkDescriptorSet storage_set(const std::array<detail::VulkanBuffer*, 4>& light_buffers) {
        const VkDescriptorSet set = allocate(storage_layout.layout);
        VkDescriptorBufferInfo infos[4];
        VkWriteDescriptorSet writes[4];
        for (std::uint32_t i = 0; i < 4; ++i) {
            infos[i] = {light_buffers[i]->buffer, 0, light_buffers[i]->size};
            writes[i] = {};
            writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
            writes[i].dstSet = set;
            writes[i].dstBinding = i;
            writes[i].descriptorCount = 1;
            writes[i].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
            writes[i].pBufferInfo = &infos[i];
        }
        vkUpdateDescriptorSets(gpu().device, 4, writes, 0, nullptr);
        return set;
    }

    // The program drawn over a whole area_width x area_height target cleared
    // to `clear`, the quad's texture coordinates spanning the textures; the
    // target read back.
    Image draw(const EffectProgram& program, const std::vector<VkDescriptorSet>& sets, const detail::EffectBlock& block,
               const std::array<float, 4>& clear = {0, 0, 0, 0}) {
        // The pipeline and the vertex buffer are made before the target's pass opens, so that only
        // the draw itself is recorded inside it.
        const detail::VulkanGraphicsPipeline& pipeline = pipeline_for(program);
        const auto corners = quad(0, 0, area_width, area_height);
        detail::VulkanBuffer& vertices = storage_buffer(sizeof corners, corners.data());
        const Target target = begin_cleared_target(area_width, area_height, clear);
        const VkCommandBuffer commands = frame_state().command_buffer;
        EXPECT_TRUE(frame_state().pass_open);
        context().record_pass_begin(); // recorded here, not through the context
        float projection[detail::ortho_matrix_floats];
        detail::gl2d_ortho_matrix(area_width, area_height, projection);
        // The negative height, with the origin at the bottom edge, turns Vulkan's downward
        // clip-space y axis upward as in OpenGL, so the OpenGL-style projection gives an upright
        // picture.
        const VkViewport viewport{0, float(area_height), float(area_width), -float(area_height), 0, 1};
        const VkRect2D scissor{{0, 0}, {area_width, area_height}};
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline);
        vkCmdSetViewport(commands, 0, 1, &viewport);
        vkCmdSetScissor(commands, 0, 1, &scissor);
        // The sets are bound from set 0 upwards in the order of the vector, so {textures,
        // storage.set} becomes set 0 and set 1.
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout, 0,
                                static_cast<std::uint32_t>(sets.size()), sets.data(), 0, nullptr);
        // The push constants are split by stage: the vertex stage reads the projection from offset
        // 0, and the fragment stage reads the program's block from push_offset. Each push names
        // just its own stage, as the pipeline layout declares the ranges.
        vkCmdPushConstants(commands, pipeline.layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof projection, projection);
        vkCmdPushConstants(commands, pipeline.layout, VK_SHADER_STAGE_FRAGMENT_BIT, program.push_offset,
                           program.push_size, block.data());
        const VkDeviceSize offset = 0;
        vkCmdBindVertexBuffers(commands, 0, 1, &vertices.buffer, &offset);
        vkCmdDraw(commands, 4, 1, 0, 0);
        // The pass has to be closed before the target can be read back.
        end_target();
        return read_target(target.id, area_width, area_height);
    }

    // light-cull over the four buffers, with its push block, run to the end.
    void cull(VkDescriptorSet set, const detail::EffectBlock& block, std::uint32_t groups_x, std::uint32_t groups_y) {
        const VkDevice device = gpu().device;
        // The pipeline is built on the first call and kept in `compute` for later ones, since
        // light-cull is the one compute program run here. Its push range starts at 0, because no
        // vertex projection comes before it.
        if (!compute.pipeline) {
            detail::VulkanShaderModule& module = modules.emplace_back();
            ASSERT_TRUE(load(program_named("light-cull").file, module));
            const VkPushConstantRange range{VK_SHADER_STAGE_COMPUTE_BIT, 0, program_named("light-cull").push_size};
            VkPipelineLayoutCreateInfo layout_info{};
            layout_info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
            layout_info.setLayoutCount = 1;
            layout_info.pSetLayouts = &storage_layout.layout;
            layout_info.pushConstantRangeCount = 1;
            layout_info.pPushConstantRanges = &range;
            ASSERT_EQ(vkCreatePipelineLayout(device, &layout_info, nullptr, &compute.layout), VK_SUCCESS);
            VkComputePipelineCreateInfo info{};
            info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
            info.stage = {};
            info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
            info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
            info.stage.module = module.module;
            info.stage.pName = "main";
            info.layout = compute.layout;
            ASSERT_EQ(vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &compute.pipeline),
                      VK_SUCCESS);
        }
        // Culling is recorded in a command buffer of its own rather than in the frame's, so it can
        // be submitted and finished before the test reads the buffers or draws with them.
        VkCommandBufferAllocateInfo allocate_info{};
        allocate_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        allocate_info.commandPool = frame_state().command_pool;
        allocate_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocate_info.commandBufferCount = 1;
        VkCommandBuffer commands = VK_NULL_HANDLE;
        ASSERT_EQ(vkAllocateCommandBuffers(device, &allocate_info, &commands), VK_SUCCESS);
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(commands, &begin);
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, compute.pipeline);
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, compute.layout, 0, 1, &set, 0, nullptr);
        vkCmdPushConstants(commands, compute.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0,
                           program_named("light-cull").push_size, block.data());
        vkCmdDispatch(commands, groups_x, groups_y, 1);
        // Makes the shader's writes visible to both later readers: the CPU, when a test downloads
        // the buffers, and the fragment shader, when lighting walks the tile lists.
        VkMemoryBarrier to_host{};
        to_host.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
        to_host.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
        to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT | VK_ACCESS_SHADER_READ_BIT;
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                             VK_PIPELINE_STAGE_HOST_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 1, &to_host, 0,
                             nullptr, 0, nullptr);
        vkEndCommandBuffer(commands);
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands;
        ASSERT_EQ(vkQueueSubmit(gpu().queue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
        // Waiting here means the results are complete when cull() returns, and also that the
        // command buffer is no longer pending, which is required before it may be freed.
        vkQueueWaitIdle(gpu().queue);
        vkFreeCommandBuffers(device, frame_state().command_pool, 1, &commands);
    }

    // The four lighting buffers sized for `lights` on the area in tiles_x x
    // tiles_y tiles, culled with the first `light_count` lights.
    struct LightStorage {
        // The set refers to the light buffer as well, which has no pointer of its own here because
        // tests don't read it back. The pointers lead into the fixture's deque and stay valid
        // until TearDown.
        VkDescriptorSet set = VK_NULL_HANDLE;
        detail::VulkanBuffer* counts = nullptr;
        detail::VulkanBuffer* indices = nullptr;
        detail::VulkanBuffer* grid = nullptr;
    };
    LightStorage cull_lights(const std::vector<detail::LightStorageLight>& lights, int light_count, int tiles_x,
                             int tiles_y) {
        // The buffers are sized for the whole light list, while the shader is told light_count.
        // The two may differ, so a test can put a light in the buffer that must be ignored. The
        // sizes come back in binding order: lights, counts, indices, grid.
        const auto sizes = detail::light_storage_sizes(static_cast<std::uint32_t>(lights.size()),
                                                       static_cast<std::uint32_t>(tiles_x * tiles_y));
        detail::VulkanBuffer& light_buffer = storage_buffer(sizes[0], lights.data());
        LightStorage out{VK_NULL_HANDLE, &storage_buffer(sizes[1]), &storage_buffer(sizes[2]),
                         &storage_buffer(sizes[3])};
        out.set = storage_set({&light_buffer, out.counts, out.indices, out.grid});
        using enum detail::EffectSetter;
        // A single work group is dispatched, which has to cover the whole grid; the largest grid
        // culled through this helper is 4 x 3 tiles.
        cull(out.set,
             block_for(program_named("light-cull"), {{"screenSize", int2, {area_width, area_height}},
                                                     {"tileCount", int2, {float(tiles_x), float(tiles_y)}},
                                                     {"lightCount", int1, {float(light_count)}}}),
             1, 1);
        return out;
    }

    template <typename T>
    std::vector<T> read_back(const detail::VulkanBuffer& buffer) {
        // The element count is rounded down, so bytes at the end that don't fill a whole T are
        // left out.
        std::vector<T> out(buffer.size / sizeof(T));
        std::string error;
        EXPECT_TRUE(context().download_buffer(buffer, out.data(), out.size() * sizeof(T), 0, error)) << error;
        return out;
    }

    // The layouts match the kinds of descriptors a program can declare. They are created in SetUp
    // and have to stay alive while pipelines and sets are made from them.
    detail::VulkanDescriptorSetLayout texture_layout;
    detail::VulkanDescriptorSetLayout lighting_layout;
    detail::VulkanDescriptorSetLayout composite_layout;
    detail::VulkanStorageDescriptorLayout storage_layout;
    detail::VulkanDescriptorPool pool;
    // The vertex shader shared by the graphics pipelines; each of them differs in its fragment
    // shader and layouts.
    detail::VulkanShaderModule fullscreen;
    // Empty until the first cull().
    detail::VulkanComputePipeline compute;
    // Deques: the helpers hand out references that later additions keep valid.
    std::deque<detail::VulkanShaderModule> modules;
    std::deque<detail::VulkanGraphicsPipeline> pipelines;
    std::deque<detail::VulkanBuffer> buffers;
    std::deque<Sampled> images;
};

// Fields not set here keep the struct's defaults, the colour among them; a test that wants a
// coloured light changes it afterwards.
detail::LightStorageLight light_at(float x, float y, float radius, float intensity = 1.0f) {
    detail::LightStorageLight light;
    light.x = x;
    light.y = y;
    light.radius = radius;
    light.intensity = intensity;
    return light;
}

// Whether the light's circle touches the tile's square, counted directly.
bool touches(const detail::LightStorageLight& light, int tile_x, int tile_y, int tile_size) {
    // Needed on its own: a light with radius 0 inside a tile has distance 0, and 0 <= 0 below
    // would count it as touching.
    if (light.radius <= 0.0f) return false;
    // Clamping the centre to the tile gives the tile's nearest point, which is the centre itself
    // when the light lies inside. For the light at (32, 24) with radius 10 and tile (1, 0), which
    // spans 16 to 32 by 0 to 16, the nearest point is (32, 16). The squared distance is 64, within
    // 100, so it touches.
    const float nearest_x = std::clamp(light.x, float(tile_x * tile_size), float((tile_x + 1) * tile_size));
    const float nearest_y = std::clamp(light.y, float(tile_y * tile_size), float((tile_y + 1) * tile_size));
    const float dx = light.x - nearest_x;
    const float dy = light.y - nearest_y;
    // Squared values avoid a square root, and a circle that just meets the edge counts as
    // touching.
    return dx * dx + dy * dy <= light.radius * light.radius;
}

// Compares the shader's count and list for each of the 12 tiles with a plain loop over the lights.
// The lists must agree in order too, so the shader has to write light indices in ascending order.
TEST_F(VulkanEffectPrograms, LightCullListsTheLightsTouchingEachTile) {
    constexpr int tiles_x = 4;
    constexpr int tiles_y = 3;
    constexpr int tile_size = 16; // 64 x 48 in 16-pixel tiles
    std::vector<detail::LightStorageLight> lights = {
        light_at(8, 8, 4),     // inside the first tile only
        light_at(32, 24, 10),  // on the corner of four tiles
        light_at(60, 44, 200), // everywhere
        light_at(20, 20, 0),   // no radius: nowhere
        light_at(-30, 10, 31), // off the left edge, reaching into the first column
    };
    // Forty more on one tile: more than a tile holds.
    for (int i = 0; i < 40; ++i) lights.push_back(light_at(56, 8, 2));
    // Taken before the last light is added, so the buffer holds 46 lights while the shader is told
    // 45. If the shader went by the buffer's length, tile (0, 2) would count one light too many.
    const auto culled_lights = static_cast<int>(lights.size());
    lights.push_back(light_at(8, 40, 4)); // past the light count: ignored

    const LightStorage storage = cull_lights(lights, culled_lights, tiles_x, tiles_y);
    const auto got_counts = read_back<std::uint32_t>(*storage.counts);
    const auto got_indices = read_back<std::uint32_t>(*storage.indices);
    for (int ty = 0; ty < tiles_y; ++ty) {
        for (int tx = 0; tx < tiles_x; ++tx) {
            const int tile = ty * tiles_x + tx;
            std::vector<std::uint32_t> expected;
            for (int i = 0; i < culled_lights; ++i) {
                if (touches(lights[i], tx, ty, tile_size)) expected.push_back(static_cast<std::uint32_t>(i));
            }
            // The count is compared before the list is cut short: the shader reports the lights
            // that touch the tile, even those it has no room to list.
            EXPECT_EQ(got_counts[tile], expected.size()) << "tile " << tx << "," << ty;
            // Each tile owns light_tile_capacity consecutive slots, starting at tile *
            // light_tile_capacity. Just the filled slots are compared, and in a crowded tile these
            // hold the lowest light indices.
            expected.resize(std::min<std::size_t>(expected.size(), detail::light_tile_capacity));
            const std::vector<std::uint32_t> listed(got_indices.begin() + tile * detail::light_tile_capacity,
                                                    got_indices.begin() + tile * detail::light_tile_capacity +
                                                        static_cast<std::ptrdiff_t>(expected.size()));
            EXPECT_EQ(listed, expected) << "tile " << tx << "," << ty;
        }
    }
    // Tile 3 is the top right one. The 40 stacked lights and the light that reaches everywhere
    // make 41.
    EXPECT_GT(got_counts[3], detail::light_tile_capacity) << "the crowded tile counts every light";

    // The shader also writes the grid description that lighting reads later, so it must repeat the
    // parameters and derive the tile size: 64 / 4 and 48 / 3 both give 16.
    detail::LightStorageGrid written;
    std::string error;
    ASSERT_TRUE(context().download_buffer(*storage.grid, &written, sizeof written, 0, error)) << error;
    EXPECT_EQ(written.screen_size[0], area_width);
    EXPECT_EQ(written.screen_size[1], area_height);
    EXPECT_EQ(written.tile_count[0], tiles_x);
    EXPECT_EQ(written.tile_count[1], tiles_y);
    EXPECT_EQ(written.tile_size[0], tile_size);
    EXPECT_EQ(written.tile_size[1], tile_size);
    EXPECT_EQ(written.light_count, culled_lights);
}

TEST_F(VulkanEffectPrograms, LightCullStaysInsideBuffersSmallerThanItsParameters) {
    // A grid of 8 x 8 tiles and 100 lights asked for, buffers for 2 tiles
    // and 1 light: what fits is written, nothing else is touched.
    const detail::LightStorageLight light = light_at(4, 4, 100);
    detail::VulkanBuffer& light_buffer = storage_buffer(sizeof light, &light);
    // The buffers start with a recognisable pattern instead of zeros, so an untouched slot can be
    // told from a written 0, which is a valid light index.
    const std::uint32_t guard[3] = {0xAAAAAAAAu, 0xAAAAAAAAu, 0xAAAAAAAAu};
    detail::VulkanBuffer& counts = storage_buffer(2 * sizeof(std::uint32_t), guard);
    detail::VulkanBuffer& indices = storage_buffer(3 * sizeof(std::uint32_t), guard);
    detail::VulkanBuffer& grid = storage_buffer(OV_LIGHT_GRID_SIZE);
    using enum detail::EffectSetter;
    cull(storage_set({&light_buffer, &counts, &indices, &grid}),
         block_for(program_named("light-cull"),
                   {{"screenSize", int2, {64, 64}}, {"tileCount", int2, {8, 8}}, {"lightCount", int1, {100}}}),
         1, 1);
    // Both tiles that fit see the one light that exists, although 100 were asked for, so each
    // count is 1.
    EXPECT_EQ(read_back<std::uint32_t>(counts), (std::vector<std::uint32_t>{1, 1}));
    // Tile 0 lists light 0 in its first slot and leaves the rest alone. The list of tile 1 would
    // begin at light_tile_capacity, and nothing of it may land in this buffer.
    EXPECT_EQ(read_back<std::uint32_t>(indices), (std::vector<std::uint32_t>{0, 0xAAAAAAAAu, 0xAAAAAAAAu}));
}

TEST_F(VulkanEffectPrograms, LightingAddsCulledLightsToTheAmbient) {
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(area_width) * area_height * 4, 200);
    // Every fourth byte is alpha, which is set opaque so that the light acts on the grey of 200
    // alone.
    for (std::size_t i = 3; i < grey.size(); i += 4) grey[i] = 255;
    Sampled& texture = sampled(area_width, area_height, grey);
    const std::vector<std::uint8_t> white(4, 255);
    Sampled& extra = sampled(1, 1, white);

    std::vector<detail::LightStorageLight> lights = {light_at(16, 16, 12, 0.5f), light_at(48, 32, 8, 0.25f)};
    lights[1].colour[1] = 0.0f; // magenta
    const LightStorage storage = cull_lights(lights, 2, 4, 3);

    // Nine images for two bindings: the texture alone at binding 0, then an array of eight at
    // binding 1. White entries leave the light unchanged, and the array must be filled completely
    // even where a test uses few of its entries.
    const std::vector<const Sampled*> units = {&texture, &extra, &extra, &extra, &extra,
                                               &extra,   &extra, &extra, &extra};
    const VkDescriptorSet textures = image_set(lighting_layout.layout, units, {1, 8});
    const EffectProgram& lighting = program_named("lighting");
    // With a tile count of 4 x 3 the shader goes through the culled lists, and with 0 x 0 it goes
    // through the lights directly. Both ways have to give the same picture, so the expected values
    // don't depend on `tiles`.
    for (const float tiles : {4.0f, 0.0f}) { // tiled, then every light visited
        SCOPED_TRACE(tiles);
        using enum detail::EffectSetter;
        const Image lit = draw(lighting, {textures, storage.set},
                               block_for(lighting, {{"tileCount", int2, {tiles, tiles > 0 ? 3.0f : 0.0f}},
                                                    {"lightCount", int1, {2}},
                                                    {"ambient", float1, {0.25f}}}));
        // Fragment centres: the first light's centre texel is 0.5 px away.
        const int ambient = static_cast<int>(std::lround(200 * 0.25));
        EXPECT_TRUE(near_rgba(lit.at(0, 47), {ambient, ambient, ambient, 255}, 1)) << "no light reaches";
        // Light falls off as (1 - distance / radius) squared. The centre of pixel (16, 16) is
        // (16.5, 16.5), so the distance is sqrt(0.5), about 0.707. The factor is 0.25 + 0.5 *
        // 0.886 = 0.693, and 200 times that rounds to 139.
        const float near_first = 0.25f + 0.5f * std::pow(1.0f - std::sqrt(0.5f) / 12.0f, 2.0f);
        const int first = static_cast<int>(std::lround(200 * near_first));
        EXPECT_TRUE(near_rgba(lit.at(16, 16), {first, first, first, 255}, 2));
        const float near_second = 0.25f + 0.25f * std::pow(1.0f - std::sqrt(0.5f) / 8.0f, 2.0f);
        const int second = static_cast<int>(std::lround(200 * near_second));
        // The second light gives 0.25 + 0.25 * 0.831 = 0.458, so red and blue are 92. Its green is
        // 0, so green stays at the ambient 50. The lights sit at different heights, so a
        // vertically flipped picture would fail here.
        EXPECT_TRUE(near_rgba(lit.at(48, 32), {second, ambient, second, 255}, 2)) << "upright, in its colour";
    }

    // Light 0 with a black mask at unit 2 casts nothing; light 1, unmasked,
    // still does.
    const std::vector<std::uint8_t> black = {0, 0, 0, 255};
    Sampled& shadow = sampled(1, 1, black);
    std::vector<const Sampled*> masked = units;
    // Unit 2 is the second entry of the array at binding 1, because the array starts at unit 1.
    // With shadowLightCount 1, just light 0 looks up a mask.
    masked[2] = &shadow;
    using enum detail::EffectSetter;
    const Image shadowed = draw(lighting, {image_set(lighting_layout.layout, masked, {1, 8}), storage.set},
                                block_for(lighting, {{"tileCount", int2, {4, 3}},
                                                     {"lightCount", int1, {2}},
                                                     {"shadowLightCount", int1, {1}},
                                                     {"ambient", float1, {0.25f}}}));
    // With light 0 masked, the ambient alone is left: 200 * 0.25 = 50.
    EXPECT_TRUE(near_rgba(shadowed.at(16, 16), {50, 50, 50, 255}, 1));
    // Unmasked, the second light would bring red to about 92, so a value above 60 shows that it
    // still shines without tying the test to its exact falloff.
    EXPECT_GT(shadowed.at(48, 32)[0], 60);
}

TEST_F(VulkanEffectPrograms, NeutralSettingsLeaveThePictureUpright) {
    const std::vector<std::uint8_t> pixels = pattern_pixels(area_width, area_height);
    Sampled& texture = sampled(area_width, area_height, pixels);
    const VkDescriptorSet set = image_set(texture_layout.layout, {&texture}, {1});
    using enum detail::EffectSetter;
    // An empty list means that the program's defaults are already neutral; the others need a
    // strength, radius or similar value set so that the effect does nothing. Radius 0 turns the
    // blur into a plain copy.
    const struct {
        const char* program;
        std::vector<BlockValue> values;
    } cases[] = {
        {"vignette", {}},
        {"colour-adjust", {}},
        {"chromatic-aberration", {}},
        {"pixelate", {{"pixelSize", float1, {1}}}},
        {"radial-blur", {{"strength", float1, {0}}}},
        {"heat-haze", {{"strength", float1, {0}}}},
        {"shockwave", {{"strength", float1, {0}}}},
        {"crt", {{"scanlineStrength", float1, {0}}, {"curvature", float1, {0}}}},
        {"dither", {{"levels", float1, {256}}}},
        {"film-grain", {{"strength", float1, {0}}}},
        {"bloom-blur", {{"radius", float1, {0}}, {"opacity", float1, {1}}, {"premultipliedOutput", int1, {1}}}},
    };
    const Image source{area_width, area_height, pixels};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const EffectProgram& program = program_named(c.program);
        const Image drawn = draw(program, {set}, block_for(program, c.values));
        int differing = 0;
        for (int y = 0; y < area_height; ++y) {
            for (int x = 0; x < area_width; ++x) {
                // Each channel may be off by 1 for rounding. The counter goes up for each
                // differing pixel, but just the first three are reported in detail, so a flipped
                // picture doesn't flood the log.
                if (!near_rgba(drawn.at(x, y), source.at(x, y), 1) && differing++ < 3) {
                    ADD_FAILURE() << "at " << x << "," << y << ": "
                                  << near_rgba(drawn.at(x, y), source.at(x, y), 1).message();
                }
            }
        }
        EXPECT_EQ(differing, 0);
    }
}

// The counterpart of the neutral test: it catches a parameter that never reaches the shader, which
// would pass there by changing nothing. The source is opaque, so the centre's alpha has to stay
// 255.
TEST_F(VulkanEffectPrograms, EffectsChangeThePictureWithTheirParameters) {
    const std::vector<std::uint8_t> pixels = pattern_pixels(area_width, area_height);
    Sampled& texture = sampled(area_width, area_height, pixels);
    const VkDescriptorSet set = image_set(texture_layout.layout, {&texture}, {1});
    const Image source{area_width, area_height, pixels};
    using enum detail::EffectSetter;
    // Each effect at its defaults (or with the named values) changes some
    // pixels and keeps the centre's alpha.
    const struct {
        const char* program;
        std::vector<BlockValue> values;
    } cases[] = {
        {"vignette", {{"radius", float1, {0.2f}}, {"softness", float1, {0.2f}}, {"intensity", float1, {1}}}},
        {"colour-adjust", {{"saturation", float1, {0}}}},
        {"chromatic-aberration", {{"strength", float1, {0.2f}}}},
        {"pixelate", {}},
        {"radial-blur", {}},
        {"heat-haze", {{"strength", float1, {0.05f}}}},
        {"shockwave", {{"strength", float1, {0.1f}}}},
        {"crt", {}},
        {"dither", {{"levels", float1, {2}}}},
        {"film-grain", {{"strength", float1, {0.5f}}}},
        {"bloom-bright", {{"threshold", float1, {0.5f}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const EffectProgram& program = program_named(c.program);
        const Image drawn = draw(program, {set}, block_for(program, c.values));
        EXPECT_NE(drawn.bytes, source.bytes);
        EXPECT_EQ(drawn.at(area_width / 2, area_height / 2)[3], 255);
    }
}

// The OpenGL blur's response to one white texel at `offset` texels from a
// fragment, with taps `spacing` texels apart: its nine Gaussian taps are five
// samples, the centre and on each side taps 1 and 2, then 3 and 4, as one
// sample where the pair's second moment lies, each sample the blend of the
// two texels beside it.
float opengl_blur_response(int offset, float spacing) {
    // A Gaussian with a deviation of 2 taps. Taps 0 to 4 weigh 1, 0.882, 0.607, 0.325 and 0.135.
    const auto tap = [](float i) { return std::exp(-0.5f * (i / 2.0f) * (i / 2.0f)); };
    float total = tap(0.0f);
    float response = offset == 0 ? tap(0.0f) : 0.0f;
    for (const float near_tap : {1.0f, 3.0f}) {
        const float far_tap = near_tap + 1.0f;
        const float weight = tap(near_tap) + tap(far_tap);
        // The shared sample sits at the root of the pair's weighted mean square distance. With
        // spacing 1 the first pair has weight 1.489 and lies at about 1.49, and the second has
        // weight 0.460 and lies at about 3.33.
        const float at =
            spacing * std::sqrt((tap(near_tap) * near_tap * near_tap + tap(far_tap) * far_tap * far_tap) / weight);
        for (const float sample : {-at, at}) {
            // floor, unlike a cast, rounds down for negative positions too: -1.49 lies between
            // texels -2 and -1, with 0.51 of the weight on -1. A cast would choose -1 and 0 and
            // break the symmetry.
            const float before = std::floor(sample);
            const float blend = sample - before;
            if (offset == static_cast<int>(before)) response += weight * (1.0f - blend);
            if (offset == static_cast<int>(before) + 1) response += weight * blend;
        }
        total += 2.0f * weight;
    }
    // Dividing by the total weight makes the responses over all offsets add up to 1. With spacing
    // 1 the total is 4.898, so the centre keeps 1 / 4.898 = 0.204, which is 52 of 255.
    return response / total;
}

TEST_F(VulkanEffectPrograms, BloomBlurSpreadsAsTheOpenGlBlurDoes) {
    // One white column, blurred across with taps one texel apart (the OpenGL
    // program's deviation of 4 texels per radius, at the 0.45 of the radius
    // OpenGL is handed: 2 texels) and with the game's radius, whose taps
    // fall between texels.
    constexpr int column = 32;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(area_width) * area_height * 4, 0);
    for (int y = 0; y < area_height; ++y) {
        for (int c = 0; c < 4; ++c) pixels[(static_cast<std::size_t>(y) * area_width + column) * 4 + c] = 255;
    }
    Sampled& texture = sampled(area_width, area_height, pixels);
    const VkDescriptorSet set = image_set(texture_layout.layout, {&texture}, {1});
    using enum detail::EffectSetter;
    const EffectProgram& blur = program_named("bloom-blur");
    for (const float spacing : {1.0f, 3.6f}) {
        SCOPED_TRACE(spacing);
        // Solves the relation above for the radius: the deviation is 4 * 0.45 * radius texels and
        // has to equal 2 taps of `spacing` texels. Spacing 1 gives a radius of about 1.11, and 3.6
        // gives 4.
        const float radius = spacing * 2.0f / (4.0f * 0.45f);
        const Image drawn = draw(blur, {set},
                                 block_for(blur, {{"texel", float2, {1.0f / area_width, 1.0f / area_height}},
                                                  {"direction", float2, {1, 0}},
                                                  {"radius", float1, {radius}},
                                                  {"premultipliedSource", int1, {1}},
                                                  {"premultipliedOutput", int1, {1}}}));
        int sum = 0;
        // The farthest samples at spacing 3.6 lie about 12 texels out, so 16 on each side takes in
        // the whole spread, and columns 16 to 48 stay clear of the picture's edges.
        for (int i = -16; i <= 16; ++i) {
            const int expected = static_cast<int>(std::lround(255 * opengl_blur_response(i, spacing)));
            // Drawn additively over transparent black with a premultiplied source.
            EXPECT_TRUE(
                near_rgba(drawn.at(column + i, 10), {expected, expected, expected, drawn.at(column + i, 10)[3]}, 1))
                << "offset " << i;
            // The source column is the same in each row and the direction is horizontal, so two
            // rows must come out identical.
            EXPECT_EQ(drawn.at(column + i, 10), drawn.at(column + i, 40)) << "vertical blur leaked in";
            sum += drawn.at(column + i, 10)[0];
        }
        // Nothing is lost or gained, but for rounding.
        EXPECT_NEAR(sum, 255, 5);
    }
}

TEST_F(VulkanEffectPrograms, BloomCompositeAddsTheScaledGlowAsOpenGlShowsIt) {
    // Source: left half opaque dark red, right half transparent. Glow: grey.
    std::vector<std::uint8_t> source(static_cast<std::size_t>(area_width) * area_height * 4, 0);
    for (int y = 0; y < area_height; ++y) {
        for (int x = 0; x < area_width / 2; ++x) {
            std::uint8_t* p = &source[(static_cast<std::size_t>(y) * area_width + x) * 4];
            p[0] = 100;
            p[3] = 255;
        }
    }
    const std::vector<std::uint8_t> glow(static_cast<std::size_t>(area_width) * area_height * 4, 128);
    Sampled& base = sampled(area_width, area_height, source);
    Sampled& bloom = sampled(area_width, area_height, glow);
    const VkDescriptorSet set = image_set(composite_layout.layout, {&base, &bloom}, {1, 1});
    const EffectProgram& composite = program_named("bloom-composite");
    const float intensity = 2.5f; // 0.3 of the glow, as OpenGL gets 0.12 of it
    const Image drawn =
        draw(composite, {set}, block_for(composite, {{"intensity", detail::EffectSetter::float1, {intensity}}}),
             {0, 0, 0, 1});
    // OpenGL draws the premultiplied sum over black: the sum itself.
    const float added = 128.0f * intensity * 0.12f;
    const int red = static_cast<int>(std::lround(100 + added));
    const int glow_only = static_cast<int>(std::lround(added));
    EXPECT_TRUE(near_rgba(drawn.at(5, 5), {red, glow_only, glow_only, 255}, 2));
    // Alpha is replaced by 0 on both sides to keep it out of this comparison; the colour alone
    // shows whether the glow is added where the source has no coverage.
    EXPECT_TRUE(near_rgba({drawn.at(50, 5)[0], drawn.at(50, 5)[1], drawn.at(50, 5)[2], 0},
                          {glow_only, glow_only, glow_only, 0}, 2))
        << "the glow shows where the source is transparent";
}

} // namespace
} // namespace ov::test
