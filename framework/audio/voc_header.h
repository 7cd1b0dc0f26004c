#pragma once
// A check of a Creative Voice (VOC) file's blocks, made before the mixer
// decodes it. The mixer's VOC decoder walks the blocks with no regard for the
// bytes present: a block cut short fails the load without a message and,
// past the first sound block, without freeing what it read; a block that
// changes the rate or the sample kind does the same with a message; a
// silence block after a rate code of 256 divides by zero; a block with
// samples after one without (or after the terminator) is written past the
// decoder's buffer; a sound block shorter than its own fields asks for 4 GB;
// and each 7-byte silence block
// adds up to 65,535 bytes, grown one reallocation at a time, so 35 KB of
// them take minutes and 300 MB. This check walks the blocks as the mixer
// does and refuses all of those. Pure function; any thread.

#include <cstdint>
#include <span>

namespace ov::audio_detail {

// True for bytes that are not a VOC file (their own decoders judge them) and
// for one whose blocks the mixer decodes whole within the rate, channel and
// size limits of sound_format.h; false with the reason in the last error
// otherwise.
bool voc_header_acceptable(std::span<const std::uint8_t> bytes);

} // namespace ov::audio_detail
