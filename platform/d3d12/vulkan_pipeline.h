#pragma once
// A graphics or compute pipeline state as a Vulkan pipeline, and where its registers
// lie. The rule: every register range a pipeline's shaders declare (a
// resource of class b, t, s or u in a space, from its first register, one
// array a range) takes one binding of descriptor set 0, numbered from 0 in
// the order of class (b, t, s, u), then space, then first register; the same
// range in both stages shares its binding. What fills the binding is what
// the root signature puts at that register: root constants (written into a
// uniform buffer of the layer's), a root descriptor, the descriptors of a
// table read from the heap when the draw runs, or a static sampler.
//
// Vertex strides, topology (within the pipeline's topology type), viewport,
// scissor, blend factor and stencil reference are dynamic state, set by each
// draw from the list's bound state.

#include "pipeline_state.h"
#include "vulkan_device.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ov::detail::d3d12_platform {

// One binding of a pipeline's set, and where its contents come from.
struct PlacedRegister {
    ov::platform::HlslRegisterKind kind = ov::platform::HlslRegisterKind::ConstantBuffer;
    UINT space = 0;
    UINT first = 0;
    UINT count = 1; // descriptors (an unsized array: 1)
    UINT bytes = 0; // constant buffers: the larger size the stages declare
    std::uint32_t binding = 0;
    VkDescriptorType type = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    VkShaderStageFlags stages = 0;
    int parameter = -1;      // the root parameter; -1 for a static sampler
    int static_sampler = -1; // its index in the root signature
    UINT table_offset = 0;   // tables: descriptors from the table's start
};

struct VulkanPipeline {
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
    std::vector<PlacedRegister> registers;
    std::vector<UINT> vertex_slots; // the input slots the input layout reads
    std::string error;              // why there is no pipeline
};

// The pipelines made so far, by pipeline state. Thread-safe.
class PipelineCache {
public:
    explicit PipelineCache(VulkanDevice& device) : device(device) {}
    ~PipelineCache();
    PipelineCache(const PipelineCache&) = delete;
    PipelineCache& operator=(const PipelineCache&) = delete;

    // The pipeline of `description`, made on first use; `error` says why
    // it could not be made.
    const VulkanPipeline& get(const std::shared_ptr<const PipelineDescription>& description);

private:
    VulkanDevice& device;
    std::mutex mutex;
    // Keyed by the description itself (held), so that a new pipeline state at
    // a released one's address cannot find the old pipeline.
    std::map<std::shared_ptr<const PipelineDescription>, std::unique_ptr<VulkanPipeline>> pipelines;
};

// The placement of a pipeline's registers by the rule above; empty with the
// reason in `error` when a register lies in no root parameter.
std::vector<PlacedRegister> place_registers(const PipelineDescription& description, std::string& error);

} // namespace ov::detail::d3d12_platform
