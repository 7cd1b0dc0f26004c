#pragma once
// A real renderer of one back end on a hidden Xvfb window for each test, plus
// small helpers for submitting quads and reading pixels back. Each back end's
// fixture derives from RendererTest and names its renderer.

#include "core/renderer.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ov::test {

using Rgba = std::array<int, 4>;

inline detail::Vertex2D vertex(float x, float y, float u, float v, const std::array<float, 4>& colour) {
    return {x, y, u, v, colour[0], colour[1], colour[2], colour[3]};
}

// The four corners of an axis-aligned rectangle as a triangle fan, texture
// coordinates spanning the whole texture.
inline std::array<detail::Vertex2D, 4> quad(float x0, float y0, float x1, float y1,
                                            const std::array<float, 4>& colour = {1, 1, 1, 1}) {
    return {vertex(x0, y0, 0, 0, colour), vertex(x1, y0, 1, 0, colour), vertex(x1, y1, 1, 1, colour),
            vertex(x0, y1, 0, 1, colour)};
}

// An 8 x 4 texture transparent black but for the texels (2, 1) and (5, 2).
inline std::vector<std::uint8_t> two_texels() {
    std::vector<std::uint8_t> rgba(8 * 4 * 4, 0);
    for (const auto& [x, y] : {std::pair{2, 1}, std::pair{5, 2}}) {
        const std::size_t at = (static_cast<std::size_t>(y) * 8 + x) * 4;
        for (std::size_t c = 0; c < 4; ++c) rgba[at + c] = 255;
    }
    return rgba;
}

// RGBA8 pixels of a width x height image, rows top down.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;

    Rgba at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
        return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
    }
};

// Within `tolerance` on every channel (blending may round either way).
inline ::testing::AssertionResult near_rgba(const Rgba& actual, const Rgba& expected, int tolerance = 1) {
    for (int c = 0; c < 4; ++c) {
        if (std::abs(actual[c] - expected[c]) > tolerance) {
            return ::testing::AssertionFailure()
                   << "got (" << actual[0] << "," << actual[1] << "," << actual[2] << "," << actual[3] << ") expected ("
                   << expected[0] << "," << expected[1] << "," << expected[2] << "," << expected[3] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

class RendererTest : public ::testing::Test {
protected:
    // A new renderer of the back end under test (no device work yet).
    virtual std::unique_ptr<detail::Renderer> make_renderer() = 0;

    static constexpr int window_width = 64;
    static constexpr int window_height = 48;

    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        renderer = make_renderer();
        renderer->configure_window();
        window = SDL_CreateWindow("orvane renderer test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                  window_width, window_height, renderer->window_flags() | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        std::string error;
        ASSERT_TRUE(renderer->initialise(window, error)) << error;
        ASSERT_TRUE(renderer->resize(window_width, window_height, error)) << error;
    }

    void TearDown() override {
        if (renderer) renderer->shutdown();
        renderer.reset();
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    Image read_target(std::uint32_t target, int width, int height) {
        Image image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
        EXPECT_TRUE(renderer->download_render_target(target, width, height, image.bytes.data()));
        return image;
    }

    Image read_texture(std::uint32_t texture, int width, int height) {
        Image image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
        EXPECT_TRUE(renderer->download_texture(texture, width, height, image.bytes.data()));
        return image;
    }

    void submit_quad(const std::array<detail::Vertex2D, 4>& corners, std::uint32_t texture = 0) {
        renderer->submit_2d(detail::PrimitiveType::TriangleFan, corners.data(), 4, texture);
    }

    // The quad as two triangles written into room in the batch itself, as
    // sprite batches write theirs; false when the renderer gives no room.
    bool append_quad(const std::array<detail::Vertex2D, 4>& corners, std::uint32_t texture = 0) {
        detail::Vertex2D* room = renderer->append_2d_triangles(6, texture);
        if (room == nullptr) return false;
        constexpr std::array<std::size_t, 6> fan_order = {0, 1, 2, 0, 2, 3};
        for (const std::size_t corner : fan_order) *room++ = corners[corner];
        return true;
    }

    // A render target of the given size, bound and cleared, with a 2D
    // projection of the same size.
    struct Target {
        std::uint32_t texture = 0;
        std::uint32_t id = 0;
    };
    Target begin_cleared_target(int width, int height, const std::array<float, 4>& colour) {
        Target target;
        std::string error;
        EXPECT_TRUE(renderer->create_render_target(width, height, target.texture, target.id));
        EXPECT_TRUE(renderer->begin_render_target(target.id, width, height, error));
        EXPECT_TRUE(renderer->clear_frame(colour[0], colour[1], colour[2], colour[3]));
        EXPECT_TRUE(renderer->begin_2d(width, height));
        return target;
    }

    void end_target() {
        std::string error;
        EXPECT_TRUE(renderer->end_render_target(error));
    }

    // An RGBA8 texture holding the given pixels (rows top down).
    std::uint32_t make_texture(int width, int height, const std::vector<std::uint8_t>& rgba,
                               detail::TextureFilter filter = detail::TextureFilter::Nearest) {
        detail::TextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.filter = filter;
        std::uint32_t id = 0;
        EXPECT_TRUE(renderer->create_texture(desc, id));
        EXPECT_TRUE(renderer->upload_texture(id, width, height, rgba.data()));
        return id;
    }

    std::unique_ptr<detail::Renderer> renderer;
    SDL_Window* window = nullptr;
};

} // namespace ov::test
