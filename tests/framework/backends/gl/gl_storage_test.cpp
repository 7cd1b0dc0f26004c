// Compute programs with storage buffers and image units.

#include "gl_test_fixture.h"

#include <cstring>
#include <vector>

namespace ov::test {
namespace {

// Runs compute shaders through the renderer and checks what they leave in storage buffers and
// textures. The storage fixture fills one buffer from a shader before each of its tests, so a test
// starts from known contents and then uploads, grows or reads back that same buffer. Refused calls
// are checked next to the accepted ones. The tests at the end use the plain renderer fixture, for
// image units and for texture unit bindings.
constexpr std::uint64_t buffer_bytes = 1024;
// 1024 / 4 = 256 values. SetUp divides this by the shader's local size of 64, so the count has to
// stay a multiple of 64 or the last values would go unwritten.
constexpr std::uint32_t values = buffer_bytes / sizeof(std::uint32_t);

const char* const fill_compute = R"(#version 430 core
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Values { uint v[]; };
uniform int uAdd;
void main() { uint i = gl_GlobalInvocationID.x; v[i] = i * 2u + uint(uAdd); }
)";

const char* const image_compute = R"(#version 430 core
layout(local_size_x = 1) in;
layout(rgba8, binding = 0) uniform image2D uImage;
void main() { imageStore(uImage, ivec2(1, 0), vec4(1.0, 0.5, 0.0, 1.0)); }
)";

// Texel (1, 0) becomes texel (0, 0)'s red alone, opaque: wrong where the
// image unit reads the texels in another byte order or not at all.
const char* const image_red_compute = R"(#version 430 core
layout(local_size_x = 1) in;
layout(rgba8, binding = 0) uniform image2D uImage;
void main() { imageStore(uImage, ivec2(1, 0), vec4(imageLoad(uImage, ivec2(0, 0)).r, 0.0, 0.0, 1.0)); }
)";

// Failure is reported with EXPECT because the fatal ASSERT macros cannot be used in a function
// that returns a value. The id is returned either way, so a caller goes on with whatever the
// renderer left in it.
std::uint32_t compute_program(detail::Renderer& renderer, const char* text) {
    detail::ShaderSource source;
    source.text = text;
    std::uint32_t id = 0;
    std::string error;
    EXPECT_TRUE(renderer.create_compute_shader(source, id, error)) << error;
    return id;
}

// Mirrors fill_compute with uAdd at 7, the value SetUp sets; change the three together. Value 255
// is 255 * 2 + 7 = 517.
std::uint32_t expected_value(std::uint32_t i) {
    return i * 2 + 7;
}

class GLStorageTest : public GLRendererTest {
protected:
    // The buffer is bound to slot 0 to match the shader's binding = 0, and uAdd is set before the
    // dispatch that reads it. 256 / 64 = 4 groups cover every value once. The barrier comes last,
    // so that the shader's writes are visible to the reads and uploads of the test.
    void SetUp() override {
        GLRendererTest::SetUp();
        program = compute_program(*renderer, fill_compute);
        ASSERT_TRUE(renderer->create_storage_buffer(buffer_bytes, buffer));
        renderer->bind_storage_buffer(0, buffer);
        ASSERT_TRUE(renderer->set_shader_int(program, "uAdd", 7));
        ASSERT_TRUE(renderer->dispatch_compute(program, values / 64, 1, 1));
        renderer->storage_barrier();
    }

    // Reads from offset 0. The count is rounded down to whole values, so bytes must be a multiple
    // of 4 or the readback would write past the vector.
    std::vector<std::uint32_t> read_values(std::uint64_t bytes) {
        std::vector<std::uint32_t> out(bytes / sizeof(std::uint32_t));
        EXPECT_TRUE(renderer->readback_storage_buffer(buffer, 0, bytes, out.data()));
        return out;
    }

    // Asks GL itself for the size, not the renderer's own record. It leaves the buffer bound to
    // the general storage target, while the indexed slot 0 keeps its binding.
    GLint64 store_size() {
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
        return bound_buffer_size(GL_SHADER_STORAGE_BUFFER);
    }

    std::uint32_t program = 0;
    std::uint32_t buffer = 0;
};

TEST_F(GLStorageTest, ComputeWritesEveryValueOfTheBuffer) {
    const auto out = read_values(buffer_bytes);
    EXPECT_EQ(out[0], 7u);
    EXPECT_EQ(out[255], 517u);
    // Program 0 names no program, so the dispatch has to report failure.
    EXPECT_FALSE(renderer->dispatch_compute(0, 1, 1, 1));
}

TEST_F(GLStorageTest, PartialUploadAtAnOffsetKeepsTheRestAndTheSize) {
    const std::vector<std::uint32_t> patch(16, 0xABABABABu);
    ASSERT_TRUE(renderer->upload_storage_buffer(buffer, 512, 64, patch.data(), false));
    EXPECT_EQ(store_size(), static_cast<GLint64>(buffer_bytes));
    const auto out = read_values(buffer_bytes);
    for (std::uint32_t i = 0; i < values; ++i) {
        // Byte 512 is value 128, and 64 bytes are 16 values, so the patch covers 128 to 143. Both
        // neighbours, 127 and 144, must keep the shader's values.
        const bool patched = i >= 128 && i < 144;
        EXPECT_EQ(out[i], patched ? 0xABABABABu : expected_value(i)) << i;
    }

    // Null data with the keep flag leaves everything; without it only the
    // named range becomes undefined and the store does not shrink.
    ASSERT_TRUE(renderer->upload_storage_buffer(buffer, 0, 64, nullptr, true));
    EXPECT_EQ(read_values(buffer_bytes)[0], 7u);
    ASSERT_TRUE(renderer->upload_storage_buffer(buffer, 0, 64, nullptr, false));
    EXPECT_EQ(store_size(), static_cast<GLint64>(buffer_bytes));
    // Value 255 sits at byte 1020, outside the undefined bytes 0 to 63. Values 0 to 15 are not
    // checked here, since they may now hold anything.
    EXPECT_EQ(read_values(buffer_bytes)[255], expected_value(255));
}

TEST_F(GLStorageTest, UploadPastTheEndGrowsAndKeepsTheContents) {
    const std::vector<std::uint32_t> tail(12, 42u);
    // 1000 + 48 = 1048, which is 24 bytes past the old end. The tail starts at value 250 and ends
    // at 261, so it overwrites six old values and adds six new ones.
    ASSERT_TRUE(renderer->upload_storage_buffer(buffer, 1000, 48, tail.data(), false));
    EXPECT_EQ(store_size(), 1048);
    const auto out = read_values(1048);
    EXPECT_EQ(out[249], expected_value(249));
    EXPECT_EQ(out[250], 42u);
    EXPECT_EQ(out[261], 42u);
    // The offset plus 2 wraps round to 1 in 64 bits, so a plain comparison of the sum with the
    // size would let it through.
    EXPECT_FALSE(renderer->upload_storage_buffer(buffer, ~0ull, 2, tail.data(), false));
    EXPECT_FALSE(renderer->upload_storage_buffer(0, 0, 4, tail.data(), false));
}

TEST_F(GLStorageTest, ReadbackPastTheStoreFailsAndWritesNothing) {
    std::vector<std::uint8_t> out(64, 0xEE);
    EXPECT_FALSE(renderer->readback_storage_buffer(buffer, 1000, 64, out.data()));
    // Here too the sum wraps: the offset is 9 below 2^64, and adding 64 gives 55.
    EXPECT_FALSE(renderer->readback_storage_buffer(buffer, ~0ull - 8, 64, out.data()));
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_FALSE(renderer->readback_storage_buffer(0, 0, 4, out.data()));
    EXPECT_FALSE(renderer->readback_storage_buffer(buffer, 0, 4, nullptr));
    // 960 + 64 = 1024 ends exactly at the end of the store and must succeed. Its first value is
    // 960 / 4 = 240.
    EXPECT_TRUE(renderer->readback_storage_buffer(buffer, 960, 64, out.data()));
    std::uint32_t first = 0;
    std::memcpy(&first, out.data(), sizeof(first));
    EXPECT_EQ(first, expected_value(240));
}

// A compute program writes texel (1, 0) of a 2 x 1 texture, from a constant
// or from what it reads of texel (0, 0), which it leaves as uploaded.
TEST_F(GLRendererTest, ComputeReachesATexturesTexelsThroughAnImageUnit) {
    struct Case {
        const char* program;
        std::vector<std::uint8_t> texels;
        Rgba first;
        Rgba second;
    };
    // In the second case only the red 200 may carry over; a unit reading blue first would give 60.
    const Case cases[] = {
        {image_compute, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0}, {255, 128, 0, 255}},
        {image_red_compute, {200, 20, 60, 90, 1, 2, 3, 4}, {200, 20, 60, 90}, {200, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        const std::uint32_t texture = make_texture(2, 1, c.texels);
        const std::uint32_t program = compute_program(*renderer, c.program);
        ASSERT_TRUE(renderer->use_shader(program));
        renderer->bind_storage_texture(0, texture);
        ASSERT_TRUE(renderer->dispatch_compute(program, 1, 1, 1));
        // Image writes become visible to later reads only after a barrier, so it stands between
        // the dispatch and the readback.
        renderer->storage_barrier();
        const Image image = read_texture(texture, 2, 1);
        EXPECT_TRUE(near_rgba(image.at(0, 0), c.first, 0)) << c.program;
        // Half of 255 is 127.5, which may round either way, so this texel gets a leeway of 1 and
        // the untouched one gets none.
        EXPECT_TRUE(near_rgba(image.at(1, 0), c.second, 1)) << c.program;
    }
}

TEST_F(GLRendererTest, TextureUnitBindingLeavesThatUnitActive) {
    const std::uint32_t texture = make_texture(1, 1, {1, 2, 3, 4});
    renderer->bind_texture_unit(2, texture);
    EXPECT_EQ(gl_integer(GL_ACTIVE_TEXTURE), GL_TEXTURE2);
    // GL answers this query for the active unit, so it sees unit 2 only because the bind left that
    // unit active.
    EXPECT_EQ(gl_integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(texture));
    renderer->bind_texture_unit(2, 0);
    EXPECT_EQ(gl_integer(GL_TEXTURE_BINDING_2D), 0);
}

} // namespace
} // namespace ov::test
