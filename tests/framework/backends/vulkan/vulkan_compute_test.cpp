// Vulkan compute programs and storage buffers on lavapipe: a dispatch filling
// a buffer, uploads at an offset and growth, the order of CPU writes and
// dispatches, binding precedence, several dispatches of one program in one
// frame, and storage images written by compute and then sampled.

#include "vulkan_test_fixture.h"

#include <gtest/gtest.h>

#include <numeric>

namespace ov::test {
namespace {

constexpr std::uint64_t buffer_bytes = 1024;
// 1024 / 4 = 256 values. The shaders run 64 invocations a group, so tests dispatch values / 64 = 4
// groups; a count that is no multiple of 64 would leave the tail unwritten.
constexpr std::uint32_t values = buffer_bytes / sizeof(std::uint32_t);

// Writes one value per invocation, so the buffer must hold 64 values for each group dispatched.
const char* const fill_compute = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Values { uint v[]; };
layout(push_constant) uniform Push { int uAdd; };
void main() { uint i = gl_GlobalInvocationID.x; v[i] = i * 2u + uint(uAdd); }
)";

// Adds one to every value of binding 0 and stores it in binding 1.
const char* const increment_compute = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 0) readonly buffer Source { uint s[]; };
layout(std430, binding = 1) writeonly buffer Target { uint t[]; };
void main() { uint i = gl_GlobalInvocationID.x; t[i] = s[i] + 1u; }
)";

// Writes texel (1, 0) alone, so the test can check that the others survive. Binding 8 is where
// slot 0 of bind_storage_texture arrives.
const char* const image_compute = R"(#version 450
layout(local_size_x = 1) in;
layout(binding = 8, rgba8) uniform writeonly image2D uImage;
void main() { imageStore(uImage, ivec2(1, 0), vec4(1.0, 0.5, 0.0, 1.0)); }
)";

// The CPU's copy of the formula in fill_compute; the two must change together. For i = 255 and add
// = 7 it gives 517.
std::uint32_t expected_value(std::uint32_t i, std::uint32_t add = 7) {
    return i * 2 + add;
}

class VulkanCompute : public VulkanRendererTest {
protected:
    // Uses EXPECT because ASSERT needs a function returning void. After a failure the test goes
    // on, with whatever id was left.
    std::uint32_t compute_program(const char* text, std::vector<detail::ShaderUniformLayout> uniforms = {}) {
        detail::ShaderSource source;
        source.text = text;
        source.uniforms = std::move(uniforms);
        std::uint32_t id = 0;
        std::string error;
        EXPECT_TRUE(renderer->create_compute_shader(source, id, error)) << error;
        return id;
    }

    // Offset 0 and size 4 must match the push-constant block in fill_compute.
    std::uint32_t fill_program() { return compute_program(fill_compute, {{"uAdd", 0, 4}}); }

    std::uint32_t storage_buffer(std::uint64_t bytes = buffer_bytes) {
        std::uint32_t id = 0;
        EXPECT_TRUE(renderer->create_storage_buffer(bytes, id)) << detail::VulkanRendererProbe::last_error(*renderer);
        return id;
    }

    // Fills `buffer` through binding 0 with i * 2 + add.
    void fill(std::uint32_t program, std::uint32_t buffer, std::int32_t add = 7) {
        renderer->bind_storage_buffer(0, buffer);
        ASSERT_TRUE(renderer->set_shader_int(program, "uAdd", add));
        // A failed ASSERT leaves this helper but not the test that called it. The buffer also
        // stays bound to binding 0 afterwards.
        ASSERT_TRUE(renderer->dispatch_compute(program, values / 64, 1, 1))
            << detail::VulkanRendererProbe::last_error(*renderer);
    }

    std::vector<std::uint32_t> read_values(std::uint32_t buffer, std::uint64_t bytes = buffer_bytes) {
        // bytes must be a multiple of 4: the division rounds down, and the readback would then
        // write past the vector.
        std::vector<std::uint32_t> out(bytes / sizeof(std::uint32_t));
        EXPECT_TRUE(renderer->readback_storage_buffer(buffer, 0, bytes, out.data()))
            << detail::VulkanRendererProbe::last_error(*renderer);
        return out;
    }
};

TEST_F(VulkanCompute, ADispatchFillsTheBufferReadBackInAndAfterTheFrame) {
    const std::uint32_t program = fill_program();
    const std::uint32_t buffer = storage_buffer();
    // Ids start at 1 and rise in order of creation; 0 names no program, as the refused dispatch at
    // the end shows.
    EXPECT_EQ(buffer, 1u);
    EXPECT_EQ(storage_buffer(64), 2u);
    fill(program, buffer);
    // Read before present, so the readback has to wait for a dispatch of the frame still open.
    std::vector<std::uint32_t> out = read_values(buffer);
    EXPECT_EQ(out[0], 7u);
    EXPECT_EQ(out[255], 517u);
    renderer->present();
    out = read_values(buffer);
    EXPECT_EQ(out[100], expected_value(100));
    EXPECT_FALSE(renderer->dispatch_compute(0, 1, 1, 1));
}

TEST_F(VulkanCompute, APartialUploadAtAnOffsetKeepsTheRest) {
    const std::uint32_t program = fill_program();
    const std::uint32_t buffer = storage_buffer();
    fill(program, buffer);
    renderer->present();
    const std::vector<std::uint32_t> patch(16, 0xABABABABu);
    // Byte 512 is value 512 / 4 = 128 and 64 bytes are 16 values, so exactly values 128 to 143
    // change.
    ASSERT_TRUE(renderer->upload_storage_buffer(buffer, 512, 64, patch.data(), false));
    const std::vector<std::uint32_t> out = read_values(buffer);
    for (std::uint32_t i = 0; i < values; ++i) {
        const bool patched = i >= 128 && i < 144;
        ASSERT_EQ(out[i], patched ? 0xABABABABu : expected_value(i)) << i;
    }
    EXPECT_TRUE(renderer->upload_storage_buffer(buffer, 0, 4, nullptr, true)) << "nothing to write";
}

TEST_F(VulkanCompute, AnUploadPastTheEndGrowsTheBufferAndKeepsItsContents) {
    const std::uint32_t buffer = storage_buffer(64);
    std::vector<std::uint8_t> first(64);
    std::iota(first.begin(), first.end(), std::uint8_t{0});
    ASSERT_TRUE(renderer->upload_storage_buffer(buffer, 0, 64, first.data(), false));
    const std::vector<std::uint8_t> tail(36, 0xEE);
    // 64 + 36 = 100 bytes do not fit in 64, so the buffer has to grow and carry over its first 64
    // bytes under the same id.
    ASSERT_TRUE(renderer->upload_storage_buffer(buffer, 64, 36, tail.data(), false));
    std::vector<std::uint8_t> out(100);
    ASSERT_TRUE(renderer->readback_storage_buffer(buffer, 0, 100, out.data()));
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 64), first);
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 64, out.end()), tail);

    const std::uint32_t small = storage_buffer(64);
    // 60 + 8 = 68 is past the end at 64. Unlike an upload, a read does not grow the buffer but
    // fails.
    EXPECT_FALSE(renderer->readback_storage_buffer(small, 60, 8, out.data()));
    EXPECT_EQ(detail::VulkanRendererProbe::last_error(*renderer), "Invalid Vulkan buffer download request.");
    EXPECT_FALSE(renderer->readback_storage_buffer(99, 0, 4, out.data())) << "no such buffer";
    EXPECT_FALSE(renderer->upload_storage_buffer(99, 0, 4, out.data(), false));
}

TEST_F(VulkanCompute, AnUploadAfterADispatchInTheSameFrameLandsAfterIt) {
    const std::uint32_t program = fill_program();
    const std::uint32_t buffer = storage_buffer();
    // Opens a frame, so the dispatches and uploads below share it and their order within it is
    // what gets tested.
    begin_window_2d();
    fill(program, buffer);
    const std::vector<std::uint32_t> patch(4, 0xCDCDCDCDu);
    ASSERT_TRUE(renderer->upload_storage_buffer(buffer, 0, 16, patch.data(), false));
    fill(program, buffer, 9); // a dispatch after the upload overwrites it again
    ASSERT_TRUE(renderer->upload_storage_buffer(buffer, 16, 16, patch.data(), false));
    const std::vector<std::uint32_t> out = read_values(buffer);
    // Value 0 was patched and then overwritten by the second dispatch, giving 0 * 2 + 9. Value 4
    // keeps the patch, as its upload came last.
    EXPECT_EQ(out[0], expected_value(0, 9));
    EXPECT_EQ(out[4], 0xCDCDCDCDu);
    EXPECT_EQ(out[8], expected_value(8, 9));
    renderer->present();
}

TEST_F(VulkanCompute, TheProgramsOwnBindingOutranksTheSharedOne) {
    const std::uint32_t program = fill_program();
    const std::uint32_t shared = storage_buffer();
    const std::uint32_t own = storage_buffer();
    const std::vector<std::uint32_t> zeros(values, 0);
    ASSERT_TRUE(renderer->upload_storage_buffer(shared, 0, buffer_bytes, zeros.data(), false));
    // A binding made while the program is in use belongs to that program; one made after
    // stop_shader is shared. The dispatch must write to own and leave the zeros in shared.
    ASSERT_TRUE(renderer->use_shader(program));
    renderer->bind_storage_buffer(0, own);
    renderer->stop_shader();
    renderer->bind_storage_buffer(0, shared);
    ASSERT_TRUE(renderer->set_shader_int(program, "uAdd", 7));
    ASSERT_TRUE(renderer->dispatch_compute(program, values / 64, 1, 1));
    EXPECT_EQ(read_values(own)[10], expected_value(10));
    EXPECT_EQ(read_values(shared)[10], 0u);
}

TEST_F(VulkanCompute, DispatchesInOneFrameEachKeepTheirBindingsAndUniformsAndRunInOrder) {
    // This local hides the fixture's fill method, hence this->fill below.
    const std::uint32_t fill = fill_program();
    const std::uint32_t increment = compute_program(increment_compute);
    const std::uint32_t a = storage_buffer();
    const std::uint32_t b = storage_buffer();
    const std::uint32_t c = storage_buffer();
    begin_window_2d();
    this->fill(fill, a, 1);
    this->fill(fill, b, 2);
    // b + 1 into c, then c + 1 back into a: each reads the one before.
    renderer->bind_storage_buffer(0, b);
    // Rebinding for the next dispatch must not alter one already recorded, so each has to capture
    // its bindings and uniforms when issued.
    renderer->bind_storage_buffer(1, c);
    ASSERT_TRUE(renderer->dispatch_compute(increment, values / 64, 1, 1));
    // The next dispatch reads what the last one wrote to c, so those writes must be visible first.
    renderer->storage_barrier();
    renderer->bind_storage_buffer(0, c);
    renderer->bind_storage_buffer(1, a);
    ASSERT_TRUE(renderer->dispatch_compute(increment, values / 64, 1, 1));
    renderer->present();
    // At i = 5, b holds 10 + 2 = 12, c holds 13 and a holds 14. The 14 also shows that the last
    // dispatch ran after the first fill of a, which wrote 11.
    EXPECT_EQ(read_values(b)[5], expected_value(5, 2));
    EXPECT_EQ(read_values(c)[5], expected_value(5, 3));
    EXPECT_EQ(read_values(a)[5], expected_value(5, 4));
}

TEST_F(VulkanCompute, ProgramsMadeAndDestroyedAgainAndAgainLeaveNothingBehind) {
    const std::uint32_t buffer = storage_buffer();
    std::uint32_t last = 0;
    for (int round = 0; round < 12; ++round) {
        // Even rounds open a frame and odd rounds present it, so each frame spans two rounds and
        // holds two programs destroyed before it ends.
        if (round % 2 == 0) begin_window_2d();
        const std::uint32_t program = fill_program();
        EXPECT_GT(program, last) << "ids are never handed out twice";
        last = program;
        fill(program, buffer, round);
        renderer->destroy_shader(program); // inside a frame: released after it
        if (round % 2 == 1) renderer->present();
    }
    // The last round adds 11, so value 3 is 3 * 2 + 11 = 17.
    EXPECT_EQ(read_values(buffer)[3], expected_value(3, 11));
}

TEST_F(VulkanCompute, StorageImagesWrittenByComputeAreSampledAfterwards) {
    const std::uint32_t program = compute_program(image_compute);
    // Four by two texels of four bytes, all 40, alpha included.
    const std::vector<std::uint8_t> grey(4 * 2 * 4, 40);
    const std::uint32_t texture = make_texture(4, 2, grey);
    Target target = begin_cleared_target(4, 2, {0, 0, 0, 1});
    end_target();

    // Both kinds of image are covered: a plain texture and the colour texture of a render target.
    for (const std::uint32_t image : {texture, target.texture}) {
        SCOPED_TRACE(image);
        ASSERT_TRUE(renderer->use_shader(program));
        // Bound while the program is in use, so the second pass replaces the program's own image
        // from the first.
        renderer->bind_storage_texture(0, image);
        renderer->stop_shader();
        ASSERT_TRUE(renderer->dispatch_compute(program, 1, 1, 1)) << detail::VulkanRendererProbe::last_error(*renderer);
        // Sampled by a draw in the same frame, then read back.
        begin_window_2d();
        ASSERT_TRUE(renderer->clear_frame(0, 0, 0, 1));
        // The quad has the image's size and starts at the origin, so texel (1, 0) lands on screen
        // pixel (1, 0).
        submit_quad(quad(0, 0, 4, 2), image);
        renderer->flush_2d();
        const Image screen = read_screen();
        EXPECT_TRUE(near_rgba(screen.at(1, 0), {255, 128, 0, 255}));
        renderer->present();
        const Image read = read_texture(image, 4, 2);
        // The stored 0.5 is 127.5 in eight bits and may round either way, so the comparison allows
        // a small difference. The untouched texel below must match exactly.
        EXPECT_TRUE(near_rgba(read.at(1, 0), {255, 128, 0, 255}));
        EXPECT_TRUE(near_rgba(read.at(0, 1), image == texture ? Rgba{40, 40, 40, 40} : Rgba{0, 0, 0, 255}, 0));
    }
}

} // namespace
} // namespace ov::test
