#pragma once
// Fixtures shared by the effects tests: a display on the recording renderer
// (on a chosen back end), bitmaps freed at the end of a test, files in a
// scratch folder, and readers of the recorded calls.

#include "bitmap_ptr.h"
#include "core/display.h"
#include "core/error.h"
#include "draw2d/bitmap.h"
#include "recording_renderer.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fx_test {

using ov_test::BitmapPtr;

// Writes `text` to `name` inside the scratch folder; returns the full path.
inline std::string write_text(const ov_test::TempDir& dir, const std::string& name, const std::string& text) {
    const std::filesystem::path file = dir.path() / name;
    ov_test::write_bytes(file, ov_test::Bytes(text.begin(), text.end()));
    return file.string();
}

// A display of `width` x `height` on the recording renderer, for `backend`;
// the log is empty and the last error clear when a test starts.
class RecordingFx : public ::testing::Test {
protected:
    void open(int width, int height, ov::GraphicsBackend backend = ov::GraphicsBackend::OpenGL) {
        ASSERT_TRUE(ov::set_graphics_backend(backend)) << ov::last_error();
        ASSERT_TRUE(ov::set_gfx_mode(1, width, height, 0, 0)) << ov::last_error();
        log().clear();
        ov::clear_error();
    }
    void TearDown() override {
        ov::display_shutdown();
        ov::set_graphics_backend(ov::GraphicsBackend::OpenGL);
    }

    ov::test::RecordingLog& log() { return *recording.log; }
    // The names of the recorded calls that are in `wanted`, in order.
    std::vector<std::string> calls_among(const std::vector<std::string>& wanted) const {
        return recording.log->names_among(wanted);
    }

    ov::test::ScopedRecordingRenderer recording;
};

} // namespace fx_test
