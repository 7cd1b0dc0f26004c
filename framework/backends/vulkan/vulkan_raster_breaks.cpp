// VulkanContext: breaks that start a CPU device's rasterising early.
//
// lavapipe bins a submission's triangles on its queue thread and hands the
// bins to its raster threads when the submission ends, at a barrier (which
// also waits for them), or when its rasterisation sample count changes,
// which hands over what is binned so far without waiting. A long 2D run
// makes a break before its next quads once raster_break_quads quads were
// drawn since the last: it sets another sample count and binds the draw's
// pipeline again, which sets the pass's own. The raster threads draw the
// first quads while the rest are binned.
//
// A timestamp hands the bins over too, but is binned into every tile of the
// bins that follow it, and a tile holding one is rasterised triangle by
// triangle, off the span path screen-aligned quads take.

#include "backends/vulkan/vulkan_context.h"

namespace ov::detail {

void VulkanContext::reset_raster_breaks() {
    raster_breaks.raster_breaks_made = 0;
    raster_breaks.quads_since_raster_break = 0;
}

void VulkanContext::break_before_quads(std::uint32_t quads, VkPipeline pipeline) {
    if (gpu.set_rasterization_samples == nullptr) return;
    // Made only when more quads follow: a break at a frame's last quad would
    // hand over no more than the frame's end does.
    if (raster_breaks.quads_since_raster_break >= raster_break_quads) {
        gpu.set_rasterization_samples(frame_state.command_buffer,
                                      open_pass.current_samples == 1 ? VK_SAMPLE_COUNT_4_BIT : VK_SAMPLE_COUNT_1_BIT);
        vkCmdBindPipeline(frame_state.command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        ++raster_breaks.raster_breaks_made;
        raster_breaks.quads_since_raster_break = 0;
    }
    raster_breaks.quads_since_raster_break += quads;
}

} // namespace ov::detail
