// The render-target stack, clears, normal maps and the normal-map pass,
// checked call by call on the recording renderer.

#include "bitmap_test_support.h"

#include "core/renderer.h"
#include "draw2d/clip_rect.h"

#include <gtest/gtest.h>

namespace {

using ov_test::BitmapPtr;
using Targets = ov_test::RecordingDisplayTest;

// The size checks run before the renderer is asked for anything, so a refused size leaves nothing
// to clean up. Past them, a renderer failure turns into a null result and a message.
TEST_F(Targets, CreationChecksComeInOrder) {
    log().max_texture_size = 256;
    struct Case {
        int w, h;
        const char* message;
    };
    for (const Case& c : {Case{0, 4, "Render target dimensions must be positive"},
                          Case{4, -1, "Render target dimensions must be positive"},
                          Case{257, 1, "Render target exceeds the maximum texture size of the graphics backend"},
                          Case{1, 257, "Render target exceeds the maximum texture size of the graphics backend"}}) {
        // Clearing first keeps a message left by the previous row, which can be the same text,
        // from passing the check below.
        ov::clear_error();
        EXPECT_EQ(ov::create_render_target(c.w, c.h), nullptr);
        EXPECT_EQ(ov::last_error(), c.message) << c.w << " x " << c.h;
    }
    EXPECT_EQ(log().count("create_render_target"), 0u);

    log().fail("create_render_target");
    EXPECT_EQ(ov::create_render_target(8, 8), nullptr);
    EXPECT_EQ(ov::last_error(), "Unable to create framebuffer for render target");
    // A back end that names its reason (a limit) keeps it.
    log().fail("create_render_target", "At most 3 render targets.");
    EXPECT_EQ(ov::create_render_target(8, 8), nullptr);
    EXPECT_EQ(ov::last_error(), "At most 3 render targets.");
}

// A new target lives on the graphics side alone: it has a texture and a framebuffer id, and no
// bytes in memory until ensure_ram_pixels asks for them. With no second copy to disagree with,
// both newer flags start false.
TEST_F(Targets, ARenderTargetHoldsItsIdsAndNoPixels) {
    BitmapPtr target(ov::create_render_target(16, 8));
    ASSERT_TRUE(target) << ov::last_error();
    const auto* created = log().last("create_render_target");
    EXPECT_EQ(created->ids, (std::vector<std::uint64_t>{16, 8, target->texture, target->render_target}));
    EXPECT_TRUE(target->pixels.empty());
    EXPECT_FALSE(target->cpu_newer);
    EXPECT_FALSE(target->gpu_newer);
    EXPECT_EQ(target->kind, ov::bitmap_kind_image);

    const std::uint64_t texture = target->texture;
    const std::uint64_t id = target->render_target;
    log().clear();
    // release() gives up ownership first; otherwise the BitmapPtr would destroy the same bitmap
    // again at the end of the test.
    ov::destroy_bitmap(target.release());
    // Queued 2D work is flushed before the target goes, since it may still use the texture. One
    // destroy call takes both ids.
    EXPECT_EQ(log().names(), (std::vector<std::string>{"flush_2d", "destroy_render_target"}));
    EXPECT_EQ(log().last("destroy_render_target")->ids, (std::vector<std::uint64_t>{texture, id}));
}

// Binding pushes a target, ending pops it, and the drawing size follows the top of the stack: 32 x
// 16, then 8 x 4, then 32 x 16 again, then the screen's.
TEST_F(Targets, NestedTargetsDriveTheDrawingSizeAndRefuseDestruction) {
    BitmapPtr outer(ov::create_render_target(32, 16));
    BitmapPtr inner(ov::create_render_target(8, 4));
    log().clear();

    ASSERT_TRUE(ov::begin_render_target(outer.get()));
    EXPECT_EQ(ov::screen_width(), 32);
    EXPECT_TRUE(ov::detail::is_active_render_target(outer.get()));
    EXPECT_TRUE(outer->gpu_newer);
    ASSERT_TRUE(ov::begin_render_target(inner.get()));
    EXPECT_EQ(ov::screen_width(), 8);
    EXPECT_EQ(ov::screen_height(), 4);
    // Active means the top of the stack. The outer target is still bound underneath, yet it no
    // longer counts as the one being drawn into.
    EXPECT_FALSE(ov::detail::is_active_render_target(outer.get()));
    EXPECT_TRUE(ov::detail::draws_on_gpu(inner.get()));
    EXPECT_FALSE(ov::detail::draws_on_gpu(outer.get()));

    // Only the current target is refused as a texture; an outer one may be drawn.
    EXPECT_FALSE(ov::detail::prepare_texture_source(inner.get()));
    EXPECT_TRUE(ov::detail::prepare_texture_source(outer.get()));

    // Destruction is refused at any depth, unlike the texture check above, because the stack still
    // refers to both targets and ending the inner one returns to the outer. The refused bitmaps
    // stay owned by their BitmapPtr.
    for (ov::Bitmap* bound : {inner.get(), outer.get()}) {
        ov::clear_error();
        ov::destroy_bitmap(bound);
        EXPECT_EQ(ov::last_error(), "Cannot destroy a bitmap while it is an active render target");
    }
    EXPECT_EQ(log().count("destroy_render_target"), 0u);

    ov::end_render_target();
    EXPECT_EQ(ov::screen_width(), 32);
    EXPECT_TRUE(ov::detail::is_active_render_target(outer.get()));
    ov::end_render_target();
    EXPECT_EQ(ov::screen_width(), screen_w);
    EXPECT_EQ(ov::screen_height(), screen_h);
    ov::end_render_target(); // empty stack: nothing
    EXPECT_EQ(log().names(), (std::vector<std::string>{"begin_render_target", "begin_render_target",
                                                       "end_render_target", "end_render_target"}));
    EXPECT_EQ(log().named("begin_render_target")[1]->ids, (std::vector<std::uint64_t>{inner->render_target, 8, 4}));
}

// A bind that fails must leave the stack, the drawing size and gpu_newer as they were; an unbind
// that fails still pops, or later drawing would keep the size of a target the caller has finished
// with.
TEST_F(Targets, RefusedBindsLeaveTheStackAlone) {
    BitmapPtr target(ov::create_render_target(8, 8));
    log().fail("begin_render_target", "The back end refused.");
    ov::clear_error();
    EXPECT_FALSE(ov::begin_render_target(target.get()));
    EXPECT_EQ(ov::last_error(), "The back end refused.");
    EXPECT_FALSE(ov::detail::is_active_render_target(target.get()));
    EXPECT_FALSE(target->gpu_newer);
    EXPECT_EQ(ov::screen_width(), screen_w);

    // An empty message keeps the earlier one.
    log().fail("begin_render_target");
    ov::detail::set_error("earlier");
    EXPECT_FALSE(ov::begin_render_target(target.get()));
    EXPECT_EQ(ov::last_error(), "earlier");
    // The failure has to be lifted here, or the successful bind further down would be refused as
    // well.
    log().stop_failing("begin_render_target");

    BitmapPtr memory(ov::create_bitmap(4, 4));
    EXPECT_FALSE(ov::begin_render_target(memory.get()));
    EXPECT_FALSE(ov::begin_render_target(nullptr));

    ASSERT_TRUE(ov::begin_render_target(target.get()));
    log().fail("end_render_target", "Unbinding failed.");
    ov::end_render_target();
    EXPECT_EQ(ov::last_error(), "Unbinding failed.");
    EXPECT_EQ(ov::screen_width(), screen_w); // popped all the same
}

TEST_F(Targets, CpuChangesAreUploadedBeforeBinding) {
    BitmapPtr target(ov::create_render_target(2, 2));
    // A fresh target has an empty pixels vector; this gives it storage, so the write to pixels[0]
    // is in range.
    ASSERT_TRUE(ov::detail::ensure_ram_pixels(target.get()));
    target->pixels[0] = 200;
    // Writing the bytes directly tells nobody, so the flag is set by hand. Binding sees it and
    // uploads first; without that, drawing would go on top of stale contents.
    target->cpu_newer = true;
    log().clear();
    ASSERT_TRUE(ov::begin_render_target(target.get()));
    EXPECT_EQ(log().names(), (std::vector<std::string>{"upload_texture", "begin_render_target"}));
    ov::end_render_target();

    target->cpu_newer = true;
    // With the upload refused the bind stops before it reaches the renderer, so the count stays at
    // the 1 left by the first bind.
    log().fail("upload_texture");
    EXPECT_FALSE(ov::begin_render_target(target.get()));
    EXPECT_EQ(log().count("begin_render_target"), 1u);
}

TEST_F(Targets, DrawingIntoATargetMakesTheNextCpuAccessReadItBackOnce) {
    BitmapPtr target(ov::create_render_target(4, 4));
    ASSERT_TRUE(ov::begin_render_target(target.get()));
    ov::clear_render_target(ov::Colour(255, 0, 0, 255));
    ov::end_render_target();
    log().clear();

    ASSERT_TRUE(ov::detail::ensure_ram_pixels(target.get()));
    ASSERT_TRUE(ov::detail::ensure_ram_pixels(target.get()));
    const auto reads = log().named("download_render_target");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0]->ids, (std::vector<std::uint64_t>{target->render_target, 4, 4}));
    EXPECT_FALSE(target->gpu_newer);
    EXPECT_FALSE(ov::detail::draws_on_gpu(target.get())); // unbound: drawn on the CPU now
}

TEST_F(Targets, ClearsGoToWhateverIsBound) {
    // With no target bound the colour goes to the frame, each channel divided by 255: 51 becomes
    // 0.2 and 102 becomes 0.4.
    ov::clear_render_target(ov::Colour(255, 51, 0, 102));
    const auto* clear = log().last("clear_frame");
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->values[0], 1.0f);
    EXPECT_FLOAT_EQ(clear->values[1], 0.2f);
    EXPECT_EQ(clear->values[2], 0.0f);
    EXPECT_FLOAT_EQ(clear->values[3], 0.4f);

    BitmapPtr target(ov::create_render_target(4, 4));
    ASSERT_TRUE(ov::begin_render_target(target.get()));
    // The flags are set to the reverse of what binding leaves, so the check shows that the clear
    // itself changes them. A clear replaces the contents, which makes waiting CPU changes
    // obsolete.
    target->cpu_newer = true;
    target->gpu_newer = false;
    ov::clear_render_target(ov::Colour(0, 0, 0, 0));
    EXPECT_FALSE(target->cpu_newer);
    EXPECT_TRUE(target->gpu_newer);
    ov::end_render_target();
}

TEST_F(Targets, SwitchingTargetsTurnsAnActiveClipRectangleOff) {
    BitmapPtr target(ov::create_render_target(8, 8));
    ov::set_clip_rect(1, 2, 3, 4);
    log().clear();
    ASSERT_TRUE(ov::begin_render_target(target.get()));
    EXPECT_EQ(log().names(), (std::vector<std::string>{"set_clip_rect_2d", "begin_render_target"}));
    // The 0 means off. The values still carry the last rectangle, 1, 2, 3, 4, although it no
    // longer applies.
    EXPECT_EQ(log().calls[0].ids, std::vector<std::uint64_t>{0});
    EXPECT_EQ(log().calls[0].values, (std::vector<float>{1, 2, 3, 4}));
    EXPECT_FALSE(ov::get_clip_rect(nullptr, nullptr, nullptr, nullptr));

    ov::set_clip_rect(0, 0, 2, 2);
    log().clear();
    ov::end_render_target();
    EXPECT_EQ(log().names(), (std::vector<std::string>{"set_clip_rect_2d", "end_render_target"}));

    // With clipping off no rectangle is sent.
    log().clear();
    ASSERT_TRUE(ov::begin_render_target(target.get()));
    ov::end_render_target();
    EXPECT_EQ(log().count("set_clip_rect_2d"), 0u);
}

TEST_F(Targets, NormalPassBindsAndClearsToAFlatNormal) {
    BitmapPtr target(ov::create_render_target(8, 8));
    log().clear();
    ASSERT_TRUE(ov::begin_normal_pass(target.get()));
    EXPECT_EQ(log().names(), (std::vector<std::string>{"begin_render_target", "clear_frame"}));
    // Read as a normal, with each channel c standing for 2c - 1, this is about (0.004, 0.004, 1):
    // pointing straight out of the picture. Alpha is 0.
    EXPECT_EQ(log().last("clear_frame")->values, (std::vector<float>{128.0f / 255.0f, 128.0f / 255.0f, 1.0f, 0.0f}));
    EXPECT_TRUE(ov::detail::normal_pass_active());
    EXPECT_TRUE(ov::detail::normal_pass_transforms());
    EXPECT_TRUE(target->gpu_newer);
    EXPECT_FALSE(target->cpu_newer);
    EXPECT_TRUE(ov::detail::is_active_render_target(target.get()));

    BitmapPtr other(ov::create_render_target(8, 8));
    EXPECT_FALSE(ov::begin_normal_pass(other.get())); // one pass at a time

    ov::end_normal_pass();
    EXPECT_FALSE(ov::detail::normal_pass_active());
    EXPECT_FALSE(ov::detail::is_active_render_target(target.get()));
    EXPECT_EQ(log().count("end_render_target"), 1u);
    ov::end_normal_pass(); // not active: nothing
    EXPECT_EQ(log().count("end_render_target"), 1u);

    BitmapPtr memory(ov::create_bitmap(2, 2));
    EXPECT_FALSE(ov::begin_normal_pass(memory.get()));
    // A bind refused by the renderer must leave the pass off, or sprites drawn afterwards would be
    // replaced by their normal maps.
    log().fail("begin_render_target", "No.");
    EXPECT_FALSE(ov::begin_normal_pass(target.get()));
    EXPECT_FALSE(ov::detail::normal_pass_active());
}

TEST_F(Targets, DestroyingANormalMapClearsEveryReferenceToIt) {
    ov::Bitmap* normal = ov::create_bitmap(2, 2);
    ov::Bitmap* first = ov::create_bitmap(2, 2);
    ov::Bitmap* second = ov::create_bitmap(2, 2);
    ov::set_normal_map(first, normal);
    ov::set_normal_map(second, normal);
    ov::set_normal_map(second, normal); // set twice, listed once
    ov::set_normal_map(normal, normal); // ignored
    ov::set_normal_map(nullptr, normal);
    EXPECT_EQ(normal->normal_map, nullptr);

    // The normal map has to know which bitmaps point at it, so that destroying it can null their
    // pointers.
    ov::destroy_bitmap(normal);
    EXPECT_EQ(first->normal_map, nullptr);
    EXPECT_EQ(second->normal_map, nullptr);

    // A destroyed source is forgotten too: destroying its old normal map later
    // must not touch it (the sanitizer would see the freed record).
    ov::Bitmap* later = ov::create_bitmap(2, 2);
    // first takes a new normal map and dies before it, so later must drop first from its list of
    // users.
    ov::set_normal_map(first, later);
    ov::destroy_bitmap(first);
    ov::destroy_bitmap(later);
    ov::set_normal_map(second, nullptr);
    ov::destroy_bitmap(second);
}

TEST_F(Targets, BlendModesPassThrough) {
    ov::set_blend_mode(ov::BlendMode::Additive);
    ASSERT_NE(log().last("set_blend_mode"), nullptr);
    EXPECT_EQ(log().last("set_blend_mode")->ids, std::vector<std::uint64_t>{1});
}

} // namespace
