#pragma once
// Shared fixture of the display tests: a recording renderer behind
// create_renderer, a clear last error and OpenGL selected at the start.

#include "core/display.h"
#include "core/error.h"
#include "recording_renderer.h"

#include <gtest/gtest.h>

namespace ov::test {

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        display_shutdown();
        ASSERT_TRUE(set_graphics_backend(GraphicsBackend::OpenGL));
        clear_error();
    }

    // Opens a plain window display and forgets the calls that made it.
    void open(int w = 640, int h = 480, int logical_w = 0, int logical_h = 0) {
        ASSERT_TRUE(set_gfx_mode(1, w, h, logical_w, logical_h)) << last_error();
        recorder->clear();
    }

    ScopedRecordingRenderer recorder;
};

} // namespace ov::test
