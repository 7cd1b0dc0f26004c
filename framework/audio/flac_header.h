#pragma once
// A check of a FLAC file's metadata blocks and frames, made before the mixer
// decodes it: the mixer's FLAC decoder makes a conversion stream once it has
// read the STREAMINFO block and leaks it when the metadata after it fails (a
// second STREAMINFO, a block running past the end); and the mixer decodes a
// whole file into memory, where a frame of 65536 samples of silence takes 16
// bytes, so 3.4 KB decode to 314 MB. Pure function; any thread.

#include <cstdint>
#include <span>

namespace ov::audio_detail {

// True for bytes that are not a FLAC file (their own decoders judge them)
// and for one whose metadata is one STREAMINFO block first and blocks that
// fit in the file up to the last, and whose frames' block sizes add up to no
// more than max_decoded_sample_bytes once converted; false with the reason
// in the last error otherwise.
bool flac_header_acceptable(std::span<const std::uint8_t> bytes);

} // namespace ov::audio_detail
