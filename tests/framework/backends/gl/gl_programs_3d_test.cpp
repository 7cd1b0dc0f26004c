// The feature variants of the built-in mesh and terrain programs: which
// features a draw record turns on, and that every variant the back end can
// ask for compiles and links with the driver (the file-level compile check
// sees only the variant without features).

#include "backends/gl/gl_programs_3d.h"
#include "gl_test_fixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace ov::test {
namespace {

namespace f = detail::gl::feature_3d;

TEST(GLProgramFeatures3D, FollowTheRecord) {
    detail::MeshDrawParams params;
    EXPECT_EQ(detail::gl::mesh_features(params), 0u);

    params.light = glm::vec4(0.0f, 1.0f, 0.0f, 0.2f);
    params.texture = 5;
    params.light_colour.w = 0.5f;
    params.shadow = glm::vec4(1.0f, 0.0f, 0.0f, 0.9f); // shadowed count below 1: none
    params.camera_position.w = 2.0f;
    params.pbr.x = 1.0f;
    params.fog_beta.y = 0.01f;
    EXPECT_EQ(detail::gl::mesh_features(params),
              f::texture | f::alpha_test | f::lit | f::shadow | f::local_lights | f::pbr | f::fog);
    params.shadow.w = 1.0f;
    params.material_map = 3;
    EXPECT_EQ(detail::gl::mesh_features(params) & (f::local_shadows | f::material_map),
              f::local_shadows | f::material_map);

    // A caster keeps only what decides its coverage.
    params.shadow.x = 2.0f;
    EXPECT_EQ(detail::gl::mesh_features(params), f::texture | f::alpha_test | f::caster);

    // Unlit: no light-dependent feature, whatever the other fields say.
    params.shadow.x = 1.0f;
    params.light = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(detail::gl::mesh_features(params) & (f::lit | f::shadow | f::local_lights | f::local_shadows), 0u);

    // Normal mapping only for a lit draw whose normal map is not the flat texel.
    params.light = glm::vec4(0.0f, 1.0f, 0.0f, 0.2f);
    EXPECT_EQ(detail::gl::mesh_features(params) & f::normal_map, 0u); // id 0: the white texture
    params.normal_map = 4;
    EXPECT_EQ(detail::gl::mesh_features(params) & f::normal_map, f::normal_map);
    EXPECT_EQ(detail::gl::mesh_features(params, true) & f::normal_map, 0u);
    params.shadow.x = 2.0f;
    EXPECT_EQ(detail::gl::mesh_features(params) & f::normal_map, 0u); // a caster
    params.shadow.x = 1.0f;
    params.light = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(detail::gl::mesh_features(params) & f::normal_map, 0u); // unlit

    // Emission only when a channel would add light; the blended alpha only
    // when it is above 0, as the shader tests it.
    params.emissive = glm::vec4(0.0f, -1.0f, 0.0f, 0.5f);
    EXPECT_EQ(detail::gl::mesh_features(params) & (f::emissive | f::translucent), f::translucent);
    params.emissive = glm::vec4(0.0f, 0.0f, 0.25f, 0.0f);
    EXPECT_EQ(detail::gl::mesh_features(params) & (f::emissive | f::translucent), f::emissive);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    params.emissive = glm::vec4(0.0f, 0.0f, nan, nan);
    EXPECT_EQ(detail::gl::mesh_features(params) & (f::emissive | f::translucent), f::emissive);

    detail::MeshDrawParams terrain;
    terrain.terrain_albedo = 1;
    EXPECT_EQ(detail::gl::terrain_features(terrain), 0u);
    terrain.terrain_normals = 2;
    EXPECT_EQ(detail::gl::terrain_features(terrain), f::terrain_normals);
}

TEST(GLProgramFeatures3D, DefinesFollowTheVersionLine) {
    EXPECT_EQ(detail::gl::with_feature_defines("#version 430 core\nvoid main() {}\n", f::lit | f::fog),
              "#version 430 core\n#define OV_LIT 1\n#define OV_FOG 1\n#line 2\nvoid main() {}\n");
    EXPECT_EQ(detail::gl::with_feature_defines("void main() {}\n", f::texture),
              "#define OV_TEXTURE 1\n#line 1\nvoid main() {}\n");
    EXPECT_EQ(detail::gl::with_feature_defines("#version 430 core", 0), "#version 430 core\n#line 2\n");
}

using GLProgramVariants3DTest = GLRendererTest;

TEST_F(GLProgramVariants3DTest, EveryFeatureCompilesAndLinks) {
    const std::uint32_t mesh_lighting = f::texture | f::alpha_test | f::lit | f::shadow | f::local_lights |
                                        f::local_shadows | f::pbr | f::material_map | f::fog | f::normal_map |
                                        f::emissive | f::translucent;
    const std::uint32_t terrain_lighting =
        f::lit | f::shadow | f::local_lights | f::local_shadows | f::pbr | f::fog | f::terrain_normals;
    struct Family {
        const char* vertex;
        const char* fragment;
        std::uint32_t all;
        std::uint32_t extra; // a variant of its own
    };
    for (const Family& family :
         {Family{"mesh3d.vert", "mesh3d.frag", mesh_lighting, f::texture | f::alpha_test | f::caster},
          Family{"mesh3d_instanced.vert", "mesh3d.frag", mesh_lighting, f::caster},
          Family{"terrain.vert", "terrain.frag", terrain_lighting, 0}}) {
        detail::gl::ProgramVariants3D variants(family.vertex, family.fragment);
        std::vector<std::uint32_t> sets = {0, family.all, family.extra};
        for (std::uint32_t bit = 1; bit <= family.all; bit <<= 1) {
            if ((family.all & bit) != 0) sets.push_back(bit);
        }
        for (const std::uint32_t features : sets) {
            const detail::gl::Program3D* variant = variants.find_or_build(features);
            ASSERT_NE(variant, nullptr) << family.fragment << " with features " << features;
            EXPECT_NE(variant->uniforms.mvp, -1) << family.vertex << " with features " << features;
            EXPECT_EQ(variants.find_or_build(features), variant); // built once
        }
        variants.clear();
    }
}

} // namespace
} // namespace ov::test
