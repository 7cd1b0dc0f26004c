// The default 2D pipeline cache's index: sample groups, blend indices and
// the topology class of each list type.

#include "backends/d3d12/d3d12_pipeline_cache.h"

#include <gtest/gtest.h>

#include <utility>

namespace ov::test {
namespace {

// Sample counts fall into groups 15 apart, which leaves room for five blend indices times three
// topology classes. A count between two groups rounds down, so 3 shares the group of 2 and 7 that
// of 4, while 32 stays in the last group at 45.
TEST(D3D12PipelineCache, SampleGroupsBlendIndicesAndCacheIndices) {
    const std::pair<std::int32_t, std::uint32_t> groups[] = {{0, 0},  {1, 0},  {2, 15}, {3, 15},
                                                             {4, 30}, {7, 30}, {8, 45}, {32, 45}};
    for (const auto& [samples, group] : groups) EXPECT_EQ(detail::sample_group(samples), group) << samples;

    struct Blend {
        BlendMode mode;
        bool premultiplied;
        std::uint32_t index;
    };
    // The premultiplied switch matters to Alpha, where it moves index 0 to 1, the index
    // Premultiplied has without it.
    const Blend blends[] = {{BlendMode::Alpha, false, 0},         {BlendMode::Alpha, true, 1},
                            {BlendMode::Premultiplied, false, 1}, {BlendMode::Additive, true, 2},
                            {BlendMode::Multiply, false, 3},      {BlendMode::Screen, true, 4}};
    for (const Blend& b : blends) {
        EXPECT_EQ(detail::blend_index(b.mode, b.premultiplied), b.index) << static_cast<int>(b.mode);
    }
    EXPECT_EQ(detail::default_pipeline_index(0, 0, 0), 0u);
    // The three parts add up as group + 3 * blend + topology: 15 + 3 * 1 + 2 = 20.
    EXPECT_EQ(detail::default_pipeline_index(15, 1, 2), 20u);
    // The largest parts give 45 + 12 + 2 = 59, which has to be the last slot of the table.
    EXPECT_EQ(detail::default_pipeline_index(45, 4, 2), detail::default_pipeline_count - 1);
}

TEST(D3D12PipelineCache, EachListTypeDrawsWithItsTopologyClass) {
    using detail::PrimitiveType;
    const std::pair<PrimitiveType, std::uint32_t> classes[] = {
        {PrimitiveType::Triangles, detail::topology_class_triangles},
        {PrimitiveType::Lines, detail::topology_class_lines},
        {PrimitiveType::Points, detail::topology_class_points}};
    for (const auto& [list_type, topology] : classes) {
        EXPECT_EQ(detail::topology_class(list_type), topology) << static_cast<int>(list_type);
    }
}

} // namespace
} // namespace ov::test
