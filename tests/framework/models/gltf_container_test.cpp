// The glTF container layer: JSON or GLB by the first bytes, the chunk scan,
// strict JSON, the version check, buffers and URIs.

#include "gltf_fixtures.h"
#include "model_test_support.h"

#include "models/gltf.h"
#include "models/load_model.h"

#include <sys/stat.h>

namespace {

using ov_test::Bytes;
using ov_test::GltfBuilder;
using ov_test::Json;

// Three xyz corners in the z = 0 plane. The nine floats take 36 bytes, already a multiple of four,
// so the binary buffer needs no padding when it goes into a GLB.
const std::vector<float> triangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};

class GltfContainer : public ::testing::Test {
protected:
    ov_test::ModelPtr load(const std::string& path) {
        return loader([&] { return ov::load_model(path); });
    }
    // Goes through a real file, because load_model takes a path. Calls that keep the default name
    // reuse the same path, so a test must be done with one file before it writes the next.
    ov_test::ModelPtr load_bytes(const Bytes& bytes, const std::string& name = "m.glb") {
        ov_test::write_bytes(dir.path() / name, bytes);
        return load((dir.path() / name).string());
    }
    ov_test::TempDir dir;
    ov_test::DeferredLoad loader;
};

TEST_F(GltfContainer, ATriangleLoadsEmbeddedBesideItsBinAndAsGlb) {
    GltfBuilder gltf;
    gltf.add_triangle_node(triangle, "Tri");
    // The list is built before the first pass, so all three files are on disk when loading starts.
    // One builder can write them all because the embedded and external writers add their URI to a
    // copy of the document.
    for (const std::string& path :
         {gltf.write_embedded(dir.path(), "a.gltf"), gltf.write_external(dir.path(), "b.gltf", "b data.bin"),
          gltf.write_glb(dir.path(), "c.GLB")}) {
        const ov_test::ModelPtr model = load(path);
        ASSERT_TRUE(model) << path << ": " << ov::last_error();
        ASSERT_EQ(model->parts.size(), 1u);
        EXPECT_EQ(model->parts[0].name, "Tri");
        EXPECT_EQ(model->parts[0].mesh->vertices.size(), 3u);
        EXPECT_TRUE(model->parts[0].has_bounds);
    }
}

TEST_F(GltfContainer, TheFirstBytesNotTheNameChooseTheContainer) {
    GltfBuilder gltf;
    gltf.add_triangle_node(triangle);
    EXPECT_TRUE(load_bytes(gltf.glb_bytes(), "glb_inside.gltf")) << ov::last_error();
    // The URI goes into the builder's own document, so this has to come after glb_bytes, whose
    // JSON must leave the buffer without one. The data URI names neither a media type nor base64,
    // and its content is still expected to be read as base64.
    gltf.doc["buffers"][0]["uri"] = "data:," + ov_test::base64(gltf.bin);
    const std::string embedded = gltf.doc.dump();
    EXPECT_TRUE(load_bytes(Bytes(embedded.begin(), embedded.end()), "json_inside.glb")) << ov::last_error();
}

TEST_F(GltfContainer, GlbChunkScanTable) {
    GltfBuilder gltf;
    gltf.add_triangle_node(triangle);
    const std::string body = gltf.doc.dump();
    // Unlike glb_bytes, this table passes the JSON on without padding it to four bytes, so a chunk
    // placed after it starts exactly where its declared length ends.
    const Bytes json(body.begin(), body.end());
    const Bytes bin = gltf.bin;
    const struct {
        const char* name;
        Bytes file;
        bool loads;
    } table[] = {
        {"BIN before JSON, header version 1",
         ov_test::glb_container({{ov_test::chunk_bin, bin}, {ov_test::chunk_json, json}}, 1), true},
        {"an unknown chunk is skipped",
         ov_test::glb_container({{0x12345678, Bytes(8, 1)}, {ov_test::chunk_json, json}, {ov_test::chunk_bin, bin}}),
         true},
        {"12 bytes", ov_test::glb_container({}), false},
        {"19 bytes",
         [] {
             Bytes b = ov_test::glb_container({});
             // The 12-byte file header plus seven zeros is one byte short of the 20 needed for a
             // first chunk header, which is a length and a type of four bytes each.
             b.resize(19, 0);
             return b;
         }(),
         false},
        {"a chunk running past the end hides the JSON after it",
         [&] {
             Bytes b = ov_test::glb_container({{ov_test::chunk_bin, bin}, {ov_test::chunk_json, json}});
             // Bytes 12 to 15 hold the first chunk's length, straight after the file header. BIN
             // comes first here, so the bad length stands in front of a JSON chunk that is itself
             // intact; the scan must stop and not search on for it.
             b[12] = 0xFF;
             b[13] = 0xFF;
             b[14] = 0xFF;
             b[15] = 0xFF; // length 2^32 - 1
             return b;
         }(),
         false},
        {"BIN only", ov_test::glb_container({{ov_test::chunk_bin, bin}}), false},
    };
    for (const auto& row : table) {
        const ov_test::ModelPtr model = load_bytes(row.file);
        EXPECT_EQ(static_cast<bool>(model), row.loads) << row.name << ": " << ov::last_error();
        if (!row.loads) {
            // Whatever broke the container, the scan reports the same thing: it ended without
            // finding JSON.
            EXPECT_EQ(ov::last_error(), "GLB file has no JSON chunk") << row.name;
        }
    }
}

TEST_F(GltfContainer, TwoBuffersWithoutUriShareTheBinChunk) {
    GltfBuilder gltf;
    gltf.add_triangle_node(triangle);
    gltf.doc["buffers"].push_back(Json::object());
    // The only view now points at the second buffer, an empty object with no length or URI. The
    // positions can be read only if that buffer also stands for the BIN chunk.
    gltf.doc["bufferViews"][0]["buffer"] = 1;
    EXPECT_TRUE(load_bytes(gltf.glb_bytes())) << ov::last_error();
}

TEST_F(GltfContainer, JsonIsParsedStrictly) {
    // One text has content after a complete value, one has a comment inside, and one stops early.
    for (const std::string& text : {std::string(R"({"asset":{"version":"2.0"}} x)"),
                                    std::string("{/* comment */ \"asset\":{\"version\":\"2.0\"}}"), std::string("{")}) {
        EXPECT_FALSE(load_bytes(Bytes(text.begin(), text.end()), "m.gltf"));
        // Only the start is compared, since the rest of the message is the JSON library's own
        // wording with the position of the error.
        EXPECT_TRUE(ov::last_error().starts_with("Invalid glTF JSON: [json.exception.parse_error")) << ov::last_error();
    }
}

TEST_F(GltfContainer, VersionTable) {
    // Both "2.1" and "20" load, so the check must not insist on a dot after the 2. A numeric 2
    // fails differently from a wrong string: the library's type error is passed on behind a
    // prefix.
    const struct {
        Json asset;
        bool has_asset;
        std::string message; // empty: loads
    } table[] = {
        {{{"version", "2.1"}}, true, ""},
        {{{"version", "20"}}, true, ""},
        {{{"version", "1.0"}}, true, "Only glTF 2.x is supported"},
        {{{"version", ""}}, true, "Only glTF 2.x is supported"},
        {Json::object(), true, "Only glTF 2.x is supported"},
        {Json(), false, "Only glTF 2.x is supported"},
        {{{"version", 2}},
         true,
         "Invalid glTF data: [json.exception.type_error.302] type must be string, but is number"},
    };
    for (const auto& row : table) {
        GltfBuilder gltf;
        gltf.add_triangle_node(triangle);
        if (row.has_asset)
            gltf.doc["asset"] = row.asset;
        else
            gltf.doc.erase("asset");
        const ov_test::ModelPtr model = load(gltf.write_embedded(dir.path(), "v.gltf"));
        if (row.message.empty()) {
            EXPECT_TRUE(model) << row.asset.dump() << ": " << ov::last_error();
        } else {
            EXPECT_FALSE(model) << row.asset.dump();
            EXPECT_EQ(ov::last_error(), row.message) << row.asset.dump();
        }
    }
}

TEST_F(GltfContainer, LoadUriTable) {
    ov_test::write_bytes(dir.path() / "my mesh.bin", Bytes{7, 8});
    ov_test::write_bytes(dir.path() / "100%.bin", Bytes{9});
    // Opening a pipe for reading normally blocks until a writer appears, so load_uri has to refuse
    // it without such an open, or this test would hang.
    ASSERT_EQ(mkfifo((dir.path() / "pipe.bin").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path() / "folder.bin");
    ov::Gltf gltf;
    gltf.base_dir = dir.path();
    // "+/8=" holds the six-bit values 62, 63 and 60, which join to the bytes 251 and 255; "-_8" is
    // the same in the URL alphabet without padding. In "100%.bin" no hex digits follow the percent
    // sign, so it stays as written. A decoded %00 would end a C string at "my mesh.bin", which
    // exists, so that row must fail.
    const struct {
        std::string uri;
        bool ok;
        Bytes bytes;
    } table[] = {
        {"data:application/octet-stream;base64,AAEC", true, {0, 1, 2}},
        {"data:,+/8=", true, {251, 255}},
        {"data:,-_8", true, {251, 255}},
        {"data:,AA\r\nEC", true, {0, 1, 2}},
        {"data:text/plain,aGVsbG8=", true, {'h', 'e', 'l', 'l', 'o'}},
        {"data:,", true, {}},
        {"data:abc", false, {}},
        {"my%20mesh.bin", true, {7, 8}},
        {"100%.bin", true, {9}},
        {"my%20mesh.bin%00.png", false, {}},
        {"missing.bin", false, {}},
        {"pipe.bin", false, {}},
        {"folder.bin", false, {}},
    };
    for (const auto& row : table) {
        // Starts with a stale byte, so the "data:," row passes only if a successful load replaces
        // the old content with nothing.
        std::vector<std::uint8_t> bytes = {42};
        EXPECT_EQ(ov::load_uri(gltf, row.uri, bytes), row.ok) << row.uri;
        if (row.ok) {
            EXPECT_EQ(bytes, row.bytes) << row.uri;
        }
    }
}

TEST_F(GltfContainer, BuffersBeyondTheCapFailBeforeTheyAreRead) {
    GltfBuilder gltf;
    gltf.add_triangle_node(triangle);
    const std::string path = gltf.write_external(dir.path(), "big.gltf", "big.bin");
    // The JSON still declares 36 bytes. Only the file on disk is one byte over the limit.
    std::filesystem::resize_file(dir.path() / "big.bin", ov::max_gltf_buffer_bytes + 1); // sparse: no disk used
    EXPECT_FALSE(load(path));
    EXPECT_EQ(ov::last_error(), "Unable to load glTF buffer: the file's buffers exceed 1 GiB");

    // Without a declared length and without a file, the load must end in the general message, not
    // the one about the limit. The earlier write left this document unchanged, so the URI is set
    // here for the first time.
    gltf.doc["buffers"][0]["uri"] = "missing.bin";
    gltf.doc["buffers"][0].erase("byteLength");
    const std::string text = gltf.doc.dump();
    EXPECT_FALSE(load_bytes(Bytes(text.begin(), text.end()), "gone.gltf"));
    EXPECT_EQ(ov::last_error(), "Unable to load glTF buffer");
}

TEST_F(GltfContainer, MissingFileAndNoPartsHaveTheirMessages) {
    const std::string missing = (dir.path() / "none.gltf").string();
    EXPECT_FALSE(ov::load_model(missing));
    EXPECT_EQ(ov::last_error(), "Unable to open glTF file: " + missing);
    GltfBuilder gltf;
    gltf.add_triangle_node(triangle);
    // The document names no scene, but it has one that lists no nodes. That empty scene counts,
    // and the triangle node outside it must not be picked up.
    gltf.doc["scenes"] = Json::array({{{"nodes", Json::array()}}});
    EXPECT_FALSE(load(gltf.write_embedded(dir.path(), "empty_scene.gltf")));
    EXPECT_EQ(ov::last_error(), "glTF file contains no drawable triangle meshes");
}

TEST_F(GltfContainer, AnInvalidSceneIndexFallsBackToTheParentlessNodes) {
    // In turn: past the end, negative, too large for an integer, and null, which stands for a
    // document without any scenes.
    for (const Json& scene : {Json(5), Json(-1), Json(1e30), Json()}) {
        GltfBuilder gltf;
        gltf.add_triangle_node(triangle, "root");
        // This scene is empty on purpose. A loader that clamped a bad index to scene 0 would find
        // no parts, so one part proves the fallback to the root nodes.
        gltf.doc["scenes"] = Json::array({{{"nodes", Json::array()}}});
        if (scene.is_null())
            gltf.doc.erase("scenes");
        else
            gltf.doc["scene"] = scene;
        const ov_test::ModelPtr model = load(gltf.write_embedded(dir.path(), "s.gltf"));
        ASSERT_TRUE(model) << scene.dump() << ": " << ov::last_error();
        EXPECT_EQ(model->parts.size(), 1u);
    }
}

} // namespace
