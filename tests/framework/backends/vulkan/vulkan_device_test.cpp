// The Vulkan device layer on lavapipe: frames, clears and read-back of the
// screen (opaque, and between frames the picture last shown), mid-frame
// submission, the pass split and resume rules with nested targets, recovery
// from a failed frame, resize and vertical sync.

#include "vulkan_test_fixture.h"

#include <gtest/gtest.h>

namespace ov::test {
namespace {

// Drives the renderer through whole frames on a real device and checks two things: the pixels read
// back, and the recording state the fixture exposes through frame_state, open_pass, chain and
// fixed_passes. A clear or the start of 2D drawing opens a frame when none is active, and
// end_frame or present closes it. Submitted quads are batched until a flush, a read-back or a
// change of target, so a test that inspects the pass itself calls flush_2d first. Render target id
// 0 stands for the window. Swapchain tests keep the old handle and compare it to see whether a
// rebuild took place.
class VulkanDevice : public VulkanRendererTest {};

TEST_F(VulkanDevice, ClearsAndReadsTheScreenBackInsideTheFrame) {
    // The expected bytes are the floats times 255, rounded: 0.25 gives 63.75 and so 64, 0.5 gives
    // 128, 0.75 gives 191. Checking opposite corners shows that the clear covers the whole image.
    ASSERT_TRUE(renderer->clear_frame(0.25f, 0.5f, 0.75f, 1.0f));
    const Image screen = read_screen();
    EXPECT_TRUE(near_rgba(screen.at(0, 0), {64, 128, 191, 255}));
    EXPECT_TRUE(near_rgba(screen.at(window_width - 1, window_height - 1), {64, 128, 191, 255}));
    std::string error;
    EXPECT_TRUE(renderer->end_frame(error)) << error;
}

TEST_F(VulkanDevice, ClearsBeforeAnyDrawingBecomeThePassStartAndLaterOnesClearInThePass) {
    ASSERT_TRUE(renderer->clear_frame(1, 0, 0, 1));
    EXPECT_TRUE(frame_state().pass_begin_deferred) << "nothing drawn: the clear waits for the pass to begin";
    // Still nothing drawn, so this blue replaces the waiting red and the pass will start with blue
    // alone.
    ASSERT_TRUE(renderer->clear_frame(0, 0, 1, 1));
    // A target left before anything is drawn into it still holds its clear.
    const Target untouched = begin_cleared_target(8, 8, {0, 1, 0, 1});
    end_target();
    // One cleared after drawing: the clear covers what was drawn.
    const Target drawn = begin_cleared_target(8, 8, {1, 0, 0, 1});
    submit_quad(quad(0, 0, 8, 8, {0, 0, 1, 1}));
    // The flush records the batched quad, which forces the deferred pass to begin. Without it the
    // next clear would still count as one before drawing and the in-pass path would go untested.
    renderer->flush_2d();
    EXPECT_FALSE(frame_state().pass_begin_deferred);
    ASSERT_TRUE(renderer->clear_frame(1, 1, 0, 1));
    end_target();
    begin_window_2d();
    submit_quad(quad(0, 0, 16, 16, {1, 1, 1, 1}));
    // The white quad has not been flushed by hand; the read-back has to include batched drawing.
    // Pixel (4, 4) lies inside the 16 by 16 quad, while (40, 40) lies outside it and shows the
    // clear.
    const Image screen = read_screen();
    EXPECT_TRUE(near_rgba(screen.at(4, 4), {255, 255, 255, 255}));
    EXPECT_TRUE(near_rgba(screen.at(40, 40), {0, 0, 255, 255})) << "the later clear before drawing wins";
    EXPECT_TRUE(near_rgba(read_target(untouched.id, 8, 8).at(4, 4), {0, 255, 0, 255}));
    EXPECT_TRUE(near_rgba(read_target(drawn.id, 8, 8).at(4, 4), {255, 255, 0, 255}));
    std::string error;
    EXPECT_TRUE(renderer->end_frame(error)) << error;
}

TEST_F(VulkanDevice, BetweenFramesTheScreenReadsBackThePictureLastShown) {
    std::vector<std::uint8_t> pixels(window_width * window_height * 4);
    std::string error;
    // No frame has been presented yet, so there is no picture to copy and the call must fail with
    // a message instead of returning stale or undefined pixels.
    EXPECT_FALSE(context().download_swapchain_rgba(window_width, window_height, pixels.data(), error));
    EXPECT_EQ(error, "No Vulkan frame has been shown to read back.");

    ASSERT_TRUE(renderer->clear_frame(1.0f, 0.0f, 1.0f, 1.0f));
    renderer->present();
    ASSERT_TRUE(renderer->clear_frame(0.0f, 1.0f, 0.0f, 1.0f));
    renderer->present();
    // Twice: reading takes nothing away; the next frame's image is not it.
    for (int read = 0; read < 2; ++read) {
        const Image screen = read_screen();
        EXPECT_TRUE(near_rgba(screen.at(0, 0), {0, 255, 0, 255})) << read;
        EXPECT_TRUE(near_rgba(screen.at(window_width - 1, window_height - 1), {0, 255, 0, 255})) << read;
    }
    // The requested size must match the shown picture. The buffer holds window_width *
    // window_height * 4 bytes, so one extra column would not fit in it.
    EXPECT_FALSE(context().download_swapchain_rgba(window_width + 1, window_height, pixels.data(), error));

    // A rebuilt swapchain has shown nothing yet.
    ASSERT_TRUE(renderer->resize(window_width / 2, window_height, error)) << error;
    EXPECT_FALSE(renderer->download_render_target(0, window_width / 2, window_height, pixels.data()));
}

TEST_F(VulkanDevice, TheScreenReadsBackOpaqueWhateverAlphaTheImageHolds) {
    // The window has no alpha: a clear or a blend that leaves alpha below
    // one in the image still reads back opaque, in the frame and after it.
    ASSERT_TRUE(renderer->clear_frame(0.25f, 0.5f, 0.75f, 0.0f));
    begin_window_2d();
    // Half-transparent red over the clear gives red 0.5 * 255 + 0.5 * 64, about 160, green 128 / 2
    // = 64 and blue 191 / 2, about 96. Those are the values expected at (4, 4).
    submit_quad(quad(0, 0, 16, 16, {1, 0, 0, 0.5f}));
    const Image inside = read_screen();
    EXPECT_TRUE(near_rgba(inside.at(40, 40), {64, 128, 191, 255}));
    EXPECT_TRUE(near_rgba(inside.at(4, 4), {160, 64, 96, 255}));
    renderer->present();
    const Image after = read_screen();
    // Compared byte for byte, without tolerance: the path that reads the shown picture must agree
    // exactly with the one that reads inside the frame.
    EXPECT_EQ(after.bytes, inside.bytes);
}

TEST_F(VulkanDevice, FrameProtocol) {
    std::string error;
    // The two layers differ on purpose here: the context reports an end without a frame as an
    // error, while the renderer treats it as nothing to do and returns true.
    EXPECT_FALSE(context().end_frame(error));
    EXPECT_EQ(error, "Vulkan frame is not active.");
    EXPECT_TRUE(renderer->end_frame(error)) << "no frame open is not a failure of the renderer";

    ASSERT_TRUE(renderer->begin_frame(error)) << error;
    const std::uint32_t image = frame_state().image_index;
    // The frame was opened through the renderer and is begun again through the context. The second
    // begin must succeed without side effects, since callers on either layer may ask for a frame
    // that is already open.
    ASSERT_TRUE(context().begin_frame(error)) << error;
    EXPECT_EQ(frame_state().image_index, image) << "a second begin acquires nothing";
    EXPECT_TRUE(frame_state().frame_active && frame_state().recording && frame_state().pass_open);
    EXPECT_TRUE(renderer->end_frame(error)) << error;
    EXPECT_FALSE(frame_state().frame_active);
}

TEST_F(VulkanDevice, MidFrameSubmissionKeepsDrawingBeforeAndAfter) {
    begin_window_2d();
    submit_quad(quad(0, 0, 32, 48, {1, 0, 0, 1}));
    renderer->flush_2d();
    std::string error;
    // Sends what is recorded so far to the device while the frame stays open. Drawing then goes on
    // in the resume pass, which keeps the image; a pass that cleared on load would wipe the red
    // half drawn before the split.
    ASSERT_TRUE(context().submit_pending_work(error)) << error;
    EXPECT_EQ(open_pass().current_pass, fixed_passes().swapchain_resume_pass);
    submit_quad(quad(32, 0, 64, 48, {0, 0, 1, 1}));
    const Image screen = read_screen();
    EXPECT_TRUE(near_rgba(screen.at(10, 10), {255, 0, 0, 255}));
    EXPECT_TRUE(near_rgba(screen.at(50, 10), {0, 0, 255, 255}));
    EXPECT_TRUE(renderer->end_frame(error)) << error;
    // The next frame draws and shows as any.
    ASSERT_TRUE(renderer->clear_frame(0, 1, 0, 1));
    EXPECT_TRUE(near_rgba(read_screen().at(5, 5), {0, 255, 0, 255}));
    EXPECT_TRUE(renderer->end_frame(error)) << error;
}

TEST_F(VulkanDevice, NestedTargetsResumeTheirOuterPasses) {
    Target outer = begin_cleared_target(16, 16, {1, 0, 0, 1});
    const VkFramebuffer outer_framebuffer = open_pass().current_framebuffer;
    Target inner = begin_cleared_target(8, 8, {0, 0, 1, 1});
    // One suspended pass is stacked for each nested target: the window's below, then the outer
    // target's. Each end_target pops one of them.
    EXPECT_EQ(open_pass().pass_stack.size(), 2u);
    EXPECT_EQ(open_pass().current_extent.width, 8u);
    end_target();
    EXPECT_EQ(open_pass().current_framebuffer, outer_framebuffer);
    // Going back to the outer target uses the resume variant so that its red clear survives.
    // Framebuffer and extent have to come back with it, or later drawing would land in the wrong
    // image or keep the inner width of 8.
    EXPECT_EQ(open_pass().current_pass, fixed_passes().offscreen_resume_pass);
    EXPECT_EQ(open_pass().current_extent.width, 16u);
    end_target();
    EXPECT_EQ(open_pass().current_pass, fixed_passes().swapchain_resume_pass);
    EXPECT_FALSE(open_pass().offscreen_active);
    std::string error;
    // Both targets are closed, so a third end has no pass to return to. It fails with a message
    // and leaves the window's frame usable for the reads below.
    EXPECT_FALSE(renderer->end_render_target(error));
    EXPECT_EQ(error, "Vulkan offscreen render pass is not active.");

    EXPECT_TRUE(near_rgba(read_target(outer.id, 16, 16).at(15, 15), {255, 0, 0, 255}));
    EXPECT_TRUE(near_rgba(read_target(inner.id, 8, 8).at(0, 0), {0, 0, 255, 255}));
    EXPECT_TRUE(renderer->end_frame(error)) << error;
}

TEST_F(VulkanDevice, AnImageAlreadyReadableNeedsNoSplit) {
    Target target = begin_cleared_target(8, 8, {1, 1, 1, 1});
    end_target();
    // Taken after end_target, when the window pass has already been resumed. Sampling an image
    // that still needed a layout change would have to end this pass and open another, since the
    // barrier cannot simply go inside it.
    const VkRenderPass before = open_pass().current_pass;
    begin_window_2d();
    submit_quad(quad(0, 0, 8, 8), target.texture);
    renderer->flush_2d();
    EXPECT_EQ(open_pass().current_pass, before) << "the target was left readable: no barrier, no split";
    EXPECT_TRUE(frame_state().pass_open);
    EXPECT_TRUE(near_rgba(read_screen().at(4, 4), {255, 255, 255, 255}));
    std::string error;
    EXPECT_TRUE(renderer->end_frame(error)) << error;
}

TEST_F(VulkanDevice, ATargetSampledUnderANestedPassIsResumedInItsOwnLayout) {
    // A's picture is drawn into B while A is suspended below B; A then goes on.
    Target a = begin_cleared_target(16, 16, {0, 1, 0, 1});
    submit_quad(quad(0, 0, 8, 8, {1, 0, 0, 1}));
    // Starting B suspends A with its red corner already drawn. Sampling A then needs it in a
    // readable layout, although its pass is still on the stack, and ending B must make A drawable
    // again before its pass resumes.
    Target b = begin_cleared_target(16, 16, {0, 0, 0, 1});
    submit_quad(quad(0, 0, 16, 16), a.texture); // samples A (red corner on green)
    end_target();
    // Sets the 2D drawing size for A again after the nested target has used its own.
    ASSERT_TRUE(renderer->begin_2d(16, 16));
    submit_quad(quad(8, 8, 16, 16, {0, 0, 1, 1})); // back in A
    end_target();
    const Image image_a = read_target(a.id, 16, 16);
    const Image image_b = read_target(b.id, 16, 16);
    EXPECT_TRUE(near_rgba(image_a.at(2, 2), {255, 0, 0, 255}));
    EXPECT_TRUE(near_rgba(image_a.at(12, 12), {0, 0, 255, 255}));
    EXPECT_TRUE(near_rgba(image_b.at(2, 2), {255, 0, 0, 255}));
    // Pixel (12, 12) is covered by the blue quad in A, but that quad came after B sampled A, so B
    // keeps the green of the earlier state.
    EXPECT_TRUE(near_rgba(image_b.at(12, 12), {0, 255, 0, 255})) << "B holds A as it was when sampled";
    std::string error;
    EXPECT_TRUE(renderer->end_frame(error)) << error;
}

TEST_F(VulkanDevice, TheTargetBeingDrawnCannotBeSampled) {
    Target target = begin_cleared_target(8, 8, {0, 1, 0, 1});
    submit_quad(quad(0, 0, 8, 8), target.texture);
    // Flushed while the target is still open, so the quad is handled with its own destination as
    // its texture.
    renderer->flush_2d();
    end_target();
    EXPECT_TRUE(near_rgba(read_target(target.id, 8, 8).at(4, 4), {0, 255, 0, 255})) << "the draw was dropped";
    std::string error;
    EXPECT_TRUE(renderer->end_frame(error)) << error;
}

TEST_F(VulkanDevice, ANeverWrittenTargetReadsTransparentBlack) {
    std::uint32_t texture = 0;
    std::uint32_t target = 0;
    ASSERT_TRUE(renderer->create_render_target(4, 4, texture, target));
    const Image image = read_target(target, 4, 4);
    // The tolerance of 0 demands exact zeros: a fresh image must not expose whatever its memory
    // held before.
    EXPECT_TRUE(near_rgba(image.at(1, 1), {0, 0, 0, 0}, 0));
}

TEST_F(VulkanDevice, AnAbandonedFrameLeavesTheNextOneWorking) {
    begin_window_2d();
    submit_quad(quad(0, 0, 64, 48, {1, 0, 0, 1}));
    renderer->flush_2d();
    // Dropping the frame leaves its acquired state unfinished, so the swapchain is marked stale
    // and the next frame starts on a new one.
    context().abandon_frame();
    EXPECT_FALSE(frame_state().frame_active);
    EXPECT_TRUE(chain().swapchain_stale);
    const VkSwapchainKHR old = chain().swapchain;
    ASSERT_TRUE(renderer->clear_frame(0, 0, 1, 1));
    EXPECT_NE(chain().swapchain, old) << "the stale swapchain was rebuilt at the same size";
    EXPECT_TRUE(near_rgba(read_screen().at(3, 3), {0, 0, 255, 255}));
    std::string error;
    EXPECT_TRUE(renderer->end_frame(error)) << error;
}

TEST_F(VulkanDevice, AFailedAcquireAtTheFrameEndDropsOnlyThePresent) {
    // The swapchain image is asked for once the frame's drawing is
    // recorded; when the swapchain went out of date meanwhile, the drawing
    // is still submitted and the next frame starts on a rebuilt swapchain.
    ASSERT_TRUE(renderer->clear_frame(1, 0, 0, 1));
    // Makes the next acquire fail as if the swapchain had gone out of date. The order inside
    // end_frame matters: the drawing is submitted even so, and only the present is lost.
    frame_state().fail_next_acquire = true;
    std::string error;
    EXPECT_FALSE(renderer->end_frame(error));
    EXPECT_EQ(error, "Unable to acquire a Vulkan swapchain image.");
    EXPECT_FALSE(frame_state().frame_active);
    EXPECT_TRUE(chain().swapchain_stale);
    constexpr std::uint64_t five_seconds = 5'000'000'000;
    // The wait is bounded, in nanoseconds, so that a fence which is never signalled fails the test
    // after five seconds instead of hanging it.
    EXPECT_EQ(vkWaitForFences(gpu().device, 1, &frame_state().frame_fence, VK_TRUE, five_seconds), VK_SUCCESS)
        << "the frame fence still marks the end of the drawing";
    EXPECT_TRUE(near_rgba(read_screen().at(3, 3), {255, 0, 0, 255})) << "drawn, though not shown";

    const VkSwapchainKHR old = chain().swapchain;
    ASSERT_TRUE(renderer->clear_frame(0, 1, 0, 1));
    EXPECT_NE(chain().swapchain, old);
    EXPECT_TRUE(renderer->end_frame(error)) << error;
    EXPECT_TRUE(near_rgba(read_screen().at(3, 3), {0, 255, 0, 255}));
}

TEST_F(VulkanDevice, AWindowResizedWhileAFrameRecordsStillShowsThatFrame) {
    // The image is acquired after the resize, from a swapchain that no
    // longer matches the window: the frame is copied into it all the same.
    begin_window_2d();
    submit_quad(quad(0, 0, 16, 16, {1, 0, 0, 1}));
    renderer->flush_2d();
    SDL_SetWindowSize(window, 40, 30);
    submit_quad(quad(16, 0, 32, 16, {0, 0, 1, 1}));
    std::string error;
    EXPECT_TRUE(renderer->end_frame(error)) << error;
    const Image screen = read_screen();
    EXPECT_TRUE(near_rgba(screen.at(4, 4), {255, 0, 0, 255}));
    EXPECT_TRUE(near_rgba(screen.at(20, 4), {0, 0, 255, 255}));
    // The picture read back keeps the size the frame was recorded at, not the new 40 by 30 window,
    // so the old far corner is still there and still black.
    EXPECT_TRUE(near_rgba(screen.at(window_width - 1, window_height - 1), {0, 0, 0, 255}));
    ASSERT_TRUE(renderer->resize(40, 30, error)) << error;
    ASSERT_TRUE(renderer->clear_frame(0, 1, 0, 1));
    EXPECT_TRUE(renderer->end_frame(error)) << error;
    EXPECT_TRUE(near_rgba(read_target(0, 40, 30).at(39, 29), {0, 255, 0, 255}));
}

TEST_F(VulkanDevice, AStaleSwapchainIsRebuiltAtTheNextFrameEvenAtTheSameSize) {
    // Set by hand to isolate the flag: the size is unchanged, so the flag alone must cause the
    // rebuild, and the rebuild must clear it again.
    chain().swapchain_stale = true;
    const VkSwapchainKHR old = chain().swapchain;
    std::string error;
    ASSERT_TRUE(renderer->begin_frame(error)) << error;
    EXPECT_NE(chain().swapchain, old);
    EXPECT_FALSE(chain().swapchain_stale);
    EXPECT_TRUE(renderer->end_frame(error)) << error;
}

TEST_F(VulkanDevice, Resize) {
    std::string error;
    EXPECT_FALSE(renderer->resize(0, 720, error));
    EXPECT_EQ(error, "Invalid Vulkan viewport dimensions.");
    const VkSwapchainKHR same = chain().swapchain;
    ASSERT_TRUE(renderer->resize(window_width, window_height, error)) << error;
    EXPECT_EQ(chain().swapchain, same) << "an unchanged size rebuilds nothing";

    // A resize in the middle of a frame ends the frame first, then draws on.
    begin_window_2d();
    submit_quad(quad(0, 0, 10, 10, {1, 0, 0, 1}));
    SDL_SetWindowSize(window, 40, 30);
    // The open frame refers to images of the old swapchain, so it has to be finished before they
    // are replaced. begin_2d then opens a frame at the new size.
    ASSERT_TRUE(renderer->resize(40, 30, error)) << error;
    EXPECT_EQ(chain().extent.width, 40u);
    ASSERT_TRUE(renderer->begin_2d(40, 30));
    renderer->clear_frame(1, 1, 0, 1);
    EXPECT_TRUE(near_rgba(read_target(0, 40, 30).at(39, 29), {255, 255, 0, 255}));
    EXPECT_TRUE(renderer->end_frame(error)) << error;
}

TEST_F(VulkanDevice, VerticalSync) {
    EXPECT_TRUE(renderer->vsync_active());
    EXPECT_TRUE(renderer->set_vsync(true)) << "unchanged: nothing to rebuild";
    const VkSwapchainKHR fifo = chain().swapchain;
    EXPECT_TRUE(renderer->set_vsync(false));
    EXPECT_NE(chain().swapchain, fifo);
    // FIFO is the one present mode Vulkan guarantees; which other mode is chosen depends on the
    // surface, so the test only requires that it is not FIFO.
    EXPECT_NE(chain().present_mode, VK_PRESENT_MODE_FIFO_KHR);
    EXPECT_FALSE(renderer->vsync_active());

    std::string error;
    ASSERT_TRUE(renderer->begin_frame(error)) << error;
    // Changing the mode rebuilds the swapchain, which the open frame is still using. The refusal
    // must leave the setting as it was, and the same call succeeds once the frame has ended.
    EXPECT_FALSE(renderer->set_vsync(true)) << "refused while a frame is recorded";
    EXPECT_FALSE(renderer->vsync_active());
    EXPECT_TRUE(renderer->end_frame(error)) << error;
    EXPECT_TRUE(renderer->set_vsync(true));
    EXPECT_EQ(chain().present_mode, VK_PRESENT_MODE_FIFO_KHR);
    EXPECT_TRUE(renderer->vsync_active());
}

TEST_F(VulkanDevice, MultisampledTargetsResolve) {
    // Passed by reference: it carries the requested count in and the obtained count out.
    std::int32_t samples = 4;
    std::uint32_t texture = 0;
    std::uint32_t target = 0;
    ASSERT_TRUE(renderer->create_render_target_3d(16, 16, samples, texture, target));
    EXPECT_EQ(samples, 4);
    std::string error;
    ASSERT_TRUE(renderer->begin_render_target(target, 16, 16, error)) << error;
    EXPECT_EQ(open_pass().current_samples, 4);
    ASSERT_TRUE(renderer->clear_frame(0, 0, 0, 1));
    ASSERT_TRUE(renderer->begin_2d(16, 16));
    // Read before the first flush, because the 4-sample pipelines are created only when drawing
    // needs them.
    const std::uint64_t before = renderer->pipelines_created();
    submit_quad(quad(0, 0, 8, 16, {1, 1, 1, 1}));
    end_target();
    EXPECT_EQ(renderer->pipelines_created(), before + 3 + 1)
        << "the 4-sample 2D pipelines came at the first flush, with the one for the opaque white quad";
    const Image image = read_target(target, 16, 16);
    EXPECT_TRUE(near_rgba(image.at(3, 8), {255, 255, 255, 255}));
    EXPECT_TRUE(near_rgba(image.at(12, 8), {0, 0, 0, 255}));
    EXPECT_TRUE(renderer->end_frame(error)) << error;

    // Requests below four fall to a single sample, 2 included, and requests above four are held at
    // four: 6 and 16 both give 4.
    const struct {
        int requested;
        int obtained;
    } counts[] = {{0, 1}, {1, 1}, {2, 1}, {6, 4}, {16, 4}};
    for (const auto& c : counts) {
        std::int32_t n = c.requested;
        ASSERT_TRUE(renderer->create_render_target_3d(4, 4, n, texture, target));
        EXPECT_EQ(n, c.obtained) << c.requested;
    }
}

} // namespace
} // namespace ov::test
