#pragma once
// A check of an Ogg file's Vorbis and Opus streams, made before the mixer
// decodes it: the mixer decodes a whole file into memory, and both codecs
// spend a byte or two on a packet of silence, so 37 KB of Opus or 100 KB of
// Vorbis decode past the size limit every other sound file is held to, and a
// few megabytes to gigabytes. A stream's packets bound what it decodes to: a
// Vorbis packet gives at most half its long block of frames, an Opus packet
// the frames its first bytes name. Pages are found as the Ogg library finds
// them, a page whose checksum fails being passed over a byte at a time. A
// chained file whose first link is Vorbis must hold a Vorbis stream in every
// link: the mixer fails on it otherwise, and leaks. Pure function; any
// thread.

#include <cstdint>
#include <span>

namespace ov::audio_detail {

// True for bytes that are not an Ogg file (their own decoders judge them) and
// for one whose Vorbis and Opus streams keep to the rate and channel limits
// and, all together, to max_decoded_sample_bytes once converted, and whose
// chain of Vorbis links is unbroken; false with the reason in the last error
// otherwise.
bool ogg_header_acceptable(std::span<const std::uint8_t> bytes);

} // namespace ov::audio_detail
