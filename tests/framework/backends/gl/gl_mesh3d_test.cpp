// The OpenGL back end's 3D draws on real pixels: lit and instanced meshes,
// shadow casting and receiving, terrain layers and the sky.

#include "gl_test_fixture.h"
#include "core/renderer_records.h"
#include "scene3d/mesh.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace ov::test {
namespace {

using detail::MeshDrawParams;

constexpr int target_size = 64;

// A builder's mesh made without a renderer (deferred), so its CPU data can be
// handed to the back end under test.
template <typename Build>
std::vector<Vertex3D> built_vertices(Build build, std::vector<std::uint32_t>& indices) {
    std::vector<detail::DeferredMesh> queue;
    Mesh* mesh = nullptr;
    {
        detail::DeferredMeshScope scope(queue);
        mesh = build();
    }
    EXPECT_NE(mesh, nullptr);
    std::vector<Vertex3D> vertices = mesh->vertices;
    indices = mesh->indices;
    destroy_mesh(mesh);
    return vertices;
}

// Normal rows of a model matrix with the material colour in w.
void set_model(MeshDrawParams& params, const glm::mat4& view_projection, const glm::mat4& model,
               const glm::vec3& colour = glm::vec3(1.0f)) {
    params.mvp = view_projection * model;
    const glm::mat3 normal = glm::transpose(glm::inverse(glm::mat3(model)));
    for (int row = 0; row < 3; ++row) {
        params.normal_rows[row] = glm::vec4(normal[0][row], normal[1][row], normal[2][row], colour[row]);
    }
}

// The defaults the 3D front end starts each record from, unlit.
MeshDrawParams unlit_params() {
    MeshDrawParams params;
    params.light = glm::vec4(0, 0, 0, 1);
    params.light_colour = glm::vec4(1, 1, 1, 0);
    params.pbr = glm::vec4(0, 1, 1, 1);
    params.macro = glm::vec3(-1, 1, 0);
    return params;
}

int luminance(const Rgba& c) {
    return (c[0] + c[1] + c[2]) / 3;
}

// The image pixel (rows top down) that a clip-space point lands on.
std::pair<int, int> pixel_of(const glm::mat4& mvp, const glm::vec3& point) {
    const glm::vec4 clip = mvp * glm::vec4(point, 1.0f);
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    return {static_cast<int>((ndc.x * 0.5f + 0.5f) * target_size),
            static_cast<int>((0.5f - ndc.y * 0.5f) * target_size)};
}

class GLMesh3DTest : public GLRendererTest {
protected:
    std::uint32_t make_mesh(const std::vector<Vertex3D>& vertices, const std::vector<std::uint32_t>& indices) {
        std::uint32_t id = 0;
        EXPECT_TRUE(renderer->create_mesh(vertices.data(), vertices.size(), indices.data(), indices.size(), id));
        return id;
    }
    std::uint32_t make_cube(float size) {
        std::vector<std::uint32_t> indices;
        const auto vertices = built_vertices([size] { return create_cube_mesh(size, Colour(255, 255, 255)); }, indices);
        return make_mesh(vertices, indices);
    }
    // A plane of the given size turned to face +z.
    std::uint32_t make_wall(float width, float height) {
        std::vector<std::uint32_t> indices;
        auto vertices =
            built_vertices([=] { return create_plane_mesh(width, height, Colour(255, 255, 255)); }, indices);
        const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(1, 0, 0));
        for (Vertex3D& v : vertices) {
            v.position = glm::vec3(turn * glm::vec4(v.position, 1.0f));
            v.normal = glm::vec3(turn * glm::vec4(v.normal, 0.0f));
        }
        return make_mesh(vertices, indices);
    }

    Target begin_3d_target(int samples_wanted, int* samples_granted = nullptr) {
        Target target;
        std::int32_t samples = samples_wanted;
        std::string error;
        EXPECT_TRUE(renderer->create_render_target_3d(target_size, target_size, samples, target.texture, target.id));
        if (samples_granted != nullptr) *samples_granted = samples;
        EXPECT_TRUE(renderer->begin_render_target(target.id, target_size, target_size, error));
        EXPECT_TRUE(renderer->clear_3d(0, 0, 0, 1));
        return target;
    }
};

// The first 3D draw of a fresh renderer also sets up its 2D layer; the
// caller's vertex array and array buffer must come back from that too.
TEST_F(GLMesh3DTest, FirstDrawOnAFreshRendererKeepsTheCallersBindings) {
    const std::uint32_t cube = make_cube(1.0f);
    GLuint vertex_array = 0;
    GLuint buffer = 0;
    glGenVertexArrays(1, &vertex_array);
    glGenBuffers(1, &buffer);
    glBindVertexArray(vertex_array);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);

    MeshDrawParams params = unlit_params();
    set_model(params, glm::mat4(1.0f), glm::mat4(1.0f));
    ASSERT_TRUE(renderer->draw_mesh(cube, params));
    EXPECT_EQ(gl_integer(GL_VERTEX_ARRAY_BINDING), static_cast<GLint>(vertex_array));
    EXPECT_EQ(gl_integer(GL_ARRAY_BUFFER_BINDING), static_cast<GLint>(buffer));

    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vertex_array);
}

// Each draw binds only the units its program samples, and whichever units
// those are, the caller's textures on every unit, 2D and array alike, and its
// active unit come back.
TEST_F(GLMesh3DTest, DrawsOfEveryFeatureSetLeaveTheCallersTexturesOnEveryUnit) {
    const std::uint32_t cube = make_cube(1.0f);
    constexpr int units = 5;
    std::array<GLuint, 2 * units> callers{};
    glGenTextures(static_cast<GLsizei>(callers.size()), callers.data());
    for (int unit = 0; unit < units; ++unit) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, callers[unit]);
        glBindTexture(GL_TEXTURE_2D_ARRAY, callers[units + unit]);
    }
    glActiveTexture(GL_TEXTURE2);
    std::array<GLuint, 4> maps{};
    glGenTextures(static_cast<GLsizei>(maps.size()), maps.data());

    MeshDrawParams unlit = unlit_params();
    set_model(unlit, glm::mat4(1.0f), glm::mat4(1.0f));
    MeshDrawParams textured = unlit;
    textured.texture = maps[0];
    MeshDrawParams mapped = textured; // lit, normal-mapped, with a metallic-roughness map
    mapped.light = glm::vec4(0, 0, 1, 0.2f);
    mapped.normal_map = maps[1];
    mapped.pbr = glm::vec4(1, 1, 1, 1);
    mapped.material_map = maps[2];
    MeshDrawParams shadowed = unlit; // lit, with the directional map and a shadowed local light
    shadowed.light = glm::vec4(0, 0, 1, 0.2f);
    shadowed.shadow = glm::vec4(1, 0, 0, 1);
    shadowed.shadow_map = maps[3];
    shadowed.camera_position.w = 1;
    shadowed.local_shadow_map = maps[3];
    MeshDrawParams terrain = unlit;
    terrain.terrain_albedo = callers[units]; // any array name binds
    const struct {
        const char* name;
        const MeshDrawParams& params;
    } draws[] = {
        {"unlit", unlit}, {"textured", textured}, {"mapped", mapped}, {"shadowed", shadowed}, {"terrain", terrain}};

    begin_3d_target(1);
    for (const auto& draw : draws) {
        ASSERT_TRUE(renderer->draw_mesh(cube, draw.params)) << draw.name;
        EXPECT_EQ(gl_integer(GL_ACTIVE_TEXTURE), GL_TEXTURE2) << draw.name;
        for (int unit = 0; unit < units; ++unit) {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            EXPECT_EQ(gl_integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(callers[unit])) << draw.name << unit;
            EXPECT_EQ(gl_integer(GL_TEXTURE_BINDING_2D_ARRAY), static_cast<GLint>(callers[units + unit]))
                << draw.name << unit;
        }
        glActiveTexture(GL_TEXTURE2);
    }
    end_target();
    for (int unit = 0; unit < units; ++unit) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    glDeleteTextures(static_cast<GLsizei>(maps.size()), maps.data());
    glDeleteTextures(static_cast<GLsizei>(callers.size()), callers.data());
}

TEST_F(GLMesh3DTest, LitCubeInMultisampledTargetIsShadedAndAntialiased) {
    const std::uint32_t cube = make_cube(1.0f);
    int samples = 0;
    const Target target = begin_3d_target(4, &samples);
    EXPECT_EQ(samples, 4);

    const glm::mat4 view_projection = glm::perspective(glm::radians(50.0f), 1.0f, 0.1f, 20.0f) *
                                      glm::lookAt(glm::vec3(0, 0, 3), glm::vec3(0), glm::vec3(0, 1, 0));
    // Turned so that its +x and +z faces show, rolled so its outline is slanted.
    const glm::mat4 model =
        glm::rotate(glm::rotate(glm::mat4(1.0f), 0.3f, glm::vec3(0, 0, 1)), -0.6f, glm::vec3(0, 1, 0));
    MeshDrawParams params = unlit_params();
    set_model(params, view_projection, model);
    params.light = glm::vec4(glm::normalize(glm::vec3(1.0f, 0.0f, 0.2f)), 0.3f);

    const GLint program_before = gl_integer(GL_CURRENT_PROGRAM);
    const GLint array_before = gl_integer(GL_VERTEX_ARRAY_BINDING);
    ASSERT_TRUE(renderer->draw_mesh(cube, params));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(gl_integer(GL_CURRENT_PROGRAM), program_before);
    EXPECT_EQ(gl_integer(GL_VERTEX_ARRAY_BINDING), array_before);
    end_target();

    const Image image = read_target(target.id, target_size, target_size);
    const auto [lit_x, lit_y] = pixel_of(params.mvp, glm::vec3(0.5f, 0, 0));
    const auto [dark_x, dark_y] = pixel_of(params.mvp, glm::vec3(0, 0, 0.5f));
    const int lit = luminance(image.at(lit_x, lit_y));
    const int dark = luminance(image.at(dark_x, dark_y));
    EXPECT_GT(lit, 240);      // ambient 0.3 plus most of the light
    EXPECT_NEAR(dark, 77, 3); // ambient only: that face looks away from the light
    EXPECT_EQ(image.at(1, 1), (Rgba{0, 0, 0, 255}));

    // Resolved edge pixels lie between the background and the darkest face.
    int partial = 0;
    for (int y = 0; y < target_size; ++y) {
        for (int x = 0; x < target_size; ++x) {
            const int l = luminance(image.at(x, y));
            if (l > 8 && l < dark - 12) ++partial;
        }
    }
    EXPECT_GT(partial, 10);
}

TEST_F(GLMesh3DTest, InstancedGridTakesItsColoursFromTheInstances) {
    const std::uint32_t cube = make_cube(1.0f);
    std::uint32_t buffer = 0;
    ASSERT_TRUE(renderer->create_instance_buffer(16, buffer));
    std::vector<detail::InstanceGpu> instances;
    std::vector<glm::vec3> centres;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const glm::vec3 centre(-2.0f + 2.0f * column, 2.0f - 2.0f * row, 0.0f);
            detail::InstanceGpu instance;
            instance.model = glm::translate(glm::mat4(1.0f), centre);
            instance.colour = glm::vec4(column / 2.0f, row / 2.0f, 1.0f - column / 2.0f, 1.0f);
            instances.push_back(instance);
            centres.push_back(centre);
        }
    }
    ASSERT_TRUE(renderer->update_instance_buffer(buffer, instances.data(), instances.size()));
    EXPECT_TRUE(renderer->update_instance_buffer(buffer, nullptr, 0));
    ASSERT_TRUE(renderer->update_instance_buffer(buffer, instances.data(), instances.size()));
    EXPECT_FALSE(renderer->update_instance_buffer(buffer, instances.data(), 17));

    const Target target = begin_3d_target(1);
    MeshDrawParams params = unlit_params();
    const glm::mat4 view_projection = glm::ortho(-3.0f, 3.0f, -3.0f, 3.0f, -10.0f, 10.0f);
    set_model(params, view_projection, glm::mat4(1.0f));
    EXPECT_FALSE(renderer->draw_mesh_instanced(cube, params, buffer, 0));
    EXPECT_FALSE(renderer->draw_mesh_instanced(cube, params, buffer, 17));
    EXPECT_FALSE(renderer->draw_mesh_instanced(cube, params, buffer + 1, 9));
    ASSERT_TRUE(renderer->draw_mesh_instanced(cube, params, buffer, instances.size()));
    end_target();

    const Image image = read_target(target.id, target_size, target_size);
    for (std::size_t i = 0; i < instances.size(); ++i) {
        const auto [x, y] = pixel_of(view_projection, centres[i]);
        const glm::vec4 c = instances[i].colour * 255.0f;
        EXPECT_TRUE(near_rgba(image.at(x, y), {static_cast<int>(std::lround(c.r)), static_cast<int>(std::lround(c.g)),
                                               static_cast<int>(std::lround(c.b)), 255}))
            << "instance " << i;
    }
    EXPECT_EQ(image.at(0, 0), (Rgba{0, 0, 0, 255})); // between the cubes
    renderer->destroy_instance_buffer(buffer);
    EXPECT_FALSE(renderer->draw_mesh_instanced(cube, params, buffer, 1));
}

// Runs of unlit draws of one mesh are drawn together (below the renderer
// interface); they must shade and overlap exactly as when each is drawn on
// its own, which a flush after every draw forces.
TEST_F(GLMesh3DTest, RunsOfUnlitDrawsLookAsDrawnOneByOne) {
    const std::uint32_t wall = make_wall(1.0f, 1.0f);
    const std::uint32_t texture =
        make_texture(2, 2, {255, 255, 255, 255, 200, 90, 40, 160, 30, 220, 120, 255, 90, 60, 250, 80},
                     detail::TextureFilter::Linear);
    const glm::mat4 view_projection = glm::ortho(-3.0f, 3.0f, -3.0f, 3.0f, -10.0f, 10.0f);
    struct Case {
        const char* name;
        std::int32_t blend;
        float fog; // extinction per unit of distance
    };
    for (const Case& c : {Case{"additive", detail::blend_additive, 0.0f}, Case{"alpha", detail::blend_alpha, 0.0f},
                          Case{"alpha with fog", detail::blend_alpha, 0.08f}}) {
        const auto draw_all = [&](bool one_by_one) {
            const Target target = begin_3d_target(1);
            for (int i = 0; i < 12; ++i) {
                MeshDrawParams params = unlit_params();
                const float fi = static_cast<float>(i);
                const glm::mat4 model = glm::scale(
                    glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(-2.0f + 0.35f * fi, 1.5f - 0.3f * fi, 0.0f)),
                                0.4f * fi, glm::vec3(0, 0, 1)),
                    glm::vec3(1.5f + 0.1f * fi, 1.0f + 0.15f * fi, 1.0f));
                set_model(params, view_projection, model, glm::vec3(1.0f - fi / 12.0f, 0.3f + fi / 20.0f, 0.7f));
                params.texture = texture;
                params.cull = detail::cull_none;
                params.blend = c.blend;
                params.emissive.w = 0.3f + 0.05f * fi;
                params.fog_beta = glm::vec4(c.fog);
                params.fog_colour = glm::vec4(0.2f, 0.4f, 0.9f, 1.0f);
                params.fog_view = glm::vec4(1.0f, 1.0f, 1.0f / target_size, 1.0f / target_size);
                params.camera_forward = glm::vec4(0.0f, 0.0f, -4.0f, 0.0f); // fog of a constant depth
                EXPECT_TRUE(renderer->draw_mesh(wall, params));
                if (one_by_one) renderer->flush_2d();
            }
            end_target();
            return read_target(target.id, target_size, target_size);
        };
        const Image together = draw_all(false);
        const Image alone = draw_all(true);
        int lit = 0;
        for (int y = 0; y < target_size; ++y) {
            for (int x = 0; x < target_size; ++x) {
                ASSERT_TRUE(near_rgba(together.at(x, y), alone.at(x, y))) << c.name << " at " << x << ", " << y;
                lit += together.at(x, y)[0] > 0 ? 1 : 0;
            }
        }
        EXPECT_GT(lit, target_size * target_size / 4) << c.name;
    }
}

// What comes between two unlit draws of one mesh keeps its place: a 2D quad
// over the first stays under the second, a texture changed after the first
// does not change it, and a mesh destroyed after its draw was still drawn.
TEST_F(GLMesh3DTest, WorkBetweenUnlitDrawsKeepsItsPlace) {
    const glm::mat4 view_projection = glm::ortho(-2.0f, 2.0f, -2.0f, 2.0f, -10.0f, 10.0f);
    const std::vector<std::uint8_t> white_texel = {255, 255, 255, 255};
    const std::vector<std::uint8_t> black_texel = {0, 0, 0, 255};
    const auto wall_draw = [&](float x, std::uint32_t texture, const glm::vec3& colour) {
        MeshDrawParams params = unlit_params();
        set_model(params, view_projection, glm::translate(glm::mat4(1.0f), glm::vec3(x, 0.0f, 0.0f)), colour);
        params.texture = texture;
        params.cull = detail::cull_none;
        params.blend = detail::blend_alpha;
        params.emissive.w = 1.0f;
        return params;
    };
    const auto centre = [&](float x) { return pixel_of(view_projection, glm::vec3(x, 0.0f, 0.0f)); };
    struct Case {
        const char* name;
        Rgba left;  // the first draw's place
        Rgba right; // the second draw's place
    };
    const Case cases[] = {
        {"2D quad between", {255, 0, 0, 255}, {0, 0, 255, 255}},
        {"texture changed between", {255, 255, 255, 255}, {0, 0, 0, 255}},
        {"mesh destroyed after", {0, 255, 0, 255}, {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        const std::uint32_t wall = make_wall(1.0f, 1.0f);
        const std::uint32_t texture = make_texture(1, 1, white_texel);
        const Target target = begin_3d_target(1);
        ASSERT_TRUE(renderer->begin_2d(target_size, target_size));
        const std::string name = c.name;
        if (name == "2D quad between") {
            ASSERT_TRUE(renderer->draw_mesh(wall, wall_draw(-1.0f, texture, {1, 0, 0})));
            submit_quad(quad(0, 0, target_size, target_size, {0, 1, 0, 1}));
            ASSERT_TRUE(renderer->draw_mesh(wall, wall_draw(1.0f, texture, {0, 0, 1})));
            ASSERT_TRUE(renderer->draw_mesh(wall, wall_draw(-1.0f, texture, {1, 0, 0})));
        } else if (name == "texture changed between") {
            ASSERT_TRUE(renderer->draw_mesh(wall, wall_draw(-1.0f, texture, {1, 1, 1})));
            ASSERT_TRUE(renderer->upload_texture(texture, 1, 1, black_texel.data()));
            ASSERT_TRUE(renderer->draw_mesh(wall, wall_draw(1.0f, texture, {1, 1, 1})));
        } else {
            ASSERT_TRUE(renderer->draw_mesh(wall, wall_draw(-1.0f, texture, {0, 1, 0})));
            ASSERT_TRUE(renderer->draw_mesh(wall, wall_draw(-0.5f, texture, {0, 1, 0})));
            renderer->destroy_mesh(wall);
        }
        end_target();
        const Image image = read_target(target.id, target_size, target_size);
        const auto [left_x, left_y] = centre(-1.0f);
        const auto [right_x, right_y] = centre(1.0f);
        EXPECT_TRUE(near_rgba(image.at(left_x, left_y), c.left)) << c.name;
        EXPECT_TRUE(near_rgba(image.at(right_x, right_y), c.right)) << c.name;
        renderer->destroy_texture(texture);
        renderer->destroy_mesh(wall);
    }
}

TEST_F(GLMesh3DTest, CasterEncodesDepthAndReceiverIsShadowed) {
    const std::uint32_t wall = make_wall(4.0f, 4.0f);
    const std::uint32_t half = make_wall(2.0f, 4.0f);
    const glm::mat4 light_matrix = glm::ortho(-2.0f, 2.0f, -2.0f, 2.0f, 0.0f, 8.0f) *
                                   glm::lookAt(glm::vec3(0, 0, 4), glm::vec3(0), glm::vec3(0, 1, 0));

    // The caster covers the left half at z = 1, depth (4 - 1) / 8 in the map.
    const Target shadow = begin_3d_target(1);
    ASSERT_TRUE(renderer->clear_3d(1, 1, 1, 1));
    MeshDrawParams caster = unlit_params();
    set_model(caster, light_matrix, glm::translate(glm::mat4(1.0f), glm::vec3(-1, 0, 1)));
    caster.light = glm::vec4(0, 0, 1, 0.2f);
    caster.shadow.x = detail::shadow_mode_caster;
    caster.cull = detail::cull_none;
    ASSERT_TRUE(renderer->draw_mesh(half, caster));
    end_target();
    const Image map = read_target(shadow.id, target_size, target_size);
    const Rgba packed = map.at(16, 32);
    EXPECT_EQ(packed[3], 255);
    const double depth = (packed[0] * 65536.0 + packed[1] * 256.0 + packed[2]) / 16777215.0;
    EXPECT_NEAR(depth, 3.0 / 8.0, 1e-5);
    EXPECT_EQ(map.at(48, 32), (Rgba{255, 255, 255, 255})); // untouched clear: the far plane

    // The receiver is seen by a perspective camera and lit along the shadow's light.
    const Target scene = begin_3d_target(1);
    const float t = std::tan(glm::radians(30.0f));
    const glm::mat4 view_projection = glm::perspective(glm::radians(60.0f), 1.0f, 0.1f, 20.0f) *
                                      glm::lookAt(glm::vec3(0, 0, 3), glm::vec3(0), glm::vec3(0, 1, 0));
    MeshDrawParams receiver = unlit_params();
    set_model(receiver, view_projection, glm::mat4(1.0f));
    receiver.light = glm::vec4(0, 0, 1, 0.2f);
    receiver.camera_right = glm::vec4(t, 0, 0, 0);
    receiver.camera_up = glm::vec4(0, t, 0, 0);
    receiver.camera_forward = glm::vec4(0, 0, -1, 0);
    receiver.camera_position = glm::vec4(0, 0, 3, 0);
    receiver.shadow = glm::vec4(detail::shadow_mode_receive, 0.0015f, 4.0f / target_size, 0);
    receiver.shadow_matrix = light_matrix;
    receiver.shadow_map = shadow.texture;
    ASSERT_TRUE(renderer->draw_mesh(wall, receiver));
    end_target();
    const Image image = read_target(scene.id, target_size, target_size);
    EXPECT_NEAR(luminance(image.at(16, 32)), 51, 2); // ambient only
    EXPECT_GT(luminance(image.at(48, 32)), 250);     // fully lit
}

TEST_F(GLMesh3DTest, LightCountsBeyondTheArraysAreClamped) {
    const std::uint32_t cube = make_cube(1.0f);
    begin_3d_target(1);
    MeshDrawParams params = unlit_params();
    set_model(params, glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, -2.0f, 2.0f), glm::mat4(1.0f));
    params.light = glm::vec4(0, 0, 1, 0.5f);
    params.camera_forward = glm::vec4(0, 0, -1, 0);
    params.camera_position.w = 1e9f;
    params.shadow.w = 99.0f;
    for (auto& light : params.locals) light.position_range = glm::vec4(0, 0, 0, 0.001f);
    ASSERT_TRUE(renderer->draw_mesh(cube, params));
    params.camera_position.w = std::nanf("");
    params.shadow.w = -5.0f;
    ASSERT_TRUE(renderer->draw_mesh(cube, params));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    end_target();
}

TEST_F(GLMesh3DTest, TerrainDrawsItsAlbedoLayer) {
    const std::uint32_t ground = [&] {
        std::vector<std::uint32_t> indices;
        const auto vertices = built_vertices([] { return create_plane_mesh(4, 4, Colour(255, 0, 0, 0)); }, indices);
        return make_mesh(vertices, indices);
    }();
    detail::TextureArrayDesc desc;
    desc.width = 2;
    desc.height = 2;
    desc.layers = 2;
    std::vector<std::uint8_t> texels;
    for (int i = 0; i < 4; ++i) texels.insert(texels.end(), {10, 20, 30, 255});
    for (int i = 0; i < 4; ++i) texels.insert(texels.end(), {200, 100, 50, 255});
    std::uint32_t array = 0;
    ASSERT_TRUE(renderer->create_texture_array(desc, texels.data(), array));

    MeshDrawParams params = unlit_params();
    set_model(params,
              glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, 0.0f, 10.0f) *
                  glm::lookAt(glm::vec3(0, 5, 0), glm::vec3(0), glm::vec3(0, 0, -1)),
              glm::mat4(1.0f));
    params.normal_rows[0] = glm::vec4(0, 0, 0, -1);
    params.terrain_albedo = array;
    params.layers[0] = glm::vec4(1, 1, 1, 1); // the weight in red selects array layer 1
    for (int k = 1; k < terrain_layer_count; ++k) params.layers[k] = glm::vec4(-1, 1, 1, 1);
    EXPECT_FALSE(renderer->draw_mesh(ground + 100, params));
    EXPECT_FALSE(renderer->draw_mesh_instanced(ground, params, 1, 1));

    const Target target = begin_3d_target(1);
    ASSERT_TRUE(renderer->draw_mesh(ground, params));
    EXPECT_EQ(gl_integer(GL_TEXTURE_BINDING_2D_ARRAY), 0);
    end_target();
    const Image image = read_target(target.id, target_size, target_size);
    EXPECT_TRUE(near_rgba(image.at(32, 32), {200, 100, 50, 255}, 2));
    renderer->destroy_texture_array(array);
}

// The sky record of a camera looking along `forward` with the given basis.
detail::SkyDrawParams sky_params(const glm::vec3& right, const glm::vec3& up, const glm::vec3& forward) {
    const float t = std::tan(glm::radians(30.0f));
    detail::SkyDrawParams sky;
    sky.vectors[0] = glm::vec4(right, t);
    sky.vectors[1] = glm::vec4(up, t);
    sky.vectors[2] = glm::vec4(forward, 0.0f);           // simple sky
    sky.vectors[3] = glm::vec4(0.0f, -1.0f, 0.0f, 1.0f); // sun below the horizon
    sky.vectors[4] = glm::vec4(0.0f, 1.0f, 0.0f, 0.0f);
    sky.vectors[5] = glm::vec4(0.2f, 0.4f, 0.8f, 2.0f);  // zenith, no sun disc
    sky.vectors[6] = glm::vec4(0.9f, 0.8f, 0.7f, 0.76f); // horizon
    sky.vectors[8] = glm::vec4(2.1e-5f, 1200.0f, 6371000.0f, 100000.0f);
    sky.vectors[7] = glm::vec4(5.8e-6f, 1.35e-5f, 3.31e-5f, 8000.0f);
    return sky;
}

TEST_F(GLMesh3DTest, SkyShowsHorizonAndZenithBehindGeometry) {
    const std::uint32_t cube = make_cube(0.5f);
    const Target level = begin_3d_target(1);
    MeshDrawParams params = unlit_params();
    set_model(params,
              glm::perspective(glm::radians(60.0f), 1.0f, 0.1f, 20.0f) *
                  glm::lookAt(glm::vec3(0, 0, 3), glm::vec3(0), glm::vec3(0, 1, 0)),
              glm::mat4(1.0f));
    ASSERT_TRUE(renderer->draw_mesh(cube, params));
    ASSERT_TRUE(renderer->draw_sky(sky_params({1, 0, 0}, {0, 1, 0}, {0, 0, -1})));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    end_target();
    const Image ahead = read_target(level.id, target_size, target_size);
    EXPECT_EQ(ahead.at(32, 32), (Rgba{255, 255, 255, 255})); // the cube stays in front
    EXPECT_TRUE(near_rgba(ahead.at(1, 32), {230, 204, 179, 255}, 3));

    const Target upward = begin_3d_target(1);
    ASSERT_TRUE(renderer->draw_sky(sky_params({1, 0, 0}, {0, 0, 1}, {0, 1, 0})));
    end_target();
    const Image above = read_target(upward.id, target_size, target_size);
    EXPECT_TRUE(near_rgba(above.at(32, 32), {51, 102, 204, 255}, 2));
}

// Depth bits of the framebuffer bound for drawing (the window's or another).
GLint bound_depth_bits() {
    const GLint framebuffer = gl_integer(GL_DRAW_FRAMEBUFFER_BINDING);
    GLint bits = 0;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, framebuffer == 0 ? GL_DEPTH : GL_DEPTH_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &bits);
    return bits;
}

// A perspective camera at (0, 0, 3) looking at the origin, for the screen.
glm::mat4 screen_camera(int width, int height) {
    return glm::perspective(glm::radians(60.0f), static_cast<float>(width) / static_cast<float>(height), 0.1f, 20.0f) *
           glm::lookAt(glm::vec3(0, 0, 3), glm::vec3(0), glm::vec3(0, 1, 0));
}

// 2D on the screen draws without depth (a software rasteriser's rectangle
// path needs that); depth-tested 3D on it gets depth, which lasts through 2D
// drawn in between; every stage reads back whole from the one picture, and
// presenting shows that picture in the window.
TEST_F(GLMesh3DTest, TheScreenTakes2DAnd3DInTurnOnOnePicture) {
    ASSERT_TRUE(renderer->clear_frame(0, 0, 1, 1));
    ASSERT_TRUE(renderer->begin_2d(window_width, window_height));
    submit_quad(quad(0, 0, 4, 4, {1, 0, 0, 1}));
    renderer->flush_2d();
    EXPECT_EQ(bound_depth_bits(), 0);
    // Stored blue first, as the window: llvmpipe's rectangles need that too.
    EXPECT_EQ(gl_integer(GL_IMPLEMENTATION_COLOR_READ_FORMAT), GL_BGRA);

    const glm::mat4 camera = screen_camera(window_width, window_height);
    const std::uint32_t near_cube = make_cube(0.5f);
    MeshDrawParams near_params = unlit_params();
    set_model(near_params, camera, glm::mat4(1.0f), glm::vec3(1, 1, 0));
    ASSERT_TRUE(renderer->draw_mesh(near_cube, near_params)); // no clear_3d first: the depth starts far
    // An unlit draw may wait for the next operation (runs of them are drawn
    // together), so the depth is looked at once the read-back has drawn it.
    const Image first = read_target(0, window_width, window_height);
    EXPECT_GE(bound_depth_bits(), 24);
    EXPECT_EQ(first.at(1, 1), (Rgba{255, 0, 0, 255})) << "the 2D before the 3D";
    EXPECT_EQ(first.at(window_width - 2, 1), (Rgba{0, 0, 255, 255}));
    const Rgba cube_colour = first.at(window_width / 2, window_height / 2);
    EXPECT_NE(cube_colour, (Rgba{0, 0, 255, 255})) << "the cube";

    ASSERT_TRUE(renderer->draw_sky(sky_params({1, 0, 0}, {0, 1, 0}, {0, 0, -1})));
    ASSERT_TRUE(renderer->begin_2d(window_width, window_height));
    submit_quad(quad(0, 0, 4, 4, {0, 1, 0, 1}));
    renderer->flush_2d();
    EXPECT_EQ(bound_depth_bits(), 0);

    // Behind the first cube and larger: the depth kept through the 2D hides it there.
    const std::uint32_t far_cube = make_cube(1.5f);
    MeshDrawParams far_params = unlit_params();
    set_model(far_params, camera, glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -2)), glm::vec3(1, 0, 1));
    ASSERT_TRUE(renderer->draw_mesh(far_cube, far_params));
    ASSERT_TRUE(renderer->begin_2d(window_width, window_height));
    submit_quad(quad(window_width - 4, 0, window_width, 4, {1, 1, 1, 1}));

    const Image last = read_target(0, window_width, window_height);
    EXPECT_EQ(last.at(1, 1), (Rgba{0, 255, 0, 255})) << "the 2D after the sky";
    EXPECT_EQ(last.at(window_width - 2, 1), (Rgba{255, 255, 255, 255})) << "the 2D after the 3D";
    EXPECT_EQ(last.at(window_width / 2, window_height / 2), cube_colour) << "the near cube in front";
    const Rgba far_side = last.at(window_width / 2 + 14, window_height / 2);
    EXPECT_NE(far_side, cube_colour) << "the far cube beside it";
    EXPECT_FALSE(near_rgba(far_side, first.at(window_width / 2 + 14, window_height / 2), 8));
    EXPECT_FALSE(near_rgba(last.at(1, window_height - 2), {0, 0, 255, 255}, 8)) << "the sky behind";

    // Presenting copies the picture to the window and keeps it for read-backs.
    // (This driver leaves the presented picture in the window's back buffer.)
    renderer->present();
    EXPECT_EQ(read_target(0, window_width, window_height).bytes, last.bytes);
    const GLint saved_read = gl_integer(GL_READ_FRAMEBUFFER_BINDING);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    std::vector<std::uint8_t> shown(static_cast<std::size_t>(window_width) * window_height * 4);
    glReadPixels(0, 0, window_width, window_height, GL_RGBA, GL_UNSIGNED_BYTE, shown.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(saved_read));
    const std::size_t top_left = (static_cast<std::size_t>(window_height - 2) * window_width + 1) * 4;
    EXPECT_EQ((Rgba{shown[top_left], shown[top_left + 1], shown[top_left + 2], 255}), (Rgba{0, 255, 0, 255}));
}

// A resized window gets a screen of its new size, for 2D and 3D alike, and
// read-backs of the whole of it.
TEST_F(GLMesh3DTest, TheScreenFollowsTheWindowsSize) {
    const std::uint32_t cube = make_cube(0.5f);
    MeshDrawParams params = unlit_params();
    set_model(params, screen_camera(window_width, window_height), glm::mat4(1.0f));
    ASSERT_TRUE(renderer->draw_mesh(cube, params)); // the screen has depth before the resize

    constexpr int wide = 96;
    constexpr int tall = 72;
    SDL_SetWindowSize(window, wide, tall);
    std::string error;
    ASSERT_TRUE(renderer->resize(wide, tall, error)) << error;
    ASSERT_TRUE(renderer->clear_3d(0, 0, 1, 1));
    set_model(params, screen_camera(wide, tall), glm::mat4(1.0f));
    ASSERT_TRUE(renderer->draw_mesh(cube, params));
    ASSERT_TRUE(renderer->begin_2d(wide, tall));
    submit_quad(quad(wide - 4, tall - 4, wide, tall, {1, 0, 0, 1}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const Image image = read_target(0, wide, tall);
    EXPECT_EQ(image.at(wide - 1, tall - 1), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(image.at(1, 1), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(image.at(wide / 2, tall / 2), (Rgba{255, 255, 255, 255}));
}

} // namespace
} // namespace ov::test
