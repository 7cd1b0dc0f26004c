// Directional and local shadow maps: matrices, texel snapping, slots, faces,
// the atlas and the pass state, through the recording renderer.

#include "core/system.h"
#include "scene3d/mesh_draw.h"
#include "scene3d/shadow_map.h"
#include "scene_recording_support.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <limits>

namespace ov_test {
namespace {

// Drives directional and local shadow maps through their calls and reads the outcome from the
// map's fields, the recorded renderer calls and the last error. A directional test begins a pass,
// which fills the map's light matrix and texel size, draws casters and ends the pass. A local test
// sets the light list first, since rendering gives out slots from it, and then has its caster
// function called once for each face. The running pass, the current maps and the lights are shared
// state that tear-down resets between tests.
class ShadowMapTest : public SceneRecordingTest {
protected:
    // The pass has to end before the base class runs: its end_surface_3d refuses to end a shadow
    // pass, so a test stopped by a failed ASSERT could reach shutdown with one running. 0.0015 is
    // the bias read when no map is set.
    void TearDown() override {
        ov::end_shadow_pass_3d();
        ov::set_shadow_map_3d(nullptr, 0.0015f);
        ov::set_local_shadow_map_3d(nullptr);
        SceneRecordingTest::TearDown();
    }

    // Setting lit is enough: the default material is unlit, which casts nothing, and is not
    // blended.
    ov::Material lit_opaque() const {
        ov::Material material;
        material.lit = true;
        return material;
    }
};

// The size is checked before the back end: 63 gives the size message, while 64 passes that check
// and fails for lack of a renderer.
TEST(ShadowMapWithoutDisplay, SizesAndStateAreChecked) {
    ov::clear_error();
    EXPECT_EQ(ov::create_shadow_map_3d(63), nullptr);
    EXPECT_EQ(ov::last_error(), "Shadow map size must be at least 64");
    EXPECT_EQ(ov::create_local_shadow_map_3d(63, 1), nullptr);
    EXPECT_EQ(ov::last_error(), "Local shadow face size must be at least 64");
    EXPECT_EQ(ov::create_shadow_map_3d(64), nullptr);
    EXPECT_EQ(ov::last_error(), "3D surfaces are not supported by the active graphics backend");
    EXPECT_FALSE(ov::begin_shadow_pass_3d(nullptr, glm::vec3(0.0f), 1.0f));
    EXPECT_EQ(ov::last_error(), "Invalid shadow pass state");
    // -1 is not the default, so reading 0.0015 afterwards shows that the bias is written even when
    // no map is current.
    float bias = -1.0f;
    EXPECT_EQ(ov::get_shadow_map_3d(&bias), nullptr);
    EXPECT_EQ(bias, 0.0015f);
    ov::end_shadow_pass_3d();
    ov::destroy_shadow_map_3d(nullptr);
    ov::destroy_local_shadow_map_3d(nullptr);
}

// Each light takes a block of 3 by 2 tiles, enough for six faces. With 64-pixel faces the atlas is
// 192 wide and 128 high per light, so a request for 9 lights is cut to 4 and gives 4 * 128 = 512,
// and a request for 0 is raised to 1.
TEST_F(ShadowMapTest, LocalMapsClampTheirLightsAndSizeTheAtlas) {
    struct Case {
        int max_lights;
        int held;
        int atlas_height;
    };
    for (const Case& c : {Case{0, 1, 128}, Case{2, 2, 256}, Case{9, 4, 512}}) {
        ov::LocalShadowMap3D* map = ov::create_local_shadow_map_3d(64, c.max_lights);
        ASSERT_NE(map, nullptr) << ov::last_error();
        EXPECT_EQ(map->max_lights, c.held);
        EXPECT_EQ(map->atlas->width, 192);
        EXPECT_EQ(map->atlas->height, c.atlas_height);
        EXPECT_EQ(map->surface->samples, 1);
        EXPECT_EQ(map->light_count, 0);
        EXPECT_TRUE(std::all_of(std::begin(map->light_slot), std::end(map->light_slot), [](int s) { return s == -1; }));
        ov::destroy_local_shadow_map_3d(map);
    }
    // The atlas target fails here, but the face surface was made through create_render_target_3d,
    // so a creation that gives up must destroy that one target.
    log().fail("create_render_target", "no atlas.");
    const std::size_t destroyed = log().count("destroy_render_target");
    EXPECT_EQ(ov::create_local_shadow_map_3d(64, 1), nullptr);
    EXPECT_EQ(log().count("destroy_render_target"), destroyed + 1) << "the face surface is released again";
}

TEST_F(ShadowMapTest, DirectionalPassLooksAlongTheLightAndSnapsToTexels) {
    ov::ShadowMap3D* map = ov::create_shadow_map_3d(1024);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->light_matrix, glm::mat4(1.0f));
    EXPECT_EQ(map->texel_size, 0.0f);

    const float extent = 10.0f;
    ASSERT_TRUE(ov::begin_shadow_pass_3d(map, glm::vec3(0.0f), extent));
    // The view is 2 * 10 units wide over 1024 texels: 20 / 1024 = 0.01953125.
    EXPECT_FLOAT_EQ(map->texel_size, 0.01953125f);
    const glm::vec3 d = glm::normalize(ov::get_light_3d().direction);
    const glm::mat4 expected = glm::ortho(-extent, extent, -extent, extent, 0.0f, 4.0f * extent) *
                               glm::lookAt(-2.0f * extent * d, glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    EXPECT_TRUE(near_mat(map->light_matrix, expected));
    const glm::mat4 at_origin = map->light_matrix;
    ov::end_shadow_pass_3d();

    // The view's right axis. A centre moved along it changes the x translation of the matrix
    // alone, so [3][0] shows the whole snap.
    const glm::vec3 right = glm::normalize(glm::cross(d, glm::vec3(0.0f, 1.0f, 0.0f)));
    // 0.3 of a texel rounds to 0 and leaves the matrix as it was; the 0.6 further down rounds to a
    // full texel. Without the snapping, shadow edges would shimmer while the centre moves.
    ASSERT_TRUE(ov::begin_shadow_pass_3d(map, 0.3f * map->texel_size * right, extent));
    EXPECT_TRUE(near_mat(map->light_matrix, at_origin, 1e-6f));
    EXPECT_EQ(map->light_matrix[3][0], at_origin[3][0]) << "less than half a texel does not move the view";
    ov::end_shadow_pass_3d();

    ASSERT_TRUE(ov::begin_shadow_pass_3d(map, 0.6f * map->texel_size * right, extent));
    // The projection scales x by 1 / extent, so one texel is 0.01953125 / 10 = 0.001953125 in clip
    // space. It is negative because the scene shifts against the view.
    EXPECT_FLOAT_EQ(map->light_matrix[3][0] - at_origin[3][0], -map->texel_size / extent)
        << "the view moved by exactly one texel";
    ov::end_shadow_pass_3d();

    // A light straight down takes +x as the up vector.
    ov::Light3D down;
    // This direction is parallel to +y, and a look-at with +y as up would normalise a zero cross
    // product and fill the matrix with NaN.
    down.direction = {0.0f, -1.0f, 0.0f};
    ov::set_light_3d(down);
    ASSERT_TRUE(ov::begin_shadow_pass_3d(map, glm::vec3(0.0f), extent));
    EXPECT_TRUE(std::isfinite(map->light_matrix[0][0]));
    // The eye sits 2 extents above the centre and the depth range is 4 extents.
    EXPECT_NEAR((map->light_matrix * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f)).z, 0.0f, 1e-5f);
    // Ten units below the centre is 30 of 40 from the eye: 2 * 30 / 40 - 1 = 0.5. The next point
    // is the eye itself, at depth -1.
    EXPECT_NEAR((map->light_matrix * glm::vec4(0.0f, -extent, 0.0f, 1.0f)).z, 0.5f, 1e-5f);
    EXPECT_NEAR((map->light_matrix * glm::vec4(0.0f, 2.0f * extent, 0.0f, 1.0f)).z, -1.0f, 1e-5f);
    ov::end_shadow_pass_3d();
    ov::destroy_shadow_map_3d(map);
}

TEST_F(ShadowMapTest, APassTurnsLitOpaqueDrawsIntoUncountedCasters) {
    ov::ShadowMap3D* map = ov::create_shadow_map_3d(256);
    ASSERT_TRUE(ov::begin_shadow_pass_3d(map, glm::vec3(0.0f), 5.0f));
    EXPECT_EQ(log().last("clear_3d")->values, (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
    ov::detail::ActiveCameraInfo info;
    ASSERT_TRUE(ov::detail::active_camera_info(info));
    EXPECT_EQ(info.width, 256);
    EXPECT_EQ(info.camera.position, glm::vec3(0.0f, 0.0f, 3.0f));
    EXPECT_EQ(info.camera.fov_degrees, 60.0f);
    // A surface and a second pass are both refused while one pass runs, even on the same map.
    EXPECT_FALSE(ov::begin_surface_3d(surface, ov::Camera{}));
    EXPECT_FALSE(ov::begin_shadow_pass_3d(map, glm::vec3(0.0f), 5.0f));

    ov::detail::frame_counters() = {};
    ov::Material glow = lit_opaque();
    glow.blend = 2;
    ov::Material unlit;
    // A skipped draw still returns true: the caller can hand its whole scene to the pass, and
    // leaving out a material is not an error.
    EXPECT_TRUE(ov::draw_mesh(cube, glm::mat4(1.0f), glow));
    EXPECT_TRUE(ov::draw_mesh(cube, glm::mat4(1.0f), unlit));
    EXPECT_EQ(log().count("draw_mesh"), 0u) << "blended and unlit materials cast nothing";

    const glm::mat4 model = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 0.0f, 0.0f));
    ASSERT_TRUE(ov::draw_mesh(cube, model, lit_opaque()));
    const ov::detail::MeshDrawParams* caster = last_record();
    ASSERT_NE(caster, nullptr);
    // A 2 in shadow.x marks the record as a caster; later tests use it to tell pass draws from
    // surface draws.
    EXPECT_EQ(caster->shadow.x, 2.0f);
    EXPECT_EQ(caster->cull, 2);
    EXPECT_TRUE(near_mat(caster->mvp, map->light_matrix * model));
    EXPECT_EQ(caster->fog_beta, glm::vec4(0.0f)) << "casters skip the environment";
    EXPECT_EQ(ov::detail::frame_counters().mesh_draws, 0u);

    log().fail("draw_mesh");
    EXPECT_FALSE(ov::draw_mesh(cube, model, lit_opaque()));
    EXPECT_EQ(ov::last_error(), "Backend failed to draw the shadow caster");
    log().stop_failing("draw_mesh");

    // Destroying the map of a running pass ends the pass and stops it being current.
    ov::set_shadow_map_3d(map, 0.002f);
    // Counted while the pass is still running, so the one extra end comes from the destroy call.
    const std::size_t ends = log().count("end_render_target");
    ov::destroy_shadow_map_3d(map);
    EXPECT_EQ(log().count("end_render_target"), ends + 1);
    EXPECT_EQ(ov::get_shadow_map_3d(nullptr), nullptr);
    EXPECT_FALSE(ov::detail::active_camera_info(info));
    EXPECT_TRUE(ov::begin_surface_3d(surface, ov::Camera{}));
}

// Casting lights get slots in list order until the four are used: lights 0, 2, 3 and 4 take slots
// 0 to 3, light 1 casts nothing, and 5 and 6 come too late. Two spots with one face each and two
// point lights with six make 14 calls.
TEST_F(ShadowMapTest, LocalShadowsGiveSlotsInListOrderAndRenderEveryFace) {
    ov::LocalShadowMap3D* map = ov::create_local_shadow_map_3d(64, 4);
    ASSERT_NE(map, nullptr);
    std::vector<ov::LocalLight3D> lights(7);
    for (auto& light : lights) {
        light.casts_shadow = true;
        light.range = 10.0f;
    }
    lights[1].casts_shadow = false;
    // Twice 89 is 178 degrees, held to 170, which gives a scale of 1 / tan(85) = 0.0875. Light 2
    // has twice 5 = 10 degrees, raised to 20: 1 / tan(10) = 5.671.
    lights[0].outer_degrees = 89.0f; // spot, widest face
    lights[0].direction = {0.0f, -1.0f, 0.0f};
    lights[2].outer_degrees = 5.0f; // spot, narrowest face
    lights[2].direction = {1.0f, 0.0f, 0.0f};
    lights[2].range = 100.0f;
    lights[3].outer_degrees = 30.0f; // no axis: a point light
    lights[4].position = {1.0f, 2.0f, 3.0f};
    ov::set_local_lights_3d(lights);

    int calls = 0;
    std::vector<glm::mat4> caster_matrices;
    ASSERT_TRUE(ov::render_local_shadows_3d(map, [&] {
        ++calls;
        ov::detail::ActiveCameraInfo info;
        EXPECT_TRUE(ov::detail::active_camera_info(info));
        EXPECT_EQ(info.width, 64);
        EXPECT_TRUE(ov::draw_mesh(cube, glm::mat4(1.0f), lit_opaque()));
        // Copied at once, because the next face's draw becomes the last record.
        caster_matrices.push_back(last_record()->mvp);
        EXPECT_EQ(last_record()->shadow.x, 2.0f);
    })) << ov::last_error();

    EXPECT_EQ(map->light_count, 4);
    EXPECT_EQ(std::vector<int>(map->light_slot, map->light_slot + 7), (std::vector<int>{0, -1, 1, 2, 3, -1, -1}));
    EXPECT_EQ(std::vector<int>(map->face_count, map->face_count + 4), (std::vector<int>{1, 1, 6, 6}));
    EXPECT_EQ(calls, 14);
    EXPECT_FLOAT_EQ(map->near_plane[0], 0.05f);
    EXPECT_FLOAT_EQ(map->far_plane[0], 10.0f);
    EXPECT_FLOAT_EQ(map->near_plane[1], 0.4f);
    EXPECT_FLOAT_EQ(map->far_plane[1], 100.0f);
    // Both spots look along an axis whose right vector is +z, so the z column
    // carries the face's x scale.
    EXPECT_NEAR(map->face_matrices[0][0][2][0], 0.08748872f, 1e-6f) << "170-degree limit";
    EXPECT_NEAR(map->face_matrices[1][0][2][0], 5.671282f, 1e-5f) << "20-degree limit";
    // Face 0 of the point light at slot 3 looks along +x from its position.
    const glm::mat4 expected_face =
        ov::detail::square_perspective(0.9325151f, 0.05f, 10.0f) *
        glm::lookAt(lights[4].position, lights[4].position + glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    EXPECT_TRUE(near_mat(map->face_matrices[3][0], expected_face));
    // Index 8 is the first face of slot 3: one face each for slots 0 and 1, then six for slot 2.
    // The model is the identity, so the mvp is the face matrix.
    EXPECT_TRUE(near_mat(caster_matrices[8], expected_face)) << "each face draws through its own matrix";
    EXPECT_EQ(ov::detail::frame_counters().mesh_draws, 0u);

    // The atlas: cleared white once, then one sprite per face at its tile.
    std::vector<std::pair<float, float>> corners;
    for (const ov::test::RendererCall* call : log().named("submit_2d")) {
        float x = 1e9f, y = 1e9f;
        for (const auto& v : call->vertices) {
            x = std::min(x, v.x);
            y = std::min(y, v.y);
        }
        corners.emplace_back(x, y);
    }
    ASSERT_EQ(corners.size(), 14u);
    EXPECT_EQ(corners[0], std::make_pair(0.0f, 0.0f));
    EXPECT_EQ(corners[1], std::make_pair(0.0f, 128.0f)) << "slot 1 starts two rows down";
    // A face's tile is column face % 3 and row 2 * slot + face / 3. Slot 2, face 4 is column 1,
    // row 5: (64, 320). Two spot faces come before this slot, hence the 2 in the index.
    EXPECT_EQ(corners[2 + 4], std::make_pair(64.0f, 320.0f)) << "slot 2, face 4";
    EXPECT_EQ(corners[13], std::make_pair(128.0f, 448.0f)) << "slot 3, face 5";
    EXPECT_EQ(log().named("clear_frame").front()->values, (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));

    EXPECT_FALSE(ov::render_local_shadows_3d(map, {}));
    EXPECT_EQ(ov::last_error(), "Invalid local shadow pass state");
    ASSERT_TRUE(ov::begin_surface_3d(surface, ov::Camera{}));
    EXPECT_FALSE(ov::render_local_shadows_3d(map, [] {}));
    ov::end_surface_3d();

    ov::set_local_shadow_map_3d(map);
    EXPECT_EQ(ov::get_local_shadow_map_3d(), map);
    ov::destroy_local_shadow_map_3d(map);
    EXPECT_EQ(ov::get_local_shadow_map_3d(), nullptr);
}

TEST_F(ShadowMapTest, APassNeedsAPositiveFiniteExtent) {
    ov::ShadowMap3D* map = ov::create_shadow_map_3d(64);
    ASSERT_NE(map, nullptr);
    // NaN fails every ordered comparison, so a plain extent <= 0 test would let it through, and
    // infinity is positive; both need a check of their own.
    for (const float extent :
         {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        ov::clear_error();
        EXPECT_FALSE(ov::begin_shadow_pass_3d(map, glm::vec3(0.0f), extent)) << extent;
        EXPECT_EQ(ov::last_error(), "Invalid shadow pass state");
        EXPECT_FALSE(ov::detail::shadow_pass_running()) << extent;
    }
    EXPECT_TRUE(ov::begin_shadow_pass_3d(map, glm::vec3(0.0f), 1.0f));
    ov::end_shadow_pass_3d();
    ov::destroy_shadow_map_3d(map);
}

// Calls the caster function makes on the pass it runs in: the pass's state
// and the render-target stack stay as the pass keeps them.
TEST_F(ShadowMapTest, CastersCannotEndOrFreeThePassTheyDrawIn) {
    ov::ShadowMap3D* map = ov::create_shadow_map_3d(64);
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(ov::begin_shadow_pass_3d(map, glm::vec3(0.0f), 5.0f));
    ov::clear_error();
    // Refused with an error, because ending the surface here would pop the render target that the
    // pass still draws into.
    ov::end_surface_3d();
    EXPECT_EQ(ov::last_error(), "end_surface_3d cannot end a shadow pass");
    EXPECT_TRUE(ov::draw_mesh(cube, glm::mat4(1.0f), lit_opaque())) << "the pass still runs";
    EXPECT_EQ(last_record()->shadow.x, 2.0f);
    ov::end_shadow_pass_3d();
    ASSERT_TRUE(ov::begin_surface_3d(surface, ov::Camera{}));
    EXPECT_TRUE(ov::draw_mesh(cube, glm::mat4(1.0f), lit_opaque()));
    EXPECT_NE(last_record()->shadow.x, 2.0f) << "a surface after the pass draws no casters";
    ov::end_surface_3d();
    ov::destroy_shadow_map_3d(map);

    std::vector<ov::LocalLight3D> lights(2);
    // Default lights have no axis, so each is a point light: 2 * 6 = 12 faces.
    for (auto& light : lights) light.casts_shadow = true;
    ov::set_local_lights_3d(lights);
    ov::LocalShadowMap3D* local = ov::create_local_shadow_map_3d(64, 2);
    ASSERT_NE(local, nullptr);
    log().clear();
    int faces = 0;
    EXPECT_TRUE(ov::render_local_shadows_3d(local, [&] {
        ++faces;
        ov::end_surface_3d();
    }));
    EXPECT_EQ(faces, 12);
    EXPECT_EQ(log().count("end_render_target"), log().count("begin_render_target")) << "each target ends once";

    ov::set_local_shadow_map_3d(local);
    faces = 0;
    ov::clear_error();
    EXPECT_FALSE(ov::render_local_shadows_3d(local, [&] {
        ++faces;
        // The map is gone from here on, for the render loop as well: it has to leave without
        // another face and report failure, although the function itself returned normally.
        ov::destroy_local_shadow_map_3d(local);
    }));
    EXPECT_EQ(ov::last_error(), "The local shadow map was destroyed while its shadows rendered");
    EXPECT_EQ(faces, 1) << "no face after the one that destroyed it";
    EXPECT_EQ(ov::get_local_shadow_map_3d(), nullptr);
    ov::detail::ActiveCameraInfo info;
    EXPECT_FALSE(ov::detail::active_camera_info(info));
    EXPECT_TRUE(ov::begin_surface_3d(surface, ov::Camera{})) << "nothing is left active";
}

} // namespace
} // namespace ov_test
