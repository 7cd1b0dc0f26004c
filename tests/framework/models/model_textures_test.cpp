// The textures of one model load: every reader decodes an image once however
// often and however spelled the model names it (files by the file a name
// resolves to, glTF's embedded images by their data), and the textures of a
// model stay within their budget of decoded pixels.

#include "models/load_model.h"
#include "models/model_textures.h"

#include "gltf_fixtures.h"
#include "model_test_support.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ov_test {
namespace {

namespace fs = std::filesystem;

// A 2 x 1 picture of two colours, saved as PNG.
void write_picture(const fs::path& path, ov::Colour left, ov::Colour right) {
    ov::Bitmap* bitmap = ov::create_bitmap(2, 1);
    ASSERT_NE(bitmap, nullptr);
    std::memcpy(bitmap->pixels.data(), &left, 4);
    std::memcpy(bitmap->pixels.data() + 4, &right, 4);
    ASSERT_TRUE(ov::save_bitmap(bitmap, path.string())) << ov::last_error();
    ov::destroy_bitmap(bitmap);
}

// Writes a model whose parts, in order, use the textures of these names
// (relative to the model's folder) and returns its path.
using ModelWriter = std::function<std::string(const fs::path& dir, const std::vector<std::string>& names)>;

std::string write_obj(const fs::path& dir, const std::vector<std::string>& names) {
    std::string mtl;
    std::string obj = "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n";
    for (std::size_t i = 0; i < names.size(); ++i) {
        mtl += "newmtl m" + std::to_string(i) + "\nmap_Kd " + names[i] + "\n";
        obj += "usemtl m" + std::to_string(i) + "\nf 1 2 3\n";
    }
    write_text(dir, "m.mtl", mtl);
    return write_text(dir, "m.obj", obj);
}

std::string write_ac3d(const fs::path& dir, const std::vector<std::string>& names) {
    std::string ac = "AC3Db\nOBJECT world\nkids " + std::to_string(names.size()) + "\n";
    for (const std::string& name : names) {
        ac += "OBJECT poly\ntexture \"" + name +
              "\"\nnumvert 3\n0 0 0\n1 0 0\n0 1 0\nnumsurf 1\nSURF 0x0\nmat 0\nrefs 3\n0 0 0\n1 1 0\n2 0 1\nkids 0\n";
    }
    return write_text(dir, "m.ac", ac);
}

// The triangle of `gltf`'s one mesh drawn once per image, each time with the
// base colour texture of its image.
void add_image_parts(GltfBuilder& gltf, const Json& images) {
    const Json primitive = gltf.doc["meshes"][0]["primitives"][0];
    gltf.doc["meshes"][0]["primitives"] = Json::array();
    gltf.doc["images"] = images;
    for (std::size_t i = 0; i < images.size(); ++i) {
        gltf.doc["textures"].push_back({{"source", i}});
        gltf.doc["materials"].push_back({{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", i}}}}}});
        Json part = primitive;
        part["material"] = i;
        gltf.doc["meshes"][0]["primitives"].push_back(part);
    }
}

std::string write_gltf(const fs::path& dir, const std::vector<std::string>& names) {
    GltfBuilder gltf;
    gltf.add_triangle_node({0, 0, 0, 1, 0, 0, 0, 1, 0});
    Json images = Json::array();
    for (const std::string& name : names) images.push_back({{"uri", name}});
    add_image_parts(gltf, images);
    return gltf.write_embedded(dir, "m.gltf");
}

// The parts' textures fall into these groups: the same bitmap within a
// group, another in each group, and one model bitmap a group.
void expect_shared_as(const ov::Model& model, const std::vector<int>& groups, const std::string& reader) {
    ASSERT_EQ(model.parts.size(), groups.size()) << reader;
    int group_count = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        group_count = std::max(group_count, groups[i] + 1);
        ASSERT_NE(model.parts[i].material.texture, nullptr) << reader << ", part " << i;
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_EQ(model.parts[i].material.texture == model.parts[j].material.texture, groups[i] == groups[j])
                << reader << ", parts " << j << " and " << i;
        }
    }
    EXPECT_EQ(model.bitmaps.size(), static_cast<std::size_t>(group_count)) << reader;
}

TEST(ModelTextures, EveryReaderDecodesOneFileOnceHoweverItIsSpelled) {
    TempDir dir;
    const ov::Colour red(255, 0, 0), blue(0, 0, 255);
    write_picture(dir.path() / "x.png", red, blue);
    write_picture(dir.path() / "y.png", blue, red);
    fs::create_directories(dir.path() / "sub");
    fs::create_symlink("x.png", dir.path() / "link.png");
    const std::vector<std::string> names = {
        "x.png", "./x.png", "././x.png", "sub/../x.png", (dir.path() / "x.png").string(), "link.png", "y.png"};
    const std::vector<int> groups = {0, 0, 0, 0, 0, 0, 1};
    const std::pair<const char*, ModelWriter> readers[] = {
        {"OBJ", write_obj}, {"AC3D", write_ac3d}, {"glTF", write_gltf}};
    for (const auto& [reader, write] : readers) {
        const std::string path = write(dir.path(), names);
        DeferredLoad loader;
        const ModelPtr model = loader([&] { return ov::load_model(path); });
        ASSERT_TRUE(model) << reader << ": " << ov::last_error();
        expect_shared_as(*model, groups, reader);
        const ov::Bitmap& x = *model->parts[0].material.texture;
        const ov::Bitmap& y = *model->parts[6].material.texture;
        EXPECT_EQ(std::memcmp(x.pixels.data() + 4, &blue, 4), 0) << reader << ": x.png's own picture";
        EXPECT_EQ(std::memcmp(y.pixels.data() + 4, &red, 4), 0) << reader << ": y.png's own picture";
    }
}

// A data URI stands for its bytes wherever it is written, and a buffer view
// for the bytes of the buffer it covers.
TEST(ModelTextures, GltfImagesOfTheSameDataShareOneTexture) {
    TempDir dir;
    write_picture(dir.path() / "x.png", ov::Colour(255, 0, 0), ov::Colour(0, 0, 255));
    const Bytes png = read_bytes(dir.path() / "x.png");
    const std::string data_uri = "data:image/png;base64," + base64(png);
    GltfBuilder gltf;
    gltf.add_triangle_node({0, 0, 0, 1, 0, 0, 0, 1, 0});
    const int view = gltf.add_view(png);
    const int other_bytes = gltf.add_view(png);
    const int same_bytes = other_bytes + 1;
    gltf.doc["bufferViews"].push_back(gltf.doc["bufferViews"][view]);
    add_image_parts(gltf, Json::array({{{"uri", data_uri}},
                                       {{"uri", data_uri}},
                                       {{"bufferView", view}},
                                       {{"bufferView", view}},
                                       {{"bufferView", same_bytes}},
                                       {{"bufferView", other_bytes}}}));
    const std::string path = gltf.write_embedded(dir.path(), "m.gltf");
    DeferredLoad loader;
    const ModelPtr model = loader([&] { return ov::load_model(path); });
    ASSERT_TRUE(model) << ov::last_error();
    expect_shared_as(*model, {0, 0, 1, 1, 1, 2}, "glTF");
}

// A texture file (a TGA) and an embedded image (a QOI) of 4096 x 4096 pixels
// with only a few bytes of them: each reader goes on without the texture,
// with the bitmap loader's reason, rather than with one made up.
TEST(ModelTextures, ImagesCutShortAreRefusedWithTheLoadersReason) {
    TempDir dir;
    Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0x10, 32, 0x28};
    tga.resize(tga.size() + 16);
    write_bytes(dir.path() / "cut.tga", tga);
    const Bytes qoi = {'q', 'o', 'i', 'f', 0, 0, 0x10, 0, 0, 0, 0x10, 0, 4, 0, 0xFE, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    GltfBuilder gltf;
    gltf.add_triangle_node({0, 0, 0, 1, 0, 0, 0, 1, 0});
    add_image_parts(gltf, Json::array({{{"uri", "data:image/qoi;base64," + base64(qoi)}}}));
    const std::pair<std::string, std::string> cases[] = {
        {write_obj(dir.path(), {"cut.tga"}), "TGA image of 4096x4096 pixels holds only 16 bytes of image data"},
        {gltf.write_embedded(dir.path(), "m.gltf"),
         "QOI image of 4096x4096 pixels holds only 4 bytes of image data, which run out after 1 pixels"}};
    for (const auto& [path, message] : cases) {
        DeferredLoad loader;
        const ModelPtr model = loader([&] { return ov::load_model(path); });
        ASSERT_TRUE(model) << path << ": " << ov::last_error();
        EXPECT_EQ(model->parts[0].material.texture, nullptr) << path;
        EXPECT_EQ(ov::last_error(), message) << path;
    }
}

// Bitmaps of 2 x 1 pixels: 8 bytes each.
TEST(ModelTextures, TexturesPastTheBudgetAreRefusedAndTheRestKept) {
    TempDir dir;
    const std::vector<fs::path> files = {dir.path() / "a.png", dir.path() / "b.png", dir.path() / "c.png",
                                         dir.path() / "d.png"};
    for (const fs::path& file : files) write_picture(file, ov::Colour(1, 2, 3), ov::Colour(4, 5, 6));
    const ModelPtr model(new ov::Model);
    ov::detail::ModelTextures textures(*model, 24);
    std::vector<ov::Bitmap*> loaded;
    for (const fs::path& file : files) loaded.push_back(textures.file(file));
    EXPECT_NE(loaded[0], nullptr);
    EXPECT_NE(loaded[1], nullptr);
    EXPECT_NE(loaded[2], nullptr) << "the budget is held exactly";
    EXPECT_EQ(loaded[3], nullptr);
    EXPECT_EQ(ov::last_error(), "Model texture " + files[3].string() +
                                    " not loaded: the model's textures would hold more than 24 bytes of pixels");
    EXPECT_EQ(textures.file(dir.path() / "./a.png"), loaded[0]) << "a shared texture counts once";
    EXPECT_EQ(textures.embedded("bytes", "an embedded image", [&] { return ov::load_bitmap(files[0].string()); }),
              nullptr);
    EXPECT_EQ(
        ov::last_error(),
        "Model texture an embedded image not loaded: the model's textures would hold more than 24 bytes of pixels");
    EXPECT_EQ(model->bitmaps, std::vector<ov::Bitmap*>(loaded.begin(), loaded.begin() + 3));
}

} // namespace
} // namespace ov_test
