/*
 * Converts between float values and the stored bytes of a texel, for clears and multisample
 * resolves. The encoders build one texel as a byte vector and leave it empty for a format they do
 * not handle, while the averaging function writes into the caller's memory and returns false
 * instead. Callers therefore have to test the result before using the bytes.
 */
#include "texel_codec.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ov::detail::d3d12_platform {

namespace {

// Rounds to the nearest step, halves upwards: 0.5 gives 127.5 and so 128.
unsigned char unorm8(float value) {
    if (!(value > 0.0f)) return 0; // also NaN
    if (value >= 1.0f) return 255;
    return static_cast<unsigned char>(std::lround(value * 255.0f));
}

bool is_rgba8(DXGI_FORMAT format) {
    return format == DXGI_FORMAT_R8G8B8A8_UNORM || format == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB ||
           format == DXGI_FORMAT_R8G8B8A8_TYPELESS;
}

bool is_bgra8(DXGI_FORMAT format) {
    return format == DXGI_FORMAT_B8G8R8A8_UNORM || format == DXGI_FORMAT_B8G8R8A8_UNORM_SRGB ||
           format == DXGI_FORMAT_B8G8R8A8_TYPELESS;
}

// Copied by memcpy because the end of a byte vector need not be aligned for T.
template <typename T>
void put(std::vector<unsigned char>& out, T value) {
    const auto at = out.size();
    out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &value, sizeof(T));
}

} // namespace

std::vector<unsigned char> encode_colour(DXGI_FORMAT format, const std::array<float, 4>& colour) {
    std::vector<unsigned char> out;
    if (is_rgba8(format)) {
        for (float c : colour) out.push_back(unorm8(c));
    } else if (is_bgra8(format)) {
        // Blue comes first in memory: the colour {1, 0.5, 0, 1} becomes the bytes 0, 128, 255,
        // 255.
        out = {unorm8(colour[2]), unorm8(colour[1]), unorm8(colour[0]), unorm8(colour[3])};
    } else if (format == DXGI_FORMAT_R32G32B32A32_FLOAT) {
        for (float c : colour) put(out, c);
    } else if (format == DXGI_FORMAT_R32_FLOAT) {
        put(out, colour[0]);
    }
    return out;
}

// For both supported formats `existing` must point at 4 readable bytes, even when everything is
// overwritten. D32 has no stencil part, so a stencil flag has no effect on it.
std::vector<unsigned char> encode_depth(DXGI_FORMAT format, D3D12_CLEAR_FLAGS flags, float depth, UINT8 stencil,
                                        const unsigned char* existing) {
    std::vector<unsigned char> out;
    const bool clear_depth = (flags & D3D12_CLEAR_FLAG_DEPTH) != 0;
    if (format == DXGI_FORMAT_D32_FLOAT) {
        out.assign(existing, existing + 4);
        if (clear_depth) std::memcpy(out.data(), &depth, 4);
    } else if (format == DXGI_FORMAT_D24_UNORM_S8_UINT) {
        std::uint32_t texel = 0;
        std::memcpy(&texel, existing, 4);
        if (clear_depth) {
            // Depth is the low 24 bits, whose largest value is 16777215, and stencil the top 8.
            // The clamp keeps a depth above 1 from spilling into the stencil bits. A depth of 0.5
            // scales to 8388607.5, which rounds to 8388608.
            const double scaled = std::clamp(static_cast<double>(depth), 0.0, 1.0) * 16777215.0;
            texel = (texel & 0xFF000000u) | static_cast<std::uint32_t>(std::lround(scaled));
        }
        if ((flags & D3D12_CLEAR_FLAG_STENCIL) != 0) texel = (texel & 0x00FFFFFFu) | (std::uint32_t{stencil} << 24);
        put(out, texel);
    }
    return out;
}

bool average_samples(DXGI_FORMAT format, const unsigned char* in, UINT samples, unsigned char* out) {
    if (samples == 0) return false;
    if (is_rgba8(format) || is_bgra8(format)) {
        for (int channel = 0; channel < 4; ++channel) {
            unsigned sum = 0;
            for (UINT s = 0; s < samples; ++s) sum += in[s * 4 + channel];
            // Adding half the count before dividing rounds to nearest: a sum of 10 over 4 samples
            // gives (10 + 2) / 4 = 3, where plain division would give 2.
            out[channel] = static_cast<unsigned char>((sum + samples / 2) / samples);
        }
        return true;
    }
    if (format == DXGI_FORMAT_R32G32B32A32_FLOAT || format == DXGI_FORMAT_R32_FLOAT) {
        const int channels = format == DXGI_FORMAT_R32_FLOAT ? 1 : 4;
        for (int channel = 0; channel < channels; ++channel) {
            float sum = 0.0f;
            for (UINT s = 0; s < samples; ++s) {
                float value = 0.0f;
                // Samples are whole texels in a row: with 4 channels, channel 2 of sample 1 starts
                // at byte (1 * 4 + 2) * 4 = 24.
                std::memcpy(&value, in + (s * channels + channel) * 4, 4);
                sum += value;
            }
            const float mean = sum / static_cast<float>(samples);
            std::memcpy(out + channel * 4, &mean, 4);
        }
        return true;
    }
    return false;
}

} // namespace ov::detail::d3d12_platform
