// The renderer object: factory defaults, frames opened by recording and
// closed by present, the constant ring, the transient descriptor regions and
// the objects retired until after a present.

#include "d3d12_renderer_fixture.h"

namespace ov::test {
namespace {

constexpr std::uint64_t constant_step = 256;
// The transient slots come straight after the persistent ones, so the count of persistent slots is
// also the first transient index. The samplers follow the same layout after the cached ones.
constexpr std::uint32_t first_transient_descriptor = detail::persistent_srv_slots;
constexpr std::uint32_t first_transient_sampler = detail::cached_sampler_slots;

TEST(D3D12RendererFactory, ConstructsWithoutDeviceWork) {
    std::unique_ptr<detail::Renderer> renderer = detail::create_d3d12_renderer();
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->window_flags(), 0x20u);
    EXPECT_TRUE(renderer->vsync_active());
    EXPECT_EQ(renderer->native_context(), nullptr);
    EXPECT_FALSE(renderer->supports_compressed_format(detail::CompressedFormat::BC1));
    EXPECT_EQ(D3D12Probe::context(*renderer).device, nullptr);
    // Without a device nothing can be created, and nothing is recorded.
    std::uint32_t id = 7;
    EXPECT_FALSE(renderer->create_texture({4, 4}, id));
    // The id held 7 before the call, so 0 shows that a failed creation clears it.
    EXPECT_EQ(id, 0u);
    EXPECT_FALSE(renderer->create_storage_buffer(16, id));
    renderer->present();
    renderer->shutdown();
}

using D3D12Frames = D3D12RendererTest;

TEST_F(D3D12Frames, InitialisedRendererOffersEveryCompressedFormat) {
    for (detail::CompressedFormat format :
         {detail::CompressedFormat::BC1, detail::CompressedFormat::BC3, detail::CompressedFormat::BC7}) {
        EXPECT_TRUE(renderer->supports_compressed_format(format));
    }
}

TEST_F(D3D12Frames, RecordingOpensTheFrameAndPresentClosesIt) {
    EXPECT_FALSE(context().frame_open);
    const std::uint64_t serial = context().frame_serial;
    ASSERT_TRUE(renderer->clear_frame(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_TRUE(context().frame_open);
    // The serial is checked before present, which shows that it advances when the frame opens. It
    // must still have this value after both presents.
    EXPECT_EQ(context().frame_serial, serial + 1);
    renderer->present();
    EXPECT_FALSE(context().frame_open);
    // Nothing recorded: the next present submits nothing.
    renderer->present();
    EXPECT_EQ(context().frame_serial, serial + 1);
}

TEST_F(D3D12Frames, WaitIdleWithAnOpenFramePresentsIt) {
    open_frame();
    renderer->wait_idle();
    EXPECT_FALSE(context().frame_open);
    std::string error;
    // Ending a frame when none is open counts as success, not as an error.
    EXPECT_TRUE(renderer->end_frame(error));
}

TEST_F(D3D12Frames, ConstantRingStepsAreRoundedToTheViewAlignment) {
    struct Case {
        std::uint64_t size;
        std::uint64_t step;
    };
    // Longer than the largest size tested, 513, so the copy stays inside the source data.
    const std::vector<std::uint8_t> data(600, 0xAB);
    for (const Case& c : {Case{1, 256}, Case{16, 256}, Case{256, 256}, Case{257, 512}, Case{513, 768}}) {
        SCOPED_TRACE(c.size);
        open_frame();
        const std::uint64_t first = D3D12Probe::allocate_constants(*renderer, data.data(), c.size);
        // A one-byte allocation starts where the previous one's rounded step ends, so the distance
        // between the two addresses is that step. For 257 bytes it is 512.
        const std::uint64_t second = D3D12Probe::allocate_constants(*renderer, data.data(), 1);
        ASSERT_NE(first, 0u);
        EXPECT_EQ(first % constant_step, 0u);
        EXPECT_EQ(second - first, c.step);
        // Closes the frame so that the next size starts in a new one.
        renderer->present();
    }
}

TEST_F(D3D12Frames, ConstantRingIsFullAfterFourMebibytesAndRestartsNextFrame) {
    const std::vector<std::uint8_t> data(constant_step, 1);
    open_frame();
    const std::uint64_t base = D3D12Probe::allocate_constants(*renderer, data.data(), data.size());
    ASSERT_NE(base, 0u);
    const std::uint64_t per_frame = detail::constant_ring_bytes / constant_step;
    // Starts at 1 because the base allocation already took the first step. Each step is filled
    // exactly, so the loop uses up the ring with no remainder.
    for (std::uint64_t i = 1; i < per_frame; ++i) {
        ASSERT_EQ(D3D12Probe::allocate_constants(*renderer, data.data(), data.size()), base + i * constant_step);
    }
    EXPECT_EQ(D3D12Probe::allocate_constants(*renderer, data.data(), data.size()), 0u);
    EXPECT_EQ(D3D12Probe::last_error(*renderer), "The D3D12 shader constant buffer is full for this frame.");
    // A size that would wrap the rounding is refused the same way.
    EXPECT_EQ(D3D12Probe::allocate_constants(*renderer, data.data(), ~std::uint64_t{0}), 0u);
    renderer->present();
    open_frame();
    // Getting the same address back shows that the new frame reuses the ring from its start.
    EXPECT_EQ(D3D12Probe::allocate_constants(*renderer, data.data(), data.size()), base);
}

TEST_F(D3D12Frames, TransientRegionsHoldOneFrameOfDescriptorsEach) {
    struct Region {
        const char* name;
        // A function pointer lets one test body drive both allocators, which share a signature and
        // the error text for a full region.
        bool (*allocate)(detail::Renderer&, std::uint32_t, std::uint32_t&);
        std::uint32_t capacity;
        std::uint32_t first;
    };
    for (const Region& region : {Region{"descriptors", &D3D12Probe::allocate_transient_descriptors,
                                        detail::transient_srv_slots, first_transient_descriptor},
                                 Region{"samplers", &D3D12Probe::allocate_transient_samplers,
                                        detail::transient_sampler_slots, first_transient_sampler}}) {
        SCOPED_TRACE(region.name);
        open_frame();
        std::uint32_t slot = 0;
        for (std::uint32_t i = 0; i < region.capacity; ++i) {
            ASSERT_TRUE(region.allocate(*renderer, 1, slot));
            // Slots are absolute heap indices handed out in order, so the expected value is the
            // region's first index plus the number already taken.
            ASSERT_EQ(slot, region.first + i);
        }
        EXPECT_FALSE(region.allocate(*renderer, 1, slot));
        EXPECT_EQ(D3D12Probe::last_error(*renderer), "The D3D12 transient descriptor heap is full for this frame.");
        renderer->present();
        open_frame();
        // A request for several slots returns the first of the run, here the start of the region
        // again after the present.
        ASSERT_TRUE(region.allocate(*renderer, 3, slot));
        EXPECT_EQ(slot, region.first);
        renderer->present();
    }
}

// How many references `object` has besides the caller's own.
ULONG other_references(IUnknown* object) {
    // COM has no call that just reads the count, but Release returns what remains after undoing
    // the AddRef. With the caller and one other holder that is 2, so the result is 1.
    object->AddRef();
    return object->Release() - 1;
}

TEST_F(D3D12Frames, TextureDestroyedInAFrameLivesUntilItsPresentThenFreesItsSlot) {
    const std::uint32_t first = make_texture(4, 4);
    const std::uint32_t slot = D3D12Probe::textures(*renderer).table.at(first).srv_slot;
    // This extra reference keeps the resource alive after the renderer lets go, so its count can
    // still be read after the present.
    detail::ComPtr<ID3D12Resource> watched = D3D12Probe::textures(*renderer).table.at(first).resource;

    open_frame();
    renderer->destroy_texture(first);
    EXPECT_EQ(retired_count(), 1u);
    // The one other reference is the renderer's: destroying the texture retired the resource
    // without releasing it.
    EXPECT_EQ(other_references(watched.Get()), 1u);
    const std::uint32_t during = make_texture(4, 4);
    // The slot must not be reused yet, because commands already recorded in this frame may still
    // refer to its descriptor.
    EXPECT_NE(D3D12Probe::textures(*renderer).table.at(during).srv_slot, slot);

    renderer->present();
    // The fence has reached its latest value by the time present returns, so the GPU has finished
    // with the retired resource before it is released.
    EXPECT_GE(context().fence->GetCompletedValue(), context().fence_value);
    EXPECT_EQ(retired_count(), 0u);
    EXPECT_EQ(other_references(watched.Get()), 0u);
    const std::uint32_t after = make_texture(4, 4);
    EXPECT_EQ(D3D12Probe::textures(*renderer).table.at(after).srv_slot, slot);
}

TEST_F(D3D12Frames, PresentWithoutAFrameStillReleasesRetiredObjects) {
    std::uint32_t buffer = 0;
    ASSERT_TRUE(renderer->create_storage_buffer(64, buffer));
    open_frame();
    renderer->destroy_storage_buffer(buffer);
    EXPECT_EQ(retired_count(), 1u);
    // A resize presents the open frame on the context alone.
    std::string error;
    ASSERT_TRUE(renderer->resize(window_width, window_height, error)) << error;
    EXPECT_FALSE(context().frame_open);
    // The resize closed the frame but left the retired buffer waiting. The present that follows
    // has no frame to submit, yet it must still empty the list.
    EXPECT_EQ(retired_count(), 1u);
    renderer->present();
    EXPECT_EQ(retired_count(), 0u);
}

TEST_F(D3D12Frames, TwoDimensionalSubmissionsWaitForAFrame) {
    ASSERT_TRUE(renderer->initialise_2d()) << D3D12Probe::last_error(*renderer);
    // Zeroed vertices are enough, since the test checks how many are held and not what they
    // contain.
    const detail::Vertex2D triangle[3] = {};
    renderer->submit_2d(detail::PrimitiveType::Triangles, triangle, 3, 0);
    // Neither submitting nor flushing opens a frame; the vertices wait in the batch.
    renderer->flush_2d();
    EXPECT_FALSE(context().frame_open);
    // All three vertices are still there after the flush, so flushing without a frame must not
    // discard them.
    EXPECT_EQ(D3D12Probe::objects_2d(*renderer).batch.vertices().size(), 3u);
}

} // namespace
} // namespace ov::test
