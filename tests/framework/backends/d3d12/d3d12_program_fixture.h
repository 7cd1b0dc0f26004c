/*
 * Supplies small GLSL programs and a fixture that turns them into renderer programs and reads back
 * what the renderer holds for them. A test passes a vertex and a fragment text, or a compute text,
 * to the fixture, which wraps each as a shader source, has the renderer create the program and
 * returns its id. With that id the test fetches the program's record and reads floats from either
 * stage's constant block. The id is the link between these steps, so creation has to succeed
 * before a record is looked up.
 */
#pragma once
// The Direct3D 12 renderer fixture with user programs: GLSL programs the
// program tests share, shader sources made from text or as a stand-in SPIR-V
// module, and program creation and block reads.

#include "d3d12_renderer_fixture.h"

#include <cstring>
#include <string>

namespace ov::test {

// shared_value is declared here and in two_sampler_fragment, so a program of the two has one
// uniform name in both stages, and each stage's block has its own offset for it.
inline const char* const quad_vertex = R"(#version 430 core
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aTexCoord;
uniform mat4 uProjection;
uniform float shared_value;
out vec2 vTexCoord;
void main() {
    vTexCoord = aTexCoord;
    gl_Position = uProjection * vec4(aPosition, shared_value, 1.0);
}
)";

inline const char* const plain_vertex = R"(#version 430 core
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aTexCoord;
out vec2 vTexCoord;
void main() {
    vTexCoord = aTexCoord;
    gl_Position = vec4(aPosition, 0.0, 1.0);
}
)";

// Two samplers, as the bloom composite has them.
inline const char* const two_sampler_fragment = R"(#version 430 core
in vec2 vTexCoord;
uniform sampler2D source;
uniform sampler2D bloomTex;
uniform float intensity;
uniform float shared_value;
uniform vec4 tint;
uniform mat3 turn;
out vec4 fragColour;
void main() {
    vec3 glow = turn * texture(bloomTex, vTexCoord).rgb;
    fragColour = (texture(source, vTexCoord) + vec4(glow * intensity, shared_value)) * tint;
}
)";

inline const char* const tint_fragment = R"(#version 430 core
in vec2 vTexCoord;
uniform vec4 tint;
out vec4 fragColour;
void main() { fragColour = tint * vec4(vTexCoord, 0.0, 1.0); }
)";

inline const char* const bare_fragment = R"(#version 430 core
in vec2 vTexCoord;
out vec4 fragColour;
void main() { fragColour = vec4(vTexCoord, 0.0, 1.0); }
)";

// A storage buffer at binding 3, a storage image at binding 1, a sampler
// and a loose uniform.
inline const char* const full_compute = R"(#version 430 core
layout(local_size_x = 8, local_size_y = 8) in;
layout(std430, binding = 3) buffer Values { float values[]; };
layout(rgba8, binding = 1) uniform writeonly image2D target;
uniform sampler2D source;
uniform float scale;
void main() {
    ivec2 at = ivec2(gl_GlobalInvocationID.xy);
    vec4 colour = textureLod(source, vec2(at) / 8.0, 0.0) * scale;
    values[at.x] = colour.r;
    imageStore(target, at, colour);
}
)";

inline detail::ShaderSource glsl(const std::string& text) {
    detail::ShaderSource source;
    source.kind = detail::ShaderSourceKind::GlslText;
    source.text = text;
    return source;
}

// A single word is shorter than the five-word header of a SPIR-V module, so this source carries
// its kind but nothing that could be translated.
inline detail::ShaderSource spirv() {
    detail::ShaderSource source;
    source.kind = detail::ShaderSourceKind::SpirvWords;
    source.words = {0x07230203u};
    return source;
}

class D3D12Programs : public D3D12RendererTest {
protected:
    std::uint32_t make_program(const std::string& vertex, const std::string& fragment) {
        std::uint32_t id = 0;
        std::string error;
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value. After a failure the caller still gets an id, 0 unless the renderer wrote one.
        EXPECT_TRUE(renderer->create_shader(glsl(vertex), glsl(fragment), id, error)) << error;
        return id;
    }

    std::uint32_t make_compute(const std::string& text) {
        std::uint32_t id = 0;
        std::string error;
        EXPECT_TRUE(renderer->create_compute_shader(glsl(text), id, error)) << error;
        return id;
    }

    // Returns a reference into the renderer's own table, so it must not be kept past the removal
    // of the program.
    const detail::ShaderProgram& program(std::uint32_t id) { return D3D12Probe::programs(*renderer).table.at(id); }

    // `count` floats of a stage's block from the member's offset.
    std::vector<float> block_floats(const detail::ShaderProgram& record, bool fragment, const char* member,
                                    std::size_t count) {
        const detail::TranslatedShader& stage = fragment ? record.fragment : record.vertex;
        const std::vector<std::uint8_t>& block = fragment ? record.fragment_constants : record.vertex_constants;
        std::vector<float> values(count);
        // Copies bytes as they lie in the block, padding included, and checks no bounds: offset +
        // 4 * count must stay within the block of the chosen stage.
        std::memcpy(values.data(), block.data() + stage.uniforms.at(member).offset, count * sizeof(float));
        return values;
    }
};

} // namespace ov::test
