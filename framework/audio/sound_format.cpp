#include "audio/sound_format.h"

#include "audio/audio_backend.h"
#include "core/error.h"

namespace ov::audio_detail {
namespace {

constexpr std::uint64_t mixer_frame_bytes = mixer_channels * 2; // signed 16-bit

} // namespace

std::uint64_t decoded_bytes(const PcmFormat& format, std::uint64_t frames) {
    const std::uint64_t device_frames = (frames * mixer_rate_hz + format.rate_hz - 1) / format.rate_hz;
    return device_frames * mixer_frame_bytes;
}

bool pcm_format_acceptable(const PcmFormat& format, const std::string& kind) {
    using std::to_string;
    if (format.rate_hz < min_sound_rate_hz || format.rate_hz > max_sound_rate_hz) {
        return detail::fail(kind + " sample rate of " + to_string(format.rate_hz) + " Hz is outside " +
                            to_string(min_sound_rate_hz) + " to " + to_string(max_sound_rate_hz) + " Hz");
    }
    if (format.channels == 0 || format.channels > max_sound_channels) {
        return detail::fail(kind + " channel count of " + to_string(format.channels) + " is outside 1 to " +
                            to_string(max_sound_channels));
    }
    if (format.bits_per_sample == 0) {
        return detail::fail(kind + " format declares 0 bits per sample");
    }
    return true;
}

bool decoded_size_acceptable(const PcmFormat& format, std::uint64_t frames, const std::string& kind) {
    return decoded_bytes_acceptable(decoded_bytes(format, frames), kind);
}

bool decoded_bytes_acceptable(std::uint64_t bytes, const std::string& kind) {
    if (bytes > max_decoded_sample_bytes) {
        return detail::fail(kind + " sound would take " + std::to_string(bytes) +
                            " bytes once converted; the limit is " + std::to_string(max_decoded_sample_bytes));
    }
    return true;
}

} // namespace ov::audio_detail
