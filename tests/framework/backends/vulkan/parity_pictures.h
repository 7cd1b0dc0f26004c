#pragma once
// What the back-end parity tests compare: pictures read back as RGBA rows top
// down, and the two rules they are held to. Single-sample pictures agree
// within level_tolerance per channel on all but outlier_share of the pixels.
// Multisampled edges cover one or two samples more or less on either back
// end (the flipped viewport mirrors the sample pattern against the scene), so
// multisampled pictures are compared after a 3 x 3 box blur: no channel may
// then differ by more than multisample_edge_tolerance, and on average by no
// more than multisample_mean_tolerance.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace ov::test {

constexpr int level_tolerance = 2;
constexpr double outlier_share = 0.001;
constexpr int multisample_edge_tolerance = 64;
constexpr double multisample_mean_tolerance = 2.0;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// Compares the first `channels` of each pixel: 3 for colour alone, 4 with alpha.
inline int largest_difference(const std::uint8_t* a, const std::uint8_t* b, int channels) {
    int largest = 0;
    for (int c = 0; c < channels; ++c) largest = std::max(largest, std::abs(a[c] - b[c]));
    return largest;
}

inline int pixels_beyond_tolerance(const Picture& a, const Picture& b, int channels) {
    int count = 0;
    for (std::size_t i = 0; i + 4 <= a.rgba.size(); i += 4) {
        if (largest_difference(&a.rgba[i], &b.rgba[i], channels) > level_tolerance) ++count;
    }
    return count;
}

inline Picture box_blurred(const Picture& p) {
    Picture out = p;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                int n = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int sx = x + dx;
                        const int sy = y + dy;
                        if (sx < 0 || sy < 0 || sx >= p.width || sy >= p.height) continue;
                        sum += p.rgba[(static_cast<std::size_t>(sy) * p.width + sx) * 4 + c];
                        ++n;
                    }
                }
                out.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4 + c] =
                    static_cast<std::uint8_t>((sum + n / 2) / n);
            }
        }
    }
    return out;
}

// The largest and the mean difference of two multisampled pictures, each
// blurred first, over every channel.
struct MultisampleDifference {
    int largest = 0;
    double mean = 0.0;
};

inline MultisampleDifference multisample_difference(const Picture& a, const Picture& b) {
    const Picture blurred_a = box_blurred(a);
    const Picture blurred_b = box_blurred(b);
    MultisampleDifference d;
    double total = 0.0;
    for (std::size_t i = 0; i < blurred_a.rgba.size() && i < blurred_b.rgba.size(); ++i) {
        const int diff = std::abs(blurred_a.rgba[i] - blurred_b.rgba[i]);
        d.largest = std::max(d.largest, diff);
        total += diff;
    }
    if (!blurred_a.rgba.empty()) d.mean = total / static_cast<double>(blurred_a.rgba.size());
    return d;
}

} // namespace ov::test
