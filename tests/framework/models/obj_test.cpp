// The OBJ parser and the OBJ model with its MTL materials, on fixtures written
// by the tests.

#include "models/obj.h"

#include "model_test_support.h"

#include <cstring>

namespace ov_test {
namespace {

// Feeds short OBJ texts to the parser and compares groups, vertices and indices with values worked
// out by hand, then loads whole models with their material libraries from a temporary directory.
// Parser tests go through parse, which clears the last error first so that a message checked
// afterwards belongs to that call; parsed also expects success. Model tests write their files
// through the fixture's load and run the loader inside a deferred scope, so that meshes are queued
// and no display is needed.
const ov::Colour white(255, 255, 255, 255);

bool parse(const std::string& text, ov::ObjData& data, ov::Colour colour = white) {
    ov::clear_error();
    return ov::parse_obj(text.data(), text.size(), colour, data);
}

// EXPECT is used because gtest's ASSERT macros return without a value, which a function returning
// data cannot do. The message of a failed parse is printed, and the test goes on with whatever
// data holds.
ov::ObjData parsed(const std::string& text) {
    ov::ObjData data;
    EXPECT_TRUE(parse(text, data)) << ov::last_error();
    return data;
}

// There are no faces here, so each test appends its own; indices 1 to 5 and -5 to -1 are valid
// right after this text.
const std::string five_positions = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv -1 1 0\n";

TEST(ObjParse, FansTriangulateInCornerOrder) {
    const ov::ObjData data = parsed(five_positions + "f 1 2 3 4 5\nf 1 2\n");
    ASSERT_EQ(data.groups.size(), 1u);
    // A face of n corners gives n - 2 triangles that all start at its first corner: five corners
    // give 3 triangles and 9 indices. The line "f 1 2" gives none, so it adds no index and is no
    // error beside a real face.
    EXPECT_EQ(data.groups[0].indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
    EXPECT_EQ(data.groups[0].vertices.size(), 5u); // the two-corner face made no new vertex: all seen
}

// A negative index is resolved when its face line is read. The first -3 means position 1 of 3, the
// second means position 4 of 6. Resolved at the end of the text, both faces would name positions 4
// to 6 and give 3 vertices in place of 6.
TEST(ObjParse, NegativeIndicesCountFromTheCurrentEnd) {
    const std::string block = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n";
    const ov::ObjData data = parsed(block + "v 5 0 0\nv 6 0 0\nv 5 1 0\nf -3 -2 -1\n");
    ASSERT_EQ(data.groups[0].vertices.size(), 6u);
    EXPECT_EQ(data.groups[0].vertices[3].position, glm::vec3(5, 0, 0));
    EXPECT_EQ(data.groups[0].indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
}

// A vertex stands for a whole corner, position with texture coordinate and normal, and numbering
// starts again at 0 in each group. In the second group 1/1, 2 and 3 become 0, 1 and 2; the bare 1
// is new and becomes 3, while 2 and 3 are found again.
TEST(ObjParse, CornersAreSharedWithinAGroupOnly) {
    const ov::ObjData data =
        parsed(five_positions + "vt 0 0\nf 1/1 2 3\nf 1/1 3 4\nusemtl other\nf 1/1 2 3\nf 1 2 3\n");
    ASSERT_EQ(data.groups.size(), 2u);
    EXPECT_EQ(data.groups[0].vertices.size(), 4u);
    EXPECT_EQ(data.groups[1].vertices.size(), 4u); // 1/1 and 1 are different corners
    EXPECT_EQ(data.groups[1].indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 1, 2}));
}

TEST(ObjParse, VertexAttributesFromTheirLists) {
    ov::ObjData data;
    ASSERT_TRUE(parse("v 1 2 3\nv 4 5 6\nv 7 8 9\nvt 0.25 0.75\nvn 0 0 1\nf 1/1/1 2//1 3/1\n", data,
                      ov::Colour(255, 0, 51, 102)))
        << ov::last_error();
    const std::vector<ov::Vertex3D>& v = data.groups[0].vertices;
    // The second texture coordinate is turned over, 1 - 0.75 = 0.25, while the first is taken as
    // it stands.
    EXPECT_EQ(v[0].uv, glm::vec2(0.25f, 0.25f));
    // The corner 2//1 names no texture coordinate and gets zeros, not those of the corner before
    // it.
    EXPECT_EQ(v[1].uv, glm::vec2(0.0f, 0.0f));
    EXPECT_EQ(v[0].normal, glm::vec3(0, 0, 1));
    // The flags tell which corners named a normal in the text. The corner 3/1 has none and stays
    // false, although such a vertex gets a normal from its faces.
    EXPECT_EQ(data.groups[0].has_normal, (std::vector<bool>{true, true, false}));
    // The colour comes from the caller's argument, each byte divided by 255: 51 gives 0.2 and 102
    // gives 0.4.
    EXPECT_EQ(v[0].colour, glm::vec4(1.0f, 0.0f, 0.2f, 0.4f));
    EXPECT_EQ(v[0].tangent, glm::vec4(0.0f));
    EXPECT_EQ(v[0].extra, glm::vec4(0.0f));
}

TEST(ObjParse, MissingNormalsComeFromTheFaces) {
    // Vertex 0 lies on a triangle facing +z (area 0.5) and one facing +x (area 2).
    const ov::ObjData data = parsed("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 2 0\nv 0 0 2\nf 1 2 3\nf 1 4 5\n"
                                    "v 9 9 9\nv 9 9 9\nv 9 9 9\nf 6 7 8\n");
    const std::vector<ov::Vertex3D>& v = data.groups[0].vertices;
    // Cross products are added before normalising, so larger triangles weigh more. The first gives
    // (1,0,0) x (0,1,0) = (0,0,1), the second (0,2,0) x (0,0,2) = (4,0,0), and their sum is
    // (4,0,1). Normalising each face first would give equal shares of x and z.
    EXPECT_NEAR(glm::distance(v[0].normal, glm::normalize(glm::vec3(4, 0, 1))), 0.0f, 1e-6f);
    EXPECT_EQ(v[1].normal, glm::vec3(0, 0, 1));
    // Index 5 is the first corner of the last face, whose three positions coincide. Its cross
    // product is zero and has no direction, so +y is used and no NaN comes from a division by
    // zero.
    EXPECT_EQ(v[5].normal, glm::vec3(0, 1, 0)); // degenerate triangle only
}

TEST(ObjParse, LinesOtherStatementsAndNumbers) {
    // Objects, groups and smoothing do not split; CR counts as white space;
    // malformed v lines add nothing; keywords are case-sensitive; numbers do
    // not depend on the locale.
    const ov::ObjData data = parsed("# comment\r\no box\r\ng side\r\ns 1\r\nv 0 0 0\r\nv 1 x 0\r\nV 5 5 5\r\n"
                                    "v 1 0 0 9\r\nv 0 1.5e0 0\r\n\r\nf 1 2 3\r\nusemtl a\r\nvn 0 0 1\r\nf 1 2 3//1");
    // Two groups remain: the unnamed one from before usemtl, and "a". The second exists only if
    // the last face is read although no line feed ends it.
    ASSERT_EQ(data.groups.size(), 2u);
    // This is position 3 only if "v 1 x 0" and "V 5 5 5" were not counted; the fourth number of "v
    // 1 0 0 9" is passed over as well.
    EXPECT_EQ(data.groups[0].vertices[2].position, glm::vec3(0, 1.5f, 0));
    EXPECT_EQ(data.groups[1].name, "a");
}

// Going back to a material goes on filling its first group: "usemtl red extra" takes just the word
// red, so red holds 3 + 3 indices and still stands before blue. Blanks and the CR after blue are
// not part of its name.
TEST(ObjParse, GroupsComeInOrderOfFirstUse) {
    const ov::ObjData data =
        parsed(five_positions + "f 1 2 3\nusemtl red\nf 1 2 3\nusemtl blue  \r\nf 1 2 3\nusemtl red extra\nf 2 3 4\n");
    ASSERT_EQ(data.groups.size(), 3u);
    EXPECT_EQ(data.groups[0].name, "");
    EXPECT_EQ(data.groups[1].name, "red");
    EXPECT_EQ(data.groups[1].indices.size(), 6u);
    EXPECT_EQ(data.groups[2].name, "blue");
}

TEST(ObjParse, EveryMessage) {
    struct Case {
        std::string text;
        const char* message;
    };
    // With three positions, 4 and -4 are the nearest indices out of range. 2147483648 does not fit
    // 32 signed bits and fails as a number, whereas -2147483648 fits and fails only when looked
    // up.
    const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const Case cases[] = {
        {"", "OBJ data is empty"},
        {tri, "OBJ data contains no faces"},
        {tri + "f 1 2\n", "OBJ data contains no faces"},
        {tri + "f 1/2/3/4 2 3\n", "Invalid OBJ face corner"},
        {tri + "f x 2 3\n", "Invalid OBJ face index"},
        {tri + "f 1.5 2 3\n", "Invalid OBJ face index"},
        {tri + "f 1 2 +-3\n", "Invalid OBJ face index"},
        {tri + "f 1 2 2147483648\n", "Invalid OBJ face index"},
        {tri + "f 0 1 2\n", "OBJ face references a missing position"},
        {tri + "f 1 2 4\n", "OBJ face references a missing position"},
        {tri + "f 1 2 -4\n", "OBJ face references a missing position"},
        {tri + "f 1 2 -2147483648\n", "OBJ face references a missing position"},
        {tri + "f 1/9 2/9 3/9\n", "OBJ face references a missing texture coordinate"},
        {tri + "f 1//9 2//9 3//9\n", "OBJ face references a missing normal"},
        {tri + "f 1 2 3\nf 1 2 7\n", "OBJ face references a missing position"},
    };
    for (const Case& c : cases) {
        ov::ObjData data;
        EXPECT_FALSE(parse(c.text, data)) << c.text;
        EXPECT_EQ(ov::last_error(), c.message) << c.text;
    }
    // The next call does not go through parse, so the message of the last case has to be cleared
    // here.
    ov::clear_error();
    ov::ObjData data;
    // A null pointer is refused as empty data even though the size given is 4.
    EXPECT_FALSE(ov::parse_obj(nullptr, 4, white, data));
    EXPECT_EQ(ov::last_error(), "OBJ data is empty");
    // Zero means "not given" for a texture coordinate or normal, but for a position it is an
    // error, as the case "f 0 1 2" shows.
    EXPECT_TRUE(parse(tri + "f +1 2 3/0/0\n", data)) << "explicit zero and plus sign";
}

// The name may hold spaces, so it runs to the end of the line, with the blanks and the CR around
// it cut off. The face is needed because a text without faces is refused; naming one corner three
// times still counts as a triangle.
TEST(ObjParse, MaterialLibraryTakesTheRestOfTheLastLine) {
    EXPECT_EQ(parsed("mtllib first.mtl\nmtllib  my materials.mtl \r\nv 0 0 0\nf 1 1 1\n").material_library,
              "my materials.mtl");
}

// One face line of 100,000 corners, each a new vertex through a different
// attribute, or all of them shared. Work linear in the line finishes at once;
// anything quadratic in its length or its corner count (rescanning the rest
// of the line, growing by constant steps, hash clustering) runs for minutes.
TEST(ObjParse, HugeFaceLinesAreReadInLinearWork) {
    constexpr std::size_t corners = 100000;
    struct Case {
        const char* what;
        const char* attribute_line;         // repeated `corners` times
        std::string (*corner)(std::size_t); // the word of corner k (0 based)
        std::size_t vertices;
        std::size_t last_vertex; // the vertex of the last corner
    };
    // The repeated attribute lines are identical, so corners must be told apart by index, not by
    // value. Positions start at k + 4 because three come first in the text. Negative normals run
    // backwards from the end of the list. The shared words end in a slash with nothing after it,
    // which counts as no texture coordinate.
    const Case cases[] = {
        {"positions", "v 1 2 3\n", [](std::size_t k) { return std::to_string(k + 4); }, corners, corners - 1},
        {"texture coordinates", "vt 0.5 0.5\n", [](std::size_t k) { return "1/" + std::to_string(k + 1); }, corners,
         corners - 1},
        {"normals", "vn 0 0 1\n", [](std::size_t k) { return "1//-" + std::to_string(k + 1); }, corners, corners - 1},
        {"shared", "", [](std::size_t k) { return std::to_string(k % 3 + 1) + "/"; }, 3, (corners - 1) % 3},
    };
    for (const Case& c : cases) {
        std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
        for (std::size_t k = 0; k < corners; ++k) text += c.attribute_line;
        text += "f";
        for (std::size_t k = 0; k < corners; ++k) text += " " + c.corner(k);
        ov::ObjData data;
        ASSERT_TRUE(parse(text, data)) << c.what << ": " << ov::last_error();
        const ov::ObjGroup& group = data.groups[0];
        EXPECT_EQ(group.vertices.size(), c.vertices) << c.what;
        ASSERT_EQ(group.indices.size(), 3 * (corners - 2)) << c.what;
        // The last triangle starts three indices before the end. Its third index belongs to corner
        // 99,999, which in the shared case is vertex 99,999 % 3 = 0.
        const std::size_t last = group.indices.size() - 3;
        EXPECT_EQ(group.indices[last], group.indices[0]) << c.what << ": a fan around the first corner";
        EXPECT_EQ(group.indices[last + 2], c.last_vertex) << c.what;
    }
}

TEST(ObjMesh, ConcatenatesGroupsWithOffsetIndices) {
    const std::string text = five_positions + "f 1 2 3\nusemtl b\nf 3 4 5\n";
    DeferredLoad load;
    ov::Mesh* mesh = nullptr;
    {
        // The scope must be open while the mesh is created, or creation would need a display; it
        // closes before the results are checked.
        ov::detail::DeferredMeshScope scope(load.queued);
        mesh = ov::load_obj_mesh_from_memory(text.data(), text.size(), ov::Colour(255, 0, 0, 255));
    }
    ASSERT_NE(mesh, nullptr) << ov::last_error();
    // The second group's own indices 0, 1, 2 are moved up by the 3 vertices of the first. Position
    // 3 is used by both groups and so appears twice, as vertices 2 and 3.
    EXPECT_EQ(mesh->indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(mesh->vertices[3].position, glm::vec3(1, 1, 0));
    EXPECT_EQ(mesh->vertices[0].colour, glm::vec4(1, 0, 0, 1));
    ov::destroy_mesh(mesh);

    ov::clear_error();
    EXPECT_EQ(ov::load_obj_mesh("/nonexistent/x.obj", white), nullptr);
    EXPECT_EQ(ov::last_error(), "Unable to open OBJ file: /nonexistent/x.obj");
}

class ObjModelTest : public ::testing::Test {
protected:
    // The library is written before the OBJ that names it, under the fixed name m.mtl, so the OBJ
    // text must say "mtllib m.mtl" to use it. An empty mtl writes no file.
    ModelPtr load(const std::string& obj, const std::string& mtl = {}) {
        if (!mtl.empty()) write_text(dir.path(), "m.mtl", mtl);
        const std::string path = write_text(dir.path(), "m.obj", obj);
        return loader([&] { return ov::load_obj_model(path); });
    }

    TempDir dir;
    DeferredLoad loader;
};

// Red is used twice with blue between, so a loader that started a part at each usemtl would give
// three parts where two are expected.
const std::string red_blue_red = "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\nusemtl blue\n"
                                 "f 1 2 3\nusemtl red\nf 3 2 1\n";

TEST_F(ObjModelTest, OnePartPerMaterialWithLibraryColours) {
    // The first Kd stands before any newmtl and must not colour the materials after it; blue
    // staying white shows that it does not.
    const ModelPtr model = load(red_blue_red, "Kd 0 0 0\nnewmtl red\nKd 2 0.5 -1\nKa 1 1 1\nnewmtl blue\nKd 0.5\n");
    ASSERT_TRUE(model) << ov::last_error();
    ASSERT_EQ(model->parts.size(), 2u);
    EXPECT_EQ(model->meshes.size(), 2u);
    EXPECT_EQ(model->parts[0].name, "red");
    EXPECT_EQ(model->parts[0].mesh->index_count, 6u);
    // Values are clamped to 0..1 and rounded to bytes: 2 becomes 255, 0.5 x 255 = 127.5 becomes
    // 128, and -1 becomes 0.
    EXPECT_EQ(model->parts[0].material.colour, ov::Colour(255, 128, 0, 255));
    EXPECT_EQ(model->parts[1].material.colour, white); // Kd with one number leaves white
    EXPECT_TRUE(model->parts[0].material.lit);
    EXPECT_TRUE(model->parts[0].material.fog);
    EXPECT_FALSE(model->parts[0].has_bounds);
    EXPECT_EQ(loader.queued.size(), 2u);
}

// Faces before any usemtl lie in the group with the empty name, and a bare newmtl defines a
// material of that same name, so the two match.
TEST_F(ObjModelTest, TheEmptyGroupTakesTheEmptyMaterial) {
    const ModelPtr model = load("mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "newmtl\nKd 0 1 0\n");
    ASSERT_TRUE(model) << ov::last_error();
    EXPECT_EQ(model->parts[0].material.colour, ov::Colour(0, 255, 0, 255));
}

TEST_F(ObjModelTest, MissingOrUnreadableLibrariesLeaveDefaults) {
    // The three names stand for a file that is not there, a directory, and on Unix a device whose
    // data never ends; reading that one to its end would hang the test.
    for (const std::string library : {"none.mtl", ".", "/dev/zero"}) {
        const ModelPtr model = load("mtllib " + library + "\nusemtl red\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
        ASSERT_TRUE(model) << library << ": " << ov::last_error();
        EXPECT_EQ(model->parts[0].material.colour, white) << library;
        // A library is optional, so failing to read one leaves no error behind a load that
        // succeeded.
        EXPECT_EQ(ov::last_error(), "") << library;
    }
}

TEST_F(ObjModelTest, TexturesLoadOnceWithOptionsSkippedAndBackslashesTurned) {
    std::filesystem::create_directories(dir.path() / "tex");
    std::filesystem::create_directories(dir.path() / "obj");
    write_png(dir.path() / "tex" / "wood.png");
    write_png(dir.path() / "obj" / "n.png");
    // Options take different numbers of values, three after -s and one after -bm, and the file
    // name is what follows them. The keywords bump, norm and map_bump all lead to the normal map.
    write_text(
        dir.path() / "obj", "m.mtl",
        "newmtl red\nmap_Kd -s 1 1 1 ..\\tex\\wood.png\nbump -bm 0.5 n.png\nnewmtl blue\nmap_Kd ..\\tex\\wood.png\n"
        "norm missing.png\nnewmtl green\nmap_bump missing.png\nmap_Kd\n");
    const std::string path = write_text(dir.path() / "obj", "m.obj",
                                        "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\nusemtl blue\n"
                                        "f 1 2 3\nusemtl green\nf 1 2 3\n");
    const ModelPtr model = loader([&] { return ov::load_obj_model(path); });
    ASSERT_TRUE(model) << ov::last_error();
    // These are wood.png and n.png. The second mention of wood.png adds no entry, and neither does
    // a file that cannot be loaded.
    ASSERT_EQ(model->bitmaps.size(), 2u);
    ov::Bitmap* wood = model->parts[0].material.texture;
    ASSERT_NE(wood, nullptr);
    EXPECT_EQ(model->parts[1].material.texture, wood);
    EXPECT_NE(model->parts[0].material.normal_map, nullptr);
    EXPECT_EQ(model->parts[1].material.normal_map, nullptr);
    EXPECT_EQ(model->parts[2].material.normal_map, nullptr);
    EXPECT_EQ(model->parts[2].material.texture, nullptr);
    EXPECT_TRUE(wood->mipmaps);
    EXPECT_EQ(wood->anisotropy, 16.0f);
    EXPECT_FALSE(ov::last_error().empty()); // the bitmap loader's message for missing.png stays
}

TEST_F(ObjModelTest, FailuresAndTheirMessages) {
    ov::clear_error();
    EXPECT_EQ(ov::load_obj_model((dir.path() / "none.obj").string()), nullptr);
    EXPECT_EQ(ov::last_error(), "Unable to open OBJ file: " + (dir.path() / "none.obj").string());
    EXPECT_FALSE(load("v 0 0 0\n"));
    EXPECT_EQ(ov::last_error(), "OBJ data contains no faces");
    // Without a display or a deferred scope, mesh creation fails: the partly
    // built model goes, with the mesh function's message.
    const std::string path = write_text(dir.path(), "ok.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    // Called without the fixture's loader on purpose: the text is valid, so the load gets as far
    // as creating a mesh and fails there.
    EXPECT_EQ(ov::load_obj_model(path), nullptr);
    EXPECT_EQ(ov::last_error(), "Unable to create mesh on the active graphics backend");
}

} // namespace
} // namespace ov_test
