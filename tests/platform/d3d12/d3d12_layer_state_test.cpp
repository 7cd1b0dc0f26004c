// Barrier validation of the CPU Direct3D 12 layer: every transition's
// StateBefore is checked against the tracked state of each subresource, and
// uses of a resource (copies, clears, resolves) against the state they need.

#include "d3d12_layer_fixture.h"

#include <string>
#include <vector>

namespace ov_test {
namespace {

struct Step {
    UINT subresource;
    D3D12_RESOURCE_STATES before;
    D3D12_RESOURCE_STATES after;
};

struct BarrierCase {
    const char* name;
    // Initial state of all three mips.
    D3D12_RESOURCE_STATES created;
    std::vector<Step> steps;
    // Each expected mismatch: subresource, StateBefore given, state tracked.
    std::vector<Step> mismatches;
    std::vector<D3D12_RESOURCE_STATES> final_states; // per mip
};

constexpr UINT all = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
constexpr auto copy_dest = D3D12_RESOURCE_STATE_COPY_DEST;
constexpr auto copy_source = D3D12_RESOURCE_STATE_COPY_SOURCE;
constexpr auto shader = D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
constexpr auto target = D3D12_RESOURCE_STATE_RENDER_TARGET;
constexpr auto common = D3D12_RESOURCE_STATE_COMMON;

// Joins the layer fixture with one table row per test.
class D3D12BarrierTest : public D3D12LayerTest, public ::testing::WithParamInterface<BarrierCase> {};

TEST_P(D3D12BarrierTest, MismatchesAreReportedWithResourceAndStates) {
    const BarrierCase& c = GetParam();
    // Three mips let a row move one subresource apart from the others. The render-target flag is
    // needed because some rows pass through the RENDER_TARGET state.
    auto tex = texture(texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 3, 1, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET),
                       c.created);
    // Named before the barriers run, so that the message text can be searched for it below.
    tex->SetName(L"checked texture");
    // All steps go into one list, so later steps are checked against the states left by earlier
    // ones.
    for (const Step& step : c.steps) transition(tex.Get(), step.before, step.after, step.subresource);
    submit();

    const auto log = messages();
    // Fatal, because the loop indexes the expected mismatches by the log's length.
    ASSERT_EQ(log.size(), c.mismatches.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].kind, layer::MessageKind::StateMismatch);
        EXPECT_EQ(log[i].resource, tex.Get());
        EXPECT_EQ(log[i].subresource, c.mismatches[i].subresource);
        EXPECT_EQ(log[i].expected, c.mismatches[i].before);
        // For a mismatch entry, after holds the tracked state, not a StateAfter.
        EXPECT_EQ(log[i].tracked, c.mismatches[i].after);
        EXPECT_NE(log[i].text.find("'checked texture'"), std::string::npos) << log[i].text;
    }
    // Checked in rows with mismatches too: a wrong StateBefore is reported, yet the subresource
    // still moves to StateAfter.
    for (UINT mip = 0; mip < 3; ++mip) EXPECT_EQ(layer::tracked_state(tex.Get(), mip), c.final_states[mip]);
}

// A barrier on all subresources is checked mip by mip. In one_mip_then_all, mip 1 is already in
// COPY_SOURCE when the second barrier claims COPY_DEST, so it alone is reported, and all three
// mips end as shader resources. In wrong_before_on_whole_texture no mip matches, which gives three
// messages in mip order. In repeated_barrier_on_one_mip the second step finds mip 2 already moved,
// while mips 0 and 1 keep their created state.
INSTANTIATE_TEST_SUITE_P(
    Sequences, D3D12BarrierTest,
    ::testing::Values(
        BarrierCase{"upload_then_sample", copy_dest, {{all, copy_dest, shader}}, {}, {shader, shader, shader}},
        BarrierCase{"render_round_trip",
                    common,
                    {{all, common, target}, {all, target, shader}, {all, shader, common}},
                    {},
                    {common, common, common}},
        BarrierCase{"one_mip_then_all",
                    copy_dest,
                    {{1, copy_dest, copy_source}, {all, copy_dest, shader}},
                    {{1, copy_dest, copy_source}},
                    {shader, shader, shader}},
        BarrierCase{"wrong_before_on_whole_texture",
                    shader,
                    {{all, target, shader}},
                    {{0, target, shader}, {1, target, shader}, {2, target, shader}},
                    {shader, shader, shader}},
        BarrierCase{"repeated_barrier_on_one_mip",
                    copy_dest,
                    {{2, copy_dest, shader}, {2, copy_dest, shader}},
                    {{2, copy_dest, shader}},
                    {copy_dest, copy_dest, shader}}),
    [](const ::testing::TestParamInfo<BarrierCase>& info) { return std::string(info.param.name); });

// The first submission leaves the texture as a shader resource; the second list repeats the same
// barrier, and its stale StateBefore causes the one message.
TEST_F(D3D12LayerTest, StatesCarryAcrossSubmissionsAndLists) {
    auto tex = texture(texture_desc(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM), copy_dest);
    transition(tex.Get(), copy_dest, shader);
    submit();
    transition(tex.Get(), copy_dest, shader); // still thinks COPY_DEST
    submit();
    const auto log = messages();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].expected, copy_dest);
    EXPECT_EQ(log[0].tracked, shader);
}

// Direct3D 12 itself promotes a COMMON buffer implicitly when a copy uses it; this pins the
// layer's stricter rule that an explicit barrier is needed.
TEST_F(D3D12LayerTest, BuffersKeepTheStateTheyWereCreatedInWithoutPromotion) {
    auto uav = buffer(64, D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                      D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
    auto plain = buffer(64, D3D12_HEAP_TYPE_DEFAULT, common);
    auto upload = buffer(64, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_GENERIC_READ);
    transition(uav.Get(), D3D12_RESOURCE_STATE_UNORDERED_ACCESS, copy_dest);
    // Raises no message: the destination was just moved to COPY_DEST, and GENERIC_READ on the
    // source includes COPY_SOURCE.
    list->CopyBufferRegion(uav.Get(), 0, upload.Get(), 0, 64);
    transition(uav.Get(), copy_dest, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    // A COMMON buffer is not promoted to COPY_DEST by the copy.
    list->CopyBufferRegion(plain.Get(), 0, upload.Get(), 0, 64);
    submit();
    const auto log = messages();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].resource, plain.Get());
    EXPECT_EQ(log[0].expected, copy_dest);
    EXPECT_EQ(log[0].tracked, common);
}

TEST_F(D3D12LayerTest, UploadAndReadBackHeapsCannotTransition) {
    auto upload = buffer(16, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_GENERIC_READ);
    // StateBefore is correct here, so the refusal comes from the heap type; the message is
    // therefore InvalidArgument, not StateMismatch, and the tracked state stays as created.
    transition(upload.Get(), D3D12_RESOURCE_STATE_GENERIC_READ, copy_dest);
    submit();
    const auto log = messages();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, layer::MessageKind::InvalidArgument);
    EXPECT_EQ(layer::tracked_state(upload.Get(), 0), D3D12_RESOURCE_STATE_GENERIC_READ);
}

TEST_F(D3D12LayerTest, ReleasedResourceInARecordedListIsRefusedNotTouched) {
    auto upload = buffer(16, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_GENERIC_READ);
    {
        // The inner scope drops the test's reference before submit(). A recorded list holds no
        // reference of its own in Direct3D 12, so the copy names a resource that is gone by the
        // time it runs.
        auto doomed = buffer(16, D3D12_HEAP_TYPE_DEFAULT, copy_dest);
        list->CopyBufferRegion(doomed.Get(), 0, upload.Get(), 0, 16);
    }
    submit();
    const auto log = messages();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, layer::MessageKind::InvalidResource);
}

TEST_F(D3D12LayerTest, CopyBufferRegionRefusesRangesPastTheEnd) {
    auto upload = buffer(64, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_GENERIC_READ);
    auto target_buffer = buffer(64, D3D12_HEAP_TYPE_DEFAULT, copy_dest);
    // A non-zero fill tells copied bytes from untouched ones.
    write(upload.Get(), std::vector<unsigned char>(64, 7));
    // One byte too many: 48 + 17 = 65 in a 64-byte destination.
    list->CopyBufferRegion(target_buffer.Get(), 48, upload.Get(), 0, 17);
    // The source offset is 2^64 - 8, so adding 16 wraps to 8, which a plain offset + count <= 64
    // test would accept.
    list->CopyBufferRegion(target_buffer.Get(), 0, upload.Get(), ~UINT64{0} - 7, 16); // offset + count wraps
    // Ends exactly at the limit, 48 + 16 = 64, and must still run after the two refusals.
    list->CopyBufferRegion(target_buffer.Get(), 48, upload.Get(), 0, 16);
    submit();
    EXPECT_EQ(messages().size(), 2u);
    const auto bytes = layer::subresource_bytes(target_buffer.Get(), 0);
    // Byte 47 lies just before the accepted copy; 48 and 63 are its first and last bytes.
    EXPECT_EQ(bytes[47], 0);
    EXPECT_EQ(bytes[48], 7);
    EXPECT_EQ(bytes[63], 7);
}

TEST_F(D3D12LayerTest, MapIsOnlyForUploadAndReadBackHeaps) {
    auto gpu_only = buffer(16, D3D12_HEAP_TYPE_DEFAULT, common);
    void* data = nullptr;
    // Default heaps have no CPU access, so Map fails even with valid arguments.
    EXPECT_EQ(gpu_only->Map(0, nullptr, &data), E_INVALIDARG);
    auto readback = buffer(16, D3D12_HEAP_TYPE_READBACK, copy_dest);
    EXPECT_EQ(readback->Map(0, nullptr, &data), S_OK);
    EXPECT_NE(data, nullptr);
    readback->Unmap(0, nullptr);
}

TEST_F(D3D12LayerTest, GpuAddressesMapBackToTheirBuffers) {
    auto a = buffer(300, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_GENERIC_READ);
    auto b = buffer(300, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_GENERIC_READ);
    EXPECT_NE(a->GetGPUVirtualAddress(), 0u);
    // The alignment is 64 KB, so even a 300-byte buffer starts on its own 65536-byte boundary.
    EXPECT_EQ(a->GetGPUVirtualAddress() % D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT, 0u);
    // Strictly greater, so b begins beyond the end of a and an address inside one buffer cannot
    // belong to the other.
    EXPECT_GT(b->GetGPUVirtualAddress(), a->GetGPUVirtualAddress() + 300);
    auto tex = texture(texture_desc(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM), copy_dest);
    // Direct3D 12 gives GPU virtual addresses to buffers alone; a texture returns 0.
    EXPECT_EQ(tex->GetGPUVirtualAddress(), 0u);
}

} // namespace
} // namespace ov_test
