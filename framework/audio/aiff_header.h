#pragma once
// Checks of an AIFF or 8SVX (IFF "FORM") file's header against the bytes
// really present and the limits of sound_format.h, made before the mixer
// decodes it: the mixer allocates the data size the header declares and,
// when the file holds less, fails without freeing it, so an 86-byte file can
// take a gigabyte for good. Pure function; any thread.

#include <cstdint>
#include <span>

namespace ov::audio_detail {

// True for bytes that are not an AIFF or 8SVX file (their own decoders judge
// them; the mixer refuses AIFF-C by itself) and for one whose header passes;
// false with the reason in the last error otherwise.
bool aiff_header_acceptable(std::span<const std::uint8_t> bytes);

} // namespace ov::audio_detail
