// Clip lookup, sampling (step, linear, slerp, cubic spline), playback state,
// node matrices and the pose derived state, on models built by hand.

#include "models/model.h"

#include "core/error.h"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <functional>
#include <limits>

namespace ov_test {
namespace {

// Exercises clip lookup, sampling, playback and node matrices. Most tests start from moving_model,
// swap a channel or a field, and then take one of two routes. sample_model_clip poses the nodes
// for a given time, while play_model_clip followed by update_model_clip advances the clip_time
// kept in the model and poses from that. Results are read from the nodes' translation, rotation
// and scale, and from the transforms of parts bound to nodes. Stopping or resetting returns the
// nodes to their rest values.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// The values are one flat list: three floats per key for translation and scale, four for rotation.
// A cubic spline stores three such groups per key, so its list is three times as long. The channel
// always targets node 0.
ov::ModelChannel channel(int path, int interpolation, std::vector<float> times, std::vector<float> values) {
    ov::ModelChannel c;
    c.node = 0;
    c.path = path;
    c.interpolation = interpolation;
    c.times = std::move(times);
    c.values = std::move(values);
    return c;
}

// One node, one part bound to it, and a clip "move" of duration 2 moving x
// from 0 to 2.
ov::Model moving_model() {
    ov::Model model;
    model.nodes.emplace_back();
    model.parts.emplace_back();
    model.parts.back().node = 0;
    ov::ModelClip clip;
    clip.name = "move";
    clip.duration = 2.0f;
    // Two keys of three floats each, (0,0,0) at 0 and (2,0,0) at 2. Within the clip x equals the
    // time, so the tests can read the effective time straight from the position.
    clip.channels.push_back(
        channel(ov::model_path_translation, ov::model_interpolation_linear, {0.0f, 2.0f}, {0, 0, 0, 2, 0, 0}));
    model.clips.push_back(clip);
    return model;
}

// The last argument resets the pose first, so repeated calls on one model do not build on each
// other.
float sampled_x(ov::Model& model, float time, bool loop) {
    EXPECT_TRUE(ov::sample_model_clip(&model, 0, time, loop, true));
    return model.nodes[0].translation.x;
}

TEST(ModelClipSampling, TimesLoopOrClampAndNonFiniteTimesCountAsZero) {
    ov::Model model = moving_model();
    struct Case {
        float time;
        bool loop;
        float x;
    };
    // Since x equals the effective time, the last column shows how each time is mapped. Looping
    // takes -0.5 to 1.5 and 5 to 5 - 2 * 2 = 1; without looping, -1 and 9 stop at 0 and 2.
    const Case cases[] = {{-0.5f, true, 1.5f}, {5.0f, true, 1.0f}, {-1.0f, false, 0.0f}, {9.0f, false, 2.0f},
                          {nan, true, 0.0f},   {inf, false, 0.0f}, {-inf, true, 0.0f},   {0.5f, false, 0.5f}};
    for (const Case& c : cases)
        EXPECT_NEAR(sampled_x(model, c.time, c.loop), c.x, 1e-6f) << "time " << c.time << " loop " << c.loop;
}

TEST(ModelClipSampling, AZeroLengthLoopIsClamped) {
    ov::Model model = moving_model();
    // There is no length to wrap by, so 1.5 clamps to 0 even though looping is asked for. The key
    // at 2 is still in the channel but is never reached.
    model.clips[0].duration = 0.0f;
    EXPECT_EQ(sampled_x(model, 1.5f, true), 0.0f);
}

TEST(ModelClipSampling, SingleKeysAndEqualTimesJump) {
    ov::Model model = moving_model();
    model.clips[0].channels[0] = channel(ov::model_path_scale, ov::model_interpolation_linear, {1.0f}, {3, 4, 5});
    // Samples before, at and after the only key. The scale is compared once, after the last of
    // them.
    for (float t : {0.0f, 1.0f, 2.0f}) EXPECT_TRUE(ov::sample_model_clip(&model, 0, t, false, true));
    EXPECT_EQ(model.nodes[0].scale, glm::vec3(3, 4, 5));

    // Keys at 0, 1, 1, 2: the value jumps at t = 1 from the second key to the third.
    model.clips[0].channels[0] = channel(ov::model_path_translation, ov::model_interpolation_linear,
                                         {0.0f, 1.0f, 1.0f, 2.0f}, {0, 0, 0, 1, 0, 0, 5, 0, 0, 6, 0, 0});
    // Just before the jump the value still runs from the first key towards the second. At exactly
    // 1 the later of the two equal keys wins, and 1.5 lies halfway between 5 and 6. The span
    // between the equal keys has zero length, so nothing may be divided by it.
    EXPECT_NEAR(sampled_x(model, 0.999f, false), 0.999f, 1e-5f);
    EXPECT_EQ(sampled_x(model, 1.0f, false), 5.0f);
    EXPECT_NEAR(sampled_x(model, 1.5f, false), 5.5f, 1e-6f);
}

TEST(ModelClipSampling, StepHoldsThePreviousKey) {
    ov::Model model = moving_model();
    model.clips[0].channels[0].interpolation = ov::model_interpolation_step;
    // A step key holds right up to the next one, which takes over at exactly its own time.
    EXPECT_EQ(sampled_x(model, 1.99f, false), 0.0f);
    EXPECT_EQ(sampled_x(model, 2.0f, false), 2.0f);
}

// Returns x, y, z, w, the same order as the floats in a rotation key, whereas the glm::quat
// constructor takes w first.
glm::vec4 sampled_rotation(ov::Model& model, float time) {
    EXPECT_TRUE(ov::sample_model_clip(&model, 0, time, false, true));
    const glm::quat q = model.nodes[0].rotation;
    return {q.x, q.y, q.z, q.w};
}

// The keys sit at 0 and 2, so sampling at time 1 gives the halfway rotation.
ov::Model rotating_model(std::vector<float> values, int interpolation = ov::model_interpolation_linear) {
    ov::Model model = moving_model();
    model.clips[0].channels[0] = channel(ov::model_path_rotation, interpolation, {0.0f, 2.0f}, std::move(values));
    return model;
}

TEST(ModelClipSampling, RotationsTakeTheShortArcAndAreRenormalised) {
    // A quaternion stores half the angle, so the sine and cosine of 45 degrees describe a 90
    // degree turn. The 22.5 degree pair below likewise describes the 45 degree turn halfway there.
    const float s = std::sin(glm::radians(45.0f));
    const float c = std::cos(glm::radians(45.0f));
    struct Case {
        const char* what;
        std::vector<float> keys;
        float time;
        glm::vec4 expected;
    };
    const float s22 = std::sin(glm::radians(22.5f));
    const float c22 = std::cos(glm::radians(22.5f));
    // In the first row the dot product of the keys is about -0.707, so one key must change sign to
    // take the short way; halfway is then 45 degrees. In the second row both keys are the same
    // rotation with opposite signs, and a plain average would cancel to zero. All-zero keys have
    // no length to divide by and give the identity. The last row is sampled exactly on a key, so
    // normalising must not depend on blending.
    const Case cases[] = {
        {"identity to -(90 degrees about z)", {0, 0, 0, 1, -0.0f, -0.0f, -s, -c}, 1.0f, {0, 0, s22, c22}},
        {"q to -q stays q", {0, 0, s, c, 0, 0, -s, -c}, 1.0f, {0, 0, s, c}},
        {"zero keys give the identity", {0, 0, 0, 0, 0, 0, 0, 0}, 1.0f, {0, 0, 0, 1}},
        {"an unnormalised key is renormalised", {0, 0, 0, 2, 0, 0, 0, 2}, 0.0f, {0, 0, 0, 1}},
    };
    for (const Case& test : cases) {
        ov::Model model = rotating_model(test.keys);
        const glm::vec4 q = sampled_rotation(model, test.time);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], test.expected[i], 1e-5f) << test.what << " component " << i;
    }
}

TEST(ModelClipSampling, NearlyEqualRotationsBlendLinearlyAboveTheThreshold) {
    // Two keys whose dot product lies just above 1 - 2^-23 blend linearly;
    // just below it the sine form is used. Both give a unit quaternion close
    // to the halfway rotation.
    for (const float angle : {0.0001f, 0.01f}) {
        // The dot product of the keys is cos(half). For 0.0001 that is about 1 - 1.25e-9, above
        // the threshold; for 0.01 it is about 1 - 1.25e-5, below it. Halfway, the stored angle
        // halves again, hence sin(half / 2).
        const float half = angle / 2.0f;
        ov::Model model = rotating_model({0, 0, 0, 1, 0, 0, std::sin(half), std::cos(half)});
        const glm::vec4 q = sampled_rotation(model, 1.0f);
        EXPECT_NEAR(glm::length(q), 1.0f, 1e-6f);
        EXPECT_NEAR(q.z, std::sin(half / 2.0f), 1e-6f) << angle;
    }
}

TEST(ModelClipSampling, CubicSplineUsesValueGroupsAndScaledTangents) {
    // Keys at 0 and 2: (in, value, out) groups of 3 floats for translation.
    // p0 = 0, m0 = 1 (out-tangent of key 0); p1 = 2, m1 = 3 (in-tangent of key 1).
    ov::Model model = moving_model();
    // The two 9s are the in-tangent of the first key and the out-tangent of the last. Neither
    // belongs to the segment between the keys, so reading one by mistake would shift the result
    // visibly.
    model.clips[0].channels[0] = channel(ov::model_path_translation, ov::model_interpolation_cubic_spline, {0.0f, 2.0f},
                                         {9, 0, 0, 0, 0, 0, 1, 0, 0, /* key 1: */ 3, 0, 0, 2, 0, 0, 9, 0, 0});
    struct Case {
        float time;
        float x;
    };
    // u = t / 2, dt = 2: x = (2u^3 - 3u^2 + 1) 0 + (u^3 - 2u^2 + u) 2 * 1 + (3u^2 - 2u^3) 2 + (u^3 - u^2) 2 * 3
    const auto expected = [](float u) {
        return (u * u * u - 2 * u * u + u) * 2.0f + (3 * u * u - 2 * u * u * u) * 2.0f + (u * u * u - u * u) * 6.0f;
    };
    // At time 1, u is 0.5 and the terms are 0.125 * 2 + 0.5 * 2 - 0.125 * 6 = 0.5, where a linear
    // blend would give 1. At both ends the tangent terms vanish and the stored values 0 and 2 come
    // back.
    for (const Case& c : {Case{0.0f, 0.0f}, Case{0.5f, expected(0.25f)}, Case{1.0f, expected(0.5f)},
                          Case{1.5f, expected(0.75f)}, Case{2.0f, 2.0f}})
        EXPECT_NEAR(sampled_x(model, c.time, false), c.x, 1e-5f) << c.time;
}

TEST(ModelClipSampling, ResetDecidesWhetherUntouchedNodesKeepTheirPose) {
    ov::Model model = moving_model();
    model.nodes.emplace_back();
    // Only the current pose changes here; the rest translation stays at zero. The clip moves node
    // 0 alone, so this node shows whether the reset took place.
    model.nodes[1].translation = glm::vec3(7.0f);
    EXPECT_TRUE(ov::sample_model_clip(&model, 0, 1.0f, false, false));
    EXPECT_EQ(model.nodes[1].translation, glm::vec3(7.0f));
    EXPECT_TRUE(ov::sample_model_clip(&model, 0, 1.0f, false, true));
    EXPECT_EQ(model.nodes[1].translation, glm::vec3(0.0f));
}

TEST(ModelClipSampling, PartsBoundToNodesFollowThePose) {
    ov::Model model = moving_model();
    model.parts.emplace_back(); // bound to no node: keeps its transform
    model.parts[1].transform = glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
    EXPECT_TRUE(ov::sample_model_clip(&model, 0, 1.0f, false, true));
    // The node has no parent, so the part's transform is just the node's own translation at time
    // 1.
    EXPECT_EQ(model.parts[0].transform, glm::translate(glm::mat4(1.0f), glm::vec3(1, 0, 0)));
    EXPECT_EQ(model.parts[1].transform, glm::scale(glm::mat4(1.0f), glm::vec3(2.0f)));
}

TEST(ModelClipSampling, AnUnknownPathStillMarksTheNode) {
    ov::Model model = moving_model();
    model.clips[0].channels[0].path = 7;
    EXPECT_TRUE(ov::sample_model_clip(&model, 0, 1.0f, false, true));
    // The mark matters beyond this test: an animated node no longer uses its fixed matrix, as the
    // ModelNodes tests show.
    EXPECT_TRUE(model.nodes[0].animated);
    EXPECT_EQ(model.nodes[0].translation, glm::vec3(0.0f));
}

TEST(ModelClipSampling, ChannelsBreakingTheReadersPromiseAreSkipped) {
    ov::Model model = moving_model();
    model.clips[0].channels[0].values.resize(4); // two keys need six floats
    // Copied after the resize, so the second channel is too short as well as aimed at a node that
    // does not exist. Skipping both still counts as a successful sample, but leaves node 0
    // unmarked.
    model.clips[0].channels.push_back(model.clips[0].channels[0]);
    model.clips[0].channels[1].node = 5;
    EXPECT_TRUE(ov::sample_model_clip(&model, 0, 1.0f, false, true));
    EXPECT_FALSE(model.nodes[0].animated);
}

TEST(ModelClipLookup, NamesIndicesAndMessages) {
    ov::Model model = moving_model();
    // Both clips are now called "move". Lookup by name returns the first, and the second can be
    // told apart by its duration when asked for by index.
    model.clips.push_back(model.clips[0]);
    model.clips[1].duration = 5.0f;
    EXPECT_EQ(ov::find_model_clip(&model, "move"), 0);
    // Names are compared with regard to case.
    EXPECT_EQ(ov::find_model_clip(&model, "Move"), -1);
    EXPECT_EQ(ov::find_model_clip(nullptr, "move"), -1);
    EXPECT_EQ(ov::model_clip_duration(&model, 1), 5.0f);
    EXPECT_EQ(ov::model_clip_duration(&model, 2), 0.0f);
    EXPECT_EQ(ov::model_clip_duration(nullptr, 0), 0.0f);
    EXPECT_FALSE(ov::model_clip_playing(nullptr));

    struct Case {
        const char* what;
        std::function<bool()> call;
        const char* message;
    };
    // Lookups by name put the name in the message, while lookups by index do not include the
    // index. A null model reports the same message as an unknown clip.
    const Case cases[] = {
        {"index past the list", [&] { return ov::sample_model_clip(&model, 5, 0.0f, true, true); },
         "Unknown model clip"},
        {"negative index", [&] { return ov::sample_model_clip(&model, -1, 0.0f, true, true); }, "Unknown model clip"},
        {"null model by index", [&] { return ov::sample_model_clip(nullptr, 0, 0.0f, true, true); },
         "Unknown model clip"},
        {"unknown name", [&] { return ov::sample_model_clip(&model, "Walk", 0.0f, true, true); },
         "Unknown model clip: Walk"},
        {"null model by name", [&] { return ov::sample_model_clip(nullptr, "move", 0.0f, true, true); },
         "Unknown model clip: move"},
        {"play unknown", [&] { return ov::play_model_clip(&model, "Walk", true, 1.0f); }, "Unknown model clip: Walk"},
        {"play without model", [&] { return ov::play_model_clip(nullptr, "move", true, 1.0f); },
         "Unknown model clip: move"},
    };
    for (const Case& c : cases) {
        ov::clear_error();
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(ov::last_error(), c.message) << c.what;
    }
    // The failed play calls above must not have made a clip active.
    EXPECT_EQ(model.active_clip, -1);
    // These calls have nothing to compare; the test passes if each one accepts null and returns.
    ov::update_model_clip(nullptr, 1.0f);
    ov::reset_model_pose(nullptr);
    ov::stop_model_clip(nullptr);
    ov::destroy_model(nullptr);
}

TEST(ModelClipPlayback, ForwardsWithoutLoopStopsAtTheEndPose) {
    ov::Model model = moving_model();
    ASSERT_TRUE(ov::play_model_clip(&model, "move", false, 2.0f));
    EXPECT_TRUE(ov::model_clip_playing(&model));
    EXPECT_EQ(model.clip_time, 0.0f);
    // The step is multiplied by the speed: 0.25 * 2 = 0.5 seconds of clip time.
    ov::update_model_clip(&model, 0.25f);
    EXPECT_FLOAT_EQ(model.clip_time, 0.5f);
    EXPECT_FLOAT_EQ(model.nodes[0].translation.x, 0.5f);
    // 0.5 + 1 * 2 = 2.5 lies past the end, so the time is held at 2 and the clip becomes inactive.
    // The end pose stays, unlike after stop_model_clip, which goes back to the rest pose.
    ov::update_model_clip(&model, 1.0f);
    EXPECT_EQ(model.active_clip, -1);
    EXPECT_EQ(model.clip_time, 2.0f);
    EXPECT_EQ(model.nodes[0].translation.x, 2.0f);
}

TEST(ModelClipPlayback, BackwardsStartsAtTheEndAndStopsAtTimeZero) {
    ov::Model model = moving_model();
    ASSERT_TRUE(ov::play_model_clip(&model, "move", false, -1.0f));
    // A negative speed starts at the duration, and play poses the nodes at once, before any
    // update.
    EXPECT_EQ(model.clip_time, 2.0f);
    EXPECT_EQ(model.nodes[0].translation.x, 2.0f);
    // 2 - 2.1 is below zero, so the time is held at 0 and playback ends there.
    ov::update_model_clip(&model, 2.1f);
    EXPECT_EQ(model.active_clip, -1);
    EXPECT_EQ(model.clip_time, 0.0f);
    EXPECT_EQ(model.nodes[0].translation.x, 0.0f);
}

TEST(ModelClipPlayback, LoopsWrapAndSpeedZeroNeverEnds) {
    ov::Model model = moving_model();
    ASSERT_TRUE(ov::play_model_clip(&model, "move", true, 1.0f));
    // 5 wraps to 5 - 2 * 2 = 1, and the clip stays active.
    ov::update_model_clip(&model, 5.0f);
    EXPECT_FLOAT_EQ(model.clip_time, 1.0f);
    EXPECT_EQ(model.active_clip, 0);
    // Playing again restarts the clip, now from its end. 2 - 2.5 = -0.5, which wraps to 1.5.
    ASSERT_TRUE(ov::play_model_clip(&model, "move", true, -1.0f));
    ov::update_model_clip(&model, 2.5f);
    EXPECT_FLOAT_EQ(model.clip_time, 1.5f);

    // Even without looping, a clip at speed 0 must not count as having reached either end, however
    // large the step.
    ASSERT_TRUE(ov::play_model_clip(&model, "move", false, 0.0f));
    ov::update_model_clip(&model, 100.0f);
    EXPECT_EQ(model.active_clip, 0);
}

TEST(ModelClipPlayback, NonFiniteSpeedPlaysForwardsAtOne) {
    // The speed is replaced before the start time is chosen, so the clip begins at 0 as for any
    // forward speed.
    for (const float speed : {nan, inf}) {
        ov::Model model = moving_model();
        ASSERT_TRUE(ov::play_model_clip(&model, "move", false, speed));
        EXPECT_EQ(model.clip_speed, 1.0f);
        EXPECT_EQ(model.clip_time, 0.0f);
    }
}

TEST(ModelClipPlayback, NonFiniteStepsLeaveThePlaybackWhereItWas) {
    struct Case {
        bool loop;
        float speed;
        float dt;
    };
    // In the fourth case speed and step are both finite, but their product of 1e60 overflows a
    // float. Checking dt alone would let it through.
    for (const Case c : {Case{true, 1.0f, nan}, Case{true, 1.0f, inf}, Case{false, 1.0f, nan}, Case{true, 1e30f, 1e30f},
                         Case{true, -1.0f, -inf}}) {
        ov::Model model = moving_model();
        ASSERT_TRUE(ov::play_model_clip(&model, "move", c.loop, c.speed));
        // Moves the clip time half a second away from its start, so that a jump back to the start
        // would be noticed below. Dividing by the speed gives the same distance for 1e30: 0.5 /
        // 1e30 * 1e30 = 0.5.
        ov::update_model_clip(&model, c.speed < 0.0f ? 0.5f : 0.5f / c.speed);
        const float before = model.clip_time;
        ov::update_model_clip(&model, c.dt);
        EXPECT_EQ(model.clip_time, before) << "dt " << c.dt << ", speed " << c.speed;
        EXPECT_EQ(model.active_clip, 0);
        // A NaN stored in the clip time would survive every later addition, so an ordinary step
        // must still give a finite time.
        ov::update_model_clip(&model, c.speed < 0.0f ? 0.25f : 0.25f / c.speed);
        EXPECT_TRUE(std::isfinite(model.clip_time)) << "playback goes on";
    }
}

TEST(ModelClipPlayback, StopResetsToTheRestPose) {
    ov::Model model = moving_model();
    // Differs from both the clip's values and zero, so the checks below can only pass if stopping
    // copies the rest pose. The bound part must be refreshed in the same call.
    model.nodes[0].rest_translation = glm::vec3(0, 4, 0);
    ASSERT_TRUE(ov::play_model_clip(&model, "move", true, 1.0f));
    ov::update_model_clip(&model, 0.5f);
    ov::stop_model_clip(&model);
    EXPECT_FALSE(ov::model_clip_playing(&model));
    EXPECT_EQ(model.nodes[0].translation, glm::vec3(0, 4, 0));
    EXPECT_FALSE(model.nodes[0].animated);
    EXPECT_EQ(model.parts[0].transform, glm::translate(glm::mat4(1.0f), glm::vec3(0, 4, 0)));
}

TEST(ModelNodes, WorldMatricesWalkTheParentsAndEndOnCycles) {
    ov::Model model;
    model.nodes.resize(3);
    model.nodes[0].translation = glm::vec3(1, 0, 0);
    model.nodes[1].parent = 0;
    model.nodes[1].scale = glm::vec3(2.0f);
    model.nodes[2].parent = 1;
    model.nodes[2].translation = glm::vec3(0, 1, 0);
    // root * parent * node: (1,0,0) + 2 * (0,1,0)
    EXPECT_EQ(glm::vec3(ov::node_world(model, 2) * glm::vec4(0, 0, 0, 1)), glm::vec3(1, 2, 0));
    // Indices on either side of the list give the identity rather than an error.
    EXPECT_EQ(ov::node_world(model, 3), glm::mat4(1.0f));
    EXPECT_EQ(ov::node_world(model, -1), glm::mat4(1.0f));

    ov::Model cycle;
    cycle.nodes.resize(2);
    // Every node adds 1 to x, so the x of the result counts the matrices multiplied before the
    // walk gives up: 2 + 1 = 3.
    for (ov::ModelNode& node : cycle.nodes) node.translation = glm::vec3(1, 0, 0);
    cycle.nodes[0].parent = 1;
    cycle.nodes[1].parent = 0;
    EXPECT_EQ(glm::vec3(ov::node_world(cycle, 0)[3]), glm::vec3(3, 0, 0)); // node count + 1 matrices
}

TEST(ModelNodes, AFixedMatrixHoldsUntilAChannelAnimatesTheNode) {
    ov::Model model = moving_model();
    const glm::mat4 fixed = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 9));
    model.nodes[0].has_matrix = true;
    model.nodes[0].matrix = fixed;
    EXPECT_EQ(ov::node_world(model, 0), fixed);
    // Sampling marks the node as animated, so its matrix is built from translation, rotation and
    // scale. The 9 in z disappears completely instead of being combined with the clip's movement.
    EXPECT_TRUE(ov::sample_model_clip(&model, 0, 1.0f, false, true));
    EXPECT_EQ(ov::node_world(model, 0), glm::translate(glm::mat4(1.0f), glm::vec3(1, 0, 0)));
    // The reset clears the mark, which brings the fixed matrix back for the node and for the part
    // bound to it.
    ov::reset_model_pose(&model);
    EXPECT_EQ(ov::node_world(model, 0), fixed);
    EXPECT_EQ(model.parts[0].transform, fixed);
}

TEST(ModelRecord, NewRecordsHaveTheirDocumentedState) {
    const ov::Model model;
    EXPECT_EQ(model.active_clip, -1);
    EXPECT_EQ(model.clip_time, 0.0f);
    EXPECT_EQ(model.clip_speed, 1.0f);
    EXPECT_TRUE(model.clip_loop);
    const ov::ModelNode node;
    // glm::quat takes w first, so this is the identity rotation.
    EXPECT_EQ(node.rotation, glm::quat(1, 0, 0, 0));
    EXPECT_EQ(node.rest_scale, glm::vec3(1.0f));
    const ov::ModelPart part;
    EXPECT_EQ(part.material.colour, ov::Colour(255, 255, 255, 255));
    EXPECT_TRUE(part.material.lit);
    EXPECT_TRUE(part.material.fog);
    EXPECT_EQ(part.material.cull, 0);
    EXPECT_TRUE(part.visible);
    // A new part is bound to no node and keeps its own transform, which is why moving_model has to
    // set the node itself.
    EXPECT_EQ(part.node, -1);
    EXPECT_EQ(part.skin_binding, -1);
    // The framework's own material default is unchanged.
    EXPECT_FALSE(ov::Material{}.lit);
}

} // namespace
} // namespace ov_test
