// The Vulkan renderer's built-in programs on lavapipe: the names create_shader
// maps to fixed ids without compiling, parameter writes and which program
// they make current, the composite's second texture unit, the additive blur
// pipeline made once, drawing without blending while overwriting, effects
// drawn into a multisampled target, and the tiled lighting with and without
// its four storage buffers.

#include "vulkan_test_fixture.h"

#include "backends/vulkan/vulkan_effect_layouts.h"
#include "backends/vulkan/vulkan_glsl_compiler.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ov::test {
namespace {

// The ids are written as literals, so the tests notice if a program's number changes. The
// light-cull compute program is 0x80000000u and appears below as a bare number.
constexpr std::uint32_t lighting_id = 0x80000001u;
constexpr std::uint32_t vignette_id = 0x80000002u;
constexpr std::uint32_t bright_id = 0x80000003u;
constexpr std::uint32_t blur_id = 0x80000004u;
constexpr std::uint32_t composite_id = 0x80000005u;
constexpr std::uint32_t pixelate_id = 0x80000008u;
constexpr std::uint32_t dither_id = 0x8000000Cu;

// Sets only the name and leaves the rest of the source at its defaults, so a built-in has to be
// recognised by name alone.
detail::ShaderSource named(const std::string& name) {
    detail::ShaderSource source;
    source.name = name;
    return source;
}

// Adds probes into the renderer's private state, so a test can check stored parameter bytes and
// the current program without drawing.
class VulkanEffects : public VulkanRendererTest {
protected:
    std::uint32_t current() { return detail::VulkanRendererProbe::current_program(*renderer); }
    const std::string& last_error() { return detail::VulkanRendererProbe::last_error(*renderer); }

    // Copies four bytes out of the stored block at a byte offset. An offset past the end is
    // reported as a failure and yields 0 instead of reading outside the vector.
    float float_at(std::uint32_t id, std::uint32_t offset) {
        const std::vector<std::byte> block = detail::VulkanRendererProbe::effect_parameters(*renderer, id);
        float value = 0.0f;
        EXPECT_LE(offset + 4, block.size());
        if (offset + 4 <= block.size()) std::memcpy(&value, block.data() + offset, 4);
        return value;
    }

    // Use this for parameters stored as integers and float_at for floats, since the bytes are not
    // converted: 64.0f read here would come back as 1115684864.
    std::int32_t int_at(std::uint32_t id, std::uint32_t offset) {
        const std::vector<std::byte> block = detail::VulkanRendererProbe::effect_parameters(*renderer, id);
        std::int32_t value = 0;
        if (offset + 4 <= block.size()) std::memcpy(&value, block.data() + offset, 4);
        return value;
    }

    // One quad of `texture` drawn with `program` over the window.
    void draw_with(std::uint32_t program, std::uint32_t texture, int w = window_width, int h = window_height) {
        // A failed assertion leaves only this helper; the calling test carries on with its next
        // line.
        ASSERT_TRUE(renderer->begin_shader_2d(program, w, h)) << last_error();
        submit_quad(quad(0, 0, static_cast<float>(w), static_cast<float>(h)), texture);
        // Flushing inside the helper issues the quad before the test changes the blend mode, the
        // overwrite flag or a bound texture for its next draw.
        renderer->flush_2d();
    }
};

TEST_F(VulkanEffects, EveryBuiltInNameGivesItsFixedIdWithoutCompiling) {
    // The counter is read before and after the loop. If it has not moved, no name in the table led
    // to a compilation.
    const std::uint64_t compilations = detail::shader_file_counter();
    for (const detail::EffectProgram& program : detail::effect_programs) {
        SCOPED_TRACE(std::string(program.name));
        std::uint32_t id = 0;
        std::string error;
        const std::string name(program.name);
        // A compute program takes one source. The others need the same name for both stages, since
        // a mixed pair counts as a user program, as the end of this test shows.
        const bool made = program.stage == detail::EffectStage::compute
                              ? renderer->create_compute_shader(named(name), id, error)
                              : renderer->create_shader(named(name), named(name), id, error);
        EXPECT_TRUE(made) << error;
        EXPECT_EQ(id, program.id);
    }
    EXPECT_EQ(detail::shader_file_counter(), compilations);

    // Two different names are a user program: the (empty) texts are compiled.
    std::uint32_t id = 0;
    std::string error;
    EXPECT_FALSE(renderer->create_shader(named("bloom-blur"), named("bloom-bright"), id, error));
    // Searching backwards from position 0 can only match at the start, so this checks that the
    // message begins with the text.
    EXPECT_EQ(error.rfind("glslangValidator failed", 0), 0u) << error;
    EXPECT_GT(detail::shader_file_counter(), compilations);
}

TEST_F(VulkanEffects, ParameterWritesStoreTheirBytesAndSelectTheirProgram) {
    // Defaults stored at start-up.
    EXPECT_EQ(float_at(lighting_id, 28), 64.0f);
    EXPECT_EQ(float_at(pixelate_id, 8), 8.0f);
    EXPECT_EQ(int_at(0x80000009u, 12), 8);
    EXPECT_EQ(float_at(blur_id, 24), 1.0f);
    EXPECT_EQ(float_at(vignette_id, 0), 0.0f);

    // The expected return value and the expected current program are separate because they do not
    // go together: a write can be accepted and still leave the current program alone. The writers
    // are lambdas without captures, so they convert to plain function pointers.
    struct Case {
        const char* what;
        bool (*write)(detail::Renderer&);
        bool accepted;
        std::uint32_t current_after; // 0: unchanged
    };
    // An unknown float name is accepted by vignette but refused by bloom-bright, so acceptance
    // depends on the program as well as the name. The type of the setter counts too: lighting's
    // tileCount is taken as int2 and refused as float2.
    const Case cases[] = {
        {"pixelate pixelSize fills both floats",
         [](detail::Renderer& r) { return r.set_shader_float(pixelate_id, "pixelSize", 4.0f); }, true, pixelate_id},
        {"an unknown vignette float is a no-op",
         [](detail::Renderer& r) { return r.set_shader_float(vignette_id, "nothing", 1.0f); }, true, vignette_id},
        {"an unknown bloom-bright float is refused",
         [](detail::Renderer& r) { return r.set_shader_float(bright_id, "nothing", 1.0f); }, false, 0},
        {"light-cull tileCount leaves the current program",
         [](detail::Renderer& r) { return r.set_shader_int2(0x80000000u, "tileCount", 3, 5); }, true, 0},
        {"lighting tileCount through int2",
         [](detail::Renderer& r) { return r.set_shader_int2(lighting_id, "tileCount", 6, 7); }, true, lighting_id},
        {"lighting tileCount through float2 is refused",
         [](detail::Renderer& r) { return r.set_shader_float2(lighting_id, "tileCount", 6, 7); }, false, 0},
        {"colour-adjust source is accepted and not stored",
         [](detail::Renderer& r) { return r.set_shader_int(0x80000006u, "source", 9); }, true, 0x80000006u},
        {"no float3 parameter anywhere",
         [](detail::Renderer& r) { return r.set_shader_float3(vignette_id, "radius", 1, 2, 3); }, false, 0},
        {"a null name", [](detail::Renderer& r) { return r.set_shader_float(vignette_id, nullptr, 1); }, false, 0},
        {"dither projection",
         [](detail::Renderer& r) {
             // Sets the first element to 1 and the other fifteen to 0. Only acceptance and
             // selection are checked, so the matrix need not be a usable projection.
             const float m[16] = {1};
             return r.set_shader_mat4(dither_id, "uProjection", m);
         },
         true, dither_id},
        {"light-cull has no projection",
         [](detail::Renderer& r) {
             const float m[16] = {1};
             return r.set_shader_mat4(0x80000000u, "uProjection", m);
         },
         false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Makes composite current before every case, so a case cannot pass on the selection left
        // by the one before. No case writes to composite, so finding it current afterwards means
        // the write selected nothing.
        ASSERT_TRUE(renderer->use_shader(composite_id));
        EXPECT_EQ(c.write(*renderer), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(last_error(), "Vulkan renderer resources are not implemented yet.");
        }
        EXPECT_EQ(current(), c.current_after != 0 ? c.current_after : composite_id);
    }
    // One float written as pixelSize lands at both offset 8 and offset 12, replacing the default
    // of 8 checked at the start.
    EXPECT_EQ(float_at(pixelate_id, 8), 4.0f);
    EXPECT_EQ(float_at(pixelate_id, 12), 4.0f);
    // The pair 3, 5 sits in consecutive integers at offsets 8 and 12. Light-cull stored it
    // although the write did not make it current.
    EXPECT_EQ(int_at(0x80000000u, 8), 3);
    EXPECT_EQ(int_at(0x80000000u, 12), 5);
    EXPECT_EQ(int_at(lighting_id, 0), 6);
    EXPECT_EQ(float_at(vignette_id, 0), 0.0f);

    begin_window_2d();
    // Beginning a 2D pass selects its program as well, just as an accepted parameter write does
    // for the drawing programs.
    EXPECT_TRUE(renderer->begin_shader_2d(dither_id, 960, 720));
    EXPECT_EQ(current(), dither_id);
    // Fifteen ids counted from 0x80000000u end at 0x8000000Eu, so this is the first one past them
    // and must be refused.
    EXPECT_FALSE(renderer->begin_shader_2d(0x8000000Fu, 960, 720));
}

TEST_F(VulkanEffects, TheCompositeTakesItsGlowFromUnitOne) {
    const std::uint32_t black = make_texture(1, 1, {0, 0, 0, 255});
    const std::uint32_t red = make_texture(1, 1, {255, 0, 0, 255});
    begin_window_2d();
    ASSERT_TRUE(renderer->clear_frame(0, 0, 1, 1));
    // With the black base adding nothing, the result is the glow alone. At 100 a full channel
    // clamps to 255 and an empty one stays 0, so a white glow gives white and a red one pure red.
    ASSERT_TRUE(renderer->set_shader_float(composite_id, "intensity", 100.0f)); // the glow saturates
    draw_with(composite_id, black);
    EXPECT_TRUE(near_rgba(read_screen().at(10, 10), {255, 255, 255, 255})) << "no glow bound: the default white";
    renderer->bind_texture_unit(1, red);
    renderer->bind_texture_unit(9, red); // beyond every unit: ignored
    draw_with(composite_id, black);
    EXPECT_TRUE(near_rgba(read_screen().at(10, 10), {255, 0, 0, 255}));
    renderer->present();
}

TEST_F(VulkanEffects, TheAdditiveBlurPipelineIsMadeOnce) {
    const std::uint32_t white = make_texture(1, 1, {255, 255, 255, 255});
    ASSERT_TRUE(renderer->set_shader_float(blur_id, "radius", 0.0f));
    ASSERT_TRUE(renderer->set_shader_float2(blur_id, "direction", 1.0f, 0.0f));
    begin_window_2d();
    renderer->set_blend_mode(BlendMode::Additive);
    // Read after the blend mode is set and just before the draw, so the increase can only come
    // from the draw itself, which makes the additive pipeline on first use.
    const std::uint64_t before = renderer->pipelines_created();
    draw_with(blur_id, white);
    EXPECT_EQ(renderer->pipelines_created(), before + 1);
    renderer->present();
    // A new frame repeats the draw to show that pipelines are kept across frames; the count must
    // still be one above the start.
    begin_window_2d();
    draw_with(blur_id, white);
    EXPECT_EQ(renderer->pipelines_created(), before + 1);
    renderer->set_blend_mode(BlendMode::Alpha);
    draw_with(blur_id, white);
    EXPECT_EQ(renderer->pipelines_created(), before + 1) << "the alpha one was made at start-up";
    renderer->present();
}

// While overwriting, an effect's draw replaces the target's pixels (the half
// transparent blur over blue keeps no blue); off again, it blends as before.
// The pipeline without blending is made once.
TEST_F(VulkanEffects, AnOverwritingEffectReplacesThePixelsAndBlendsAgainAfter) {
    // Premultiplied red at half coverage: the colour is already scaled by the alpha of 128. The
    // two premultiplied flags set below tell the blur to read and write it in that form.
    const std::uint32_t half_red = make_texture(1, 1, {128, 0, 0, 128});
    ASSERT_TRUE(renderer->set_shader_int(blur_id, "premultipliedSource", 1));
    ASSERT_TRUE(renderer->set_shader_int(blur_id, "premultipliedOutput", 1));
    ASSERT_TRUE(renderer->set_shader_float(blur_id, "opacity", 1.0f));
    ASSERT_TRUE(renderer->set_shader_float(blur_id, "radius", 0.0f));
    ASSERT_TRUE(renderer->set_shader_float2(blur_id, "direction", 1.0f, 0.0f));
    const std::uint64_t before = renderer->pipelines_created();
    // The second frame repeats both draws, so the single extra pipeline expected after the loop
    // also proves it was reused.
    for (int frame = 0; frame < 2; ++frame) {
        begin_window_2d();
        ASSERT_TRUE(renderer->clear_frame(0, 0, 1, 1));
        renderer->set_overwrite_2d(true);
        draw_with(blur_id, half_red);
        EXPECT_TRUE(near_rgba(read_screen().at(10, 10), {128, 0, 0, 255})) << "written over the blue";
        renderer->set_overwrite_2d(false);
        // Clearing to blue again is needed because the overwriting draw left red behind, and the
        // blended result is only meaningful over a known background.
        ASSERT_TRUE(renderer->clear_frame(0, 0, 1, 1));
        draw_with(blur_id, half_red);
        // The blend keeps 1 - 128/255 of the background, so blue becomes 255 - 128 = 127 while red
        // adds 128 to 0. In the overwritten case above the blue is 0.
        EXPECT_TRUE(near_rgba(read_screen().at(10, 10), {128, 0, 127, 255})) << "blended over the blue";
        renderer->present();
    }
    EXPECT_EQ(renderer->pipelines_created(), before + 1);
}

TEST_F(VulkanEffects, AnEffectDrawnIntoAMultisampledTargetGetsAPipelineOfItsCount) {
    const std::uint32_t white = make_texture(1, 1, {255, 255, 255, 255});
    std::int32_t samples = 4;
    std::uint32_t texture = 0;
    std::uint32_t target = 0;
    ASSERT_TRUE(renderer->create_render_target_3d(16, 16, samples, texture, target));
    // The sample count is passed as a variable the renderer may change, so this makes sure that
    // four samples were really granted before the test relies on them.
    ASSERT_EQ(samples, 4);
    std::string error;
    ASSERT_TRUE(renderer->begin_render_target(target, 16, 16, error)) << error;
    ASSERT_TRUE(renderer->clear_frame(0, 0, 0, 1));
    // Read after the target has been created, begun and cleared, so any pipeline those steps need
    // is not counted against the effect's draw.
    const std::uint64_t before = renderer->pipelines_created();
    // A threshold of 0 lets the white texture through, which gives the read-back a known colour.
    ASSERT_TRUE(renderer->set_shader_float(bright_id, "threshold", 0.0f));
    draw_with(bright_id, white, 16, 16);
    EXPECT_EQ(renderer->pipelines_created(), before + 1);
    ASSERT_TRUE(renderer->end_render_target(error)) << error;
    EXPECT_TRUE(near_rgba(read_target(target, 16, 16).at(8, 8), {255, 255, 255, 255}));
    renderer->present();
}

TEST_F(VulkanEffects, TheTiledLightingNeedsItsFourStorageBuffers) {
    const std::uint32_t grey = make_texture(1, 1, {128, 128, 128, 255});
    begin_window_2d();
    ASSERT_TRUE(renderer->clear_frame(0, 0, 1, 1));
    // The draw call itself succeeds without the buffers. Only the quad is left out, so the pixel
    // keeps the blue of the clear, and the compute dispatch below is refused outright.
    draw_with(lighting_id, grey);
    EXPECT_TRUE(near_rgba(read_screen().at(10, 10), {0, 0, 255, 255})) << "dropped without its buffers";
    EXPECT_FALSE(renderer->dispatch_compute(0x80000000u, 1, 1, 1));

    // The 4 matches the 2 by 2 tile count set on both programs below; changing one means changing
    // the other.
    const auto sizes = detail::light_storage_sizes(1, 4);
    for (std::uint32_t i = 0; i < 4; ++i) {
        std::uint32_t buffer = 0;
        ASSERT_TRUE(renderer->create_storage_buffer(sizes[i], buffer));
        const std::vector<std::uint8_t> zeros(sizes[i], 0);
        ASSERT_TRUE(renderer->upload_storage_buffer(buffer, 0, sizes[i], zeros.data(), false));
        // The four buffers go to binding points 2 to 5, in the order light_storage_sizes returns
        // their sizes.
        renderer->bind_storage_buffer(2 + i, buffer);
    }
    ASSERT_TRUE(renderer->set_shader_int2(0x80000000u, "screenSize", window_width, window_height));
    ASSERT_TRUE(renderer->set_shader_int2(0x80000000u, "tileCount", 2, 2));
    // The same dispatch that was refused above now succeeds, the bound buffers and the two
    // parameters being what changed.
    EXPECT_TRUE(renderer->dispatch_compute(0x80000000u, 1, 1, 1)) << last_error();
    // The uploaded buffers are all zeros and so describe no lights; the ambient term is set so
    // that the result does not depend on one.
    ASSERT_TRUE(renderer->set_shader_float(lighting_id, "ambient", 1.0f));
    ASSERT_TRUE(renderer->set_shader_int2(lighting_id, "tileCount", 2, 2));
    draw_with(lighting_id, grey);
    const Rgba lit = read_screen().at(10, 10);
    // With a tolerance of 0, any difference from the cleared blue counts as drawn. The test does
    // not fix the exact lit colour.
    EXPECT_FALSE(near_rgba(lit, {0, 0, 255, 255}, 0)) << "drawn once the four buffers are bound";
    renderer->present();
}

} // namespace
} // namespace ov::test
