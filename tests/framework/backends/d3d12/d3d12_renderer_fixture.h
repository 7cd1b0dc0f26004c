#pragma once
// A Direct3D 12 renderer on the CPU device layer with a hidden Xvfb window for
// each test, helpers that read what the layer holds,
// and the rules every test ends with: no barrier mismatch or other
// validation message in the layer's log, and no API object left alive.

#include "backends/d3d12/d3d12_renderer.h"
#include "backends/d3d12/d3d12_renderer_object.h"
#include "platform/d3d12/layer_diagnostics.h"
#include "core/display.h"
#include "core/error.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ov::test {

using D3D12Probe = detail::D3D12RendererProbe;

inline constexpr std::uint64_t rgba_bytes = 4;

// Solid RGBA8 pixels, or a pattern that differs in every byte.
inline std::vector<std::uint8_t> patterned_pixels(int width, int height, std::uint8_t seed = 0) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * rgba_bytes);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<std::uint8_t>(i * 7 + seed);
    }
    return pixels;
}

// Counts the API objects alive before a renderer is made, keeps the layer's
// captures on, keeps its device and that device's debug log alive past the
// renderer's shutdown, and then fails the running test for every message in
// the log (a barrier whose state-before disagreed with the tracked state among
// them) and for every API object the renderer left alive.
class LayerWatch {
public:
    void begin() {
        live_before = detail::d3d12_platform::live_object_count();
        detail::d3d12_platform::keep_captures(true);
    }

    void keep_device(ID3D12Device* watched) {
        device = watched;
        if (device != nullptr) device->AddRef();
    }

    void expect_clean_end() {
        if (device != nullptr) {
            for (const detail::d3d12_platform::ValidationMessage& message :
                 detail::d3d12_platform::validation_messages(device)) {
                ADD_FAILURE() << "layer message: " << message.text;
            }
            detail::d3d12_platform::clear_device_log(device);
            device->Release();
            device = nullptr;
        }
        detail::d3d12_platform::keep_captures(false);
        EXPECT_EQ(detail::d3d12_platform::live_object_count(), live_before) << "API objects left alive";
    }

private:
    ID3D12Device* device = nullptr;
    std::size_t live_before = 0;
};

class D3D12RendererTest : public ::testing::Test {
protected:
    static constexpr int window_width = 64;
    static constexpr int window_height = 48;

    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        layer.begin();
        renderer = detail::create_d3d12_renderer();
        ASSERT_NE(renderer, nullptr);
        renderer->configure_window();
        window = SDL_CreateWindow("orvane d3d12 test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, window_width,
                                  window_height, renderer->window_flags() | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        std::string error;
        ASSERT_TRUE(renderer->initialise(window, error)) << error;
        layer.keep_device(context().device);
        ASSERT_TRUE(renderer->resize(window_width, window_height, error)) << error;
    }

    void TearDown() override {
        if (renderer) renderer->shutdown();
        renderer.reset();
        layer.expect_clean_end();
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    detail::D3D12Context& context() { return D3D12Probe::context(*renderer); }

    // Objects waiting for the next present.
    std::size_t retired_count() {
        const detail::D3D12DeviceObjects& device = D3D12Probe::device_objects(*renderer);
        return device.retired_objects.size() + device.retired_textures.size();
    }

    void open_frame() {
        std::string error;
        ASSERT_TRUE(renderer->begin_frame(error)) << error;
    }

    std::uint32_t make_texture(int width, int height, bool mipmaps = false,
                               detail::TextureFilter filter = detail::TextureFilter::Nearest, float anisotropy = 1.0f) {
        detail::TextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.filter = filter;
        desc.anisotropy = anisotropy;
        desc.mipmaps = mipmaps;
        std::uint32_t id = 0;
        EXPECT_TRUE(renderer->create_texture(desc, id));
        return id;
    }

    std::vector<std::uint8_t> download_texture(std::uint32_t id, int width, int height) {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * rgba_bytes);
        EXPECT_TRUE(renderer->download_texture(id, width, height, out.data()));
        return out;
    }

    std::vector<std::uint8_t> download_target(std::uint32_t target, int width, int height) {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * rgba_bytes);
        EXPECT_TRUE(renderer->download_render_target(target, width, height, out.data()));
        return out;
    }

    // The bytes of one subresource of a texture as the layer stores them:
    // rows of texels (or BC blocks) without padding, top row first.
    std::vector<std::uint8_t> read_subresource(std::uint32_t texture, std::uint32_t subresource) {
        return detail::d3d12_platform::subresource_bytes(
            D3D12Probe::textures(*renderer).table.at(texture).resource.Get(), subresource);
    }

    std::unique_ptr<detail::Renderer> renderer;
    SDL_Window* window = nullptr;
    LayerWatch layer;
};

// The framework's display opened on the Direct3D 12 back end, for tests that
// go through the public interface.
template <int Width, int Height>
class D3D12DisplayTest : public ::testing::Test {
protected:
    static constexpr int screen_w = Width;
    static constexpr int screen_h = Height;

    void SetUp() override {
        layer.begin();
        ASSERT_TRUE(ov::set_graphics_backend(ov::GraphicsBackend::D3D12));
        ASSERT_TRUE(ov::set_gfx_mode(1, screen_w, screen_h, 0, 0)) << ov::last_error();
        layer.keep_device(D3D12Probe::context(*detail::active_renderer()).device);
    }
    void TearDown() override {
        ov::display_shutdown();
        ov::set_graphics_backend(ov::GraphicsBackend::OpenGL);
        layer.expect_clean_end();
    }

    LayerWatch layer;
};

} // namespace ov::test
