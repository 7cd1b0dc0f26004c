// Voices: channel exhaustion, the binding of an id to its channel, stopping
// and destroying samples while they play, and the volume rules.
#include "audio_fixtures.h"

#include "audio/audio_backend.h"
#include "core/error.h"

#include <SDL_mixer.h>

namespace {

using ov_test::AudioTest;

// Filling exactly this many channels is how the tests reach the state where no channel is free.
constexpr int device_channels = ov::audio_detail::mixing_channels;
constexpr int loop_forever = -1;

// Starts endless voices at full volume and centre pan and returns their ids in play order. A play
// that finds no channel still yields an id, so callers confirm the voices with playing_count.
std::vector<std::uint64_t> play_times(ov::Sample* sample, int count) {
    std::vector<std::uint64_t> voices;
    for (int i = 0; i < count; ++i) {
        voices.push_back(ov::play_sample(sample, 255, 128, 0, loop_forever));
    }
    return voices;
}

// Counts ids rather than sounds: two ids that name the same channel would both be counted. Each
// query waits for the calls posted before it, so no delay is needed after a stop.
int playing_count(const std::vector<std::uint64_t>& voices) {
    int playing = 0;
    for (std::uint64_t voice : voices) {
        playing += ov::voice_is_playing(voice) ? 1 : 0;
    }
    return playing;
}

// Ids are handed out even when no channel is free, so a nonzero id alone does not prove that a
// sound plays.
TEST_F(AudioTest, AllChannelsBusyStillGivesAFreshIdThatNeverPlays) {
    ov::Sample* sample = ov_test::constant_sample(0.05);
    ASSERT_NE(sample, nullptr) << ov::last_error();
    EXPECT_EQ(ov::play_sample(nullptr, 255, 128, 0, 0), 0u);
    const std::vector<std::uint64_t> voices = play_times(sample, device_channels);
    // Ids are compared with the first one, since the counter runs on through the process: if
    // voices[0] is 7, voices[3] must be 10.
    for (int i = 1; i < device_channels; ++i) {
        EXPECT_EQ(voices[i], voices[0] + i);
    }
    EXPECT_EQ(playing_count(voices), device_channels);

    const std::uint64_t extra = ov::play_sample(sample, 255, 128, 0, loop_forever);
    EXPECT_EQ(extra, voices[0] + device_channels);
    EXPECT_FALSE(ov::voice_is_playing(extra));
    ov::stop_voice(extra); // names no channel: nothing stops
    EXPECT_EQ(playing_count(voices), device_channels);

    ov::stop_all_samples();
    EXPECT_EQ(playing_count(voices), 0);
    ov::destroy_sample(sample);
}

// The binding of an id to its channel outlasts the sound. The second play takes the channel the
// first one left, so both ids then name it.
TEST_F(AudioTest, AnEndedVoiceNamesTheNextSoundOnItsChannel) {
    ov::Sample* short_sound = ov_test::constant_sample(0.03);
    ov::Sample* long_sound = ov_test::constant_sample(0.05);
    ASSERT_NE(short_sound, nullptr) << ov::last_error();
    ASSERT_NE(long_sound, nullptr) << ov::last_error();
    // Zero loops plays the sound once. It has to end by itself here, with no stop call involved.
    const std::uint64_t first = ov::play_sample(short_sound, 255, 128, 0, 0);
    ASSERT_TRUE(ov_test::wait_until([&] { return !ov::voice_is_playing(first); }));

    const std::uint64_t second = ov::play_sample(long_sound, 255, 128, 0, loop_forever);
    EXPECT_TRUE(ov::voice_is_playing(second));
    EXPECT_TRUE(ov::voice_is_playing(first)) << "the old id still names its channel";
    ov::stop_voice(first);
    EXPECT_FALSE(ov::voice_is_playing(second));
    ov::destroy_sample(short_sound);
    ov::destroy_sample(long_sound);
}

TEST_F(AudioTest, StopSampleStopsOnlyThatSamplesVoices) {
    ov::Sample* a = ov_test::constant_sample(0.05);
    ov::Sample* b = ov_test::constant_sample(0.05);
    ASSERT_NE(a, nullptr) << ov::last_error();
    ASSERT_NE(b, nullptr) << ov::last_error();
    const std::vector<std::uint64_t> of_a = play_times(a, 3);
    const std::vector<std::uint64_t> of_b = play_times(b, 2);
    ov::stop_sample(a);
    // A null sample matches no voice, so the two voices of b must still be playing afterwards.
    ov::stop_sample(nullptr);
    EXPECT_EQ(playing_count(of_a), 0);
    EXPECT_EQ(playing_count(of_b), 2);
    // Stopping a sample leaves it loaded and ready to be played again.
    EXPECT_TRUE(ov::voice_is_playing(ov::play_sample(a, 255, 128, 0, loop_forever)));
    ov::destroy_sample(a);
    ov::destroy_sample(b);
}

TEST_F(AudioTest, DestroyingASampleWhileTwoOfItsVoicesPlay) {
    ov::Sample* doomed = ov_test::constant_sample(0.05);
    ov::Sample* other = ov_test::constant_sample(0.05);
    ASSERT_NE(doomed, nullptr) << ov::last_error();
    ASSERT_NE(other, nullptr) << ov::last_error();
    const std::vector<std::uint64_t> doomed_voices = play_times(doomed, 2);
    const std::uint64_t other_voice = ov::play_sample(other, 255, 128, 0, loop_forever);
    ASSERT_EQ(playing_count(doomed_voices), 2);

    // Destroying has to stop both looping voices, which would otherwise go on without end; the
    // null call after it changes nothing.
    ov::destroy_sample(doomed);
    ov::destroy_sample(nullptr);
    EXPECT_EQ(playing_count(doomed_voices), 0);
    EXPECT_TRUE(ov::voice_is_playing(other_voice));

    // The destroyed sample's channels go to new sounds; its ids were forgotten
    // and do not name them.
    const std::vector<std::uint64_t> fresh = play_times(other, 2);
    EXPECT_EQ(playing_count(fresh), 2);
    EXPECT_EQ(playing_count(doomed_voices), 0);
    // A stop that still reached a channel through a forgotten id would leave only one of the two
    // fresh voices playing.
    ov::set_pan(doomed_voices[0], 0);
    ov::set_voice_volume(doomed_voices[1], 0);
    ov::stop_voice(doomed_voices[0]);
    EXPECT_EQ(playing_count(fresh), 2);
    ov::destroy_sample(other);
}

// Master and voice volume run from 0 to 255, and values outside are clamped before they are
// combined.
struct VolumeCase {
    int master;
    int volume;
    int channel_volume; // the mixer's 0 to 128
};

TEST_F(AudioTest, VoiceAndMasterVolumesSetTheChannelVolume) {
    ov::Sample* sample = ov_test::constant_sample(0.05);
    ASSERT_NE(sample, nullptr) << ov::last_error();
    // Fractions are dropped: volume 2 gives 2 * 128 / 255 = 1, volume 1 gives 0, and master 128
    // with volume 255 gives 64.
    const VolumeCase cases[] = {{255, 255, 128}, {255, 128, 64}, {255, 2, 1},     {255, 1, 0}, {255, 300, 128},
                                {255, -5, 0},    {128, 255, 64}, {400, 255, 128}, {-3, 255, 0}};
    for (const VolumeCase& c : cases) {
        ov::audio_fx_set_volume(c.master);
        const std::uint64_t voice = ov::play_sample(sample, c.volume, 128, 0, loop_forever);
        // This query also waits until the play has run, so the channel volume is in place before
        // it is read.
        ASSERT_TRUE(ov::voice_is_playing(voice));
        {
            // The worker takes this mutex for its jobs, so the lock covers the read alone; a
            // blocking call made while holding it would wait forever. A volume of -1 only queries
            // the mixer.
            std::lock_guard lock(ov::audio_detail::mixer_mutex());
            EXPECT_EQ(Mix_Volume(0, -1), c.channel_volume) << "master " << c.master << ", volume " << c.volume;
        }
        // Frees channel 0, which the next case's play takes again as the first free one.
        ov::stop_all_samples();
    }

    // The master volume overrides every channel, playing or not; later plays scale by it.
    ov::audio_fx_set_volume(255);
    const std::uint64_t quiet = ov::play_sample(sample, 40, 128, 0, loop_forever);
    // The voice started at 40 * 128 / 255 = 20 and must now read 64.
    ov::set_voice_volume(quiet, 128);
    ASSERT_TRUE(ov::voice_is_playing(quiet));
    {
        std::lock_guard lock(ov::audio_detail::mixer_mutex());
        EXPECT_EQ(Mix_Volume(0, -1), 64);
    }
    // Scaling the voice's present 64 by the new master would give 32; overriding it gives 128 *
    // 128 / 255 = 64.
    ov::audio_fx_set_volume(128);
    ov::play_sample(sample, 255, 128, 0, loop_forever);
    ASSERT_TRUE(ov::voice_is_playing(quiet));
    {
        std::lock_guard lock(ov::audio_detail::mixer_mutex());
        // Covers the channel of the old voice, that of the new one and all the idle ones.
        for (int channel = 0; channel < device_channels; ++channel) {
            EXPECT_EQ(Mix_Volume(channel, -1), 64) << "channel " << channel;
        }
    }
    ov::destroy_sample(sample);
}

} // namespace
