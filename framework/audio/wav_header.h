#pragma once
// Checks of a RIFF WAVE file's header against the bytes really present and a
// size limit, made before the mixer decodes and converts it: a header may
// claim gigabytes of data or a rate of 1 Hz that the conversion to the
// device's rate would blow up a thousandfold. Pure function; any thread.

#include <cstdint>
#include <span>

namespace ov::audio_detail {

inline constexpr std::uint32_t min_wav_rate_hz = 1000;
inline constexpr std::uint32_t max_wav_rate_hz = 384000;
inline constexpr std::uint32_t max_wav_channels = 8;
// A sample converted to the device's format may take at most this many
// bytes: about 23 minutes of 48 kHz stereo.
inline constexpr std::uint64_t max_decoded_sample_bytes = 256ull << 20;

// True for bytes that are not a WAVE file (their own decoders judge them) and
// for a WAVE file, with or without its RIFF header, whose header passes;
// false with the reason in the last error otherwise.
bool wav_header_acceptable(std::span<const std::uint8_t> bytes);

} // namespace ov::audio_detail
