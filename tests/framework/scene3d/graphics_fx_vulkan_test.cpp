// Shaders, compute and storage buffers through the front end on the real
// Vulkan back end (lavapipe) under Xvfb: the compiler's log in the shader's
// error, a compute shader filling a storage buffer, partial uploads, and
// textured quads read back from the window. Vulkan programs take their
// uniforms as push constants, the fragment ones from byte 64.

#include "fx_test_support.h"
#include "vulkan_display_test.h"

#include "draw2d/gl2d.h"
#include "scene3d/graphics_fx.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

using fx_test::BitmapPtr;

const ov::Colour red(255, 0, 0, 255);
const ov::Colour blue(0, 0, 255, 255);

class EffectsVulkan : public ov_test::VulkanDisplayTest<> {};

constexpr const char* plain_vertex = R"(#version 450
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aTexCoord;
layout(push_constant) uniform Vertex { mat4 uProjection; };
layout(location = 0) out vec2 vTexCoord;
void main() {
    vTexCoord = aTexCoord;
    gl_Position = uProjection * vec4(aPosition, 0.0, 1.0);
}
)";

constexpr const char* textured_fragment = R"(#version 450
layout(location = 0) in vec2 vTexCoord;
layout(binding = 0) uniform sampler2D uTexture;
layout(location = 0) out vec4 colour;
void main() { colour = texture(uTexture, vTexCoord); }
)";

TEST_F(EffectsVulkan, CompileErrorsBringTheCompilersLog) {
    ov::Shader shader;
    EXPECT_FALSE(shader.load(plain_vertex,
                             "#version 450\nlayout(location = 0) out vec4 c;\nvoid main() { c = undeclared_name; }\n",
                             "broken"));
    EXPECT_FALSE(shader.is_valid());
    EXPECT_NE(shader.error().find("undeclared_name"), std::string::npos) << shader.error();

    EXPECT_FALSE(shader.load_compute("#version 450\nlayout(local_size_x = 1) in;\nvoid main() { oops; }\n"));
    EXPECT_NE(shader.error().find("oops"), std::string::npos) << shader.error();

    ASSERT_TRUE(shader.load(plain_vertex, textured_fragment, {"uTexture"}, {})) << shader.error();
    EXPECT_TRUE(shader.error().empty());
}

constexpr const char* fill_compute = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Values { uint values[]; };
layout(push_constant) uniform Push { int count; };
void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i < uint(count)) values[i] = i * 3u + 1u;
}
)";

TEST_F(EffectsVulkan, AComputeShaderFillsAStorageBuffer) {
    constexpr std::uint32_t count = 1000;
    ov::Shader compute;
    ASSERT_TRUE(compute.load_compute(fill_compute, {{"count", 0, 4}}, "fill")) << compute.error();
    ov::StorageBuffer buffer(count * sizeof(std::uint32_t));
    ASSERT_TRUE(buffer.is_valid());

    ASSERT_TRUE(buffer.bind(0));
    ASSERT_TRUE(compute.set_uniform("count", static_cast<int>(count)));
    ASSERT_TRUE(ov::dispatch_compute_for(compute, count, 1, 1, 64, 1, 1));
    ov::compute_barrier();

    std::vector<std::uint32_t> values(count, 0);
    ASSERT_TRUE(buffer.readback(values.data(), buffer.size_bytes()));
    for (std::uint32_t i = 0; i < count; ++i) ASSERT_EQ(values[i], i * 3 + 1) << "at " << i;
}

TEST_F(EffectsVulkan, APartialUploadKeepsTheRestOfTheBuffer) {
    constexpr std::size_t size = 64;
    constexpr std::size_t offset = 24;
    constexpr std::size_t patch = 16;
    std::vector<std::uint8_t> whole(size);
    std::iota(whole.begin(), whole.end(), std::uint8_t{1});
    const std::vector<std::uint8_t> part(patch, 0xEE);

    ov::StorageBuffer buffer(size);
    ASSERT_TRUE(buffer.upload(whole.data(), size, 0));
    ASSERT_TRUE(buffer.upload(part.data(), patch, offset));
    std::memcpy(whole.data() + offset, part.data(), patch);

    std::vector<std::uint8_t> back(size, 0);
    ASSERT_TRUE(buffer.readback(back.data(), size, 0));
    EXPECT_EQ(back, whole);
}

// An untextured rectangle on whatever is bound, through the submission layer.
void fill(float x0, float y0, float x1, float y1, ov::Colour colour) {
    ov::detail::gl2d_prepare(ov::screen_width(), ov::screen_height(), nullptr);
    const ov::detail::Vertex2D quad[4] = {
        ov::detail::vertex_2d(x0, y0, 0, 0, colour), ov::detail::vertex_2d(x1, y0, 1, 0, colour),
        ov::detail::vertex_2d(x1, y1, 1, 1, colour), ov::detail::vertex_2d(x0, y1, 0, 1, colour)};
    ov::detail::gl2d_submit(ov::detail::PrimitiveType::TriangleFan, quad, 4, 0);
}

ov::Colour screen_pixel(int x, int y) {
    const ov::Bitmap& screen = *ov::screen;
    const std::size_t at = ov::detail::pixel_offset(screen, x, y);
    return ov::Colour(screen.pixels[at], screen.pixels[at + 1], screen.pixels[at + 2], screen.pixels[at + 3]);
}

TEST_F(EffectsVulkan, TexturedQuadsComeOutUprightForImagesAndRenderTargets) {
    ov::Shader shader;
    ASSERT_TRUE(shader.load(plain_vertex, textured_fragment, {"uTexture"}, {})) << shader.error();

    // An image with a red top half and a blue bottom half.
    BitmapPtr image(ov::create_bitmap(4, 4));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const ov::Colour c = y < 2 ? red : blue;
            const std::size_t at = ov::detail::pixel_offset(*image, x, y);
            std::memcpy(image->pixels.data() + at, &c, sizeof c);
        }
    }
    image->cpu_newer = true;

    // A render target drawn the same way.
    BitmapPtr target(ov::create_render_target(4, 4));
    ASSERT_TRUE(target);
    ASSERT_TRUE(ov::begin_render_target(target.get()));
    fill(0, 0, 4, 2, red);
    fill(0, 2, 4, 4, blue);
    ov::end_render_target();

    for (ov::Bitmap* bitmap : {image.get(), target.get()}) {
        const char* label = bitmap == image.get() ? "image" : "render target";
        ov::clear_render_target(ov::Colour(0, 0, 0, 255));
        ASSERT_TRUE(shader.draw_textured_quad(bitmap, 0, 0, window_w, window_h)) << label;
        ASSERT_TRUE(ov::acquire_bitmap(ov::screen)) << ov::last_error();
        EXPECT_EQ(screen_pixel(window_w / 2, 4), red) << label << ": top";
        EXPECT_EQ(screen_pixel(window_w / 2, window_h - 4), blue) << label << ": bottom";
    }
}

} // namespace
