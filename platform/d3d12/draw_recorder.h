#pragma once
// Records the draws a queue carries out into one Vulkan command buffer, as
// long as nothing the CPU does comes between them: consecutive draws, into
// the same targets or not, become one submission. finish() ends the batch:
// the images drawn into are copied back into their resources' CPU memory,
// the work is submitted and waited for. The queue calls it before any CPU
// work (copies, clears, resolves) and at the end of each execution, so
// fences, presents and maps see what the draws wrote.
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

    bool attachment(const DescriptorRecord& view, Attachment& out, std::vector<ResourceMirror*>& used);
    bool gather_writes(const BoundState& state, const PipelineDescription& description, const VulkanPipeline& pipeline,
                       std::vector<Write>& writes, std::vector<ResourceMirror*>& used);
    bool table_write(const DescriptorRecord& record, Write& write, std::vector<ResourceMirror*>& used);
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
