// Vulkan user programs on lavapipe: a graphics program with push-constant
// uniforms and two textures drawn through the 2D batch, program selection,
// and the refusals of creation, setters, bindings and dispatches with their
// sentences.

#include "vulkan_test_fixture.h"

#include <gtest/gtest.h>

namespace ov::test {
namespace {

// The matrix fills push-constant bytes 0 to 63, which is why the fragment stage starts its own
// block at 64. aColour is taken in but not passed on, so the pixels read back depend only on the
// textures and the uniforms.
const char* const user_vertex = R"(#version 450
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColour;
layout(push_constant) uniform Vertex { mat4 uProjection; };
layout(location = 0) out vec2 vUv;
void main() {
    vUv = aUv;
    gl_Position = uProjection * vec4(aPosition, 0.0, 1.0);
    gl_PointSize = 1.0;
}
)";

// uMix blends the two textures: 0 gives uFirst alone, 1 gives uSecond alone. The offsets 64 and 80
// are absolute, whereas user_program declares the same uniforms at 0 and 16, counted from the end
// of the 64-byte matrix.
const char* const user_fragment = R"(#version 450
layout(binding = 0) uniform sampler2D uFirst;
layout(binding = 1) uniform sampler2D uSecond;
layout(push_constant) uniform Fragment {
    layout(offset = 64) vec4 uTint;
    layout(offset = 80) float uMix;
};
layout(location = 0) in vec2 vUv;
layout(location = 0) out vec4 colour;
void main() { colour = mix(texture(uFirst, vUv), texture(uSecond, vUv), uMix) * uTint; }
)";

// Uses no bindings and no push constants, so it can be dispatched with nothing bound.
const char* const empty_compute = R"(#version 450
layout(local_size_x = 1) in;
void main() {}
)";

// Leaves the source kind at its default, so the result counts as GLSL text; the SPIR-V cases set
// the kind by hand.
detail::ShaderSource glsl(const char* text, std::vector<std::string> samplers = {},
                          std::vector<detail::ShaderUniformLayout> uniforms = {}) {
    detail::ShaderSource source;
    source.text = text;
    source.samplers = std::move(samplers);
    source.uniforms = std::move(uniforms);
    return source;
}

class VulkanPrograms : public VulkanRendererTest {
protected:
    // The order of the sampler names follows the shader's bindings, uFirst at 0 and uSecond at 1.
    // Each uniform is given as name, offset and size in bytes. A helper that returns a value
    // cannot use ASSERT, so a failed creation is recorded and the test goes on with whatever id
    // was left, 0 at the start.
    std::uint32_t user_program() {
        std::uint32_t id = 0;
        std::string error;
        EXPECT_TRUE(renderer->create_shader(
            glsl(user_vertex), glsl(user_fragment, {"uFirst", "uSecond"}, {{"uTint", 0, 16}, {"uMix", 16, 4}}), id,
            error))
            << error;
        return id;
    }

    // Setters and dispatches return only a bool and the binding calls return nothing that is
    // checked, so the sentence they leave behind is read from the renderer through the probe.
    const std::string& last_error() { return detail::VulkanRendererProbe::last_error(*renderer); }
};

TEST_F(VulkanPrograms, AGraphicsProgramDrawsWithItsUniformsAndTextures) {
    const std::uint32_t program = user_program();
    const std::uint32_t green = make_texture(1, 1, {0, 255, 0, 255});
    const std::uint32_t red = make_texture(1, 1, {255, 0, 0, 255});
    // Only green is halved, so a tinted green quad can be told from an untinted one.
    const float tint[4] = {1.0f, 0.5f, 1.0f, 1.0f};
    const float one = 1.0f;

    begin_window_2d();
    ASSERT_TRUE(renderer->clear_frame(0, 0, 0, 1));
    ASSERT_TRUE(renderer->begin_shader_2d(program, window_width, window_height));
    EXPECT_EQ(detail::VulkanRendererProbe::current_program(*renderer), program);
    ASSERT_TRUE(renderer->set_shader_float(program, "uMix", 0.0f));
    // tint holds exactly the 16 bytes declared for uTint. The call relies on the setter copying by
    // the uniform's size, not the 64 bytes of a full matrix.
    ASSERT_TRUE(renderer->set_shader_mat4(program, "uTint", tint)) << "a wider value writes the uniform's 16 bytes";
    // Unit 1 is the binding of uSecond. Unit 0 needs no call because the batch supplies it.
    renderer->bind_texture_unit(1, red);
    renderer->bind_texture_unit(7, red);    // beyond the program's samplers: ignored
    submit_quad(quad(0, 0, 10, 10), green); // slot 0 takes the batch texture
    // Draws the first quad while uMix is still 0; the value changes only after this.
    renderer->flush_2d();
    // Uniforms are pushed per draw: the second quad keeps its own values.
    ASSERT_TRUE(renderer->set_shader_float(program, "uMix", one));
    // With uMix at 1 the green batch texture drops out and only the red of unit 1 is seen.
    submit_quad(quad(20, 0, 30, 10), green);
    renderer->stop_shader();
    submit_quad(quad(40, 0, 50, 10), green); // plain 2D again
    const Image screen = read_screen();
    // Green 255 times the tint's 0.5 is 127.5, read back as about 128.
    EXPECT_TRUE(near_rgba(screen.at(5, 5), {0, 128, 0, 255}));
    // The tint leaves red at full strength, and the red texture has no green to halve.
    EXPECT_TRUE(near_rgba(screen.at(25, 5), {255, 0, 0, 255}));
    // Full green, not 128, shows that neither the tint nor the program outlives stop_shader.
    EXPECT_TRUE(near_rgba(screen.at(45, 5), {0, 255, 0, 255}));
    EXPECT_TRUE(near_rgba(screen.at(5, 15), {0, 0, 0, 255}));
    renderer->present();
}

// Ids with the top bit set name built-in programs, accepted from 0x80000000 up to 0x8000000E;
// small numbers are those handed out by creation.
TEST_F(VulkanPrograms, SelectionAcceptsProgramsAndBuiltInIdsOnly) {
    const std::uint32_t program = user_program();
    std::uint32_t compute = 0;
    std::string error;
    ASSERT_TRUE(renderer->create_compute_shader(glsl(empty_compute), compute, error)) << error;
    EXPECT_EQ(compute, program + 1) << "graphics and compute programs share one counter";
    // The order matters: 0x8000000E comes last and is the selection the refusals below must leave
    // in place.
    for (const std::uint32_t id : {program, compute, 0x80000000u, 0x80000001u, 0x8000000Eu}) {
        EXPECT_TRUE(renderer->use_shader(id)) << id;
        EXPECT_EQ(detail::VulkanRendererProbe::current_program(*renderer), id);
    }
    // Zero, the first id past the built-in range, and a number no creation has returned.
    for (const std::uint32_t id : {0u, 0x8000000Fu, 77u}) {
        EXPECT_FALSE(renderer->use_shader(id)) << id;
        EXPECT_EQ(detail::VulkanRendererProbe::current_program(*renderer), 0x8000000Eu) << "nothing changes";
    }
    // A destroyed program's id is refused from then on, while destroying a built-in id has no
    // effect on its later use.
    renderer->destroy_shader(program);
    EXPECT_FALSE(renderer->use_shader(program));
    renderer->destroy_shader(0x80000000u); // ignored
    EXPECT_TRUE(renderer->use_shader(0x80000000u));
}

TEST_F(VulkanPrograms, UserUniformWritesFollowTheirRules) {
    const std::uint32_t program = user_program();
    const float m[16] = {};
    // The lambdas capture nothing, so they convert to plain function pointers; the renderer and
    // the program id therefore come in as arguments.
    struct Case {
        const char* what;
        bool (*write)(detail::Renderer&, std::uint32_t);
        bool accepted;
    };
    // A value's size need not match the uniform's: the 12 bytes of a float3 are accepted for the
    // 4-byte uMix. The projection is stricter and is taken only as a matrix, and a sampler accepts
    // only the unit equal to its binding, 1 for uSecond.
    const Case cases[] = {
        {"float", [](detail::Renderer& r, std::uint32_t p) { return r.set_shader_float(p, "uMix", 1.0f); }, true},
        {"float3 into a 4-byte uniform",
         [](detail::Renderer& r, std::uint32_t p) { return r.set_shader_float3(p, "uMix", 1, 2, 3); }, true},
        {"unknown name", [](detail::Renderer& r, std::uint32_t p) { return r.set_shader_float(p, "uNone", 1); }, false},
        {"null name", [](detail::Renderer& r, std::uint32_t p) { return r.set_shader_int(p, nullptr, 1); }, false},
        {"int projection", [](detail::Renderer& r, std::uint32_t p) { return r.set_shader_int(p, "uProjection", 1); },
         false},
        {"float projection",
         [](detail::Renderer& r, std::uint32_t p) { return r.set_shader_float(p, "uProjection", 1); }, false},
        {"float3 projection",
         [](detail::Renderer& r, std::uint32_t p) { return r.set_shader_float3(p, "uProjection", 1, 2, 3); }, false},
        {"mat4 projection",
         [](detail::Renderer& r, std::uint32_t p) {
             const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
             return r.set_shader_mat4(p, "uProjection", identity);
         },
         true},
        {"no such program", [](detail::Renderer& r, std::uint32_t) { return r.set_shader_float(99, "uMix", 1); },
         false},
        // Samplers keep the unit of their binding.
        {"sampler to its own unit",
         [](detail::Renderer& r, std::uint32_t p) { return r.set_shader_int(p, "uSecond", 1); }, true},
        {"sampler to another unit",
         [](detail::Renderer& r, std::uint32_t p) { return r.set_shader_int(p, "uSecond", 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(renderer->use_shader(0x80000002u)); // the vignette, so a change would show
        EXPECT_EQ(c.write(*renderer, program), c.accepted);
        if (!c.accepted) {
            // Unknown and null names, a wrong type, a missing program and a wrong unit all leave
            // this same sentence. It is looked at only after a refusal.
            EXPECT_EQ(last_error(), "Vulkan renderer resources are not implemented yet.");
        }
        EXPECT_EQ(detail::VulkanRendererProbe::current_program(*renderer), 0x80000002u) << "user writes never select";
    }
    // A null matrix is refused even for the name that accepts one.
    EXPECT_FALSE(renderer->set_shader_mat4(program, "uProjection", nullptr));
    EXPECT_TRUE(renderer->set_shader_mat4(program, "uTint", m));
}

TEST_F(VulkanPrograms, RefusalsCarryTheirSentences) {
    // For a compute case the source travels in fragment and vertex stays empty.
    struct Case {
        const char* what;
        detail::ShaderSource vertex;
        detail::ShaderSource fragment;
        bool compute;
        const char* error; // a prefix of it
    };
    detail::ShaderSource spirv;
    spirv.kind = detail::ShaderSourceKind::SpirvWords;
    spirv.words = {0x07230203u};
    spirv.name = "mine";
    // In the graphics limit case uBig ends at 56 + 16 = 72, and the matrix ahead of it adds 64,
    // making 136 bytes, more than the 128 that Vulkan guarantees. The compute case asks for 4096
    // bytes with no matrix.
    const Case cases[] = {
        {"two SPIR-V stages", spirv, spirv, false, "Vulkan renderer shader asset is unavailable."},
        {"a fragment that does not compile", glsl(user_vertex), glsl("#version 450\nvoid main() { x = 1; }\n"), false,
         "glslangValidator failed to compile the supplied Vulkan shader:\n"},
        {"uniforms past the push-constant limit", glsl(user_vertex),
         glsl(user_fragment, {}, {{"uTint", 0, 16}, {"uBig", 56, 16}}), false,
         "Vulkan program uniforms exceed the push-constant limit."},
        {"compute uniforms past the limit",
         {},
         glsl(empty_compute, {}, {{"uBig", 0, 4096}}),
         true,
         "Vulkan program uniforms exceed the push-constant limit."},
        {"a compute stage that does not compile",
         {},
         glsl("#version 450\nvoid main() {\n"),
         true,
         "glslangValidator failed to compile the supplied Vulkan shader:\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint32_t id = 0;
        std::string error;
        const bool made = c.compute ? renderer->create_compute_shader(c.fragment, id, error)
                                    : renderer->create_shader(c.vertex, c.fragment, id, error);
        EXPECT_FALSE(made);
        // rfind from position 0 can match only at the start, so this is a prefix test. The
        // compiler's own messages follow the first line and are left unchecked.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    std::uint32_t module = 0;
    std::string error;
    // Modules take SPIR-V only, so GLSL is turned away for its kind, before its stage could
    // matter.
    EXPECT_FALSE(renderer->create_shader_module(detail::ShaderStage::Fragment, glsl(empty_compute), module, error));
    EXPECT_EQ(error, "Vulkan shader modules require SPIR-V payloads.");
    // The kind is still SpirvWords, so this gets past the check above and is refused for its
    // contents.
    spirv.words = {0x12345678u};
    EXPECT_FALSE(renderer->create_shader_module(detail::ShaderStage::Fragment, spirv, module, error));
    EXPECT_EQ(error, "Invalid SPIR-V shader module payload.");

    // Dispatches and bindings report through the renderer.
    EXPECT_FALSE(renderer->dispatch_compute(1234, 1, 1, 1));
    EXPECT_EQ(last_error(), "Vulkan renderer resources are not implemented yet.");
    EXPECT_FALSE(renderer->dispatch_compute(0x80000000u, 1, 1, 1)) << "light-cull without its four buffers";
    EXPECT_EQ(last_error(), "Vulkan renderer resources are not implemented yet.");
    std::uint32_t buffer = 0;
    ASSERT_TRUE(renderer->create_storage_buffer(16, buffer));
    // 8 is the first binding out of range. The call gives no result to test, so the sentence is
    // the only sign of the refusal.
    renderer->bind_storage_buffer(8, buffer);
    EXPECT_EQ(last_error(), "Vulkan storage bindings run from 0 to 7; binding 8 is refused.");
    std::uint32_t compute = 0;
    ASSERT_TRUE(renderer->create_compute_shader(glsl(empty_compute), compute, error)) << error;
    ASSERT_TRUE(renderer->use_shader(compute));
    renderer->bind_storage_texture(12, 1);
    EXPECT_EQ(last_error(), "Vulkan storage bindings run from 0 to 7; binding 12 is refused.");
    // A group count of zero is refused. The same program runs with 1, 1, 1 below, so the zero
    // alone was at fault and the refused bindings do no lasting harm.
    EXPECT_FALSE(renderer->dispatch_compute(compute, 0, 1, 1));
    EXPECT_EQ(last_error(), "Invalid Vulkan compute dispatch state.");
    EXPECT_TRUE(renderer->dispatch_compute(compute, 1, 1, 1)) << last_error();
}

} // namespace
} // namespace ov::test
