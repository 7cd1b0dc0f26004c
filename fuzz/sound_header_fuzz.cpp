// Feeds arbitrary bytes to the sound header checks alone (WAVE, AIFF and
// 8SVX, FLAC metadata and frames, Ogg pages, MP3 frames, VOC blocks, MIDI
// tracks), which walk every byte of a file before the mixer sees it:
// thousands of inputs a second, where sample_fuzz decodes each one. Any
// crash, hang or sanitizer report is a fault; a false answer with a message
// is an expected outcome.
#include "audio/aiff_header.h"
#include "audio/flac_header.h"
#include "audio/midi_length.h"
#include "audio/mp3_header.h"
#include "audio/ogg_header.h"
#include "audio/voc_header.h"
#include "audio/wav_header.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    ov::audio_detail::wav_header_acceptable(bytes);
    ov::audio_detail::aiff_header_acceptable(bytes);
    ov::audio_detail::flac_header_acceptable(bytes);
    ov::audio_detail::ogg_header_acceptable(bytes);
    ov::audio_detail::mp3_header_acceptable(bytes);
    ov::audio_detail::voc_header_acceptable(bytes);
    ov::audio_detail::midi_length_acceptable(bytes);
    return 0;
}
