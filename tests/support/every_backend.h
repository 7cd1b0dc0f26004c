#pragma once
// Tests run through the display on each back end in turn: the parameter
// values and the names they show under in the test list. Register such tests
// with ov_add_test VULKAN_VALIDATION and the labels of all three back ends.

#include "core/display.h"

#include <gtest/gtest.h>

#include <string>

namespace ov_test {

inline auto every_backend() {
    return ::testing::Values(ov::GraphicsBackend::OpenGL, ov::GraphicsBackend::Vulkan, ov::GraphicsBackend::D3D12);
}

inline std::string backend_test_name(const ::testing::TestParamInfo<ov::GraphicsBackend>& info) {
    switch (info.param) {
    case ov::GraphicsBackend::OpenGL:
        return "OpenGL";
    case ov::GraphicsBackend::Vulkan:
        return "Vulkan";
    case ov::GraphicsBackend::D3D12:
        return "D3D12";
    }
    return "Unknown";
}

// A display of the given size opened on the test's back end; closed after
// each test.
class EveryBackendTest : public ::testing::TestWithParam<ov::GraphicsBackend> {
protected:
    bool open(int width, int height) {
        return ov::set_graphics_backend(GetParam()) && ov::set_gfx_mode(1, width, height, 0, 0);
    }
    void TearDown() override { ov::display_shutdown(); }
};

} // namespace ov_test
