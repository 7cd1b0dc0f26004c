// The Vulkan device layer's resources on lavapipe: buffers written and read
// through their mapping, refused requests, shader-module checks, and the
// per-frame descriptor pool that starts empty at every frame.

#include "vulkan_test_fixture.h"

#include "scratch_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <limits>
#include <numeric>

namespace ov::test {
namespace {

class VulkanResources : public VulkanRendererTest {};

// One buffer object goes through the whole test: a refused creation must leave its handle null, so
// the valid creation that follows can fill the same object.
TEST_F(VulkanResources, BuffersRoundTripThroughTheirMapping) {
    detail::VulkanBuffer buffer;
    std::string error;
    EXPECT_FALSE(context().create_buffer(0, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                                         buffer, error));
    EXPECT_EQ(error, "Invalid Vulkan buffer request.");
    EXPECT_EQ(buffer.buffer, VK_NULL_HANDLE);

    ASSERT_TRUE(context().create_buffer(64, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                                        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                                        buffer, error))
        << error;
    // Each byte holds its own offset, 0 to 63, so a read of 8 bytes at offset 56 must start with
    // 56 and end with 63. A wrong offset or length shows up directly in the values.
    std::vector<std::uint8_t> bytes(64);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    ASSERT_TRUE(context().upload_buffer(buffer, bytes.data(), 64, error)) << error;
    std::uint8_t out[8] = {};
    ASSERT_TRUE(context().download_buffer(buffer, out, 8, 56, error)) << error;
    EXPECT_EQ(out[0], 56);
    EXPECT_EQ(out[7], 63);
    // 57 + 8 = 65, one byte beyond the 64 in the buffer, while 56 + 8 = 64 above just fits.
    EXPECT_FALSE(context().download_buffer(buffer, out, 8, 57, error)) << "past the end";
    EXPECT_EQ(error, "Invalid Vulkan buffer download request.");
    // The offset is 2^64 - 1, and adding 8 to it wraps to 7, which would pass a plain "sum is at
    // most 64" test. The refusal needs a range check that does not overflow.
    EXPECT_FALSE(context().download_buffer(buffer, out, 8, ~std::uint64_t{0}, error)) << "an offset that wraps";
    // The source vector holds 64 bytes as well, so the size has to be refused before anything is
    // copied, or the copy would read past the vector.
    EXPECT_FALSE(context().upload_buffer(buffer, bytes.data(), 65, error));
    EXPECT_EQ(error, "Invalid Vulkan buffer upload.");
    context().destroy_buffer(buffer);
    EXPECT_EQ(buffer.size, 0u);
}

TEST_F(VulkanResources, ShaderModulesAreChecked) {
    detail::VulkanShaderModule module;
    std::string error;
    // Five words are as long as a SPIR-V header, but the first is not the magic number 0x07230203.
    // The empty payload further down covers the case with no first word to look at.
    const std::uint32_t not_spirv[] = {0x12345678u, 0, 0, 0, 0};
    EXPECT_FALSE(context().create_shader_module(not_spirv, module, error));
    EXPECT_EQ(error, "Invalid SPIR-V shader module payload.");
    EXPECT_FALSE(context().create_shader_module({}, module, error));

    const ov_test::TempDir dir;
    // The first four bytes are the SPIR-V magic number in little-endian order (35 is 0x23), so the
    // start of the file is right. Its length of six is not a whole number of 32-bit words, and the
    // size message must say so.
    ov_test::write_bytes(dir.path() / "six.spv", {3, 2, 35, 7, 0, 0});
    EXPECT_FALSE(context().load_shader_module(dir.path() / "six.spv", module, error));
    EXPECT_EQ(error, "Invalid SPIR-V shader size: " + (dir.path() / "six.spv").string());
    EXPECT_FALSE(context().load_shader_module(dir.path() / "missing.spv", module, error));
    EXPECT_EQ(error, "Unable to open Vulkan shader: " + (dir.path() / "missing.spv").string());
    // A pipe is refused, not waited on until something writes to it; a folder the same.
    ASSERT_EQ(mkfifo((dir.path() / "pipe.spv").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path() / "folder.spv");
    for (const char* name : {"pipe.spv", "folder.spv"}) {
        EXPECT_FALSE(context().load_shader_module(dir.path() / name, module, error)) << name;
        EXPECT_EQ(error, "Vulkan shader file " + (dir.path() / name).string() +
                             " is not a regular file (a folder, device or pipe)");
    }
    // The same module object was handed to every refused call above, so a null handle here shows
    // that none of them left something behind.
    EXPECT_EQ(module.module, VK_NULL_HANDLE);
}

TEST_F(VulkanResources, SamplersRefuseAnisotropyThatIsNotANumber) {
    // Linear and nearest filtering both accept a finite anisotropy, and a value above the limit
    // still makes a sampler. Infinity is refused along with NaN instead of being capped like 64.
    const struct {
        detail::TextureFilter filter;
        float anisotropy;
        bool made;
    } cases[] = {{detail::TextureFilter::Linear, 8.0f, true},
                 {detail::TextureFilter::Nearest, 8.0f, true},
                 {detail::TextureFilter::Linear, 64.0f, true}, // capped at the device's maximum
                 {detail::TextureFilter::Linear, std::numeric_limits<float>::infinity(), false},
                 {detail::TextureFilter::Linear, std::numeric_limits<float>::quiet_NaN(), false}};
    for (const auto& c : cases) {
        detail::VulkanSampler sampler;
        std::string error;
        EXPECT_EQ(context().create_sampler(c.filter, sampler, error, c.anisotropy, true), c.made) << c.anisotropy;
        EXPECT_EQ(error, c.made ? "" : "Invalid Vulkan texture anisotropy.");
        EXPECT_EQ(sampler.sampler != VK_NULL_HANDLE, c.made);
        // This also runs for the refused cases, where the handle is null, so destroy_sampler has
        // to accept a sampler that was never made.
        context().destroy_sampler(sampler);
    }
    // With the stored limit at 16 or less, the 64 in the table is sure to lie above it and the 8
    // is not, unless the device allows less.
    EXPECT_LE(gpu().max_anisotropy, 16.0f);
}

TEST_F(VulkanResources, FrameDescriptorSetsLastUntilTheNextFrame) {
    detail::VulkanDescriptorSetLayout layout;
    detail::VulkanImage image;
    detail::VulkanSampler sampler;
    std::string error;
    ASSERT_TRUE(context().create_texture_descriptor_layout(layout, error)) << error;
    ASSERT_TRUE(context().create_image(2, 2, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_SAMPLED_BIT, image, error));
    ASSERT_TRUE(context().create_sampler(detail::TextureFilter::Nearest, sampler, error, 1.0f, false));
    VkDescriptorSet set = VK_NULL_HANDLE;
    EXPECT_FALSE(context().allocate_frame_texture_descriptor(layout, image, sampler, set, error))
        << "only inside a frame";
    ASSERT_TRUE(renderer->begin_frame(error)) << error;
    // Each pass overwrites the same handle, because frame sets are not freed one by one. The loop
    // uses up exactly frame_pool_sets, so the next request is the first one over the limit.
    for (std::uint32_t i = 0; i < detail::VulkanContext::frame_pool_sets; ++i) {
        ASSERT_TRUE(context().allocate_frame_texture_descriptor(layout, image, sampler, set, error)) << i;
    }
    EXPECT_FALSE(context().allocate_frame_texture_descriptor(layout, image, sampler, set, error))
        << "the pool's own limit holds even where the driver would hand out more";
    EXPECT_EQ(error, "Unable to allocate Vulkan frame descriptor set.");
    ASSERT_TRUE(renderer->end_frame(error)) << error;
    // Nothing was freed by hand between the refusal and this point. Beginning the next frame is
    // what makes the same request succeed again.
    ASSERT_TRUE(renderer->begin_frame(error)) << error;
    EXPECT_TRUE(context().allocate_frame_texture_descriptor(layout, image, sampler, set, error)) << "emptied";
    ASSERT_TRUE(renderer->end_frame(error)) << error;
    // Vulkan forbids destroying objects that submitted work may still use, so the device must be
    // idle before the sampler, image and layout go.
    context().wait_device_idle();
    context().destroy_sampler(sampler);
    context().destroy_image(image);
    context().destroy_descriptor_set_layout(layout);
}

} // namespace
} // namespace ov::test
