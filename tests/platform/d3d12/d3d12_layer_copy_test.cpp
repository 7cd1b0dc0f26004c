// Footprints, uploads and read-backs, clears and multisample resolves of the
// CPU Direct3D 12 layer.

#include "d3d12_layer_fixture.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

namespace ov_test {
namespace {

// Exercises a CPU implementation of Direct3D 12 copies, resolves and clears by comparing the bytes
// it produces with hand-worked values. The tests share one pattern: make resources in a chosen
// state, record on the fixture's command list, call submit(), then check messages() and the stored
// bytes. Footprint layouts are checked first on their own, and the round-trip test then uses them
// to place rows in buffers. The state tests expect a single message for a resource in the wrong
// state, while the successful paths expect none.
struct FootprintCase {
    // Becomes the suffix of the generated test name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    UINT width, height;
    DXGI_FORMAT format;
    UINT16 mips;
    // This and the other vectors need one entry per mip level, because the test indexes them up to
    // mips without a bounds check.
    std::vector<UINT64> offsets;
    // Counts rows of blocks for the BC formats, so 8 texel rows of BC1 give 2.
    std::vector<UINT> rows;
    std::vector<UINT64> row_bytes;
    // In texels, rounded up to whole blocks: a 5-texel-wide BC7 level reports 8.
    std::vector<UINT> footprint_widths;
    // Ends at the last byte of the last row, with no padding up to the pitch or to the next 512
    // boundary.
    UINT64 total;
};

class D3D12FootprintTest : public D3D12LayerTest, public ::testing::WithParamInterface<FootprintCase> {};

// For the rgba8 case, level 0 ends at 2 * 256 + 20 = 532, so level 1 starts at 1024. That level
// ends at 1032, which puts level 2 at 1536, and its 4 bytes make the total 1540.
TEST_P(D3D12FootprintTest, RowsAre256AndSubresources512Aligned) {
    const FootprintCase& c = GetParam();
    const D3D12_RESOURCE_DESC desc = texture_desc(c.width, c.height, c.format, c.mips);
    std::vector<D3D12_PLACED_SUBRESOURCE_FOOTPRINT> layouts(c.mips);
    std::vector<UINT> rows(c.mips);
    std::vector<UINT64> row_bytes(c.mips);
    UINT64 total = 0;
    device->GetCopyableFootprints(&desc, 0, c.mips, 0, layouts.data(), rows.data(), row_bytes.data(), &total);
    for (UINT i = 0; i < c.mips; ++i) {
        EXPECT_EQ(layouts[i].Offset, c.offsets[i]) << i;
        // One constant serves every case because the widest row in the table is 32 bytes, which
        // rounds up to a single 256-byte unit. A case with rows over 256 bytes would need its own
        // expected pitch.
        EXPECT_EQ(layouts[i].Footprint.RowPitch, 256u) << i;
        EXPECT_EQ(layouts[i].Footprint.Format, c.format);
        EXPECT_EQ(layouts[i].Footprint.Width, c.footprint_widths[i]) << i;
        EXPECT_EQ(rows[i], c.rows[i]) << i;
        EXPECT_EQ(row_bytes[i], c.row_bytes[i]) << i;
    }
    EXPECT_EQ(total, c.total);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, D3D12FootprintTest,
    ::testing::Values(
        // 5x3, 2x1, 1x1 texels of 4 bytes.
        FootprintCase{
            "rgba8", 5, 3, DXGI_FORMAT_R8G8B8A8_UNORM, 3, {0, 1024, 1536}, {3, 1, 1}, {20, 8, 4}, {5, 2, 1}, 1540},
        // 2x2 then 1x1 blocks of 8 bytes; footprints cover whole blocks.
        FootprintCase{"bc1", 8, 8, DXGI_FORMAT_BC1_UNORM, 2, {0, 512}, {2, 1}, {16, 8}, {8, 4}, 520},
        // 5x5 texels round up to 2x2 blocks of 16 bytes.
        FootprintCase{"bc7_unaligned", 5, 5, DXGI_FORMAT_BC7_UNORM, 1, {0}, {2}, {32}, {8}, 288}),
    [](const ::testing::TestParamInfo<FootprintCase>& info) { return std::string(info.param.name); });

// The texture has one mip level, so asking for subresource 1 is out of range. The call returns no
// error code, which leaves the all-ones total as the sign of failure.
TEST_F(D3D12LayerTest, InvalidFootprintRequestsAreFilledWithOnes) {
    const D3D12_RESOURCE_DESC desc = texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 1);
    UINT64 total = 0;
    device->GetCopyableFootprints(&desc, 1, 1, 0, nullptr, nullptr, nullptr, &total);
    EXPECT_EQ(total, ~UINT64{0});
}

// The format is the only parameter, since the test takes row counts and sizes from the footprints
// it queries instead of from a table.
class D3D12RoundTripTest : public D3D12LayerTest, public ::testing::WithParamInterface<DXGI_FORMAT> {};

// Every level goes up through its footprint, back down into a read-back
// buffer, and is compared with the layer's own bytes on the way.
TEST_P(D3D12RoundTripTest, UploadAndReadBackThroughFootprints) {
    const D3D12_RESOURCE_DESC desc = texture_desc(9, 6, GetParam(), 3);
    const UINT count = desc.MipLevels;
    std::vector<D3D12_PLACED_SUBRESOURCE_FOOTPRINT> layouts(count);
    std::vector<UINT> rows(count);
    std::vector<UINT64> row_bytes(count);
    UINT64 total = 0;
    device->GetCopyableFootprints(&desc, 0, count, 0, layouts.data(), rows.data(), row_bytes.data(), &total);

    auto tex = texture(desc, D3D12_RESOURCE_STATE_COPY_DEST);
    auto upload = buffer(total, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_GENERIC_READ);
    auto readback = buffer(total, D3D12_HEAP_TYPE_READBACK, D3D12_RESOURCE_STATE_COPY_DEST);
    std::vector<std::vector<unsigned char>> levels(count);
    for (UINT i = 0; i < count; ++i) {
        // Holds the level tightly packed, without pitch padding, which is also the form
        // subresource_bytes is compared in later.
        levels[i].resize(rows[i] * row_bytes[i]);
        // Start values of 17, 34 and 51 make the levels differ, so data landing in the wrong level
        // shows up.
        std::iota(levels[i].begin(), levels[i].end(), static_cast<unsigned char>(17 * (i + 1)));
        for (UINT r = 0; r < rows[i]; ++r) {
            // Source rows are row_bytes apart but buffer rows are RowPitch apart, so each row is
            // written separately. Levels occupy separate ranges of the buffer, which lets all the
            // writes come before the single submit.
            write(upload.Get(),
                  std::vector<unsigned char>(levels[i].begin() + r * row_bytes[i],
                                             levels[i].begin() + (r + 1) * row_bytes[i]),
                  layouts[i].Offset + UINT64{r} * layouts[i].Footprint.RowPitch);
        }
        D3D12_TEXTURE_COPY_LOCATION dst{tex.Get(), D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX, {}};
        dst.SubresourceIndex = i;
        D3D12_TEXTURE_COPY_LOCATION src{upload.Get(), D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT, {}};
        src.PlacedFootprint = layouts[i];
        list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    }
    // Must be recorded after the last upload copy and before the first read-back copy, as the
    // texture is the destination of one and the source of the other.
    transition(tex.Get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE);
    for (UINT i = 0; i < count; ++i) {
        D3D12_TEXTURE_COPY_LOCATION dst{readback.Get(), D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT, {}};
        dst.PlacedFootprint = layouts[i];
        D3D12_TEXTURE_COPY_LOCATION src{tex.Get(), D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX, {}};
        src.SubresourceIndex = i;
        list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    }
    submit();
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(messages().empty()) << messages().front().text;
    for (UINT i = 0; i < count; ++i) {
        // Checking the texture itself first tells a bad upload apart from a bad read-back.
        EXPECT_EQ(layer::subresource_bytes(tex.Get(), i), levels[i]) << "level " << i;
        for (UINT r = 0; r < rows[i]; ++r) {
            const auto row =
                read(readback.Get(), layouts[i].Offset + UINT64{r} * layouts[i].Footprint.RowPitch, row_bytes[i]);
            EXPECT_TRUE(std::equal(row.begin(), row.end(), levels[i].begin() + r * row_bytes[i]))
                << "level " << i << " row " << r;
        }
    }
}

// The 9x6 base level gives 6 rows of 36 bytes in RGBA8, 2 rows of 24 in BC1 and 2 rows of 48 in
// BC3 and BC7, so partly filled blocks are covered too.
INSTANTIATE_TEST_SUITE_P(Formats, D3D12RoundTripTest,
                         ::testing::Values(DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_BC3_UNORM,
                                           DXGI_FORMAT_BC7_UNORM));

TEST_F(D3D12LayerTest, CopyIntoATextureOutsideCopyDestChangesNothing) {
    const D3D12_RESOURCE_DESC desc = texture_desc(4, 1, DXGI_FORMAT_R8G8B8A8_UNORM);
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT layout{};
    UINT64 total = 0;
    device->GetCopyableFootprints(&desc, 0, 1, 0, &layout, nullptr, nullptr, &total);
    auto tex = texture(desc, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    auto upload = buffer(total, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_GENERIC_READ);
    // Nonzero filler, so a copy that went ahead despite the wrong state would differ from the
    // zeros expected at the end.
    write(upload.Get(), std::vector<unsigned char>(16, 9));
    D3D12_TEXTURE_COPY_LOCATION dst{tex.Get(), D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX, {}};
    D3D12_TEXTURE_COPY_LOCATION src{upload.Get(), D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT, {}};
    src.PlacedFootprint = layout;
    list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    submit();
    // A fatal assertion, because the next line indexes the first message.
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].kind, layer::MessageKind::StateMismatch);
    EXPECT_EQ(layer::subresource_bytes(tex.Get(), 0), std::vector<unsigned char>(16, 0));
}

// Samples of one texel lie next to each other, four bytes each. The halves pin the rounding: 0.5,
// 100.5 and 200.5 must become 1, 101 and 201, which neither truncation nor rounding half to even
// would give.
TEST_F(D3D12LayerTest, FourSampleResolveAveragesEachChannel) {
    auto msaa = texture(texture_desc(2, 1, DXGI_FORMAT_R8G8B8A8_UNORM, 1, 4, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET),
                        D3D12_RESOURCE_STATE_RESOLVE_SOURCE);
    auto single = texture(texture_desc(2, 1, DXGI_FORMAT_R8G8B8A8_UNORM), D3D12_RESOURCE_STATE_RESOLVE_DEST);
    // Texel 0: samples 10, 20, 30, 41 (mean 25.25 -> 25); texel 1: 0, 0, 1, 1 (0.5 -> 1), alpha 255.
    const std::vector<unsigned char> samples = {
        10, 0,   200, 255, 20, 0,   200, 255, 30, 0,   201, 255, 41, 0,   201, 255,
        0,  100, 0,   255, 0,  100, 0,   255, 1,  101, 0,   255, 1,  101, 0,   255,
    };
    ASSERT_TRUE(layer::set_subresource_bytes(msaa.Get(), 0, samples));
    list->ResolveSubresource(single.Get(), 0, msaa.Get(), 0, DXGI_FORMAT_R8G8B8A8_UNORM);
    submit();
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(layer::subresource_bytes(single.Get(), 0), (std::vector<unsigned char>{25, 0, 201, 255, 1, 101, 0, 255}));
}

// Only the source is in the wrong state, so the single message must name the multisampled texture
// and the state it should have been in.
TEST_F(D3D12LayerTest, ResolveNeedsResolveStates) {
    auto msaa = texture(texture_desc(2, 1, DXGI_FORMAT_R8G8B8A8_UNORM, 1, 4, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET),
                        D3D12_RESOURCE_STATE_RENDER_TARGET);
    auto single = texture(texture_desc(2, 1, DXGI_FORMAT_R8G8B8A8_UNORM), D3D12_RESOURCE_STATE_RESOLVE_DEST);
    list->ResolveSubresource(single.Get(), 0, msaa.Get(), 0, DXGI_FORMAT_R8G8B8A8_UNORM);
    submit();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].resource, msaa.Get());
    EXPECT_EQ(messages()[0].expected, D3D12_RESOURCE_STATE_RESOLVE_SOURCE);
}

TEST_F(D3D12LayerTest, SampleCountsFollowTheConfiguredSupport) {
    D3D12_FEATURE_DATA_MULTISAMPLE_QUALITY_LEVELS levels{DXGI_FORMAT_R8G8B8A8_UNORM, 4,
                                                         D3D12_MULTISAMPLE_QUALITY_LEVELS_FLAG_NONE, 0};
    ASSERT_EQ(device->CheckFeatureSupport(D3D12_FEATURE_MULTISAMPLE_QUALITY_LEVELS, &levels, sizeof levels), S_OK);
    EXPECT_EQ(levels.NumQualityLevels, 1u);
    // An unsupported count is not an error: the query still returns S_OK and reports zero quality
    // levels.
    levels.SampleCount = 8;
    ASSERT_EQ(device->CheckFeatureSupport(D3D12_FEATURE_MULTISAMPLE_QUALITY_LEVELS, &levels, sizeof levels), S_OK);
    EXPECT_EQ(levels.NumQualityLevels, 0u);
    layer::set_supported_sample_counts({1, 2, 4, 8});
    ASSERT_EQ(device->CheckFeatureSupport(D3D12_FEATURE_MULTISAMPLE_QUALITY_LEVELS, &levels, sizeof levels), S_OK);
    EXPECT_EQ(levels.NumQualityLevels, 1u);
    // The list is set through a free function and not on this test's device, so it goes back to
    // the counts that the first two queries rely on.
    layer::set_supported_sample_counts({1, 4});
}

TEST_F(D3D12LayerTest, ClearsWriteEverySampleInsideTheRectangles) {
    auto tex = texture(texture_desc(3, 2, DXGI_FORMAT_R8G8B8A8_UNORM, 1, 4, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET),
                       D3D12_RESOURCE_STATE_RENDER_TARGET);
    auto depth = texture(texture_desc(3, 2, DXGI_FORMAT_D32_FLOAT, 1, 1, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL),
                         D3D12_RESOURCE_STATE_DEPTH_WRITE);
    ComPtr<ID3D12DescriptorHeap> rtvs, dsvs;
    D3D12_DESCRIPTOR_HEAP_DESC heap{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    ASSERT_EQ(device->CreateDescriptorHeap(&heap, IID_PPV_ARGS(&rtvs)), S_OK);
    heap.Type = D3D12_DESCRIPTOR_HEAP_TYPE_DSV;
    ASSERT_EQ(device->CreateDescriptorHeap(&heap, IID_PPV_ARGS(&dsvs)), S_OK);
    // A null description makes a default view from the resource's own format and dimensions.
    device->CreateRenderTargetView(tex.Get(), nullptr, rtvs->GetCPUDescriptorHandleForHeapStart());
    device->CreateDepthStencilView(depth.Get(), nullptr, dsvs->GetCPUDescriptorHandleForHeapStart());
    const float colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    // Right and bottom are exclusive, so this covers x = 2 in rows 0 and 1.
    const D3D12_RECT right_column{2, 0, 3, 2};
    list->ClearRenderTargetView(rtvs->GetCPUDescriptorHandleForHeapStart(), colour, 1, &right_column);
    // No rectangles means the whole depth surface is cleared.
    list->ClearDepthStencilView(dsvs->GetCPUDescriptorHandleForHeapStart(), D3D12_CLEAR_FLAG_DEPTH, 0.25f, 0, 0,
                                nullptr);
    submit();
    EXPECT_TRUE(messages().empty());
    const auto bytes = layer::subresource_bytes(tex.Get(), 0);
    for (UINT y = 0; y < 2; ++y) {
        for (UINT x = 0; x < 3; ++x) {
            for (UINT s = 0; s < 4; ++s) {
                // Bytes run by row, texel, sample, then channel. Sample 3 of texel (2, 1) starts
                // at ((1 * 3 + 2) * 4 + 3) * 4 = 92, the last four of 96 bytes.
                const unsigned char* texel = bytes.data() + ((y * 3 + x) * 4 + s) * 4;
                const std::vector<unsigned char> expected =
                    x == 2 ? std::vector<unsigned char>{255, 128, 0, 255} : std::vector<unsigned char>{0, 0, 0, 0};
                EXPECT_EQ(std::vector<unsigned char>(texel, texel + 4), expected) << x << "," << y << " s" << s;
            }
        }
    }
    const auto depth_bytes = layer::subresource_bytes(depth.Get(), 0);
    float first = 0.0f;
    std::memcpy(&first, depth_bytes.data(), 4);
    // Exact comparison works because 0.25 has an exact float representation.
    EXPECT_EQ(first, 0.25f);
}

} // namespace
} // namespace ov_test
