// The Vulkan 2D batch on lavapipe: every blend mode against hand-computed
// values, points and lines at pixel centres, the scissor, the batch cap,
// long runs past every raster break, submissions outside a frame, triangles
// written into the batch, quads in every form they are uploaded in and the
// projection.

#include "vulkan_test_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

namespace ov::test {
namespace {

// Draws through the renderer's 2D submission calls on Vulkan and compares the pixels read back
// with values worked out by hand or from the test's own inputs. The usual path is begin_window_2d,
// clear_frame, some submissions, read_screen and end_frame; read_screen can come in mid-frame, and
// later submissions go on from there. The blend test draws into small render targets through
// blended instead. Blend mode, the premultiplied flag and the clip rectangle are state held by the
// renderer until set again, so tests that change them put them back. Each test ends by checking
// that end_frame succeeds.
class VulkanBatch2D : public VulkanRendererTest {};

// A 4 x 4 target cleared to `below`, with one quad of `above` in `mode` over it.
Rgba blended(detail::Renderer& renderer, BlendMode mode, bool premultiplied, const std::array<float, 4>& below,
             const std::array<float, 4>& above, std::uint32_t& target) {
    // The handles are filled in by create_render_target; the target's handle goes back to the
    // caller through the reference parameter.
    std::uint32_t texture = 0;
    std::string error;
    EXPECT_TRUE(renderer.create_render_target(4, 4, texture, target));
    EXPECT_TRUE(renderer.begin_render_target(target, 4, 4, error));
    EXPECT_TRUE(renderer.clear_frame(below[0], below[1], below[2], below[3]));
    EXPECT_TRUE(renderer.begin_2d(4, 4));
    // Both settings must be in place before the quad is submitted, as submit_2d takes no blend
    // argument of its own.
    renderer.set_blend_mode(mode);
    renderer.set_premultiplied_alpha(premultiplied);
    const auto corners = quad(0, 0, 4, 4, above);
    renderer.submit_2d(detail::PrimitiveType::TriangleFan, corners.data(), 4, 0);
    EXPECT_TRUE(renderer.end_render_target(error));
    // The renderer outlives this call, so the mode and the flag go back to plain alpha blending
    // once the target is ended. Otherwise the last case's settings would still be in force for
    // whatever is drawn next.
    renderer.set_blend_mode(BlendMode::Alpha);
    renderer.set_premultiplied_alpha(false);
    std::vector<std::uint8_t> pixels(4 * 4 * 4);
    EXPECT_TRUE(renderer.download_render_target(target, 4, 4, pixels.data()));
    // Four bytes a pixel and four pixels a row put byte 20 at (1 * 4 + 1) * 4, the pixel (1, 1).
    // It lies inside the quad, away from the target's border.
    return {pixels[20], pixels[21], pixels[22], pixels[23]};
}

// Every case blends over the same opaque mid grey, so the expected values differ only by mode,
// flag and source colour.
TEST_F(VulkanBatch2D, EveryBlendMode) {
    const std::array<float, 4> grey = {0.5f, 0.5f, 0.5f, 1.0f};
    const std::array<float, 4> half_red = {1.0f, 0.0f, 0.0f, 0.5f};
    const std::array<float, 4> white = {1.0f, 1.0f, 1.0f, 1.0f};
    // Alpha, for half red over grey: red is 1 * 0.5 + 0.5 * 0.5 = 0.75, or 191; green is 0 + 0.5 *
    // 0.5 = 0.25, or 64; alpha is 0.5 * 0.5 + 1 * 0.5 = 0.75, or 191. Premultiplied colour skips
    // the first product, so red is 1 + 0.25 and clamps to 255, while alpha stays 191. Multiply
    // expects source times destination plus what the source alpha leaves: 1 * 0.5 + 0.25 = 0.75 in
    // red, the same result as alpha blending on this grey.
    const struct {
        const char* what;
        BlendMode mode;
        bool premultiplied;
        std::array<float, 4> above;
        Rgba expected; // colour by the mode's factors; alpha by the alpha factors
    } cases[] = {
        {"alpha", BlendMode::Alpha, false, half_red, {191, 64, 64, 191}},
        {"alpha over premultiplied colour", BlendMode::Alpha, true, half_red, {255, 64, 64, 191}},
        {"additive white on grey", BlendMode::Additive, false, white, {255, 255, 255, 255}},
        {"additive half red", BlendMode::Additive, false, half_red, {255, 128, 128, 255}},
        {"multiply", BlendMode::Multiply, false, half_red, {191, 64, 64, 191}},
        {"screen", BlendMode::Screen, false, half_red, {255, 128, 128, 191}},
        {"premultiplied", BlendMode::Premultiplied, false, half_red, {255, 64, 64, 191}},
    };
    // Each case gets a new target, so no result depends on what an earlier case left behind.
    for (const auto& c : cases) {
        std::uint32_t target = 0;
        EXPECT_TRUE(near_rgba(blended(*renderer, c.mode, c.premultiplied, grey, c.above, target), c.expected))
            << c.what;
    }
    std::string error;
    EXPECT_TRUE(renderer->end_frame(error)) << error;
}

TEST_F(VulkanBatch2D, PointsAndLinesAtPixelCentres) {
    begin_window_2d();
    ASSERT_TRUE(renderer->clear_frame(0, 0, 0, 1));
    const std::array<float, 4> white = {1, 1, 1, 1};
    // Pixel centres lie at half coordinates, so (10.5, 5.5) must light pixel (10, 5) alone; its
    // neighbour (11, 5) is checked to be black.
    const detail::Vertex2D point = vertex(10.5f, 5.5f, 0, 0, white);
    renderer->submit_2d(detail::PrimitiveType::Points, &point, 1, 0);
    // At y = 20.5 the line runs through the centres of row 20, so row 21 must stay black. The
    // probe at x = 15 is well clear of both ends, and so does not depend on how end points are
    // treated.
    const detail::Vertex2D line[2] = {vertex(2.0f, 20.5f, 0, 0, white), vertex(30.0f, 20.5f, 0, 0, white)};
    renderer->submit_2d(detail::PrimitiveType::Lines, line, 2, 0);
    // A second point in another blend mode: the change must take effect between two submissions of
    // the same primitive type without losing either. Red added to black is still pure red.
    renderer->set_blend_mode(BlendMode::Additive);
    const detail::Vertex2D red_point = vertex(40.5f, 5.5f, 0, 0, {1, 0, 0, 1});
    renderer->submit_2d(detail::PrimitiveType::Points, &red_point, 1, 0);
    renderer->set_blend_mode(BlendMode::Alpha);
    const Image screen = read_screen();
    EXPECT_TRUE(near_rgba(screen.at(10, 5), {255, 255, 255, 255}));
    EXPECT_TRUE(near_rgba(screen.at(11, 5), {0, 0, 0, 255}));
    EXPECT_TRUE(near_rgba(screen.at(15, 20), {255, 255, 255, 255}));
    EXPECT_TRUE(near_rgba(screen.at(15, 21), {0, 0, 0, 255}));
    EXPECT_TRUE(near_rgba(screen.at(40, 5), {255, 0, 0, 255}));
    std::string error;
    EXPECT_TRUE(renderer->end_frame(error)) << error;
}

TEST_F(VulkanBatch2D, TheClipRectangleIsTheScissor) {
    begin_window_2d();
    ASSERT_TRUE(renderer->clear_frame(0, 0, 0, 1));
    detail::ClipRect2D clip;
    clip.enabled = true;
    clip.x = 10;
    clip.y = 10;
    clip.width = 20;
    clip.height = 5;
    // The rectangle covers x from 10 to 29 and y from 10 to 14, since 10 + 20 and 10 + 5 are the
    // first column and row outside it.
    renderer->set_clip_rect_2d(clip);
    submit_quad(quad(0, 0, 64, 48, {0, 1, 0, 1}));
    // The flush issues the queued quad while the clip is still set, and the scissor is inspected
    // after it. Clearing the clip below must then not widen what was already drawn.
    renderer->flush_2d();
    EXPECT_TRUE(clip_2d().scissor_enabled);
    EXPECT_EQ(clip_2d().scissor.offset.x, 10);
    EXPECT_EQ(clip_2d().scissor.extent.width, 20u);
    renderer->set_clip_rect_2d({});
    EXPECT_FALSE(clip_2d().scissor_enabled);
    const Image screen = read_screen();
    // The first two probes are opposite corner pixels just inside the clip; the next three lie one
    // pixel past its right, bottom and left edges. An error of one pixel on those edges would
    // show.
    EXPECT_TRUE(near_rgba(screen.at(10, 10), {0, 255, 0, 255}));
    EXPECT_TRUE(near_rgba(screen.at(29, 14), {0, 255, 0, 255}));
    EXPECT_TRUE(near_rgba(screen.at(30, 14), {0, 0, 0, 255}));
    EXPECT_TRUE(near_rgba(screen.at(10, 15), {0, 0, 0, 255}));
    EXPECT_TRUE(near_rgba(screen.at(9, 10), {0, 0, 0, 255}));

    // Wholly left of the view: nothing is drawn.
    clip.x = -100;
    // The clip now ends at -100 + 50 = -50, left of the view. Its width must come out as 0, not as
    // a negative number wrapped round in an unsigned extent, nor as no clip at all, which would
    // let the red quad reach (0, 0).
    clip.width = 50;
    renderer->set_clip_rect_2d(clip);
    submit_quad(quad(0, 0, 64, 48, {1, 0, 0, 1}));
    renderer->flush_2d();
    EXPECT_EQ(clip_2d().scissor.extent.width, 0u);
    renderer->set_clip_rect_2d({});
    EXPECT_TRUE(near_rgba(read_screen().at(0, 0), {0, 0, 0, 255}));
    std::string error;
    EXPECT_TRUE(renderer->end_frame(error)) << error;
}

TEST_F(VulkanBatch2D, ThreeTimesTheBatchCapInOneFrameIsAllDrawn) {
    begin_window_2d();
    ASSERT_TRUE(renderer->clear_frame(0, 0, 0, 1));
    // 3 x 65536 triangle vertices, one pixel-sized triangle pair per column
    // pixel, all over the window; then one single oversized submission.
    std::vector<detail::Vertex2D> triangles;
    const std::array<float, 4> blue = {0, 0, 1, 1};
    // The list grows by 6, and 3 * 65536 = 196608 is a multiple of 6, so the loop stops at exactly
    // that size: 32768 pixel squares, which cover the 64 x 48 window more than ten times.
    for (int i = 0; triangles.size() < 3 * 65536; ++i) {
        const float x = static_cast<float>(i % 64);
        const float y = static_cast<float>((i / 64) % 48);
        for (const auto& v :
             {vertex(x, y, 0, 0, blue), vertex(x + 1, y, 0, 0, blue), vertex(x + 1, y + 1, 0, 0, blue),
              vertex(x, y, 0, 0, blue), vertex(x + 1, y + 1, 0, 0, blue), vertex(x, y + 1, 0, 0, blue)}) {
            triangles.push_back(v);
        }
    }
    // Six vertices a call do not divide the cap evenly: 10922 squares take 65532 vertices, and the
    // next one does not fit in the 4 that remain. A square that meets the cap must still be drawn
    // whole.
    for (std::size_t at = 0; at < triangles.size(); at += 6) {
        renderer->submit_2d(detail::PrimitiveType::Triangles, triangles.data() + at, 6, 0);
    }
    const Image screen = read_screen();
    EXPECT_TRUE(near_rgba(screen.at(0, 0), {0, 0, 255, 255}));
    EXPECT_TRUE(near_rgba(screen.at(63, 47), {0, 0, 255, 255}));

    // Clearing again within the same frame removes the blue, so any green read later can come only
    // from the single large submission.
    ASSERT_TRUE(renderer->clear_frame(0, 0, 0, 1));
    const std::array<float, 4> green = {0, 1, 0, 1};
    for (auto& v : triangles) std::tie(v.r, v.g, v.b, v.a) = std::tuple(green[0], green[1], green[2], green[3]);
    // One call with three times the cap. 65536 is 3 * 21845 + 1, so cutting the list at exactly
    // the cap would tear a triangle apart.
    renderer->submit_2d(detail::PrimitiveType::Triangles, triangles.data(), static_cast<int>(triangles.size()), 0);
    EXPECT_TRUE(near_rgba(read_screen().at(63, 47), {0, 255, 0, 255}));
    std::string error;
    EXPECT_TRUE(renderer->end_frame(error)) << error;
}

TEST_F(VulkanBatch2D, QuadsPastEveryRasterBreakDrawInOrder) {
    // Each pass covers the window once with the texel of its own number, so
    // every pixel shows the last pass: enough passes for several breaks.
    const std::uint32_t texture = make_texture(4, 1, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255});
    // One quad covers one pixel, so this is also the number of quads in a pass.
    const int pixels = window_width * window_height;
    // A break waits for the end of a draw of up to a piece of quads.
    const int quads_per_break = static_cast<int>(detail::raster_break_quads + detail::indexed_rectangle_draw_quads);
    // The division rounds down, and adding 2 makes up for it with at least a pass to spare. With
    // 3072 pixels and, say, 5000 quads per break, 15000 / 3072 gives 4, so 6 passes submit 18432
    // quads, past the 15000 that three breaks need.
    const int passes = 3 * quads_per_break / pixels + 2;
    const Rgba texels[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {9, 9, 9, 255}};
    // Submits `count` passes in a single call and returns how many pixels do not show the last
    // pass. Neighbouring passes use different texels, so a last pass that is lost or drawn too
    // early leaves wrong pixels.
    auto draw_passes = [&](int count) {
        std::vector<detail::Quad2D> quads;
        for (int pass = 0; pass < count; ++pass) {
            // Aims at the middle of a texel: pass 2 gives 2.5 / 4 = 0.625, the centre of the third
            // of four. All four corners share this u, so the whole quad samples that one texel.
            const float u = (static_cast<float>(pass % 4) + 0.5f) / 4.0f;
            for (int y = 0; y < window_height; ++y) {
                for (int x = 0; x < window_width; ++x) {
                    detail::Quad2D& q = quads.emplace_back();
                    const auto corners =
                        quad(static_cast<float>(x), static_cast<float>(y), x + 1.0f, y + 1.0f, {1, 1, 1, 1});
                    for (std::size_t k = 0; k < corners.size(); ++k) {
                        q.corners[k] = {corners[k].x, corners[k].y, u, 0.5f};
                    }
                    std::tie(q.r, q.g, q.b, q.a) = std::tuple(1.0f, 1.0f, 1.0f, 1.0f);
                }
            }
        }
        renderer->submit_2d_quads(quads.data(), static_cast<std::int32_t>(quads.size()), texture);
        const Image screen = read_screen();
        int wrong = 0;
        for (int y = 0; y < window_height; ++y) {
            // Compared exactly, without tolerance: the quads are opaque white times one texel. Six
            // passes end with pass 5, so 5 % 4 = 1 expects green.
            for (int x = 0; x < window_width; ++x) wrong += screen.at(x, y) == texels[(count - 1) % 4] ? 0 : 1;
        }
        return wrong;
    };
    std::string error;
    begin_window_2d();
    ASSERT_TRUE(renderer->clear_frame(0, 0, 0, 1));
    EXPECT_EQ(draw_passes(passes), 0);
    ASSERT_NE(gpu().set_rasterization_samples, nullptr) << "lavapipe sets its sample count as dynamic state";
    // Read while the frame is still open. The count is per frame, as the exact 1 expected in the
    // next frame shows.
    EXPECT_GE(raster_breaks().raster_breaks_made, 3u);
    EXPECT_TRUE(renderer->end_frame(error)) << error;

    // The next frame counts its quads afresh.
    begin_window_2d();
    ASSERT_TRUE(renderer->clear_frame(0, 0, 0, 1));
    // Just past raster_break_quads quads: one break, before the quads past
    // the first raster_break_quads, and none after the last.
    const int few_passes = static_cast<int>(detail::raster_break_quads) / pixels + 1;
    // Guards the exact count below: with twice raster_break_quads or more, a second break could be
    // due, and expecting exactly one would no longer hold.
    ASSERT_LT(few_passes * pixels, static_cast<int>(2 * detail::raster_break_quads));
    EXPECT_EQ(draw_passes(few_passes), 0);
    EXPECT_EQ(raster_breaks().raster_breaks_made, 1u);
    EXPECT_TRUE(renderer->end_frame(error)) << error;
    // Both frames sample this texture, so it is destroyed only after the second has ended.
    renderer->destroy_texture(texture);
}

TEST_F(VulkanBatch2D, SubmissionsOutsideAFrameAreDropped) {
    submit_quad(quad(0, 0, 64, 48, {1, 0, 0, 1})); // no frame open yet
    ASSERT_TRUE(renderer->clear_frame(0, 0, 0, 1));
    // Black here shows that the early red quad was not kept back and drawn once a frame was open.
    EXPECT_TRUE(near_rgba(read_screen().at(5, 5), {0, 0, 0, 255}));
    begin_window_2d();
    // The same quad again, now inside a frame, so the first was dropped for its timing and not for
    // its contents.
    submit_quad(quad(0, 0, 64, 48, {1, 0, 0, 1}));
    EXPECT_TRUE(near_rgba(read_screen().at(5, 5), {255, 0, 0, 255}));
    std::string error;
    EXPECT_TRUE(renderer->end_frame(error)) << error;
}

// Sprite batches write their triangles straight into the batch: the room is
// drawn as submitted triangles are, after what was queued before it.
TEST_F(VulkanBatch2D, TrianglesWrittenIntoTheBatchAreDrawn) {
    EXPECT_FALSE(append_quad(quad(0, 0, 64, 48))) << "no frame open";
    begin_window_2d();
    ASSERT_TRUE(renderer->clear_frame(0, 0, 0, 1));
    // Asking for room for no vertices gives a null pointer even with a frame open, and the
    // submissions after it must still work.
    EXPECT_EQ(renderer->append_2d_triangles(0, 0), nullptr);
    submit_quad(quad(0, 0, 32, 48, {1, 0, 0, 1}));
    // The two quads overlap from x = 16 to 32. The probe at x = 24 falls in that strip and must be
    // green, which proves the order; x = 8 and x = 60 are covered by one quad each.
    ASSERT_TRUE(append_quad(quad(16, 0, 64, 48, {0, 1, 0, 1})));
    const Image screen = read_screen();
    EXPECT_TRUE(near_rgba(screen.at(8, 24), {255, 0, 0, 255}));
    EXPECT_TRUE(near_rgba(screen.at(24, 24), {0, 255, 0, 255})) << "drawn over the submitted quad";
    EXPECT_TRUE(near_rgba(screen.at(60, 40), {0, 255, 0, 255}));
    std::string error;
    EXPECT_TRUE(renderer->end_frame(error)) << error;
}

// One quad a pixel over the whole window, 3072 in all (several indexed draws,
// more quads than the index buffer holds), each sampling one texel of two:
// quads in each form they are submitted in draw the same picture whether
// their corners go without colour (white), with it as bytes (a tint) or as
// the full vertices (a colour past 1, or one triangle that is no quad's,
// which sends its whole run that way).
TEST_F(VulkanBatch2D, QuadsOfEveryFormAndColourDrawEveryPixel) {
    const std::uint32_t texture = make_texture(2, 1, {64, 128, 192, 255, 255, 255, 255, 255});
    // Fans go in one quad at a time through submit_quad, Quads in one submit_2d_quads call, and
    // both list forms in one submit_2d call.
    enum class Form { Fans, Quads, TriangleList, TriangleListWithOneTriangleMore };
    struct Case {
        const char* what;
        Form form;
        std::array<float, 4> colour;
    };
    const Case cases[] = {
        {"white fans", Form::Fans, {1, 1, 1, 1}},
        {"white quads", Form::Quads, {1, 1, 1, 1}},
        {"white triangle list", Form::TriangleList, {1, 1, 1, 1}},
        {"tinted fans", Form::Fans, {0.5f, 1, 0.25f, 1}},
        {"tinted quads", Form::Quads, {0.5f, 1, 0.25f, 1}},
        {"tinted triangle list", Form::TriangleList, {0.5f, 1, 0.25f, 1}},
        {"fans past one", Form::Fans, {2, 1, 1, 1}},
        {"quads past one", Form::Quads, {2, 1, 1, 1}},
        {"a triangle more", Form::TriangleListWithOneTriangleMore, {0.5f, 1, 0.25f, 1}},
    };
    for (const Case& c : cases) {
        begin_window_2d();
        ASSERT_TRUE(renderer->clear_frame(0, 0, 0, 1));
        std::vector<detail::Quad2D> quads;
        std::vector<detail::Vertex2D> list;
        for (int y = 0; y < window_height; ++y) {
            for (int x = 0; x < window_width; ++x) {
                auto corners = quad(static_cast<float>(x), static_cast<float>(y), x + 1.0f, y + 1.0f, c.colour);
                // Alternates the two texels like a chessboard, so a quad that is missing, shifted
                // by one pixel or given its neighbour's coordinates shows up as a wrong colour.
                const float u0 = (x + y) % 2 == 0 ? 0.0f : 0.5f;
                // Squeezes u into the chosen half of the texture: a range of 0 to 1 becomes 0 to
                // 0.5 or 0.5 to 1. The pixel's centre then samples at 0.25 or 0.75, the middle of
                // a texel.
                for (auto& v : corners) v.u = u0 + v.u * 0.5f;
                if (c.form == Form::Fans) submit_quad(corners, texture);
                detail::Quad2D& q = quads.emplace_back();
                for (std::size_t k = 0; k < corners.size(); ++k) {
                    q.corners[k] = {corners[k].x, corners[k].y, corners[k].u, corners[k].v};
                }
                std::tie(q.r, q.g, q.b, q.a) = std::tuple(c.colour[0], c.colour[1], c.colour[2], c.colour[3]);
                // Splits the quad along the diagonal from corner 0 to corner 2, the same two
                // triangles a fan over the four corners makes.
                for (const std::size_t k : {0, 1, 2, 0, 2, 3}) list.push_back(corners[k]);
            }
        }
        // Repeats the list's first triangle, which makes 3072 * 6 + 3 vertices, no longer a whole
        // number of quads. It redraws part of pixel (0, 0) in the same opaque colour, so the
        // expected picture does not change.
        if (c.form == Form::TriangleListWithOneTriangleMore) {
            for (std::size_t k = 0; k < 3; ++k) list.push_back(list[k]);
        }
        if (c.form == Form::Quads) {
            renderer->submit_2d_quads(quads.data(), static_cast<std::int32_t>(quads.size()), texture);
        } else if (c.form != Form::Fans) {
            renderer->submit_2d(detail::PrimitiveType::Triangles, list.data(), static_cast<std::int32_t>(list.size()),
                                texture);
        }
        const Image screen = read_screen();
        int wrong = 0;
        for (int y = 0; y < window_height; ++y) {
            for (int x = 0; x < window_width; ++x) {
                const std::array<int, 3> texel =
                    (x + y) % 2 == 0 ? std::array{64, 128, 192} : std::array{255, 255, 255};
                Rgba expected{0, 0, 0, 255};
                for (std::size_t i = 0; i < 3; ++i) {
                    // The clamp comes after the product, so a colour past 1 must reach the
                    // multiplication whole: with red at 2, the texel's 64 becomes 128, where a
                    // colour cut to 1 first would leave 64. The tint of 0.25 turns 192 into 48.
                    // Alpha stays 255, since every case has an alpha of 1.
                    expected[i] = std::min(255, static_cast<int>(texel[i] * c.colour[i] + 0.5f));
                }
                wrong += near_rgba(screen.at(x, y), expected) ? 0 : 1;
            }
        }
        EXPECT_EQ(wrong, 0) << c.what;
        std::string error;
        EXPECT_TRUE(renderer->end_frame(error)) << error;
    }
    renderer->destroy_texture(texture);
}

TEST_F(VulkanBatch2D, FansLoopsAndUnknownTypes) {
    begin_window_2d();
    ASSERT_TRUE(renderer->clear_frame(0, 0, 0, 1));
    const std::array<float, 4> white = {1, 1, 1, 1};
    // The segment between these points passes through (30, 20), the pixel probed below, so a line
    // drawn by mistake from any of the three calls that follow would be seen.
    const detail::Vertex2D two[2] = {vertex(0, 0, 0, 0, white), vertex(60, 40, 0, 0, white)};
    renderer->submit_2d(detail::PrimitiveType::TriangleFan, two, 2, 0); // below 3: nothing
    renderer->submit_2d(detail::PrimitiveType::LineLoop, two, 1, 0);    // below 2: nothing
    // A value outside the types used here must be ignored, and the frame must stay usable for the
    // loop drawn next.
    renderer->submit_2d(static_cast<detail::PrimitiveType>(9), two, 2, 0);
    EXPECT_TRUE(near_rgba(read_screen().at(30, 20), {0, 0, 0, 255}));
    // The corners sit on pixel centres, so the edges fill rows and columns 4 and 20. The left edge
    // exists only if the last vertex is joined back to the first, and the black pixel at (12, 12)
    // shows that the loop is not filled.
    const detail::Vertex2D loop[4] = {vertex(4.5f, 4.5f, 0, 0, white), vertex(20.5f, 4.5f, 0, 0, white),
                                      vertex(20.5f, 20.5f, 0, 0, white), vertex(4.5f, 20.5f, 0, 0, white)};
    renderer->submit_2d(detail::PrimitiveType::LineLoop, loop, 4, 0);
    const Image screen = read_screen();
    EXPECT_TRUE(near_rgba(screen.at(12, 4), {255, 255, 255, 255}));
    EXPECT_TRUE(near_rgba(screen.at(4, 12), {255, 255, 255, 255})) << "the closing edge";
    EXPECT_TRUE(near_rgba(screen.at(12, 12), {0, 0, 0, 255}));
    std::string error;
    EXPECT_TRUE(renderer->end_frame(error)) << error;
}

} // namespace
} // namespace ov::test
