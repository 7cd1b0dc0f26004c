// Storage buffers: uploads at an offset, whole and partial read-backs, the
// range checks, growth, the binding arrays and the barrier.

#include "d3d12_renderer_fixture.h"

#include "scene3d/graphics_fx.h"

#include <limits>

namespace ov::test {
namespace {

using D3D12Storage = D3D12RendererTest;

// The bytes climb in steps of 3 and the cast keeps the low eight bits: seed 200 with 16 bytes runs
// 200, 203 and so on to 245. As 3 and 256 share no factor, the pattern repeats only after 256
// bytes, so data copied to the wrong offset inside these small buffers does not compare equal.
std::vector<std::uint8_t> bytes_from(std::uint8_t seed, std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 3);
    }
    return bytes;
}

TEST_F(D3D12Storage, PartialUploadAtAnOffsetLeavesTheRestOfTheBuffer) {
    std::uint32_t id = 0;
    ASSERT_TRUE(renderer->create_storage_buffer(64, id));
    const std::vector<std::uint8_t> whole = bytes_from(1, 64);
    const std::vector<std::uint8_t> part = bytes_from(200, 16);
    ASSERT_TRUE(renderer->upload_storage_buffer(id, 0, 64, whole.data(), false));
    ASSERT_TRUE(renderer->upload_storage_buffer(id, 32, 16, part.data(), false));
    // Both uploads leave the frame open, so the read-back below has a frame to finish before it
    // can return the bytes.
    EXPECT_TRUE(context().frame_open);
    std::vector<std::uint8_t> expected = whole;
    std::copy(part.begin(), part.end(), expected.begin() + 32);
    std::vector<std::uint8_t> out(64);
    ASSERT_TRUE(renderer->readback_storage_buffer(id, 0, 64, out.data()));
    EXPECT_FALSE(context().frame_open) << "the read-back presents the frame first";
    EXPECT_EQ(out, expected);

    // Bytes 48 to 63 begin right where the second upload ended (32 + 16), so they still come from
    // the first one: the first byte is 1 + 48 * 3 = 145.
    std::vector<std::uint8_t> tail(16);
    ASSERT_TRUE(renderer->readback_storage_buffer(id, 48, 16, tail.data()));
    EXPECT_EQ(tail, std::vector<std::uint8_t>(expected.begin() + 48, expected.end()));
}

TEST_F(D3D12Storage, ReadBackRangesMustLieInsideTheBuffer) {
    std::uint32_t id = 0;
    ASSERT_TRUE(renderer->create_storage_buffer(64, id));
    std::vector<std::uint8_t> out(80);
    struct Case {
        std::uint64_t offset;
        std::uint64_t count;
        bool accepted;
    };
    // Adding offset and count wraps around for the two huge cases: (huge - 7) + 16 gives 8 and 16
    // + huge gives 15. Both sums look like ends inside the 64 bytes, so a check that only compares
    // the sum with the size would accept them.
    const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
    for (const Case& c : {Case{0, 64, true}, Case{63, 1, true}, Case{64, 1, false}, Case{1, 64, false},
                          Case{0, 65, false}, Case{huge - 7, 16, false}, Case{16, huge, false}, Case{0, 0, false}}) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(renderer->readback_storage_buffer(id, c.offset, c.count, out.data()), c.accepted) << c.count;
    }
    // The range is valid in both of these calls, so only the null destination and the unknown id
    // can cause the refusal.
    EXPECT_FALSE(renderer->readback_storage_buffer(id, 0, 16, nullptr));
    EXPECT_FALSE(renderer->readback_storage_buffer(id + 1, 0, 16, out.data()));
}

TEST_F(D3D12Storage, SizesRoundUpAndAnUploadPastTheEndGrowsTheBuffer) {
    std::uint32_t id = 0;
    ASSERT_TRUE(renderer->create_storage_buffer(1, id));
    // Sizes go up to the next multiple of 16: 1 becomes 16 here, 20 becomes 32 and 44 becomes 48
    // further down. The record and the resource itself must agree on the rounded size.
    EXPECT_EQ(D3D12Probe::storage(*renderer).buffers.at(id).size, 16u);
    EXPECT_EQ(D3D12Probe::storage(*renderer).buffers.at(id).resource->GetDesc().Width, 16u);
    const std::vector<std::uint8_t> data = bytes_from(7, 20);
    ASSERT_TRUE(renderer->upload_storage_buffer(id, 0, 20, data.data(), false));
    EXPECT_EQ(D3D12Probe::storage(*renderer).buffers.at(id).size, 32u);
    // The replaced buffer and the upload buffer wait for the present.
    EXPECT_EQ(retired_count(), 2u);
    std::vector<std::uint8_t> out(20);
    // The read-back presents the frame, and that lets go of the two retired resources; the count
    // below is zero for this reason.
    ASSERT_TRUE(renderer->readback_storage_buffer(id, 0, 20, out.data()));
    EXPECT_EQ(out, data);
    EXPECT_EQ(retired_count(), 0u);

    // An offset upload grows to cover its end.
    ASSERT_TRUE(renderer->upload_storage_buffer(id, 40, 4, data.data(), false));
    // The upload ends at 40 + 4 = 44, which rounds up to 48.
    EXPECT_EQ(D3D12Probe::storage(*renderer).buffers.at(id).size, 48u);
    // The end of this range wraps around to 1, which would seem to fit, so the call must fail
    // instead of writing.
    EXPECT_FALSE(renderer->upload_storage_buffer(id, std::numeric_limits<std::uint64_t>::max(), 2, data.data(), false));
}

TEST_F(D3D12Storage, UploadsWithoutDataFollowTheirFlag) {
    std::uint32_t id = 0;
    ASSERT_TRUE(renderer->create_storage_buffer(16, id));
    // With the flag set, missing data counts as success without any work: no frame opens and the
    // buffer keeps its 16 bytes although 64 were asked for.
    EXPECT_TRUE(renderer->upload_storage_buffer(id, 0, 64, nullptr, true));
    EXPECT_FALSE(context().frame_open);
    EXPECT_EQ(D3D12Probe::storage(*renderer).buffers.at(id).size, 16u);
    // With the flag clear, the same call does reach the buffer: it opens a frame and grows the
    // buffer to 64 bytes.
    EXPECT_TRUE(renderer->upload_storage_buffer(id, 0, 64, nullptr, false));
    EXPECT_TRUE(context().frame_open);
    EXPECT_EQ(D3D12Probe::storage(*renderer).buffers.at(id).size, 64u);
    // An empty upload succeeds, unlike an empty read-back, which is refused. An unknown id still
    // fails, even without data.
    EXPECT_TRUE(renderer->upload_storage_buffer(id, 0, 0, nullptr, false));
    EXPECT_FALSE(renderer->upload_storage_buffer(id + 9, 0, 4, nullptr, false));
}

TEST_F(D3D12Storage, BindingArraysIgnoreIndicesOutOfRangeAndForgetDestroyedBuffers) {
    std::uint32_t id = 0;
    ASSERT_TRUE(renderer->create_storage_buffer(16, id));
    renderer->bind_storage_buffer(0, id);
    renderer->bind_storage_buffer(5, id);
    renderer->bind_storage_buffer(16, id);
    // Units 31 and 32 are the two sides of the limit for texture units, as 7 and 8 are for storage
    // textures. The ids 7 and 8 belong to no texture made here: binding just stores the number.
    renderer->bind_texture_unit(31, 7);
    renderer->bind_texture_unit(32, 7);
    renderer->bind_storage_texture(7, 8);
    renderer->bind_storage_texture(8, 8);
    EXPECT_EQ(D3D12Probe::storage(*renderer).buffer_bindings[0], id);
    EXPECT_EQ(D3D12Probe::storage(*renderer).buffer_bindings[5], id);
    EXPECT_EQ(D3D12Probe::storage(*renderer).texture_units[31], 7u);
    EXPECT_EQ(D3D12Probe::storage(*renderer).image_units[7], 8u);
    // Binding id 0 empties the unit.
    renderer->bind_texture_unit(31, 0);
    EXPECT_EQ(D3D12Probe::storage(*renderer).texture_units[31], 0u);
    // The buffer sits in two slots, and destroying it has to zero both, or a later draw could look
    // up an id that is gone from the table.
    renderer->destroy_storage_buffer(id);
    EXPECT_EQ(D3D12Probe::storage(*renderer).buffer_bindings[0], 0u);
    EXPECT_EQ(D3D12Probe::storage(*renderer).buffer_bindings[5], 0u);
    EXPECT_TRUE(D3D12Probe::storage(*renderer).buffers.empty());
}

TEST_F(D3D12Storage, BarrierIsRecordedOnlyInsideAFrame) {
    // Outside a frame the barrier has no work to order, and it must not open a frame of its own.
    renderer->storage_barrier();
    EXPECT_FALSE(context().frame_open);
    open_frame();
    renderer->storage_barrier();
    renderer->present();
}

// Through the framework's storage-buffer object.
using D3D12StorageObject = D3D12DisplayTest<32, 24>;

TEST_F(D3D12StorageObject, OffsetUploadReadsBackWhole) {
    ov::StorageBuffer buffer(32);
    ASSERT_TRUE(buffer.is_valid());
    const std::vector<std::uint8_t> whole = bytes_from(0, 32);
    const std::vector<std::uint8_t> part = bytes_from(100, 8);
    ASSERT_TRUE(buffer.upload(whole.data(), whole.size()));
    // The offset comes last here and defaults to the start, while the renderer's own upload takes
    // it before the size. Bytes 8 to 15 are replaced.
    ASSERT_TRUE(buffer.upload(part.data(), part.size(), 8));
    std::vector<std::uint8_t> expected = whole;
    std::copy(part.begin(), part.end(), expected.begin() + 8);
    std::vector<std::uint8_t> out(32);
    ASSERT_TRUE(buffer.readback(out.data(), out.size()));
    EXPECT_EQ(out, expected);
}

} // namespace
} // namespace ov::test
