#pragma once
// The glow post-effect. apply() takes a bitmap that lives on the GPU (a 3D
// surface's picture, say), extracts its bright parts into a smaller render
// target, blurs them with four rounds of a separable blur between two such
// targets, and draws the source with its glow onto whatever is being drawn
// into. The two targets persist between frames and are remade only when the
// downsampled size changes. Main thread only.
//
//     ov::Bloom bloom;
//     if (!bloom.initialise()) report(bloom.error());
//     ...each frame, after the 3D surface has ended:
//     bloom.apply(ov::surface_3d_bitmap(surface), 0, 0, 0, 0);

#include "scene3d/graphics_fx.h"

#include <string>

namespace ov {

namespace detail {
struct BloomStages;
}

class Bloom {
public:
    Bloom() = default;
    ~Bloom();
    Bloom(Bloom&& other) noexcept;
    Bloom& operator=(Bloom&& other) noexcept;
    Bloom(const Bloom&) = delete;
    Bloom& operator=(const Bloom&) = delete;

    // Loads the three programs from the framework's GLSL files; true at once
    // when they are already loaded. On failure error() tells why.
    bool initialise();
    // Releases the programs and targets; the parameters stay.
    void shutdown();
    bool is_valid() const;
    // Why the last initialise failed: the file it could not read (named by
    // its path), else the text of the first program not loaded (bright pass,
    // blur, composite), else the composite's.
    const std::string& error() const;

    // Brightness above which colours glow, clamped to 0..1 (default 0.7).
    void set_threshold(float threshold);
    // Strength of the glow, at least 0 (default 0.9).
    void set_intensity(float intensity);
    // Blur radius, at least 0 (default 1.5).
    void set_radius(float radius);
    // Divisor from the drawn size to the targets' size, at least 1 (default 2).
    void set_downsample(int downsample);
    float threshold() const { return threshold_; }
    float intensity() const { return intensity_; }
    float radius() const { return radius_; }
    int downsample() const { return downsample_; }

    // Draws the source with its glow over (x, y, width, height) of the
    // current drawing target; a width or height of 0 or less takes the
    // drawing size's. Draws nothing for a null source, before initialise, or
    // when the source or the targets cannot be made ready.
    void apply(Bitmap* source, int x, int y, int width, int height) const;

private:
    friend struct detail::BloomStages;

    // Both targets exist at exactly width x height, remade when the first one
    // differs; false when either cannot be made.
    bool ensure_targets(int width, int height) const;
    void destroy_targets() const;
    // Loads one pass from its fragment file; a failure with the file unread
    // names the file in unreadable_.
    bool load_pass(Shader& pass, const std::string& vertex, const char* file, const char* name);

    Shader bright_;
    Shader blur_;
    Shader composite_;
    std::string unreadable_; // why the last initialise failed when a file could not be read
    float threshold_ = 0.7f;
    float intensity_ = 0.9f;
    float radius_ = 1.5f;
    int downsample_ = 2;
    // Cached by the const apply(): the bright-pass output, blur ping-pong and glow.
    mutable Bitmap* first_ = nullptr;
    mutable Bitmap* second_ = nullptr;
};

} // namespace ov
