// Files a model names (material libraries, textures, glTF buffers and
// images, FlightGear model paths) and model files themselves are opened only
// when they are regular files, so a FIFO never blocks a load, and whole
// reads are measured against their limits before anything is read.

#include "models/gltf.h"
#include "models/load_model.h"
#include "models/model_helpers.h"
#include "models/obj.h"
#include "draw2d/image_decode.h"

#include "fifo_guard.h"
#include "gltf_fixtures.h"
#include "model_test_support.h"

#include <unistd.h>

#include <functional>
#include <string>

namespace ov_test {
namespace {

namespace fs = std::filesystem;

const std::string obj_triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
const std::string ac3d_triangle = "AC3Db\nOBJECT world\nkids 1\nOBJECT poly\nname \"tri\"\n"
                                  "texture \"pipe.png\"\nnumvert 3\n0 0 0\n1 0 0\n0 1 0\nnumsurf 1\nSURF 0x0\n"
                                  "mat 0\nrefs 3\n0 0 0\n1 1 0\n2 0 1\nkids 0\n";

// A glTF file with one triangle, written by `change` first.
void write_gltf(const fs::path& dir, const std::function<void(GltfBuilder&)>& change) {
    GltfBuilder gltf;
    gltf.add_triangle_node({0, 0, 0, 1, 0, 0, 0, 1, 0});
    change(gltf);
    gltf.write_embedded(dir, "m.gltf");
}

void textured_by(GltfBuilder& gltf, const std::string& image) {
    gltf.doc["images"] = Json::array({{{"uri", image}}});
    gltf.doc["textures"] = Json::array({{{"source", 0}}});
    gltf.doc["materials"] = Json::array({{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}});
    gltf.doc["meshes"][0]["primitives"][0]["material"] = 0;
}

struct NamedFileCase {
    const char* name;
    const char* model;                          // the file loaded, in the case's folder
    const char* pipe;                           // the name the model gives the FIFO
    std::function<void(const fs::path&)> write; // writes the model and the files it names
    bool loads;                                 // a texture or library that cannot be read is skipped
};

const NamedFileCase named_file_cases[] = {
    {"OBJ file", "pipe.obj", "pipe.obj", [](const fs::path&) {}, false},
    {"OBJ material library", "m.obj", "pipe.mtl",
     [](const fs::path& dir) { write_text(dir, "m.obj", "mtllib pipe.mtl\n" + obj_triangle); }, true},
    {"OBJ texture", "m.obj", "pipe.png",
     [](const fs::path& dir) {
         write_text(dir, "a.mtl", "newmtl m\nmap_Kd pipe.png\n");
         write_text(dir, "m.obj", "mtllib a.mtl\nusemtl m\n" + obj_triangle);
     },
     true},
    {"AC3D file", "pipe.ac", "pipe.ac", [](const fs::path&) {}, false},
    {"AC3D texture", "m.ac", "pipe.png", [](const fs::path& dir) { write_text(dir, "m.ac", ac3d_triangle); }, true},
    {"glTF file", "pipe.gltf", "pipe.gltf", [](const fs::path&) {}, false},
    {"glTF buffer", "m.gltf", "pipe.bin",
     [](const fs::path& dir) {
         write_gltf(dir, [](GltfBuilder& gltf) { gltf.doc["buffers"].push_back({{"uri", "pipe.bin"}}); });
     },
     false},
    {"glTF image", "m.gltf", "pipe.png",
     [](const fs::path& dir) { write_gltf(dir, [](GltfBuilder& gltf) { textured_by(gltf, "pipe.png"); }); }, true},
    {"FlightGear model XML", "pipe.xml", "pipe.xml", [](const fs::path&) {}, false},
    {"FlightGear model path", "m.xml", "pipe.ac",
     [](const fs::path& dir) { write_text(dir, "m.xml", "<PropertyList><path>pipe.ac</path></PropertyList>"); }, false},
};

TEST(ModelNamedFiles, AFifoAnywhereAModelLooksNeverBlocksTheLoad) {
    for (const NamedFileCase& c : named_file_cases) {
        TempDir dir;
        c.write(dir.path());
        const fs::path fifo = dir.path() / c.pipe;
        make_fifo(fifo);
        EXPECT_TRUE(returns_without_blocking(
            fifo,
            [&] {
                DeferredLoad load;
                const ModelPtr model = load([&] { return ov::load_model((dir.path() / c.model).string()); });
                EXPECT_EQ(model != nullptr, c.loads) << c.name << ": " << ov::last_error();
                if (model && !model->parts.empty()) {
                    EXPECT_EQ(model->parts[0].material.texture, nullptr) << c.name;
                }
            }))
            << c.name << " blocked";
    }
}

// Sparse files claim their size without taking any disk: each holds a
// readable start, so only the limit keeps it out.
TEST(ModelNamedFiles, MaterialLibrariesImagesAndModelsPastTheirLimitsAreNotRead) {
    TempDir dir;
    const fs::path library = dir.path() / "big.mtl";
    write_text(dir.path(), "m.obj", "mtllib big.mtl\nusemtl red\n" + obj_triangle);
    DeferredLoad load;
    for (const std::uint64_t size : {ov::max_material_library_bytes, ov::max_material_library_bytes + 1}) {
        write_text(dir.path(), "big.mtl", "newmtl red\nKd 1 0 0\n");
        ASSERT_EQ(::truncate(library.c_str(), static_cast<off_t>(size)), 0);
        const ModelPtr model = load([&] { return ov::load_obj_model((dir.path() / "m.obj").string()); });
        ASSERT_TRUE(model) << ov::last_error();
        const bool read = size <= ov::max_material_library_bytes;
        EXPECT_EQ(model->parts[0].material.colour, read ? ov::Colour(255, 0, 0, 255) : ov::Colour(255, 255, 255, 255))
            << size;
    }

    write_png(dir.path() / "big.png");
    write_gltf(dir.path(), [](GltfBuilder& gltf) { textured_by(gltf, "big.png"); });
    ModelPtr model = load([&] { return ov::load_gltf_model((dir.path() / "m.gltf").string()); });
    ASSERT_TRUE(model) << ov::last_error();
    EXPECT_NE(model->parts[0].material.texture, nullptr) << "the image itself decodes";
    ASSERT_EQ(::truncate((dir.path() / "big.png").c_str(), static_cast<off_t>(ov::detail::max_encoded_image_bytes + 1)),
              0);
    model = load([&] { return ov::load_gltf_model((dir.path() / "m.gltf").string()); });
    ASSERT_TRUE(model) << ov::last_error();
    EXPECT_EQ(model->parts[0].material.texture, nullptr);

    const std::string obj = write_text(dir.path(), "big.obj", obj_triangle);
    ASSERT_EQ(::truncate(obj.c_str(), static_cast<off_t>(ov::max_model_file_bytes + 1)), 0);
    EXPECT_FALSE(load([&] { return ov::load_obj_model(obj); }));
    EXPECT_EQ(ov::last_error(), "Unable to open OBJ file: " + obj);
}

} // namespace
} // namespace ov_test
