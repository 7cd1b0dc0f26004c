#pragma once
// The setup header of a real Vorbis stream, so that tests can build Ogg
// Vorbis files the mixer decodes: the header libvorbis 1.3.7 writes for mono
// at 8 kHz and its lowest quality, whose identification header gives blocks
// of 512 samples. Its one-byte packet {0} decodes to 256 frames of silence.

#include <cstdint>
#include <vector>

namespace ov_test {

// The identification header that goes with the setup header.
std::vector<std::uint8_t> vorbis_identification_header();
std::vector<std::uint8_t> vorbis_setup_header();

} // namespace ov_test
