#pragma once
// A check of a Standard MIDI File's length, made before the mixer renders
// it: the mixer renders a whole file into memory, and a 47-byte file whose
// one pause lasts 2^28 ticks would render for years. Its tracks are read as
// a MIDI player reads them, and their length follows from the tempo changes
// of every track. Pure function; any thread.

#include <cstdint>
#include <span>

namespace ov::audio_detail {

// True for bytes that are not a MIDI file and for one that holds every track
// it declares and plays within the decoded size limit of sound_format.h once
// rendered; false with the reason in the last error otherwise.
bool midi_length_acceptable(std::span<const std::uint8_t> bytes);

} // namespace ov::audio_detail
