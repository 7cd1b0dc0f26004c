// load_model's extension dispatch, and draw_model through the recording
// renderer: visibility, the alpha threshold and byte, matrices and failures.

#include "models/load_model.h"

#include "model_test_support.h"
#include "recording_renderer.h"
#include "scene3d/mesh_draw.h"
#include "scene3d/surface3d.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cstring>

namespace ov_test {
namespace {

// Loads one-triangle models from text written to a temporary directory and draws one of them
// through a renderer that logs its calls. The dispatch test needs no surface, while the drawing
// tests share a fixture that opens a 3D surface, loads the model and then empties the log. Each
// drawing test changes the model in memory, calls draw_model and reads the logged draw_mesh
// records back through draws().
const std::string triangle_obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
// The same triangle as the OBJ text, but refs count vertices from 0 where OBJ faces count from 1.
const std::string triangle_ac = "AC3Db\nOBJECT poly\nnumvert 3\n0 0 0\n1 0 0\n0 1 0\nnumsurf 1\nSURF 0\nmat 0\n"
                                "refs 3\n0 0 0\n1 0 0\n2 0 0\nkids 0\n";

TEST(LoadModel, DispatchesOnTheExtensionInAnyCase) {
    TempDir dir;
    DeferredLoad loader;
    for (const std::string name : {"a.obj", "b.OBJ", "c.Obj"}) {
        const std::string path = write_text(dir.path(), name, triangle_obj);
        EXPECT_TRUE(loader([&] { return ov::load_model(path); })) << name << ": " << ov::last_error();
    }
    for (const std::string name : {"a.ac", "b.AC"}) {
        const std::string path = write_text(dir.path(), name, triangle_ac);
        EXPECT_TRUE(loader([&] { return ov::load_model(path); })) << name << ": " << ov::last_error();
    }
    // The readers get the path as passed: a missing OBJ says so with its own message.
    EXPECT_FALSE(loader([&] { return ov::load_model((dir.path() / "gone.OBJ").string()); }));
    EXPECT_EQ(ov::last_error(), "Unable to open OBJ file: " + (dir.path() / "gone.OBJ").string());
    // Only the file name's own ending counts: in dir.obj/file the dot belongs to the directory,
    // and x.obj/ ends in a separator.
    for (const std::string path : {"x/a.xml", "a.3ds", "noext", "x.obj/", "dir.obj/file"}) {
        EXPECT_FALSE(loader([&] { return ov::load_model(path); })) << path;
        EXPECT_EQ(ov::last_error(), "Unsupported model format: " + path);
    }
}

class DrawModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ov::set_gfx_mode(1, 64, 64, 0, 0)) << ov::last_error();
        surface = ov::create_surface_3d(64, 64, 1);
        ASSERT_NE(surface, nullptr) << ov::last_error();
        // This directory is gone when SetUp returns, so the tests work on the loaded model and not
        // on its file.
        TempDir dir;
        const std::string path = write_text(dir.path(), "m.obj", triangle_obj);
        model.reset(ov::load_model(path));
        ASSERT_TRUE(model) << ov::last_error();
        ASSERT_TRUE(ov::begin_surface_3d(surface, ov::Camera{}));
        // Drops whatever setup logged, so that draws() counts only what the test itself draws.
        recording.log->clear();
    }

    // Undoes SetUp in reverse: the surface is ended before it is destroyed, and the model is
    // released before shutdown.
    void TearDown() override {
        ov::end_surface_3d();
        model.reset();
        ov::destroy_surface_3d(surface);
        ov::shutdown();
    }

    // Returns copies in call order, so a result stays usable after the log is cleared. The
    // any_cast throws if a draw_mesh record holds another type.
    std::vector<ov::detail::MeshDrawParams> draws() const {
        std::vector<ov::detail::MeshDrawParams> out;
        for (const ov::test::RendererCall& call : recording.log->calls)
            if (call.name == "draw_mesh") out.push_back(std::any_cast<ov::detail::MeshDrawParams>(call.record));
        return out;
    }

    ov::test::ScopedRecordingRenderer recording;
    ov::Surface3D* surface = nullptr;
    ModelPtr model;
};

TEST_F(DrawModelTest, AlphaDecidesAndBecomesTheColourByte) {
    model->parts[0].material.blend = 1; // a blended draw carries the alpha byte in its record
    struct Case {
        float alpha;
        bool drawn;
        float byte;
    };
    // 0.5 is the lowest alpha here that draws, and 0.5 * 255 = 127.5 is expected as byte 128. 3.0
    // is capped at 255.
    for (const Case& c : {Case{0.49f, false, 0}, Case{0.5f, true, 128}, Case{3.0f, true, 255}, Case{-1.0f, false, 0}}) {
        model->animations.clear();
        ov::ModelAnimation blend;
        blend.type = ov::model_animation_blend;
        // The OBJ text names no object, so its part is addressed by the empty name.
        blend.objects = {""};
        blend.property = "a";
        // The test never sets property "a", so the expected alpha is the offset alone.
        blend.offset = c.alpha;
        // Wide limits let 3.0 and -1.0 through the animation, leaving the draw to deal with them.
        blend.minimum = -10.0f;
        blend.maximum = 10.0f;
        model->animations.push_back(blend);
        recording.log->clear();
        EXPECT_TRUE(ov::draw_model(model.get(), glm::mat4(1.0f))) << ov::last_error();
        const auto drawn = draws();
        ASSERT_EQ(drawn.size(), c.drawn ? 1u : 0u) << c.alpha;
        if (c.drawn) {
            EXPECT_FLOAT_EQ(drawn[0].emissive.w, c.byte / 255.0f) << c.alpha;
        }
    }
}

// The part's transform applies first, then the animation, then the caller's matrix. The part's
// origin goes to (0, 0, -1), slides to (2, 0, -1) and is scaled to (6, 0, -3); another order would
// give another place.
TEST_F(DrawModelTest, MatricesComposeModelAnimationAndPart) {
    model->parts[0].transform = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -1));
    ov::ModelAnimation slide;
    slide.type = ov::model_animation_translate;
    slide.objects = {""};
    slide.property = "s";
    slide.axis = {1, 0, 0};
    slide.offset = 2.0f;
    model->animations.push_back(slide);
    const glm::mat4 placed = glm::scale(glm::mat4(1.0f), glm::vec3(3.0f));
    ASSERT_TRUE(ov::draw_model(model.get(), placed)) << ov::last_error();
    const auto drawn = draws();
    ASSERT_EQ(drawn.size(), 1u);
    // Draw the same mesh directly with the expected matrix: the records match.
    recording.log->clear();
    const glm::mat4 expected = placed * glm::translate(glm::mat4(1.0f), glm::vec3(2, 0, 0)) * model->parts[0].transform;
    ASSERT_TRUE(ov::draw_mesh(model->parts[0].mesh, expected, model->parts[0].material));
    // Compares bits, so even 0.0 against -0.0 would count as a difference.
    EXPECT_EQ(std::memcmp(&draws()[0].mvp, &drawn[0].mvp, sizeof(drawn[0].mvp)), 0);
}

TEST_F(DrawModelTest, HiddenPartsAreSkippedAndFailuresReported) {
    // The copy has the same mesh and material, so a count of one draw shows that the hidden part
    // was left out.
    model->parts.push_back(model->parts[0]);
    model->parts[1].name = "hidden";
    model->parts[1].visible = false;
    ASSERT_TRUE(ov::draw_model(model.get(), glm::mat4(1.0f)));
    EXPECT_EQ(draws().size(), 1u);
    EXPECT_TRUE(ov::model_part_is_visible(model.get(), model->parts[0]));
    EXPECT_FALSE(ov::model_part_is_visible(model.get(), model->parts[1]));
    EXPECT_FALSE(ov::model_part_is_visible(nullptr, model->parts[0]));

    model->parts[1].visible = true;
    model->parts[1].mesh = nullptr; // this part's draw fails; the other is still drawn
    recording.log->clear();
    EXPECT_FALSE(ov::draw_model(model.get(), glm::mat4(1.0f)));
    EXPECT_EQ(ov::last_error(), "draw_mesh requires a mesh and an active 3D surface");
    EXPECT_EQ(draws().size(), 1u);

    // Clears the earlier failure, so the next message must come from the null model call.
    ov::clear_error();
    EXPECT_FALSE(ov::draw_model(nullptr, glm::mat4(1.0f)));
    EXPECT_EQ(ov::last_error(), "draw_model requires a model");
    // A model without parts draws nothing and still succeeds.
    ov::Model empty;
    EXPECT_TRUE(ov::draw_model(&empty, glm::mat4(1.0f)));
}

} // namespace
} // namespace ov_test
