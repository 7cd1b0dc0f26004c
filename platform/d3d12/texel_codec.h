#pragma once
// Texel encodings the queue writes and reads when it clears and resolves:
// a clear colour or depth as the bytes of one texel, and the average of a
// texel's samples.

#include "d3d12_platform.h"

#include <array>
#include <vector>

namespace ov::detail::d3d12_platform {

// The texel bytes of `colour` in `format`; empty when the layer cannot clear
// that format.
std::vector<unsigned char> encode_colour(DXGI_FORMAT format, const std::array<float, 4>& colour);
// The texel bytes of a depth (and stencil) clear; `existing` is the current
// texel, kept where the flags leave a part unchanged. Empty when unsupported.
std::vector<unsigned char> encode_depth(DXGI_FORMAT format, D3D12_CLEAR_FLAGS flags, float depth, UINT8 stencil,
                                        const unsigned char* existing);
// Writes into `out` (one texel) the average of `samples` texels stored one
// after another at `in`; false when the format cannot be resolved.
bool average_samples(DXGI_FORMAT format, const unsigned char* in, UINT samples, unsigned char* out);

} // namespace ov::detail::d3d12_platform
