// Render targets: nesting, multisample resolve and read-back.

#include "gl_test_fixture.h"

namespace ov::test {
namespace {

// Targets nest like a stack: each end must restore the framebuffer and viewport that were current
// when its begin ran. The two targets differ in size and clear colour, so a wrong restore shows up
// in the viewport or in the pixels.
TEST_F(GLRendererTest, NestedTargetsEachReturnToWhatTheirBeginSaw) {
    const GLint screen = gl_integer(GL_FRAMEBUFFER_BINDING);
    const Target outer = begin_cleared_target(8, 8, {1, 0, 0, 1});
    const Target inner = begin_cleared_target(4, 2, {0, 1, 0, 1});
    EXPECT_EQ(gl_integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(inner.id));
    end_target();

    // Back in the outer target with its own viewport: drawing lands there.
    EXPECT_EQ(gl_integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(outer.id));
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 8);
    EXPECT_EQ(viewport[3], 8);
    ASSERT_TRUE(renderer->begin_2d(8, 8));
    // Blue covers rows 0 to 3 of 8 and the red clear stays below. The quad is still queued here,
    // so it has to reach the outer target before the end switches framebuffers.
    submit_quad(quad(0, 0, 8, 4, {0, 0, 1, 1}));
    end_target();

    EXPECT_EQ(gl_integer(GL_FRAMEBUFFER_BINDING), screen);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], window_width);
    EXPECT_EQ(viewport[3], window_height);

    const Image outer_pixels = read_target(outer.id, 8, 8);
    EXPECT_TRUE(near_rgba(outer_pixels.at(0, 0), {0, 0, 255, 255}, 0));
    EXPECT_TRUE(near_rgba(outer_pixels.at(7, 7), {255, 0, 0, 255}, 0));
    EXPECT_TRUE(near_rgba(read_target(inner.id, 4, 2).at(3, 1), {0, 255, 0, 255}, 0));
    // The colour texture holds the same image in GL's row order, bottom up.
    const Image outer_texture = read_texture(outer.texture, 8, 8);
    // The rows are flipped against the read-back above: image row 7 is texture row 0, so red is
    // found at the bottom.
    EXPECT_TRUE(near_rgba(outer_texture.at(7, 0), {255, 0, 0, 255}, 0));
    EXPECT_TRUE(near_rgba(outer_texture.at(0, 7), {0, 0, 255, 255}, 0));

    // One end too many returns to the screen and succeeds.
    end_target();
    EXPECT_EQ(gl_integer(GL_FRAMEBUFFER_BINDING), screen);
    renderer->destroy_render_target(inner.texture, inner.id);
    renderer->destroy_render_target(outer.texture, outer.id);
    EXPECT_EQ(glIsFramebuffer(outer.id), GL_FALSE);
}

TEST_F(GLRendererTest, BeginRefusesTheWindowAndEmptySizes) {
    std::string error;
    EXPECT_FALSE(renderer->begin_render_target(0, 4, 4, error));
    std::uint32_t texture = 0;
    std::uint32_t target = 0;
    ASSERT_TRUE(renderer->create_render_target(4, 4, texture, target));
    EXPECT_FALSE(renderer->begin_render_target(target, 0, 4, error));
    // Both refusals are reported by the return value alone; the error string stays untouched.
    EXPECT_TRUE(error.empty());
    EXPECT_FALSE(renderer->create_render_target(0, 4, texture, target));
    // These still held the ids of the target created above, so zeros show that a failed create
    // overwrites its outputs.
    EXPECT_EQ(texture, 0u);
    EXPECT_EQ(target, 0u);
}

TEST_F(GLRendererTest, SampleCountsAreClampedToTheDriver) {
    const GLint max_samples = gl_integer(GL_MAX_SAMPLES);
    for (const int requested : {0, 1, 8, 64}) {
        // The count is passed in and written back, so each round needs its own copy. With a driver
        // limit of 8, the requests 0, 1, 8 and 64 come back as 0, 1, 8 and 8.
        int samples = requested;
        std::uint32_t texture = 0;
        std::uint32_t target = 0;
        ASSERT_TRUE(renderer->create_render_target_3d(16, 16, samples, texture, target)) << requested;
        EXPECT_EQ(samples, std::min(requested, max_samples)) << requested;
        renderer->destroy_render_target(texture, target);
    }
}

// A 4x target resolves on end: the edge of a diagonal triangle comes out
// partly covered, and an active 2D clip does not stop the whole target from
// resolving.
TEST_F(GLRendererTest, MultisampledTargetResolvesWholeEvenUnderAClip) {
    constexpr int size = 16;
    int samples = 4;
    std::uint32_t texture = 0;
    std::uint32_t target = 0;
    ASSERT_TRUE(renderer->create_render_target_3d(size, size, samples, texture, target));
    // OpenGL guarantees at least 4 samples, so this request is never reduced.
    ASSERT_EQ(samples, 4);

    std::string error;
    ASSERT_TRUE(renderer->begin_render_target(target, size, size, error));
    ASSERT_TRUE(renderer->clear_frame(0, 0, 1, 1));
    ASSERT_TRUE(renderer->begin_2d(size, size));
    const std::array<detail::Vertex2D, 3> triangle = {
        vertex(0, 0, 0, 0, {1, 1, 1, 1}), vertex(size, 0, 0, 0, {1, 1, 1, 1}), vertex(0, size, 0, 0, {1, 1, 1, 1})};
    renderer->submit_2d(detail::PrimitiveType::Triangles, triangle.data(), 3, 0);
    // Draws the whole triangle before the clip is set; otherwise only the clipped corner would be
    // filled.
    renderer->flush_2d();
    detail::ClipRect2D clip{true, 0, 0, 2, 2};
    renderer->set_clip_rect_2d(clip);
    // White over white changes no pixel, but it leaves a clipped draw pending when the target
    // ends.
    renderer->submit_2d(detail::PrimitiveType::Triangles, triangle.data(), 3, 0);
    ASSERT_TRUE(renderer->end_render_target(error));
    // A framebuffer blit obeys the scissor test, so the resolve must run without it and then turn
    // it back on for the clip that is still active.
    EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST), GL_TRUE);

    const Image image = read_target(target, size, size);
    EXPECT_TRUE(near_rgba(image.at(1, 1), {255, 255, 255, 255}, 0));
    // Outside both the triangle and the 2 by 2 clip, so the clear colour arrives here only if the
    // resolve covered the full target.
    EXPECT_TRUE(near_rgba(image.at(size - 1, size - 1), {0, 0, 255, 255}, 0));
    int partly_covered = 0;
    for (int x = 0; x < size; ++x) {
        // The long edge runs from (16, 0) to (0, 16) and cuts the pixels where x + y is 15. Red is
        // 0 in the clear colour and 255 in the triangle, so a value in between means some samples
        // were covered.
        const int red = image.at(x, size - 1 - x)[0];
        if (red > 0 && red < 255) ++partly_covered;
    }
    EXPECT_GT(partly_covered, size / 2);
    renderer->destroy_render_target(texture, target);
}

TEST_F(GLRendererTest, SingleSampleTargetDrawsStraightIntoItsTexture) {
    int samples = 1;
    std::uint32_t texture = 0;
    std::uint32_t target = 0;
    ASSERT_TRUE(renderer->create_render_target_3d(8, 8, samples, texture, target));
    std::string error;
    ASSERT_TRUE(renderer->begin_render_target(target, 8, 8, error));
    // With one sample there is no separate multisampled framebuffer to draw into: the bound one is
    // the target itself.
    EXPECT_EQ(gl_integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(target));
    GLint depth_type = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                          &depth_type);
    EXPECT_EQ(depth_type, GL_RENDERBUFFER);
    ASSERT_TRUE(renderer->clear_frame(1, 1, 0, 1));
    ASSERT_TRUE(renderer->end_render_target(error));
    EXPECT_TRUE(near_rgba(read_texture(texture, 8, 8).at(4, 4), {255, 255, 0, 255}, 0));
}

TEST_F(GLRendererTest, DownloadRefusesEmptySizesAndNullOutput) {
    std::vector<std::uint8_t> out(16);
    EXPECT_FALSE(renderer->download_render_target(0, 0, 1, out.data()));
    // The size is valid here, which leaves the null pointer as the only reason to refuse.
    EXPECT_FALSE(renderer->download_render_target(0, 1, 1, nullptr));
}

} // namespace
} // namespace ov::test
