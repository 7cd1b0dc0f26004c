// Model loads: meshes queued on the worker, made on the renderer by the
// upload step within its budget, then the model's textures.

#include "async_fixtures.h"

#include "../models/gltf_fixtures.h"
#include "../models/model_test_support.h"
#include "core/error.h"
#include "models/model.h"

namespace {

using ov_test::AsyncTest;
using ov_test::Json;

constexpr std::uint64_t mebibyte = 1024 * 1024;
// 13,070 vertices of 80 bytes and 744 indices of 4 bytes: exactly 1 MiB.
constexpr int mib_vertices = 13070;
// 13,070 * 80 + 744 * 4 = 1,045,600 + 2,976 = 1,048,576 bytes, so a budget in whole mebibytes pays
// for whole meshes with nothing left over.
constexpr int mib_indices = 744;

// A glTF file of `meshes` primitives of 1 MiB each and one texture.
std::string mib_mesh_model(const std::filesystem::path& dir, int meshes) {
    ov_test::GltfBuilder gltf;
    std::vector<float> positions(mib_vertices * 3);
    for (int i = 0; i < mib_vertices; ++i) positions[i * 3] = static_cast<float>(i);
    std::vector<std::uint32_t> indices(mib_indices);
    // Every third index is 0, which gives the triangles (0, 1, 2), (0, 4, 5), (0, 7, 8) and so on;
    // the largest index, 743, stays below the vertex count.
    for (int i = 0; i < mib_indices; ++i) indices[i] = static_cast<std::uint32_t>(i % 3 == 0 ? 0 : i);
    const int position = gltf.add_floats(positions, "VEC3");
    // 5125 is glTF's component type for unsigned 32-bit integers and must match the element type
    // of `indices`.
    const int index = gltf.add_integers(indices, "SCALAR", 5125);
    ov_test::write_png(dir / "t.png");
    gltf.doc["images"] = Json::array({{{"uri", "t.png"}}});
    gltf.doc["textures"] = Json::array({{{"source", 0}}});
    gltf.doc["materials"] = Json::array({{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}});
    // The meshes share the same accessors and material 0, so the file stores the geometry once,
    // yet each mesh is uploaded and charged for separately.
    for (int m = 0; m < meshes; ++m) {
        gltf.doc["meshes"].push_back(
            {{"primitives",
              Json::array({{{"attributes", {{"POSITION", position}}}, {"indices", index}, {"material", 0}}})}});
        gltf.doc["nodes"].push_back({{"mesh", m}});
    }
    return gltf.write_external(dir, "m.gltf", "m.bin");
}

TEST_F(AsyncTest, ModelMeshesAndThenTexturesUploadWithinTheBudget) {
    ov::AsyncHandle handle = ov::load_model_async(mib_mesh_model(dir.path(), 3));
    ASSERT_TRUE(ov_test::wait_for_state(*handle.job, ov::detail::async_decoded)) << handle.error();
    EXPECT_EQ(recording->calls.size(), 0u) << "the worker made no renderer call";
    // Two meshes of 1 MiB spend this budget exactly, so the third mesh waits, and the texture
    // waits behind it.
    ov::detail::pump_async_loads(2 * mebibyte);
    EXPECT_EQ(recording->count("create_mesh"), 2u);
    EXPECT_EQ(recording->count("create_texture"), 0u);
    EXPECT_FALSE(handle.ready());
    // A model with some of its meshes uploaded still counts as one pending load.
    EXPECT_EQ(ov::async_loads_pending(), 1u);
    // The third mesh takes 1 MiB and leaves the other for the small texture, so this call finishes
    // the load.
    ov::detail::pump_async_loads(2 * mebibyte);
    EXPECT_EQ(recording->count("create_mesh"), 3u);
    EXPECT_EQ(recording->count("create_texture"), 1u);
    ASSERT_TRUE(handle.ready());
    // The result comes back untyped, so the cast has to match the kind of load that was started.
    ov_test::ModelPtr model(static_cast<ov::Model*>(handle.take_result()));
    ASSERT_EQ(model->parts.size(), 3u);
    for (const ov::ModelPart& part : model->parts) {
        EXPECT_NE(part.mesh->id, 0u);
        EXPECT_TRUE(part.mesh->vertices.empty()) << "CPU copies go once uploaded";
    }
    EXPECT_NE(model->bitmaps.at(0)->texture, 0u);
}

TEST_F(AsyncTest, AModelLoadKeepsCpuCopiesWhenTheSubmittingThreadAskedForThem) {
    ov::set_mesh_cpu_data_retained(true);
    ov::AsyncHandle handle = ov::load_model_async(mib_mesh_model(dir.path(), 1));
    // Turned off before wait() runs the upload, so the copies survive only if the setting was
    // taken when the load was submitted.
    ov::set_mesh_cpu_data_retained(false);
    ASSERT_TRUE(handle.wait()) << handle.error();
    ov_test::ModelPtr model(static_cast<ov::Model*>(handle.take_result()));
    EXPECT_EQ(model->parts[0].mesh->vertices.size(), static_cast<std::size_t>(mib_vertices));
}

TEST_F(AsyncTest, AFailedMeshUploadFailsTheLoadWithTheMeshMessageAndDestroysTheModel) {
    ov::AsyncHandle handle = ov::load_model_async(mib_mesh_model(dir.path(), 2));
    ASSERT_TRUE(ov_test::wait_for_state(*handle.job, ov::detail::async_decoded));
    // With a budget of 0 the first upload of the call still runs, which leaves exactly one of the
    // two meshes made.
    ov::detail::pump_async_loads(0); // the first mesh
    // From here the renderer refuses the mesh, so the failure hits the second one, when wait()
    // resumes the upload.
    recording->fail("create_mesh");
    // A known value in the caller's last error shows whether the failing load overwrites it; the
    // load's own message belongs in the handle.
    ov::detail::set_error("sentinel");
    EXPECT_FALSE(handle.wait());
    EXPECT_EQ(handle.error(), "Unable to create mesh on the active graphics backend");
    EXPECT_EQ(ov::last_error(), "sentinel");
    EXPECT_EQ(handle.job->model, nullptr);
    EXPECT_EQ(recording->count("destroy_mesh"), 1u) << "the mesh already made is destroyed with the model";
}

TEST_F(AsyncTest, AModelThatDoesNotLoadFailsWithTheReadersMessage) {
    // No such file is created, so the load fails while it is being read and never reaches the
    // upload step.
    const std::string path = (dir.path() / "none.glb").string();
    ov::AsyncHandle handle = ov::load_model_async(path);
    EXPECT_FALSE(handle.wait());
    EXPECT_EQ(handle.error(), "Unable to open glTF file: " + path);
}

} // namespace
