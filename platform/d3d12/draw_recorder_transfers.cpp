// The clears and resolves the draw recorder takes on the device: whole
// subresources of resources with an image, recorded between render passes.
#include "draw_recorder.h"

#include "resource.h"
#include "vulkan_formats.h"
#include "vulkan_resources.h"

#include <algorithm>

namespace ov::detail::d3d12_platform {

namespace {

VkImageSubresourceRange range_of(const Resource& resource, UINT subresource, VkImageAspectFlags aspect) {
    // Direct3D 12 numbers subresources mip first, then array layer. With 4 mips, subresource 6 is
    // mip 6 % 4 = 2 of layer 6 / 4 = 1. The floor of 1 keeps a MipLevels of 0 from dividing by
    // zero.
    const UINT mips = std::max<UINT>(1, resource.desc().MipLevels);
    return {aspect, subresource % mips, 1, subresource / mips, 1};
}

// A clear colour as the format's texels take it: integer formats take the
// colour's values as integers, as the platform converts them.
VkClearColorValue clear_value(VkFormat format, const float colour[4]) {
    VkClearColorValue value{};
    switch (format) {
    case VK_FORMAT_R8G8B8A8_UINT:
    case VK_FORMAT_R16_UINT:
    case VK_FORMAT_R32_UINT:
    case VK_FORMAT_R32G32_UINT:
    case VK_FORMAT_R32G32B32A32_UINT:
        // Converting a negative float to an unsigned integer is undefined in C++, so negatives are
        // raised to 0 first. Fractions are cut off, so 2.7 clears to 2.
        for (int i = 0; i < 4; ++i) value.uint32[i] = static_cast<std::uint32_t>(std::max(0.0f, colour[i]));
        break;
    case VK_FORMAT_R32_SINT:
        // Signed texels keep their sign and lose the fraction towards zero, so -1.5 clears to -1.
        for (int i = 0; i < 4; ++i) value.int32[i] = static_cast<std::int32_t>(colour[i]);
        break;
    default:
        std::copy(colour, colour + 4, value.float32);
        break;
    }
    return value;
}

} // namespace

// The common last step of the clears and the resolve. It has to follow the transfer command, so
// that the barrier stands behind that write in the command buffer.
void DrawRecorder::wrote_outside_pass(ResourceMirror& mirror, UINT subresource) {
    record_full_barrier(commands);
    written.insert({&mirror, subresource});
    mirror.hold_contents();
}

// False means that nothing was recorded, since the refusals come before prepare; the caller can
// still take another route.
bool DrawRecorder::clear_colour(Resource& resource, UINT subresource, DXGI_FORMAT view_format, const float colour[4]) {
    ResourceMirror* mirror = image_of(resource);
    // The image clears in its own format; a view in another one is left to the CPU.
    if (mirror == nullptr || mirror->aspect() != VK_IMAGE_ASPECT_COLOR_BIT ||
        vulkan_format(typed_format(view_format)) != mirror->image_format())
        return false;
    prepare({{mirror, subresource}});
    // Vulkan allows this clear only outside a render pass instance, so open rendering has to end
    // before it is recorded.
    end_rendering();
    const VkClearColorValue value = clear_value(mirror->image_format(), colour);
    const VkImageSubresourceRange range = range_of(resource, subresource, VK_IMAGE_ASPECT_COLOR_BIT);
    // The layout passed here states what the image is already in; it does not move it there.
    vkCmdClearColorImage(commands, mirror->image_handle(), VK_IMAGE_LAYOUT_GENERAL, &value, 1, &range);
    wrote_outside_pass(*mirror, subresource);
    return true;
}

bool DrawRecorder::clear_depth(Resource& resource, UINT subresource, float depth) {
    ResourceMirror* mirror = image_of(resource);
    // The aspect must be depth alone, so an image that also has a stencil aspect is refused.
    if (mirror == nullptr || mirror->aspect() != VK_IMAGE_ASPECT_DEPTH_BIT) return false;
    prepare({{mirror, subresource}});
    end_rendering();
    // The stencil value of 0 is not written, because the range below names only the depth aspect.
    const VkClearDepthStencilValue value{depth, 0};
    const VkImageSubresourceRange range = range_of(resource, subresource, VK_IMAGE_ASPECT_DEPTH_BIT);
    vkCmdClearDepthStencilImage(commands, mirror->image_handle(), VK_IMAGE_LAYOUT_GENERAL, &value, 1, &range);
    wrote_outside_pass(*mirror, subresource);
    return true;
}

bool DrawRecorder::resolve(Resource& dst, UINT dst_subresource, Resource& src, UINT src_subresource,
                           DXGI_FORMAT format) {
    ResourceMirror* from = image_of(src);
    ResourceMirror* to = image_of(dst);
    const VkFormat asked = vulkan_format(format);
    // vkCmdResolveImage converts no formats and needs a single-sampled destination, so both images
    // must already have the format asked for.
    if (from == nullptr || to == nullptr || !from->device_resident() || to->multisampled() ||
        from->aspect() != VK_IMAGE_ASPECT_COLOR_BIT || from->image_format() != asked || to->image_format() != asked)
        return false;
    prepare({{from}, {to, dst_subresource}});
    end_rendering();
    const VkImageSubresourceRange a = range_of(src, src_subresource, VK_IMAGE_ASPECT_COLOR_BIT);
    const VkImageSubresourceRange b = range_of(dst, dst_subresource, VK_IMAGE_ASPECT_COLOR_BIT);
    const SubresourceShape& shape = dst.shape(dst_subresource);
    VkImageResolve region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, a.baseMipLevel, a.baseArrayLayer, 1};
    region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, b.baseMipLevel, b.baseArrayLayer, 1};
    // The offsets stay zero from the initialisation of region, so the extent covers the
    // destination subresource from its corner.
    region.extent = {shape.width, shape.height, 1};
    vkCmdResolveImage(commands, from->image_handle(), VK_IMAGE_LAYOUT_GENERAL, to->image_handle(),
                      VK_IMAGE_LAYOUT_GENERAL, 1, &region);
    wrote_outside_pass(*to, dst_subresource);
    return true;
}

} // namespace ov::detail::d3d12_platform
