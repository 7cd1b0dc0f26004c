// glTF nodes, skins and clips: poses from matrices and TRS keys, parents,
// joints, and clips sampled against values worked from the formulas.

#include "gltf_fixtures.h"
#include "model_test_support.h"

#include "models/gltf.h"
#include "models/load_model.h"

#include <glm/gtc/quaternion.hpp>

#include <cmath>

namespace {

using ov_test::GltfBuilder;
using ov_test::Json;

const std::vector<float> triangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};

void expect_near(const glm::vec3& a, const glm::vec3& b, const char* what) {
    // The tolerance is absolute and applies to each component, which suits the small numbers used
    // here.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-5f) << what << " component " << i;
}

// Builds nodes straight from a JSON list, with no file, buffers or meshes, so a test can hold
// malformed nodes and look at nothing but the result.
ov::Model nodes_of(const Json& nodes) {
    ov::Gltf gltf;
    gltf.document = {{"nodes", nodes}};
    ov::Model model;
    ov::build_gltf_nodes(model, gltf);
    return model;
}

TEST(GltfNodes, AMatrixGivesThePoseAndWinsOverTrsKeys) {
    // The numbers run column by column. The x, y and z columns have lengths 2, 3 and 4, and the
    // last column is the translation 1, 2, 3, which must win over the 9, 9, 9 beside it.
    const Json matrix = {-2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1};
    const ov::Model model = nodes_of(
        Json::array({{{"matrix", matrix}, {"translation", {9, 9, 9}}},
                     {{"matrix", Json::array({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0})}, {"translation", {5, 6, 7}}},
                     {{"matrix", {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}}}));
    const ov::ModelNode& node = model.nodes[0];
    EXPECT_TRUE(node.has_matrix);
    expect_near(node.translation, {1, 2, 3}, "translation");
    // Column lengths alone would give 2, 3, 4. The matrix mirrors, with determinant -24, and the
    // minus sign is expected on x, which leaves no rotation over.
    expect_near(node.scale, {-2, 3, 4}, "scale");
    // A quaternion and its negative are the same rotation, so w may be 1 or -1.
    EXPECT_NEAR(std::abs(node.rotation.w), 1.0f, 1e-6f);
    expect_near(node.rest_scale, {-2, 3, 4}, "rest scale");
    EXPECT_FALSE(model.nodes[1].has_matrix) << "a 12-number matrix is ignored";
    expect_near(model.nodes[1].translation, {5, 6, 7}, "TRS translation");
    // An exact comparison also rules out the NaN that dividing by a zero column length could bring
    // in.
    EXPECT_EQ(model.nodes[2].scale.x, 0.0f) << "a zero column gives scale 0";
}

TEST(GltfNodes, RotationsAreNormalisedInThePoseButNotInTheMatrix) {
    // A half turn about z at twice unit length, the identity at twice unit length, a zero
    // quaternion that has no direction to normalise, and a list one number short. The last three
    // must all give the identity.
    const ov::Model model = nodes_of(Json::array({{{"rotation", {0, 0, 2, 0}}},
                                                  {{"rotation", {0, 0, 0, 2}}},
                                                  {{"rotation", {0, 0, 0, 0}}},
                                                  {{"rotation", {0, 0, 1}}}}));
    EXPECT_NEAR(model.nodes[0].rotation.z, 1.0f, 1e-6f);
    EXPECT_NEAR(model.nodes[0].rotation.w, 0.0f, 1e-6f);
    // The glm constructor takes w first, while the JSON lists x, y, z, w.
    for (int i = 1; i < 4; ++i) EXPECT_EQ(model.nodes[i].rotation, glm::quat(1, 0, 0, 0)) << "node " << i;
    const glm::mat4 m = ov::node_matrix(Json{{"rotation", {0, 0, 2, 0}}});
    // With z = 2 the first two diagonal terms are 1 - 2 * 4 = -7. A normalised rotation would give
    // -1, so this shows the matrix uses the raw numbers.
    expect_near({m[0][0], m[1][1], m[2][2]}, {-7, -7, 1}, "unnormalised rotation diagonal");
    // A node that is not a JSON object counts as one without a transform.
    EXPECT_EQ(ov::node_matrix(Json(3)), glm::mat4(1.0f));
}

TEST(GltfNodes, TheFirstNodeListingAChildIsItsParent) {
    Json nodes = Json::array();
    for (int i = 0; i < 10; ++i) nodes.push_back(Json::object());
    // Node 1 lists a real child, itself, an index past the ten nodes and a negative one. Node 2
    // claims child 3 as well, but comes later and loses.
    nodes[1]["children"] = {3, 1, 99, -4};
    nodes[2]["children"] = {3};
    const ov::Model model = nodes_of(nodes);
    EXPECT_EQ(model.nodes[3].parent, 1);
    EXPECT_EQ(model.nodes[1].parent, -1) << "a node is not its own parent";
}

TEST(GltfSkins, BadJointsBecomeNodeZeroAndShortInverseBindsGiveIdentities) {
    GltfBuilder gltf;
    for (int i = 0; i < 10; ++i) gltf.doc["nodes"].push_back(Json::object());
    std::vector<float> two(32, 0.0f);
    for (int m = 0; m < 2; ++m)
        for (int i = 0; i < 4; ++i) two[m * 16 + i * 5] = 2.0f;
    const int ibm = gltf.add_floats(two, "MAT4");
    // The accessor holds two matrices. The first skin has three joints, so it must get identities
    // throughout, not two matrices and one identity. The second skin has two joints and uses them.
    gltf.doc["skins"] = Json::array({{{"joints", {2, -1, 50}}, {"inverseBindMatrices", ibm}, {"name", "s"}},
                                     {{"joints", {1, 2}}, {"inverseBindMatrices", ibm}}});
    ov::Gltf doc;
    doc.document = gltf.doc;
    // Stands in for the loader's buffer step: the accessors refer to buffer 0, so the builder's
    // bytes must be the first entry.
    doc.buffers.push_back(gltf.bin);
    ov::Model model;
    ov::build_gltf_nodes(model, doc);
    ov::load_gltf_skins(model, doc);
    ASSERT_EQ(model.skins.size(), 2u);
    EXPECT_EQ(model.skins[0].joints, (std::vector<int>{2, 0, 0}));
    ASSERT_EQ(model.skins[0].inverse_bind_matrices.size(), 3u);
    for (const glm::mat4& m : model.skins[0].inverse_bind_matrices) EXPECT_EQ(m, glm::mat4(1.0f));
    EXPECT_EQ(model.skins[1].inverse_bind_matrices[1], glm::mat4(2.0f));
}

// A document of one node with a triangle, plus an animation built per test.
class GltfClips : public ::testing::Test {
protected:
    // Gives the document node 0, which is the default target of channel.
    GltfClips() { gltf.add_triangle_node(triangle); }
    ov_test::ModelPtr load() {
        return loader([&] { return ov::load_model(gltf.write_embedded(dir.path(), "c.gltf")); });
    }
    // Returns an index within the animation being built, not within the document. The keys are
    // appended to the builder's buffer at once, but the sampler reaches the document only through
    // finish.
    int sampler(const std::vector<float>& times, const std::vector<float>& values, const std::string& type,
                const std::string& interpolation = "LINEAR") {
        samplers.push_back({{"input", gltf.add_floats(times, "SCALAR")},
                            {"output", gltf.add_floats(values, type)},
                            {"interpolation", interpolation}});
        return static_cast<int>(samplers.size() - 1);
    }
    void channel(int sampler_index, const std::string& path, int node = 0) {
        channels.push_back({{"sampler", sampler_index}, {"target", {{"node", node}, {"path", path}}}});
    }
    void finish(const Json& name = Json()) {
        Json animation = {{"samplers", samplers}, {"channels", channels}};
        if (!name.is_null()) animation["name"] = name;
        gltf.doc["animations"].push_back(animation);
        // Both lists start again so that the next animation's sampler indices count from 0.
        // Without this it would also repeat the earlier channels.
        samplers = Json::array();
        channels = Json::array();
    }
    GltfBuilder gltf;
    Json samplers = Json::array();
    Json channels = Json::array();
    ov_test::TempDir dir;
    ov_test::DeferredLoad loader;
};

TEST_F(GltfClips, UnusableChannelsLeaveNotesAndEmptyAnimationsAreDropped) {
    channel(sampler({0, 1}, {0, 0, 0, 1, 1, 1, 2, 2}, "VEC4"), "translation");
    // The type and the count of three keys are right; only the times are wrong, since they go back
    // from 1 to 0.5.
    channel(sampler({0, 1, 0.5f}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, "VEC4"), "rotation");
    channel(0, "weights");
    // Node 7 and, below, sampler 9 do not exist. Such channels are dropped without a note, so the
    // expected list has no entry for either.
    channel(0, "translation", 7);
    channel(9, "scale");
    finish();
    channel(sampler({0, 1.5f}, {0, 0, 0, 1, 1, 1}, "VEC3"), "scale");
    channel(sampler({0, 2}, {0, 0, 0, 1, 1, 1}, "VEC3"), "translation");
    // Two cubic keys need six values, a tangent on either side of each value, and only three are
    // given.
    channel(sampler({0, 1}, {0, 0, 0, 1, 1, 1, 2, 2, 2}, "VEC3", "CUBICSPLINE"), "translation");
    finish("Walk");
    const ov_test::ModelPtr model = load();
    ASSERT_TRUE(model) << ov::last_error();
    // The first animation has no name, so its notes call it "animation0".
    EXPECT_EQ(
        model->unsupported_animations,
        (std::vector<std::string>{"animation0: invalid translation channel", "animation0: invalid rotation channel",
                                  "animation0: weights", "Walk: invalid translation channel"}));
    // Every channel of the first animation was refused, so it leaves no clip. "Walk" stays
    // although one of its three channels was refused too.
    ASSERT_EQ(model->clips.size(), 1u);
    EXPECT_EQ(model->clips[0].name, "Walk");
    // The longest usable channel sets the duration: scale ends at 1.5 and translation at 2.
    EXPECT_FLOAT_EQ(model->clips[0].duration, 2.0f);
}

TEST_F(GltfClips, SampledPosesFollowTheInterpolationFormulas) {
    // The sine and cosine of 45 degrees, so the key 0, 0, s, s is a turn of 90 degrees about z.
    const float s = std::sqrt(0.5f);
    channel(sampler({0, 2}, {0, 0, 0, 2, 4, 6}, "VEC3"), "translation");
    channel(sampler({0, 1}, {0, 0, 0, 1, 0, 0, s, s}, "VEC4"), "rotation");
    channel(sampler({0, 1, 3}, {1, 1, 1, 2, 2, 2, 3, 3, 3}, "VEC3", "STEP"), "scale");
    finish("lin");
    // Cubic spline keys (in-tangent, value, out-tangent) at times 1 and 3.
    channel(sampler({1, 3}, {0, 0, 0, 1, 0, 0, 2, 0, 0, 5, 0, 0, 4, 0, 0, 0, 0, 0}, "VEC3", "CUBICSPLINE"),
            "translation");
    finish("cubic");
    const ov_test::ModelPtr model = load();
    ASSERT_TRUE(model) << ov::last_error();
    ASSERT_EQ(model->clips.size(), 2u);
    // Sampling writes the pose into the model's own nodes, so this one reference shows the result
    // of every call below.
    ov::ModelNode& node = model->nodes[0];

    ASSERT_TRUE(ov::sample_model_clip(model.get(), "lin", 0.5f, false, true));
    // Time 0.5 of 2 is a quarter of the way to 2, 4, 6.
    expect_near(node.translation, {0.5f, 1.0f, 1.5f}, "linear translation at 0.5");
    // Slerp from the identity to 90 degrees about z at u = 0.5: 45 degrees.
    const float half = std::sin(glm::radians(22.5f));
    EXPECT_NEAR(node.rotation.z, half, 1e-5f);
    EXPECT_NEAR(node.rotation.w, std::cos(glm::radians(22.5f)), 1e-5f);
    expect_near(node.scale, {1, 1, 1}, "step keeps the earlier key");
    ASSERT_TRUE(ov::sample_model_clip(model.get(), "lin", 2.5f, false, true));
    // The key at time 1 holds until time 3, although the other two channels have ended by 2.5.
    expect_near(node.scale, {2, 2, 2}, "step at 2.5");

    // u = 0.5, dt = 2: h00 = 0.5, h10 = 0.125, h01 = 0.5, h11 = -0.125.
    ASSERT_TRUE(ov::sample_model_clip(model.get(), "cubic", 2.0f, false, true));
    // The outgoing tangent 2 of the first key and the incoming tangent 5 of the second are both
    // scaled by the 2 seconds between them: 0.5 + 0.5 + 2 - 1.25 = 1.75.
    const float expected = 0.5f * 1 + 0.125f * 2 * 2 + 0.5f * 4 + (-0.125f) * 2 * 5;
    EXPECT_NEAR(node.translation.x, expected, 1e-5f);
    // Sampling must also refresh the transform of the part that hangs on the node, not just the
    // node.
    EXPECT_EQ(model->parts[0].transform, ov::node_world(*model, 0));
}

TEST_F(GltfClips, ASkinnedPartMovesWithItsJointAndTakesItsBoundsFromSkinning) {
    gltf.doc["nodes"][0]["skin"] = 0;
    gltf.doc["nodes"].push_back({{"translation", {0, 1, 0}}});
    // Joint numbers index the skin's joint list, so 0 means node 1 here, not node 0.
    const int joints = gltf.add_integers({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "VEC4", 5121);
    // Vertex 0 has weights that sum to 4 and must be scaled to 0.5 each, vertex 1 has none, and
    // vertex 2 has a single full weight.
    const int weights = gltf.add_floats({2, 2, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
    gltf.doc["meshes"][0]["primitives"][0]["attributes"]["JOINTS_0"] = joints;
    gltf.doc["meshes"][0]["primitives"][0]["attributes"]["WEIGHTS_0"] = weights;
    gltf.doc["skins"] = Json::array({{{"joints", {1}}}});
    channel(sampler({0, 1}, {0, 1, 0, 0, 3, 0}, "VEC3"), "translation", 1);
    finish();
    const ov_test::ModelPtr model = load();
    ASSERT_TRUE(model) << ov::last_error();
    ASSERT_EQ(model->skin_bindings.size(), 1u);
    const ov::ModelSkinBinding& binding = model->skin_bindings[0];
    EXPECT_EQ(binding.part, 0);
    // A skinned part is tied to no node, because its joints place the vertices.
    EXPECT_EQ(model->parts[0].node, -1);
    EXPECT_EQ(binding.weights[0], glm::vec4(0.5f, 0.5f, 0, 0));
    EXPECT_EQ(binding.weights[1], glm::vec4(0.0f)) << "all-zero weights stay zero";
    // Vertex 0 moves with the joint (weights sum to 1), vertex 1 keeps its bind pose.
    ASSERT_TRUE(model->parts[0].has_bounds);
    expect_near(model->parts[0].bounds_min, {0, 0, 0}, "skinned bounds min");
    // With the joint at y = 1, vertex 0 goes to 0, 1, 0 and vertex 2 to 0, 2, 0, while vertex 1
    // stays at 1, 0, 0. The box around them ends at 1, 2, 0.
    expect_near(model->parts[0].bounds_max, {1, 2, 0}, "skinned bounds max");
    ASSERT_TRUE(ov::sample_model_clip(model.get(), 0, 0.5f, false, true));
    // The clip moves the joint from y = 1 to y = 3, so halfway it stands at 2.
    expect_near(binding.skinned_vertices[0].position, {0, 2, 0}, "vertex 0 at joint y = 2");
    expect_near(binding.skinned_vertices[1].position, {1, 0, 0}, "vertex 1 unweighted");
}

} // namespace
