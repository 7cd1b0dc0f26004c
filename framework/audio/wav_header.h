#pragma once
// Checks of a RIFF WAVE file's header against the bytes really present and
// the limits of sound_format.h, made before the mixer decodes and converts
// it: a header may claim gigabytes of data. Pure function; any thread.

#include <cstdint>
#include <span>

namespace ov::audio_detail {

// True for bytes that are not a WAVE file (their own decoders judge them) and
// for a WAVE file, with or without its RIFF header, whose header passes;
// false with the reason in the last error otherwise.
bool wav_header_acceptable(std::span<const std::uint8_t> bytes);

} // namespace ov::audio_detail
