// Every OBJ and AC3D file of Debian's assimp-testmodels package (written by
// others, BSD licence) through load_model: no crash, no sanitizer report, a
// message for each refusal, and plausible counts for the files known to be
// well formed. Skips when the package is absent.

#include "models/load_model.h"

#include "installed_files.h"
#include "model_test_support.h"

#include <cstdlib>

namespace ov_test {
namespace {

// Where the package puts its models; ORVANE_SAMPLE_MODELS overrides it.
std::filesystem::path sample_folder() {
    const char* folder = std::getenv("ORVANE_SAMPLE_MODELS");
    return folder ? std::filesystem::path(folder) : std::filesystem::path("/usr/share/assimp/models");
}

struct Counts {
    std::size_t parts = 0;
    std::size_t vertices = 0;
    std::size_t indices = 0;
};

Counts counts(const ov::Model& model) {
    Counts c;
    c.parts = model.parts.size();
    for (const ov::ModelPart& part : model.parts) {
        c.vertices += part.mesh->vertex_count;
        c.indices += part.mesh->index_count;
    }
    return c;
}

TEST(ModelSamples, EveryObjAndAc3dFileLoadsOrFailsCleanly) {
    // An empty list leads to a skip, so machines without the models do not fail the suite.
    const std::vector<std::filesystem::path> files = ov_test::installed_files(sample_folder(), {".obj", ".ac"});
    if (files.empty()) GTEST_SKIP() << "assimp-testmodels is not installed under " << sample_folder();
    std::size_t loaded = 0;
    for (const std::filesystem::path& file : files) {
        // A fresh loader for each file keeps the queued meshes of one file away from the next. It
        // is declared before the model, so the model is destroyed first.
        DeferredLoad loader;
        const ModelPtr model = loader([&] { return ov::load_model(file.string()); });
        if (!model) {
            // The loader clears the error before each load, so a message found here belongs to
            // this file and not to an earlier refusal.
            EXPECT_FALSE(ov::last_error().empty()) << file;
            continue;
        }
        ++loaded;
        EXPECT_FALSE(texture_budget_refused()) << file;
        const Counts c = counts(*model);
        EXPECT_GT(c.parts, 0u) << file;
        // Indices come in threes, one triple per triangle, so a remainder would mean an incomplete
        // triangle.
        EXPECT_EQ(c.indices % 3, 0u) << file;
        for (const ov::ModelPart& part : model->parts) {
            ASSERT_NE(part.mesh, nullptr) << file;
            // Stops at the first index outside its mesh, since one bad file could otherwise report
            // thousands of failures. The indices can be read here because deferred meshes keep
            // their CPU copies.
            for (std::uint32_t index : part.mesh->indices) ASSERT_LT(index, part.mesh->vertex_count) << file;
        }
    }
    // Refusals are accepted one by one above, so this bound keeps a reader that refuses everything
    // from passing. With 7 files the division gives 3, so at least 4 must load.
    EXPECT_GT(loaded, files.size() / 2);
}

// Files whose outcome follows from their contents.
TEST(ModelSamples, KnownFilesGiveTheirExpectedResults) {
    const std::filesystem::path folder = sample_folder();
    // One known file stands for the whole package. Once it is found, any other missing file is a
    // failure and not a skip.
    if (!std::filesystem::exists(folder / "OBJ" / "cube_usemtl.obj"))
        GTEST_SKIP() << "assimp-testmodels is not installed under " << folder;
    DeferredLoad loader;
    // Each call clears the last error first, so last_error must be checked before the next load.
    const auto load = [&](const char* name) {
        return loader([&] { return ov::load_model((folder / name).string()); });
    };

    const ModelPtr usemtl = load("OBJ/cube_usemtl.obj");
    ASSERT_TRUE(usemtl) << ov::last_error();
    ASSERT_EQ(usemtl->parts.size(), 3u); // the group before any usemtl has no faces and is dropped
    // The parts must come in this order. A quad becomes two triangles, or 6 indices, so the counts
    // stand for 1, 3 and 2 faces, which add up to the six faces of a cube.
    const std::pair<const char*, std::uint32_t> groups[] = {{"mtl3", 6}, {"mtl", 18}, {"mtl2", 12}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(usemtl->parts[i].name, groups[i].first);
        EXPECT_EQ(usemtl->parts[i].mesh->index_count, groups[i].second);
    }
    const ModelPtr box = load("OBJ/box.obj");
    ASSERT_TRUE(box) << ov::last_error();
    // Eight vertices for 36 indices means the 12 triangles share the box's corners. Separate
    // corners for each face would give 24.
    EXPECT_EQ(box->parts[0].mesh->vertex_count, 8u);
    EXPECT_EQ(box->parts[0].mesh->index_count, 36u);

    const ModelPtr line = load("AC/closedLine.ac");
    ASSERT_TRUE(line) << ov::last_error();
    ASSERT_EQ(line->parts.size(), 1u);
    EXPECT_EQ(line->parts[0].name, "rect");
    EXPECT_EQ(line->parts[0].material.cull, 2);

    const std::pair<const char*, const char*> refused[] = {
        {"AC/nosurfaces.ac", "AC3D file contains no drawable polygon surfaces: "},
        {"AC/SphereWithLight_UTF8BOM.ac", "Invalid AC3D header: "},
        {"AC/SphereWithLight_UTF16LE.ac", "Invalid AC3D header: "},
        {"invalid/empty.obj", "OBJ data is empty"},
    };
    for (const auto& [name, message] : refused) {
        const std::string path = (folder / name).string();
        EXPECT_FALSE(load(name)) << name;
        // A message ending in a space is a prefix that the reader completes with the file's path,
        // while the others are compared as they stand. The path is built exactly as load builds
        // it, so the two strings can match.
        const std::string expected = std::string(message).back() == ' ' ? message + path : message;
        EXPECT_EQ(ov::last_error(), expected) << name;
    }
}

} // namespace
} // namespace ov_test
