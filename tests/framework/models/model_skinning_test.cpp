// CPU skinning through the recording renderer: blended positions, normals and
// tangents, the influences that are ignored, the bindings that are skipped,
// and one vertex upload per usable binding.

#include "models/model.h"

#include "core/display.h"
#include "core/error.h"
#include "recording_renderer.h"

#include <gtest/gtest.h>
#include <functional>
#include <glm/gtc/matrix_transform.hpp>

namespace ov_test {
namespace {

// Skins a four-vertex mesh on the CPU and reads the result back from the calls logged by a
// recording renderer. Setup builds a model with two joints and one binding whose vertices each
// exercise a different case: a moving joint, a turning joint, a joint outside the skin and no
// weight at all. Each test then alters the model, the mesh or the binding, runs the skinning and
// inspects the last upload or the number of uploads. The log is cleared at the end of setup, so
// those numbers leave out the mesh's creation.
class ModelSkinningTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ov::set_gfx_mode(1, 64, 64, 0, 0)) << ov::last_error();
        // Skinning starts from the mesh's CPU vertices, so they must be kept when this mesh is
        // created. The setting is global and is put back right afterwards so that it does not leak
        // into other tests.
        const bool retained = ov::mesh_cpu_data_retained();
        ov::set_mesh_cpu_data_retained(true);
        std::vector<ov::Vertex3D> vertices(4);
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            // Each vertex sits at x equal to its index, so a result shows which vertex it came
            // from. The tangent's w of -1 makes a lost handedness visible.
            vertices[i].position = glm::vec3(static_cast<float>(i), 0, 0);
            vertices[i].normal = glm::vec3(0, 0, 1);
            vertices[i].tangent = glm::vec4(1, 0, 0, -1);
            vertices[i].colour = glm::vec4(0.5f);
        }
        mesh = ov::create_mesh(vertices, {0, 1, 2, 1, 2, 3});
        ov::set_mesh_cpu_data_retained(retained);
        ASSERT_NE(mesh, nullptr) << ov::last_error();

        model = new ov::Model;
        model->meshes.push_back(mesh);
        model->parts.emplace_back();
        model->parts[0].mesh = mesh;
        model->nodes.resize(2);
        // Joint 0 lifts by 1 and joint 1 turns x onto y, so the two joints leave clearly different
        // results.
        model->nodes[0].translation = glm::vec3(0, 1, 0);
        model->nodes[1].rotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
        ov::ModelSkin skin;
        skin.joints = {0, 1};
        // Identity inverse bind matrices reduce each joint's matrix to its node's transform, which
        // keeps the expected positions easy to work out.
        skin.inverse_bind_matrices = {glm::mat4(1.0f), glm::mat4(1.0f)};
        model->skins.push_back(skin);
        ov::ModelSkinBinding binding;
        binding.part = 0;
        binding.skin = 0;
        // One row per vertex, paired with the weights below. Vertex 2 names joint 7 although the
        // skin has two joints, and vertex 3 names valid joints but has no weight.
        binding.joints = {{0, 0, 0, 0}, {1, 0, 0, 0}, {7, 0, 0, 0}, {0, 1, 0, 0}};
        binding.weights = {{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}};
        model->skin_bindings.push_back(binding);
        recording.log->clear();
    }

    void TearDown() override {
        // The model lists the mesh among its own, so this call covers both. It must come before
        // shutdown, while the renderer that holds the mesh is still up.
        ov::destroy_model(model);
        ov::shutdown();
    }

    // Gives the vertices of the latest upload, or an empty list when there was none. The cast must
    // name the exact type the renderer recorded, or it throws.
    std::vector<ov::Vertex3D> uploaded() const {
        const ov::test::RendererCall* call = recording.log->last("update_mesh_vertices");
        return call ? std::any_cast<std::vector<ov::Vertex3D>>(call->record) : std::vector<ov::Vertex3D>{};
    }

    // As a member, the recorder exists before SetUp opens the display and outlives the shutdown in
    // TearDown.
    ov::test::ScopedRecordingRenderer recording;
    ov::Mesh* mesh = nullptr;
    ov::Model* model = nullptr;
};

TEST_F(ModelSkinningTest, BlendsByJointMatricesAndKeepsUnweightedVertices) {
    ov::skin_model_parts(*model);
    ASSERT_EQ(recording.log->count("update_mesh_vertices"), 1u);
    const std::vector<ov::Vertex3D> skinned = uploaded();
    ASSERT_EQ(skinned.size(), 4u);
    // Vertex 0 follows joint 0 up by 1.
    EXPECT_EQ(skinned[0].position, glm::vec3(0, 1, 0));
    // Vertex 1 turns 90 degrees about z with joint 1; its tangent turns too
    // and keeps its handedness.
    EXPECT_NEAR(glm::distance(skinned[1].position, glm::vec3(0, 1, 0)), 0.0f, 1e-6f);
    EXPECT_NEAR(glm::distance(glm::vec3(skinned[1].tangent), glm::vec3(0, 1, 0)), 0.0f, 1e-6f);
    EXPECT_EQ(skinned[1].tangent.w, -1.0f);
    EXPECT_NEAR(glm::distance(skinned[1].normal, glm::vec3(0, 0, 1)), 0.0f, 1e-6f);
    EXPECT_EQ(skinned[1].colour, glm::vec4(0.5f));
    // A joint outside the skin and all-zero weights keep the bind pose.
    EXPECT_EQ(skinned[2].position, glm::vec3(2, 0, 0));
    EXPECT_EQ(skinned[3].position, glm::vec3(3, 0, 0));
    // The mesh's own copy keeps the rest pose for the next pass.
    EXPECT_EQ(mesh->vertices[0].position, glm::vec3(0, 0, 0));
}

TEST_F(ModelSkinningTest, WeightsAreNotRenormalised) {
    // Half of joint 0's lift gives y = 0.5. Scaling the weights up to a sum of 1 would give y = 1.
    model->skin_bindings[0].weights[0] = {0.5f, 0, 0, 0};
    ov::skin_model_parts(*model);
    EXPECT_EQ(uploaded()[0].position, glm::vec3(0, 0.5f, 0));
}

TEST_F(ModelSkinningTest, UnusableBindingsAreSkippedSilently) {
    struct Case {
        const char* what;
        std::function<void(ov::Model&)> spoil;
    };
    const Case cases[] = {
        {"part out of range", [](ov::Model& m) { m.skin_bindings[0].part = 3; }},
        {"skin out of range", [](ov::Model& m) { m.skin_bindings[0].skin = -1; }},
        {"part without mesh", [](ov::Model& m) { m.parts[0].mesh = nullptr; }},
        {"other vertex count", [](ov::Model& m) { m.skin_bindings[0].joints.pop_back(); }},
        {"weights shorter than joints", [](ov::Model& m) { m.skin_bindings[0].weights.pop_back(); }},
    };
    for (const Case& c : cases) {
        // Spoiling a copy leaves the fixture's model intact for the next case. The copy holds the
        // same mesh pointer, so destroy_model must be called on the original alone.
        ov::Model copy = *model;
        c.spoil(copy);
        ov::clear_error();
        recording.log->clear();
        ov::skin_model_parts(copy);
        EXPECT_EQ(recording.log->count("update_mesh_vertices"), 0u) << c.what;
        EXPECT_EQ(ov::last_error(), "") << c.what;
    }
}

TEST_F(ModelSkinningTest, AMeshWithoutCpuVerticesIsSkipped) {
    // The binding itself stays valid, so the missing rest pose is the sole reason to skip.
    mesh->vertices.clear();
    ov::skin_model_parts(*model);
    EXPECT_EQ(recording.log->count("update_mesh_vertices"), 0u);
}

TEST_F(ModelSkinningTest, AQueuedMeshKeepsTheSkinnedCopyWithoutAnUpload) {
    const std::uint32_t id = mesh->id;
    mesh->id = 0; // as a mesh still waiting for the main thread
    ov::skin_model_parts(*model);
    // The id goes back before the checks, so TearDown destroys the mesh in the state it was
    // created in.
    mesh->id = id;
    EXPECT_EQ(recording.log->count("update_mesh_vertices"), 0u);
    EXPECT_EQ(model->skin_bindings[0].skinned_vertices[0].position, glm::vec3(0, 1, 0));
}

TEST_F(ModelSkinningTest, PoseChangesSkinAgainAndFailuresLeaveTheMessage) {
    ov::ModelClip clip;
    clip.name = "lift";
    clip.duration = 1.0f;
    ov::ModelChannel channel;
    channel.node = 0;
    channel.times = {0.0f, 1.0f};
    // Three floats per key: y runs from 0 to 2 over one second, so sampling at 0.5 puts joint 0 at
    // y = 1.
    channel.values = {0, 0, 0, 0, 2, 0};
    clip.channels.push_back(channel);
    model->clips.push_back(clip);
    ASSERT_TRUE(ov::sample_model_clip(model, 0, 0.5f, false, true));
    EXPECT_EQ(uploaded()[0].position, glm::vec3(0, 1, 0));
    // From here on the upload fails, so the reset has to report it through last_error.
    recording.log->fail("update_mesh_vertices");
    ov::reset_model_pose(model);
    EXPECT_EQ(ov::last_error(), "Unable to update mesh on the active graphics backend");
    // One upload came from sampling and one from the reset, as a failed call is logged too.
    // Neither needed a separate call to skin_model_parts.
    EXPECT_EQ(recording.log->count("update_mesh_vertices"), 2u);
}

} // namespace
} // namespace ov_test
