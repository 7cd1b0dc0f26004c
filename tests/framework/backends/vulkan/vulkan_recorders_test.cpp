// The device layer's pieces the renderer itself never calls, on lavapipe under
// the validation layer: a depth-tested 3D line pipeline and its recorder, the
// binding of a storage set into a command buffer of one's own, the GUI
// descriptor pool, and a texture set pointed at another texture.

#include "vulkan_test_fixture.h"

#include "backends/vulkan/vulkan_glsl_compiler.h"
#include "core/shader_paths.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>

namespace ov::test {
namespace {

// Takes position and colour in the order LineVertex stores them. With the identity matrix w stays
// 1, so a vertex's z is also its depth.
const char* const line_vertex = R"(#version 450
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aColour;
layout(push_constant) uniform Push { mat4 uMatrix; };
layout(location = 0) out vec3 vColour;
void main() { gl_Position = uMatrix * vec4(aPosition, 1.0); vColour = aColour; }
)";

const char* const line_fragment = R"(#version 450
layout(location = 0) in vec3 vColour;
layout(location = 0) out vec4 oColour;
void main() { oColour = vec4(vColour, 1.0); }
)";

// One group covers 16 elements and writes index + 100 into each, so element 0 becomes 100 and
// element 15 becomes 115.
const char* const fill_compute = R"(#version 450
layout(local_size_x = 16) in;
layout(std430, binding = 0) buffer Values { uint v[]; };
void main() { v[gl_GlobalInvocationID.x] = gl_GlobalInvocationID.x + 100u; }
)";

// Leaves positions as they are, so the line vertices are written directly in clip space.
constexpr std::array<float, 16> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Column-major: virtual pixel (x, y) of the 64 x 48 window, y down, to clip
// space with y up (the flipped viewport of 2D draws turns it back).
constexpr std::array<float, 16> window_2d = {2.0f / 64, 0, 0, 0, 0, -2.0f / 48, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};

// Host-visible memory can be mapped by the CPU, and coherent memory needs no explicit flush or
// invalidate around those accesses.
constexpr VkMemoryPropertyFlags host_memory =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

// The helpers append an empty record to a deque, fill it in and return a reference to it, and
// TearDown releases them all. Tests must not destroy what a helper returned, but must release
// whatever they create directly on the context.
class VulkanRecorders : public VulkanRendererTest {
protected:
    // The GPU may still be using these objects, so the device goes idle before anything is
    // destroyed. The base tear-down runs last because every call here still needs the context. It
    // also runs after a failed ASSERT, so the deques may hold records that were never filled.
    void TearDown() override {
        context().wait_device_idle();
        for (detail::VulkanGraphicsPipeline& p : pipelines) context().destroy_graphics_pipeline(p);
        for (detail::VulkanShaderModule& m : modules) context().destroy_shader_module(m);
        for (detail::VulkanBuffer& b : buffers) context().destroy_buffer(b);
        for (detail::VulkanImage& i : images) context().destroy_image(i);
        for (detail::VulkanSampler& s : samplers) context().destroy_sampler(s);
        // Still empty when the test never asked for texture_layout.
        context().destroy_descriptor_set_layout(layout);
        RendererTest::TearDown();
    }

    // Compiles at run time, so the test shaders need no files of their own. A failure is recorded
    // without stopping the test, and the record handed back may then hold no module.
    detail::VulkanShaderModule& compile(detail::ShaderStage stage, const char* glsl) {
        std::vector<std::uint32_t> words;
        std::string error;
        EXPECT_TRUE(detail::compile_glsl_to_spirv(stage, glsl, words, error)) << error;
        modules.emplace_back();
        EXPECT_TRUE(context().create_shader_module(words, modules.back(), error)) << error;
        return modules.back();
    }

    // The shader root is found by looking for one file known to be in it; the requested name is
    // then taken from the same vulkan directory.
    detail::VulkanShaderModule& load(const char* name) {
        const std::filesystem::path root = detail::find_shader_root("vulkan/vulkan_2d.vert.spv");
        modules.emplace_back();
        std::string error;
        EXPECT_TRUE(context().load_shader_module(root / "vulkan" / name, modules.back(), error)) << error;
        return modules.back();
    }

    // The size comes from sizeof(data), so T must hold its elements inline, as std::array does. A
    // std::vector would upload its own bookkeeping and not its elements.
    template <typename T>
    detail::VulkanBuffer& buffer_of(const T& data, VkBufferUsageFlags usage) {
        buffers.emplace_back();
        std::string error;
        EXPECT_TRUE(context().create_buffer(sizeof(data), usage, host_memory, buffers.back(), error)) << error;
        EXPECT_TRUE(context().upload_buffer(buffers.back(), &data, sizeof(data), error)) << error;
        return buffers.back();
    }

    detail::VulkanGraphicsPipeline& pipeline_of(const detail::GraphicsPipelineRequest& request) {
        pipelines.emplace_back();
        std::string error;
        EXPECT_TRUE(context().create_graphics_pipeline(request, pipelines.back(), error)) << error;
        return pipelines.back();
    }

    // Two requests differ only in depth_write, so any change in the picture comes from that. The
    // line shaders sample nothing, but the pipeline still gets the texture set layout, which
    // Vulkan allows. Each call compiles its own pair of modules.
    detail::GraphicsPipelineRequest line_request(bool depth_write) {
        detail::GraphicsPipelineRequest request;
        request.vertex = compile(detail::ShaderStage::Vertex, line_vertex).module;
        request.fragment = compile(detail::ShaderStage::Fragment, line_fragment).module;
        request.set_layout = texture_layout();
        request.topology = static_cast<std::uint32_t>(detail::PrimitiveType::Lines);
        request.depth_vertex = true;
        request.depth_write = depth_write;
        return request;
    }

    // A one-texel texture of `rgba`.
    detail::VulkanImage& texel_image(const std::array<std::uint8_t, 4>& rgba) {
        // Transfer-destination usage is needed for the upload and sampled usage for the draw.
        images.emplace_back();
        std::string error;
        EXPECT_TRUE(context().create_image(1, 1, VK_FORMAT_R8G8B8A8_UNORM,
                                           VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, images.back(),
                                           error))
            << error;
        EXPECT_TRUE(context().upload_image_rgba(images.back(), 1, 1, rgba.data(), error)) << error;
        return images.back();
    }

    // Made on first use and then shared, so sets and pipelines of one test agree on the layout and
    // TearDown has just one to destroy.
    VkDescriptorSetLayout texture_layout() {
        std::string error;
        if (layout.layout == VK_NULL_HANDLE) {
            EXPECT_TRUE(context().create_texture_descriptor_layout(layout, error)) << error;
        }
        return layout.layout;
    }

    // Deques: the records handed out stay where they are as more are added.
    std::deque<detail::VulkanGraphicsPipeline> pipelines;
    std::deque<detail::VulkanShaderModule> modules;
    std::deque<detail::VulkanBuffer> buffers;
    std::deque<detail::VulkanImage> images;
    std::deque<detail::VulkanSampler> samplers;
    detail::VulkanDescriptorSetLayout layout;
};

// Six tightly packed floats, 24 bytes, read by line_vertex as two vec3 inputs.
struct LineVertex {
    float position[3];
    float colour[3];
};
// The pipeline steps through vertices by the device layer's own stride; a mismatch would shear the
// data without any error, so it is caught at compile time.
static_assert(sizeof(LineVertex) == detail::line_3d_vertex_bytes);

TEST_F(VulkanRecorders, ThreeDLinesAreDepthTestedInTheUnflippedViewport) {
    // Clip y -0.5 is a quarter down the target when y is not flipped; the
    // near red line is drawn first and the far green one over it is hidden.
    constexpr float y = -0.5f + 1.0f / 48; // off the row boundary
    // Two full-width lines at one height, red at depth 0.2 and green at 0.8. With 48 rows, y lands
    // at (y + 1) / 2 * 48 = 12.5, the centre of row 12, so rounding cannot move the line to a
    // neighbouring row.
    const std::array<LineVertex, 4> lines = {
        {{{-1, y, 0.2f}, {1, 0, 0}}, {{1, y, 0.2f}, {1, 0, 0}}, {{-1, y, 0.8f}, {0, 1, 0}}, {{1, y, 0.8f}, {0, 1, 0}}}};
    const detail::VulkanBuffer& vertices = buffer_of(lines, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    const detail::VulkanGraphicsPipeline& writing = pipeline_of(line_request(true));
    std::string error;
    // Opens the frame that the recorder needs, with blue as the background.
    ASSERT_TRUE(renderer->clear_frame(0, 0, 1, 1));
    EXPECT_FALSE(context().record_3d_draw(writing, vertices, 0, identity.data(), error));
    EXPECT_EQ(error, "Invalid Vulkan 3D draw state.");
    // The vertex count is valid here, so the null matrix is the only reason to refuse.
    EXPECT_FALSE(context().record_3d_draw(writing, vertices, 2, nullptr, error));
    ASSERT_TRUE(context().record_3d_draw(writing, vertices, 4, identity.data(), error)) << error;
    const Image screen = read_screen();
    // 48 / 4 = 12, the row worked out for y.
    const int row = window_height / 4;
    EXPECT_TRUE(near_rgba(screen.at(window_width / 2, row), {255, 0, 0, 255}));
    // The mirrored row, 47 - 12 = 35, is where a flipped viewport would have put the line; it must
    // still be blue.
    EXPECT_TRUE(near_rgba(screen.at(window_width / 2, window_height - 1 - row), {0, 0, 255, 255}));
    ASSERT_TRUE(renderer->end_frame(error)) << error;

    // Without depth writes the near line leaves nothing to test against.
    const detail::VulkanGraphicsPipeline& not_writing = pipeline_of(line_request(false));
    ASSERT_TRUE(renderer->clear_frame(0, 0, 1, 1));
    ASSERT_TRUE(context().record_3d_draw(not_writing, vertices, 4, identity.data(), error)) << error;
    // Green is drawn second and now passes the depth test, so it covers red although it lies
    // farther away.
    EXPECT_TRUE(near_rgba(read_screen().at(window_width / 2, row), {0, 255, 0, 255}));
    ASSERT_TRUE(renderer->end_frame(error)) << error;
    // The same arguments succeeded inside a frame, so only the missing frame can cause the
    // refusal.
    EXPECT_FALSE(context().record_3d_draw(writing, vertices, 4, identity.data(), error)) << "outside a frame";
}

// Builds a dispatch by hand from raw Vulkan calls, with the device layer supplying the pool,
// layout, pipeline and buffer. Setting up the set, recording, submitting, waiting and reading back
// must happen in that order.
TEST_F(VulkanRecorders, AStorageSetFromTheGuiPoolIsBoundIntoACommandBufferOfOnesOwn) {
    detail::VulkanContext& c = context();
    std::string error;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    ASSERT_TRUE(c.create_imgui_descriptor_pool(pool, error)) << error;
    detail::VulkanStorageDescriptorLayout storage;
    ASSERT_TRUE(c.create_compute_descriptor_layout_flexible(1, 0, 0, storage, error)) << error;
    detail::VulkanComputePipeline compute;
    ASSERT_TRUE(c.create_compute_pipeline(compile(detail::ShaderStage::Compute, fill_compute), storage.layout, 0,
                                          compute, error))
        << error;
    // Starts from zeros, so any other value read back was written by the shader.
    const std::array<std::uint32_t, 16> zeros{};
    const detail::VulkanBuffer& values = buffer_of(zeros, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);

    VkDescriptorSetAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    allocate.descriptorPool = pool;
    allocate.descriptorSetCount = 1;
    allocate.pSetLayouts = &storage.layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    ASSERT_EQ(vkAllocateDescriptorSets(gpu().device, &allocate, &set), VK_SUCCESS);
    const VkDescriptorBufferInfo whole{values.buffer, 0, values.size};
    // Value-initialised, so dstBinding stays 0, the binding that fill_compute declares.
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = set;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    write.pBufferInfo = &whole;
    vkUpdateDescriptorSets(gpu().device, 1, &write, 0, nullptr);

    VkCommandBufferAllocateInfo buffer_info{};
    buffer_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    // The command pool is borrowed from the renderer, so only the buffer is freed below, not the
    // pool.
    buffer_info.commandPool = frame_state().command_pool;
    buffer_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    buffer_info.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    ASSERT_EQ(vkAllocateCommandBuffers(gpu().device, &buffer_info, &commands), VK_SUCCESS);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    ASSERT_EQ(vkBeginCommandBuffer(commands, &begin), VK_SUCCESS);
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, compute.pipeline);
    // An empty set must be tolerated. The call after it binds the real set, which the dispatch
    // needs.
    detail::bind_storage_descriptor(commands, compute.layout, VK_NULL_HANDLE, VK_PIPELINE_BIND_POINT_COMPUTE);
    detail::bind_storage_descriptor(commands, compute.layout, set, VK_PIPELINE_BIND_POINT_COMPUTE);
    // A single group of 16 invocations reaches each of the 16 elements exactly once.
    vkCmdDispatch(commands, 1, 1, 1);
    ASSERT_EQ(vkEndCommandBuffer(commands), VK_SUCCESS);
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    ASSERT_EQ(vkQueueSubmit(gpu().queue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
    // No fence is passed to the submit, so waiting on the queue is what shows the work is done.
    // Freeing the command buffer or reading the values earlier would race with the GPU.
    ASSERT_EQ(vkQueueWaitIdle(gpu().queue), VK_SUCCESS);
    vkFreeCommandBuffers(gpu().device, frame_state().command_pool, 1, &commands);

    std::array<std::uint32_t, 16> out{};
    ASSERT_TRUE(c.download_buffer(values, out.data(), sizeof(out), 0, error)) << error;
    EXPECT_EQ(out[0], 100u);
    EXPECT_EQ(out[15], 115u);
    // Sets of the GUI pool are given back one by one.
    EXPECT_EQ(vkFreeDescriptorSets(gpu().device, pool, 1, &set), VK_SUCCESS);
    // These were created directly on the context and are in none of the fixture's deques, so they
    // are released here.
    c.destroy_compute_pipeline(compute);
    c.destroy_storage_descriptor_layout(storage);
    c.destroy_imgui_descriptor_pool(pool);
    // Destroying takes the caller's handle by reference and clears it, which makes the second call
    // below harmless.
    EXPECT_EQ(pool, VK_NULL_HANDLE);
    c.destroy_imgui_descriptor_pool(pool); // an empty handle is accepted
}

// Uses a context that was never set up, separate from the fixture's working one. Failure must
// leave both the sentence and an empty handle.
TEST_F(VulkanRecorders, TheGuiPoolNeedsADevice) {
    detail::VulkanContext no_device;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    std::string error;
    EXPECT_FALSE(no_device.create_imgui_descriptor_pool(pool, error));
    EXPECT_EQ(error, "Unable to create Vulkan ImGui descriptor pool.");
    EXPECT_EQ(pool, VK_NULL_HANDLE);
}

// The set is first written with red and then updated to green before any draw uses it, so a green
// pixel can only come from the update.
TEST_F(VulkanRecorders, ATextureSetPointedAtAnotherTextureDrawsThatTexture) {
    detail::VulkanContext& c = context();
    detail::VulkanImage& red = texel_image({255, 0, 0, 255});
    detail::VulkanImage& green = texel_image({0, 255, 0, 255});
    samplers.emplace_back();
    std::string error;
    ASSERT_TRUE(c.create_sampler(detail::TextureFilter::Nearest, samplers.back(), error, 1.0f, false)) << error;
    const detail::VulkanSampler& sampler = samplers.back();
    detail::VulkanDescriptorPool pool;
    ASSERT_TRUE(c.create_descriptor_pool(pool, error)) << error;
    VkDescriptorSet set = VK_NULL_HANDLE;
    // Wraps the handle that the fixture owns; it is not destroyed here, since TearDown does that.
    detail::VulkanDescriptorSetLayout texture{texture_layout()};
    ASSERT_TRUE(c.allocate_texture_descriptor(pool, texture, red, sampler, set, error)) << error;

    // A default record with no Vulkan image behind it, for the refusal of an empty image.
    const detail::VulkanImage no_view;
    // Each row spoils one of the three arguments and keeps the other two valid. The members are
    // references, and initialising the array with braces keeps the temporary sampler alive as long
    // as the array itself.
    const struct {
        VkDescriptorSet set;
        const detail::VulkanImage& image;
        const detail::VulkanSampler& sampler;
    } refused[] = {{VK_NULL_HANDLE, green, sampler}, {set, no_view, sampler}, {set, green, detail::VulkanSampler{}}};
    for (const auto& r : refused) {
        // Cleared on every pass so that a sentence left by the previous row cannot satisfy the
        // check.
        error.clear();
        EXPECT_FALSE(c.update_texture_descriptor(r.set, r.image, r.sampler, error));
        EXPECT_EQ(error, "Invalid Vulkan texture descriptor update.");
    }
    // No command buffer uses the set yet, so it may be rewritten without waiting for the GPU.
    ASSERT_TRUE(c.update_texture_descriptor(set, green, sampler, error)) << error;

    detail::GraphicsPipelineRequest request;
    request.vertex = load("vulkan_2d.vert.spv").module;
    request.fragment = load("vulkan_2d.frag.spv").module;
    request.set_layout = texture.layout;
    request.topology = static_cast<std::uint32_t>(detail::PrimitiveType::Triangles);
    const detail::VulkanGraphicsPipeline& flat = pipeline_of(request);
    // White vertices and the centre of a one-texel texture, so the triangle shows the texel's
    // plain colour. Pixel (4, 4) is well inside, as x + y stays far below 40.
    const std::array<detail::Vertex2D, 3> corner = {vertex(0, 0, 0.5f, 0.5f, {1, 1, 1, 1}),
                                                    vertex(40, 0, 0.5f, 0.5f, {1, 1, 1, 1}),
                                                    vertex(0, 40, 0.5f, 0.5f, {1, 1, 1, 1})};
    const detail::VulkanBuffer& vertices = buffer_of(corner, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    ASSERT_TRUE(renderer->clear_frame(0, 0, 0, 1));
    // The image must be ready for sampling before the draw that reads it is recorded.
    ASSERT_TRUE(c.prepare_image_for_sampling(green, error)) << error;
    ASSERT_TRUE(c.record_vertex_draw(flat, vertices, set, 3, window_2d.data(), error)) << error;
    EXPECT_TRUE(near_rgba(read_screen().at(4, 4), {0, 255, 0, 255}));
    ASSERT_TRUE(renderer->end_frame(error)) << error;
    // The set was used by the frame just ended, so the device must be idle before it is freed. It
    // goes back to the pool before the pool itself is destroyed.
    c.wait_device_idle();
    c.free_descriptor_set(pool, set);
    c.destroy_descriptor_pool(pool);
}

} // namespace
} // namespace ov::test
