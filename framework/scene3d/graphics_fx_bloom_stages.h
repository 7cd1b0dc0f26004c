#pragma once
// The three stages of ov::Bloom::apply, callable one by one so that each can
// be timed on its own. apply() is prepare, bright_pass, blur_rounds and
// composite in that order, then ov::Shader::stop(). Main thread only.

#include "scene3d/graphics_fx_bloom.h"

namespace ov::detail {

// One apply, resolved: where it draws and with which effective parameters.
struct BloomFrame {
    Bitmap* source = nullptr;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int target_width = 0;
    int target_height = 0;
    float radius = 0.0f;    // as the blur program gets it
    float intensity = 0.0f; // as the composite program gets it
    // On OpenGL, whose targets render bottom-up, the bright pass flips, so
    // the glow keeps the source texture's row order whatever the source is.
    bool flip_into_target = false;
    bool flip_source = false; // the source texture's rows are bottom-up
};

struct BloomStages {
    // Checks the effect and the source, resolves the rectangle and makes the
    // targets ready; false when apply draws nothing.
    static bool prepare(const Bloom& bloom, Bitmap* source, int x, int y, int width, int height, BloomFrame& frame);
    // The bright parts of the source into the first target.
    static bool bright_pass(const Bloom& bloom, const BloomFrame& frame);
    // Four rounds of a horizontal pass into the second target and a vertical
    // one back into the first.
    static bool blur_rounds(const Bloom& bloom, const BloomFrame& frame);
    // The source and the glow onto the current drawing target.
    static void composite(const Bloom& bloom, const BloomFrame& frame);
};

} // namespace ov::detail
