#include "audio/midi_length.h"

#include "audio/sound_format.h"
#include "core/byte_order.h"
#include "core/error.h"

#include <algorithm>
#include <string>
#include <vector>

namespace ov::audio_detail {
namespace {

constexpr std::size_t chunk_header_bytes = 8;
constexpr std::size_t header_fields = 6;           // format, tracks, division
constexpr std::uint32_t default_tempo_us = 500000; // a quarter note at 120 beats a minute
constexpr std::uint8_t meta_event = 0xFF;
constexpr std::uint8_t meta_tempo = 0x51;
constexpr std::uint8_t meta_end_of_track = 0x2F;
constexpr std::uint8_t sysex_event = 0xF0;
constexpr std::uint8_t sysex_continued = 0xF7;
constexpr int most_length_bytes = 4;
// The mixer renders MIDI at the device's rate and format.
constexpr PcmFormat rendered_format{2, 48000, 16};
constexpr double microseconds_per_second = 1e6;

struct TempoChange {
    std::uint64_t tick = 0;
    std::uint32_t tempo_us = default_tempo_us; // per quarter note
};

// One track's events, read as far as they go.
class TrackReader {
public:
    explicit TrackReader(std::span<const std::uint8_t> track) : track_(track) {}

    // The tick at which the track ends, with its tempo changes added to `tempos`.
    std::uint64_t read(std::vector<TempoChange>& tempos) {
        std::uint8_t running_status = 0;
        while (at_ < track_.size()) {
            std::uint64_t delta = 0;
            if (!length(delta)) break;
            ticks_ += delta;
            if (at_ >= track_.size()) break;
            std::uint8_t status = track_[at_];
            if ((status & 0x80) != 0) {
                ++at_;
            } else if (running_status != 0) {
                status = running_status; // the byte is the event's first data byte
            } else {
                break;
            }
            if (status == meta_event) {
                running_status = 0;
                if (at_ >= track_.size()) break;
                const std::uint8_t type = track_[at_++];
                std::uint64_t size = 0;
                if (!length(size) || size > track_.size() - at_) break;
                if (type == meta_end_of_track) break;
                if (type == meta_tempo && size == 3) tempos.push_back({ticks_, detail::load_be24(&track_[at_])});
                at_ += static_cast<std::size_t>(size);
            } else if (status == sysex_event || status == sysex_continued) {
                running_status = 0;
                std::uint64_t size = 0;
                if (!length(size) || size > track_.size() - at_) break;
                at_ += static_cast<std::size_t>(size);
            } else if (status < sysex_event) {
                running_status = status;
                const std::uint8_t kind = status & 0xF0;
                const std::size_t data_bytes = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
                if (data_bytes > track_.size() - at_) break;
                at_ += data_bytes;
            } else {
                break; // no other status belongs in a file
            }
        }
        return ticks_;
    }

private:
    // A variable-length quantity: seven bits a byte, at most four bytes.
    bool length(std::uint64_t& value) {
        value = 0;
        for (int i = 0; i < most_length_bytes && at_ < track_.size(); ++i) {
            const std::uint8_t byte = track_[at_++];
            value = value << 7 | (byte & 0x7F);
            if ((byte & 0x80) == 0) return true;
        }
        return false;
    }

    std::span<const std::uint8_t> track_;
    std::size_t at_ = 0;
    std::uint64_t ticks_ = 0;
};

// Seconds from the start to `end` ticks, quarter notes `division` ticks long.
double seconds_to(std::uint64_t end, const std::vector<TempoChange>& tempos, std::uint32_t division) {
    double microseconds = 0;
    std::uint64_t tick = 0;
    std::uint32_t tempo = default_tempo_us;
    for (const TempoChange& change : tempos) {
        if (change.tick >= end) break;
        microseconds += static_cast<double>(change.tick - tick) * tempo / division;
        tick = change.tick;
        tempo = change.tempo_us;
    }
    microseconds += static_cast<double>(end - tick) * tempo / division;
    return microseconds / microseconds_per_second;
}

} // namespace

bool midi_length_acceptable(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < chunk_header_bytes + header_fields || !chunk_tag_is(bytes.data(), "MThd")) return true;
    const std::uint64_t header_length = detail::load_be32(bytes.data() + 4);
    const std::uint32_t track_count = detail::load_be16(bytes.data() + 10);
    const std::uint32_t division = detail::load_be16(bytes.data() + 12);
    if (header_length < header_fields) return true;

    std::vector<TempoChange> tempos;
    std::vector<std::uint64_t> track_ends;
    std::uint64_t at = chunk_header_bytes + header_length;
    while (track_ends.size() < track_count && at <= bytes.size() && bytes.size() - at >= chunk_header_bytes) {
        const std::uint8_t* chunk = bytes.data() + at;
        const std::uint64_t length =
            std::min<std::uint64_t>(detail::load_be32(chunk + 4), bytes.size() - at - chunk_header_bytes);
        if (chunk_tag_is(chunk, "MTrk")) {
            TrackReader track(
                bytes.subspan(static_cast<std::size_t>(at + chunk_header_bytes), static_cast<std::size_t>(length)));
            track_ends.push_back(track.read(tempos));
        }
        at += chunk_header_bytes + length;
    }
    // The player renders silence without end for some files whose tracks
    // are not all there (22 bytes hung the load), and nothing of the tracks
    // that are.
    if (track_ends.size() < track_count) {
        return detail::fail("MIDI file declares " + std::to_string(track_count) + " tracks but holds only " +
                            std::to_string(track_ends.size()));
    }
    // Time codes in place of ticks a quarter note, and a division of 0, are left to the player.
    if ((division & 0x8000) != 0 || division == 0) return true;
    // Every track's tempo changes set the tempo of all of them, in the order of their ticks.
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    double seconds = 0;
    for (std::uint64_t end : track_ends) seconds = std::max(seconds, seconds_to(end, tempos, division));
    // Far past the limit, and still safe to turn into frames.
    const double frames = std::min(seconds * rendered_format.rate_hz, double(std::uint64_t{1} << 40));
    return decoded_size_acceptable(rendered_format, static_cast<std::uint64_t>(frames), "MIDI");
}

} // namespace ov::audio_detail
