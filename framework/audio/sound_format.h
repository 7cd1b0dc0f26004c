#pragma once
// Limits on the PCM a sound file's header declares, shared by the WAVE and
// AIFF header checks made before the mixer decodes a file: a header may claim
// a rate of 1 Hz that the conversion to the device's rate would blow up a
// thousandfold, or hours of sound. Pure functions; any thread.

#include <cstdint>
#include <cstring>
#include <string>

namespace ov::audio_detail {

inline constexpr std::uint32_t min_sound_rate_hz = 1000;
inline constexpr std::uint32_t max_sound_rate_hz = 384000;
inline constexpr std::uint32_t max_sound_channels = 8;
// A sample converted to the device's format may take at most this many
// bytes: about 23 minutes of 48 kHz stereo.
inline constexpr std::uint64_t max_decoded_sample_bytes = 256ull << 20;

struct PcmFormat {
    std::uint32_t channels = 0;
    std::uint32_t rate_hz = 0;
    std::uint32_t bits_per_sample = 0;
};

// Whether the four bytes at `p` are the chunk tag `tag` ("data", "COMM").
inline bool chunk_tag_is(const std::uint8_t* p, const char* tag) {
    return std::memcmp(p, tag, 4) == 0;
}

// False, with "<kind> sample rate of ..." (kind "WAV", "AIFF", ...) in the
// last error, for a rate, channel count or sample size out of bounds.
bool pcm_format_acceptable(const PcmFormat& format, const std::string& kind);

// The size of `frames` frames of the format once converted to the device's,
// rounded up. The rate must be checked first (pcm_format_acceptable); with
// `frames` below 2^47 nothing overflows 64 bits.
std::uint64_t decoded_bytes(const PcmFormat& format, std::uint64_t frames);

// False, with the reason in the last error, when `frames` frames of the
// format would take more than max_decoded_sample_bytes once converted.
bool decoded_size_acceptable(const PcmFormat& format, std::uint64_t frames, const std::string& kind);
// The same for a size already converted, such as the sum of several streams'.
bool decoded_bytes_acceptable(std::uint64_t bytes, const std::string& kind);

} // namespace ov::audio_detail
