// The AC3D reader on fixtures written by the tests: header and material
// lines, the object grammar with its messages, transforms, texture
// coordinates, smooth and flat normals, surface flags and nesting.

#include "models/ac3d.h"
#include "models/ac3d_parse.h"

#include "model_test_support.h"

#include <glm/gtc/matrix_transform.hpp>

namespace ov_test {
namespace {

// A poly object with the unit right triangle in the xy plane (vertices
// (0,0,0), (1,0,0), (0,1,0)) and one surface of `surf` flags.
std::string triangle_object(const std::string& extra = {}, const std::string& surf = "0x0", int material = 0) {
    // `extra` is placed before the vertices and must be made of whole lines, each with its line
    // feed. A reference line is a vertex index and its texture coordinates, so "1 1 0" is vertex 1
    // at (1, 0). `material` is written unchecked, which lets a test name one that does not exist.
    return "OBJECT poly\nname \"tri\"\n" + extra + "numvert 3\n0 0 0\n1 0 0\n0 1 0\nnumsurf 1\nSURF " + surf +
           "\nmat " + std::to_string(material) + "\nrefs 3\n0 0 0\n1 1 0\n2 0 1\nkids 0\n";
}

// `count` has to match the number of objects in `kids`, since the reader takes the number of
// children from this line and not from the text that follows.
std::string world(const std::string& kids, int count = 1) {
    return "OBJECT world\nkids " + std::to_string(count) + "\n" + kids;
}

class Ac3dTest : public ::testing::Test {
protected:
    // Writes the text to a file in the temporary directory and reads it back from there. The path
    // is kept because expect_failure needs it for messages that end in it. Loads with the same
    // name overwrite one another's file.
    ModelPtr load(const std::string& text, const std::string& name = "m.ac") {
        path = write_text(dir.path(), name, text);
        return loader([&] { return ov::load_ac3d_model(path); });
    }

    // The load fails with `message`, followed by ": " and the path when `with_path`.
    void expect_failure(const std::string& text, const std::string& message, bool with_path) {
        EXPECT_FALSE(load(text)) << text;
        EXPECT_EQ(ov::last_error(), with_path ? message + ": " + path : message) << text;
    }

    TempDir dir;
    DeferredLoad loader;
    std::string path;
};

TEST_F(Ac3dTest, HeadersAndLineEnds) {
    // Blank lines before the header are skipped, and a carriage return before the line feed does
    // not count as part of it.
    const ModelPtr model = load("\n\nAC3Db\r\n" + world(triangle_object()));
    ASSERT_TRUE(model) << ov::last_error();
    ASSERT_EQ(model->parts.size(), 1u);
    EXPECT_EQ(model->parts[0].name, "tri");
    EXPECT_TRUE(load("AC3Dc\n" + world(triangle_object()))) << ov::last_error();
    struct Case {
        std::string text;
        const char* message;
    };
    // The header must match to the last character: a trailing space, another letter or a byte
    // order mark is refused. The mark stands in a literal of its own because the A and C after it
    // are hexadecimal digits and would be read into the \xBF escape.
    const Case header_cases[] = {{"AC3Db \n" + world(triangle_object()), "Invalid AC3D header"},
                                 {"AC3Dx\n" + world(triangle_object()), "Invalid AC3D header"},
                                 {"\xEF\xBB\xBF"
                                  "AC3Db\n" +
                                      world(triangle_object()),
                                  "Invalid AC3D header"},
                                 {"", "Invalid AC3D header"},
                                 {"\n\n", "Invalid AC3D header"}};
    for (const Case& c : header_cases) expect_failure(c.text, c.message, true);
}

TEST_F(Ac3dTest, MaterialColours) {
    struct Case {
        std::string line;
        ov::Colour colour;
    };
    // Channels are limited to 0 to 1 and then rounded to bytes: 2 gives 255, -1 gives 0, and 0.5 *
    // 255 = 127.5 gives 128. Alpha is one minus trans, so 0.25 gives 0.75 * 255 = 191. Without rgb
    // the colour is white, without trans it is opaque, and the name may go unquoted or hold an
    // escaped quote.
    const Case cases[] = {
        {"MATERIAL \"red\" rgb 1 0 0 amb 0.2 0.2 0.2 emis 0 0 0 spec 0.5 0.5 0.5 shi 10 trans 0.25",
         ov::Colour(255, 0, 0, 191)},
        {"MATERIAL \"odd\" rgb 2 -1 0.5", ov::Colour(255, 0, 128, 255)},
        {"MATERIAL plain trans -1", ov::Colour(255, 255, 255, 255)},
        {"MATERIAL \"esc\\\"aped\" trans 2", ov::Colour(255, 255, 255, 0)},
    };
    for (const Case& c : cases) {
        const ModelPtr model = load("AC3Db\n" + c.line + "\n" + world(triangle_object()));
        ASSERT_TRUE(model) << c.line << ": " << ov::last_error();
        EXPECT_EQ(model->parts[0].material.colour, c.colour) << c.line;
    }
    ov::AcMaterial material;
    EXPECT_TRUE(ov::parse_material("MATERIAL \"a b\" rgb 1 1 1", material));
    EXPECT_EQ(material.name, "a b");
}

TEST_F(Ac3dTest, HeaderAndMaterialMessages) {
    struct Case {
        std::string text;
        const char* message;
        bool with_path;
    };
    // Two neighbouring cases differ by one space: "MATERIAL " is a material line without a name,
    // while a bare "MATERIAL" is no material line, so an object is expected in its place. After
    // the header blank lines are no longer skipped. Material errors and the missing root come
    // without the path.
    const Case cases[] = {
        {"AC3Db\n", "AC3D file contains no root object", false},
        {"AC3Db\nMATERIAL \"m\" rgb 1 1 1\n", "AC3D file contains no root object", false},
        {"AC3Db\nMATERIAL \"m\" rgb 1 1\n" + world(triangle_object()), "Invalid AC3D material declaration", false},
        {"AC3Db\nMATERIAL \"m\" shi\n" + world(triangle_object()), "Invalid AC3D material declaration", false},
        {"AC3Db\nMATERIAL \"m\" rgb nan 1 1\n" + world(triangle_object()), "Invalid AC3D material declaration", false},
        {"AC3Db\nMATERIAL \n" + world(triangle_object()), "Invalid AC3D material declaration", false},
        {"AC3Db\nMATERIAL\n" + world(triangle_object()), "Expected AC3D OBJECT", true},
        {"AC3Db\n\n" + world(triangle_object()), "Expected AC3D OBJECT", true},
        {"AC3Db\nMATERIAL \"m\"\n\n" + world(triangle_object()), "Expected AC3D OBJECT", true},
        {"AC3Db\nOBJECT world\nkids 1\n\n" + triangle_object(), "Expected AC3D OBJECT", true},
    };
    for (const Case& c : cases) expect_failure(c.text, c.message, c.with_path);
}

TEST_F(Ac3dTest, ObjectGrammarMessages) {
    struct Case {
        std::string body;
        const char* message;
    };
    // Three vertices, so the valid indices in the surface cases below are 0 to 2.
    const std::string tri = "numvert 3\n0 0 0\n1 0 0\n0 1 0\n";
    // Counts are checked before the items they announce: numvert 4 fails on its count, not on the
    // line after the first vertex, and kids 1 with nothing after it fails as a child count. Four
    // references are too many for three vertices. Flags must fit 32 bits, which 0x100000000
    // exceeds by one.
    const Case cases[] = {
        {"OBJECT poly\nname \"x\"\n", "AC3D object is missing its kids count"},
        {"OBJECT poly\ntexrep 1\nkids 0\n", "Invalid AC3D texrep"},
        {"OBJECT poly\ntexoff a b\nkids 0\n", "Invalid AC3D texoff"},
        {"OBJECT poly\nloc 1 2\nkids 0\n", "Invalid AC3D loc"},
        {"OBJECT poly\nloc 1 2 inf\nkids 0\n", "Invalid AC3D loc"},
        {"OBJECT poly\nrot 1 0 0 0 1 0 0 0\nkids 0\n", "Invalid AC3D rotation matrix"},
        {"OBJECT poly\nnumvert 4\n0 0 0\nkids 0\n", "Invalid AC3D vertex count"},
        {"OBJECT poly\nnumvert 10000001\nkids 0\n", "Invalid AC3D vertex count"},
        {"OBJECT poly\nnumvert -1\nkids 0\n", "Invalid AC3D vertex count"},
        {"OBJECT poly\nnumvert 1\n0 0\nkids 0\n", "Invalid AC3D vertex"},
        {"OBJECT poly\nnumsurf 10000001\nkids 0\n", "Invalid AC3D surface count"},
        {"OBJECT poly\nnumsurf 1\nkids 0\n", "Expected AC3D SURF"},
        {"OBJECT poly\n" + tri + "numsurf 1\nSURF 0x0\n", "Expected AC3D surface material"},
        {"OBJECT poly\n" + tri + "numsurf 1\nSURF 0x0\nmat -1\nrefs 0\nkids 0\n", "Invalid AC3D surface material"},
        {"OBJECT poly\n" + tri + "numsurf 1\nSURF 0x0\nmat 0\nkids 0\n", "Expected AC3D surface refs"},
        {"OBJECT poly\n" + tri + "numsurf 1\nSURF 0x0\nmat 0\nrefs 4\n0 0 0\n1 0 0\n2 0 0\n0 0 0\nkids 0\n",
         "Invalid AC3D surface reference count"},
        {"OBJECT poly\n" + tri + "numsurf 1\nSURF 0x0\nmat 0\nrefs 3\n0 0 0\n1 0 0\n3 0 0\nkids 0\n",
         "Invalid AC3D surface reference"},
        {"OBJECT poly\n" + tri + "numsurf 1\nSURF 0x0\nmat 0\nrefs 3\n0 0 0\n1 0 0\n2 0\nkids 0\n",
         "Invalid AC3D surface reference"},
        {"OBJECT poly\n" + tri + "numsurf 1\nSURF junk\nmat 0\nrefs 0\nkids 0\n", "Invalid AC3D surface flags"},
        {"OBJECT poly\n" + tri + "numsurf 1\nSURF -1\nmat 0\nrefs 0\nkids 0\n", "Invalid AC3D surface flags"},
        {"OBJECT poly\n" + tri + "numsurf 1\nSURF 0x100000000\nmat 0\nrefs 0\nkids 0\n", "Invalid AC3D surface flags"},
        {"OBJECT poly\ndata x\nkids 0\n", "Invalid AC3D data length"},
        {"OBJECT poly\ndata 30\nshort\nkids 0\n", "Truncated AC3D object data"},
        {"OBJECT poly\nkids 3\nOBJECT poly\n", "Invalid AC3D child count"},
        {"OBJECT poly\nkids 1\n", "Invalid AC3D child count"},
    };
    for (const Case& c : cases) expect_failure("AC3Db\n" + c.body, c.message, true);
}

// The fixture cuts the first two lines off the triangle object, so "after" is the one name in the
// file. If the block swallowed a line too many, the name would be lost; if it swallowed too
// little, its digits would be read as part of the object.
TEST_F(Ac3dTest, DataBlocksSkipWholeLines) {
    // 12 characters: one line of 11 plus its line feed; the next line is read again.
    const ModelPtr model = load("AC3Db\nOBJECT poly\ndata 12\n01234567890\nname \"after\"\n" +
                                triangle_object().substr(std::string("OBJECT poly\nname \"tri\"\n").size()));
    ASSERT_TRUE(model) << ov::last_error();
    EXPECT_EQ(model->parts[0].name, "after");
}

TEST_F(Ac3dTest, RotationThenLocationComposeInEitherOrder) {
    // The nine numbers are the matrix row by row, a quarter turn that takes (1,0,0) to (0,1,0).
    for (const std::string& lines :
         {std::string("rot 0 -1 0 1 0 0 0 0 1\nloc 1 2 3\n"), std::string("loc 1 2 3\nrot 0 -1 0 1 0 0 0 0 1\n")}) {
        const ModelPtr model = load("AC3Db\n" + world(triangle_object(lines)));
        ASSERT_TRUE(model) << ov::last_error();
        const ov::ModelPart& part = model->parts[0];
        // The rotation comes first and the location second whatever the order of the lines:
        // (1,0,0) turns to (0,1,0) and moves to (1,3,3). Moving first would give (2,2,3) and then
        // (-2,2,3).
        EXPECT_NEAR(glm::distance(glm::vec3(part.transform * glm::vec4(1, 0, 0, 1)), glm::vec3(1, 3, 3)), 0.0f, 1e-6f);
        // The mesh keeps the file's own coordinates. The placement is in the part's transform
        // alone, so applying it to the vertices as well would move them twice.
        EXPECT_EQ(part.mesh->vertices[1].position, glm::vec3(1, 0, 0));
        // Bounds are the transformed vertices: (1,2,3), (1,3,3), (0,2,3).
        EXPECT_TRUE(part.has_bounds);
        EXPECT_NEAR(glm::distance(part.bounds_min, glm::vec3(0, 2, 3)), 0.0f, 1e-6f);
        EXPECT_NEAR(glm::distance(part.bounds_max, glm::vec3(1, 3, 3)), 0.0f, 1e-6f);
    }
    ov::AcObject object;
    std::vector<std::string_view> lines = {"OBJECT poly", "rot 0 -1 0 1 0 0 0 0 1", "kids 0"};
    // `line` goes in as the index of the OBJECT line and comes out one past the object's last
    // line, here 3, which is where the next object would begin.
    std::size_t line = 0;
    std::string error;
    ASSERT_TRUE(ov::parse_object(lines, line, object, error)) << error;
    EXPECT_EQ(line, 3u);
    EXPECT_EQ(glm::vec3(object.matrix * glm::vec4(1, 0, 0, 1)), glm::vec3(0, 1, 0));
}

TEST_F(Ac3dTest, TextureCoordinatesRepeatAndOffset) {
    struct Case {
        std::string lines;
        glm::vec2 first;
    };
    // The reference gives (0, 0). Each coordinate is multiplied by texrep, texoff is added, and v
    // is then turned over: with 2 and 0.5, u is 0 * 2 + 0.5 = 0.5 and v is 1 - (0 * 2 + 0.5) =
    // 0.5. Repeating alone leaves this corner at (0, 1).
    const Case cases[] = {{"", {0, 1}}, {"texrep 2 2\n", {0, 1}}, {"texrep 2 2\ntexoff 0.5 0.5\n", {0.5f, 0.5f}}};
    for (const Case& c : cases) {
        const ModelPtr model = load("AC3Db\n" + world(triangle_object(c.lines)));
        ASSERT_TRUE(model) << ov::last_error();
        EXPECT_EQ(model->parts[0].mesh->vertices[0].uv, c.first) << c.lines;
    }
    const ModelPtr model = load("AC3Db\n" + world(triangle_object("texrep 2 3\n")));
    EXPECT_EQ(model->parts[0].mesh->vertices[1].uv, glm::vec2(2, 1));  // (1, 0) -> (2, 1 - 0)
    EXPECT_EQ(model->parts[0].mesh->vertices[2].uv, glm::vec2(0, -2)); // (0, 1) -> (0, 1 - 3)
}

// A unit quad in the xy plane and a second face folded up along its top edge.
std::string folded(const std::string& surf) {
    // The faces share the edge between vertices 2 and 3. The second face runs along it in the
    // opposite direction, from 3 to 2, which keeps the winding of the two consistent.
    return "OBJECT poly\nname \"fold\"\nnumvert 6\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n1 1 1\n0 1 1\nnumsurf 2\nSURF " + surf +
           "\nmat 0\nrefs 4\n0 0 0\n1 0 0\n2 0 0\n3 0 0\nSURF " + surf +
           "\nmat 0\nrefs 4\n3 0 0\n2 0 0\n4 0 0\n5 0 0\n"
           "kids 0\n";
}

TEST_F(Ac3dTest, FlatAndSmoothNormals) {
    {
        const ModelPtr model = load("AC3Db\n" + world(folded("0")));
        ASSERT_TRUE(model) << ov::last_error();
        const ov::Mesh* mesh = model->parts[0].mesh;
        // A surface of four references becomes two triangles, so the two faces need 2 * 2 * 3 = 12
        // indices.
        EXPECT_EQ(mesh->index_count, 12u);
        EXPECT_EQ(mesh->vertex_count, 8u); // every reference its own vertex
        for (int v = 0; v < 4; ++v) EXPECT_EQ(mesh->vertices[static_cast<std::size_t>(v)].normal, glm::vec3(0, 0, 1));
        // Mesh vertex 4 is the first reference of the second face. Its edges (1,0,0) and (1,0,1)
        // have the cross product (0,-1,0).
        EXPECT_EQ(mesh->vertices[4].normal, glm::vec3(0, -1, 0));
        EXPECT_EQ(model->parts[0].material.cull, 0);
    }
    // The same flag value in hexadecimal, decimal and octal: the prefix decides how the number is
    // read.
    for (const std::string flags : {"0x10", "16", "020"}) {
        const ModelPtr model = load("AC3Db\n" + world(folded(flags)));
        ASSERT_TRUE(model) << ov::last_error();
        const ov::Mesh* mesh = model->parts[0].mesh;
        // Vertex 3 (0,1,0) lies on both faces: the sum of the two faces' area
        // weighted normals (two triangles of the quad use it, one of the fold).
        const glm::vec3 shared = mesh->vertices[3].normal;
        // Mesh vertices 3 and 4 are separate, but both come from vertex 3 of the object, so
        // smoothing must give them one normal. The quad adds its positive z and the fold its
        // negative y.
        EXPECT_EQ(shared, mesh->vertices[4].normal) << flags;
        EXPECT_GT(shared.z, 0.0f) << flags;
        EXPECT_LT(shared.y, 0.0f) << flags;
        EXPECT_NEAR(glm::length(shared), 1.0f, 1e-6f) << flags;
        EXPECT_EQ(mesh->vertices[1].normal, glm::vec3(0, 0, 1)) << flags; // on the quad only
    }
}

TEST_F(Ac3dTest, SurfaceFlagsBucketsAndMaterials) {
    // Nothing uses material 0, so it produces no part.
    const std::string two_materials = "MATERIAL \"a\" rgb 1 0 0\nMATERIAL \"b\" rgb 0 1 0\nMATERIAL \"c\" rgb 0 0 1\n";
    // The surfaces name material 2 before material 1, so the order of the parts below cannot come
    // from the file. The third has two references, too few for a triangle, and adds nothing,
    // although its material is in use.
    const std::string object =
        "OBJECT poly\nname \"two\"\nnumvert 3\n0 0 0\n1 0 0\n0 1 0\nnumsurf 3\nSURF 0x20\nmat 2\nrefs 3\n0 0 0\n1 0 0\n"
        "2 0 0\nSURF 0x30\nmat 1\nrefs 3\n0 0 0\n1 0 0\n2 0 0\nSURF 0x0\nmat 1\nrefs 2\n0 0 0\n1 0 0\nkids 0\n";
    const ModelPtr model = load("AC3Db\n" + two_materials + world(object));
    ASSERT_TRUE(model) << ov::last_error();
    ASSERT_EQ(model->parts.size(), 2u);
    EXPECT_EQ(model->parts[0].name, "two");
    EXPECT_EQ(model->parts[1].name, "two");
    EXPECT_EQ(model->parts[0].material.colour, ov::Colour(0, 255, 0, 255)); // lower material first
    EXPECT_EQ(model->parts[1].material.colour, ov::Colour(0, 0, 255, 255));
    // Flag 0x20 gives cull 2, with the smooth bit beside it or without. A surface without that
    // flag has cull 0, as in the flat case of the fold.
    EXPECT_EQ(model->parts[0].material.cull, 2);
    EXPECT_EQ(model->parts[1].material.cull, 2);

    expect_failure("AC3Db\n" + two_materials + world(triangle_object("", "0", 5)),
                   "AC3D surface references a missing material", false);
    // The same index 5 is accepted when the file declares no materials at all, and the part is
    // then plain white. It is an error only beside a list that is too short for it.
    const ModelPtr unmaterialled = load("AC3Db\n" + world(triangle_object("", "0", 5)));
    ASSERT_TRUE(unmaterialled) << ov::last_error();
    EXPECT_EQ(unmaterialled->parts[0].material.colour, ov::Colour(255, 255, 255, 255));
}

TEST_F(Ac3dTest, NothingDrawableIsAnError) {
    // Three points on a line enclose no area and two points make no triangle, so neither surface
    // leaves anything to draw. The file is well formed all the same, and the error comes from the
    // empty result.
    const std::string collinear = "OBJECT poly\nnumvert 3\n0 0 0\n1 0 0\n2 0 0\nnumsurf 2\nSURF 0\nmat 0\nrefs 3\n"
                                  "0 0 0\n1 0 0\n2 0 0\nSURF 0\nmat 0\nrefs 2\n0 0 0\n1 0 0\nkids 0\n";
    expect_failure("AC3Db\n" + world(collinear), "AC3D file contains no drawable polygon surfaces", true);
    expect_failure("AC3Db\nOBJECT world\nkids 0\n", "AC3D file contains no drawable polygon surfaces", true);
}

TEST_F(Ac3dTest, NestedObjectsComeOutDepthFirstWithAccumulatedTransforms) {
    const std::string inner = "OBJECT poly\nname \"inner\"\nloc 0 0 5\nnumvert 3\n0 0 0\n1 0 0\n0 1 0\nnumsurf 1\n"
                              "SURF 0\nmat 0\nrefs 3\n0 0 0\n1 0 0\n2 0 0\nkids 0\n";
    // A group with vertices and surfaces of its own is drawn like a poly, and its part comes
    // before those of its children.
    const std::string outer = "OBJECT group\nname \"outer\"\nloc 1 0 0\nnumvert 3\n0 0 0\n1 0 0\n0 1 0\nnumsurf 1\n"
                              "SURF 0\nmat 0\nrefs 3\n0 0 0\n1 0 0\n2 0 0\nkids 1\n" +
                              inner;
    const ModelPtr model = load("AC3Db\n" + world(outer + triangle_object(), 2));
    ASSERT_TRUE(model) << ov::last_error();
    ASSERT_EQ(model->parts.size(), 3u);
    EXPECT_EQ(model->parts[0].name, "outer");
    EXPECT_EQ(model->parts[1].name, "inner");
    EXPECT_EQ(model->parts[2].name, "tri");
    // The fourth column holds the translation. The outer (1,0,0) and the inner (0,0,5) add up to
    // (1,0,5).
    EXPECT_EQ(glm::vec3(model->parts[1].transform[3]), glm::vec3(1, 0, 5));
}

std::string nested(std::size_t levels) {
    std::string text;
    // Writes levels - 1 groups around one triangle, so 3 gives two groups and a poly. "kids 1"
    // ends a group's own lines, so the next object can follow directly and nothing has to be
    // closed afterwards.
    for (std::size_t i = 1; i < levels; ++i) text += "OBJECT group\nkids 1\n";
    return text + triangle_object();
}

TEST_F(Ac3dTest, NestingIsBoundedWithOneMessage) {
    // The root counts as a level: a chain of exactly the maximum depth loads, and one more object
    // fails.
    EXPECT_TRUE(load("AC3Db\n" + nested(ov::ac3d_max_object_depth))) << ov::last_error();
    expect_failure("AC3Db\n" + nested(ov::ac3d_max_object_depth + 1), "AC3D object nesting is too deep", true);
}

TEST_F(Ac3dTest, TexturesAreSharedAndMissingOnesLeaveAMessage) {
    std::filesystem::create_directories(dir.path() / "tex");
    write_png(dir.path() / "tex" / "skin.png");
    // The first name has a backslash as its separator and the second takes a detour through "..",
    // yet both lead to the same file. They must share one bitmap, so the model holds one and not
    // two.
    const ModelPtr model = load("AC3Db\n" + world(triangle_object("texture \"tex\\skin.png\"\n") +
                                                      triangle_object("texture \"./tex/../tex/skin.png\"\n") +
                                                      triangle_object("texture \"gone.png\"\n"),
                                                  3));
    ASSERT_TRUE(model) << ov::last_error();
    ASSERT_EQ(model->bitmaps.size(), 1u);
    EXPECT_EQ(model->parts[0].material.texture, model->bitmaps[0]);
    EXPECT_EQ(model->parts[1].material.texture, model->bitmaps[0]);
    // A texture that cannot be found does not fail the load: its part stays untextured and the
    // reason is left in the last error.
    EXPECT_EQ(model->parts[2].material.texture, nullptr);
    EXPECT_TRUE(model->bitmaps[0]->mipmaps);
    EXPECT_FALSE(ov::last_error().empty());
}

TEST_F(Ac3dTest, UnreadableFilesAndHelpers) {
    // Removes what earlier calls may have left, so the message checked below comes from this load.
    ov::clear_error();
    EXPECT_EQ(ov::load_ac3d_model((dir.path() / "none.ac").string()), nullptr);
    EXPECT_EQ(ov::last_error(), "Unable to open AC3D model: " + (dir.path() / "none.ac").string());
    EXPECT_EQ(ov::quoted_value("name \"a b\" \"c\""), "a b");
    // A quote that is never closed gives an empty value, not the rest of the line.
    EXPECT_EQ(ov::quoted_value("name \"open"), "");
    glm::vec2 v{7, 7};
    // A failed parse must leave the target as it was, even though the 1 before the nan is a valid
    // number. Text after the second number is ignored.
    EXPECT_FALSE(ov::parse_vec2("texrep 1 nan", v));
    EXPECT_EQ(v, glm::vec2(7, 7));
    EXPECT_TRUE(ov::parse_vec2("texrep 1 2 junk", v));
    EXPECT_EQ(v, glm::vec2(1, 2));
}

} // namespace
} // namespace ov_test
