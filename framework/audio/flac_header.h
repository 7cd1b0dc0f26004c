#pragma once
// A check of a FLAC file's metadata blocks, made before the mixer decodes it:
// the mixer's FLAC decoder makes a conversion stream for every STREAMINFO
// block it is handed and keeps only the last, so a second one leaks the
// first. Pure function; any thread.

#include <cstdint>
#include <span>

namespace ov::audio_detail {

// True for bytes that are not a FLAC file (their own decoders judge them)
// and for one with at most one STREAMINFO block; false with the reason in the
// last error otherwise.
bool flac_header_acceptable(std::span<const std::uint8_t> bytes);

} // namespace ov::audio_detail
