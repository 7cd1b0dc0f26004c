// The Vulkan back end's choices among what a driver offers, as tables: every
// device-type rule, sample counts, present modes, surface formats, image
// counts, memory types, the make-up of 2D, effect and 3D line pipelines, and
// the sub-pixel move of 2D projections and the 2D program of a batch. No
// device.

#include "backends/vulkan/vulkan_choices.h"
#include "backends/vulkan/vulkan_pipeline_description.h"
#include "backends/vulkan/vulkan_tie_nudge.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

using ov::detail::DeviceCandidate;

// The plain word virtual is a C++ keyword, so that constant carries a suffix and its neighbours do
// not.
constexpr auto integrated = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
constexpr auto discrete = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
constexpr auto virtual_gpu = VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU;
constexpr auto cpu = VK_PHYSICAL_DEVICE_TYPE_CPU;

// One row of the device table: the devices in the order offered, the variable's value and the
// index that must come back. The index points into devices itself, skipped entries included, and
// -1 means that no device is chosen.
struct DeviceCase {
    const char* what;
    std::vector<DeviceCandidate> devices;
    const char* wanted;
    int chosen;
};

// The first two rows put the expected winner second, so a choice that simply took the first usable
// device would fail them.
TEST(VulkanChoices, DeviceChoiceFollowsTypeScoresAndTheVariable) {
    // Family 0 is a real queue family. A device counts as unusable when the optional is empty, not
    // when the number in it is zero.
    const std::optional<std::uint32_t> family = 0u;
    const std::optional<std::uint32_t> none;
    const DeviceCase cases[] = {
        {"integrated beats discrete when unset", {{discrete, family}, {integrated, family}}, "", 1},
        {"discrete beats virtual", {{virtual_gpu, family}, {discrete, family}}, "", 1},
        {"a CPU device is taken alone", {{cpu, family}}, "", 0},
        {"the variable names discrete", {{integrated, family}, {discrete, family}}, "discrete", 1},
        {"the variable names integrated", {{discrete, family}, {integrated, family}}, "integrated", 1},
        {"the named type is missing", {{integrated, family}, {cpu, family}}, "discrete", -1},
        {"a CPU device with any type named", {{cpu, family}}, "integrated", -1},
        {"other values are ignored", {{discrete, family}, {integrated, family}}, "virtual", 1},
        {"not exactly the word", {{discrete, family}, {integrated, family}}, "Discrete", 1},
        {"the first of a tie wins", {{discrete, family}, {discrete, family}}, "", 0},
        {"no graphics-and-present family is skipped", {{integrated, none}, {cpu, family}}, "", 1},
        {"nothing usable", {{integrated, none}}, "", -1},
        {"no devices", {}, "", -1},
    };
    // The rows separate two cases that are easy to mix up. A recognised word with no matching
    // device gives -1 and no second best, while an unrecognised one such as "virtual" or
    // "Discrete" falls back to the type scores, so integrated at index 1 wins.
    for (const DeviceCase& c : cases) {
        EXPECT_EQ(ov::detail::choose_device(c.devices, c.wanted), c.chosen) << c.what;
    }
}

// The result is a plain count, not a flag. Requests below 1 give 1, even with two_four_eight,
// which does not hold the one-sample bit.
TEST(VulkanChoices, SampleCountsAreTheLargestSupportedAtMostTheRequest) {
    // Each Vulkan sample-count bit has the value of its count, so this mask is 2 + 4 + 8 = 14 and
    // a count can be tested against it directly.
    constexpr VkSampleCountFlags two_four_eight = VK_SAMPLE_COUNT_2_BIT | VK_SAMPLE_COUNT_4_BIT | VK_SAMPLE_COUNT_8_BIT;
    // The gap at 2 matters: requests for 2 and 3 have to drop to 1 and must not round up to 4.
    constexpr VkSampleCountFlags lavapipe = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT;
    constexpr VkSampleCountFlags up_to_16 = two_four_eight | VK_SAMPLE_COUNT_16_BIT;
    const struct {
        int requested;
        VkSampleCountFlags supported;
        int expected;
    } cases[] = {{0, two_four_eight, 1}, {1, two_four_eight, 1}, {-5, two_four_eight, 1}, {2, two_four_eight, 2},
                 {3, two_four_eight, 2}, {6, two_four_eight, 4}, {64, two_four_eight, 8}, {64, up_to_16, 16},
                 {2, lavapipe, 1},       {3, lavapipe, 1},       {4, lavapipe, 4},        {6, lavapipe, 4},
                 {16, lavapipe, 4}};
    // Worked rows: 6 of {2, 4, 8} gives 4, the largest count not above 6, and 64 gives 8 there but
    // 16 once the mask holds 16.
    for (const auto& c : cases) {
        EXPECT_EQ(ov::detail::clamp_samples_to_mask(c.requested, c.supported), c.expected)
            << c.requested << " of " << c.supported;
    }
}

TEST(VulkanChoices, PresentModes) {
    // Immediate stands before mailbox here, so the mailbox expected below has to come from a
    // ranking and not from list order.
    const std::vector<VkPresentModeKHR> all = {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR,
                                               VK_PRESENT_MODE_FIFO_KHR};
    // FIFO comes first in this list, yet immediate must win when the flag is false.
    const std::vector<VkPresentModeKHR> immediate = {VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR};
    const std::vector<VkPresentModeKHR> fifo = {VK_PRESENT_MODE_FIFO_KHR};
    // With the flag true FIFO is taken although both other modes are offered. With it false the
    // order is mailbox, immediate, FIFO; Vulkan requires surfaces to support FIFO, which makes it
    // a dependable last resort.
    EXPECT_EQ(ov::detail::choose_present_mode(all, true), VK_PRESENT_MODE_FIFO_KHR);
    EXPECT_EQ(ov::detail::choose_present_mode(all, false), VK_PRESENT_MODE_MAILBOX_KHR);
    EXPECT_EQ(ov::detail::choose_present_mode(immediate, false), VK_PRESENT_MODE_IMMEDIATE_KHR);
    EXPECT_EQ(ov::detail::choose_present_mode(fifo, false), VK_PRESENT_MODE_FIFO_KHR);
}

TEST(VulkanChoices, SurfaceFormatPrefersUnormBgraElseTheFirst) {
    // The three formats share one colour space, so the format field alone decides these cases.
    const VkSurfaceFormatKHR srgb{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    const VkSurfaceFormatKHR unorm{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    const VkSurfaceFormatKHR rgba{VK_FORMAT_R8G8B8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    // The sRGB entry leads, so returning the first entry would fail. The other list has no BGRA
    // UNORM entry, and there the first one is the right answer.
    const std::vector<VkSurfaceFormatKHR> lavapipe = {srgb, unorm};
    const std::vector<VkSurfaceFormatKHR> other = {rgba, srgb};
    EXPECT_EQ(ov::detail::choose_surface_format(lavapipe).format, VK_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(ov::detail::choose_surface_format(other).format, VK_FORMAT_R8G8B8A8_UNORM);
}

// The screen's format is taken on a CPU device if it is BGRA UNORM and has each feature textures
// use that RGBA has. In the other rows the answer stays R8G8B8A8_UNORM.
TEST(VulkanChoices, TexturesTakeTheScreensByteOrderOnACpuDeviceWhenItLosesNothing) {
    // Features that both formats have in most rows. Storage is kept apart because a row may lack
    // it on one side or on both.
    constexpr VkFormatFeatureFlags sampled = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT |
                                             VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT |
                                             VK_FORMAT_FEATURE_TRANSFER_SRC_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT |
                                             VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_BLIT_DST_BIT;
    constexpr VkFormatFeatureFlags storage = VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT;
    // Stands for a feature that does not count: RGBA having it and the screen's format lacking it
    // must not block the switch.
    constexpr VkFormatFeatureFlags attachment = VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT;
    // One row: rgba holds the features of R8G8B8A8_UNORM and screen_features those of the screen's
    // format. The comparison runs one way, asking what would be lost by leaving RGBA.
    struct Case {
        const char* name;
        bool cpu_device;
        VkFormat screen;
        VkFormatFeatureFlags rgba;
        VkFormatFeatureFlags screen_features;
        VkFormat expected;
    };
    const Case cases[] = {
        {"same features", true, VK_FORMAT_B8G8R8A8_UNORM, sampled | storage, sampled | storage,
         VK_FORMAT_B8G8R8A8_UNORM},
        {"no storage on the screen's", true, VK_FORMAT_B8G8R8A8_UNORM, sampled | storage, sampled,
         VK_FORMAT_R8G8B8A8_UNORM},
        {"storage on neither", true, VK_FORMAT_B8G8R8A8_UNORM, sampled, sampled, VK_FORMAT_B8G8R8A8_UNORM},
        {"no linear filter on the screen's", true, VK_FORMAT_B8G8R8A8_UNORM, sampled,
         sampled & ~VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT, VK_FORMAT_R8G8B8A8_UNORM},
        {"a feature textures never use", true, VK_FORMAT_B8G8R8A8_UNORM, sampled | attachment, sampled,
         VK_FORMAT_B8G8R8A8_UNORM},
        {"a GPU", false, VK_FORMAT_B8G8R8A8_UNORM, sampled | storage, sampled | storage, VK_FORMAT_R8G8B8A8_UNORM},
        {"an RGBA screen", true, VK_FORMAT_R8G8B8A8_UNORM, sampled, sampled, VK_FORMAT_R8G8B8A8_UNORM},
        // sRGB texels would be decoded when sampled.
        {"an sRGB screen", true, VK_FORMAT_B8G8R8A8_SRGB, sampled, sampled, VK_FORMAT_R8G8B8A8_UNORM},
    };
    // Two rows show that the comparison is relative: storage missing on both sides loses nothing
    // and gives BGRA, while storage missing on the screen's side alone gives RGBA.
    for (const Case& c : cases) {
        EXPECT_EQ(ov::detail::choose_texture_format(c.cpu_device, c.screen, c.rgba, c.screen_features), c.expected)
            << c.name;
    }
}

// The count is one more than the minimum, held to the maximum if there is one: 3 + 1 = 4.
TEST(VulkanChoices, SwapchainImageCount) {
    VkSurfaceCapabilitiesKHR caps{};
    caps.minImageCount = 3;
    // Vulkan uses 0 here for "no limit". A clamp that read it as a number would ask for no images
    // at all.
    caps.maxImageCount = 0;
    EXPECT_EQ(ov::detail::swapchain_image_count(caps), 4u); // no maximum
    caps.maxImageCount = 3;
    // 3 + 1 = 4 exceeds the maximum of 3, so the extra image is dropped.
    EXPECT_EQ(ov::detail::swapchain_image_count(caps), 3u);
    caps.maxImageCount = 8;
    EXPECT_EQ(ov::detail::swapchain_image_count(caps), 4u);
}

TEST(VulkanChoices, MemoryTypeIsTheFirstAllowedWithEveryFlag) {
    VkPhysicalDeviceMemoryProperties memory{};
    // Entries at or beyond this count are not valid types, whatever the allowed bits say.
    memory.memoryTypeCount = 3;
    memory.memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    memory.memoryTypes[1].propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    memory.memoryTypes[2].propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    const VkMemoryPropertyFlags coherent = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    // Bit i of the mask allows type i, so 0b110 allows types 1 and 2. Type 1 is host visible but
    // not coherent, and a partial match is not enough.
    EXPECT_EQ(ov::detail::find_memory_type_index(memory, 0b110, coherent), 2u);
    // Types 1 and 2 both qualify, and the lower index wins.
    EXPECT_EQ(ov::detail::find_memory_type_index(memory, 0b111, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT), 1u);
    // Type 0 is the one allowed and is device local only, so the sentinel comes back instead of a
    // near match.
    EXPECT_EQ(ov::detail::find_memory_type_index(memory, 0b001, coherent), ov::detail::no_memory_type);
    // No flags are asked for, which each type would satisfy, so the type count is what has to rule
    // out bit 3.
    EXPECT_EQ(ov::detail::find_memory_type_index(memory, 0b1000, 0), ov::detail::no_memory_type); // past the count
}

TEST(VulkanChoices, PipelineDescriptions) {
    using ov::detail::BlendKind;
    using ov::detail::GraphicsPipelineRequest;
    // Made-up handles, needed only to be non-null and distinct. Describing a pipeline makes no
    // device call, and these values must not reach one. The cast relies on such handles being
    // pointers, as they are on 64-bit targets.
    const auto set = reinterpret_cast<VkDescriptorSetLayout>(std::uintptr_t{1});
    const auto storage = reinterpret_cast<VkDescriptorSetLayout>(std::uintptr_t{2});

    // The base request: later cases copy it and change one thing, so a difference in the result
    // comes from that change.
    GraphicsPipelineRequest flat;
    flat.set_layout = set;
    flat.topology = 0;
    flat.samples = 0;
    const auto d = ov::detail::describe_graphics_pipeline(flat);
    EXPECT_EQ(d.kind, ov::detail::PipelineKind::Flat2D);
    EXPECT_EQ(d.topology, VK_PRIMITIVE_TOPOLOGY_POINT_LIST);
    EXPECT_EQ(d.samples, VK_SAMPLE_COUNT_1_BIT); // samples 0 build one-sample pipelines
    // ASSERT rather than EXPECT, because the lines below index the vector and would read past its
    // end if it were empty.
    ASSERT_EQ(d.push_ranges.size(), 1u);
    EXPECT_EQ(d.push_ranges[0].stageFlags, VK_SHADER_STAGE_VERTEX_BIT);
    EXPECT_EQ(d.push_ranges[0].size, 64u);
    EXPECT_EQ(d.set_layouts.size(), 1u);

    // A storage layout by itself makes this an effect pipeline and adds a second set layout. The
    // push ranges stay at one, as no fragment bytes are requested.
    GraphicsPipelineRequest lighting = flat;
    lighting.storage_layout = storage;
    const auto l = ov::detail::describe_graphics_pipeline(lighting);
    EXPECT_EQ(l.kind, ov::detail::PipelineKind::Effect2D);
    EXPECT_EQ(l.push_ranges.size(), 1u);
    EXPECT_EQ(l.set_layouts.size(), 2u);

    // The reverse case: fragment push bytes add a range but no set layout, so the two options are
    // independent.
    GraphicsPipelineRequest effect = flat;
    effect.fragment_push_bytes = 32;
    const auto e = ov::detail::describe_graphics_pipeline(effect);
    ASSERT_EQ(e.push_ranges.size(), 2u);
    EXPECT_EQ(e.push_ranges[1].stageFlags, VK_SHADER_STAGE_FRAGMENT_BIT);
    // The fragment range begins where the 64 vertex bytes end, so the stages do not overlap.
    // Together they take 64 + 32 = 96 bytes, below the 128 that Vulkan guarantees.
    EXPECT_EQ(e.push_ranges[1].offset, 64u);
    EXPECT_EQ(e.push_ranges[1].size, 32u);
    EXPECT_EQ(e.set_layouts.size(), 1u);

    // Numbers 0 to 4 map to the listed topologies; 9 stands for an unknown number, which falls
    // back to points.
    const struct {
        std::uint32_t topology;
        VkPrimitiveTopology expected;
    } topologies[] = {{0, VK_PRIMITIVE_TOPOLOGY_POINT_LIST},   {1, VK_PRIMITIVE_TOPOLOGY_LINE_LIST},
                      {2, VK_PRIMITIVE_TOPOLOGY_LINE_STRIP},   {3, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST},
                      {4, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN}, {9, VK_PRIMITIVE_TOPOLOGY_POINT_LIST}};
    for (const auto& t : topologies) {
        GraphicsPipelineRequest r = flat;
        r.topology = t.topology;
        EXPECT_EQ(ov::detail::describe_graphics_pipeline(r).topology, t.expected) << t.topology;
    }

    // One row maps the request's three blend fields to four factors. Multiply gives src * dst +
    // dst * (1 - alpha). Screen gives src + dst * (1 - src), so 0.5 on 0.5 becomes 0.75. The
    // premultiplied flag and BlendKind::Premultiplied must give the same factors.
    const struct {
        bool additive;
        bool premultiplied;
        BlendKind kind;
        VkBlendFactor src_colour, dst_colour, src_alpha, dst_alpha;
    } blends[] = {
        {false, false, BlendKind::Keep, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
         VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA},
        {true, false, BlendKind::Keep, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE,
         VK_BLEND_FACTOR_ONE},
        {false, true, BlendKind::Keep, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
         VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA},
        {false, false, BlendKind::Multiply, VK_BLEND_FACTOR_DST_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
         VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA},
        {true, false, BlendKind::Screen, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR, VK_BLEND_FACTOR_ONE,
         VK_BLEND_FACTOR_ONE},
        {false, false, BlendKind::Premultiplied, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
         VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA},
    };
    for (const auto& b : blends) {
        GraphicsPipelineRequest r = flat;
        r.additive = b.additive;
        r.premultiplied_source = b.premultiplied;
        r.blend_kind = b.kind;
        // The description is a temporary that ends with this statement, so the blend state is
        // copied out of it.
        const VkPipelineColorBlendAttachmentState s = ov::detail::describe_graphics_pipeline(r).blend;
        EXPECT_EQ(s.blendEnable, VK_TRUE);
        EXPECT_EQ(s.srcColorBlendFactor, b.src_colour);
        EXPECT_EQ(s.dstColorBlendFactor, b.dst_colour);
        EXPECT_EQ(s.srcAlphaBlendFactor, b.src_alpha);
        EXPECT_EQ(s.dstAlphaBlendFactor, b.dst_alpha);
    }
    // Opaque switches blending off, and Vulkan then ignores the factors, so they are not checked.
    GraphicsPipelineRequest opaque = flat;
    opaque.opaque = true;
    EXPECT_EQ(ov::detail::describe_graphics_pipeline(opaque).blend.blendEnable, VK_FALSE);
}

// A depth_vertex request with neither mesh_vertex nor sky set becomes a 3D line pipeline. The end
// of the test adds those two flags to see which one wins.
TEST(VulkanChoices, ThreeDLinePipelines) {
    using ov::detail::GraphicsPipelineRequest;
    const auto set = reinterpret_cast<VkDescriptorSetLayout>(std::uintptr_t{1});
    GraphicsPipelineRequest line;
    line.set_layout = set;
    line.topology = 1;
    line.depth_vertex = true;
    // Depth writing follows the request while the depth test stays on, so lines that write no
    // depth are still hidden by nearer geometry.
    for (const bool write : {true, false}) {
        line.depth_write = write;
        const auto d = ov::detail::describe_graphics_pipeline(line);
        EXPECT_EQ(d.kind, ov::detail::PipelineKind::Line3D);
        // Compares the text; comparing the two pointers would depend on how string literals are
        // stored.
        EXPECT_STREQ(d.layout_failure, "Unable to create Vulkan 3D pipeline layout.");
        EXPECT_EQ(d.set_layouts, std::vector<VkDescriptorSetLayout>{set});
        ASSERT_EQ(d.push_ranges.size(), 1u);
        EXPECT_EQ(d.push_ranges[0].stageFlags, VK_SHADER_STAGE_VERTEX_BIT);
        EXPECT_EQ(d.push_ranges[0].offset, 0u);
        EXPECT_EQ(d.push_ranges[0].size, 64u);
        ASSERT_EQ(d.bindings.size(), 1u);
        // Two attributes of three 4-byte floats: 2 * 12 = 24 bytes a vertex, at offsets 0 and 12.
        EXPECT_EQ(d.bindings[0].stride, 24u);
        ASSERT_EQ(d.attributes.size(), 2u);
        for (std::uint32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(d.attributes[i].location, i);
            EXPECT_EQ(d.attributes[i].format, VK_FORMAT_R32G32B32_SFLOAT);
            EXPECT_EQ(d.attributes[i].offset, i * 12);
        }
        EXPECT_TRUE(d.depth_test);
        // With LESS, a fragment at exactly the stored depth is rejected.
        EXPECT_EQ(d.depth_compare, VK_COMPARE_OP_LESS);
        EXPECT_EQ(d.depth_write, write);
        EXPECT_EQ(d.topology, VK_PRIMITIVE_TOPOLOGY_LINE_LIST);
    }
    // Meshes and the sky ask for depth vertices too and stay what they are.
    line.mesh_vertex = true;
    EXPECT_EQ(ov::detail::describe_graphics_pipeline(line).kind, ov::detail::PipelineKind::Mesh3D);
    // mesh_vertex and depth_vertex are still set here, so sky must be tested before mesh, and mesh
    // before line.
    line.sky = true;
    EXPECT_EQ(ov::detail::describe_graphics_pipeline(line).kind, ov::detail::PipelineKind::Sky);
}

TEST(VulkanChoices, TwoDProjectionsMoveDownByOneSubPixelStep) {
    // 2 / w, -2 / h and the offsets of a 64 x 48 projection, as a 2D draw has.
    const float projection[16] = {2.0f / 64, 0, 0, 0, 0, -2.0f / 48, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
    // With 8 sub-pixel bits one step is 1/256 of a pixel. A pixel is 2/48 in clip space at this
    // height, so clip y has to drop by 2 / 48 / 256, about 0.00016.
    const std::array<float, 16> nudged = ov::detail::tie_nudged_projection(projection, 48, 8);
    // Virtual pixel row y lands at framebuffer y = (1 - clip y) * 48 / 2 on
    // the flipped viewport.
    const auto framebuffer_y = [](const std::array<float, 16>& m, float y) {
        // The matrix is column-major: m[5] scales y and m[13] shifts it. Row 58 gives 1 - 58/24 =
        // -1.4167, and (1 + 1.4167) * 24 leads back to 58.
        const float clip_y = m[5] * y + m[13];
        return (1.0f - clip_y) * 24.0f;
    };
    // A height of zero has no pixel size to derive a step from, so the projection must come back
    // unmoved.
    const std::array<float, 16> same = ov::detail::tie_nudged_projection(projection, 0, 8);
    EXPECT_FLOAT_EQ(framebuffer_y(same, 58.0f), 58.0f) << "no height, no move";
    // The move is the same at rows 58 and 0, so it is a pure shift that leaves the y scale alone.
    // The tolerance is far below the step of 0.0039.
    EXPECT_NEAR(framebuffer_y(nudged, 58.0f), 58.0f + 1.0f / 256, 1e-5f);
    EXPECT_NEAR(framebuffer_y(nudged, 0.0f), 1.0f / 256, 1e-5f);
    // Entries 0, 4, 8 and 12 produce clip x, which must not move, and 10 scales z.
    for (const int i : {0, 4, 8, 10, 12}) EXPECT_EQ(nudged[i], projection[i]) << i;
    // A device's own step is used from 4 to 16 bits, and kept within them.
    const struct {
        // Bits are held to the range 4 to 16 before use: 0 acts as 4 and gives 1/16, 30 acts as 16
        // and gives 1/65536.
        std::uint32_t bits;
        float step;
    } steps[] = {{4, 1.0f / 16}, {12, 1.0f / 4096}, {0, 1.0f / 16}, {30, 1.0f / 65536}};
    for (const auto& s : steps) {
        const std::array<float, 16> m = ov::detail::tie_nudged_projection(projection, 48, s.bits);
        // A quarter of the step leaves room for float rounding at the finest step, yet a step half
        // or twice as large would fail.
        EXPECT_NEAR(framebuffer_y(m, 10.0f) - 10.0f, s.step, s.step / 4) << s.bits;
    }
}

TEST(VulkanChoices, TwoDShadingFollowsTheBatchsVertices) {
    using ov::detail::Shading2D;
    using ov::detail::Vertex2D;
    // The last four numbers are the vertex colour. All ones leave a texel unchanged, so such a
    // batch needs no multiplication.
    constexpr Vertex2D white{0, 0, 0, 0, 1, 1, 1, 1};
    constexpr Vertex2D tinted{0, 0, 0, 0, 1, 0.5f, 1, 1};
    constexpr Vertex2D faded{0, 0, 0, 0, 1, 1, 1, 0.5f};
    // Its red is not 1 either, so a check for white alone would call it tinted. The alpha of -1
    // has to take precedence.
    constexpr Vertex2D normal_pass{0, 0, 0, 0, 0.5f, 1, 1, -1};
    const struct {
        const char* what;
        std::vector<Vertex2D> batch;
        Shading2D shading;
    } cases[] = {
        {"opaque white", {white, white, white}, Shading2D::Texel},
        {"one tinted vertex", {white, tinted, white}, Shading2D::Modulate},
        {"one translucent vertex", {white, white, faded}, Shading2D::Modulate},
        {"a normal-map vertex among white ones", {white, normal_pass, white}, Shading2D::ByVertexAlpha},
        {"a normal-map vertex after a tinted one", {tinted, normal_pass}, Shading2D::ByVertexAlpha},
        {"empty", {}, Shading2D::Texel},
    };
    // The most demanding vertex decides for the whole batch: ByVertexAlpha over Modulate over
    // Texel. The scan cannot stop at the first tinted vertex, since a normal-map one may follow,
    // and an empty batch keeps Texel.
    for (const auto& c : cases) {
        EXPECT_EQ(ov::detail::shading_2d(c.batch), c.shading) << c.what;
    }
}

} // namespace
