// The 2D batch: blending, batching, flush points, the clip scissor and the
// default 2D shader.

#include "gl_test_fixture.h"

#include "backends/gl/gl_quad_upload.h"
#include "backends/gl/gl_screen_target.h"
#include "core/batch_2d.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace ov::test {
namespace {

constexpr GLint64 vertex_bytes = sizeof(detail::Vertex2D);
// The stream buffer of compact quads, made once for the largest batch.
constexpr GLint64 compact_stream_bytes =
    detail::max_batch_vertices / detail::quad_list_vertices * detail::quad_vertices * sizeof(detail::CompactVertex2D);

// Vertices that are all different, so that six of them never make a quad and
// the batch counts them as they are.
void write_distinct(detail::Vertex2D* out, int count) {
    for (int i = 0; i < count; ++i) out[i] = vertex(0.5f + static_cast<float>(i % 64), 0.5f, 0, 0, {1, 1, 1, 1});
    for (int i = 64; i < count; i += 64) out[i].y = static_cast<float>(i / 64);
}

std::vector<detail::Vertex2D> points(int count) {
    std::vector<detail::Vertex2D> list(static_cast<std::size_t>(count));
    write_distinct(list.data(), count);
    return list;
}

TEST_F(GLRendererTest, EveryBlendModeCombinesAsItsFactorsSay) {
    struct Case {
        BlendMode mode;
        bool premultiplied;
        Rgba expected;
    };
    // Source (1, 0, 0, 0.2) over destination (0, 0, 1, 1).
    const Case cases[] = {
        {BlendMode::Alpha, false, {51, 0, 204, 214}},           {BlendMode::Alpha, true, {255, 0, 204, 255}},
        {BlendMode::Additive, false, {255, 0, 255, 255}},       {BlendMode::Multiply, false, {0, 0, 204, 255}},
        {BlendMode::Screen, false, {255, 0, 255, 255}},         {BlendMode::Premultiplied, false, {255, 0, 204, 255}},
        {static_cast<BlendMode>(99), false, {51, 0, 204, 214}},
    };
    for (const Case& c : cases) {
        const Target target = begin_cleared_target(4, 4, {0, 0, 1, 1});
        renderer->set_blend_mode(c.mode);
        renderer->set_premultiplied_alpha(c.premultiplied);
        submit_quad(quad(0, 0, 4, 4, {1, 0, 0, 0.2f}));
        end_target();
        EXPECT_TRUE(near_rgba(read_target(target.id, 4, 4).at(2, 2), c.expected))
            << "mode " << static_cast<int>(c.mode) << " premultiplied " << c.premultiplied;
        renderer->set_blend_mode(BlendMode::Alpha);
        renderer->set_premultiplied_alpha(false);
        renderer->destroy_render_target(target.texture, target.id);
    }
}

TEST_F(GLRendererTest, TexturedQuadShowsTheTopRowOfTheBitmapAtTheTop) {
    // 2 x 2: red, green / blue, white.
    const std::uint32_t texture =
        make_texture(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
    const Target target = begin_cleared_target(4, 4, {0, 0, 0, 1});
    submit_quad(quad(0, 0, 4, 4), texture);
    end_target();
    const Image image = read_target(target.id, 4, 4);
    EXPECT_TRUE(near_rgba(image.at(0, 0), {255, 0, 0, 255}, 0));
    EXPECT_TRUE(near_rgba(image.at(3, 0), {0, 255, 0, 255}, 0));
    EXPECT_TRUE(near_rgba(image.at(0, 3), {0, 0, 255, 255}, 0));
    EXPECT_TRUE(near_rgba(image.at(3, 3), {255, 255, 255, 255}, 0));
}

TEST_F(GLRendererTest, OneTextureAndListTypeMakeOneDraw) {
    ASSERT_TRUE(renderer->begin_2d(window_width, window_height));
    const std::uint32_t a = make_texture(1, 1, {255, 0, 0, 255});
    const std::uint32_t b = make_texture(1, 1, {0, 255, 0, 255});
    const auto six = points(6);

    // The front end sets the premultiplied switch and blend mode before every
    // submission; unchanged values must not split the draw.
    for (int i = 0; i < 3; ++i) {
        renderer->set_premultiplied_alpha(false);
        renderer->set_blend_mode(BlendMode::Alpha);
        ASSERT_TRUE(renderer->begin_2d(window_width, window_height));
        renderer->submit_2d(detail::PrimitiveType::Triangles, six.data(), 6, a);
    }
    renderer->flush_2d();
    EXPECT_EQ(bound_buffer_size(GL_ARRAY_BUFFER), 18 * vertex_bytes);

    // A texture change draws what was queued with the old one.
    renderer->submit_2d(detail::PrimitiveType::Triangles, six.data(), 3, a);
    renderer->submit_2d(detail::PrimitiveType::Triangles, six.data(), 3, b);
    EXPECT_EQ(bound_buffer_size(GL_ARRAY_BUFFER), 3 * vertex_bytes);
    // So does a real change of the premultiplied switch.
    renderer->submit_2d(detail::PrimitiveType::Triangles, six.data(), 6, b);
    renderer->set_premultiplied_alpha(true);
    EXPECT_EQ(bound_buffer_size(GL_ARRAY_BUFFER), 9 * vertex_bytes);
}

TEST_F(GLRendererTest, DecomposedListsAddTheirVerticesOrNothing) {
    ASSERT_TRUE(renderer->begin_2d(window_width, window_height));
    const auto five = points(5);
    renderer->submit_2d(detail::PrimitiveType::Triangles, five.data(), 3, 0);
    renderer->submit_2d(detail::PrimitiveType::TriangleFan, five.data(), 5, 0); // 9 more
    renderer->submit_2d(detail::PrimitiveType::TriangleFan, five.data(), 2, 0); // nothing, no flush
    renderer->submit_2d(detail::PrimitiveType::LineLoop, five.data(), 1, 0);    // nothing, no flush
    renderer->flush_2d();
    EXPECT_EQ(bound_buffer_size(GL_ARRAY_BUFFER), 12 * vertex_bytes);

    renderer->submit_2d(detail::PrimitiveType::LineLoop, five.data(), 3, 0);
    renderer->flush_2d();
    EXPECT_EQ(bound_buffer_size(GL_ARRAY_BUFFER), 6 * vertex_bytes);
}

TEST_F(GLRendererTest, ABatchFlushesBeforeItWouldPass65536Vertices) {
    ASSERT_TRUE(renderer->begin_2d(window_width, window_height));
    const auto many = points(65530);
    const auto seven = points(7);
    renderer->submit_2d(detail::PrimitiveType::Points, many.data(), 65530, 0);
    renderer->submit_2d(detail::PrimitiveType::Points, seven.data(), 6, 0);
    renderer->flush_2d();
    EXPECT_EQ(bound_buffer_size(GL_ARRAY_BUFFER), 65536 * vertex_bytes);

    renderer->submit_2d(detail::PrimitiveType::Points, many.data(), 65530, 0);
    renderer->submit_2d(detail::PrimitiveType::Points, seven.data(), 7, 0);
    EXPECT_EQ(bound_buffer_size(GL_ARRAY_BUFFER), 65530 * vertex_bytes);
    renderer->flush_2d();
    EXPECT_EQ(bound_buffer_size(GL_ARRAY_BUFFER), 7 * vertex_bytes);

    // One submission beyond the limit goes out whole.
    const auto huge = points(70000);
    renderer->submit_2d(detail::PrimitiveType::Points, huge.data(), 70000, 0);
    renderer->flush_2d();
    EXPECT_EQ(bound_buffer_size(GL_ARRAY_BUFFER), 70000 * vertex_bytes);
}

// A quad submission that adds no quad, or one too long for its triangle
// list's vertex count, leaves the batch as it was and reads none of its quads.
TEST_F(GLRendererTest, QuadSubmissionsOfNoQuadOrTooManyToCountAddNothing) {
    ASSERT_TRUE(renderer->begin_2d(window_width, window_height));
    const auto six = points(6);
    renderer->submit_2d(detail::PrimitiveType::Triangles, six.data(), 6, 0);
    const std::vector<detail::Quad2D> quads(3);
    renderer->submit_2d_quads(quads.data(), 0, 0);
    renderer->submit_2d_quads(quads.data(), -1, 0);
    renderer->submit_2d_quads(nullptr, 3, 0);
    renderer->submit_2d_quads(quads.data(), detail::max_quads_per_submission + 1, 0);
    renderer->flush_2d();
    EXPECT_EQ(bound_buffer_size(GL_ARRAY_BUFFER), 6 * vertex_bytes);
}

TEST_F(GLRendererTest, RoomAppendedInTheBatchFollowsTheSubmitRules) {
    ASSERT_TRUE(renderer->begin_2d(window_width, window_height));
    const std::uint32_t a = make_texture(1, 1, {255, 0, 0, 255});
    const std::uint32_t b = make_texture(1, 1, {0, 255, 0, 255});
    const auto six = points(6);
    const auto fill = [](detail::Vertex2D* room, int count) {
        ASSERT_NE(room, nullptr);
        write_distinct(room, count);
    };
    EXPECT_EQ(renderer->append_2d_triangles(0, a), nullptr);

    // Joins submitted triangles of the same texture: one draw.
    renderer->submit_2d(detail::PrimitiveType::Triangles, six.data(), 6, a);
    fill(renderer->append_2d_triangles(6, a), 6);
    renderer->flush_2d();
    EXPECT_EQ(bound_buffer_size(GL_ARRAY_BUFFER), 12 * vertex_bytes);

    // Another texture, or another list type, draws the queue first.
    fill(renderer->append_2d_triangles(6, a), 6);
    fill(renderer->append_2d_triangles(3, b), 3);
    EXPECT_EQ(bound_buffer_size(GL_ARRAY_BUFFER), 6 * vertex_bytes);
    renderer->submit_2d(detail::PrimitiveType::Points, six.data(), 6, b);
    EXPECT_EQ(bound_buffer_size(GL_ARRAY_BUFFER), 3 * vertex_bytes);
    renderer->flush_2d();

    // Room that would pass 65,536 vertices draws the queue first.
    fill(renderer->append_2d_triangles(65529, a), 65529);
    fill(renderer->append_2d_triangles(9, a), 9);
    EXPECT_EQ(bound_buffer_size(GL_ARRAY_BUFFER), 65529 * vertex_bytes);
    renderer->flush_2d();
    EXPECT_EQ(bound_buffer_size(GL_ARRAY_BUFFER), 9 * vertex_bytes);
}

TEST_F(GLRendererTest, ChangingOrDestroyingAQueuedTextureDrawsTheQueueFirst) {
    const std::uint32_t texture = make_texture(1, 1, {255, 0, 0, 255});
    const Target target = begin_cleared_target(4, 4, {0, 0, 0, 1});
    submit_quad(quad(0, 0, 2, 4), texture);
    const std::vector<std::uint8_t> green = {0, 255, 0, 255};
    ASSERT_TRUE(renderer->upload_texture(texture, 1, 1, green.data()));
    submit_quad(quad(2, 0, 4, 4), texture);
    renderer->destroy_texture(texture);
    end_target();
    const Image image = read_target(target.id, 4, 4);
    EXPECT_TRUE(near_rgba(image.at(0, 0), {255, 0, 0, 255}, 0));
    EXPECT_TRUE(near_rgba(image.at(3, 0), {0, 255, 0, 255}, 0));
}

TEST_F(GLRendererTest, ClipScalesToTheViewportAndNeverGoesNegative) {
    // A 64 x 32 target drawn as a 32 x 16 virtual screen: every virtual pixel
    // is two real ones.
    const Target target = begin_cleared_target(64, 32, {0, 0, 0, 1});
    ASSERT_TRUE(renderer->begin_2d(32, 16));
    renderer->set_clip_rect_2d({true, 5, 2, 10, 4});
    submit_quad(quad(0, 0, 32, 16, {1, 0, 0, 1}));
    renderer->flush_2d();
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[0], 10);
    EXPECT_EQ(box[1], 32 - 12);
    EXPECT_EQ(box[2], 20);
    EXPECT_EQ(box[3], 8);

    // Wholly outside: an empty scissor, nothing drawn.
    renderer->set_clip_rect_2d({true, 100, 100, 10, 10});
    submit_quad(quad(0, 0, 32, 16, {0, 1, 0, 1}));
    renderer->flush_2d();
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[2], 0);
    EXPECT_EQ(box[3], 0);
    // Absurd sizes saturate instead of overflowing.
    renderer->set_clip_rect_2d({true, -1e30f, -1e30f, 3e30f, 3e30f});
    submit_quad(quad(0, 0, 1, 1, {1, 1, 1, 1}));
    renderer->flush_2d();
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(box[2], 64);
    EXPECT_EQ(box[3], 32);
    renderer->set_clip_rect_2d({true, 5, 2, 10, 4});

    end_target();
    const Image image = read_target(target.id, 64, 32);
    EXPECT_TRUE(near_rgba(image.at(10, 4), {255, 0, 0, 255}, 0));
    EXPECT_TRUE(near_rgba(image.at(29, 11), {255, 0, 0, 255}, 0));
    EXPECT_TRUE(near_rgba(image.at(9, 4), {0, 0, 0, 255}, 0));
    EXPECT_TRUE(near_rgba(image.at(30, 4), {0, 0, 0, 255}, 0));
    EXPECT_TRUE(near_rgba(image.at(10, 12), {0, 0, 0, 255}, 0));
}

TEST_F(GLRendererTest, ClearIgnoresTheClipAndLeavesItOn) {
    const Target target = begin_cleared_target(8, 8, {0, 0, 0, 1});
    renderer->set_clip_rect_2d({true, 0, 0, 2, 2});
    submit_quad(quad(0, 0, 8, 8, {1, 0, 0, 1}));
    renderer->flush_2d();
    glClearColor(0.1f, 0.2f, 0.3f, 0.4f);
    ASSERT_TRUE(renderer->clear_frame(0, 1, 0, 1));
    EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST), GL_TRUE);
    GLfloat colour[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
    EXPECT_FLOAT_EQ(colour[2], 0.3f);
    end_target();
    EXPECT_TRUE(near_rgba(read_target(target.id, 8, 8).at(7, 7), {0, 255, 0, 255}, 0));

    renderer->set_clip_rect_2d({});
    EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST), GL_FALSE);
}

TEST_F(GLRendererTest, Begin2DSkipsAllWorkWhileNothingChanges) {
    ASSERT_TRUE(renderer->begin_2d(320, 240));
    detail::ShaderSource vertex_source;
    vertex_source.text = "#version 430 core\nvoid main() { gl_Position = vec4(0); }\n";
    detail::ShaderSource fragment_source;
    fragment_source.text = "#version 430 core\nout vec4 c;\nvoid main() { c = vec4(1); }\n";
    std::uint32_t other = 0;
    std::string error;
    ASSERT_TRUE(renderer->create_shader(vertex_source, fragment_source, other, error)) << error;
    glUseProgram(other);
    ASSERT_TRUE(renderer->begin_2d(320, 240));
    EXPECT_EQ(gl_integer(GL_CURRENT_PROGRAM), static_cast<GLint>(other));
    ASSERT_TRUE(renderer->begin_2d(320, 200));
    EXPECT_NE(gl_integer(GL_CURRENT_PROGRAM), static_cast<GLint>(other));
    renderer->destroy_shader(other);
}

// Normal-map pass: the colour (cos * 0.5 + 0.5, sin * 0.5 + 0.5, mirror, -1)
// turns the texel's normal; 1 in the mirror slot means no mirror.
TEST_F(GLRendererTest, NormalMapPassTurnsAndMirrorsTheNormal) {
    const std::uint32_t normal = make_texture(1, 1, {200, 100, 255, 255});
    struct Case {
        std::array<float, 4> colour;
        Rgba expected;
    };
    const Case cases[] = {
        {{1, 0.5f, 1, -1}, {200, 100, 255, 255}}, // unturned
        {{0, 0.5f, 0, -1}, {55, 100, 255, 255}},  // mirrored left to right
        {{1, 0.5f, 0, -1}, {200, 155, 255, 255}}, // mirrored top to bottom
    };
    for (const Case& c : cases) {
        const Target target = begin_cleared_target(2, 2, {0.5f, 0.5f, 1, 0});
        submit_quad(quad(0, 0, 2, 2, c.colour), normal);
        end_target();
        EXPECT_TRUE(near_rgba(read_target(target.id, 2, 2).at(1, 1), c.expected, 2));
        renderer->destroy_render_target(target.texture, target.id);
    }
}

// The back end draws a batch without normal-pass vertices with a program that
// has no branch for them, and a batch holding any with the one that has: in
// one batch, a normal-pass quad beside a tinted one each shades its own way,
// and the tinted quad drawn on its own afterwards still shades as tinted.
TEST_F(GLRendererTest, NormalPassAndTintedVerticesShareABatch) {
    const std::uint32_t texel = make_texture(1, 1, {200, 100, 255, 255});
    const Target target = begin_cleared_target(4, 2, {0, 0, 0, 1});
    submit_quad(quad(0, 0, 2, 2, {1, 0.5f, 1, -1}), texel);
    submit_quad(quad(2, 0, 4, 2, {0.5f, 1, 1, 1}), texel);
    end_target();
    const Image mixed = read_target(target.id, 4, 2);
    EXPECT_TRUE(near_rgba(mixed.at(1, 1), {200, 100, 255, 255}, 2)) << "the normal, unturned";
    EXPECT_TRUE(near_rgba(mixed.at(3, 1), {100, 100, 255, 255}, 2)) << "texel times colour";
    renderer->destroy_render_target(target.texture, target.id);

    const Target tinted = begin_cleared_target(2, 2, {0, 0, 0, 1});
    submit_quad(quad(0, 0, 2, 2, {0.5f, 1, 1, 1}), texel);
    end_target();
    EXPECT_TRUE(near_rgba(read_target(tinted.id, 2, 2).at(1, 1), {100, 100, 255, 255}, 2));
    renderer->destroy_render_target(tinted.texture, tinted.id);
}

// A batch of opaque white vertices is drawn with the texel alone: the picture
// is the one a batch that also holds a tinted quad (drawn with texel times
// colour) gives for the white quad, blending included.
TEST_F(GLRendererTest, AllWhiteBatchShadesLikeTexelTimesWhite) {
    const std::uint32_t texel = make_texture(2, 1, {200, 100, 50, 128, 30, 240, 90, 255});
    const auto draw = [&](bool with_tinted_quad) {
        const Target target = begin_cleared_target(4, 2, {0, 0, 1, 1});
        submit_quad(quad(0, 0, 2, 2), texel);
        if (with_tinted_quad) submit_quad(quad(2, 0, 4, 2, {0.5f, 1, 1, 1}), texel);
        end_target();
        const Image image = read_target(target.id, 4, 2);
        renderer->destroy_render_target(target.texture, target.id);
        return image;
    };
    const Image white_only = draw(false);
    const Image mixed = draw(true);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{1, 1}}) {
        EXPECT_TRUE(near_rgba(white_only.at(x, y), mixed.at(x, y), 0)) << x << ", " << y;
    }
    EXPECT_TRUE(near_rgba(white_only.at(0, 0), {100, 50, 152, 192}, 1));
    EXPECT_TRUE(near_rgba(white_only.at(1, 0), {30, 240, 90, 255}, 0));
}

// A batch is drawn in several runs when it is long: every quad of a batch of
// two and a half runs (one pixel each, over an 80 x 64 target) lands.
TEST_F(GLRendererTest, ALongBatchDrawsEveryQuadOfItsRuns) {
    constexpr int width = 80, height = 64;
    const Target target = begin_cleared_target(width, height, {0, 0, 1, 1});
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            submit_quad(quad(static_cast<float>(x), static_cast<float>(y), x + 1.0f, y + 1.0f));
        }
    }
    end_target();
    const Image image = read_target(target.id, width, height);
    renderer->destroy_render_target(target.texture, target.id);
    int uncovered = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) uncovered += image.at(x, y) == Rgba{255, 255, 255, 255} ? 0 : 1;
    }
    EXPECT_EQ(uncovered, 0);
}

// Quads, as fans of four, as quads or as six triangle-list vertices (a, b, c)
// (a, c, d) each, reach the driver as four compact corners; other lists,
// colours outside 0..1 (the normal-map pass marks its vertices with a negative
// alpha) as the 32-byte vertices they are.
TEST_F(GLRendererTest, OnlyQuadsOfUnitColoursGoToTheDriverCompact) {
    enum class Form { Fans, Quads, TriangleList, NoQuads };
    struct Case {
        const char* what;
        std::array<float, 4> colour;
        Form form;
        GLint64 expected_bytes;
    };
    const Case cases[] = {
        {"white quads", {1, 1, 1, 1}, Form::Fans, compact_stream_bytes},
        {"tinted quads", {0.2f, 0.4f, 0.6f, 0.8f}, Form::Fans, compact_stream_bytes},
        {"normal-pass quads", {1, 1, 1, -1}, Form::Fans, 18 * vertex_bytes},
        {"over-bright quads", {1.5f, 1, 1, 1}, Form::Fans, 18 * vertex_bytes},
        {"tinted quads as quads", {0.2f, 0.4f, 0.6f, 0.8f}, Form::Quads, compact_stream_bytes},
        {"normal-pass quads as quads", {1, 1, 1, -1}, Form::Quads, 18 * vertex_bytes},
        {"tinted quads as triangles", {0.2f, 0.4f, 0.6f, 0.8f}, Form::TriangleList, compact_stream_bytes},
        {"triangles that are no quads", {1, 1, 1, 1}, Form::NoQuads, 18 * vertex_bytes},
    };
    const auto submit = [&](const Case& c) {
        std::vector<detail::Quad2D> quads;
        std::vector<detail::Vertex2D> triangles;
        for (int i = 0; i < 3; ++i) {
            const auto corners = quad(i * 2.0f, 0, i * 2.0f + 2, 2, c.colour);
            if (c.form == Form::Fans) submit_quad(corners);
            detail::Quad2D& q = quads.emplace_back();
            for (std::size_t k = 0; k < corners.size(); ++k) {
                q.corners[k] = {corners[k].x, corners[k].y, corners[k].u, corners[k].v};
            }
            std::tie(q.r, q.g, q.b, q.a) = std::tuple(c.colour[0], c.colour[1], c.colour[2], c.colour[3]);
            for (const std::size_t k : std::array<std::size_t, 6>{0, 1, 2, 0, 2, 3}) triangles.push_back(corners[k]);
        }
        if (c.form == Form::Quads) renderer->submit_2d_quads(quads.data(), 3, 0);
        if (c.form == Form::TriangleList)
            renderer->submit_2d(detail::PrimitiveType::Triangles, triangles.data(), 18, 0);
        if (c.form == Form::NoQuads) {
            const auto distinct = points(18);
            renderer->submit_2d(detail::PrimitiveType::Triangles, distinct.data(), 18, 0);
        }
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(renderer->begin_2d(window_width, window_height));
        submit(c);
        renderer->flush_2d();
        EXPECT_EQ(bound_buffer_size(GL_ARRAY_BUFFER), c.expected_bytes) << c.what;
    }
}

// Quads cut down to their covered texels draw the picture the whole quads
// would: the two texels in the tint, the rest as cleared, under linear
// filtering too; a quad over transparent texels alone changes nothing.
TEST_F(GLRendererTest, QuadsOfTransparentTexelsDrawOnlyWhatTheirCoveredTexelsDraw) {
    for (const detail::TextureFilter filter : {detail::TextureFilter::Nearest, detail::TextureFilter::Linear}) {
        const std::uint32_t texture = make_texture(8, 4, two_texels(), filter);
        const Target target = begin_cleared_target(12, 8, {0, 0, 1, 1});
        submit_quad(quad(1, 2, 9, 6, {1, 0.5f, 0, 1}), texture);
        auto empty = quad(9, 0, 11, 4, {1, 1, 1, 1});
        for (auto& v : empty) v.u *= 2 / 8.0f;
        submit_quad(empty, texture);
        end_target();
        const Image image = read_target(target.id, 12, 8);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 12; ++x) {
                const bool covered = (x == 3 && y == 3) || (x == 6 && y == 4);
                const Rgba expected = covered ? Rgba{255, 128, 0, 255} : Rgba{0, 0, 255, 255};
                EXPECT_TRUE(near_rgba(image.at(x, y), expected, 1)) << x << ", " << y;
            }
        }
        renderer->destroy_render_target(target.texture, target.id);
        renderer->destroy_texture(texture);
    }
}

// Quads of one texel to a pixel are drawn without the texture's linear
// filter (the same picture there); a stretched quad keeps it, drawn in one
// flush with such quads or in the flush after them.
TEST_F(GLRendererTest, StretchedQuadsStayLinearBesideAndAfterOneToOneQuads) {
    const std::uint32_t texture = make_texture(2, 1, {0, 0, 0, 255, 255, 255, 255, 255}, detail::TextureFilter::Linear);
    for (const bool flushed_between : {false, true}) {
        const Target target = begin_cleared_target(8, 4, {0, 0, 1, 1});
        submit_quad(quad(0, 0, 2, 1), texture);
        if (flushed_between) renderer->flush_2d();
        submit_quad(quad(0, 2, 8, 3), texture); // four pixels a texel
        end_target();
        const Image image = read_target(target.id, 8, 4);
        EXPECT_TRUE(near_rgba(image.at(0, 0), {0, 0, 0, 255}, 0)) << flushed_between;
        EXPECT_TRUE(near_rgba(image.at(1, 0), {255, 255, 255, 255}, 0)) << flushed_between;
        // Pixel centres 3.5 and 4.5 are texels 0.375 and 0.625 of the way
        // from the black texel's centre to the white one's.
        EXPECT_TRUE(near_rgba(image.at(3, 2), {96, 96, 96, 255}, 2)) << flushed_between;
        EXPECT_TRUE(near_rgba(image.at(4, 2), {159, 159, 159, 255}, 2)) << flushed_between;
        renderer->destroy_render_target(target.texture, target.id);
    }
    renderer->destroy_texture(texture);
}

// The screen is drawn offscreen (and copied to the window) in the frames after
// one that drew many quads on it, and into the window after one that drew
// few; either way the next frame's drawing and read-backs find it.
TEST_F(GLRendererTest, TheScreenIsOffscreenAfterFramesOfManyQuads) {
    const GLint offscreen = gl_integer(GL_DRAW_FRAMEBUFFER_BINDING);
    EXPECT_NE(offscreen, 0) << "a fresh screen";
    const auto frame = [&](std::size_t quads, const std::array<float, 4>& colour) {
        ASSERT_TRUE(renderer->clear_frame(0, 0, 0, 1));
        ASSERT_TRUE(renderer->begin_2d(window_width, window_height));
        std::vector<detail::Quad2D> batch(quads);
        for (detail::Quad2D& q : batch) {
            const auto corners = quad(0, 0, 2, 2, colour);
            for (std::size_t k = 0; k < corners.size(); ++k) {
                q.corners[k] = {corners[k].x, corners[k].y, corners[k].u, corners[k].v};
            }
            std::tie(q.r, q.g, q.b, q.a) = std::tuple(colour[0], colour[1], colour[2], colour[3]);
        }
        renderer->submit_2d_quads(batch.data(), static_cast<std::int32_t>(batch.size()), 0);
        renderer->flush_2d();
    };
    struct Case {
        std::size_t quads;
        GLint next_screen;
    };
    const Case cases[] = {{1, 0}, {detail::gl::offscreen_screen_quads, offscreen}, {3, 0}};
    for (const Case& c : cases) {
        frame(c.quads, {1, 0, 0, 1});
        renderer->present();
        EXPECT_EQ(gl_integer(GL_DRAW_FRAMEBUFFER_BINDING), c.next_screen) << c.quads;
        EXPECT_EQ(gl_integer(GL_READ_FRAMEBUFFER_BINDING), c.next_screen) << c.quads;
        frame(1, {0, 1, 0, 1});
        const Image image = read_target(0, window_width, window_height);
        EXPECT_EQ(image.at(1, 1), (Rgba{0, 255, 0, 255})) << c.quads;
        EXPECT_EQ(image.at(3, 3), (Rgba{0, 0, 0, 255})) << c.quads;
        renderer->present();
    }

    // The screen moves back to the window at a present made while a render
    // target is open: ending the target returns to the window, not to the
    // offscreen picture no present copies any more.
    frame(detail::gl::offscreen_screen_quads, {1, 0, 0, 1});
    renderer->present();
    ASSERT_EQ(gl_integer(GL_DRAW_FRAMEBUFFER_BINDING), offscreen);
    std::uint32_t texture = 0;
    std::uint32_t target = 0;
    ASSERT_TRUE(renderer->create_render_target(4, 4, texture, target));
    std::string error;
    ASSERT_TRUE(renderer->begin_render_target(target, 4, 4, error));
    renderer->present();
    ASSERT_TRUE(renderer->end_render_target(error));
    EXPECT_EQ(gl_integer(GL_DRAW_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(gl_integer(GL_READ_FRAMEBUFFER_BINDING), 0);
    renderer->destroy_render_target(texture, target);
}

// The offscreen screen reaches the window the right way up, whichever way the
// driver stores its rows: what is at the top left of the screen is at the top
// left of the window's back buffer after the copy.
TEST_F(GLRendererTest, TheOffscreenCopyKeepsTheTopRowAtTheTop) {
    const GLint screen = gl_integer(GL_DRAW_FRAMEBUFFER_BINDING);
    detail::gl::ScreenTarget offscreen;
    ASSERT_TRUE(offscreen.create(window_width, window_height));
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, window_height - 4, 8, 4);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    offscreen.copy_to_window();

    std::vector<std::uint8_t> rows(static_cast<std::size_t>(window_width) * window_height * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, window_width, window_height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    const auto red_at = [&](int x, int y_from_top) {
        return rows[(static_cast<std::size_t>(window_height - 1 - y_from_top) * window_width + x) * 4];
    };
    EXPECT_EQ(red_at(0, 0), 255);
    EXPECT_EQ(red_at(7, 3), 255);
    EXPECT_EQ(red_at(8, 0), 0);
    EXPECT_EQ(red_at(0, 4), 0);
    EXPECT_EQ(red_at(0, window_height - 1), 0);
    offscreen.destroy();
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(screen));
}

} // namespace
} // namespace ov::test
