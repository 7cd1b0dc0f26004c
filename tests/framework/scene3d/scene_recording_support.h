#pragma once
// Fixtures of the 3D front-end tests: a display opened on the recording
// renderer with a 960 x 720 4-sample 3D surface, the draw records it was
// handed, and tolerant comparisons of glm values.

#include "core/display.h"
#include "core/error.h"
#include "recording_renderer.h"
#include "scene3d/draw_records.h"
#include "scene3d/mesh.h"
#include "scene3d/surface3d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace ov_test {

inline ::testing::AssertionResult near_vec(const glm::vec4& actual, const glm::vec4& expected,
                                           float tolerance = 1e-5f) {
    for (int i = 0; i < 4; ++i) {
        const float scale = std::max(1.0f, std::fabs(expected[i]));
        if (!(std::fabs(actual[i] - expected[i]) <= tolerance * scale)) {
            return ::testing::AssertionFailure()
                   << "component " << i << ": got (" << actual.x << ", " << actual.y << ", " << actual.z << ", "
                   << actual.w << ") expected (" << expected.x << ", " << expected.y << ", " << expected.z << ", "
                   << expected.w << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult near_mat(const glm::mat4& actual, const glm::mat4& expected,
                                           float tolerance = 1e-5f) {
    for (int column = 0; column < 4; ++column) {
        ::testing::AssertionResult result = near_vec(actual[column], expected[column], tolerance);
        if (!result) {
            return result << " in column " << column;
        }
    }
    return ::testing::AssertionSuccess();
}

// A recording display with one begun-ready surface and a cube mesh.
class SceneRecordingTest : public ::testing::Test {
protected:
    static constexpr int surface_w = 960;
    static constexpr int surface_h = 720;

    void SetUp() override {
        ASSERT_TRUE(ov::set_gfx_mode(1, surface_w, surface_h, 0, 0)) << ov::last_error();
        surface = ov::create_surface_3d(surface_w, surface_h, 4);
        ASSERT_NE(surface, nullptr) << ov::last_error();
        cube = ov::create_cube_mesh(1.0f, ov::Colour(255, 255, 255));
        ASSERT_NE(cube, nullptr) << ov::last_error();
        log().clear();
        ov::clear_error();
    }

    void TearDown() override {
        ov::end_surface_3d();
        ov::destroy_mesh(cube);
        ov::destroy_surface_3d(surface);
        ov::set_light_3d(ov::Light3D{});
        ov::set_local_lights_3d({});
        ov::shutdown();
    }

    ov::test::RecordingLog& log() { return *recording.log; }

    // The names of the calls recorded so far that are in `wanted`, in order.
    std::vector<std::string> calls_among(const std::vector<std::string>& wanted) const {
        return recording.log->names_among(wanted);
    }

    // The record of the last mesh draw, single or instanced.
    const ov::detail::MeshDrawParams* last_record(const std::string& call = "draw_mesh") const {
        const ov::test::RendererCall* drawn = recording.log->last(call);
        return drawn ? std::any_cast<ov::detail::MeshDrawParams>(&drawn->record) : nullptr;
    }

    ov::test::ScopedRecordingRenderer recording;
    ov::Surface3D* surface = nullptr;
    ov::Mesh* cube = nullptr;
};

} // namespace ov_test
