#pragma once
// Fixture of the text-drawing tests: a 960 x 720 display on the recording
// renderer, a DejaVu Sans Mono 12 font of the test's own, and readers of the
// recorded 2D submissions.

#include "font_test_support.h"
#include "recording_renderer.h"

#include "core/display.h"
#include "core/renderer.h"
#include "draw2d/bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ov_test {

// One textured quad of a triangle-list submission.
struct Quad {
    float left, top, right, bottom;
    float u0, v0, u1, v1;
};

// The quads of a submission of two triangles (TL, TR, BR, TL, BR, BL) each;
// fails the test when the vertices are not in that shape.
std::vector<Quad> quads_of(const ov::test::RendererCall& submit);

class TextDisplayTest : public ::testing::Test {
protected:
    static constexpr int screen_w = 960;
    static constexpr int screen_h = 720;

    void SetUp() override;
    void TearDown() override;

    ov::test::RecordingLog& log() { return *recording.log; }
    std::vector<const ov::test::RendererCall*> submits() const { return recording.log->named("submit_2d"); }
    // The names of the calls recorded so far that are in `wanted`, in order.
    std::vector<std::string> calls_among(const std::vector<std::string>& wanted) const;
    // Closes the display and opens it again on a new recording renderer.
    void reopen_display();

    ov::test::ScopedRecordingRenderer recording;
    TTF_Font* font = nullptr; // DejaVu Sans Mono 12
};

} // namespace ov_test
