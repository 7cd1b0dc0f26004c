/*
 * Turns Direct3D 12 draws and dispatches into commands in a single Vulkan command buffer that is
 * reused batch after batch. A draw or dispatch first resolves its views, root arguments and
 * buffers into plain lists, and gives up there if an input cannot be had, before any command is
 * recorded for it. Then prepare() opens the batch and refreshes stale images, the render pass is
 * opened, kept or ended, and a fresh descriptor set is bound. The subresources written pile up in
 * a set shared by the whole batch. finish() copies them out, submits, waits, and rewinds the
 * descriptor pools and constant chunks, which is legal only because the wait comes first.
 */
#include "draw_recorder.h"

#include "descriptor_heap.h"
#include "device.h"
#include "pipeline_state.h"
#include "resource.h"
#include "vulkan_formats.h"
#include "vulkan_resources.h"

#include <algorithm>
#include <cstring>

namespace ov::detail::d3d12_platform {

namespace {

// With 1024 sets in a pool this gives 4096 descriptors of each type, an average of four per set. A
// pool can therefore run out of descriptors before it runs out of sets; allocate_set() treats both
// the same way and moves to the next pool.
constexpr std::uint32_t descriptors_per_type = descriptor_pool_sets * 4;

// Topologies without a case here, an undefined one included, come out as triangle lists.
VkPrimitiveTopology topology(D3D12_PRIMITIVE_TOPOLOGY t) {
    switch (t) {
    case D3D_PRIMITIVE_TOPOLOGY_POINTLIST:
        return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case D3D_PRIMITIVE_TOPOLOGY_LINELIST:
        return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case D3D_PRIMITIVE_TOPOLOGY_LINESTRIP:
        return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP:
        return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    default:
        return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    }
}

// Subresource indices are built as mip + slice * mips, so a description with MipLevels 0 has to
// count as one mip; with a factor of zero all slices would share the same indices.
UINT mips_of(const Resource& r) {
    return std::max<UINT>(1, r.desc().MipLevels);
}

// The mip and array slice a render-target or depth view writes.
std::pair<UINT, UINT> target_place(const DescriptorRecord& view) {
    if (const auto* rtv = std::get_if<D3D12_RENDER_TARGET_VIEW_DESC>(&view.desc)) {
        if (rtv->ViewDimension == D3D12_RTV_DIMENSION_TEXTURE2DARRAY)
            return {rtv->Texture2DArray.MipSlice, rtv->Texture2DArray.FirstArraySlice};
        // Multisampled views carry no mip slice field, and their union member must not be read as
        // a Texture2D one.
        if (rtv->ViewDimension == D3D12_RTV_DIMENSION_TEXTURE2DMS) return {0, 0};
        return {rtv->Texture2D.MipSlice, 0};
    }
    if (const auto* dsv = std::get_if<D3D12_DEPTH_STENCIL_VIEW_DESC>(&view.desc)) {
        if (dsv->ViewDimension == D3D12_DSV_DIMENSION_TEXTURE2DARRAY)
            return {dsv->Texture2DArray.MipSlice, dsv->Texture2DArray.FirstArraySlice};
        if (dsv->ViewDimension == D3D12_DSV_DIMENSION_TEXTURE2DMS) return {0, 0};
        return {dsv->Texture2D.MipSlice, 0};
    }
    // A record that holds neither kind of target description falls back to the first mip of the
    // first slice.
    return {0, 0};
}

// The record's variant holds one description at a time, so the first match settles it. Records of
// other kinds, such as samplers and constant buffers, give DXGI_FORMAT_UNKNOWN, which
// view_format() reads as "use the image's format".
DXGI_FORMAT view_format_of(const DescriptorRecord& view) {
    if (const auto* rtv = std::get_if<D3D12_RENDER_TARGET_VIEW_DESC>(&view.desc)) return rtv->Format;
    if (const auto* dsv = std::get_if<D3D12_DEPTH_STENCIL_VIEW_DESC>(&view.desc)) return dsv->Format;
    if (const auto* srv = std::get_if<D3D12_SHADER_RESOURCE_VIEW_DESC>(&view.desc)) return srv->Format;
    if (const auto* uav = std::get_if<D3D12_UNORDERED_ACCESS_VIEW_DESC>(&view.desc)) return uav->Format;
    return DXGI_FORMAT_UNKNOWN;
}

// The format an image view takes: the view's own where the image may be
// viewed in another format, the image's otherwise.
VkFormat view_format(const DescriptorRecord& view, const Resource& resource, const ResourceMirror& mirror) {
    const DXGI_FORMAT asked = view_format_of(view);
    // Images with an aspect other than colour keep their own format even when the view names
    // another one: Vulkan does not let a depth image be viewed through a colour format, while
    // Direct3D reads depth through formats such as R32_FLOAT.
    if (asked == DXGI_FORMAT_UNKNOWN || asked == resource.desc().Format || mirror.aspect() != VK_IMAGE_ASPECT_COLOR_BIT)
        return mirror.image_format();
    const VkFormat format = vulkan_format(asked);
    // A format with no Vulkan counterpart falls back to the image's own, so the view is still
    // made.
    return format == VK_FORMAT_UNDEFINED ? mirror.image_format() : format;
}

// Translates a shader resource view into the key its image view is looked up by. Fields not
// assigned in a case keep the key's defaults, so a change to those defaults changes the views made
// here.
ImageViewKey sampled_view_key(const D3D12_SHADER_RESOURCE_VIEW_DESC& srv, UINT all_mips, VkFormat format) {
    // A count of UINT(-1) means all mips from the first one on: with 10 mips and a most detailed
    // mip of 3, the view gets 7. Other counts pass through unchanged.
    const auto remaining = [&](UINT first, UINT count) { return count == UINT(-1) ? all_mips - first : count; };
    ImageViewKey key;
    key.format = format;
    switch (srv.ViewDimension) {
    case D3D12_SRV_DIMENSION_TEXTURE2DARRAY:
        key.type = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
        key.first_mip = srv.Texture2DArray.MostDetailedMip;
        key.mips = remaining(key.first_mip, srv.Texture2DArray.MipLevels);
        key.first_layer = srv.Texture2DArray.FirstArraySlice;
        key.layers = srv.Texture2DArray.ArraySize;
        break;
    // A multisampled view has no mip or slice to choose, so the default key with the format set is
    // enough.
    case D3D12_SRV_DIMENSION_TEXTURE2DMS:
        break;
    case D3D12_SRV_DIMENSION_TEXTURECUBE:
        key.type = VK_IMAGE_VIEW_TYPE_CUBE;
        key.first_mip = srv.TextureCube.MostDetailedMip;
        key.mips = remaining(key.first_mip, srv.TextureCube.MipLevels);
        // A Vulkan cube view takes exactly six layers, one for each face.
        key.layers = 6;
        break;
    default:
        key.first_mip = srv.Texture2D.MostDetailedMip;
        key.mips = remaining(key.first_mip, srv.Texture2D.MipLevels);
        break;
    }
    return key;
}

// Rounds up by division, so the alignment need not be a power of two, but it must not be zero. For
// example, 20 aligned to 16 is (20 + 15) / 16 * 16 = 32, and 32 stays 32.
VkDeviceSize aligned(VkDeviceSize value, VkDeviceSize alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

} // namespace

// Two target sets are the same when their image views match slot by slot; mirror, subresource and
// extent are not compared. draw() uses this to decide whether the open render pass can go on. The
// sizes have to be compared first, because std::equal reads as many elements from the other vector
// as this one has.
bool DrawRecorder::Targets::operator==(const Targets& other) const {
    const auto same = [](const Attachment& a, const Attachment& b) { return a.view == b.view; };
    return colour.size() == other.colour.size() && same(depth, other.depth) &&
           std::equal(colour.begin(), colour.end(), other.colour.begin(), same);
}

DrawRecorder::DrawRecorder(Device& device, VulkanContext& gpu) : device(device), gpu(gpu), vk(gpu.device().handle()) {
    VkCommandPoolCreateInfo pool_info{};
    pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // The pool is made without the flag for resetting single command buffers, so finish() resets
    // the whole pool before the buffer is recorded again.
    pool_info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    pool_info.queueFamilyIndex = gpu.device().queue_family();
    vkCreateCommandPool(vk, &pool_info, nullptr, &pool);
    VkCommandBufferAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocate.commandPool = pool;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    vkAllocateCommandBuffers(vk, &allocate, &commands);
    VkFenceCreateInfo fence_info{};
    fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    vkCreateFence(vk, &fence_info, nullptr, &fence);
}

// finish() has to run first: it submits what is still recorded and waits, so the device no longer
// uses the objects destroyed below.
DrawRecorder::~DrawRecorder() {
    finish();
    for (VkDescriptorPool p : descriptor_pools) vkDestroyDescriptorPool(vk, p, nullptr);
    for (const ConstantChunk& c : constant_chunks) {
        vkDestroyBuffer(vk, c.buffer, nullptr);
        // Freeing the memory also unmaps it, so the chunk's mapped pointer needs no separate step.
        vkFreeMemory(vk, c.memory, nullptr);
    }
    vkDestroyFence(vk, fence, nullptr);
    // The command buffer is freed along with the pool it was allocated from.
    vkDestroyCommandPool(vk, pool, nullptr);
}

// Opens the command buffer on the first piece of work of a batch and does nothing on later calls,
// so prepare() can call it for each draw and dispatch.
void DrawRecorder::begin() {
    if (recording) return;
    VkCommandBufferBeginInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(commands, &info);
    recording = true;
    // A newly begun command buffer has no pipeline bound. Without this reset, a first draw with
    // the same pipeline as the last batch's would skip its bind.
    bound_pipeline = VK_NULL_HANDLE;
}

// Does nothing outside a render pass, so callers need not check. The pass is ended before the
// barrier because a general memory barrier may not be recorded inside dynamic rendering.
void DrawRecorder::end_rendering() {
    if (!rendering) return;
    vkCmdEndRendering(commands);
    rendering = false;
    current = Targets{};
    // What was drawn may be sampled or copied next.
    record_full_barrier(commands);
}

// Opens a pass over the given targets. The render area is the overlap of all bound views: targets
// of 800x600 and 1024x512 give 800x512, as the area may not reach outside an attachment.
void DrawRecorder::begin_rendering(const Targets& targets) {
    std::vector<VkRenderingAttachmentInfo> colour;
    VkExtent2D area{UINT32_MAX, UINT32_MAX};
    const auto attach = [&](const Attachment& a) {
        VkRenderingAttachmentInfo info{};
        info.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
        info.imageView = a.view;
        info.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
        // Load and store keep what the targets already hold. A pass can be ended and reopened
        // between two draws, by a dispatch or a copy in, and the earlier drawing has to survive
        // that.
        info.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        info.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        // An empty slot stays in the list with a null view, which Vulkan ignores when drawing.
        // That keeps the later colour outputs at their slot numbers, and the slot does not limit
        // the area.
        if (a.view != VK_NULL_HANDLE) {
            area.width = std::min(area.width, a.extent.width);
            area.height = std::min(area.height, a.extent.height);
        }
        return info;
    };
    for (const Attachment& a : targets.colour) colour.push_back(attach(a));
    VkRenderingAttachmentInfo depth = attach(targets.depth);
    VkRenderingInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
    // With no view bound at all the width is still UINT32_MAX, and a 1x1 area stands in for it.
    info.renderArea.extent = area.width == UINT32_MAX ? VkExtent2D{1, 1} : area;
    info.layerCount = 1;
    info.colorAttachmentCount = static_cast<std::uint32_t>(colour.size());
    info.pColorAttachments = colour.data();
    if (targets.depth.view != VK_NULL_HANDLE) info.pDepthAttachment = &depth;
    vkCmdBeginRendering(commands, &info);
    rendering = true;
    current = targets;
}

// Resolves one render-target or depth view. A null view succeeds and leaves `out` with its null
// handle; a resource that is gone, has no image or lacks the subresource makes the draw be
// dropped. On success the subresource is noted in `used` as written, so that it is refreshed
// before the draw and copied out by finish().
bool DrawRecorder::attachment(const DescriptorRecord& view, Attachment& out, std::vector<Use>& used) {
    if (view.is_null_view()) return true; // a null view: drawn nowhere
    Resource* resource = device.live_resource(view.resource);
    if (resource == nullptr) return false;
    ResourceMirror* mirror = gpu.mirror(*resource);
    if (mirror == nullptr || !mirror->has_image()) return false;
    const auto [mip, slice] = target_place(view);
    // Subresources count through the mips of a slice before the next slice: mip 1 of slice 2 in an
    // image with 4 mips is 1 + 2 * 4 = 9.
    const UINT sub = mip + slice * mips_of(*resource);
    if (sub >= resource->subresources()) return false;
    ImageViewKey key;
    key.format = view_format(view, *resource, *mirror);
    key.first_mip = mip;
    key.first_layer = slice;
    // The extent is that of the chosen mip, not of the whole image, since begin_rendering() bounds
    // the render area with it.
    out = {mirror, sub, mirror->view(key), {resource->shape(sub).width, resource->shape(sub).height}};
    used.push_back({mirror, sub});
    mirror->hold_contents();
    return out.view != VK_NULL_HANDLE;
}

// Finds the buffer behind a GPU address and the range usable from there. `size` receives the bytes
// from the address to the resource's end, and `bytes` is cut to that; zero asks for everything. In
// a 1024-byte buffer at offset 256, asking for 1000 bytes or for 0 both give 768. An empty range
// fails, because Vulkan does not accept a descriptor range of zero.
bool DrawRecorder::buffer_at(D3D12_GPU_VIRTUAL_ADDRESS address, UINT64 bytes, VkDescriptorBufferInfo& info,
                             UINT64& size) {
    UINT64 offset = 0;
    Resource* resource = device.resolve_address(address, offset);
    if (resource == nullptr) return false;
    ResourceMirror* mirror = gpu.mirror(*resource);
    if (mirror == nullptr) return false;
    size = resource->contents(0).size() - offset;
    info = {mirror->buffer(0), offset, bytes == 0 ? size : std::min<UINT64>(bytes, size)};
    return info.range > 0;
}

// Places root constants in host-visible chunks by moving an offset forward. Nothing is handed back
// singly: the space stays taken until finish() rewinds the offset, since recorded commands read it
// when the batch runs.
bool DrawRecorder::constants(const std::vector<UINT>& values, UINT bytes, VkDescriptorBufferInfo& info) {
    // The block covers the larger of the size asked for and the values given, with a minimum of 16
    // bytes, rounded up to 16: five values (20 bytes) take 32.
    const VkDeviceSize size = aligned(std::max<VkDeviceSize>({bytes, values.size() * 4, 16}), 16);
    const VkDeviceSize alignment = std::max<VkDeviceSize>(16, gpu.device().limits().minUniformBufferOffsetAlignment);
    // Uniform buffer offsets must be multiples of the device's minimum. With a minimum of 256, a
    // block that would start at 32 starts at 256.
    chunk_offset = aligned(chunk_offset, alignment);
    // A block must lie within one chunk. At offset 1048320, a block of 512 bytes would pass the
    // chunk's 1048576, so it goes to the start of the next one.
    if (chunk_in_use < constant_chunks.size() && chunk_offset + size > root_constant_chunk_bytes) {
        ++chunk_in_use;
        chunk_offset = 0;
    }
    // Reached for the first chunk and whenever all existing ones are full. If making the chunk
    // fails, the index still points past the end, so the next call tries again.
    if (chunk_in_use == constant_chunks.size()) {
        ConstantChunk chunk;
        VkBufferCreateInfo buffer{};
        buffer.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        buffer.size = root_constant_chunk_bytes;
        buffer.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
        if (vkCreateBuffer(vk, &buffer, nullptr, &chunk.buffer) != VK_SUCCESS) return false;
        VkMemoryRequirements needs{};
        vkGetBufferMemoryRequirements(vk, chunk.buffer, &needs);
        VkMemoryAllocateInfo allocate{};
        allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        allocate.allocationSize = needs.size;
        // Coherent memory lets the writes below reach the device without a flush; the mapping is
        // kept for as long as the chunk lives.
        allocate.memoryTypeIndex = gpu.device().memory_type(
            needs.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        void* mapped = nullptr;
        if (allocate.memoryTypeIndex == UINT32_MAX ||
            vkAllocateMemory(vk, &allocate, nullptr, &chunk.memory) != VK_SUCCESS ||
            vkBindBufferMemory(vk, chunk.buffer, chunk.memory, 0) != VK_SUCCESS ||
            vkMapMemory(vk, chunk.memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) {
            // The chunk is not in the list yet, so the destructor would not find it; whatever was
            // made so far has to be released here.
            vkDestroyBuffer(vk, chunk.buffer, nullptr);
            if (chunk.memory != VK_NULL_HANDLE) vkFreeMemory(vk, chunk.memory, nullptr);
            return false;
        }
        chunk.mapped = static_cast<unsigned char*>(mapped);
        constant_chunks.push_back(chunk);
        chunk_offset = 0;
    }
    ConstantChunk& chunk = constant_chunks[chunk_in_use];
    // Chunks are reused from batch to batch and still hold old values. Clearing the block makes
    // the part the shader declares beyond the given values read as zero.
    std::memset(chunk.mapped + chunk_offset, 0, size);
    std::memcpy(chunk.mapped + chunk_offset, values.data(), std::min<VkDeviceSize>(size, values.size() * 4));
    info = {chunk.buffer, chunk_offset, size};
    chunk_offset += size;
    return true;
}

// Fills in one descriptor from a heap record. The caller has set the type the shader expects, and
// a record of a different kind fails, which drops the draw or dispatch instead of binding a
// mismatched descriptor.
bool DrawRecorder::table_write(const DescriptorRecord& record, Write& write, std::vector<Use>& used) {
    if (record.kind == ViewKind::Sampler) {
        const auto* desc = std::get_if<D3D12_SAMPLER_DESC>(&record.desc);
        write.image.sampler = desc != nullptr ? gpu.sampler(*desc) : VK_NULL_HANDLE;
        return write.type == VK_DESCRIPTOR_TYPE_SAMPLER && write.image.sampler != VK_NULL_HANDLE;
    }
    if (record.kind == ViewKind::ConstantBuffer) {
        const auto* desc = std::get_if<D3D12_CONSTANT_BUFFER_VIEW_DESC>(&record.desc);
        UINT64 size = 0;
        return desc != nullptr && write.type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER &&
               buffer_at(desc->BufferLocation, desc->SizeInBytes, write.buffer, size);
    }
    // This test comes before the shader resource one because raw and structured shader resource
    // views are bound as storage buffers too, and so are not limited to sampled images.
    if (write.type == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER || write.type == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE)
        return storage_write(record, write, used);
    const auto* srv = std::get_if<D3D12_SHADER_RESOURCE_VIEW_DESC>(&record.desc);
    if (record.kind != ViewKind::ShaderResource || srv == nullptr || record.resource == nullptr ||
        write.type != VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE)
        return false;
    Resource* resource = device.live_resource(record.resource);
    ResourceMirror* mirror = resource != nullptr ? gpu.mirror(*resource) : nullptr;
    if (mirror == nullptr || !mirror->has_image()) return false;
    write.image.imageView =
        mirror->view(sampled_view_key(*srv, mips_of(*resource), view_format(record, *resource, *mirror)));
    write.image.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    // Noted without a written subresource: the image is refreshed before the work but not copied
    // out because of this use.
    used.push_back({mirror});
    return write.image.imageView != VK_NULL_HANDLE;
}

// Fills a storage buffer from an unordered access or shader resource view, or a storage image from
// an unordered access view alone. Storage images are added to `used`; buffers are not.
bool DrawRecorder::storage_write(const DescriptorRecord& record, Write& write, std::vector<Use>& used) {
    Resource* resource = record.resource != nullptr ? device.live_resource(record.resource) : nullptr;
    ResourceMirror* mirror = resource != nullptr ? gpu.mirror(*resource) : nullptr;
    if (mirror == nullptr) return false;
    const auto* uav = std::get_if<D3D12_UNORDERED_ACCESS_VIEW_DESC>(&record.desc);
    const auto* srv = std::get_if<D3D12_SHADER_RESOURCE_VIEW_DESC>(&record.desc);
    if (write.type == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER) {
        // Raw and structured views of a buffer: elements of 4 bytes or of
        // the structure's stride.
        UINT64 first = 0, count = 0, stride = 4;
        if (uav != nullptr && uav->ViewDimension == D3D12_UAV_DIMENSION_BUFFER) {
            first = uav->Buffer.FirstElement;
            count = uav->Buffer.NumElements;
            if (uav->Buffer.StructureByteStride != 0) stride = uav->Buffer.StructureByteStride;
        } else if (srv != nullptr && srv->ViewDimension == D3D12_SRV_DIMENSION_BUFFER) {
            first = srv->Buffer.FirstElement;
            count = srv->Buffer.NumElements;
            if (srv->Buffer.StructureByteStride != 0) stride = srv->Buffer.StructureByteStride;
        } else {
            return false;
        }
        // A resource that is not a buffer counts as size zero, which fails the check on the next
        // line whatever the first element is.
        const UINT64 size = resource->is_buffer() ? resource->contents(0).size() : 0;
        if (first * stride >= size || count == 0) return false;
        // The range is cut at the end of the buffer. In 1024 bytes, 100 elements of 16 bytes from
        // element 10 start at 160 and would take 1600 bytes, so the range becomes 864.
        write.buffer = {mirror->buffer(0), first * stride, std::min(count * stride, size - first * stride)};
        return true;
    }
    if (uav == nullptr || !mirror->has_image() || mirror->multisampled()) return false;
    ImageViewKey key;
    key.format = view_format(record, *resource, *mirror);
    UINT slice = 0;
    if (uav->ViewDimension == D3D12_UAV_DIMENSION_TEXTURE2DARRAY) {
        key.type = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
        key.first_mip = uav->Texture2DArray.MipSlice;
        key.first_layer = slice = uav->Texture2DArray.FirstArraySlice;
        key.layers = uav->Texture2DArray.ArraySize;
    } else if (uav->ViewDimension == D3D12_UAV_DIMENSION_TEXTURE2D) {
        key.first_mip = uav->Texture2D.MipSlice;
    } else {
        return false;
    }
    write.image.imageView = mirror->view(key);
    write.image.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    // Each layer of the view is a subresource of its own to copy out. With 5 mips, a view of mip 1
    // over slices 2 and 3 notes subresources 11 and 16.
    for (UINT layer = 0; layer < key.layers; ++layer)
        used.push_back({mirror, key.first_mip + (slice + layer) * mips_of(*resource)});
    return write.image.imageView != VK_NULL_HANDLE;
}

// Walks the registers the pipeline was built with, not the whole root signature, so parameters the
// shaders do not use may stay unset. Each register becomes one or more entries in `writes`. The
// first one that cannot be filled fails the whole call, and the caller then records nothing.
bool DrawRecorder::gather_writes(const std::map<UINT, RootArgument>& arguments, const PipelineDescription& description,
                                 const VulkanPipeline& pipeline, std::vector<Write>& writes, std::vector<Use>& used) {
    const RootSignatureLayout& layout = description.root_signature;
    for (const PlacedRegister& r : pipeline.registers) {
        Write write;
        write.binding = r.binding;
        write.type = r.type;
        // A negative parameter means the register is not fed by a root parameter; it must then be
        // a static sampler, or there is no source for it.
        if (r.parameter < 0) {
            if (r.static_sampler < 0) return false;
            write.image.sampler = gpu.sampler(sampler_desc(layout.static_samplers[r.static_sampler]));
            if (write.image.sampler == VK_NULL_HANDLE) return false;
            writes.push_back(write);
            continue;
        }
        const auto argument = arguments.find(static_cast<UINT>(r.parameter));
        // The list has not set this root parameter, so there is nothing to bind.
        if (argument == arguments.end()) return false;
        const RootArgument& a = argument->second;
        const RootParameterLayout& parameter = layout.parameters[r.parameter];
        UINT64 size = 0;
        switch (parameter.type) {
        case D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS:
            // The block is sized for the shader's declaration or the root signature's, whichever
            // is larger: 32 declared bytes with 4 constants (16 bytes) give 32, the rest zero.
            if (r.type != VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER ||
                !constants(a.constants, std::max(r.bytes, parameter.constants.Num32BitValues * 4), write.buffer))
                return false;
            writes.push_back(write);
            break;
        case D3D12_ROOT_PARAMETER_TYPE_CBV:
            if (r.type != VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER || !buffer_at(a.address, r.bytes, write.buffer, size))
                return false;
            // A register size of zero makes buffer_at() return everything up to the buffer's end,
            // which can be more than the device allows for one uniform buffer.
            write.buffer.range =
                std::min<VkDeviceSize>(write.buffer.range, gpu.device().limits().maxUniformBufferRange);
            writes.push_back(write);
            break;
        case D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE: {
            DescriptorHeap* heap = device.live_heap(a.table_heap);
            if (heap == nullptr) return false;
            for (UINT i = 0; i < r.count; ++i) {
                // Heap slot of the array's i-th element: a table starting at 100 with a register
                // offset of 8 puts element 2 at 110. The sum is made in 64 bits so that a large
                // start cannot wrap round and pass the bound check.
                const UINT64 index = UINT64{a.table_index} + r.table_offset + i;
                if (index >= heap->desc().NumDescriptors) return false;
                write.element = i;
                if (!table_write(heap->read(static_cast<UINT>(index)), write, used)) return false;
                writes.push_back(write);
            }
            break;
        }
        case D3D12_ROOT_PARAMETER_TYPE_SRV:
        case D3D12_ROOT_PARAMETER_TYPE_UAV:
            // Root views are buffers read or written whole from their address.
            if (r.type != VK_DESCRIPTOR_TYPE_STORAGE_BUFFER || !buffer_at(a.address, 0, write.buffer, size))
                return false;
            writes.push_back(write);
            break;
        default:
            return false;
        }
    }
    return true;
}

// Takes a set from the current pool and steps to the next when that fails, adding a pool once the
// existing ones are used up. A null handle comes back only when a new pool cannot be made. Sets
// are not freed singly; finish() resets the pools.
VkDescriptorSet DrawRecorder::allocate_set(VkDescriptorSetLayout layout) {
    for (;; ++pool_in_use) {
        if (pool_in_use == descriptor_pools.size()) {
            const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, descriptors_per_type},
                                                  {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, descriptors_per_type},
                                                  {VK_DESCRIPTOR_TYPE_SAMPLER, descriptors_per_type},
                                                  {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, descriptors_per_type},
                                                  {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, descriptors_per_type}};
            VkDescriptorPoolCreateInfo info{};
            info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
            info.maxSets = descriptor_pool_sets;
            info.poolSizeCount = static_cast<std::uint32_t>(std::size(sizes));
            info.pPoolSizes = sizes;
            VkDescriptorPool made = VK_NULL_HANDLE;
            if (vkCreateDescriptorPool(vk, &info, nullptr, &made) != VK_SUCCESS) return VK_NULL_HANDLE;
            descriptor_pools.push_back(made);
        }
        VkDescriptorSetAllocateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        info.descriptorPool = descriptor_pools[pool_in_use];
        info.descriptorSetCount = 1;
        info.pSetLayouts = &layout;
        VkDescriptorSet set = VK_NULL_HANDLE;
        if (vkAllocateDescriptorSets(vk, &info, &set) == VK_SUCCESS) return set;
    }
}

void DrawRecorder::report_unmade(const PipelineDescription* description, const VulkanPipeline& pipeline,
                                 const char* name) {
    // insert() reports true just the first time, so a pipeline drawn many times logs one message.
    if (reported.insert(description).second) {
        device.report({MessageKind::Unsupported, std::string(name) +
                                                     ": the pipeline state is not carried out on the Vulkan device (" +
                                                     pipeline.error + "); its work is checked only."});
    }
}

// Has to run before the render pass is opened or reused, since copying images in ends the pass.
// draw() therefore checks `rendering` after this call, not before it.
void DrawRecorder::prepare(const std::vector<Use>& used) {
    begin();
    // With nothing stale the open pass goes on, which lets consecutive draws into the same targets
    // share it.
    const bool stale = std::any_of(used.begin(), used.end(), [](const Use& u) { return u.mirror->stale(); });
    if (stale) {
        end_rendering();
        for (const Use& u : used) u.mirror->record_copy_in(commands);
        // The copies must be finished and visible before the work that follows reads or draws over
        // the images.
        record_full_barrier(commands);
    }
}

bool DrawRecorder::bind_set(VkPipelineBindPoint point, const VulkanPipeline& pipeline,
                            const std::vector<Write>& writes) {
    // A new set is taken for each piece of work: sets bound earlier in the batch are still to be
    // read when it runs, and updating them would change or invalidate those commands.
    const VkDescriptorSet set = allocate_set(pipeline.set_layout);
    if (set == VK_NULL_HANDLE) return false;
    std::vector<VkWriteDescriptorSet> vk_writes;
    vk_writes.reserve(writes.size());
    for (const Write& w : writes) {
        VkWriteDescriptorSet write{};
        write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        write.dstSet = set;
        write.dstBinding = w.binding;
        write.dstArrayElement = w.element;
        write.descriptorCount = 1;
        write.descriptorType = w.type;
        // Both pointers are given and Vulkan reads the one the descriptor type calls for. They
        // point into `writes`, which must stay unchanged until the update call below.
        write.pBufferInfo = &w.buffer;
        write.pImageInfo = &w.image;
        vk_writes.push_back(write);
    }
    vkUpdateDescriptorSets(vk, static_cast<std::uint32_t>(vk_writes.size()), vk_writes.data(), 0, nullptr);
    vkCmdBindDescriptorSets(commands, point, pipeline.layout, 0, 1, &set, 0, nullptr);
    return true;
}

// Works in two stages. Up to prepare() the inputs are gathered and any return leaves the command
// buffer as it was; after it the pass, the dynamic state and the draw itself are recorded.
void DrawRecorder::draw(const BoundState& state, const std::shared_ptr<const PipelineDescription>& description,
                        const DrawCall& call, const char* name) {
    const VulkanPipeline& pipeline = gpu.pipelines().get(description);
    if (pipeline.pipeline == VK_NULL_HANDLE) {
        report_unmade(description.get(), pipeline, name);
        return;
    }
    // Direct3D draws nothing without a viewport and a scissor rectangle.
    if (state.viewports.empty() || state.scissors.empty() || state.viewports.front().Width <= 0.0f ||
        state.viewports.front().Height <= 0.0f)
        return;
    const D3D12_GRAPHICS_PIPELINE_STATE_DESC& g = description->graphics;
    std::vector<Use> used;
    Targets targets;
    // Slots the pipeline has but the list did not bind keep a null view, so output to them is
    // discarded while the others are drawn.
    targets.colour.resize(g.NumRenderTargets);
    for (UINT i = 0; i < g.NumRenderTargets && i < state.render_targets.size(); ++i) {
        if (!attachment(state.render_targets[i], targets.colour[i], used)) return;
    }
    // The pipeline's depth format is drawn with a depth view bound, or not at all.
    if (g.DSVFormat != DXGI_FORMAT_UNKNOWN &&
        (!state.depth_bound || !attachment(state.depth_target, targets.depth, used) ||
         targets.depth.view == VK_NULL_HANDLE))
        return;
    std::vector<Write> writes;
    if (!gather_writes(state.graphics_arguments, *description, pipeline, writes, used)) return;

    struct Stream {
        VkBuffer buffer;
        VkDeviceSize offset, size, stride;
    };
    std::vector<std::pair<UINT, Stream>> streams;
    // Only the slots the pipeline reads are looked up. One of them unbound, or with an empty
    // range, drops the draw.
    for (const UINT slot : pipeline.vertex_slots) {
        const auto view = state.vertex_buffers.find(slot);
        if (view == state.vertex_buffers.end()) return;
        VkDescriptorBufferInfo info{};
        UINT64 size = 0;
        if (!buffer_at(view->second.BufferLocation, view->second.SizeInBytes, info, size)) return;
        streams.push_back({slot, {info.buffer, info.offset, info.range, view->second.StrideInBytes}});
    }
    VkDescriptorBufferInfo index{};
    if (call.indexed) {
        UINT64 size = 0;
        if (!state.index_buffer_bound ||
            !buffer_at(state.index_buffer.BufferLocation, state.index_buffer.SizeInBytes, index, size))
            return;
    }

    prepare(used);
    // Reuses the open pass when the targets are unchanged; otherwise the old one is closed, with
    // its barrier, before the new one begins.
    if (!rendering || !(targets == current)) {
        end_rendering();
        begin_rendering(targets);
    }
    // Entered once the draw has passed its checks, so a dropped draw adds nothing to copy out.
    // Being a set, it holds a subresource once however many draws write it.
    for (const Use& u : used) {
        if (u.written != UINT(-1)) written.insert({u.mirror, u.written});
    }

    // Skips a repeated bind within the batch. The state set below is dynamic and is recorded again
    // for each draw.
    if (bound_pipeline != pipeline.pipeline) {
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline);
        bound_pipeline = pipeline.pipeline;
    }
    // Direct3D's viewport grows downwards from its top-left corner; the
    // negative height keeps clip-space y pointing up, as Direct3D has it.
    const D3D12_VIEWPORT& v = state.viewports.front();
    // A viewport at y 0 with height 600 becomes y 600 with height -600: it starts at the bottom
    // edge and runs upwards over the same pixels.
    const VkViewport viewport{v.TopLeftX, v.TopLeftY + v.Height, v.Width, -v.Height, v.MinDepth, v.MaxDepth};
    vkCmdSetViewport(commands, 0, 1, &viewport);
    const D3D12_RECT& s = state.scissors.front();
    // Vulkan does not allow a negative scissor offset. A rectangle from -10 to 100 becomes offset
    // 0 and width 100, keeping its right edge; an inverted one becomes empty.
    const LONG left = std::max<LONG>(0, s.left), top = std::max<LONG>(0, s.top);
    const VkRect2D scissor{{left, top},
                           {static_cast<std::uint32_t>(std::max<LONG>(0, s.right - left)),
                            static_cast<std::uint32_t>(std::max<LONG>(0, s.bottom - top))}};
    vkCmdSetScissor(commands, 0, 1, &scissor);
    vkCmdSetBlendConstants(commands, state.blend_factor.data());
    vkCmdSetStencilReference(commands, VK_STENCIL_FACE_FRONT_AND_BACK, state.stencil_ref);
    vkCmdSetPrimitiveTopology(commands, topology(state.topology));
    // Sizes and strides go in with the bind because Direct3D keeps the stride in the vertex buffer
    // view, not in the pipeline.
    for (const auto& [slot, stream] : streams)
        vkCmdBindVertexBuffers2(commands, slot, 1, &stream.buffer, &stream.offset, &stream.size, &stream.stride);
    if (!bind_set(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline, writes)) return;

    if (call.indexed) {
        // Formats other than R16_UINT are taken as 32-bit indices.
        const VkIndexType type =
            state.index_buffer.Format == DXGI_FORMAT_R16_UINT ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32;
        vkCmdBindIndexBuffer(commands, index.buffer, index.offset, type);
        vkCmdDrawIndexed(commands, call.count, call.instances, call.first, call.base_vertex, call.first_instance);
    } else {
        vkCmdDraw(commands, call.count, call.instances, call.first, call.first_instance);
    }
}

// Follows the same order as draw(): gather, prepare, record. There are no targets to resolve;
// images written come from the storage views among the arguments.
void DrawRecorder::dispatch(const BoundState& state, const std::shared_ptr<const PipelineDescription>& description,
                            UINT x, UINT y, UINT z) {
    const VulkanPipeline& pipeline = gpu.pipelines().get(description);
    if (pipeline.pipeline == VK_NULL_HANDLE) {
        report_unmade(description.get(), pipeline, "Dispatch");
        return;
    }
    std::vector<Use> used;
    std::vector<Write> writes;
    if (!gather_writes(state.compute_arguments, *description, pipeline, writes, used)) return;
    prepare(used);
    // A dispatch may not be recorded inside a render pass, and prepare() ends one only when an
    // image was stale.
    end_rendering();
    for (const Use& u : used) {
        if (u.written != UINT(-1)) written.insert({u.mirror, u.written});
    }
    // The graphics pipeline bound before stays bound at the graphics bind point.
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.pipeline);
    if (!bind_set(VK_PIPELINE_BIND_POINT_COMPUTE, pipeline, writes)) return;
    vkCmdDispatch(commands, x, y, z);
    // Left for barrier() to act on, so two dispatches with no resource barrier between them stay
    // unordered.
    unbarriered_dispatch = true;
}

// Records something only when a dispatch has run since the last call, so the many transitions of a
// list that only draws cost nothing here.
void DrawRecorder::barrier() {
    if (!recording || !unbarriered_dispatch) return;
    record_full_barrier(commands);
    unbarriered_dispatch = false;
}

// Gives null both for a resource without a mirror and for one whose mirror has no image, so
// callers need a single check.
ResourceMirror* DrawRecorder::image_of(Resource& resource) {
    ResourceMirror* mirror = gpu.mirror(resource);
    return mirror != nullptr && mirror->has_image() ? mirror : nullptr;
}

bool DrawRecorder::device_resident(Resource& resource) {
    const ResourceMirror* mirror = image_of(resource);
    return mirror != nullptr && mirror->device_resident();
}

// Ends the batch, and does nothing if none was begun. The order matters: the pass is closed and
// dispatch writes are made visible before the copies out read the images, since copies are not
// allowed inside a pass.
void DrawRecorder::finish() {
    if (!recording) return;
    end_rendering();
    // A dispatch's writes without a barrier after it are copied out all the same.
    barrier();
    for (const auto& [mirror, sub] : written) mirror->record_copy_out(commands, sub);
    // The copies out are writes too and get a barrier of their own before the command buffer ends.
    record_full_barrier(commands);
    vkEndCommandBuffer(commands);
    // The wait makes the resets below legal: neither a command pool nor a descriptor pool may be
    // reset while the device still uses what came from it.
    gpu.device().submit_and_wait(commands, fence);
    vkResetCommandPool(vk, pool, 0);
    // Returns all sets at once but keeps the pools, so later batches allocate from them without
    // making new ones.
    for (VkDescriptorPool p : descriptor_pools) vkResetDescriptorPool(vk, p, 0);
    recording = false;
    unbarriered_dispatch = false;
    written.clear();
    // Pools and constant chunks are filled again from the first one. The next batch overwrites the
    // same constant memory, which the device has finished reading by now.
    pool_in_use = 0;
    chunk_in_use = 0;
    chunk_offset = 0;
}

} // namespace ov::detail::d3d12_platform
