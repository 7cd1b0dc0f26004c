#pragma once
// Helpers shared by the sound tests: constant-level PCM and samples, a small
// WAVE file writer, polling with a deadline, and a fixture that starts the
// sound worker at full master volume and stops it afterwards.

#include "audio/audio_fx.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace ov_test {

inline constexpr int device_rate_hz = 48000;
inline constexpr std::int16_t test_level = 16000;

// `frames` frames of `channels` samples, every one `level`.
std::vector<std::int16_t> constant_pcm(std::uint64_t frames, int channels, std::int16_t level);

// A mono sample of `seconds` at `level`, made through create_sample_from_pcm.
ov::Sample* constant_sample(double seconds, int rate_hz = device_rate_hz, std::int16_t level = test_level);

// A PCM WAVE file (signed 16-bit, mono) holding `pcm`.
std::vector<std::uint8_t> wave_file(const std::vector<std::int16_t>& pcm, int rate_hz);

// Polls `done` every few milliseconds; false when `timeout` passes first.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Starts the worker at master volume 255 with no voice; stops it afterwards.
class AudioTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace ov_test
