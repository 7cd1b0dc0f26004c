// VulkanContext: texture-array images, samplers, device limits, the staging
// uploads of RGBA8 (with a CPU mip chain), block-compressed and array pixels,
// and the read-back of images (the screen image's is in
// vulkan_screen_image.cpp). Callers always see RGBA8 rows top down; BGRA
// images are swapped on the way.

#include "backends/vulkan/vulkan_barriers.h"
#include "backends/vulkan/vulkan_choices.h"
#include "backends/vulkan/vulkan_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ov::detail {
namespace {

// Texture arrays never report more layers than this, whatever the device says.
constexpr std::uint32_t max_array_layers = 2048;
// Used as maxLod by samplers that may read a whole mip chain. It lies far above any level an image
// can have, so the image's own level count is what limits the selection.
constexpr float max_lod_with_mipmaps = 1000.0f;
// Bytes per texel of the uncompressed images here. It is 64-bit so that the size and offset
// products built on it are computed in 64 bits.
constexpr std::uint64_t rgba_bytes = 4;

// Both bits are required together, so checks compare the masked features with the whole mask;
// testing for non-zero would also accept a format that can be sampled but not filtered linearly.
constexpr VkFormatFeatureFlags sampled_linear =
    VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;

// Halves the size once per level, rounding down and stopping at 1. A size of 5 gives 5, 2, 1 and
// then 1 again, because the shift reaches 0 at level 3. The size must be positive, since a
// negative one would turn into a huge unsigned value.
std::uint32_t level_size(std::int32_t size, std::uint32_t level) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(size) >> level);
}

// Bytes of one level of a block-compressed image: 4 x 4 blocks, at least one
// each way.
std::uint64_t block_level_bytes(std::uint32_t width, std::uint32_t height, std::uint64_t block_bytes) {
    // Adding 3 before dividing rounds up to whole blocks. A 5 x 5 level with 16-byte blocks takes
    // 2 x 2 blocks, or 64 bytes, and a 1 x 1 level still takes one full block.
    return static_cast<std::uint64_t>((width + 3) / 4) * ((height + 3) / 4) * block_bytes;
}

// Describes one level of one layer, starting at the image's top left corner. Row length and image
// height in the buffer stay zero, which Vulkan reads as tightly packed rows, so the staging data
// must have no padding.
VkBufferImageCopy copy_region(std::uint64_t offset, std::uint32_t level, std::uint32_t layer, std::uint32_t width,
                              std::uint32_t height) {
    VkBufferImageCopy region{};
    region.bufferOffset = offset;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, layer, 1};
    region.imageExtent = {width, height, 1};
    return region;
}

// Accepts from one level up to the full chain for this size. Callers test that width and height
// are positive first, and the short-circuit keeps bad sizes from getting here.
bool full_levels_fit(std::int32_t width, std::int32_t height, std::int32_t levels) {
    return levels >= 1 && levels <= full_mip_chain_levels(width, height);
}

} // namespace

// Validates the description, fills in the create info and leaves the image, memory and view to
// build_image, with error texts specific to arrays. The image gets no pixels here;
// upload_image_array_rgba supplies them.
bool VulkanContext::create_texture_array_image(const TextureArrayDesc& desc, VulkanImage& out, std::string& error) {
    static constexpr ImageMessages messages{
        "Unable to create Vulkan texture-array image.", "Unable to find Vulkan texture-array memory type.",
        "Unable to allocate Vulkan texture-array memory.", "Unable to create Vulkan texture-array view."};
    out = {};
    // The order matters: sizes are proved positive before the mip count is checked against them.
    // The layer limit is 0 when the device cannot sample RGBA8 linearly, so every array is then
    // refused here, which is why the message also mentions the format.
    if (desc.width <= 0 || desc.height <= 0 || desc.layers <= 0 ||
        !full_levels_fit(desc.width, desc.height, desc.mip_count) ||
        static_cast<std::int64_t>(desc.layers) > max_texture_array_layers()) {
        error = "Invalid Vulkan texture-array dimensions or unsupported format.";
        return false;
    }
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    // Arrays are fixed to RGBA8 and do not go through texture_format, so upload_image_array_rgba
    // can stage the caller's bytes without swapping channels.
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    info.extent = {static_cast<std::uint32_t>(desc.width), static_cast<std::uint32_t>(desc.height), 1};
    info.mipLevels = static_cast<std::uint32_t>(desc.mip_count);
    info.arrayLayers = static_cast<std::uint32_t>(desc.layers);
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    // The transfer destination use is what the staging copy in record_image_upload needs, and the
    // sampled use is what its final shader-readable layout needs.
    info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    return build_image(info, VK_IMAGE_VIEW_TYPE_2D_ARRAY, VK_IMAGE_ASPECT_COLOR_BIT, out, messages, error);
}

// Builds a clamped sampler whose filter choice also sets how mip levels are blended. The output is
// reset first, so it must not still own a sampler: that handle would be lost without being
// destroyed.
bool VulkanContext::create_sampler(TextureFilter filter, VulkanSampler& out, std::string& error, float anisotropy,
                                   bool mipmaps) {
    out = {};
    // NaN and infinity are rejected before the comparisons below, where a NaN would quietly
    // compare as false.
    if (!std::isfinite(anisotropy)) {
        error = "Invalid Vulkan texture anisotropy.";
        return false;
    }
    const bool linear = filter == TextureFilter::Linear;
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.minFilter = info.magFilter;
    info.mipmapMode = linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.maxLod = mipmaps ? max_lod_with_mipmaps : 1.0f;
    // Anisotropy is on only if the device supports it, more than 1 is asked for and the filter is
    // linear. A request for 16 on a device whose limit is 8 is lowered to 8 on the next line; a
    // request of 1 leaves it off.
    info.anisotropyEnable = gpu.anisotropy_supported && anisotropy > 1.0f && linear ? VK_TRUE : VK_FALSE;
    info.maxAnisotropy = info.anisotropyEnable == VK_TRUE ? std::min(gpu.max_anisotropy, anisotropy) : 1.0f;
    info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    if (gpu.device == VK_NULL_HANDLE || vkCreateSampler(gpu.device, &info, nullptr, &out.sampler) != VK_SUCCESS) {
        out = {};
        error = "Unable to create Vulkan texture sampler.";
        return false;
    }
    return true;
}

// Differs from create_sampler in repeating across U and V, so coordinates beyond 0 to 1 tile, and
// in taking the device's highest anisotropy instead of a caller's value. As there, the output must
// not own a sampler on entry.
bool VulkanContext::create_terrain_sampler(VulkanSampler& out, std::string& error) {
    out = {};
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = VK_FILTER_LINEAR;
    info.minFilter = VK_FILTER_LINEAR;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    info.addressModeU = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    info.addressModeV = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.maxLod = max_lod_with_mipmaps;
    info.anisotropyEnable = gpu.anisotropy_supported ? VK_TRUE : VK_FALSE;
    info.maxAnisotropy = gpu.anisotropy_supported ? gpu.max_anisotropy : 1.0f;
    if (gpu.device == VK_NULL_HANDLE || vkCreateSampler(gpu.device, &info, nullptr, &out.sampler) != VK_SUCCESS) {
        out = {};
        error = "Unable to create Vulkan terrain texture sampler.";
        return false;
    }
    return true;
}

// Does nothing for an empty sampler, and clears the handle afterwards, so a second call is
// harmless. The device must have finished with the sampler, as Vulkan requires before it is
// destroyed.
void VulkanContext::destroy_sampler(VulkanSampler& sampler) {
    if (gpu.device != VK_NULL_HANDLE && sampler.sampler != VK_NULL_HANDLE)
        vkDestroySampler(gpu.device, sampler.sampler, nullptr);
    sampler = {};
}

int VulkanContext::max_texture_size() const {
    return static_cast<int>(gpu.limits.maxImageDimension2D);
}

// Returns 0 both without a physical device and when RGBA8 lacks linear sampling, so callers can
// read 0 as texture arrays being unavailable. Otherwise the device limit is capped: 4096 becomes
// 2048, while 256 stays.
int VulkanContext::max_texture_array_layers() const {
    if (gpu.physical_device == VK_NULL_HANDLE) return 0;
    VkFormatProperties properties{};
    vkGetPhysicalDeviceFormatProperties(gpu.physical_device, VK_FORMAT_R8G8B8A8_UNORM, &properties);
    if ((properties.optimalTilingFeatures & sampled_linear) != sampled_linear) return 0;
    return static_cast<int>(std::min(gpu.limits.maxImageArrayLayers, max_array_layers));
}

// Chooses between RGBA8 and the screen's colour format from what the device can do with each;
// without a device it answers RGBA8. The choice stays invisible to callers because the upload and
// download paths look at the image's own format to decide on swapping red and blue.
VkFormat VulkanContext::texture_format() const {
    if (gpu.physical_device == VK_NULL_HANDLE) return VK_FORMAT_R8G8B8A8_UNORM;
    VkFormatProperties rgba{};
    VkFormatProperties screen{};
    vkGetPhysicalDeviceFormatProperties(gpu.physical_device, VK_FORMAT_R8G8B8A8_UNORM, &rgba);
    vkGetPhysicalDeviceFormatProperties(gpu.physical_device, chain.colour_format, &screen);
    return choose_texture_format(gpu.cpu_device, chain.colour_format, rgba.optimalTilingFeatures,
                                 screen.optimalTilingFeatures);
}

bool VulkanContext::compressed_format_supported(VkFormat format) const {
    if (gpu.physical_device == VK_NULL_HANDLE) return false;
    VkFormatProperties properties{};
    vkGetPhysicalDeviceFormatProperties(gpu.physical_device, format, &properties);
    // Compressed pixels arrive through a buffer copy, so being a transfer destination is needed on
    // top of linear sampling.
    const VkFormatFeatureFlags needed = sampled_linear | VK_FORMAT_FEATURE_TRANSFER_DST_BIT;
    return (properties.optimalTilingFeatures & needed) == needed;
}

// Starts a command buffer for work outside the frame's own recording. On success the caller must
// pass it to finish_one_shot, which frees it; on failure nothing is left to free and the output is
// null.
bool VulkanContext::begin_one_shot(VkCommandBuffer& out, const char* allocate_message, const char* begin_message,
                                   std::string& error) {
    out = VK_NULL_HANDLE;
    VkCommandBufferAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocate.commandPool = frame_state.command_pool;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    if (frame_state.command_pool == VK_NULL_HANDLE ||
        vkAllocateCommandBuffers(gpu.device, &allocate, &out) != VK_SUCCESS) {
        out = VK_NULL_HANDLE;
        error = allocate_message;
        return false;
    }
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (vkBeginCommandBuffer(out, &begin) != VK_SUCCESS) {
        // The buffer was already allocated when beginning it failed, so it goes back to the pool
        // here; the caller has no handle to free it with.
        vkFreeCommandBuffers(gpu.device, frame_state.command_pool, 1, &out);
        out = VK_NULL_HANDLE;
        error = begin_message;
        return false;
    }
    return true;
}

// Ends, submits and waits, then frees the buffer whichever step failed. Because of the wait,
// callers may read or destroy the staging buffer as soon as this returns.
bool VulkanContext::finish_one_shot(VkCommandBuffer buffer, const char* end_message, const char* submit_message,
                                    std::string& error) {
    bool done = vkEndCommandBuffer(buffer) == VK_SUCCESS;
    if (!done) {
        error = end_message;
    } else if (!submit_and_wait(buffer, error)) {
        // Replaces whatever submit_and_wait reported with the message of the operation the caller
        // was doing.
        error = submit_message;
        done = false;
    }
    vkFreeCommandBuffers(gpu.device, frame_state.command_pool, 1, &buffer);
    return done;
}

// Creates a host-visible buffer and fills it; coherent memory means the writes need no explicit
// flush. If the fill fails, the output may already hold the created buffer, so callers destroy it
// on failure too.
bool VulkanContext::stage_bytes(const std::uint8_t* bytes, std::uint64_t size, VulkanBuffer& out, std::string& error) {
    return create_buffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                         VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, out, error) &&
           upload_buffer(out, bytes, size, error);
}

// Shared last step of the three uploads. It takes over the staging buffer on every path: destroyed
// on failure, destroyed after the wait outside a frame, or handed to the frame's retired list.
// Callers must not touch it afterwards.
bool VulkanContext::record_image_upload(VulkanImage& image, VulkanBuffer& staging,
                                        std::span<const VkBufferImageCopy> regions, const UploadMessages& messages,
                                        std::string& error) {
    // While a frame is recording, the copy joins its command buffer so that it keeps its place
    // among the draws. Otherwise it gets a one-shot buffer and the call blocks until the copy is
    // done.
    const bool in_frame = frame_state.frame_active && frame_state.recording;
    VkCommandBuffer buffer = frame_state.command_buffer;
    if (in_frame) {
        // Vulkan does not allow buffer-to-image copies inside a render pass, so the open pass is
        // suspended around the copy and its barriers.
        suspend_pass();
    } else if (!begin_one_shot(buffer, messages.allocate, messages.begin, error)) {
        destroy_buffer(staging);
        return false;
    }
    record_image_barrier(buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    vkCmdCopyBufferToImage(buffer, staging.buffer, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                           static_cast<std::uint32_t>(regions.size()), regions.data());
    record_image_barrier(buffer, image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    if (in_frame) {
        // Draws recorded before see the old contents and draws after the new.
        resume_pass();
        // The copy has only been recorded and the GPU reads the staging buffer later, so the
        // buffer has to outlive this call. Clearing the local handle leaves the retired list as
        // its one owner.
        frame_state.retired_staging_buffers.push_back(staging);
        staging = {};
        return true;
    }
    const bool done = finish_one_shot(buffer, messages.end, messages.submit, error);
    destroy_buffer(staging);
    return done;
}

// Writes the top left width x height texels. A full-size upload to an image with mip levels also
// rebuilds its chain on the CPU; a smaller one writes level 0 alone and leaves the contents of the
// lower levels as they were.
bool VulkanContext::upload_image_rgba(VulkanImage& image, int width, int height, const std::uint8_t* rgba,
                                      std::string& error) {
    static constexpr UploadMessages messages{
        "Unable to allocate Vulkan image upload command buffer.", "Unable to begin Vulkan image upload command buffer.",
        "Unable to submit Vulkan image upload.", "Unable to submit Vulkan image upload."};
    if (image.image == VK_NULL_HANDLE || rgba == nullptr || width <= 0 || height <= 0 || width > image.width ||
        height > image.height) {
        error = "Invalid Vulkan image upload.";
        return false;
    }
    const std::uint64_t texels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    // Works on a copy because the channel swap is done in place and the mip chain is appended,
    // while the caller's pixels are const.
    std::vector<std::uint8_t> bytes(rgba, rgba + texels * rgba_bytes);
    // Swapping before the chain is built means the lower levels come out in the image's channel
    // order as well and need no swap of their own.
    if (is_bgra_format(image.format)) swap_red_blue(bytes.data(), static_cast<std::size_t>(texels));
    std::uint32_t levels = 1;
    if (image.levels > 1 && width == image.width && height == image.height) {
        // This local hides the member of the same name that holds the swapchain state. The levels
        // below the top are appended straight after level 0, which is the layout the offsets below
        // assume.
        const std::vector<std::uint8_t> chain = build_mip_chain(bytes.data(), width, height);
        bytes.insert(bytes.end(), chain.begin(), chain.end());
        levels = image.levels;
    }
    std::vector<VkBufferImageCopy> regions;
    std::uint64_t offset = 0;
    // Walks the packed levels in the order they were staged. For a 4 x 2 image the offsets are 0,
    // 32 and 40, and the total is 44 bytes.
    for (std::uint32_t level = 0; level < levels; ++level) {
        const std::uint32_t w = level_size(width, level);
        const std::uint32_t h = level_size(height, level);
        regions.push_back(copy_region(offset, level, 0, w, h));
        offset += static_cast<std::uint64_t>(w) * h * rgba_bytes;
    }
    VulkanBuffer staging;
    if (!stage_bytes(bytes.data(), bytes.size(), staging, error)) {
        destroy_buffer(staging);
        return false;
    }
    return record_image_upload(image, staging, regions, messages, error);
}

// Uploads ready-made blocks for every level, largest first and packed without gaps. The function
// gets no byte count, so the caller must supply as many bytes as the loop adds up: an 8 x 8 BC1
// texture with 4 levels needs 32 + 8 + 8 + 8 = 56.
bool VulkanContext::upload_image_compressed(VulkanImage& image, const CompressedTextureDesc& desc,
                                            const std::uint8_t* blocks, std::string& error) {
    static constexpr UploadMessages messages{
        "Unable to allocate Vulkan image upload command buffer.", "Unable to begin Vulkan image upload command buffer.",
        "Unable to submit Vulkan image upload.", "Unable to submit Vulkan image upload."};
    const std::uint64_t block_bytes = desc.format == CompressedFormat::BC1 ? 8 : 16;
    std::vector<VkBufferImageCopy> regions;
    std::uint64_t total = 0;
    const bool valid = desc.width > 0 && desc.height > 0 && desc.mip_count > 0 && image.image != VK_NULL_HANDLE &&
                       blocks != nullptr && static_cast<std::uint32_t>(desc.mip_count) == image.levels;
    // The loop condition includes the validity test, so with a bad description no size is computed
    // and the total stays 0.
    for (std::uint32_t level = 0; valid && level < image.levels; ++level) {
        const std::uint32_t w = level_size(desc.width, level);
        const std::uint32_t h = level_size(desc.height, level);
        // The extent is given in texels, not blocks. Vulkan accepts one that is no multiple of 4
        // when it reaches the edge of the level, as the 2 x 2 and 1 x 1 levels do, though each
        // still uses a whole block of the buffer.
        regions.push_back(copy_region(total, level, 0, w, h));
        total += block_level_bytes(w, h, block_bytes);
    }
    if (!valid || total == 0) {
        error = "Invalid Vulkan compressed image upload.";
        return false;
    }
    VulkanBuffer staging;
    if (!stage_bytes(blocks, total, staging, error)) {
        destroy_buffer(staging);
        return false;
    }
    return record_image_upload(image, staging, regions, messages, error);
}

bool VulkanContext::upload_image_array_rgba(VulkanImage& image, const TextureArrayDesc& desc, const std::uint8_t* rgba,
                                            std::string& error) {
    static constexpr UploadMessages messages{"Unable to allocate Vulkan texture-array upload command buffer.",
                                             "Unable to begin Vulkan texture-array upload command buffer.",
                                             "Unable to finish Vulkan texture-array upload command buffer.",
                                             "Unable to submit Vulkan texture-array upload."};
    // Layers and levels must equal the image's own counts, because the loops below run over the
    // image's counts while sizes come from the description.
    if (image.image == VK_NULL_HANDLE || rgba == nullptr || desc.width <= 0 || desc.height <= 0 || desc.layers <= 0 ||
        desc.mip_count <= 0 || static_cast<std::uint32_t>(desc.layers) != image.layers ||
        static_cast<std::uint32_t>(desc.mip_count) != image.levels) {
        error = "Invalid Vulkan texture-array upload.";
        return false;
    }
    std::vector<VkBufferImageCopy> regions;
    std::uint64_t offset = 0;
    for (std::uint32_t level = 0; level < image.levels; ++level) {
        const std::uint32_t w = level_size(desc.width, level);
        const std::uint32_t h = level_size(desc.height, level);
        // The data is ordered by level first and then by layer. With 2 layers of 2 x 2 and 2
        // levels, level 0 lies at offsets 0 and 16, level 1 at 32 and 36, and the caller must
        // provide 40 bytes.
        for (std::uint32_t layer = 0; layer < image.layers; ++layer) {
            regions.push_back(copy_region(offset, level, layer, w, h));
            offset += static_cast<std::uint64_t>(w) * h * rgba_bytes;
        }
    }
    VulkanBuffer staging;
    if (!stage_bytes(rgba, offset, staging, error)) {
        destroy_buffer(staging);
        return false;
    }
    return record_image_upload(image, staging, regions, messages, error);
}

// Copies the top left of level 0 into a staging buffer, waits, and copies that to the caller. Both
// callers validate the size and pointers and submit or finish earlier work first. The layout is a
// reference to the image's tracked state, which the transitions keep up to date.
bool VulkanContext::download_from(VkImage image, VkFormat format, std::uint32_t levels, VkImageLayout& layout,
                                  int width, int height, std::uint8_t* out, std::string& error) {
    const std::uint64_t size = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * rgba_bytes;
    VulkanBuffer staging;
    if (!create_buffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                       VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, staging, error)) {
        return false;
    }
    VkCommandBuffer buffer = VK_NULL_HANDLE;
    if (!begin_one_shot(buffer, "Unable to allocate Vulkan download command buffer.",
                        "Unable to begin Vulkan download command buffer.", error)) {
        destroy_buffer(staging);
        return false;
    }
    // Remembered so that the image can be put back as it was found, and later users see the layout
    // they expect.
    VkImageLayout source_layout = layout;
    if (source_layout == VK_IMAGE_LAYOUT_UNDEFINED) {
        // Never written: read as cleared transparent black rather than
        // whatever the memory held, and kept shader-readable afterwards.
        record_layout_transition(buffer, image, levels, 1, layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        const VkClearColorValue zero{};
        // Covers every level, since the transition back at the end makes the whole chain
        // shader-readable and not just the level being read.
        const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, levels, 0, 1};
        vkCmdClearColorImage(buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
        source_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    }
    // All levels change layout together although only level 0 is copied, because one tracked
    // layout stands for the whole image.
    record_layout_transition(buffer, image, levels, 1, layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    const VkBufferImageCopy region =
        copy_region(0, 0, 0, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    vkCmdCopyImageToBuffer(buffer, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, staging.buffer, 1, &region);
    record_layout_transition(buffer, image, levels, 1, layout, source_layout);
    if (!finish_one_shot(buffer, "Unable to end Vulkan download command buffer.",
                         "Unable to submit Vulkan download commands.", error)) {
        destroy_buffer(staging);
        return false;
    }
    void* mapped = nullptr;
    if (vkMapMemory(gpu.device, staging.memory, 0, size, 0, &mapped) != VK_SUCCESS) {
        destroy_buffer(staging);
        error = "Unable to map Vulkan staging buffer for download.";
        return false;
    }
    // The one-shot has been waited for and the memory is coherent, so the mapped bytes are the
    // finished copy. The output must have room for width x height x 4 bytes.
    std::memcpy(out, mapped, static_cast<std::size_t>(size));
    vkUnmapMemory(gpu.device, staging.memory);
    destroy_buffer(staging);
    if (is_bgra_format(format)) {
        swap_red_blue(out, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    }
    return true;
}

// Reads the top left part of level 0 as RGBA8; a size larger than the image is refused, not
// clipped.
bool VulkanContext::download_image_rgba(VulkanImage& image, int width, int height, std::uint8_t* out,
                                        std::string& error) {
    if (image.image == VK_NULL_HANDLE || out == nullptr || width <= 0 || height <= 0 || width > image.width ||
        height > image.height) {
        error = "Invalid Vulkan image download parameters.";
        return false;
    }
    // During a recording frame, the work recorded so far is submitted first so that the read
    // includes it. Otherwise there is nothing of the frame to submit, and waiting for the device
    // to go idle lets earlier work on the image finish.
    if (frame_state.frame_active && frame_state.recording) {
        if (!submit_pending_work(error)) return false;
    } else {
        wait_device_idle();
    }
    return download_from(image.image, image.format, image.levels, image.layout, width, height, out, error);
}

} // namespace ov::detail
