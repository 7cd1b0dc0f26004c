// Render targets: clears read back, a 4x target resolved, nesting, the view
// slots, the read-back of the presented picture and the refusals.

#include "d3d12_renderer_fixture.h"

#include "core/error.h"
#include "draw2d/bitmap.h"
#include "scratch_files.h"

#include <algorithm>

namespace ov::test {
namespace {

// The two ids that creating a target hands back: the texture that is sampled and the target that
// is drawn into. Both stay 0 when creation is refused.
struct Target {
    std::uint32_t texture = 0;
    std::uint32_t id = 0;
};

// Builds the expected picture of a single colour, in RGBA order with tightly packed rows. The
// width is widened before the multiplication so that the byte count is not computed in int.
std::vector<std::uint8_t> solid(int width, int height, std::array<std::uint8_t, 4> rgba) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * rgba_bytes);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = rgba[i % 4];
    }
    return pixels;
}

class D3D12Targets : public D3D12RendererTest {
protected:
    // A failure is recorded but does not stop the test, since a fatal assertion cannot be used in
    // a function that returns a value. A test that depends on the target being real has to check
    // the id itself.
    Target make_target(int width, int height) {
        Target target;
        EXPECT_TRUE(renderer->create_render_target(width, height, target.texture, target.id));
        return target;
    }

    // A fatal assertion leaves only this helper, not the test that called it. The size passed must
    // equal the size the target was created with, or the renderer refuses.
    void begin(const Target& target, int width, int height) {
        std::string error;
        ASSERT_TRUE(renderer->begin_render_target(target.id, width, height, error)) << error;
    }

    void end() {
        std::string error;
        ASSERT_TRUE(renderer->end_render_target(error)) << error;
    }
};

TEST_F(D3D12Targets, ClearedTargetReadsBackItsColourAndIsSampleableAfterwards) {
    const Target target = make_target(6, 4);
    // The tracked state follows the target's life: copy destination when new, render target while
    // bound, shader resource once ended. Later barriers start from the tracked state, so it has to
    // match the real one at each step.
    EXPECT_EQ(D3D12Probe::textures(*renderer).table.at(target.texture).state, D3D12_RESOURCE_STATE_COPY_DEST);
    begin(target, 6, 4);
    EXPECT_EQ(D3D12Probe::textures(*renderer).table.at(target.texture).state, D3D12_RESOURCE_STATE_RENDER_TARGET);
    ASSERT_TRUE(renderer->clear_frame(1.0f, 0.5f, 0.0f, 1.0f));
    end();
    EXPECT_EQ(D3D12Probe::textures(*renderer).table.at(target.texture).state, D3D12_RESOURCE_STATE_ALL_SHADER_RESOURCE);
    // The green value 0.5 * 255 = 127.5 is stored as 128.
    EXPECT_EQ(download_target(target.id, 6, 4), solid(6, 4, {255, 128, 0, 255}));
}

TEST_F(D3D12Targets, MultisampledTargetIsResolvedIntoItsTexture) {
    // The sample count goes both ways: the request goes in and the count that was really used
    // comes out, so the checks below compare with the variable and not with 4.
    std::int32_t samples = 4;
    Target target;
    ASSERT_TRUE(renderer->create_render_target_3d(8, 8, samples, target.texture, target.id));
    ASSERT_GE(samples, 1);
    const detail::RenderTarget& record = D3D12Probe::targets(*renderer).table.at(target.id);
    ASSERT_TRUE(record.depth);
    EXPECT_EQ(record.depth->GetDesc().Format, DXGI_FORMAT_D32_FLOAT);
    EXPECT_EQ(static_cast<std::int32_t>(record.depth->GetDesc().SampleDesc.Count), samples);
    EXPECT_EQ(record.samples, samples);
    // A separate multisampled colour resource exists only when there is more than one sample; with
    // a single sample there is nothing to resolve.
    EXPECT_EQ(static_cast<bool>(record.msaa_colour), samples > 1);

    begin(target, 8, 8);
    ASSERT_TRUE(renderer->clear_frame(0.0f, 0.2f, 0.4f, 0.6f));
    end();
    // The clear values are whole steps of 1/255, so no rounding is involved: 0.2 * 255 = 51, 0.4 *
    // 255 = 102 and 0.6 * 255 = 153. Alpha survives in a target.
    EXPECT_EQ(download_target(target.id, 8, 8), solid(8, 8, {0, 51, 102, 153}));
}

TEST_F(D3D12Targets, ResolveAveragesTheSamplesOfEachTexel) {
    std::int32_t samples = 4;
    Target target;
    ASSERT_TRUE(renderer->create_render_target_3d(2, 1, samples, target.texture, target.id));
    // The planted bytes below are laid out for exactly four samples per texel and would not fit
    // another count.
    if (samples != 4) GTEST_SKIP() << "the device offers no 4x multisampling";
    // Four distinct samples per texel, as no clear could make them; each
    // channel's sum divides by four, so the average is exact.
    const std::vector<std::uint8_t> texel = {0, 10, 255, 255, 100, 20, 255, 255, 200, 30, 255, 255, 40, 40, 251, 255};
    // Two texels of four RGBA samples each make 2 * 4 * 4 = 32 bytes, with the samples of one
    // texel next to each other.
    std::vector<std::uint8_t> planted = texel;
    planted.insert(planted.end(), texel.begin(), texel.end());
    ASSERT_TRUE(detail::d3d12_platform::set_subresource_bytes(
        D3D12Probe::targets(*renderer).table.at(target.id).msaa_colour.Get(), 0, planted));
    // Nothing is cleared or drawn between begin and end, so the planted samples are still there
    // when ending the target resolves them.
    begin(target, 2, 1);
    end();
    // Red is (0 + 100 + 200 + 40) / 4 = 85, green (10 + 20 + 30 + 40) / 4 = 25, blue (3 * 255 +
    // 251) / 4 = 254 and alpha stays 255. Taking just one of the samples would not give this
    // colour.
    EXPECT_EQ(download_target(target.id, 2, 1), solid(2, 1, {85, 25, 254, 255}));
}

TEST_F(D3D12Targets, SampleRequestsAreReducedToWhatTheDeviceSupports) {
    // The list mixes powers of two with counts that are none, and goes below 1 and above the cap
    // of 8. A request of 3 may end as 2 or 1, 0 must become 1, and 64 may give at most 8.
    for (std::int32_t requested : {0, 1, 2, 3, 4, 6, 8, 16, 64}) {
        SCOPED_TRACE(requested);
        std::int32_t samples = requested;
        Target target;
        ASSERT_TRUE(renderer->create_render_target_3d(4, 4, samples, target.texture, target.id));
        EXPECT_GE(samples, 1);
        EXPECT_LE(samples, std::max(1, std::min(requested, 8)));
        // Clearing the lowest set bit leaves zero only for a power of two: 4 & 3 is 0, but 6 & 5
        // is 4.
        EXPECT_EQ(samples & (samples - 1), 0) << "a power of two";
        renderer->destroy_render_target(target.texture, target.id);
    }
}

TEST_F(D3D12Targets, NestedTargetsResumeTheOuterOneAndThenTheBackBuffer) {
    const Target outer = make_target(8, 6);
    const Target inner = make_target(4, 2);
    begin(outer, 8, 6);
    ASSERT_TRUE(renderer->clear_frame(1.0f, 0.0f, 0.0f, 1.0f));
    // The inner target begins while the outer one is still active, so the renderer has to remember
    // the outer one and return to it at the matching end.
    begin(inner, 4, 2);
    ASSERT_TRUE(renderer->clear_frame(0.0f, 1.0f, 0.0f, 1.0f));
    end();
    EXPECT_EQ(D3D12Probe::targets(*renderer).active, outer.id);
    // Drawing continues into the outer target.
    ASSERT_TRUE(renderer->clear_frame(0.0f, 0.0f, 1.0f, 1.0f));
    end();
    // An active id of 0 stands for the back buffer.
    EXPECT_EQ(D3D12Probe::targets(*renderer).active, 0u);
    EXPECT_EQ(download_target(inner.id, 4, 2), solid(4, 2, {0, 255, 0, 255}));
    // Blue proves that the clear after the inner end reached the outer target. Had it gone
    // elsewhere, the outer target would still be red, or the inner one would have turned blue.
    EXPECT_EQ(download_target(outer.id, 8, 6), solid(8, 6, {0, 0, 255, 255}));
}

TEST_F(D3D12Targets, ATargetStillBoundAtPresentIsSuspendedAndDrawnIntoNextFrame) {
    const Target target = make_target(4, 4);
    begin(target, 4, 4);
    ASSERT_TRUE(renderer->clear_frame(0.0f, 0.0f, 1.0f, 1.0f));
    renderer->present();
    // Presenting does not end the target: it stays the active one while its texture moves to the
    // shader-resource state between frames.
    EXPECT_EQ(D3D12Probe::targets(*renderer).active, target.id);
    EXPECT_EQ(D3D12Probe::textures(*renderer).table.at(target.texture).state, D3D12_RESOURCE_STATE_ALL_SHADER_RESOURCE);
    ASSERT_TRUE(renderer->clear_frame(1.0f, 1.0f, 1.0f, 1.0f));
    // The first clear after the present binds the target again, which takes its texture back to
    // the render-target state.
    EXPECT_EQ(D3D12Probe::textures(*renderer).table.at(target.texture).state, D3D12_RESOURCE_STATE_RENDER_TARGET);
    end();
    EXPECT_EQ(download_target(target.id, 4, 4), solid(4, 4, {255, 255, 255, 255}));
}

TEST_F(D3D12Targets, RefusalsCarryTheirMessages) {
    const Target target = make_target(4, 4);
    std::string error;
    EXPECT_FALSE(renderer->end_render_target(error));
    EXPECT_EQ(error, "No D3D12 render target is active.");
    // The message is emptied before each call, so that text left over from the call before cannot
    // satisfy the next check.
    error.clear();
    // The target exists, but its height is 4: the size has to match exactly, and a mismatch gives
    // the same message as an unknown id.
    EXPECT_FALSE(renderer->begin_render_target(target.id, 4, 5, error));
    EXPECT_EQ(error, "Invalid D3D12 render target.");
    error.clear();
    EXPECT_FALSE(renderer->begin_render_target(target.id + 50, 4, 4, error));
    EXPECT_EQ(error, "Invalid D3D12 render target.");

    begin(target, 4, 4);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(window_width) * window_height * rgba_bytes);
    // While a target is bound, neither the screen (id 0) nor the target itself can be read back.
    EXPECT_FALSE(renderer->download_render_target(0, window_width, window_height, out.data()));
    EXPECT_FALSE(renderer->download_render_target(target.id, 4, 4, out.data()));
    end();
    // The target is no longer bound here, so the wrong height alone causes the refusal.
    EXPECT_FALSE(renderer->download_render_target(target.id, 4, 3, out.data()));
}

TEST_F(D3D12Targets, ViewSlotsRunOutAtTheHeapSizeAndAreReused) {
    std::vector<Target> targets;
    // Each target occupies one view slot whatever its size, so targets of a single pixel are
    // enough to fill the heap.
    for (std::uint32_t i = 0; i < detail::target_view_slots; ++i) {
        targets.push_back(make_target(1, 1));
        ASSERT_NE(targets.back().id, 0u);
    }
    Target refused;
    EXPECT_FALSE(renderer->create_render_target(1, 1, refused.texture, refused.id));
    // A refused creation must leave both ids at 0, with no half-made texture handed to the caller.
    EXPECT_EQ(refused.id, 0u);
    EXPECT_EQ(refused.texture, 0u);
    // The slot is noted first because destroying the target removes its record. That slot is then
    // the only free one, so the replacement has to receive it.
    const std::uint32_t slot = D3D12Probe::targets(*renderer).table.at(targets[5].id).rtv_slot;
    renderer->destroy_render_target(targets[5].texture, targets[5].id);
    // Destroying the target takes its texture with it; the caller does not destroy the texture
    // separately.
    EXPECT_FALSE(D3D12Probe::textures(*renderer).table.contains(targets[5].texture));
    const Target replacement = make_target(1, 1);
    EXPECT_EQ(D3D12Probe::targets(*renderer).table.at(replacement.id).rtv_slot, slot);
}

TEST_F(D3D12Targets, DestroyingTheActiveTargetEndsItAndPresentsTheFrame) {
    const Target target = make_target(4, 4);
    begin(target, 4, 4);
    // There is no matching end call: destroying the target must do that itself, because the open
    // frame still draws into it. The frame is presented as well, so none is open afterwards.
    renderer->destroy_render_target(target.texture, target.id);
    EXPECT_EQ(D3D12Probe::targets(*renderer).active, 0u);
    EXPECT_FALSE(context().frame_open);
    EXPECT_TRUE(D3D12Probe::targets(*renderer).table.empty());
}

TEST_F(D3D12Targets, TheScreenReadsBackThePictureOfTheFrame) {
    std::vector<std::uint8_t> out;
    // Nothing presented yet: there is no picture to return.
    out.resize(static_cast<std::size_t>(window_width) * window_height * rgba_bytes);
    // Id 0 means the screen. The buffer has the right size, so the lack of a presented picture is
    // the only ground for refusing.
    EXPECT_FALSE(renderer->download_render_target(0, window_width, window_height, out.data()));

    ASSERT_TRUE(renderer->clear_frame(0.0f, 1.0f, 0.0f, 1.0f));
    // During a frame: the frame is presented and its picture returned.
    EXPECT_EQ(download_target(0, window_width, window_height), solid(window_width, window_height, {0, 255, 0, 255}));
    EXPECT_FALSE(context().frame_open);

    ASSERT_TRUE(renderer->clear_frame(1.0f, 0.0f, 1.0f, 1.0f));
    renderer->present();
    // Between frames: the last presented picture, not the buffer the next
    // frame will draw into.
    EXPECT_EQ(download_target(0, window_width, window_height), solid(window_width, window_height, {255, 0, 255, 255}));
    // Reading twice gives the same result, so a read-back neither uses up the picture nor moves on
    // to another buffer.
    EXPECT_EQ(download_target(0, window_width, window_height), solid(window_width, window_height, {255, 0, 255, 255}));
    // A smaller size takes the picture's top-left corner; a larger one has
    // no pixels past the window's edges.
    EXPECT_EQ(download_target(0, window_width - 1, window_height - 2),
              solid(window_width - 1, window_height - 2, {255, 0, 255, 255}));
    // The destination is made large enough for the extra column, so the refusal comes from the
    // window's size.
    out.resize(static_cast<std::size_t>(window_width + 1) * window_height * rgba_bytes);
    // The old error is cleared so that the text found below must come from this call.
    ov::clear_error();
    EXPECT_FALSE(renderer->download_render_target(0, window_width + 1, window_height, out.data()));
    EXPECT_NE(ov::last_error().find("cannot read a"), std::string::npos) << ov::last_error();
}

TEST_F(D3D12Targets, TheScreenReadsBackOpaque) {
    // The window has no alpha, whatever the clear left in the back buffer
    // (targets keep theirs: see the multisampled target above).
    ASSERT_TRUE(renderer->clear_frame(0.0f, 0.2f, 0.4f, 0.6f));
    // Alpha was cleared to 0.6, which would read as 153; the screen gives 255 instead, while the
    // colour channels come back unchanged.
    EXPECT_EQ(download_target(0, window_width, window_height), solid(window_width, window_height, {0, 51, 102, 255}));
}

// Through the framework: render-target bitmaps, the screen and save_bitmap.
using D3D12BitmapTargets = D3D12DisplayTest<32, 24>;

TEST_F(D3D12BitmapTargets, ClearedRenderTargetSavesAndReadsItsColour) {
    ov::Bitmap* target = ov::create_render_target(5, 3);
    ASSERT_NE(target, nullptr) << ov::last_error();
    ASSERT_TRUE(ov::begin_render_target(target)) << ov::last_error();
    ov::clear_render_target(ov::Colour(10, 20, 30, 255));
    ov::end_render_target();
    // The target has been ended by now; the renderer refuses to read back while one is bound.
    ASSERT_TRUE(ov::download_bitmap(target)) << ov::last_error();
    EXPECT_EQ(target->pixels, solid(5, 3, {10, 20, 30, 255}));

    ov_test::TempDir dir;
    const std::string path = (dir.path() / "target.png").string();
    // PNG is lossless, so the loaded pixels can be compared exactly with the colour that was
    // cleared.
    ASSERT_TRUE(ov::save_bitmap(target, path)) << ov::last_error();
    ov::Bitmap* loaded = ov::load_bitmap(path);
    ASSERT_NE(loaded, nullptr) << ov::last_error();
    EXPECT_EQ(loaded->pixels, solid(5, 3, {10, 20, 30, 255}));
    // Both bitmaps belong to the test: the loaded one is separate from the target and is destroyed
    // on its own.
    ov::destroy_bitmap(loaded);
    ov::destroy_bitmap(target);
}

TEST_F(D3D12BitmapTargets, TheRenderTargetPastTheLimitIsRefusedNamingIt) {
    std::vector<ov::Bitmap*> targets;
    // The loop fills every view slot through the framework, so the next creation is the first over
    // the limit. The assertion names the index, which tells at which target the heap ran out
    // early.
    for (std::uint32_t i = 0; i < detail::target_view_slots; ++i) {
        targets.push_back(ov::create_render_target(1, 1));
        ASSERT_NE(targets.back(), nullptr) << "target " << i << ": " << ov::last_error();
    }
    // The framework reports the refusal as a null bitmap, and its message puts the renderer's
    // reason after a general opening.
    EXPECT_EQ(ov::create_render_target(1, 1), nullptr);
    EXPECT_EQ(ov::last_error(),
              "Unable to create framebuffer for render target: Direct3D 12 holds at most 256 render targets at once");
    for (ov::Bitmap* target : targets) ov::destroy_bitmap(target);
}

TEST_F(D3D12BitmapTargets, TheScreenBitmapHoldsThePresentedPicture) {
    ov::clear_to_colour(40, 80, 120, 255);
    // The picture is shown before it is downloaded, so this reads a finished frame and not one
    // still being drawn.
    ov::show_video_bitmap();
    ASSERT_TRUE(ov::download_bitmap(ov::screen)) << ov::last_error();
    EXPECT_EQ(ov::screen->pixels, solid(screen_w, screen_h, {40, 80, 120, 255}));
}

} // namespace
} // namespace ov::test
