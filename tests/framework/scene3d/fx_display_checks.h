#pragma once
// Checks shared by the effects tests that draw on a real display of any back
// end: untextured rectangles through the submission layer, pixels of the
// window read back, and a program's textured quads coming out upright.

#include "fx_test_support.h"

#include "core/display.h"
#include "draw2d/gl2d.h"
#include "scene3d/graphics_fx.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace fx_test {

inline const ov::Colour red(255, 0, 0, 255);
inline const ov::Colour blue(0, 0, 255, 255);

// An untextured rectangle on whatever is bound, through the submission layer.
inline void fill(float x0, float y0, float x1, float y1, ov::Colour colour) {
    ov::detail::gl2d_prepare(ov::screen_width(), ov::screen_height(), nullptr);
    const ov::detail::Vertex2D quad[4] = {
        ov::detail::vertex_2d(x0, y0, 0, 0, colour), ov::detail::vertex_2d(x1, y0, 1, 0, colour),
        ov::detail::vertex_2d(x1, y1, 1, 1, colour), ov::detail::vertex_2d(x0, y1, 0, 1, colour)};
    ov::detail::gl2d_submit(ov::detail::PrimitiveType::TriangleFan, quad, 4, 0);
}

inline ov::Colour screen_pixel(int x, int y) {
    const ov::Bitmap& screen = *ov::screen;
    const std::size_t at = ov::detail::pixel_offset(screen, x, y);
    return ov::Colour(screen.pixels[at], screen.pixels[at + 1], screen.pixels[at + 2], screen.pixels[at + 3]);
}

// `shader` samples its one texture at the quad's coordinates: an image and a
// render target, each red on top and blue below, drawn over the whole window
// of `window_w` x `window_h`, come out the same way up.
inline void expect_textured_quads_upright(const ov::Shader& shader, int window_w, int window_h) {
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

// `compute`, a program writing values[i] = 3i + 1 for i below its "count"
// uniform into storage binding 0, fills a buffer of 1,000 values.
inline void expect_compute_fills_storage_buffer(ov::Shader& compute) {
    constexpr std::uint32_t count = 1000;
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

// `compute` as above and `graphics`, a program without a compute stage: a
// dispatch of more work groups than any device takes on one axis is refused
// with a message naming the limit, `graphics` and an empty dispatch run
// nothing, none touches the buffer, and a dispatch within the limits still
// runs afterwards.
inline void expect_unrunnable_dispatches_refused(ov::Shader& compute, const ov::Shader& graphics) {
    constexpr std::uint32_t count = 64;
    constexpr std::uint64_t bytes = count * sizeof(std::uint32_t);
    const std::vector<std::uint32_t> zeros(count, 0);
    ov::StorageBuffer buffer(bytes);
    ASSERT_TRUE(buffer.upload(zeros.data(), bytes));
    ASSERT_TRUE(buffer.bind(0));
    ASSERT_TRUE(compute.set_uniform("count", static_cast<int>(count)));

    constexpr std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
    const std::uint32_t too_many[][3] = {{most, 1, 1}, {1, most, 1}, {1, 1, most}, {most, most, most}};
    for (const auto& groups : too_many) {
        ov::clear_error();
        EXPECT_FALSE(compute.dispatch_compute(groups[0], groups[1], groups[2]))
            << groups[0] << " x " << groups[1] << " x " << groups[2];
        EXPECT_NE(ov::last_error().find("work groups exceeds the device's limit of"), std::string::npos)
            << ov::last_error();
    }
    EXPECT_FALSE(graphics.dispatch_compute(1, 1, 1)) << "a program without a compute stage";
    compute.dispatch_compute(0, 1, 1); // empty: done or refused, but it runs nothing
    ov::compute_barrier();
    std::vector<std::uint32_t> values(count, 1);
    ASSERT_TRUE(buffer.readback(values.data(), bytes));
    EXPECT_EQ(values, zeros) << "a refused dispatch ran";

    ASSERT_TRUE(compute.dispatch_compute(1, 1, 1)) << ov::last_error();
    ov::compute_barrier();
    ASSERT_TRUE(buffer.readback(values.data(), bytes));
    EXPECT_EQ(values[count - 1], (count - 1) * 3 + 1);
}

// Storage-buffer bindings and image units past the back end's last are
// refused with a message naming its range; binding 0 still works.
inline void expect_bindings_past_the_last_refused(const ov::Shader& compute) {
    ov::StorageBuffer buffer(16);
    BitmapPtr image(ov::create_render_target(4, 4));
    ASSERT_TRUE(image);
    for (const std::uint32_t binding : {1000u, std::numeric_limits<std::uint32_t>::max()}) {
        ov::clear_error();
        EXPECT_FALSE(buffer.bind(binding)) << binding;
        EXPECT_NE(ov::last_error().find("bindings run from 0 to"), std::string::npos) << ov::last_error();
        ov::clear_error();
        EXPECT_FALSE(compute.set_storage_texture(binding, image.get())) << binding;
        EXPECT_NE(ov::last_error().find("bindings run from 0 to"), std::string::npos) << ov::last_error();
    }
    ov::clear_error();
    EXPECT_TRUE(buffer.bind(0)) << ov::last_error();
    EXPECT_TRUE(compute.set_storage_texture(0, image.get())) << ov::last_error();
}

// An upload at an offset changes only its own bytes of the buffer.
inline void expect_partial_upload_keeps_the_rest() {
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
    ASSERT_TRUE(buffer.readback(back.data(), size, 0)) << "the store kept its full size";
    EXPECT_EQ(back, whole);
}

} // namespace fx_test
