#pragma once
// Records the draws, dispatches, clears and resolves a queue carries out
// into one Vulkan command buffer, as long as nothing the CPU does comes
// between them: consecutive work, into the same targets or not, becomes one
// submission. finish() ends the batch:
// the images drawn into are copied back into their resources' CPU memory,
// the work is submitted and waited for. The queue calls it before any CPU
// work (copies, clears, resolves) and at the end of each execution, so
// fences, presents and maps see what the draws wrote. Clears and resolves
// are taken here where the resource has an image (the CPU does them
// otherwise); multisampled images whose contents the device holds
// (vulkan_resources.h), always.
//
// Barriers: a render pass that ends is followed by a barrier for all memory
// (a later draw may sample what it drew, and the layer's state checks have
// already refused a draw that reads a render target not transitioned).
// Dispatches get none of their own: what they write is made visible to
// later work only by the list's next resource barrier (UAV or transition),
// as on the platform.
//
// Each draw is recorded from the list's bound state as the queue saw it:
// its pipeline (vulkan_pipeline.h), targets, viewport and scissor (flipped
// to keep Direct3D's top-left origin), vertex and index buffers, and one
// descriptor set filled from root constants, root descriptors, static
// samplers and the tables read from the heaps now. A draw whose inputs the
// device cannot take (a format it lacks, an empty descriptor, a multisampled
// target) is left out: it was checked, and is not carried out.
//
// Runs on the queue's thread only.

#include "command_stream.h"
#include "vulkan_context.h"

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace ov::detail::d3d12_platform {

class Device;
class ResourceMirror;

struct DrawCall {
    bool indexed = false;
    UINT count = 0, instances = 0, first = 0, first_instance = 0;
    INT base_vertex = 0;
};

// Bytes of one chunk of the buffer root constants are written into.
constexpr VkDeviceSize root_constant_chunk_bytes = 1 << 20;
// Descriptor sets one pool holds before another is made.
constexpr std::uint32_t descriptor_pool_sets = 1024;

class DrawRecorder {
public:
    DrawRecorder(Device& device, VulkanContext& gpu);
    ~DrawRecorder();
    DrawRecorder(const DrawRecorder&) = delete;
    DrawRecorder& operator=(const DrawRecorder&) = delete;

    void draw(const BoundState& state, const std::shared_ptr<const PipelineDescription>& pipeline, const DrawCall& call,
              const char* name);
    void dispatch(const BoundState& state, const std::shared_ptr<const PipelineDescription>& pipeline, UINT x, UINT y,
                  UINT z);
    // A resource barrier of the list: makes the dispatches' writes visible.
    void barrier();
    // Clear one subresource whole on the device; false when it cannot be
    // done there (the CPU clears then, after finish()).
    bool clear_colour(Resource& resource, UINT subresource, DXGI_FORMAT view_format, const float colour[4]);
    bool clear_depth(Resource& resource, UINT subresource, float depth);
    // Resolves a multisampled subresource on the device; false when the
    // source is not device-resident or the images cannot take it.
    bool resolve(Resource& dst, UINT dst_subresource, Resource& src, UINT src_subresource, DXGI_FORMAT format);
    // Whether `resource`'s contents lie on the device only (a multisampled
    // image the device has cleared or drawn into).
    bool device_resident(Resource& resource);
    void finish();

private:
    struct Attachment {
        ResourceMirror* mirror = nullptr;
        UINT subresource = 0;
        VkImageView view = VK_NULL_HANDLE;
        VkExtent2D extent{};
    };
    struct Targets {
        std::vector<Attachment> colour;
        Attachment depth;
        bool operator==(const Targets& other) const;
    };
    struct ConstantChunk {
        VkBuffer buffer = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        unsigned char* mapped = nullptr;
    };
    // Descriptor contents gathered before anything is recorded.
    struct Write {
        std::uint32_t binding = 0, element = 0;
        VkDescriptorType type{};
        VkDescriptorBufferInfo buffer{};
        VkDescriptorImageInfo image{};
    };

    // A resource the work reads or writes, and the subresource it writes
    // (none: UINT(-1)).
    struct Use {
        ResourceMirror* mirror = nullptr;
        UINT written = UINT(-1);
    };

    bool attachment(const DescriptorRecord& view, Attachment& out, std::vector<Use>& used);
    bool gather_writes(const std::map<UINT, RootArgument>& arguments, const PipelineDescription& description,
                       const VulkanPipeline& pipeline, std::vector<Write>& writes, std::vector<Use>& used);
    bool table_write(const DescriptorRecord& record, Write& write, std::vector<Use>& used);
    bool storage_write(const DescriptorRecord& record, Write& write, std::vector<Use>& used);
    // Begins recording and brings the images `used` up to their CPU memory.
    void prepare(const std::vector<Use>& used);
    // Binds a descriptor set filled with `writes`; false when none can be had.
    bool bind_set(VkPipelineBindPoint point, const VulkanPipeline& pipeline, const std::vector<Write>& writes);
    ResourceMirror* image_of(Resource& resource);
    // After a clear or resolve into `subresource`: later work sees it, and
    // the batch copies it out (a multisampled image holds it from now on).
    void wrote_outside_pass(ResourceMirror& mirror, UINT subresource);
    void report_unmade(const PipelineDescription* description, const VulkanPipeline& pipeline, const char* name);
    bool buffer_at(D3D12_GPU_VIRTUAL_ADDRESS address, UINT64 bytes, VkDescriptorBufferInfo& info, UINT64& size);
    bool constants(const std::vector<UINT>& values, UINT bytes, VkDescriptorBufferInfo& info);
    VkDescriptorSet allocate_set(VkDescriptorSetLayout layout);
    void begin();
    void begin_rendering(const Targets& targets);
    void end_rendering();

    Device& device;
    VulkanContext& gpu;
    VkDevice vk;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    bool recording = false;
    bool rendering = false;
    bool unbarriered_dispatch = false; // a dispatch was recorded since the last barrier
    Targets current;
    VkPipeline bound_pipeline = VK_NULL_HANDLE;
    std::set<std::pair<ResourceMirror*, UINT>> written;
    std::vector<VkDescriptorPool> descriptor_pools;
    std::size_t pool_in_use = 0;
    std::vector<ConstantChunk> constant_chunks;
    std::size_t chunk_in_use = 0;
    VkDeviceSize chunk_offset = 0;
    std::set<const PipelineDescription*> reported; // pipelines whose failure was logged
};

} // namespace ov::detail::d3d12_platform
