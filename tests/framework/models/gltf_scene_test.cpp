// The scene walk: parts per node and primitive, the mesh cache, depth and
// visit limits, primitive checks with their messages, materials and images.

#include "gltf_fixtures.h"
#include "model_test_support.h"

#include "models/gltf.h"
#include "models/load_model.h"

namespace {

using ov_test::Bytes;
using ov_test::GltfBuilder;
using ov_test::Json;

const std::vector<float> triangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};

// Tests fill the builder, or assign a whole new one to it, and then load. The file is written
// inside load, so edits made afterwards have no effect on the model.
class GltfScene : public ::testing::Test {
protected:
    ov_test::ModelPtr load() {
        return loader([&] { return ov::load_model(gltf.write_embedded(dir.path(), "s.gltf")); });
    }
    // Points into the document, so add_triangle_node must come first. Growing the mesh or
    // primitive list can move the element, so call this again and do not keep the reference.
    Json& primitive() { return gltf.doc["meshes"][0]["primitives"][0]; }
    GltfBuilder gltf;
    ov_test::TempDir dir;
    ov_test::DeferredLoad loader;
};

TEST_F(GltfScene, InstancesShareTheirMeshUnlessSkinned) {
    gltf.add_triangle_node(triangle, "a");
    // Two more nodes use mesh 0 without names of their own. Their parts take the mesh's name,
    // while the first part keeps the name of its node.
    gltf.doc["nodes"].push_back({{"mesh", 0}, {"translation", {5, 0, 0}}});
    gltf.doc["nodes"].push_back({{"mesh", 0}});
    gltf.doc["meshes"][0]["name"] = "HullMesh";
    const ov_test::ModelPtr model = load();
    ASSERT_TRUE(model) << ov::last_error();
    ASSERT_EQ(model->parts.size(), 3u);
    // Three parts on one mesh: the primitive is built once and then reused, and only the node's
    // transform differs.
    EXPECT_EQ(model->meshes.size(), 1u);
    EXPECT_EQ(model->parts[0].name, "a");
    EXPECT_EQ(model->parts[1].name, "HullMesh");
    EXPECT_EQ(model->parts[1].node, 1);
    EXPECT_TRUE(model->parts[1].has_bounds);
    EXPECT_EQ(model->parts[1].bounds_min, glm::vec3(5, 0, 0)) << "the box moves with the node";
}

TEST_F(GltfScene, BoundsAreTheTransformedBoxOfPositionMinAndMax) {
    gltf.add_triangle_node(triangle);
    gltf.doc["nodes"][0]["translation"] = {5, 0, 0};
    gltf.doc["accessors"][0]["min"] = {0, 0, 0};
    gltf.doc["accessors"][0]["max"] = {1, 1, 0};
    const ov_test::ModelPtr model = load();
    ASSERT_TRUE(model);
    ASSERT_TRUE(model->parts[0].has_bounds);
    EXPECT_EQ(model->parts[0].bounds_min, glm::vec3(5, 0, 0));
    // The accessor's box from 0, 0, 0 to 1, 1, 0 is moved by 5 along x.
    EXPECT_EQ(model->parts[0].bounds_max, glm::vec3(6, 1, 0));
}

TEST_F(GltfScene, AChainDeeperThan64NodesIsCutAtDepth64) {
    for (int i = 0; i < 70; ++i) {
        gltf.doc["nodes"].push_back({{"mesh", 0}});
        // Each node names the next one, which is added on the following pass. The last node gets
        // no children, so no index points past the list.
        if (i + 1 < 70) gltf.doc["nodes"][i]["children"] = {i + 1};
    }
    // The accessor and the mesh are written by hand because add_triangle_node would append another
    // root node.
    gltf.add_floats(triangle, "VEC3");
    gltf.doc["meshes"] = Json::array({{{"primitives", Json::array({{{"attributes", {{"POSITION", 0}}}}})}}});
    const ov_test::ModelPtr model = load();
    ASSERT_TRUE(model);
    // The root is at depth 0, so depths 0 to 64 give 65 parts and the last five nodes are left
    // out.
    EXPECT_EQ(model->parts.size(), 65u);
}

TEST_F(GltfScene, RepeatedChildrenCannotMultiplyTheWalkBeyondItsVisitBudget) {
    // After the first root, each node names the next one twice: 2^40 paths.
    constexpr int levels = 40;
    // This node is the first root, so its part is made before the branching nodes use up the
    // budget.
    gltf.add_triangle_node(triangle);
    for (int i = 1; i <= levels; ++i) gltf.doc["nodes"].push_back({{"children", {i + 1, i + 1}}});
    // Node 41 is the leaf that the last doubled pair points to.
    gltf.doc["nodes"].push_back(Json::object());
    // The document goes straight to the byte loader and not through write_embedded, so the buffer
    // has to be embedded here, after the last append.
    gltf.doc["buffers"][0]["uri"] = "data:," + ov_test::base64(gltf.bin);
    const std::string text = gltf.doc.dump();
    constexpr std::uint64_t budget = 5000;
    // The call below succeeds and still leaves a message, so an older one must not be there to be
    // mistaken for it.
    ov::clear_error();
    // The fixture's load normally goes through the loader. This direct call has to open the scope
    // itself, with the loader's own queue, and it must stay open during the load.
    ov::detail::DeferredMeshScope scope(loader.queued);
    const ov_test::ModelPtr model(ov::detail::load_gltf_from_bytes(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), dir.path(), budget));
    ASSERT_TRUE(model);
    // Running out of visits does not fail the load: what was found so far is kept and the message
    // says that the rest was left out.
    EXPECT_EQ(model->parts.size(), 1u);
    EXPECT_EQ(ov::last_error(), "glTF node graph needs more than 5000 node and primitive visits; the rest is skipped");
}

TEST_F(GltfScene, PrimitiveChecksTable) {
    const struct {
        const char* name;
        // Gets the builder, to append accessors, and the first primitive, to point at them.
        // Appending touches other parts of the document, so the primitive's reference stays valid.
        std::function<void(GltfBuilder&, Json&)> change;
        bool part;
        std::string message;
    } table[] = {
        {"lines are skipped quietly", [](GltfBuilder&, Json& p) { p["mode"] = 1; }, false, ""},
        {"no POSITION", [](GltfBuilder&, Json& p) { p["attributes"].erase("POSITION"); }, false, ""},
        {"5 positions make an incomplete triangle",
         [](GltfBuilder& g, Json& p) {
             // Without indices each three vertices make a triangle, so five leave two over.
             p["attributes"]["POSITION"] = g.add_floats(std::vector<float>(15, 0.5f), "VEC3");
         },
         false, "glTF triangle primitive has an incomplete triangle"},
        {"short TEXCOORD_0",
         [](GltfBuilder& g, Json& p) {
             // One texture coordinate for three vertices. The type is right and only the count is
             // short.
             p["attributes"]["TEXCOORD_0"] = g.add_floats({0, 0}, "VEC2");
         },
         false, "Invalid glTF TEXCOORD_0 accessor"},
        {"NORMAL as VEC2",
         [](GltfBuilder& g, Json& p) {
             p["attributes"]["NORMAL"] = g.add_floats({0, 0, 0, 0, 0, 0}, "VEC2");
         },
         false, "Invalid glTF NORMAL accessor"},
        {"TANGENT as VEC3",
         [](GltfBuilder& g, Json& p) { p["attributes"]["TANGENT"] = g.add_floats(std::vector<float>(9, 0), "VEC3"); },
         false, "Invalid glTF TANGENT accessor"},
        {"COLOR_0 as VEC2",
         [](GltfBuilder& g, Json& p) { p["attributes"]["COLOR_0"] = g.add_floats(std::vector<float>(6, 0), "VEC2"); },
         false, "Invalid glTF COLOR_0 accessor"},
        {"indices out of the list", [](GltfBuilder&, Json& p) { p["indices"] = 40; }, false,
         "glTF index accessor is out of range"},
        {"signed short indices",
         [](GltfBuilder& g, Json& p) {
             // The values would fit, but the signed type alone is enough for a refusal.
             p["indices"] = g.add_integers({0, 1, 2}, "SCALAR", 5122);
         },
         false, "Invalid glTF index accessor type"},
        {"float indices",
         [](GltfBuilder& g, Json& p) {
             p["indices"] = g.add_floats({0, 1, 2}, "SCALAR");
         },
         false, "Invalid glTF index accessor type"},
        {"normalized unsigned short indices",
         [](GltfBuilder& g, Json& p) {
             // The same type without the normalized flag is accepted in the vertex attribute test,
             // so the flag is what is refused here.
             p["indices"] = g.add_integers({0, 1, 2}, "SCALAR", 5123, true);
         },
         false, "Invalid glTF index accessor type"},
        {"an index equal to the vertex count",
         [](GltfBuilder& g, Json& p) {
             // Three vertices allow indices 0 to 2, so 3 is the first one out of range.
             p["indices"] = g.add_integers({0, 1, 3}, "SCALAR", 5125);
         },
         false, "glTF index is out of range"},
        {"u8 indices",
         [](GltfBuilder& g, Json& p) {
             p["indices"] = g.add_integers({2, 1, 0}, "SCALAR", 5121);
         },
         true, ""},
        {"a bad POSITION accessor", [](GltfBuilder&, Json& p) { p["attributes"]["POSITION"] = 77; }, false,
         "glTF accessor index is out of range"},
    };
    for (const auto& row : table) {
        GltfBuilder built;
        built.add_triangle_node(triangle);
        built.add_triangle_node(triangle, "second"); // keeps the file loadable
        // Runs after both nodes are added, since adding a mesh could move the first primitive and
        // leave the reference dangling.
        row.change(built, built.doc["meshes"][0]["primitives"][0]);
        gltf = built;
        const ov_test::ModelPtr model = load();
        // A refused primitive must not fail the file, as the second node still gives a part.
        ASSERT_TRUE(model) << row.name << ": " << ov::last_error();
        EXPECT_EQ(model->parts.size(), row.part ? 2u : 1u) << row.name;
        if (!row.part) {
            // A quiet skip expects an empty message, so it also proves that the load cleared what
            // the row before had left behind.
            EXPECT_EQ(ov::last_error(), row.message) << row.name;
        }
    }
}

TEST_F(GltfScene, VerticesTakeTheirAttributesAndMissingNormalsAreSmooth) {
    // Six vertices, of which the indices below use only the first three, so the others show what
    // an unused vertex keeps.
    gltf.add_triangle_node({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1});
    primitive()["attributes"]["COLOR_0"] =
        gltf.add_integers({255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0}, "VEC3", 5121, true);
    primitive()["attributes"]["TEXCOORD_0"] = gltf.add_floats({0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0}, "VEC2");
    primitive()["indices"] = gltf.add_integers({0, 1, 2}, "SCALAR", 5123);
    const ov_test::ModelPtr model = load();
    ASSERT_TRUE(model) << ov::last_error();
    const std::vector<ov::Vertex3D>& v = model->parts[0].mesh->vertices;
    ASSERT_EQ(v.size(), 6u);
    // The bytes are normalized, so 255 becomes 1, and the alpha that a three-part colour lacks is
    // filled with 1.
    EXPECT_EQ(v[0].colour, glm::vec4(1, 0, 0, 1));
    EXPECT_EQ(v[2].uv, glm::vec2(0, 1)) << "texture coordinates are not flipped";
    // The edges along x and y have the cross product 0, 0, 1.
    EXPECT_EQ(v[0].normal, glm::vec3(0, 0, 1));
    EXPECT_EQ(v[4].normal, glm::vec3(0, 1, 0)) << "a vertex no triangle uses keeps the default normal";
}

TEST_F(GltfScene, MaterialsTable) {
    const struct {
        const char* name;
        Json material;
        // Gets the material of the loaded part, so each row checks only the fields it is about.
        std::function<void(const ov::Material&)> check;
    } table[] = {
        {"double-sided mask",
         {{"doubleSided", true}, {"alphaMode", "MASK"}},
         [](const ov::Material& m) {
             EXPECT_EQ(m.cull, 2);
             // The material gives no cutoff, so a mask falls back to 0.5. The blend row below
             // expects 0, which leaves the alpha test out.
             EXPECT_FLOAT_EQ(m.alpha_cutoff, 0.5f);
             EXPECT_TRUE(m.pbr);
         }},
        {"blend stays opaque",
         {{"alphaMode", "BLEND"}},
         [](const ov::Material& m) {
             EXPECT_EQ(m.blend, 0);
             EXPECT_EQ(m.alpha_cutoff, 0.0f);
         }},
        {"base colour factor",
         {{"pbrMetallicRoughness", {{"baseColorFactor", {1, 0.5, 0, 0.25}}, {"metallicFactor", 0.25}}}},
         [](const ov::Material& m) {
             // Factors are scaled to 255 and rounded: 0.5 gives 127.5 and so 128, and 0.25 gives
             // 63.75 and so 64.
             EXPECT_EQ(m.colour, ov::Colour(255, 128, 0, 64));
             EXPECT_FLOAT_EQ(m.metallic, 0.25f);
             // The row sets no roughness, so the default of 1 must come through.
             EXPECT_FLOAT_EQ(m.roughness, 1.0f);
         }},
        {"emissive strength",
         {{"emissiveFactor", {1, 0.5, 0}},
          {"extensions", {{"KHR_materials_emissive_strength", {{"emissiveStrength", 4}}}}}},
         [](const ov::Material& m) { EXPECT_EQ(m.emissive, glm::vec3(4, 2, 0)); }},
        {"emissive texture drops the factor",
         {{"emissiveFactor", {1, 0.5, 0}}, {"emissiveTexture", {{"index", 0}}}},
         [](const ov::Material& m) { EXPECT_EQ(m.emissive, glm::vec3(0)); }},
    };
    for (const auto& row : table) {
        GltfBuilder built;
        built.add_triangle_node(triangle);
        built.doc["materials"] = Json::array({row.material});
        built.doc["meshes"][0]["primitives"][0]["material"] = 0;
        gltf = built;
        const ov_test::ModelPtr model = load();
        ASSERT_TRUE(model) << row.name << ": " << ov::last_error();
        // Adds the row's name to any failure inside the check, which does not know which row it
        // serves.
        SCOPED_TRACE(row.name);
        row.check(model->parts[0].material);
    }
    GltfBuilder plain;
    plain.add_triangle_node(triangle);
    gltf = plain;
    const ov_test::ModelPtr model = load();
    EXPECT_EQ(model->parts[0].material.colour, ov::Colour(255, 255, 255, 255)) << "no material: the model default";
    EXPECT_TRUE(model->parts[0].material.lit);
}

TEST_F(GltfScene, ImagesDecodeOnceAndOcclusionCountsOnlyInTheSameImage) {
    ov_test::write_png(dir.path() / "a.png");
    const Bytes png = ov_test::read_bytes(dir.path() / "a.png");
    gltf.add_triangle_node(triangle);
    // The copies use the same positions, so the three primitives differ only in the material given
    // to them below.
    gltf.doc["meshes"][0]["primitives"].push_back(gltf.doc["meshes"][0]["primitives"][0]);
    gltf.doc["meshes"][0]["primitives"].push_back(gltf.doc["meshes"][0]["primitives"][0]);
    // The same PNG is also stored in the binary buffer, so one picture comes in both as a file and
    // as a view.
    const int view = gltf.add_view(png);
    // Image 0 is the file and image 1 the view. The data of image 2 decodes to three zero bytes,
    // which are no picture, and the view of image 3 does not exist, though no texture uses it.
    gltf.doc["images"] =
        Json::array({{{"uri", "a.png"}}, {{"bufferView", view}}, {{"uri", "data:,AAAA"}}, {{"bufferView", 40}}});
    // Textures 0 and 3 are different entries with the same image, so comparing texture indices
    // would wrongly tell them apart.
    gltf.doc["textures"] = Json::array({{{"source", 0}}, {{"source", 1}}, {{"source", 2}}, {{"source", 0}}});
    gltf.doc["materials"] = Json::array(
        {{{"pbrMetallicRoughness",
           {{"metallicRoughnessTexture", {{"index", 0}}}, {"baseColorTexture", {{"index", 1}}}}},
          {"occlusionTexture", {{"index", 3}, {"strength", 0.75}}}},
         {{"pbrMetallicRoughness",
           {{"metallicRoughnessTexture", {{"index", 1}}}, {"baseColorTexture", {{"index", 0}}}}},
          {"occlusionTexture", {{"index", 0}}}},
         {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 2}}}}}, {"normalTexture", {{"index", 2}}}}});
    for (int i = 0; i < 3; ++i) gltf.doc["meshes"][0]["primitives"][i]["material"] = i;
    const ov_test::ModelPtr model = load();
    ASSERT_TRUE(model) << ov::last_error();
    ASSERT_EQ(model->parts.size(), 3u);
    EXPECT_EQ(model->bitmaps.size(), 2u) << "two images shared by two materials, one that does not decode";
    const ov::Material& packed = model->parts[0].material;
    // Occlusion uses texture 3 and metallic-roughness texture 0. Both lead to image 0, so the
    // strength of 0.75 counts.
    EXPECT_FLOAT_EQ(packed.occlusion, 0.75f);
    EXPECT_EQ(packed.metallic_roughness, model->bitmaps[0]);
    EXPECT_EQ(packed.texture, model->bitmaps[1]) << "the GLB-style buffer-view image";
    EXPECT_TRUE(packed.texture->mipmaps);
    EXPECT_FLOAT_EQ(packed.texture->anisotropy, 16.0f);
    // Here metallic-roughness comes from image 1 and occlusion from image 0. That they hold the
    // same picture makes no difference, and the strength becomes 0.
    EXPECT_FLOAT_EQ(model->parts[1].material.occlusion, 0.0f) << "occlusion from another image";
    // An image that does not decode leaves the texture null, and the part is still loaded.
    EXPECT_EQ(model->parts[2].material.texture, nullptr);
    EXPECT_FLOAT_EQ(model->parts[2].material.occlusion, 1.0f) << "no metallic-roughness texture";
}

} // namespace
