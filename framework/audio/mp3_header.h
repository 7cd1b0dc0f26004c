#pragma once
// A check of an MP3 file's frames, made before the mixer decodes it: the
// mixer decodes a whole file into memory, and a 72-byte frame of silence at
// 8 kHz decodes to 576 frames, so 1.4 MB decode to 276 MB. The frames are
// found as the decoder finds them: after an ID3 tag, at each frame header,
// stepping over the frame its header sizes. Pure function; any thread.

#include <cstdint>
#include <span>

namespace ov::audio_detail {

// True for bytes the mixer does not take for MP3 (their own decoders judge
// them) and for an MP3 file whose frames take no more than
// max_decoded_sample_bytes once converted; false with the reason in the last
// error otherwise.
bool mp3_header_acceptable(std::span<const std::uint8_t> bytes);

} // namespace ov::audio_detail
