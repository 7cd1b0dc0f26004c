// The bloom effect through the recording renderer: its parameters, its three
// programs, the two targets it makes once and reuses, and the ten passes of
// one apply with the uniforms, textures and blend switch each one sets.

#include "fx_test_support.h"

#include "draw2d/gl2d.h"
#include "scene3d/graphics_fx_bloom.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using fx_test::BitmapPtr;
using fx_test::RecordingFx;
using ov::test::RendererCall;

// Half of this size, at the default downsample of 2, gives the 480x360 targets and the blur's
// texel of 1/480 = 0.002083 by 1/360 = 0.002778 that the tests below expect.
constexpr int screen_w = 960;
constexpr int screen_h = 720;

// Runs a bloom against the recording renderer and turns the logged calls into readable lines. A
// test that wants those lines calls apply(), then name_targets(), then script(), because script()
// looks ids up with at() and throws on one that has no role yet.
class BloomRecording : public RecordingFx {
protected:
    void SetUp() override { start(ov::GraphicsBackend::OpenGL); }

    // The renderer has to be open before the source and the programs can be made. Program names
    // are taken from the log before it is cleared, so a test starts with an empty log but can
    // still tell the programs apart.
    void start(ov::GraphicsBackend backend) {
        open(screen_w, screen_h, backend);
        source.reset(ov::create_render_target(screen_w, screen_h));
        ASSERT_TRUE(source);
        ASSERT_TRUE(bloom.initialise()) << bloom.error();
        // The last id of a create_shader call is the new program's id and its text is the
        // program's name. Later uniform calls carry the id alone, so this map is what names them.
        for (const RendererCall* call : log().named("create_shader")) programs[call->ids.back()] = call->text;
        log().clear();
    }

    // Textures and targets by role: "src", then "A" and "B" for the bloom's
    // first and second target, in the order they were created.
    void name_targets() {
        // The source was created before start() cleared the log, so it does not show up among the
        // logged targets and needs its role given here.
        textures[source->texture] = "src";
        const char* roles[] = {"A", "B"};
        int next = 0;
        for (const RendererCall* call : log().named("create_render_target")) {
            // Only the first two targets get a role. Were the effect to bind or draw from a third,
            // the lookup in script() would throw instead of passing unnoticed.
            if (next < 2) {
                // A create_render_target call logs width, height, texture id and target id in that
                // order. Draws refer to the texture and begin_render_target to the target, hence
                // two maps.
                textures[call->ids[2]] = roles[next];
                targets[call->ids[3]] = roles[next];
                ++next;
            }
        }
    }

    static std::string number(float value) {
        char text[32];
        // Four significant digits hide float rounding, so a computed intensity prints as 0.108 and
        // 1/480 as 0.002083, and the expected lines can be plain text.
        std::snprintf(text, sizeof text, "%.4g", static_cast<double>(value));
        return text;
    }

    // Names a projection by rebuilding the matrix for the two sizes one apply uses, the halved
    // target and the full screen. The comparison is exact, which works because the expected values
    // come from gl2d_ortho_matrix too. Any other size gives a text that matches no expected line.
    std::string ortho_name(const std::vector<float>& values) const {
        for (const auto& [w, h] : {std::pair{480, 360}, std::pair{screen_w, screen_h}}) {
            float expected[ov::detail::ortho_matrix_floats];
            ov::detail::gl2d_ortho_matrix(w, h, expected);
            if (values == std::vector<float>(expected, expected + ov::detail::ortho_matrix_floats)) {
                return "ortho " + std::to_string(w) + "x" + std::to_string(h);
            }
        }
        return "unexpected matrix";
    }

    // One line per call that matters to the effect, with ids by role.
    std::vector<std::string> script() const {
        std::vector<std::string> lines;
        for (const RendererCall& call : recording.log->calls) {
            // Built on demand, since ids[0] is a program id only in the uniform calls; in the
            // other calls it means something else and the lookup could throw.
            const auto program = [&] { return programs.at(call.ids[0]) + " " + call.text + " "; };
            if (call.name == "begin_render_target") {
                lines.push_back("begin " + targets.at(call.ids[0]));
            } else if (call.name == "end_render_target") {
                lines.push_back("end");
            } else if (call.name == "clear_frame") {
                lines.push_back("clear " + number(call.values[0]) + "," + number(call.values[1]) + "," +
                                number(call.values[2]) + "," + number(call.values[3]));
            } else if (call.name == "set_shader_int") {
                lines.push_back(program() + std::to_string(call.ids[1]));
            } else if (call.name == "set_shader_float") {
                lines.push_back(program() + number(call.values[0]));
            } else if (call.name == "set_shader_float2") {
                lines.push_back(program() + number(call.values[0]) + "," + number(call.values[1]));
            } else if (call.name == "set_shader_mat4") {
                lines.push_back(program() + ortho_name(call.values));
            } else if (call.name == "set_premultiplied_alpha") {
                lines.push_back(call.ids[0] ? "premultiplied on" : "premultiplied off");
            } else if (call.name == "submit_2d") {
                // The third id of a submit is the texture being drawn, so the line shows what a
                // pass reads; the preceding "begin" line shows where it writes.
                lines.push_back("draw " + textures.at(call.ids[2]));
            } else if (call.name == "bind_texture_unit") {
                // Here the first id is the texture unit and the second the texture, so binding the
                // glow to unit 1 reads "unit 1 A".
                lines.push_back("unit " + std::to_string(call.ids[0]) + " " + textures.at(call.ids[1]));
            } else if (call.name == "stop_shader" || call.name == "use_shader" || call.name == "begin_2d" ||
                       call.name == "begin_shader_2d") {
                // These go in by bare name so that an extra one breaks the comparison: the
                // expected script of one apply holds a single stop_shader at its end and none of
                // the other three. Calls not listed in this chain are dropped.
                lines.push_back(call.name);
            }
        }
        return lines;
    }

    std::vector<const RendererCall*> submits() const { return recording.log->named("submit_2d"); }

    ov::Bloom bloom;
    BitmapPtr source;
    // Filled once by start(); programs loaded later in a test are not added.
    std::map<std::uint64_t, std::string> programs; // program id -> its name
    std::map<std::uint64_t, std::string> textures;
    std::map<std::uint64_t, std::string> targets;
};

// The expected lines of one blur pass. The first pass of a pair sets all uniforms; the second,
// with all_uniforms false, expects just the new direction, as the program keeps its other values
// between draws. The radius 0.675 is the default 1.5 times 0.45.
std::vector<std::string> blur_pass(const char* into, const char* from, bool all_uniforms, const char* direction) {
    std::vector<std::string> lines = {std::string("begin ") + into, "clear 0,0,0,0"};
    if (all_uniforms) {
        lines.insert(lines.end(),
                     {"bloom-blur source 0", "bloom-blur premultipliedSource 1", "bloom-blur premultipliedOutput 1",
                      "bloom-blur opacity 1", "bloom-blur texel 0.002083,0.002778", "bloom-blur radius 0.675"});
    }
    lines.push_back(std::string("bloom-blur direction ") + direction);
    // The projection comes after the direction, so it cannot be part of the block above; the
    // comparison in the test is sensitive to order.
    if (all_uniforms) lines.push_back("bloom-blur uProjection ortho 480x360");
    lines.insert(lines.end(), {"premultiplied on", std::string("draw ") + from, "end"});
    return lines;
}

TEST(BloomParameters, SettersKeepTheirRanges) {
    ov::Bloom bloom;
    EXPECT_FLOAT_EQ(bloom.threshold(), 0.7f);
    EXPECT_FLOAT_EQ(bloom.intensity(), 0.9f);
    EXPECT_FLOAT_EQ(bloom.radius(), 1.5f);
    EXPECT_EQ(bloom.downsample(), 2);

    // The threshold is held within 0 to 1: 1.5 is stored as 1 and -0.2 as 0, while values inside
    // the range, its upper end included, are kept.
    const std::pair<float, float> thresholds[] = {{1.5f, 1.0f}, {-0.2f, 0.0f}, {0.3f, 0.3f}, {1.0f, 1.0f}};
    for (const auto& [given, stored] : thresholds) {
        bloom.set_threshold(given);
        EXPECT_FLOAT_EQ(bloom.threshold(), stored) << given;
    }
    // Intensity and radius share one rule, a floor of zero; 2.5 passes through, so they are not
    // capped at 1 like the threshold.
    const std::pair<float, float> amounts[] = {{-1.0f, 0.0f}, {0.0f, 0.0f}, {2.5f, 2.5f}};
    for (const auto& [given, stored] : amounts) {
        bloom.set_intensity(given);
        bloom.set_radius(given);
        EXPECT_FLOAT_EQ(bloom.intensity(), stored) << given;
        EXPECT_FLOAT_EQ(bloom.radius(), stored) << given;
    }
    // The downsample divides the drawing size, so it is raised to at least 1: both 0 and -3 become
    // 1.
    const std::pair<int, int> downsamples[] = {{0, 1}, {-3, 1}, {1, 1}, {4, 4}};
    for (const auto& [given, stored] : downsamples) {
        bloom.set_downsample(given);
        EXPECT_EQ(bloom.downsample(), stored) << given;
    }
}

TEST(BloomWithoutDisplay, InitialiseFailsWithTheFirstProgramsMessage) {
    ov::Bloom bloom;
    EXPECT_FALSE(bloom.initialise());
    EXPECT_FALSE(bloom.is_valid());
    EXPECT_EQ(bloom.error(), "No active renderer is available for shader creation.");
    // After a failed initialise, apply() must return without touching a renderer. There is nothing
    // to compare; the test passes by getting through the call.
    BitmapPtr image(ov::create_bitmap(4, 4));
    bloom.apply(image.get(), 0, 0, 4, 4);
}

TEST_F(BloomRecording, InitialiseLoadsThreeNamedProgramsOnlyOnce) {
    EXPECT_TRUE(bloom.is_valid());
    EXPECT_TRUE(bloom.error().empty());
    std::vector<std::string> names;
    // The map is walked in id order, so this matches the loading order as long as later programs
    // get larger ids.
    for (const auto& [id, name] : programs) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"bloom-bright", "bloom-blur", "bloom-composite"}));

    EXPECT_TRUE(bloom.initialise());
    EXPECT_EQ(log().count("create_shader"), 0u) << "nothing is reloaded";

    bloom.shutdown();
    EXPECT_EQ(log().count("destroy_shader"), 3u);
    EXPECT_FALSE(bloom.is_valid());
    // With shutdown done, initialise() has to load again, and the first program now fails. The log
    // still runs from the end of start(), and the repeated initialise() added nothing, so the
    // count of 1 below belongs to this attempt.
    log().fail("create_shader", "compile failed");
    EXPECT_FALSE(bloom.initialise());
    EXPECT_EQ(bloom.error(), "compile failed");
    EXPECT_EQ(log().count("create_shader"), 1u) << "the first failure stops the loading";

    // A failure must not stick: once creation works again, the same object loads all three
    // programs.
    log().stop_failing("create_shader");
    log().clear();
    EXPECT_TRUE(bloom.initialise());
    EXPECT_EQ(log().count("create_shader"), 3u);
}

// The ten passes are one bright pass, four rounds of two blur passes, and one composite: 1 + 8 +
// 1.
TEST_F(BloomRecording, OneApplyIsTenPassesWithTheirUniformsAndTextures) {
    bloom.apply(source.get(), 0, 0, screen_w, screen_h);
    name_targets();
    ASSERT_EQ(log().count("create_render_target"), 2u);
    for (const RendererCall* call : log().named("create_render_target")) {
        EXPECT_EQ(call->ids[0], 480u);
        EXPECT_EQ(call->ids[1], 360u);
    }

    std::vector<std::string> expected = {"begin A",
                                         "clear 0,0,0,0",
                                         "bloom-bright source 0",
                                         "bloom-bright threshold 0.7",
                                         "bloom-bright uProjection ortho 480x360",
                                         "premultiplied off",
                                         "draw src",
                                         "end"};
    // Each round blurs across from A into B, then down from B back into A. The result therefore
    // ends in A, which is the texture the composite binds.
    for (int round = 0; round < 4; ++round) {
        for (const auto& line : blur_pass("B", "A", true, "1,0")) expected.push_back(line);
        for (const auto& line : blur_pass("A", "B", false, "0,1")) expected.push_back(line);
    }
    // The composite has no "begin" line because it draws straight into whatever the caller has
    // bound, with that surface's projection. Its intensity of 0.108 is the default 0.9 times 0.12.
    expected.insert(expected.end(), {"bloom-composite intensity 0.108", "unit 1 A", "bloom-composite bloomTex 1",
                                     "bloom-composite source 0", "bloom-composite uProjection ortho 960x720",
                                     "premultiplied on", "draw src", "stop_shader"});
    EXPECT_EQ(script(), expected);
    EXPECT_EQ(ov::screen_width(), screen_w) << "the render-target stack is back where it was";
}

// Quad corners as (x0, y0, x1, y1) and the v of the top edge.
void expect_quad(const RendererCall& call, float x0, float y0, float x1, float y1, float v_top) {
    // A failed ASSERT leaves this helper but not the calling test; it guards the indexing below.
    ASSERT_EQ(call.vertices.size(), 4u);
    EXPECT_EQ(call.ids[0], static_cast<std::uint64_t>(ov::detail::PrimitiveType::TriangleFan));
    const auto& v = call.vertices;
    EXPECT_FLOAT_EQ(v[0].x, x0);
    EXPECT_FLOAT_EQ(v[0].y, y0);
    EXPECT_FLOAT_EQ(v[2].x, x1);
    EXPECT_FLOAT_EQ(v[2].y, y1);
    EXPECT_FLOAT_EQ(v[0].u, 0.0f);
    EXPECT_FLOAT_EQ(v[1].u, 1.0f);
    EXPECT_FLOAT_EQ(v[0].v, v_top);
    EXPECT_FLOAT_EQ(v[1].v, v_top);
    // Corners run top left, top right, bottom right, bottom left, so the lower two take the
    // opposite v: a v_top of 1 means the picture is read flipped.
    EXPECT_FLOAT_EQ(v[2].v, 1.0f - v_top);
    EXPECT_FLOAT_EQ(v[3].v, 1.0f - v_top);
}

TEST_F(BloomRecording, OnOpenGlTheSourceIsReadBottomUpAndTheGlowScaled) {
    bloom.apply(source.get(), 30, 20, 500, 400);
    const auto quads = submits();
    ASSERT_EQ(quads.size(), 10u);
    // The 500x400 area is halved to 250x200. Passes into the bloom's own targets start at 0,0; the
    // position 30,20 matters just to the composite, which ends at 530,420. The blurs between them
    // read unflipped.
    expect_quad(*quads[0], 0, 0, 250, 200, 1.0f);
    for (std::size_t i = 1; i < 9; ++i) expect_quad(*quads[i], 0, 0, 250, 200, 0.0f);
    expect_quad(*quads[9], 30, 20, 530, 420, 1.0f);
}

TEST_F(BloomRecording, ASourceWithTopDownRowsIsDrawnUnflippedOverAGlowOfTheSameOrder) {
    BitmapPtr image(ov::create_bitmap(64, 64));
    bloom.apply(image.get(), 0, 0, 64, 64);
    const auto quads = submits();
    ASSERT_EQ(quads.size(), 10u);
    expect_quad(*quads[0], 0, 0, 32, 32, 1.0f); // into a bottom-up target: the glow keeps the source's order
    expect_quad(*quads[9], 0, 0, 64, 64, 0.0f);
}

class BloomOnVulkan : public BloomRecording {
protected:
    // Only the back end differs; the source, the bloom and the helpers come from the base fixture.
    void SetUp() override { start(ov::GraphicsBackend::Vulkan); }
};

TEST_F(BloomOnVulkan, TheStoredRadiusAndIntensityAreUsedAndNothingIsFlipped) {
    // A width and height of 0 stand for the whole drawing size, hence the 960x720 composite and
    // the 480x360 bright pass below.
    bloom.apply(source.get(), 0, 0, 0, 0);
    const auto radius = log().named("set_shader_float");
    std::map<std::string, float> floats;
    // Keyed by uniform name, a later call overwrites an earlier one, so the last value set is
    // checked. A uniform that was not set would read as 0 and fail.
    for (const RendererCall* call : radius) floats[call->text] = call->values[0];
    EXPECT_FLOAT_EQ(floats["radius"], 1.5f);
    EXPECT_FLOAT_EQ(floats["intensity"], 0.9f);
    const auto quads = submits();
    ASSERT_EQ(quads.size(), 10u);
    expect_quad(*quads[0], 0, 0, 480, 360, 0.0f);
    expect_quad(*quads[9], 0, 0, 960, 720, 0.0f);
}

// Direct3D 12 runs the bloom's GLSL programs as OpenGL does, so it takes
// OpenGL's fractions of the radius and intensity; its targets are top down,
// so nothing is flipped.
class BloomOnDirect3D12 : public BloomRecording {
protected:
    void SetUp() override { start(ov::GraphicsBackend::D3D12); }
};

TEST_F(BloomOnDirect3D12, TheProgramsTakeOpenGLsFractionsAndNothingIsFlipped) {
    // The stored defaults are still 1.5 and 0.9; what reaches the programs is 1.5 x 0.45 = 0.675
    // and 0.9 x 0.12 = 0.108.
    bloom.apply(source.get(), 0, 0, 0, 0);
    std::map<std::string, float> floats;
    for (const RendererCall* call : log().named("set_shader_float")) floats[call->text] = call->values[0];
    EXPECT_FLOAT_EQ(floats["radius"], 0.675f);
    EXPECT_FLOAT_EQ(floats["intensity"], 0.108f);
    const auto quads = submits();
    ASSERT_EQ(quads.size(), 10u);
    expect_quad(*quads[0], 0, 0, 480, 360, 0.0f);
    expect_quad(*quads[9], 0, 0, 960, 720, 0.0f);
}

TEST_F(BloomRecording, TargetsAreMadeOnceAndRemadeOnlyForANewSize) {
    const auto created = [&] { return log().count("create_render_target"); };
    const auto destroyed = [&] { return log().count("destroy_render_target"); };
    const auto last_size = [&] {
        const RendererCall* call = log().last("create_render_target");
        return std::pair{call->ids[0], call->ids[1]};
    };

    bloom.apply(source.get(), 0, 0, 0, 0); // the drawing size
    EXPECT_EQ(created(), 2u);
    EXPECT_EQ(last_size(), (std::pair<std::uint64_t, std::uint64_t>{480, 360}));
    bloom.apply(source.get(), 0, 0, screen_w, screen_h);
    // Integer division makes 961 / 2 = 480 and 721 / 2 = 360, so the existing targets still fit
    // and are kept.
    bloom.apply(source.get(), 0, 0, screen_w + 1, screen_h + 1); // the same downsampled size
    EXPECT_EQ(created(), 2u);
    EXPECT_EQ(destroyed(), 0u);

    // Each axis is worked out by itself. A size of zero or less falls back to the drawing size, so
    // 100x0 halved gives 50x360 and 0x90 over 3 gives 320x30. The result is at least 1: 3x1 halved
    // would be 1x0 and becomes 1x1.
    const struct {
        int width, height, downsample;
        std::uint64_t target_w, target_h;
    } cases[] = {{3, 1, 2, 1, 1}, {100, 0, 2, 50, 360}, {0, 90, 3, 320, 30}, {-5, -5, 1, 960, 720}};
    // Starts at the pair made above. Each case differs in target size from the one before it, so
    // it adds two creations and releases the previous two.
    std::size_t made = 2;
    for (const auto& c : cases) {
        bloom.set_downsample(c.downsample);
        bloom.apply(source.get(), 0, 0, c.width, c.height);
        made += 2;
        EXPECT_EQ(created(), made) << c.width << "x" << c.height;
        EXPECT_EQ(destroyed(), made - 2) << "both old targets go";
        EXPECT_EQ(last_size(), (std::pair{c.target_w, c.target_h})) << c.width << "x" << c.height;
    }

    bloom.shutdown();
    EXPECT_EQ(destroyed(), made);
}

TEST_F(BloomRecording, InsideARenderTargetTheCompositeUsesItsSize) {
    BitmapPtr canvas(ov::create_render_target(200, 100));
    ASSERT_TRUE(ov::begin_render_target(canvas.get()));
    // Clearing here drops the canvas's own creation and begin from the log, while its end is still
    // to come. That is why the last check expects one more end than begins.
    log().clear();
    bloom.apply(source.get(), 0, 0, 0, 0);
    ov::end_render_target();

    const RendererCall* target = log().last("create_render_target");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->ids[0], 100u);
    EXPECT_EQ(target->ids[1], 50u);
    float expected[ov::detail::ortho_matrix_floats];
    ov::detail::gl2d_ortho_matrix(200, 100, expected);
    // The last matrix set in an apply is the composite's, which must span the 200x100 canvas and
    // not the 960x720 screen.
    EXPECT_EQ(log().last("set_shader_mat4")->values,
              std::vector<float>(expected, expected + ov::detail::ortho_matrix_floats));
    EXPECT_EQ(log().count("begin_render_target"), log().count("end_render_target") - 1);
}

TEST_F(BloomRecording, NothingReachesTheRendererWithoutSomethingToDraw) {
    bloom.apply(nullptr, 0, 0, 10, 10);
    EXPECT_TRUE(log().calls.empty());

    // A bloom that was not initialised has no programs, so apply() must stop before making
    // targets.
    ov::Bloom empty;
    empty.apply(source.get(), 0, 0, 10, 10);
    EXPECT_TRUE(log().calls.empty());

    // Here the attempt to create a target may itself be logged, so the checks ask for no draw and
    // no bind instead of an empty log.
    log().fail("create_render_target");
    bloom.apply(source.get(), 0, 0, 10, 10);
    EXPECT_EQ(log().count("submit_2d"), 0u);
    EXPECT_EQ(log().count("begin_render_target"), 0u);
}

TEST_F(BloomRecording, ATargetThatCannotBeBoundEndsTheApplyBalanced) {
    // A begin that failed bound nothing, so a matching end would take away the caller's target.
    // The program must still be put down once, even though nothing was drawn.
    log().fail("begin_render_target");
    bloom.apply(source.get(), 0, 0, 0, 0);
    EXPECT_EQ(log().count("submit_2d"), 0u);
    EXPECT_EQ(log().count("end_render_target"), 0u) << "the caller's target stays bound";
    EXPECT_EQ(log().count("stop_shader"), 1u);
    EXPECT_EQ(ov::screen_width(), screen_w);
}

TEST_F(BloomRecording, MovesTakeTheProgramsAndTargetsAlong) {
    // A radius other than the default 1.5 shows that the settings travel with the move.
    bloom.set_radius(3.0f);
    bloom.apply(source.get(), 0, 0, 0, 0);
    log().clear();

    ov::Bloom moved(std::move(bloom));
    EXPECT_FALSE(bloom.is_valid());
    EXPECT_TRUE(moved.is_valid());
    EXPECT_FLOAT_EQ(moved.radius(), 3.0f);
    // The moved-from object must act like one not yet initialised: apply() does nothing and makes
    // no calls.
    bloom.apply(source.get(), 0, 0, 0, 0);
    EXPECT_TRUE(log().calls.empty());
    moved.apply(source.get(), 0, 0, 0, 0);
    EXPECT_EQ(log().count("create_render_target"), 0u) << "the targets came along";
    EXPECT_EQ(log().count("submit_2d"), 10u);

    log().clear();
    ov::Bloom other;
    ASSERT_TRUE(other.initialise());
    // This apply gives the destination two targets of its own, so the assignment below has both
    // programs and targets to release.
    other.apply(source.get(), 0, 0, 0, 0);
    log().clear();
    other = std::move(moved);
    EXPECT_EQ(log().count("destroy_shader"), 3u) << "its own programs go first";
    EXPECT_EQ(log().count("destroy_render_target"), 2u);
    EXPECT_FLOAT_EQ(other.radius(), 3.0f);
}

} // namespace
