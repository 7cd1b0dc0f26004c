// Every glTF and GLB file of Debian's assimp-testmodels package (written by
// others) through load_model: no crash, no sanitizer report, a message for
// each refusal, and plausible counts for files known to be well formed.
// Skips when the package is absent.

#include "model_test_support.h"

#include "models/load_model.h"

#include <algorithm>
#include <cstdlib>

namespace {

std::filesystem::path sample_folder() {
    const char* folder = std::getenv("ORVANE_SAMPLE_MODELS");
    // The variable replaces the folder above "glTF2", so a substitute folder needs a subfolder of
    // that name.
    return (folder ? std::filesystem::path(folder) : std::filesystem::path("/usr/share/assimp/models")) / "glTF2";
}

std::vector<std::filesystem::path> gltf_files() {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // With an error code, a missing folder gives an empty range instead of an exception, and the
    // caller can then skip the test.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sample_folder(), error)) {
        std::string extension = entry.path().extension().string();
        // Lower case lets names such as "x.GLB" through. The unsigned parameter matters because
        // tolower is undefined for negative values other than EOF.
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (entry.is_regular_file() && (extension == ".gltf" || extension == ".glb")) files.push_back(entry.path());
    }
    // Directory order is unspecified; sorting makes every run take the files in the same order.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(GltfSamples, EveryFileLoadsOrFailsWithAMessage) {
    const std::vector<std::filesystem::path> files = gltf_files();
    if (files.empty()) GTEST_SKIP() << "assimp-testmodels is not installed under " << sample_folder();
    std::size_t loaded = 0;
    for (const std::filesystem::path& file : files) {
        // A loader per file keeps what one load queued from reaching the next. The model is
        // declared after it and so is destroyed first.
        ov_test::DeferredLoad loader;
        const ov_test::ModelPtr model = loader([&] { return ov::load_model(file.string()); });
        if (model) {
            ++loaded;
            EXPECT_FALSE(ov_test::texture_budget_refused()) << file;
            for (const ov::ModelPart& part : model->parts) {
                // A null mesh ends the whole test at this file, since the next check reads through
                // the pointer. The other checks let the run go on.
                ASSERT_NE(part.mesh, nullptr) << file;
                EXPECT_GE(part.mesh->vertex_count, 3u) << file;
            }
        } else {
            EXPECT_FALSE(ov::last_error().empty()) << file;
        }
    }
    // Integer division rounds down, so with 51 files at least 26 must load.
    EXPECT_GT(loaded, files.size() / 2) << "most of the package's files are well formed";
}

TEST(GltfSamples, KnownFilesGiveTheirExpectedContents) {
    const std::filesystem::path folder = sample_folder();
    // One folder stands for the whole package; once it exists, the other files named below must be
    // there as well.
    if (!std::filesystem::exists(folder / "simple_skin")) GTEST_SKIP() << "assimp-testmodels is not installed";
    ov_test::DeferredLoad loader;
    {
        const ov_test::ModelPtr model =
            loader([&] { return ov::load_model((folder / "simple_skin/simple_skin.gltf").string()); });
        ASSERT_TRUE(model) << ov::last_error();
        EXPECT_EQ(model->parts.size(), 1u);
        EXPECT_EQ(model->skins.size(), 1u);
        EXPECT_EQ(model->skin_bindings.size(), 1u);
        ASSERT_EQ(model->clips.size(), 1u);
        EXPECT_EQ(model->clips[0].name, "animation0");
        EXPECT_TRUE(model->parts[0].has_bounds);
    }
    // The same textured box with an external buffer, as GLB and embedded must give the same
    // contents.
    for (const char* box : {"BoxTextured-glTF/BoxTextured.gltf", "BoxTextured-glTF-Binary/BoxTextured.glb",
                            "BoxTextured-glTF-Embedded/BoxTextured.gltf"}) {
        const ov_test::ModelPtr model = loader([&] { return ov::load_model((folder / box).string()); });
        ASSERT_TRUE(model) << box << ": " << ov::last_error();
        EXPECT_EQ(model->parts.size(), 1u) << box;
        ASSERT_EQ(model->bitmaps.size(), 1u) << box;
        EXPECT_EQ(model->parts[0].material.texture, model->bitmaps[0]) << box;
        // A box has 6 faces of 2 triangles, so 36 indices.
        EXPECT_EQ(model->parts[0].mesh->index_count, 36u) << box;
    }
    // The load must come to an end and be refused with a message, not recurse without limit.
    EXPECT_FALSE(loader([&] { return ov::load_model((folder / "RecursiveNodes/RecursiveNodes.gltf").string()); }));
    EXPECT_EQ(ov::last_error(), "glTF file contains no drawable triangle meshes");
    const ov_test::ModelPtr engine =
        loader([&] { return ov::load_model((folder / "2CylinderEngine-glTF-Binary/2CylinderEngine.glb").string()); });
    ASSERT_TRUE(engine) << ov::last_error();
    EXPECT_GT(engine->parts.size(), 20u);
    // States that there are at most as many meshes as parts, since parts may share a mesh but each
    // mesh needs a part.
    EXPECT_LT(engine->meshes.size(), engine->parts.size() + 1);
}

} // namespace
