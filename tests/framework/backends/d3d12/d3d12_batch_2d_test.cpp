// The CPU side of the Direct3D 12 2D batch and the default pipeline cache's
// index: submission sizes and their caps, runs, sample groups, blend indices.

#include "backends/d3d12/d3d12_batch_2d.h"
#include "backends/d3d12/d3d12_pipeline_cache.h"

#include <gtest/gtest.h>

#include <iterator>
#include <utility>
#include <vector>

namespace ov::test {
namespace {

using detail::PrimitiveType;

// Checks the arithmetic that plan_submission does before any vertex is copied: whether a
// submission is kept, which topology class it falls in and how many list vertices it becomes.
TEST(D3D12Batch2D, SubmissionsBecomeListsWithTheirSizesAndCaps) {
    // The last two fields are compared only for kept submissions; in refused rows their zeros are
    // fillers.
    struct Case {
        PrimitiveType type;
        std::int32_t count;
        bool kept;
        std::uint32_t topology_class;
        std::uint64_t vertices;
    };
    // A fan of n vertices becomes 3 * (n - 2) list vertices, so 5 gives 9, and a loop becomes 2 *
    // n, so 3 gives 6. The large rows sit on either side of the 32-bit signed limit of 2147483647:
    // a fan of 715827884 gives 2147483646, while one more vertex would give 2147483649. A loop of
    // 1073741824 would give 2147483648 and is refused too.
    const Case cases[] = {
        {PrimitiveType::Triangles, 6, true, 0, 6},
        {PrimitiveType::TriangleFan, 3, true, 0, 3},
        {PrimitiveType::TriangleFan, 4, true, 0, 6},
        {PrimitiveType::TriangleFan, 5, true, 0, 9},
        {PrimitiveType::TriangleFan, 715827884, true, 0, 2147483646},
        {PrimitiveType::TriangleFan, 715827885, false, 0, 0},
        {PrimitiveType::TriangleFan, 2, false, 0, 0},
        {PrimitiveType::TriangleFan, 1, false, 0, 0},
        {PrimitiveType::LineLoop, 3, true, 1, 6},
        {PrimitiveType::LineLoop, 2, true, 1, 4},
        {PrimitiveType::LineLoop, 1, false, 0, 0},
        {PrimitiveType::LineLoop, 1073741823, true, 1, 2147483646},
        {PrimitiveType::LineLoop, 1073741824, false, 0, 0},
        {PrimitiveType::Lines, 4, true, 1, 4},
        {PrimitiveType::Points, 1, true, 2, 1},
        {static_cast<PrimitiveType>(9), 2, true, 2, 2},
        {PrimitiveType::Triangles, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << static_cast<int>(c.type) << " count " << c.count);
        detail::PlannedSubmission plan;
        ASSERT_EQ(detail::plan_submission(c.type, c.count, plan), c.kept);
        // A refused submission promises nothing about the plan's contents, so they are not read.
        if (!c.kept) continue;
        EXPECT_EQ(plan.topology_class, c.topology_class);
        EXPECT_EQ(plan.vertices, c.vertices);
    }
}

TEST(D3D12Batch2D, ChangesOfClassTextureOrBlendStartRunsInOrder) {
    std::vector<detail::Vertex2D> vertices(4);
    // Each x holds its own index, so the order in which add copies vertices can be read back from
    // the batch.
    for (std::size_t i = 0; i < vertices.size(); ++i) vertices[i].x = static_cast<float>(i);
    detail::Batch2D batch;
    // A plan has to be made first, because add takes it along with the source vertices. A failed
    // assertion leaves only this lambda, not the test.
    auto add = [&](PrimitiveType type, std::int32_t count, std::uint32_t texture, std::uint32_t blend) {
        detail::PlannedSubmission plan;
        ASSERT_TRUE(detail::plan_submission(type, count, plan));
        batch.add(type, vertices.data(), count, plan, texture, blend);
    };
    add(PrimitiveType::Triangles, 3, 7, 0);
    add(PrimitiveType::TriangleFan, 4, 7, 0); // same run: 3 + 6
    add(PrimitiveType::LineLoop, 2, 7, 0);
    // Loops and lines share class 1, so the new texture alone starts this run; in the next call
    // only the blend differs.
    add(PrimitiveType::Lines, 2, 8, 0);
    add(PrimitiveType::Lines, 2, 8, 2);

    struct Run {
        std::uint32_t topology_class, texture, blend;
        std::uint64_t first, count;
    };
    // Each first is the sum of the counts before it: 9, then 9 + 4 = 13, then 13 + 2 = 15.
    const Run expected[] = {{0, 7, 0, 0, 9}, {1, 7, 0, 9, 4}, {1, 8, 0, 13, 2}, {1, 8, 2, 15, 2}};
    ASSERT_EQ(batch.runs().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const detail::BatchRun& run = batch.runs()[i];
        EXPECT_EQ(run.topology_class, expected[i].topology_class);
        EXPECT_EQ(run.texture, expected[i].texture);
        EXPECT_EQ(run.blend, expected[i].blend);
        EXPECT_EQ(run.first, expected[i].first);
        EXPECT_EQ(run.count, expected[i].count);
    }
    ASSERT_EQ(batch.vertices().size(), 17u);
    // The fan (0, 1, 2, 3) became (0, 1, 2), (0, 2, 3) after the triangle.
    const float fan[] = {0, 1, 2, 0, 2, 3};
    // Index 3 is where the fan starts, just after the triangle's vertices.
    for (std::size_t i = 0; i < std::size(fan); ++i) EXPECT_EQ(batch.vertices()[3 + i].x, fan[i]);
    batch.clear();
    EXPECT_TRUE(batch.empty());
    EXPECT_TRUE(batch.vertices().empty());
}

TEST(D3D12Batch2D, AFullRunNeedsAFlushBeforeMoreVertices) {
    std::vector<detail::Vertex2D> vertices(detail::max_batch_vertices);
    detail::Batch2D batch;
    detail::PlannedSubmission plan;
    ASSERT_TRUE(detail::plan_submission(PrimitiveType::Points, static_cast<std::int32_t>(vertices.size()), plan));
    // A submission of exactly the maximum still fits an empty batch.
    EXPECT_FALSE(batch.needs_flush(plan, 1, 0));
    batch.add(PrimitiveType::Points, vertices.data(), static_cast<std::int32_t>(vertices.size()), plan, 1, 0);
    detail::PlannedSubmission one;
    ASSERT_TRUE(detail::plan_submission(PrimitiveType::Points, 1, one));
    // Class, texture and blend all match the full run, so only the vertex limit can ask for the
    // flush.
    EXPECT_TRUE(batch.needs_flush(one, 1, 0));
    // Adding without the flush must open a second run instead of growing the first past the limit.
    batch.add(PrimitiveType::Points, vertices.data(), 1, one, 1, 0);
    ASSERT_EQ(batch.runs().size(), 2u);
    EXPECT_EQ(batch.runs()[0].count, detail::max_batch_vertices);
    EXPECT_EQ(batch.runs()[1].count, 1u);
}

TEST(D3D12PipelineCache, SampleGroupsBlendIndicesAndCacheIndices) {
    // Counts between two groups fall to the lower one, as 3 does to the group of 2, and 32 stays
    // in the top group.
    const std::pair<std::int32_t, std::uint32_t> groups[] = {{0, 0},  {1, 0},  {2, 15}, {3, 15},
                                                             {4, 30}, {7, 30}, {8, 45}, {32, 45}};
    for (const auto& [samples, group] : groups) EXPECT_EQ(detail::sample_group(samples), group) << samples;

    struct Blend {
        BlendMode mode;
        bool premultiplied;
        std::uint32_t index;
    };
    // Alpha with the premultiplied flag shares index 1 with the Premultiplied mode.
    const Blend blends[] = {{BlendMode::Alpha, false, 0},        {BlendMode::Alpha, true, 1},
                            {BlendMode::Premultiplied, false, 1}, {BlendMode::Additive, true, 2},
                            {BlendMode::Multiply, false, 3},      {BlendMode::Screen, true, 4}};
    for (const Blend& b : blends) {
        EXPECT_EQ(detail::blend_index(b.mode, b.premultiplied), b.index) << static_cast<int>(b.mode);
    }
    EXPECT_EQ(detail::default_pipeline_index(0, 0, 0), 0u);
    // The values fit group + 3 * blend + class: 15 + 3 * 1 + 2 is 20. The largest inputs must land
    // on the last slot of the cache.
    EXPECT_EQ(detail::default_pipeline_index(15, 1, 2), 20u);
    EXPECT_EQ(detail::default_pipeline_index(45, 4, 2), detail::default_pipeline_count - 1);
}

} // namespace
} // namespace ov::test
