// Shader, storage-buffer and compute objects, ping-pong buffers, the screen
// fade and the quad submission, checked through what they hand the recording
// renderer (and, without a display, through their own failures).

#include "fx_test_support.h"
#include "fifo_guard.h"

#include "scene3d/graphics_fx.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using fx_test::BitmapPtr;
using fx_test::RecordingFx;
using fx_test::write_text;
using ov::detail::ShaderSource;
using ov::test::RendererCall;
using ov_test::TempDir;

// The graphics and compute loaders report a missing renderer in different words, and the tests
// compare the whole text.
constexpr const char* no_renderer = "No active renderer is available for shader creation.";
constexpr const char* no_compute_renderer = "No active renderer is available for compute shader creation.";
// The log stores ids as 64-bit integers, so the primitive type is converted once here to be
// compared with the first id of a submit_2d call.
constexpr std::uint64_t fan = static_cast<std::uint64_t>(ov::detail::PrimitiveType::TriangleFan);

// ---- Without a display -----------------------------------------------------

TEST(EffectsWithoutDisplay, LoadsNameTheMissingRendererInTheShaderOnly) {
    // Both files exist and hold text, so the file loaders get past their own checks and fail on
    // the missing renderer instead.
    TempDir dir;
    const std::string vertex = write_text(dir, "a.vert", "void main() {}");
    const std::string fragment = write_text(dir, "a.frag", "void main() {}");
    ov::clear_error();

    // A constructor has no result to return, so a failed load shows only in is_valid and error.
    ov::Shader constructed("v", "f");
    EXPECT_FALSE(constructed.is_valid());
    EXPECT_EQ(constructed.error(), no_renderer);

    ov::Shader shader;
    EXPECT_FALSE(shader.load("v", "f", "named"));
    EXPECT_EQ(shader.error(), no_renderer);
    EXPECT_FALSE(shader.load_compute("c"));
    EXPECT_EQ(shader.error(), no_compute_renderer);
    // The overload with sampler and uniform layouts must report the same failure as the plain one.
    EXPECT_FALSE(shader.load("v", "f", {"tex"}, {}));
    EXPECT_EQ(shader.error(), no_renderer);
    EXPECT_FALSE(shader.load_files(vertex, fragment, {"tex"}, {}, "named"));
    EXPECT_EQ(shader.error(), no_renderer);
    EXPECT_FALSE(shader.load_files(vertex, fragment, {}, {}, ""));
    EXPECT_EQ(shader.error(), no_renderer);
    // The compute loader takes the vertex file here. Its contents do not matter, since without a
    // renderer nothing gets compiled.
    EXPECT_FALSE(shader.load_compute_file(vertex, "named"));
    EXPECT_EQ(shader.error(), no_compute_renderer);
    // A reset clears the stored error as well as the program, so an emptied shader looks like a
    // new one.
    shader.reset();
    EXPECT_TRUE(shader.error().empty());

    EXPECT_TRUE(ov::last_error().empty()) << "shader failures stay out of the thread's last error";
}

// Without a renderer each call that returns something gives false, zero or null, and the void
// ones, such as stop and compute_barrier, simply have to return.
TEST(EffectsWithoutDisplay, EveryOtherOperationFailsQuietly) {
    ov::clear_error();
    ov::Shader shader;
    EXPECT_FALSE(shader.use());
    EXPECT_FALSE(shader.set_uniform("x", 1));
    EXPECT_FALSE(shader.set_uniform("x", 1.0f, 2.0f, 3.0f));
    EXPECT_FALSE(shader.dispatch_compute(1, 1, 1));
    ov::Shader::stop();

    ov::StorageBuffer buffer(64);
    EXPECT_FALSE(buffer.is_valid());
    // The size stays 0 although 64 bytes were asked for: it tells what is held, not what was
    // requested.
    EXPECT_EQ(buffer.size_bytes(), 0u);
    EXPECT_FALSE(buffer.create(64));
    EXPECT_FALSE(ov::dispatch_compute_for(shader, 8, 8, 1, 8, 8, 1));
    ov::compute_barrier();

    ov::PingPongBuffer ping_pong;
    ping_pong.initialise(16, 16);
    EXPECT_FALSE(ping_pong.valid());
    EXPECT_EQ(ping_pong.begin(nullptr), nullptr);
}

// A null text and an empty one are different cases: null leaves the file out of the folder, while
// "" creates it with no bytes.
struct FileCase {
    const char* label;
    const char* vertex;   // file text, or null for a missing file
    const char* fragment; // likewise
    bool vertex_named;    // the message names the vertex path
    const char* message;
};

// The cases fix the order of the checks. Both files are opened before either is tested for being
// empty, so an empty vertex file beside a missing fragment file is reported as the missing
// fragment. Within each step the vertex file comes first. No display is open here, so file
// problems are also reported ahead of the missing renderer.
TEST(EffectsWithoutDisplay, ShaderFileProblemsAreNamedWithTheirPath) {
    const FileCase cases[] = {
        {"both missing", nullptr, nullptr, true, "Unable to open vertex shader file: "},
        {"fragment missing", "text", nullptr, false, "Unable to open fragment shader file: "},
        {"empty vertex, fragment missing", "", nullptr, false, "Unable to open fragment shader file: "},
        {"empty vertex", "", "text", true, "Vertex shader file is empty: "},
        {"both empty", "", "", true, "Vertex shader file is empty: "},
        {"empty fragment", "text", "", false, "Fragment shader file is empty: "},
    };
    for (const FileCase& c : cases) {
        TempDir dir;
        // For a null text the path is only built, never written, so it names a file that does not
        // exist in a fresh folder.
        const std::string vertex = c.vertex ? write_text(dir, "s.vert", c.vertex) : (dir.path() / "no.vert").string();
        const std::string fragment =
            c.fragment ? write_text(dir, "s.frag", c.fragment) : (dir.path() / "no.frag").string();
        ov::Shader shader;
        EXPECT_FALSE(shader.load_files(vertex, fragment, {"tex"}, {}, "named")) << c.label;
        // The message must end with the path exactly as it was passed in.
        EXPECT_EQ(shader.error(), c.message + (c.vertex_named ? vertex : fragment)) << c.label;
        EXPECT_FALSE(shader.is_valid()) << c.label;
    }

    TempDir dir;
    const std::string missing = (dir.path() / "none.comp").string();
    const std::string empty = write_text(dir, "empty.comp", "");
    ov::Shader compute;
    EXPECT_FALSE(compute.load_compute_file(missing, "c"));
    EXPECT_EQ(compute.error(), "Unable to open compute shader file: " + missing);
    EXPECT_FALSE(compute.load_compute_file(empty, "c"));
    EXPECT_EQ(compute.error(), "Compute shader file is empty: " + empty);

    // Opening a FIFO for reading normally blocks until something opens it for writing, and here
    // nothing does. The loaders have to turn it down as a file they cannot open, and the guard
    // makes a hang show up as a failed expectation.
    const std::filesystem::path fifo = dir.path() / "pipe.comp";
    ov_test::make_fifo(fifo);
    EXPECT_TRUE(ov_test::returns_without_blocking(fifo, [&] {
        EXPECT_FALSE(compute.load_compute_file(fifo.string(), "c"));
        EXPECT_EQ(compute.error(), "Unable to open compute shader file: " + fifo.string());
        ov::Shader program;
        // The fragment file is sound, so the vertex path alone must cause the refusal.
        EXPECT_FALSE(program.load_files(fifo.string(), write_text(dir, "s.frag", "text"), {}, {}, "named"));
        EXPECT_EQ(program.error(), "Unable to open vertex shader file: " + fifo.string());
    }));
}

// ---- Shaders on the recording renderer -------------------------------------

class ShaderRecording : public RecordingFx {
protected:
    // Opening also empties the log, so the counts in these tests start after the display's own
    // setup calls.
    void SetUp() override { open(64, 48); }

    // Both stages of the last create_shader call.
    std::vector<ShaderSource> last_stages() {
        // The cast copies the stages out of the log, so the result stays usable after later calls
        // or a clear. Without any create_shader call the result is empty, which is why the first
        // use checks the size before indexing.
        const RendererCall* call = log().last("create_shader");
        if (!call) return {};
        return std::any_cast<std::vector<ShaderSource>>(call->record);
    }
};

// A plain stage is GLSL text with nothing attached: no binary words, no sampler names and no
// uniform layouts.
void expect_plain_stage(const ShaderSource& stage, const std::string& text, const std::string& name) {
    EXPECT_EQ(stage.kind, ov::detail::ShaderSourceKind::GlslText);
    EXPECT_EQ(stage.text, text);
    EXPECT_EQ(stage.name, name);
    EXPECT_TRUE(stage.words.empty());
    EXPECT_TRUE(stage.samplers.empty());
    EXPECT_TRUE(stage.uniforms.empty());
}

void expect_layouts(const ShaderSource& stage, const std::vector<std::string>& samplers,
                    const std::vector<ov::ShaderUniform>& uniforms) {
    EXPECT_EQ(stage.samplers, samplers);
    // The sizes must match before the loop indexes both lists. A failed ASSERT leaves only this
    // helper, and the calling test goes on.
    ASSERT_EQ(stage.uniforms.size(), uniforms.size());
    for (std::size_t i = 0; i < uniforms.size(); ++i) {
        EXPECT_EQ(stage.uniforms[i].name, uniforms[i].name);
        EXPECT_EQ(stage.uniforms[i].offset, uniforms[i].offset);
        EXPECT_EQ(stage.uniforms[i].size, uniforms[i].size);
    }
}

TEST_F(ShaderRecording, OnlyTheFragmentStageCarriesSamplersAndUniformLayouts) {
    const std::vector<std::string> samplers = {"albedo", "mask"};
    // The second uniform starts where the first ends: tint takes bytes 0 to 15 and scale bytes 16
    // to 19.
    const std::vector<ov::ShaderUniform> uniforms = {{"tint", 0, 16}, {"scale", 16, 4}};
    ov::Shader shader;

    ASSERT_TRUE(shader.load("vs", "fs", "named"));
    auto stages = last_stages();
    ASSERT_EQ(stages.size(), 2u);
    expect_plain_stage(stages[0], "vs", "named");
    expect_plain_stage(stages[1], "fs", "named");

    // This overload takes no name, so both stages are expected with an empty one.
    ASSERT_TRUE(shader.load("vs", "fs", samplers, uniforms));
    stages = last_stages();
    expect_plain_stage(stages[0], "vs", "");
    EXPECT_EQ(stages[1].text, "fs");
    EXPECT_EQ(stages[1].name, "");
    expect_layouts(stages[1], samplers, uniforms);

    TempDir dir;
    const std::string vertex = write_text(dir, "a.vert", "vertex text");
    const std::string fragment = write_text(dir, "a.frag", "fragment text");
    // Empty layout lists must give the same plain stages as the loader that takes none.
    ASSERT_TRUE(shader.load_files(vertex, fragment, {}, {}, ""));
    stages = last_stages();
    expect_plain_stage(stages[0], "vertex text", "");
    expect_plain_stage(stages[1], "fragment text", "");

    ASSERT_TRUE(shader.load_files(vertex, fragment, samplers, uniforms, "filed"));
    stages = last_stages();
    expect_plain_stage(stages[0], "vertex text", "filed");
    EXPECT_EQ(stages[1].name, "filed");
    expect_layouts(stages[1], samplers, uniforms);

    // A compute program has a single stage, recorded under its own call. It carries the uniform
    // layouts itself, and its sampler list stays empty.
    ASSERT_TRUE(shader.load_compute("cs", uniforms, "compute"));
    const auto compute = std::any_cast<ShaderSource>(log().last("create_compute_shader")->record);
    EXPECT_EQ(compute.text, "cs");
    EXPECT_EQ(compute.name, "compute");
    expect_layouts(compute, {}, uniforms);
}

// A load never falls back to the previous program. When the new one fails to compile, the old one
// is already gone and the shader is left empty with the renderer's message as its error.
TEST_F(ShaderRecording, EveryLoadReleasesTheHeldProgramFirst) {
    ov::Shader shader;
    ASSERT_TRUE(shader.load("vs", "fs"));
    const std::uint32_t first = shader.handle();
    ASSERT_NE(first, 0u);

    log().fail("create_shader", "0:1(1): error: syntax error");
    EXPECT_FALSE(shader.load("vs", "broken"));
    EXPECT_FALSE(shader.is_valid());
    EXPECT_EQ(shader.error(), "0:1(1): error: syntax error");
    ASSERT_EQ(log().count("destroy_shader"), 1u);
    EXPECT_EQ(log().last("destroy_shader")->ids, std::vector<std::uint64_t>{first});
    // The compiler's message stays in the shader and does not reach the thread's last error, just
    // as without a display.
    EXPECT_TRUE(ov::last_error().empty());

    // The failed shader holds nothing, so the next load releases nothing.
    log().stop_failing("create_shader");
    ASSERT_TRUE(shader.load_compute("cs", "compute"));
    EXPECT_TRUE(shader.error().empty());
    EXPECT_EQ(log().count("destroy_shader"), 1u);
}

// Ownership moves with the id. A moved-from shader is empty and releases nothing, the target of a
// move assignment releases what it held, and the last holder releases the program when it is
// destroyed. Two programs are created, so two releases are expected in all.
TEST_F(ShaderRecording, MovesHandTheProgramOverAndReleaseItOnce) {
    ov::Shader a;
    ASSERT_TRUE(a.load("vs", "fs"));
    const std::uint32_t id_a = a.handle();

    ov::Shader b(std::move(a));
    EXPECT_FALSE(a.is_valid());
    EXPECT_TRUE(a.error().empty());
    EXPECT_EQ(b.handle(), id_a);

    {
        // The inner scope ends the life of c before the last check, so the release made by its
        // destructor is in the log by then.
        ov::Shader c;
        ASSERT_TRUE(c.load("vs", "fs"));
        const std::uint32_t id_c = c.handle();
        c = std::move(b);
        ASSERT_EQ(log().count("destroy_shader"), 1u);
        EXPECT_EQ(log().last("destroy_shader")->ids, std::vector<std::uint64_t>{id_c});
        EXPECT_EQ(c.handle(), id_a);
        EXPECT_FALSE(b.is_valid());
        // Assigning a shader to itself must not release the program it is about to keep.
        c = std::move(c);
        EXPECT_EQ(c.handle(), id_a);
    }
    ASSERT_EQ(log().count("destroy_shader"), 2u);
    EXPECT_EQ(log().last("destroy_shader")->ids, std::vector<std::uint64_t>{id_a});
}

TEST_F(ShaderRecording, UniformSettersPassTheProgramAndValuesThrough) {
    ov::Shader shader;
    ASSERT_TRUE(shader.load("vs", "fs"));
    const std::uint64_t id = shader.handle();
    // The values 5, 6 and 7 sit at elements 12 to 14. A transposed copy would put them at 3, 7 and
    // 11, so the comparison below also catches a change of layout.
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};

    EXPECT_TRUE(shader.set_uniform("i", 7));
    EXPECT_TRUE(shader.set_uniform("f", 0.5f));
    EXPECT_TRUE(shader.set_uniform("f2", 1.0f, 2.0f));
    EXPECT_TRUE(shader.set_uniform("i2", 3, 4));
    EXPECT_TRUE(shader.set_uniform("f3", 1.0f, 2.0f, 3.0f));
    EXPECT_TRUE(shader.set_uniform_mat4("m", matrix));

    // The list follows the order of the setter calls above, so equality shows that each setter
    // made exactly one call of its own kind, in turn.
    const std::vector<std::string> names = {"set_shader_int",  "set_shader_float",  "set_shader_float2",
                                            "set_shader_int2", "set_shader_float3", "set_shader_mat4"};
    ASSERT_EQ(calls_among(names), names);
    // Integer values are logged among the ids, after the program's own, while float values go into
    // a separate list.
    EXPECT_EQ(log().last("set_shader_int")->ids, (std::vector<std::uint64_t>{id, 7}));
    EXPECT_EQ(log().last("set_shader_int2")->ids, (std::vector<std::uint64_t>{id, 3, 4}));
    EXPECT_EQ(log().last("set_shader_float3")->values, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(log().last("set_shader_mat4")->values, std::vector<float>(matrix, matrix + 16));
    EXPECT_EQ(log().last("set_shader_float2")->text, "f2");

    // The setter's result is the renderer's answer, so a refusal there must come back as false.
    log().fail("set_shader_float");
    EXPECT_FALSE(shader.set_uniform("f", 1.0f));

    // The id goes through unchecked; the renderer decides.
    ov::Shader empty;
    EXPECT_TRUE(empty.set_uniform("i", 1));
    // An empty shader passes on handle 0, and the true above is the recording renderer's answer to
    // it.
    EXPECT_EQ(log().last("set_shader_int")->ids[0], 0u);
}

TEST_F(ShaderRecording, TexturesBindThroughTheProgramAndPointTheSampler) {
    BitmapPtr image(ov::create_bitmap(4, 4));
    ov::Shader empty;
    // Without a program the call must stop before it reaches the renderer at all, so not even the
    // bitmap's upload is logged.
    EXPECT_FALSE(empty.set_texture(0, image.get()));
    EXPECT_FALSE(empty.set_storage_texture(0, image.get()));
    EXPECT_TRUE(log().calls.empty());

    ov::Shader shader;
    ASSERT_TRUE(shader.load("vs", "fs"));
    const std::uint64_t id = shader.handle();
    log().clear();

    // Binding as storage does not upload the bitmap. It has no texture yet, so unit 3 gets id 0
    // and no create_texture call appears, whereas set_texture below uploads first.
    EXPECT_TRUE(shader.set_storage_texture(3, image.get())) << "no texture yet: binds 0";
    EXPECT_EQ(calls_among({"use_shader", "create_texture", "bind_storage_texture"}),
              (std::vector<std::string>{"use_shader", "bind_storage_texture"}));
    EXPECT_EQ(log().last("bind_storage_texture")->ids, (std::vector<std::uint64_t>{3, 0}));

    ASSERT_TRUE(shader.set_texture("albedo", 2, image.get()));
    ASSERT_NE(image->texture, 0u) << "uploaded first";
    EXPECT_EQ(log().last("bind_texture_unit")->ids, (std::vector<std::uint64_t>{2, image->texture}));
    // The sampler uniform receives the unit number, 2, and not the texture's id.
    EXPECT_EQ(log().last("set_shader_int")->ids, (std::vector<std::uint64_t>{id, 2}));
    EXPECT_EQ(log().last("set_shader_int")->text, "albedo");

    log().clear();
    // A null name and an empty one both mean that no sampler is pointed at the unit. A null bitmap
    // is accepted too and binds texture 0, which unbinds the unit.
    EXPECT_TRUE(shader.set_texture(nullptr, 1, nullptr));
    EXPECT_TRUE(shader.set_texture("", 1, nullptr));
    EXPECT_EQ(log().count("set_shader_int"), 0u);
    EXPECT_EQ(log().last("bind_texture_unit")->ids, (std::vector<std::uint64_t>{1, 0}));

    // By now set_texture has uploaded the image, so the storage binding carries its real texture
    // id.
    EXPECT_TRUE(shader.set_storage_texture("image", 5, image.get()));
    EXPECT_EQ(log().last("bind_storage_texture")->ids, (std::vector<std::uint64_t>{5, image->texture}));
    EXPECT_EQ(log().last("set_shader_int")->ids, (std::vector<std::uint64_t>{id, 5}));

    log().fail("use_shader");
    // Clearing the log leaves the failure just set in force, so both calls below meet it.
    log().clear();
    EXPECT_FALSE(shader.set_texture(0, image.get()));
    EXPECT_FALSE(shader.use());
    // The program is made current first, and when that fails no texture may be bound.
    EXPECT_EQ(log().count("bind_texture_unit"), 0u);
}

// v_top is the texture coordinate expected along the quad's upper edge. It is 1 only for an OpenGL
// render target, whose rows run from the bottom up.
struct QuadCase {
    const char* label;
    ov::GraphicsBackend backend;
    bool render_target;
    float v_top;
};

// This fixture has no SetUp: the back end is part of the parameter, so the test body opens the
// display itself.
class TexturedQuad : public RecordingFx, public ::testing::WithParamInterface<QuadCase> {};

// A quad's four vertices in the order (x, y), (x + w, y), (x + w, y + h), (x, y + h).
void expect_quad(const RendererCall& call, float x, float y, float w, float h, float v_top) {
    // For x = 2, y = 3, w = 20 and h = 10 the corners are (2, 3), (22, 3), (22, 13) and (2, 13).
    // The count is asserted first because the loop indexes four vertices.
    ASSERT_EQ(call.vertices.size(), 4u);
    const float xs[4] = {x, x + w, x + w, x};
    const float ys[4] = {y, y, y + h, y + h};
    const float us[4] = {0, 1, 1, 0};
    // A v_top of 1 gives 1, 1, 0, 0 around the quad, and a v_top of 0 gives 0, 0, 1, 1, so the
    // image is flipped without moving any corner.
    const float vs[4] = {v_top, v_top, 1 - v_top, 1 - v_top};
    for (int i = 0; i < 4; ++i) {
        const auto& vertex = call.vertices[static_cast<std::size_t>(i)];
        EXPECT_FLOAT_EQ(vertex.x, xs[i]) << "vertex " << i;
        EXPECT_FLOAT_EQ(vertex.y, ys[i]) << "vertex " << i;
        EXPECT_FLOAT_EQ(vertex.u, us[i]) << "vertex " << i;
        EXPECT_FLOAT_EQ(vertex.v, vs[i]) << "vertex " << i;
        // Red and alpha of 1 mean the vertex colour does not tint or fade the texture in these
        // channels.
        EXPECT_FLOAT_EQ(vertex.r, 1.0f);
        EXPECT_FLOAT_EQ(vertex.a, 1.0f);
    }
}

TEST_P(TexturedQuad, DrawsTheBitmapUprightWithTheProgramThenStops) {
    const QuadCase& c = GetParam();
    open(64, 48, c.backend);
    BitmapPtr bitmap(c.render_target ? ov::create_render_target(8, 8) : ov::create_bitmap(8, 8));
    ov::Shader shader;
    ASSERT_TRUE(shader.load("vs", "fs"));
    log().clear();

    ASSERT_TRUE(shader.draw_textured_quad(bitmap.get(), 2.0f, 3.0f, 20.0f, 10.0f));
    // The order matters: the program has to be current when the quad is submitted, and it is
    // stopped afterwards so that later drawing does not pick it up.
    EXPECT_EQ(calls_among({"begin_shader_2d", "submit_2d", "stop_shader"}),
              (std::vector<std::string>{"begin_shader_2d", "submit_2d", "stop_shader"}));
    // The program's id is followed by the size of the drawing area, 64 x 48, and not by the quad's
    // own size.
    EXPECT_EQ(log().last("begin_shader_2d")->ids, (std::vector<std::uint64_t>{shader.handle(), 64, 48}));
    const RendererCall* submit = log().last("submit_2d");
    EXPECT_EQ(submit->ids, (std::vector<std::uint64_t>{fan, 4, bitmap->texture}));
    expect_quad(*submit, 2.0f, 3.0f, 20.0f, 10.0f, c.v_top);
}

// The last argument names each instance after its label. GoogleTest allows only letters, digits
// and underscores there, so labels must keep to those and be unique.
INSTANTIATE_TEST_SUITE_P(Backends, TexturedQuad,
                         ::testing::Values(QuadCase{"GlRenderTarget", ov::GraphicsBackend::OpenGL, true, 1.0f},
                                           QuadCase{"GlImage", ov::GraphicsBackend::OpenGL, false, 0.0f},
                                           QuadCase{"VulkanRenderTarget", ov::GraphicsBackend::Vulkan, true, 0.0f},
                                           QuadCase{"VulkanImage", ov::GraphicsBackend::Vulkan, false, 0.0f}),
                         [](const ::testing::TestParamInfo<QuadCase>& info) { return std::string(info.param.label); });

TEST_F(ShaderRecording, TexturedQuadRefusalsSubmitNothing) {
    BitmapPtr bitmap(ov::create_bitmap(8, 8));
    ov::Shader empty;
    ov::Shader shader;
    ASSERT_TRUE(shader.load("vs", "fs"));
    log().clear();

    EXPECT_FALSE(empty.draw_textured_quad(bitmap.get(), 0, 0, 10, 10));
    EXPECT_FALSE(shader.draw_textured_quad(nullptr, 0, 0, 10, 10));
    EXPECT_FALSE(shader.draw_textured_quad(bitmap.get(), 0, 0, 0, 10));
    EXPECT_FALSE(shader.draw_textured_quad(bitmap.get(), 0, 0, 10, -1));
    // Comparisons with NaN are false, so a test such as w <= 0 would let it through. A NaN width
    // or height must be refused like a zero or negative one.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(shader.draw_textured_quad(bitmap.get(), 0, 0, nan, 10));
    EXPECT_FALSE(shader.draw_textured_quad(bitmap.get(), 0, 0, 10, nan));
    // When the program cannot be started, nothing is drawn and no stop_shader follows, because
    // there is nothing to stop.
    log().fail("begin_shader_2d");
    EXPECT_FALSE(shader.draw_textured_quad(bitmap.get(), 0, 0, 10, 10));
    EXPECT_EQ(log().count("submit_2d"), 0u);
    EXPECT_EQ(log().count("stop_shader"), 0u);
}

// ---- Compute and storage buffers ---------------------------------------------

TEST_F(ShaderRecording, DispatchForRoundsEachGroupCountUp) {
    ov::Shader shader;
    ASSERT_TRUE(shader.load_compute("cs"));
    const std::uint64_t id = shader.handle();
    constexpr std::uint32_t top = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        std::uint32_t total[3];
        std::uint32_t local[3];
        std::uint64_t groups[3];
    };
    // Each count is the total divided by the local size, rounded up: 100 / 64 gives 2, 5 / 8 gives
    // 1 and 64 / 3 gives 22. A total of 0 gives 0 groups and is still passed on. In the last case
    // the total is 4294967295 and the local size 2. Adding local - 1 in 32 bits would wrap to 0,
    // while the right count is 2147483648.
    const Case cases[] = {
        {{100, 1, 1}, {64, 1, 1}, {2, 1, 1}},
        {{0, 5, 1}, {8, 8, 1}, {0, 1, 1}},
        {{64, 64, 64}, {64, 8, 3}, {1, 8, 22}},
        {{top, top, 1}, {2, top, 1}, {2147483648u, 1, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(
            ov::dispatch_compute_for(shader, c.total[0], c.total[1], c.total[2], c.local[0], c.local[1], c.local[2]));
        EXPECT_EQ(log().last("dispatch_compute")->ids,
                  (std::vector<std::uint64_t>{id, c.groups[0], c.groups[1], c.groups[2]}));
    }
    log().clear();
    // A local size of 0 on any axis would mean dividing by zero, so the call is refused before
    // anything is dispatched.
    EXPECT_FALSE(ov::dispatch_compute_for(shader, 8, 8, 8, 0, 8, 8));
    EXPECT_FALSE(ov::dispatch_compute_for(shader, 8, 8, 8, 8, 0, 8));
    EXPECT_FALSE(ov::dispatch_compute_for(shader, 8, 8, 8, 8, 8, 0));
    EXPECT_EQ(log().count("dispatch_compute"), 0u);

    // Called directly, dispatch_compute takes group counts and passes them on as they are, without
    // any rounding.
    EXPECT_TRUE(shader.dispatch_compute(3, 2, 1));
    EXPECT_EQ(log().last("dispatch_compute")->ids, (std::vector<std::uint64_t>{id, 3, 2, 1}));
    ov::compute_barrier();
    EXPECT_EQ(log().count("storage_barrier"), 1u);
}

TEST_F(ShaderRecording, StorageRangesAreCheckedWithoutWrapping) {
    ov::StorageBuffer buffer(64);
    ASSERT_TRUE(buffer.is_valid());
    EXPECT_EQ(buffer.size_bytes(), 64u);
    const std::uint64_t id = buffer.handle();
    std::uint8_t data[64] = {};
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t bytes;
        std::uint64_t offset;
        bool accepted;
    };
    // A range is accepted when it is not empty and ends within the 64 bytes: 16 at 48 ends exactly
    // at 64, and 17 at 48 ends one byte past it. In the cases with top, bytes + offset wraps to 1
    // in 64 bits, so a check on the plain sum would accept them.
    const Case cases[] = {
        {64, 0, true},  {16, 48, true},  {1, 63, true},   {1, 64, false},  {0, 0, false},
        {65, 0, false}, {2, top, false}, {top, 2, false}, {17, 48, false},
    };
    for (const Case& c : cases) {
        log().clear();
        EXPECT_EQ(buffer.upload(data, c.bytes, c.offset), c.accepted) << c.bytes << " at " << c.offset;
        EXPECT_EQ(buffer.readback(data, c.bytes, c.offset), c.accepted) << c.bytes << " at " << c.offset;
        if (c.accepted) {
            // The offset reaches the back end, which writes in place.
            EXPECT_EQ(log().last("upload_storage_buffer")->ids,
                      (std::vector<std::uint64_t>{id, c.offset, c.bytes, 1, 0}));
            EXPECT_EQ(log().last("readback_storage_buffer")->ids, (std::vector<std::uint64_t>{id, c.offset, c.bytes}));
        } else {
            // A refused range is caught in the buffer object itself, so the renderer sees no call
            // at all.
            EXPECT_TRUE(log().calls.empty());
        }
    }
    log().clear();
    // The range is valid here, so the null pointer alone must cause the refusal.
    EXPECT_FALSE(buffer.upload(nullptr, 4, 0));
    EXPECT_FALSE(buffer.readback(nullptr, 4, 0));
    EXPECT_TRUE(log().calls.empty());

    EXPECT_TRUE(buffer.bind(7));
    EXPECT_EQ(log().last("bind_storage_buffer")->ids, (std::vector<std::uint64_t>{7, id}));
}

TEST_F(ShaderRecording, StorageBuffersReleaseOnceWhateverHoldsThem) {
    // A size of 0 never reaches the renderer, and the buffer stays empty and refuses uploads and
    // bindings.
    ov::StorageBuffer empty(0);
    EXPECT_FALSE(empty.is_valid());
    EXPECT_FALSE(empty.create(0));
    EXPECT_FALSE(empty.upload("x", 1, 0));
    EXPECT_FALSE(empty.bind(0));
    EXPECT_EQ(log().count("create_storage_buffer"), 0u);

    {
        ov::StorageBuffer a(32);
        const std::uint64_t id_a = a.handle();
        ov::StorageBuffer b(std::move(a));
        // After the move the source reports neither a handle nor a size, so its destructor has
        // nothing to release.
        EXPECT_FALSE(a.is_valid());
        EXPECT_EQ(a.size_bytes(), 0u);
        EXPECT_EQ(b.size_bytes(), 32u);

        ov::StorageBuffer c(16);
        const std::uint64_t id_c = c.handle();
        // The assignment releases the 16-byte buffer that c held, then c owns the one that was
        // created for a.
        c = std::move(b);
        EXPECT_EQ(log().last("destroy_storage_buffer")->ids, std::vector<std::uint64_t>{id_c});
        EXPECT_EQ(c.handle(), id_a);

        ASSERT_TRUE(c.create(8)) << "create releases the held buffer first";
        EXPECT_EQ(log().last("destroy_storage_buffer")->ids, std::vector<std::uint64_t>{id_a});
        EXPECT_EQ(c.size_bytes(), 8u);

        // The held buffer is released even though its replacement cannot be created, so c ends up
        // empty and its destructor adds no further release.
        log().fail("create_storage_buffer");
        EXPECT_FALSE(c.create(8));
        EXPECT_FALSE(c.is_valid());
        EXPECT_EQ(c.size_bytes(), 0u);
    }
    // c's first buffer, a's (taken over, then replaced) and the one the failed create released.
    EXPECT_EQ(log().count("destroy_storage_buffer"), 3u);
}

// Handles are unique only within one renderer. After the display is reopened, id 1 stands for a
// new program and a new buffer, so an object from the earlier display must notice that its
// renderer is gone. Otherwise it would change or destroy a resource that belongs to someone else.
TEST_F(ShaderRecording, ProgramsAndBuffersOfAnEarlierDisplayNeverReachTodaysRenderer) {
    ov::Shader old_program;
    ASSERT_TRUE(old_program.load_compute("old"));
    ov::StorageBuffer old_buffer(16);
    ASSERT_TRUE(old_buffer.is_valid());
    // The old objects outlive their display on purpose: they are still in scope when the second
    // one opens.
    ov::display_shutdown();
    open(64, 48);
    ov::Shader today_program;
    ASSERT_TRUE(today_program.load_compute("today"));
    ov::StorageBuffer today_buffer(16);
    ASSERT_EQ(today_program.handle(), 1u) << "the new renderer hands out the same ids again";
    ASSERT_EQ(today_buffer.handle(), 1u);
    log().clear();

    EXPECT_FALSE(old_program.is_valid());
    EXPECT_FALSE(old_buffer.is_valid());
    // These two results are ignored because the calls may still reach the renderer with id 0. What
    // counts is the id, which the loop below checks.
    old_program.set_uniform("count", 3);
    old_program.dispatch_compute(1, 1, 1);
    EXPECT_FALSE(old_program.use());
    const char byte = 'x';
    char back = 0;
    EXPECT_FALSE(old_buffer.upload(&byte, 1));
    EXPECT_FALSE(old_buffer.readback(&back, 1));
    EXPECT_FALSE(old_buffer.bind(0));
    // Releasing the old objects must not destroy id 1, which now belongs to today_program and
    // today_buffer.
    old_program.reset();
    old_buffer.destroy();
    for (const RendererCall& call : log().calls) {
        ASSERT_FALSE(call.ids.empty()) << call.name;
        EXPECT_EQ(call.ids[0], 0u) << call.name << " reached an id of today's renderer";
    }
    EXPECT_EQ(log().count("destroy_shader"), 0u);
    EXPECT_EQ(log().count("destroy_storage_buffer"), 0u);
    EXPECT_TRUE(today_program.is_valid());
    EXPECT_TRUE(today_buffer.is_valid());
}

// ---- Ping-pong buffers, the fade and the quad submission -------------------------

TEST_F(ShaderRecording, PingPongHandsTheTwoTargetsOutInTurn) {
    BitmapPtr input(ov::create_bitmap(64, 32));
    ov::PingPongBuffer buffer;
    // Before initialise there are no targets, so begin returns null even for a valid input.
    EXPECT_EQ(buffer.begin(input.get()), nullptr);
    EXPECT_EQ(buffer.advance(), nullptr);

    buffer.initialise(64, 32);
    ASSERT_TRUE(buffer.valid());
    // There is no source until begin sets one, although the first target can already be seen.
    EXPECT_EQ(buffer.source(), nullptr);
    ov::Bitmap* first = buffer.target();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->width, 64);
    EXPECT_EQ(first->height, 32);

    EXPECT_EQ(buffer.begin(input.get()), first);
    EXPECT_EQ(buffer.source(), input.get());
    EXPECT_EQ(buffer.advance(), first);
    EXPECT_EQ(buffer.source(), first);
    // After advance, source and target are the same bitmap. The switch to the other one comes with
    // the next begin, so drawing straight after advance would write into the source.
    EXPECT_EQ(buffer.target(), first);

    ov::Bitmap* second = buffer.begin(buffer.source());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(buffer.source(), first);
    EXPECT_EQ(buffer.advance(), second);
    EXPECT_EQ(buffer.begin(buffer.source()), first) << "and round again";
    EXPECT_EQ(buffer.source(), second);

    // Re-initialising replaces both targets and starts again at the first.
    log().clear();
    // Both old targets are released and two new ones created, so pointers taken earlier must not
    // be used from here on.
    buffer.initialise(16, 16);
    EXPECT_EQ(log().count("destroy_render_target"), 2u);
    EXPECT_EQ(log().count("create_render_target"), 2u);
    ov::Bitmap* fresh = buffer.target();
    EXPECT_NE(fresh, nullptr);
    EXPECT_EQ(buffer.begin(input.get()), fresh);
    EXPECT_EQ(buffer.width(), 16);

    buffer.shutdown();
    EXPECT_FALSE(buffer.valid());
    EXPECT_EQ(buffer.target(), nullptr);
    // The four releases are two from the second initialise and two from shutdown, counted since
    // the log was cleared.
    EXPECT_EQ(log().count("destroy_render_target"), 4u);
}

TEST_F(ShaderRecording, PingPongWithoutItsTargetsIsEmpty) {
    // When a target cannot be created the buffer stays empty as a whole, and its width and height
    // read 0 instead of the requested 64 x 32.
    log().fail("create_render_target");
    ov::PingPongBuffer buffer;
    buffer.initialise(64, 32);
    EXPECT_FALSE(buffer.valid());
    EXPECT_EQ(buffer.width(), 0);
    EXPECT_EQ(buffer.height(), 0);
    EXPECT_EQ(buffer.target(), nullptr);

    log().stop_failing("create_render_target");
    // The renderer works again at this point, so it is the zero width that keeps the buffer empty.
    buffer.initialise(0, 32);
    EXPECT_FALSE(buffer.valid());
    EXPECT_EQ(buffer.width(), 0);
    {
        ov::PingPongBuffer scoped;
        scoped.initialise(8, 8);
        ASSERT_TRUE(scoped.valid());
        // Clearing the log just before the scope closes leaves only the calls made by the
        // destructor to be counted.
        log().clear();
    }
    EXPECT_EQ(log().count("destroy_render_target"), 2u) << "the destructor frees both targets";
}

TEST_F(ShaderRecording, FadeCoversTheDrawingAreaUnlessTransparent) {
    ov::ScreenFade fade;
    EXPECT_EQ(fade.colour().a, 0);
    fade.apply();
    // Alpha alone decides whether anything is drawn: white with an alpha of 0 submits nothing,
    // like the default colour.
    fade.set_colour(ov::Colour(255, 255, 255, 0));
    fade.apply();
    EXPECT_EQ(log().count("submit_2d"), 0u);

    fade.set_colour(ov::Colour(0, 0, 0, 128));
    fade.apply();
    ASSERT_EQ(log().count("submit_2d"), 1u);
    const RendererCall* submit = log().last("submit_2d");
    // The bounds start far outside the window, so the first vertex replaces them. Comparing only
    // the extent keeps the test independent of the order and number of vertices.
    float min_x = 1e9f, min_y = 1e9f, max_x = -1e9f, max_y = -1e9f;
    for (const auto& vertex : submit->vertices) {
        min_x = std::min(min_x, vertex.x);
        min_y = std::min(min_y, vertex.y);
        max_x = std::max(max_x, vertex.x);
        max_y = std::max(max_y, vertex.y);
        // Colour bytes become fractions of 255, so an alpha of 128 arrives as about 0.502.
        EXPECT_NEAR(vertex.a, 128.0f / 255.0f, 1e-6f);
    }
    EXPECT_EQ(submit->ids[2], 0u) << "untextured";
    EXPECT_FLOAT_EQ(min_x, 0.0f);
    EXPECT_FLOAT_EQ(min_y, 0.0f);
    EXPECT_FLOAT_EQ(max_x, 64.0f);
    EXPECT_FLOAT_EQ(max_y, 48.0f);
}

TEST_F(ShaderRecording, FullscreenQuadSetsItsBlendSwitchAndSubmitsAFan) {
    // With the flags set, the blend switch must come before the submission it applies to, and the
    // texture is sampled with v running from 1 at the top to 0 at the bottom.
    ov::detail::submit_fullscreen_quad(4, 5, 30, 20, 9, true, true);
    EXPECT_EQ(calls_among({"set_premultiplied_alpha", "submit_2d"}),
              (std::vector<std::string>{"set_premultiplied_alpha", "submit_2d"}));
    EXPECT_EQ(log().last("set_premultiplied_alpha")->ids, std::vector<std::uint64_t>{1});
    EXPECT_EQ(log().last("submit_2d")->ids, (std::vector<std::uint64_t>{fan, 4, 9}));
    expect_quad(*log().last("submit_2d"), 4, 5, 30, 20, 1.0f);

    // The switch is also sent when it is off, so a quad does not inherit the setting of the one
    // before. A negative x is passed through without clipping.
    ov::detail::submit_fullscreen_quad(-3, 0, 8, 2, 0, false, false);
    EXPECT_EQ(log().last("set_premultiplied_alpha")->ids, std::vector<std::uint64_t>{0});
    expect_quad(*log().last("submit_2d"), -3, 0, 8, 2, 0.0f);

    // Far edges beyond the int range are still exact sums.
    constexpr int big = std::numeric_limits<int>::max();
    // Adding x and width as ints would overflow here, since 2147483647 + 2147483647 is 4294967294.
    // The sum has to be made in a wider type, and vertex 1 is the corner at x + w that shows it.
    ov::detail::submit_fullscreen_quad(big, 0, big, 1, 0, false, false);
    EXPECT_FLOAT_EQ(log().last("submit_2d")->vertices[1].x, 2.0f * static_cast<float>(big));
}

} // namespace
