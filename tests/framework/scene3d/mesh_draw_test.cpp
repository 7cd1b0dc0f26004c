// Mesh submission through the recording renderer: the draw record's fields,
// the lit, PBR and terrain branches, local lights and shadows, counters,
// failures, the transient instance pool and the render queue.

#include "core/system.h"
#include "scene3d/atmosphere.h"
#include "scene3d/mesh_draw.h"
#include "scene3d/shadow_map.h"
#include "scene_recording_support.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

namespace ov_test {
namespace {

constexpr float pi = 3.14159265358979323846f;

// Expected cone terms are worked out from whole degrees here, so the tables below can name angles
// instead of cosines.
float cos_degrees(float degrees) {
    return std::cos(degrees * pi / 180.0f);
}

// Every test starts inside a begun surface with zeroed counters and an empty log. Draws go through
// the public calls, the recording renderer keeps the record it was given, and the test compares
// that record with values worked out by hand. Light, shadow and environment settings live outside
// the surface, so they must be undone separately.
class MeshDrawTest : public SceneRecordingTest {
protected:
    void SetUp() override {
        SceneRecordingTest::SetUp();
        // Three different coordinates make a swapped axis visible in the matrix and camera basis
        // comparisons.
        camera.position = {2.0f, 3.0f, 10.0f};
        ASSERT_TRUE(ov::begin_surface_3d(surface, camera));
        // Counters and log are cleared last, so that nothing done while opening the display or
        // beginning the surface counts towards a test's figures.
        ov::detail::frame_counters() = {};
        log().clear();
    }

    void TearDown() override {
        // The setters keep their values beyond one surface, so a map or fog left set here would
        // change the records of the next test. They are reset while the display still exists.
        ov::set_shadow_map_3d(nullptr, 0.0015f);
        ov::set_local_shadow_map_3d(nullptr);
        ov::clear_environment_3d();
        SceneRecordingTest::TearDown();
    }

    static ov::Material lit() {
        ov::Material material;
        material.lit = true;
        // The bytes are chosen for easy fractions: 51 / 255 is 0.2 and 102 / 255 is 0.4. The alpha
        // of 128 is below full so that a test can tell whether alpha was sent.
        material.colour = ov::Colour(255, 51, 102, 128);
        return material;
    }

    // A copy: later calls may move the log's records.
    ov::detail::MeshDrawParams draw(const ov::Material& material, const glm::mat4& model = glm::mat4(1.0f)) {
        // This is an EXPECT because gtest's fatal ASSERT macros cannot be used in a function that
        // returns a value. After a failed draw the caller still gets a record to compare, the
        // latest one or a default one, and never a null pointer.
        EXPECT_TRUE(ov::draw_mesh(cube, model, material)) << ov::last_error();
        const ov::detail::MeshDrawParams* record = last_record();
        return record ? *record : ov::detail::MeshDrawParams{};
    }

    // Closes the display and opens another, whose renderer hands out the same
    // ids again, with a new surface (not begun) and cube.
    void restart_display() {
        // The surface is ended and destroyed while its own display is open. The pointer is cleared
        // at once because a failed ASSERT further down returns early and would otherwise leave it
        // dangling for the teardown.
        ov::end_surface_3d();
        ov::destroy_surface_3d(surface);
        surface = nullptr;
        ov::shutdown();

        // A failing ASSERT leaves only this function, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(ov::set_gfx_mode(1, surface_w, surface_h, 0, 0)) << ov::last_error();
        surface = ov::create_surface_3d(64, 64, 1);
        ASSERT_NE(surface, nullptr);
        // The old cube is destroyed only after the new display is up, so its id belongs to a
        // renderer that is already gone.
        ov::destroy_mesh(cube);
        cube = ov::create_cube_mesh(1.0f, ov::Colour(255, 255, 255));
    }

    ov::Camera camera;
};

// No fixture is used, so there is neither display nor surface. Each refused call has to set its
// own message, which is why last_error is read between the calls.
TEST(MeshDrawWithoutDisplay, NeedsAMeshAndASurface) {
    ov::clear_error();
    EXPECT_FALSE(ov::draw_mesh(nullptr, glm::mat4(1.0f), ov::Material{}));
    EXPECT_EQ(ov::last_error(), "draw_mesh requires a mesh and an active 3D surface");
    ov::Mesh mesh;
    EXPECT_FALSE(ov::draw_mesh(&mesh, glm::mat4(1.0f), ov::Material{}));
    // The cast picks the overload that takes a buffer pointer; a bare nullptr names no type. The
    // message that follows shows that the missing buffer is reported ahead of the missing surface.
    EXPECT_FALSE(ov::draw_mesh_instanced(&mesh, static_cast<const ov::InstanceBuffer*>(nullptr), ov::Material{}));
    EXPECT_EQ(ov::last_error(), "draw_mesh_instanced requires an instance buffer");
    EXPECT_EQ(ov::create_instance_buffer(4), nullptr);
    EXPECT_EQ(ov::last_error(), "Instance buffers are not supported by the active graphics backend");
    EXPECT_FALSE(ov::update_instance_buffer(nullptr, {}));
    EXPECT_EQ(ov::last_error(), "update_instance_buffer requires an instance buffer");
    // An empty queue has no entry that could fail, so it succeeds even without a display.
    EXPECT_TRUE(ov::submit_render_queue(ov::RenderQueue3D{}));
}

TEST_F(MeshDrawTest, OutsideASurfaceNothingIsDrawnOrCounted) {
    // The cube is valid here, so the shared message can only stem from the missing surface.
    ov::end_surface_3d();
    EXPECT_FALSE(ov::draw_mesh(cube, glm::mat4(1.0f), lit()));
    EXPECT_EQ(ov::last_error(), "draw_mesh requires a mesh and an active 3D surface");
    EXPECT_EQ(log().count("draw_mesh"), 0u);
    EXPECT_EQ(ov::detail::frame_counters().mesh_draws, 0u);
}

TEST_F(MeshDrawTest, LitRecordCarriesMatricesLightAndColour) {
    ov::Light3D light;
    // The length of 2 is deliberate. The record holds the unit vector pointing back towards the
    // light, so (0, -2, 0) becomes (0, 1, 0), with the ambient 0.3 in w.
    light.direction = {0.0f, -2.0f, 0.0f};
    light.ambient = 0.3f;
    light.colour = {0.5f, 0.25f, 1.0f};
    ov::set_light_3d(light);
    // Uneven scaling separates the normal matrix from the model matrix: a scale of 2 along x must
    // shrink the normal's x to one half. With an even scale the two would differ only by a factor.
    const glm::mat4 model = glm::scale(
        glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f)), 0.7f, glm::vec3(0.0f, 1.0f, 0.0f)),
        glm::vec3(2.0f, 1.0f, 4.0f));
    ov::Material material = lit();
    // The cutoff travels in the w of light_colour, where it is checked below.
    material.alpha_cutoff = 0.5f;
    material.cull = 1;
    const ov::detail::MeshDrawParams record = draw(material, model);

    // The projection has a vertical field of view of 60 degrees, an aspect of 4 to 3, and planes
    // at 0.1 and 1000.
    const glm::mat4 expected_mvp = glm::perspective(glm::radians(60.0f), 4.0f / 3.0f, 0.1f, 1000.0f) *
                                   glm::lookAt(camera.position, camera.target, camera.up) * model;
    EXPECT_TRUE(near_mat(record.mvp, expected_mvp));
    const glm::mat3 normal_matrix = glm::transpose(glm::inverse(glm::mat3(model)));
    const float channels[3] = {1.0f, 0.2f, 0.4f};
    // GLM indexes a matrix by column first, so a row is gathered across the three columns. The
    // material's red, green and blue ride along in the w of rows 0, 1 and 2.
    for (int row = 0; row < 3; ++row) {
        const glm::vec4 expected(normal_matrix[0][row], normal_matrix[1][row], normal_matrix[2][row], channels[row]);
        EXPECT_TRUE(near_vec(record.normal_rows[row], expected)) << "row " << row;
    }
    EXPECT_EQ(record.light, glm::vec4(0.0f, 1.0f, 0.0f, 0.3f));
    EXPECT_EQ(record.light_colour, glm::vec4(0.5f, 0.25f, 1.0f, 0.5f));
    EXPECT_EQ(record.cull, 1);
    EXPECT_EQ(record.blend, 0);
    EXPECT_EQ(record.emissive, glm::vec4(0.0f)) << "opaque: no alpha";
    // These are the values of a material without PBR: a zero flag, then neutral factors.
    EXPECT_EQ(record.pbr, glm::vec4(0.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(record.macro, glm::vec3(-1.0f, 1.0f, 0.0f));
    EXPECT_NE(record.normal_map, 0u) << "the flat normal map";
    EXPECT_EQ(record.camera_right, glm::vec4(0.0f)) << "no shadows, lights or PBR: no camera basis";
    EXPECT_EQ(record.camera_position, glm::vec4(0.0f));
    EXPECT_EQ(record.shadow, glm::vec4(0.0f));
    EXPECT_EQ(ov::detail::frame_counters().mesh_draws, 1u);
}

TEST_F(MeshDrawTest, UnlitDrawsUseNoLightAndTheFlatNormalMap) {
    ov::Bitmap* own_normals = ov::create_bitmap(2, 2);
    ov::Material material;
    material.normal_map = own_normals;
    const ov::detail::MeshDrawParams unlit = draw(material);
    EXPECT_EQ(unlit.light, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(unlit.light_colour, glm::vec4(1.0f, 1.0f, 1.0f, 0.0f));
    // A texture id of zero shows that the bitmap never reached the renderer, which the record
    // alone could not prove.
    EXPECT_EQ(own_normals->texture, 0u) << "an unlit material's normal map is never uploaded";

    // Every other word of the record is zero.
    ov::detail::MeshDrawParams expected{};
    // The matrix and the flat map's id are copied from the record itself, as other tests cover
    // them. What remains is compared against fixed values.
    expected.mvp = unlit.mvp;
    for (int row = 0; row < 3; ++row) {
        expected.normal_rows[row] =
            glm::vec4(row == 0 ? 1.0f : 0.0f, row == 1 ? 1.0f : 0.0f, row == 2 ? 1.0f : 0.0f, 0.0f);
    }
    expected.light = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    expected.normal_map = unlit.normal_map;
    expected.light_colour = glm::vec4(1.0f, 1.0f, 1.0f, 0.0f);
    expected.pbr = glm::vec4(0.0f, 1.0f, 1.0f, 1.0f);
    expected.macro = glm::vec3(-1.0f, 1.0f, 0.0f);
    // Word by word as floats, so that the inverse's -0 counts as zero.
    const auto* got_words = reinterpret_cast<const float*>(&unlit);
    const auto* want_words = reinterpret_cast<const float*>(&expected);
    // The loop treats the whole record as four-byte words, so integer ids are compared through
    // their bits as well. Padding added to the struct would be compared too.
    for (std::size_t word = 0; word < sizeof expected / sizeof(float); ++word) {
        EXPECT_EQ(got_words[word], want_words[word]) << "word " << word;
    }

    // Only the lit flag changes, so the upload that now happens is due to lighting and not to the
    // bitmap.
    material.lit = true;
    const ov::detail::MeshDrawParams lit_record = draw(material);
    EXPECT_EQ(lit_record.normal_map, own_normals->texture);
    EXPECT_NE(lit_record.normal_map, unlit.normal_map);
    ov::destroy_bitmap(own_normals);
}

TEST_F(MeshDrawTest, BlendModesAndTheirAlpha) {
    struct Case {
        std::int32_t blend;
        std::uint8_t alpha;
        std::int32_t sent;
        float emissive_w;
    };
    // Modes 0, 1 and 2 pass unchanged, while 7 and -3 fall back to 1. An opaque draw sends 0 in w
    // whatever its alpha is, so a blended one with alpha 0 sends 0.0001 to stay distinguishable.
    // Alpha 51 gives 51 / 255 = 0.2.
    const Case cases[] = {
        {0, 128, 0, 0.0f}, {1, 255, 1, 1.0f}, {2, 51, 2, 0.2f}, {7, 0, 1, 0.0001f}, {-3, 128, 1, 128 / 255.0f}};
    std::uint32_t blended = 0;
    for (const Case& c : cases) {
        ov::Material material = lit();
        material.blend = c.blend;
        material.colour.a = c.alpha;
        const ov::detail::MeshDrawParams record = draw(material);
        EXPECT_EQ(record.blend, c.sent) << "blend " << c.blend;
        EXPECT_FLOAT_EQ(record.emissive.w, c.emissive_w) << "blend " << c.blend;
        // The expected count is taken from the mode sent, not the one asked for, so 7 and -3 count
        // as blended: four of the five cases.
        blended += c.sent != 0 ? 1u : 0u;
    }
    EXPECT_EQ(ov::detail::frame_counters().blended_draws, blended);
    EXPECT_EQ(ov::detail::frame_counters().mesh_draws, 5u);
}

TEST_F(MeshDrawTest, TexturesAreUploadedAndFailuresReported) {
    ov::Bitmap* texture = ov::create_bitmap(4, 4);
    ov::Material material = lit();
    material.texture = texture;
    EXPECT_EQ(draw(material).texture, texture->texture);
    EXPECT_NE(texture->texture, 0u);

    ov::Bitmap* fresh = ov::create_bitmap(4, 4);
    material.texture = fresh;
    // From here on no texture can be made, so the fresh bitmap stays without one and can be tried
    // in each slot in turn.
    log().fail("create_texture");
    EXPECT_FALSE(ov::draw_mesh(cube, glm::mat4(1.0f), material));
    EXPECT_EQ(ov::last_error(), "Unable to upload mesh texture");
    // The slot just tested is emptied before the next one is filled, otherwise its failure would
    // be reported again and the later message never reached.
    material.texture = nullptr;
    material.normal_map = fresh;
    EXPECT_FALSE(ov::draw_mesh(cube, glm::mat4(1.0f), material));
    EXPECT_EQ(ov::last_error(), "Unable to upload mesh normal map");
    material.normal_map = nullptr;
    material.pbr = true;
    material.metallic_roughness = fresh;
    EXPECT_FALSE(ov::draw_mesh(cube, glm::mat4(1.0f), material));
    EXPECT_EQ(ov::last_error(), "Unable to upload mesh metallic-roughness texture");
    log().stop_failing("create_texture");

    // Textures work again, so this failure comes from the renderer's draw call itself.
    log().fail("draw_mesh");
    EXPECT_FALSE(ov::draw_mesh(cube, glm::mat4(1.0f), lit()));
    EXPECT_EQ(ov::last_error(), "Unable to draw mesh on the active graphics backend");
    // The one counted draw is the textured one at the top of the test; the four failures after it
    // add nothing.
    EXPECT_EQ(ov::detail::frame_counters().mesh_draws, 1u) << "failed draws are not counted";
    ov::destroy_bitmap(texture);
    ov::destroy_bitmap(fresh);
}

TEST_F(MeshDrawTest, PhysicallyBasedTermsAreClampedAndGetTheCameraBasis) {
    ov::Material material = lit();
    material.pbr = true;
    material.metallic = 2.0f;
    material.roughness = -1.0f;
    material.occlusion = 0.5f;
    material.emissive = {-1.0f, 0.5f, 2.0f};
    const ov::detail::MeshDrawParams record = draw(material);
    // The first component flags PBR. Metallic 2 is cut to 1, roughness -1 is raised to 0, and
    // occlusion 0.5 is in range and passes through.
    EXPECT_EQ(record.pbr, glm::vec4(1.0f, 1.0f, 0.0f, 0.5f));
    // Negative emission is raised to 0, but 2 is kept, so emission may be brighter than white. The
    // w stays 0 because the draw is opaque.
    EXPECT_EQ(record.emissive, glm::vec4(0.0f, 0.5f, 2.0f, 0.0f));
    EXPECT_EQ(record.camera_position, glm::vec4(0.0f)) << "PBR alone sends no camera position";

    // The basis is rebuilt from the camera alone. Right and up are scaled by the half extents of
    // the view at distance 1: tan 30 degrees is about 0.577 upwards, and 4/3 of it, about 0.770,
    // sideways. Forward plus x times right plus y times up, with x and y from -1 to 1, then spans
    // the view.
    const glm::vec3 f = glm::normalize(camera.target - camera.position);
    const glm::vec3 r = glm::normalize(glm::cross(f, camera.up));
    const glm::vec3 u = glm::cross(r, f);
    const float t = std::tan(60.0f * 0.01745329f * 0.5f);
    EXPECT_TRUE(near_vec(record.camera_right, glm::vec4(r * t * (4.0f / 3.0f), 0.0f)));
    EXPECT_TRUE(near_vec(record.camera_up, glm::vec4(u * t, 0.0f)));
    EXPECT_TRUE(near_vec(record.camera_forward, glm::vec4(f, 0.0f)));
    // Without fog the first two components stay zero; the last two are the reciprocals of 960 and
    // 720.
    EXPECT_TRUE(near_vec(record.fog_view, glm::vec4(0.0f, 0.0f, 1.0f / 960.0f, 1.0f / 720.0f)));

    material.lit = false;
    EXPECT_EQ(draw(material).pbr, glm::vec4(0.0f, 1.0f, 1.0f, 1.0f)) << "PBR only together with lighting";
}

TEST_F(MeshDrawTest, TerrainSendsItsTermsAndLayers) {
    // Some fields are zero on purpose, to show which zeros are replaced on the way into the record
    // and which are kept.
    ov::TerrainLayers layers;
    layers.albedo_array = 7;
    layers.normal_array = 8;
    layers.layer_index[0] = 3;
    layers.layer_int_a[0] = 0;
    layers.layer_scale[0] = 0.0f;
    layers.layer_int_b[0] = 5;
    layers.average_colour[1] = {0.1f, 0.2f, 0.3f};
    layers.average_weight[1] = 0.4f;
    layers.macro_int = 2;
    layers.macro_scale = 0.0f;
    layers.macro_term = 0.75f;
    ov::Material material = lit();
    material.terrain = true;
    // Blending is asked for so that the opaque result below is an override and not just the
    // default.
    material.blend = 2;
    // The terms become 1 to 7, so any term landing in the wrong component shows as a wrong number.
    for (int i = 0; i < 7; ++i) {
        material.terrain_terms[i] = static_cast<float>(i + 1);
    }
    material.terrain_layers = &layers;
    const ov::detail::MeshDrawParams record = draw(material);
    // Terrain does not send normal rows. The -1 in w, where other draws carry red from 0 to 1,
    // marks the record as terrain, and rows 1 and 2 hold the seven terms.
    EXPECT_EQ(record.normal_rows[0], glm::vec4(0.0f, 0.0f, 0.0f, -1.0f));
    EXPECT_EQ(record.normal_rows[1], glm::vec4(1.0f, 2.0f, 3.0f, 4.0f));
    EXPECT_EQ(record.normal_rows[2], glm::vec4(5.0f, 6.0f, 7.0f, 0.0f));
    EXPECT_EQ(record.blend, 0) << "terrain is always opaque";
    EXPECT_EQ(record.terrain_albedo, 7u);
    EXPECT_EQ(record.terrain_normals, 8u);
    // The index 3 and the last value 5 pass through, while the zero layer_int_a becomes 1 and the
    // zero scale becomes 0.001.
    EXPECT_EQ(record.layers[0], glm::vec4(3.0f, 1.0f, 0.001f, 5.0f));
    // Layer 2 was never filled in, yet it comes out with the same lower limits instead of zeros.
    EXPECT_EQ(record.layers[2], glm::vec4(0.0f, 1.0f, 0.001f, 1.0f));
    EXPECT_EQ(record.average[1], glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(record.macro, glm::vec3(2.0f, 0.001f, 0.75f));
    EXPECT_EQ(ov::detail::frame_counters().blended_draws, 0u);

    layers.albedo_array = 0;
    EXPECT_EQ(draw(material).macro, glm::vec3(-1.0f, 1.0f, 0.0f)) << "a record without albedo array is ignored";

    // The layer record has just lost its albedo array, so the refusal follows from the terrain
    // flag and not from usable layers.
    const std::vector<ov::InstanceData3D> instances(3);
    EXPECT_FALSE(ov::draw_mesh_instanced(cube, instances, material));
    EXPECT_EQ(ov::last_error(), "Terrain shading cannot be drawn with draw_mesh_instanced");
}

TEST_F(MeshDrawTest, LocalLightEntriesFollowTheLightKinds) {
    // Each case pairs a light's settings with its entry. The colour is multiplied by intensity and
    // has the cosine of the outer angle in w; the axis is a unit vector with the cone's falloff
    // factor in w.
    struct Case {
        const char* name;
        float outer, inner, intensity, range;
        glm::vec3 direction;
        glm::vec4 colour_cos;
        glm::vec4 axis_cone;
        float sent_range;
    };
    // The factor maps the cone's edge to 0 to 1: (cos angle - cos outer) * k is 0 at the outer
    // angle and 1 at the inner one. For 30 and 20 degrees it is 1 / (0.9397 - 0.8660), about 13.6.
    const float k_30_20 = 1.0f / (cos_degrees(20.0f) - cos_degrees(30.0f));
    // Equal angles would divide by zero, so the difference is held at 0.001 and the factor near
    // 1000. A negative inner angle counts as 0 and an outer one of 120 as 89. An outer angle of 0
    // or a direction of zero length gives a point light, marked by cosine -1 and no axis.
    // Intensity -2 gives black, and range 0 becomes 0.001.
    const Case cases[] = {
        {"spot 30/20",
         30.0f,
         20.0f,
         2.0f,
         5.0f,
         {0, -2, 0},
         {1.0f, 0.5f, 0.25f, cos_degrees(30.0f)},
         {0, -1, 0, k_30_20},
         5.0f},
        {"inner at outer",
         30.0f,
         30.0f,
         1.0f,
         5.0f,
         {0, 0, 3},
         {0.5f, 0.25f, 0.125f, cos_degrees(30.0f)},
         {0, 0, 1, 999.99994f},
         5.0f},
        {"negative inner",
         30.0f,
         -5.0f,
         1.0f,
         5.0f,
         {1, 0, 0},
         {0.5f, 0.25f, 0.125f, cos_degrees(30.0f)},
         {1, 0, 0, 1.0f / (1.0f - cos_degrees(30.0f))},
         5.0f},
        {"outer 120",
         120.0f,
         10.0f,
         1.0f,
         5.0f,
         {1, 0, 0},
         {0.5f, 0.25f, 0.125f, cos_degrees(89.0f)},
         {1, 0, 0, 1.0f / (cos_degrees(10.0f) - cos_degrees(89.0f))},
         5.0f},
        {"point", 0.0f, 0.0f, -2.0f, 0.0f, {0, -1, 0}, {0.0f, 0.0f, 0.0f, -1.0f}, {0, 0, 0, 0}, 0.001f},
        {"no axis", 30.0f, 0.0f, 1.0f, 2.0f, {0, 0, 0}, {0.5f, 0.25f, 0.125f, -1.0f}, {0, 0, 0, 0}, 2.0f},
    };
    std::vector<ov::LocalLight3D> lights;
    for (const Case& c : cases) {
        ov::LocalLight3D light;
        light.position = {1.0f, 2.0f, 3.0f};
        light.colour = {0.5f, 0.25f, 0.125f};
        light.intensity = c.intensity;
        light.range = c.range;
        light.direction = c.direction;
        light.inner_degrees = c.inner;
        light.outer_degrees = c.outer;
        lights.push_back(light);
    }
    ov::set_local_lights_3d(lights);
    const ov::detail::MeshDrawParams record = draw(lit());
    // The w of the camera position is the number of lights sent, here all six cases.
    EXPECT_EQ(record.camera_position, glm::vec4(camera.position, 6.0f));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const ov::detail::LocalLightGpu& entry = record.locals[i];
        EXPECT_TRUE(near_vec(entry.position_range, glm::vec4(1.0f, 2.0f, 3.0f, c.sent_range))) << c.name;
        EXPECT_TRUE(near_vec(entry.colour_cos_outer, c.colour_cos, 1e-6f)) << c.name;
        EXPECT_TRUE(near_vec(entry.axis_cone, c.axis_cone, 1e-5f)) << c.name;
        // A first term of -1 means the light has no shadow slot; real slots start at 0.
        EXPECT_EQ(entry.shadow_terms, glm::vec4(-1.0f, 0.0f, 0.0f, 0.0f)) << c.name;
    }
    EXPECT_EQ(record.locals[6].position_range, glm::vec4(0.0f)) << "unused entries stay zero";
    EXPECT_EQ(record.shadow.w, 0.0f);

    ov::Material unlit;
    EXPECT_EQ(draw(unlit).camera_position, glm::vec4(0.0f)) << "unlit draws take no local lights";
}

TEST_F(MeshDrawTest, ReceivedShadowsCarryTheMapsTerms) {
    // The shadow passes run between two surfaces: the fixture's surface is ended first and begun
    // again once both maps are filled and set.
    ov::end_surface_3d();
    ov::ShadowMap3D* map = ov::create_shadow_map_3d(512);
    ov::LocalShadowMap3D* local = ov::create_local_shadow_map_3d(64, 2);
    std::vector<ov::LocalLight3D> lights(3);
    // The light in the middle casts nothing, so light indices and shadow slots drift apart: light
    // 2 must end up in slot 1.
    lights[0].casts_shadow = true;
    lights[1].casts_shadow = false;
    lights[2].casts_shadow = true;
    lights[2].range = 100.0f;
    lights[2].outer_degrees = 20.0f;
    lights[2].direction = {0.0f, -1.0f, 0.0f};
    ov::set_local_lights_3d(lights);
    ASSERT_TRUE(ov::begin_shadow_pass_3d(map, glm::vec3(0.0f), 8.0f));
    ov::end_shadow_pass_3d();
    // The callback draws nothing, as the test needs only the matrices and slots that the pass
    // leaves in the map.
    ASSERT_TRUE(ov::render_local_shadows_3d(local, [] {}));
    ov::set_shadow_map_3d(map, 0.004f);
    ov::set_local_shadow_map_3d(local);
    ASSERT_TRUE(ov::begin_surface_3d(surface, camera));

    const ov::detail::MeshDrawParams record = draw(lit());
    // An extent of 8 to each side makes the map 16 units wide, so one of its 512 texels covers
    // 0.03125 units. The y is the bias given to set_shadow_map_3d, and w counts the two lights
    // with shadows.
    EXPECT_TRUE(near_vec(record.shadow, glm::vec4(1.0f, 0.004f, 16.0f / 512.0f, 2.0f)));
    EXPECT_EQ(record.shadow_map, map->surface->bitmap->texture);
    EXPECT_EQ(record.shadow_matrix, map->light_matrix);
    EXPECT_EQ(record.local_shadow_map, local->atlas->texture);
    EXPECT_EQ(record.camera_position, glm::vec4(camera.position, 3.0f));
    // The first term is the slot and the third the light's range.
    EXPECT_EQ(record.locals[0].shadow_terms, glm::vec4(0.0f, 0.05f, 10.0f, 0.0f));
    EXPECT_EQ(record.locals[1].shadow_terms, glm::vec4(-1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(record.locals[2].shadow_terms, glm::vec4(1.0f, 0.4f, 100.0f, 0.0f));
    // Light 0 has no cone and so needs all six faces of a cube, compared one by one with the
    // matrices the pass stored.
    for (int face = 0; face < 6; ++face) {
        EXPECT_EQ(record.shadowed[0].faces[face], local->face_matrices[0][face]) << "point face " << face;
    }
    EXPECT_EQ(record.shadowed[1].faces[0], local->face_matrices[1][0]);
    EXPECT_EQ(record.shadowed[1].faces[1], glm::mat4(0.0f)) << "a spot light has one face";

    // A map whose counts were overwritten cannot make the record overflow.
    local->light_count = 9;
    local->face_count[0] = 40;
    local->light_slot[1] = 12;
    const ov::detail::MeshDrawParams clamped = draw(lit());
    // The count of 9 is cut to the four shadowed lights the record has room for. Without the
    // limit, copying the matrices would write past its end.
    EXPECT_EQ(clamped.shadow.w, 4.0f);
    EXPECT_EQ(clamped.locals[1].shadow_terms.x, -1.0f) << "a slot beyond the block counts as none";
    ov::end_surface_3d();
    ov::destroy_shadow_map_3d(map);
    ov::destroy_local_shadow_map_3d(local);
}

TEST_F(MeshDrawTest, FogTermsReachOnlyFoggedMaterials) {
    ov::Environment3D environment;
    environment.fog_density = 0.002f;
    // The bytes stand for 0.2, 0.4 and 1.0, and the zero alpha comes out as a zero w.
    environment.fog_colour = ov::Colour(51, 102, 255, 0);
    ov::set_environment_3d(environment);
    ov::Material material = lit();
    // The environment is already set, so the zero here is due to the material's own fog switch.
    EXPECT_EQ(draw(material).fog_beta, glm::vec4(0.0f));
    material.fog = true;
    const ov::detail::MeshDrawParams record = draw(material);
    EXPECT_TRUE(near_vec(record.fog_beta, glm::vec4(0.002f, 0.002f, 0.002f, 0.0f), 1e-6f));
    EXPECT_TRUE(near_vec(record.fog_colour, glm::vec4(0.2f, 0.4f, 1.0f, 0.0f), 1e-6f));
    const float t = std::tan(60.0f * 0.01745329f * 0.5f);
    // With fog on, the first two components hold the half extents of the view at distance 1, about
    // 0.770 and 0.577.
    EXPECT_TRUE(near_vec(record.fog_view, glm::vec4(4.0f / 3.0f * t, t, 1.0f / 960.0f, 1.0f / 720.0f)));
    ov::clear_environment_3d();
    // The material still asks for fog; this time the environment is what is missing. Both are
    // needed.
    EXPECT_EQ(draw(material).fog_beta, glm::vec4(0.0f));
}

TEST_F(MeshDrawTest, InstanceBuffersConvertCheckAndDraw) {
    ov::InstanceBuffer* buffer = ov::create_instance_buffer(2);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->capacity, 2u);
    EXPECT_EQ(ov::create_instance_buffer(0), nullptr);
    EXPECT_EQ(ov::last_error(), "Instance buffers are not supported by the active graphics backend");

    // Success without a renderer call matters to callers, which need no special case for a buffer
    // that was never filled.
    EXPECT_TRUE(ov::draw_mesh_instanced(cube, buffer, lit())) << "an empty buffer draws nothing";
    EXPECT_EQ(log().count("draw_mesh_instanced"), 0u);

    std::vector<ov::InstanceData3D> instances(2);
    instances[1].model = glm::translate(glm::mat4(1.0f), glm::vec3(4.0f, 5.0f, 6.0f));
    // Bytes become fractions of 255: 51 gives 0.2 and 102 gives 0.4.
    instances[1].colour = ov::Colour(255, 0, 51, 102);
    ASSERT_TRUE(ov::update_instance_buffer(buffer, instances));
    EXPECT_EQ(buffer->count, 2u);
    const auto* sent =
        std::any_cast<std::vector<ov::detail::InstanceGpu>>(&log().last("update_instance_buffer")->record);
    ASSERT_NE(sent, nullptr);
    ASSERT_EQ(sent->size(), 2u);
    EXPECT_EQ((*sent)[1].model, instances[1].model);
    EXPECT_EQ((*sent)[1].colour, glm::vec4(1.0f, 0.0f, 0.2f, 0.4f));

    // Three instances exceed the capacity of 2. The update is refused as a whole, and the count
    // stays at 2 rather than being cut to fit or reset.
    instances.resize(3);
    EXPECT_FALSE(ov::update_instance_buffer(buffer, instances));
    EXPECT_EQ(ov::last_error(), "Instance buffer is too small for the instances given");
    EXPECT_EQ(buffer->count, 2u);
    log().fail("update_instance_buffer");
    // One instance would fit, so only the renderer's failure is left to refuse it. The count must
    // not drop to 1, because the new data never arrived.
    instances.resize(1);
    EXPECT_FALSE(ov::update_instance_buffer(buffer, instances));
    EXPECT_EQ(ov::last_error(), "Unable to update the instance buffer");
    EXPECT_EQ(buffer->count, 2u);
    log().stop_failing("update_instance_buffer");

    ASSERT_TRUE(ov::draw_mesh_instanced(cube, buffer, lit()));
    const ov::test::RendererCall* drawn = log().last("draw_mesh_instanced");
    // The ids are the mesh, the buffer and the number of instances, in that order.
    EXPECT_EQ(drawn->ids, (std::vector<std::uint64_t>{cube->id, buffer->id, 2}));
    const auto* record = std::any_cast<ov::detail::MeshDrawParams>(&drawn->record);
    // The record holds the view projection alone; each instance brings its own model matrix
    // through the buffer.
    EXPECT_TRUE(near_mat(record->mvp, ov::detail::active_surface_3d().view_projection)) << "identity model";
    EXPECT_EQ(ov::detail::frame_counters().instanced_draws, 1u);
    EXPECT_EQ(ov::detail::frame_counters().instances, 2u);
    EXPECT_EQ(ov::detail::frame_counters().mesh_draws, 0u);

    // The id is read before the destroy call, after which the buffer may no longer be touched.
    const std::uint64_t id = buffer->id;
    ov::destroy_instance_buffer(buffer);
    EXPECT_EQ(log().last("destroy_instance_buffer")->ids, std::vector<std::uint64_t>{id});
}

// Capacities handed out by the pool in creation order.
std::vector<std::uint64_t> created_capacities(const ov::test::RecordingLog& log) {
    std::vector<std::uint64_t> capacities;
    for (const ov::test::RendererCall* call : log.named("create_instance_buffer")) {
        capacities.push_back(call->ids[0]);
    }
    return capacities;
}

TEST_F(MeshDrawTest, TransientBuffersAreOnePerDrawAndReusedNextFrame) {
    // The sizes probe the rounding of capacities: 300 goes up to 512, while 256 is a power of two
    // already and stays. Ten fits into any buffer the pool holds by then.
    const std::vector<ov::InstanceData3D> three_hundred(300), small(10), exact(256);
    EXPECT_TRUE(ov::draw_mesh_instanced(cube, std::vector<ov::InstanceData3D>{}, lit()));
    EXPECT_EQ(log().count("create_instance_buffer"), 0u);

    ASSERT_TRUE(ov::draw_mesh_instanced(cube, three_hundred, lit()));
    ASSERT_TRUE(ov::draw_mesh_instanced(cube, three_hundred, lit()));
    // Both draws belong to one frame, so the second may not reuse the first one's buffer and
    // overwrite instances that are still to be drawn. Hence two buffers of 512.
    EXPECT_EQ(created_capacities(log()), (std::vector<std::uint64_t>{512, 512}));
    const std::uint64_t first = log().named("draw_mesh_instanced")[0]->ids[1];
    const std::uint64_t second = log().named("draw_mesh_instanced")[1]->ids[1];
    EXPECT_NE(first, second);
    EXPECT_EQ(ov::detail::frame_counters().instances, 600u);

    // Recycling marks the end of a frame: the buffers stay alive and become free to take again.
    ov::detail::recycle_transient_instance_buffers();
    // The order matters. The small draw takes the first 512 although it needs only 10, the next
    // takes the second, and with both gone the 256 instances need a new buffer.
    ASSERT_TRUE(ov::draw_mesh_instanced(cube, small, lit()));
    ASSERT_TRUE(ov::draw_mesh_instanced(cube, three_hundred, lit()));
    ASSERT_TRUE(ov::draw_mesh_instanced(cube, exact, lit()));
    EXPECT_EQ(created_capacities(log()), (std::vector<std::uint64_t>{512, 512, 256}));
    EXPECT_EQ(log().named("draw_mesh_instanced")[2]->ids[1], first) << "first fit in pool order";
    EXPECT_EQ(log().named("draw_mesh_instanced")[3]->ids[1], second);

    // A failed update keeps its buffer taken until the frame ends.
    ov::detail::recycle_transient_instance_buffers();
    log().fail("update_instance_buffer");
    EXPECT_FALSE(ov::draw_mesh_instanced(cube, small, lit()));
    log().stop_failing("update_instance_buffer");
    // The first buffer is still held by the failed draw, so the same small draw now lands in the
    // second.
    ASSERT_TRUE(ov::draw_mesh_instanced(cube, small, lit()));
    EXPECT_EQ(log().named("draw_mesh_instanced").back()->ids[1], second);

    // Shutting the display down destroys every pooled buffer once.
    const std::size_t destroyed = log().count("destroy_instance_buffer");
    // Three buffers were created in all, 512, 512 and 256, so exactly three more destroy calls are
    // expected, whether or not a buffer was in use.
    ov::end_surface_3d();
    ov::shutdown();
    EXPECT_EQ(log().count("destroy_instance_buffer"), destroyed + 3);
}

TEST_F(MeshDrawTest, APooledBufferDestroyedFromOutsideLeavesThePool) {
    ASSERT_TRUE(ov::draw_mesh_instanced(cube, std::vector<ov::InstanceData3D>(5), lit()));
    const std::uint64_t taken = log().last("draw_mesh_instanced")->ids[1];
    // The buffer has to be free again, or the next acquire would make a new one instead of
    // returning the one just drawn.
    ov::detail::recycle_transient_instance_buffers();
    // Take the pooled buffer itself, as a caller holding its pointer could, and destroy it.
    ov::InstanceBuffer* pooled = ov::detail::acquire_transient_instance_buffer(5);
    ASSERT_EQ(pooled->id, taken);
    // The pool still lists this buffer. Unless destroying it also empties the pool's entry, the
    // next draw would be given a freed pointer.
    ov::destroy_instance_buffer(pooled);
    ov::detail::recycle_transient_instance_buffers();
    ASSERT_TRUE(ov::draw_mesh_instanced(cube, std::vector<ov::InstanceData3D>(5), lit()));
    EXPECT_NE(log().last("draw_mesh_instanced")->ids[1], taken);
    // One buffer was made for the first draw and one to replace the destroyed buffer.
    EXPECT_EQ(log().count("create_instance_buffer"), 2u);
    const std::size_t destroyed = log().count("destroy_instance_buffer");
    ov::detail::release_transient_instance_buffers();
    EXPECT_EQ(log().count("destroy_instance_buffer"), destroyed + 1) << "the emptied entry is skipped";
}

// The five entries cover a plain mesh, a null mesh, an empty buffer, a filled buffer and a null
// buffer. A failing entry makes the result false but does not stop those behind it.
TEST_F(MeshDrawTest, RenderQueueDrawsEveryEntryInRecordingOrder) {
    ov::InstanceBuffer* empty = ov::create_instance_buffer(4);
    ov::InstanceBuffer* filled = ov::create_instance_buffer(4);
    ASSERT_TRUE(ov::update_instance_buffer(filled, std::vector<ov::InstanceData3D>(3)));
    const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 1.0f, 0.0f));

    ov::RenderQueue3D queue;
    queue.draw_mesh(cube, moved, lit());
    queue.draw_mesh(nullptr, moved, lit());
    queue.draw_mesh_instanced(cube, empty, lit());
    queue.draw_mesh_instanced(cube, filled, lit());
    queue.draw_mesh_instanced(cube, nullptr, lit());
    ASSERT_EQ(queue.entries.size(), 5u);
    // An instanced entry takes no model matrix, so it is recorded with the identity, which the
    // null buffer case below relies on.
    EXPECT_EQ(queue.entries[2].model, glm::mat4(1.0f));

    EXPECT_FALSE(ov::submit_render_queue(queue));
    EXPECT_EQ(ov::last_error(), "draw_mesh requires a mesh and an active 3D surface");
    // Three calls come from five entries: the null mesh fails before reaching the renderer, and
    // the empty buffer succeeds without a call.
    EXPECT_EQ(calls_among({"draw_mesh", "draw_mesh_instanced"}),
              (std::vector<std::string>{"draw_mesh", "draw_mesh_instanced", "draw_mesh"}));
    const auto& draws = log().named("draw_mesh");
    const glm::mat4 vp = ov::detail::active_surface_3d().view_projection;
    EXPECT_TRUE(near_mat(std::any_cast<ov::detail::MeshDrawParams>(draws[0]->record).mvp, vp * moved));
    EXPECT_TRUE(near_mat(std::any_cast<ov::detail::MeshDrawParams>(draws[1]->record).mvp, vp))
        << "a null buffer draws the mesh once with the identity";
    EXPECT_EQ(log().last("draw_mesh_instanced")->ids[2], 3u);
    EXPECT_EQ(queue.entries.size(), 5u) << "the queue is kept";

    // Entry 1 is the null mesh. With it gone the same queue submits cleanly, so it was the only
    // entry that failed.
    queue.entries.erase(queue.entries.begin() + 1);
    EXPECT_TRUE(ov::submit_render_queue(queue));
    ov::destroy_instance_buffer(empty);
    ov::destroy_instance_buffer(filled);
}

// The flat normal map and the meshes belong to the display they were made
// under; a new display (whose renderer may sit at the same address) gets its own.
TEST_F(MeshDrawTest, ADisplayRestartRemakesTheFlatNormalMapAndRefusesOldMeshes) {
    // This draw makes the flat normal map under the first display, so there is an old one that
    // could wrongly be kept.
    ASSERT_NE(draw(lit()).normal_map, 0u);
    ov::Mesh* old_mesh = ov::create_cube_mesh(1.0f, ov::Colour(255, 255, 255));
    ASSERT_NO_FATAL_FAILURE(restart_display());
    ASSERT_TRUE(ov::begin_surface_3d(surface, camera));
    // With the log emptied, a create_texture call found below must come from the draw that
    // follows.
    log().clear();
    const std::uint32_t normal_map = draw(lit()).normal_map;
    const ov::test::RendererCall* made = log().last("create_texture");
    ASSERT_NE(made, nullptr) << "the flat normal map was made again for the new renderer";
    EXPECT_EQ(made->ids.back(), normal_map);
    const auto* pixels = std::any_cast<std::vector<std::uint8_t>>(&log().last("upload_texture")->record);
    ASSERT_NE(pixels, nullptr);
    // The map is a single texel. Read as a normal, 255 in blue is 1 and 128 in red and green is
    // about 0.004, so it points almost straight along z.
    EXPECT_EQ(*pixels, (std::vector<std::uint8_t>{128, 128, 255, 255}));

    // A real back end refuses id 0, so such a draw fails instead of drawing another mesh.
    ov::draw_mesh(old_mesh, glm::mat4(1.0f), lit());
    EXPECT_EQ(log().last("draw_mesh")->ids[0], 0u) << "an old display's mesh id is never handed on";
    ov::destroy_mesh(old_mesh);
}

TEST_F(MeshDrawTest, AnEarlierDisplaysInstanceBufferNeverReachesTodaysBuffer) {
    ov::InstanceBuffer* old_buffer = ov::create_instance_buffer(4);
    ASSERT_NE(old_buffer, nullptr);
    // The old buffer is filled, because an empty one would be skipped without a renderer call and
    // prove nothing about its id.
    ASSERT_TRUE(ov::update_instance_buffer(old_buffer, std::vector<ov::InstanceData3D>(2)));
    ASSERT_NO_FATAL_FAILURE(restart_display());
    ov::InstanceBuffer* today = ov::create_instance_buffer(4);
    ASSERT_NE(today, nullptr);
    // The test has meaning only if the ids collide; with different ids a stale one could never hit
    // the new buffer.
    ASSERT_EQ(today->id, old_buffer->id) << "the new renderer hands out the same id again";
    ASSERT_TRUE(ov::begin_surface_3d(surface, camera));
    log().clear();

    // Each call hands on id 0, which every back end refuses, or nothing at all.
    ov::update_instance_buffer(old_buffer, std::vector<ov::InstanceData3D>(1));
    ov::draw_mesh_instanced(cube, old_buffer, lit());
    ov::destroy_instance_buffer(old_buffer);
    ASSERT_NE(log().last("update_instance_buffer"), nullptr);
    // Had the old id been passed on, this update would have overwritten the contents of today's
    // buffer.
    EXPECT_EQ(log().last("update_instance_buffer")->ids[0], 0u);
    ASSERT_NE(log().last("draw_mesh_instanced"), nullptr) << "drawn instanced, not as a single mesh";
    EXPECT_EQ(log().last("draw_mesh_instanced")->ids[1], 0u);
    EXPECT_EQ(log().count("draw_mesh"), 0u);
    // Destroying the old buffer may free its own object but must not reach the renderer, where the
    // same id now names a live buffer.
    EXPECT_EQ(log().count("destroy_instance_buffer"), 0u) << "today's buffer of that id stays";
    ov::destroy_instance_buffer(today);
}

} // namespace
} // namespace ov_test
