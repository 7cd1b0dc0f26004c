// Hostile sound files: WAVE and AIFF headers that claim more data than the
// file holds (the mixer would allocate it and, for AIFF, never free it),
// rates and channel counts that would blow up the conversion, FLAC, Ogg and
// MP3 files whose frames or packets decode past the size limit, and short
// files the mixer gives up on early. Each is refused with its reason, from
// memory and from disk, without leaking the stream the mixer was handed.
// Files that are no regular file are refused without blocking.
#include "audio_fixtures.h"
#include "vorbis_setup_fixture.h"

#include "core/error.h"
#include "fifo_guard.h"
#include "scratch_files.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <string>
#include <vector>

namespace {

using ov_test::AudioTest;
using Bytes = std::vector<std::uint8_t>;

void put_le(Bytes& b, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

// A chunk whose length field says `declared` while `body` is what follows.
Bytes chunk(const char* id, std::uint32_t declared, const Bytes& body) {
    Bytes c(id, id + 4);
    put_le(c, declared, 4);
    c.insert(c.end(), body.begin(), body.end());
    return c;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes chunk(const char* id, const Bytes& body) {
    return chunk(id, static_cast<std::uint32_t>(body.size()), body);
}

Bytes format(std::uint32_t channels, std::uint32_t rate_hz, std::uint32_t bits) {
    Bytes f;
    put_le(f, 1, 2); // PCM
    put_le(f, channels, 2);
    put_le(f, rate_hz, 4);
    put_le(f, rate_hz * channels * bits / 8, 4);
    put_le(f, channels * bits / 8, 2);
    put_le(f, bits, 2);
    return chunk("fmt ", f);
}

Bytes riff_wave(const std::vector<Bytes>& chunks) {
    Bytes body = {'W', 'A', 'V', 'E'};
    for (const Bytes& c : chunks) {
        body.insert(body.end(), c.begin(), c.end());
    }
    return chunk("RIFF", body);
}

void put_be(Bytes& b, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

// An IFF chunk (big-endian length, padded to an even length).
Bytes iff_chunk(const char* id, const Bytes& body, std::uint32_t declared) {
    Bytes c(id, id + 4);
    put_be(c, declared, 4);
    c.insert(c.end(), body.begin(), body.end());
    if (body.size() % 2 != 0) {
        c.push_back(0);
    }
    return c;
}

Bytes iff_chunk(const char* id, const Bytes& body) {
    return iff_chunk(id, body, static_cast<std::uint32_t>(body.size()));
}

Bytes form(const char* type, const std::vector<Bytes>& chunks) {
    Bytes body(type, type + 4);
    for (const Bytes& c : chunks) {
        body.insert(body.end(), c.begin(), c.end());
    }
    return iff_chunk("FORM", body);
}

// COMM with the rate as an 80-bit extended float.
Bytes comm(std::uint32_t channels, std::uint32_t frames, std::uint32_t bits, std::uint32_t rate_hz) {
    Bytes c;
    put_be(c, channels, 2);
    put_be(c, frames, 4);
    put_be(c, bits, 2);
    const int exponent = std::bit_width(rate_hz) - 1;
    put_be(c, 16383 + exponent, 2);
    put_be(c, std::uint64_t{rate_hz} << (63 - exponent), 8);
    return iff_chunk("COMM", c);
}

Bytes ssnd(const Bytes& pcm, std::uint32_t offset = 0) {
    Bytes c;
    put_be(c, offset, 4);
    put_be(c, 0, 4); // block size
    c.insert(c.end(), offset, 0);
    return iff_chunk("SSND", c + pcm);
}

// 8SVX's voice header: one-shot samples, repeat samples, cycle, rate, octaves, compression, volume.
Bytes vhdr(std::uint32_t samples, std::uint32_t rate_hz) {
    Bytes c;
    put_be(c, samples, 4);
    put_be(c, 0, 4);
    put_be(c, 0, 4);
    put_be(c, rate_hz, 2);
    c.push_back(1);
    c.push_back(0);
    put_be(c, 0x10000, 4);
    return iff_chunk("VHDR", c);
}

// A FLAC STREAMINFO block's body: stereo, 1000 frames, 16-bit at 44.1 kHz
// unless told otherwise.
Bytes stream_info(std::uint64_t rate_hz = 44100, std::uint64_t bits_per_sample = 16) {
    Bytes b;
    put_be(b, 4096, 2); // smallest and largest block
    put_be(b, 4096, 2);
    put_be(b, 0, 6); // smallest and largest frame: unknown
    put_be(b, rate_hz << 44 | std::uint64_t{1} << 41 | (bits_per_sample - 1) << 36 | 1000, 8);
    b.insert(b.end(), 16, 0); // MD5
    return b;
}

// "fLaC" and metadata blocks, each its header byte (last flag, type) and body.
Bytes flac(const std::vector<std::pair<std::uint8_t, Bytes>>& blocks) {
    Bytes f = {'f', 'L', 'a', 'C'};
    for (const auto& [header, body] : blocks) {
        f.push_back(header);
        put_be(f, body.size(), 3);
        f.insert(f.end(), body.begin(), body.end());
    }
    return f;
}

const Bytes flac_frame_start = {0xFF, 0xF8, 0, 0, 0, 0};

// CRC of `bits` bits (FLAC's 8 and 16, Ogg's 32) over `data`, unreflected,
// from 0.
std::uint32_t checksum(const Bytes& data, std::uint32_t polynomial, int bits) {
    const std::uint64_t top = std::uint64_t{1} << (bits - 1), mask = (std::uint64_t{1} << bits) - 1;
    std::uint64_t sum = 0;
    for (const std::uint8_t byte : data) {
        sum ^= std::uint64_t{byte} << (bits - 8);
        for (int bit = 0; bit < 8; ++bit) sum = (sum & top) != 0 ? ((sum << 1) ^ polynomial) & mask : (sum << 1) & mask;
    }
    return static_cast<std::uint32_t>(sum);
}

// `count` stereo frames of 65536 samples of silence, 16 or 17 bytes each: a
// header giving its block size in full and the rate and sample size of
// STREAMINFO, then two constant subframes of 0.
Bytes flac_silence(std::uint32_t count) {
    Bytes frames;
    for (std::uint32_t number = 0; number < count; ++number) {
        Bytes frame = {0xFF, 0xF8, 0x70, 0x18};
        if (number < 0x80) {
            frame.push_back(static_cast<std::uint8_t>(number));
        } else {
            frame.push_back(static_cast<std::uint8_t>(0xC0 | number >> 6));
            frame.push_back(static_cast<std::uint8_t>(0x80 | (number & 0x3F)));
        }
        put_be(frame, 65535, 2);
        frame.push_back(static_cast<std::uint8_t>(checksum(frame, 0x07, 8)));
        frame = frame + Bytes(6, 0);
        put_be(frame, checksum(frame, 0x8005, 16), 2);
        frames = frames + frame;
    }
    return frames;
}

// Pages of one Ogg stream, each holding whole packets (at most 255 segments).
class OggStream {
public:
    explicit OggStream(std::uint32_t serial = 1) : serial(serial) {}

    // Adds a page of `packets` that end at frame `granule`; the first page
    // added opens the stream.
    OggStream& page(const std::vector<Bytes>& packets, std::uint64_t granule = 0) {
        Bytes p = {'O', 'g', 'g', 'S', 0, static_cast<std::uint8_t>(sequence == 0 ? 2 : 0)};
        put_le(p, static_cast<std::uint32_t>(granule), 4);
        put_le(p, static_cast<std::uint32_t>(granule >> 32), 4);
        put_le(p, serial, 4);
        put_le(p, sequence++, 4);
        put_le(p, 0, 4); // checksum, filled in below
        Bytes lacing;    // each packet as 255s and its remainder
        for (const Bytes& packet : packets) {
            lacing.insert(lacing.end(), packet.size() / 255, 255);
            lacing.push_back(static_cast<std::uint8_t>(packet.size() % 255));
        }
        p.push_back(static_cast<std::uint8_t>(lacing.size()));
        p = p + lacing;
        for (const Bytes& packet : packets) p = p + packet;
        const std::uint32_t sum = checksum(p, 0x04C11DB7, 32);
        for (int i = 0; i < 4; ++i) p[22 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
        bytes = bytes + p;
        return *this;
    }
    // Adds `count` copies of `packet`, of `frames` each, 255 to a page.
    OggStream& packets(std::size_t count, const Bytes& packet, std::uint64_t frames) {
        for (std::size_t done = 0; done < count; done += 255) {
            const std::size_t on_page = std::min<std::size_t>(255, count - done);
            granule += on_page * frames;
            page(std::vector<Bytes>(on_page, packet), granule);
        }
        return *this;
    }
    Bytes bytes;

private:
    std::uint32_t serial;
    std::uint32_t sequence = 0;
    std::uint64_t granule = 0;
};

const Bytes vorbis_comment = {3, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 0, 0, 0, 0, 1};

Bytes opus_head(std::uint8_t channels) {
    Bytes head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, channels};
    put_le(head, 312, 2);   // pre-skip
    put_le(head, 48000, 4); // the input's rate, which decoding ignores
    put_le(head, 0, 3);     // gain, channel mapping
    return head;
}

// An Opus stream of `count` packets of two empty 60 ms frames each, which
// the decoder fills with silence: 120 ms from two bytes. `junk` goes between
// the header pages and the others.
Bytes opus_silence(std::size_t count, std::uint8_t channels = 1, const Bytes& junk = {}) {
    const Bytes tags = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's', 0, 0, 0, 0, 0, 0, 0, 0};
    OggStream stream;
    stream.page({opus_head(channels)}).page({tags});
    stream.bytes = stream.bytes + junk;
    return stream.packets(count, {3 << 3 | 3, 2}, 5760).bytes;
}

// A Vorbis stream whose identification header claims `rate_hz`, and
// `count` packets: the check refuses it before any decoding.
Bytes vorbis_rate(std::uint32_t rate_hz, std::size_t count) {
    Bytes id = ov_test::vorbis_identification_header();
    for (int i = 0; i < 4; ++i) id[12 + i] = static_cast<std::uint8_t>(rate_hz >> (8 * i));
    return OggStream().page({id}).page({vorbis_comment}).packets(count, {0}, 256).bytes;
}

// A real Vorbis stream of `count` packets of 256 frames of silence at 8 kHz,
// a byte each.
Bytes vorbis_silence(std::size_t count) {
    return OggStream()
        .page({ov_test::vorbis_identification_header()})
        .page({vorbis_comment, ov_test::vorbis_setup_header()})
        .packets(count, {0}, 256)
        .bytes;
}

struct HostileSound {
    const char* name;
    Bytes bytes;
    std::string message; // empty: the mixer's own message
};

// `count` MPEG-2.5 layer III frames of 576 samples of silence at 8 kHz, mono,
// 72 bytes each: the header, then side information and data all zeros.
Bytes mp3_silence(std::size_t count) {
    Bytes frame(72, 0);
    frame[0] = 0xFF, frame[1] = 0xE3, frame[2] = 0x18, frame[3] = 0xC0;
    Bytes frames;
    frames.reserve(count * frame.size());
    for (std::size_t i = 0; i < count; ++i) frames.insert(frames.end(), frame.begin(), frame.end());
    return frames;
}

// An ID3 tag of `size` bytes, as MP3 files often start.
Bytes id3_tag(std::uint32_t size) {
    Bytes tag = {'I', 'D', '3', 4, 0, 0};
    for (int shift = 21; shift >= 0; shift -= 7) tag.push_back(static_cast<std::uint8_t>((size >> shift) & 0x7F));
    tag.insert(tag.end(), size, 0xFF); // no frame header inside: the tag is stepped over
    return tag;
}

Bytes text_bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes repeated(const Bytes& piece, std::size_t count) {
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) out = out + piece;
    return out;
}

// A Creative Voice file: its header, then `blocks`, then the terminator.
Bytes voc(const Bytes& blocks) {
    return text_bytes("Creative Voice File\x1a") + Bytes{26, 0, 0x0A, 0x01, 0x29, 0x11} + blocks + Bytes{0};
}

// A VOC block: its type, its 24-bit length (the body's unless declared), its body.
Bytes voc_block(std::uint8_t type, const Bytes& body, std::optional<std::uint32_t> declared = {}) {
    Bytes block{type};
    put_le(block, declared.value_or(static_cast<std::uint32_t>(body.size())), 3);
    return block + body;
}

constexpr std::uint8_t voc_8000_hz = 131; // the rate code 256 - 1,000,000 / rate

// 8-bit unsigned samples.
Bytes voc_sound(const Bytes& samples, std::uint8_t rate_code = voc_8000_hz) {
    return voc_block(1, Bytes{rate_code, 0} + samples);
}

Bytes voc_silence(std::uint16_t period, std::uint8_t rate_code = voc_8000_hz) {
    Bytes fields;
    put_le(fields, period, 2);
    fields.push_back(rate_code);
    return voc_block(3, fields);
}

// The rate and channels of the sound block after it.
Bytes voc_extended(std::uint16_t rate_code, bool stereo) {
    Bytes fields;
    put_le(fields, rate_code, 2);
    return voc_block(8, fields + Bytes{0, static_cast<std::uint8_t>(stereo ? 1 : 0)});
}

// 16-bit signed samples at `rate_hz`.
Bytes voc_sound_16(std::uint32_t rate_hz, std::uint8_t channels, const Bytes& samples) {
    Bytes fields;
    put_le(fields, rate_hz, 4);
    fields = fields + Bytes{16, channels, 4, 0}; // bits, channels, the codec of signed 16-bit samples
    return voc_block(9, fields + Bytes(4, 0) + samples);
}

// A 4-channel ProTracker module of one pattern of 64 rows, played `orders`
// times, and one short sample. Its first row plays the sample and sets
// `speed` ticks a row and `tempo` beats a minute; with `jump_back` its second
// row jumps back to the first order, as songs that loop do.
Bytes tracker_module(std::uint8_t orders, std::uint8_t speed, std::uint8_t tempo, bool jump_back) {
    constexpr std::size_t sample_words = 16;
    Bytes module(20, 0); // the title
    for (int sample = 0; sample < 31; ++sample) {
        module = module + Bytes(22, 0); // its name
        const std::uint8_t words = sample == 0 ? sample_words : 0;
        module = module + Bytes{0, words, 0, static_cast<std::uint8_t>(sample == 0 ? 64 : 0), 0, 0, 0, 1};
    }
    module = module + Bytes{orders, 127} + Bytes(128, 0) + text_bytes("M.K.");
    // A cell: sample and period (428, middle C), then the sample's low bits, the effect and its value.
    const auto cell = [](std::uint8_t sample, std::uint16_t period, std::uint8_t effect, std::uint8_t value) {
        return Bytes{static_cast<std::uint8_t>((sample & 0xF0) | (period >> 8)), static_cast<std::uint8_t>(period),
                     static_cast<std::uint8_t>((sample & 0x0F) << 4 | effect), value};
    };
    constexpr std::uint8_t set_speed = 0xF;
    constexpr std::uint8_t jump_to_order = 0xB;
    module = module + cell(1, 428, set_speed, speed) + cell(0, 0, set_speed, tempo) + Bytes(8, 0);
    module = module + (jump_back ? cell(0, 0, jump_to_order, 0) : Bytes(4, 0)) + Bytes(12, 0);
    module = module + Bytes(62 * 16, 0);
    for (std::size_t i = 0; i < sample_words * 2; ++i) module.push_back(static_cast<std::uint8_t>(i * 8));
    return module;
}

// A Standard MIDI File of `tracks`, quarter notes `division` ticks long.
Bytes midi(const std::vector<Bytes>& tracks, std::uint16_t division = 96) {
    Bytes file = text_bytes("MThd");
    put_be(file, 6, 4);
    put_be(file, tracks.size() > 1 ? 1 : 0, 2);
    put_be(file, tracks.size(), 2);
    put_be(file, division, 2);
    for (const Bytes& track : tracks) {
        file = file + text_bytes("MTrk");
        put_be(file, track.size(), 4);
        file = file + track;
    }
    return file;
}

// A MIDI file that declares one track but holds, in its place, a chunk of
// another kind claiming `length` bytes.
Bytes midi_foreign_chunk(std::uint32_t length) {
    Bytes file = midi({});
    file[11] = 1; // the track count's low byte
    file = file + text_bytes("XXXX");
    put_be(file, length, 4);
    return file;
}

// Middle C held for `ticks` (at most 2^28 - 1) and the end of the track,
// the note off in running status.
Bytes midi_note_track(std::uint32_t ticks) {
    Bytes delta;
    for (int shift = 21; shift > 0; shift -= 7) delta.push_back(static_cast<std::uint8_t>(0x80 | (ticks >> shift)));
    delta.push_back(static_cast<std::uint8_t>(ticks & 0x7F));
    return Bytes{0, 0x90, 60, 100} + delta + Bytes{60, 0, 0, 0xFF, 0x2F, 0};
}

// A track that sets the tempo to `microseconds` a quarter note, names
// itself and sends a system-exclusive message.
Bytes midi_tempo_track(std::uint32_t microseconds) {
    Bytes track{0, 0xFF, 0x51, 3};
    put_be(track, microseconds, 3);
    return track + Bytes{0, 0xFF, 0x03, 4} + text_bytes("tune") + Bytes{0, 0xF0, 3, 0x7E, 0x09, 0xF7, 0, 0xFF, 0x2F, 0};
}

std::vector<HostileSound> hostile_sounds() {
    const Bytes pcm(400, 0);
    return {
        {"rate of 1 Hz", riff_wave({format(1, 1, 16), chunk("data", Bytes(4000, 0))}),
         "WAV sample rate of 1 Hz is outside 1000 to 384000 Hz"},
        {"data length past the file", riff_wave({format(1, 22050, 16), chunk("data", 0xFFFFFFF0u, pcm)}),
         "WAV data chunk declares 4294967280 bytes but only 400 follow"},
        {"no channels", riff_wave({format(0, 22050, 16), chunk("data", pcm)}),
         "WAV channel count of 0 is outside 1 to 8"},
        {"nine channels", riff_wave({format(9, 22050, 16), chunk("data", pcm)}),
         "WAV channel count of 9 is outside 1 to 8"},
        {"no bits per sample", riff_wave({format(1, 22050, 0), chunk("data", pcm)}),
         "WAV format declares 0 bits per sample"},
        {"data before the format", riff_wave({chunk("data", pcm), format(1, 22050, 16)}),
         "WAV file has no format chunk before its data"},
        {"format cut short", riff_wave({chunk("fmt ", Bytes(8, 1))}), "WAV format chunk is cut short"},
        {"no data chunk", riff_wave({format(1, 22050, 16), chunk("LIST", 0x1000, Bytes(4, 0))}),
         "WAV file has no complete data chunk"},
        // 1.5 MB of 8-bit mono at 1 kHz is 288 MB at the device's 48 kHz stereo.
        {"converted size past the limit", riff_wave({format(1, 1000, 8), chunk("data", Bytes(1500000, 128))}),
         "WAV sound would take 288000000 bytes once converted; the limit is 268435456"},
        // The mixer reads a file starting at "WAVE" as WAVE too.
        {"no RIFF header, data length past the file",
         Bytes{'W', 'A', 'V', 'E'} + format(1, 8256, 8) + chunk("data", 0xFFFF7374u, Bytes(8, 0)),
         "WAV data chunk declares 4294931316 bytes but only 8 follow"},
        // Too short for the mixer to read a header: it fails before taking the stream over.
        {"eleven bytes", {'t', 's', 't', 0, 0, 0, 0, 0, 0xE1, 0, 0}, ""},
        // 86 bytes the mixer would answer with a gigabyte it never frees.
        {"AIFF declaring a gigabyte", form("AIFF", {comm(2, 0x10000000, 16, 44100), ssnd(Bytes(32, 0))}),
         "AIFF file declares 1073741824 bytes of sound but only 32 follow"},
        {"AIFF one frame past the file", form("AIFF", {comm(1, 201, 16, 44100), ssnd(pcm)}),
         "AIFF file declares 402 bytes of sound but only 400 follow"},
        // The FORM and SSND lengths both run past the end of the file.
        {"AIFF cut short inside its sound",
         iff_chunk("FORM",
                   Bytes{'A', 'I', 'F', 'F'} + comm(1, 64, 16, 44100) +
                       iff_chunk("SSND", Bytes(8, 0) + Bytes(72, 0x23), 136),
                   174),
         "AIFF file declares 128 bytes of sound but only 72 follow"},
        {"AIFF without frames", form("AIFF", {comm(1, 0, 16, 44100), ssnd(pcm)}), "AIFF file declares no sound data"},
        {"AIFF rate of 1 Hz", form("AIFF", {comm(1, 200, 16, 1), ssnd(pcm)}),
         "AIFF sample rate of 1 Hz is outside 1000 to 384000 Hz"},
        {"AIFF nine channels", form("AIFF", {comm(9, 20, 16, 44100), ssnd(pcm)}),
         "AIFF channel count of 9 is outside 1 to 8"},
        {"AIFF without COMM", form("AIFF", {ssnd(pcm)}), "AIFF file has no complete COMM chunk"},
        {"AIFF without SSND", form("AIFF", {comm(1, 200, 16, 44100)}), "AIFF file has no complete SSND chunk"},
        // The mixer stops at the first COMM once SSND is found, so a later one cannot excuse it.
        {"AIFF whose good COMM comes after the sound",
         form("AIFF", {comm(1, 1000000, 16, 44100), ssnd(pcm), comm(1, 200, 16, 44100)}),
         "AIFF file declares 2000000 bytes of sound but only 426 follow"},
        {"AIFF converted size past the limit", form("AIFF", {comm(1, 1500000, 8, 1000), ssnd(Bytes(1500000, 0))}),
         "AIFF sound would take 288000000 bytes once converted; the limit is 268435456"},
        {"8SVX body past the file", form("8SVX", {vhdr(400, 22050), iff_chunk("BODY", pcm, 0x40000000)}),
         "8SVX file declares 1073741824 bytes of sound but only 400 follow"},
        {"8SVX rate of 1 Hz", form("8SVX", {vhdr(400, 1), iff_chunk("BODY", pcm)}),
         "8SVX sample rate of 1 Hz is outside 1000 to 384000 Hz"},
        {"8SVX without VHDR", form("8SVX", {iff_chunk("BODY", pcm)}), "8SVX file has no complete VHDR chunk"},
        // The mixer's FLAC decoder leaks what it made for STREAMINFO when the
        // metadata after it fails.
        {"FLAC with two STREAMINFO blocks", flac({{0x00, stream_info()}, {0x80, stream_info()}}),
         "FLAC file has more than one STREAMINFO block"},
        {"FLAC with an empty second STREAMINFO block", flac({{0x00, stream_info()}, {0x00, {}}, {0x80, Bytes(8, 0)}}),
         "FLAC file has more than one STREAMINFO block"},
        {"FLAC block past the end", flac({{0x00, stream_info()}}) + Bytes{0xE0, 0xEF, 0xEB, 0xE7},
         "FLAC metadata block runs past the end of the file"},
        {"FLAC without its last block", flac({{0x00, stream_info()}, {0x01, Bytes(10, 0)}}),
         "FLAC metadata ends before its last block"},
        {"FLAC block of type 127", flac({{0x00, stream_info()}, {0xFF, Bytes(4, 0)}}),
         "FLAC file has a metadata block of the invalid type 127"},
        {"FLAC starting with padding", flac({{0x01, Bytes(4, 0)}, {0x80, stream_info()}}),
         "FLAC file does not start with a STREAMINFO block"},
        {"FLAC of 1 bit per sample", flac({{0x80, stream_info(44100, 1)}}),
         "FLAC STREAMINFO declares 1 bits per sample; at least 4 are needed"},
        {"FLAC rate of 1 Hz", flac({{0x80, stream_info(1)}}), "FLAC sample rate of 1 Hz is outside 1000 to 384000 Hz"},
        {"FLAC application block without its id", flac({{0x00, stream_info()}, {0x82, Bytes(2, 0)}}),
         "FLAC metadata block of type 2 is cut short (2 bytes)"},
        {"FLAC seek table of part of a point", flac({{0x00, stream_info()}, {0x83, Bytes(20, 0)}}),
         "FLAC metadata block of type 3 is cut short (20 bytes)"},
        {"FLAC comment block shorter than its counts", flac({{0x00, stream_info()}, {0x84, Bytes(7, 0)}}),
         "FLAC metadata block of type 4 is cut short (7 bytes)"},
        {"FLAC vendor string past its block", flac({{0x00, stream_info()}, {0x84, Bytes{9, 0, 0, 0, 'v', 0, 0, 0}}}),
         "FLAC metadata block of type 4 is cut short (8 bytes)"},
        {"FLAC comment past its block",
         flac({{0x00, stream_info()}, {0x84, Bytes{0, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 'a'}}}),
         "FLAC metadata block of type 4 is cut short (13 bytes)"},
        {"FLAC empty comment",
         flac({{0x00, stream_info()}, {0x84, Bytes{0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 'a', 0, 0, 0, 0}}}),
         "FLAC comment block holds an empty comment"},
        {"FLAC picture MIME type past its block",
         flac({{0x00, stream_info()}, {0x86, Bytes{0, 0, 0, 3, 0, 0, 1, 0} + Bytes(24, 0)}}),
         "FLAC metadata block of type 6 is cut short (32 bytes)"},
        {"FLAC cue sheet track past its block", flac({{0x00, stream_info()}, {0x85, Bytes(395, 0) + Bytes{1}}}),
         "FLAC metadata block of type 5 is cut short (396 bytes)"},
        // The mixer decodes a whole file: 3.4 KB of FLAC frames would take 314
        // MB, as the block sizes their headers give add up to.
        {"FLAC of 27 minutes of silence", flac({{0x80, stream_info(8000)}}) + flac_silence(200),
         "FLAC sound would take 314572800 bytes once converted; the limit is 268435456"},
        // These 37 KB of Opus would take 276 MB, and
        // each further megabyte of them 7.5 GB.
        {"Opus of 24 minutes of silence", opus_silence(12000),
         "Ogg sound would take 276480000 bytes once converted; the limit is 268435456"},
        // Pages are found again after bytes that are no page, as the decoder finds them.
        {"Opus of 24 minutes of silence with junk between its pages", opus_silence(12000, 1, Bytes(100, 'O')),
         "Ogg sound would take 276480000 bytes once converted; the limit is 268435456"},
        {"Opus of nine channels", opus_silence(1, 9), "Ogg Opus channel count of 9 is outside 1 to 8"},
        // 50 KB of Vorbis, 12 million frames at 8 kHz, 72 million at 48 kHz.
        {"Vorbis of 25 minutes of silence", vorbis_silence(46875),
         "Ogg sound would take 288000000 bytes once converted; the limit is 268435456"},
        {"Vorbis rate of 1 Hz", vorbis_rate(1, 1), "Ogg Vorbis sample rate of 1 Hz is outside 1000 to 384000 Hz"},
        // 1.4 MB of MP3 frames, 11.5 million frames at 8 kHz.
        {"MP3 of 24 minutes of silence", mp3_silence(20000),
         "MP3 sound would take 276480000 bytes once converted; the limit is 268435456"},
        {"MP3 of 24 minutes of silence after an ID3 tag", id3_tag(300) + mp3_silence(20000),
         "MP3 sound would take 276480000 bytes once converted; the limit is 268435456"},
        // The mixer gives up on these without a message, past the first sound
        // block without freeing what it read, or divides by zero, or asks for
        // 4 GB, or plays what its buffer held in place of the missing bytes.
        {"VOC block of an unknown type past the end",
         voc(voc_sound(Bytes(100, 128)) + voc_block(0xD4, Bytes(8, 0), 0xFFA3FF)),
         "VOC block of type 212 at byte 132 runs past the end of the file"},
        {"VOC rate changed by a later block", voc(voc_sound(Bytes(100, 128)) + voc_sound(Bytes(10, 128), 132)),
         "VOC block of type 1 at byte 132 changes the sample rate"},
        {"VOC silence after a rate code of 256",
         voc(voc_extended(256, false) + voc_sound(Bytes(100, 128)) + voc_silence(1000, 100)),
         "VOC block of type 3 at byte 140 follows a rate code of 256, by which the mixer would divide by zero"},
        {"VOC sound after the terminator", voc(voc_sound(Bytes(100, 128)) + Bytes{0} + voc_block(2, Bytes(32, 128))),
         "VOC block of type 2 at byte 133 follows a block without samples, and the mixer would write it past its "
         "buffer"},
        {"VOC sound after an empty sound block",
         voc(voc_sound(Bytes(100, 128)) + voc_sound(Bytes{}) + voc_block(2, Bytes(32, 128))),
         "VOC block of type 2 at byte 138 follows a block without samples, and the mixer would write it past its "
         "buffer"},
        {"VOC sound block shorter than its fields", voc(voc_block(1, Bytes{voc_8000_hz, 0}, 0) + Bytes(10, 128)),
         "VOC block of type 1 at byte 26 is shorter than its own fields"},
        {"VOC sound block longer than the file", voc(voc_block(1, Bytes{voc_8000_hz, 0} + Bytes(10, 128), 60000)),
         "VOC block of type 1 at byte 26 declares 59998 bytes of sound but only 11 follow"},
        {"VOC 16-bit samples of 9 channels", voc(voc_sound_16(22050, 9, Bytes(36, 0))),
         "VOC channel count of 9 is outside 1 to 8"},
        // 1.4 KB of silence blocks would take 314 MB, each further kilobyte of them 226 MB.
        {"VOC of 27 minutes of silence", voc(voc_sound(Bytes(10, 128)) + repeated(voc_silence(65535), 200)),
         "VOC sound would take 314568240 bytes once converted; the limit is 268435456"},
        // The mixer takes any file that starts "Crea" for VOC, and gives up on a short one without a word.
        {"VOC signature cut short", text_bytes("Creative Voi"),
         "The sound could not be decoded, and the mixer gave no reason"},
        // 2 KB of rows of 31 ticks at 32 beats a minute play for 87 minutes.
        {"Module of 87 minutes of slow rows", tracker_module(128, 31, 32, false),
         "Module sound would take 1006656000 bytes once converted; the limit is 268435456"},
        // 51 bytes whose one note lasts 2^28 - 1 ticks.
        {"MIDI note of 2^28 ticks", midi({midi_note_track(0x0FFFFFFF)}),
         "MIDI sound would take 268435455000 bytes once converted; the limit is 268435456"},
        // 10,000 ticks last 52 seconds at the default tempo, 29 minutes at the
        // slowest, which another track sets.
        {"MIDI note slowed down by another track", midi({midi_tempo_track(0xFFFFFF), midi_note_track(10000)}),
         "MIDI sound would take 335544300 bytes once converted; the limit is 268435456"},
        // The player renders silence for ever from this.
        {"MIDI track missing, another chunk in its place", midi_foreign_chunk(0xFFFFFFFC),
         "MIDI file declares 1 tracks but holds only 0"},
        // The mixer's Vorbis decoder fails on this and leaks its list of streams.
        {"Vorbis chained on to an Opus link", vorbis_silence(10) + OggStream(2).page({opus_head(1)}).bytes,
         "Ogg Vorbis file chains on to a link without a Vorbis stream"},
    };
}

TEST_F(AudioTest, HostileSoundFilesAreRefusedWithTheirReason) {
    ov_test::TempDir dir;
    const std::string file = (dir.path() / "hostile.wav").string();
    for (const HostileSound& sound : hostile_sounds()) {
        ov::clear_error();
        EXPECT_EQ(ov::load_sample_from_memory(sound.bytes.data(), sound.bytes.size()), nullptr) << sound.name;
        const std::string from_memory = ov::last_error();
        if (sound.message.empty()) {
            EXPECT_FALSE(from_memory.empty()) << sound.name;
        } else {
            EXPECT_EQ(from_memory, sound.message) << sound.name;
        }
        ov_test::write_bytes(file, sound.bytes);
        ov::clear_error();
        EXPECT_EQ(ov::load_sample(file), nullptr) << sound.name;
        EXPECT_EQ(ov::last_error(), from_memory) << sound.name;
    }
}

TEST_F(AudioTest, AiffSvxFlacAndVocFilesTheMixerReadsStillLoad) {
    const Bytes pcm(400, 0);
    const std::vector<Bytes> files = {
        form("AIFF", {iff_chunk("NAME", Bytes(3, 'a')), comm(1, 200, 16, 44100), ssnd(pcm, 6)}),
        form("AIFF", {ssnd(pcm), comm(2, 100, 16, 44100)}),
        form("AIFF", {comm(1, 200, 16, 44100), ssnd(pcm), comm(1, 1000000, 16, 44100)}),
        form("AIFF", {comm(8, 25, 8, 384000), ssnd(Bytes(200, 0))}),
        form("8SVX", {vhdr(4000, 22050), iff_chunk("BODY", pcm)}),
        flac({{0x80, stream_info()}}) + flac_frame_start,
        flac({{0x00, stream_info()}, {0x04, Bytes(8, 0)}, {0x81, Bytes(10, 0)}}) + flac_frame_start,
        flac({{0x00, stream_info()},
              {0x02, Bytes(4, 'a')},
              {0x03, Bytes(18, 0)},
              {0x04, Bytes{1, 0, 0, 0, 'v', 1, 0, 0, 0, 2, 0, 0, 0, 'a', '='}},
              {0x81, Bytes(10, 0)}}) +
            flac_frame_start,
        // Every kind of block the mixer reads, and bytes after the terminator.
        voc(voc_sound(Bytes(100, 128)) + voc_silence(200) + voc_block(5, text_bytes("text")) +
            voc_block(4, Bytes{1, 0}) + voc_block(6, Bytes{2, 0}) + voc_block(2, Bytes(50, 128)) +
            voc_block(7, Bytes{})) +
            Bytes{0, 0, 0},
        voc(voc_extended(0xD4AC, true) + voc_sound(Bytes(100, 128))),
        voc(voc_sound_16(44100, 2, Bytes(400, 0)) + voc_block(2, Bytes(40, 0))),
    };
    for (const Bytes& file : files) {
        ov::Sample* sample = ov::load_sample_from_memory(file.data(), file.size());
        EXPECT_NE(sample, nullptr) << ov::last_error();
        ov::destroy_sample(sample);
    }
}

// The module that jumps back to its start loads once through; the mixer alone
// would decode it for ever.
TEST_F(AudioTest, OggMp3ModuleAndMidiFilesWithinTheLimitStillLoad) {
    for (const Bytes& file :
         {opus_silence(100, 2), vorbis_silence(100), mp3_silence(100), id3_tag(20) + mp3_silence(100),
          tracker_module(4, 6, 125, false), tracker_module(1, 6, 125, true),
          midi({midi_tempo_track(250000), midi_note_track(384)})}) {
        ov::Sample* sample = ov::load_sample_from_memory(file.data(), file.size());
        EXPECT_NE(sample, nullptr) << ov::last_error();
        ov::destroy_sample(sample);
    }
}

TEST_F(AudioTest, FifosFoldersAndDevicesAreRefusedWithoutBlocking) {
    ov_test::TempDir dir;
    const std::filesystem::path fifo = dir.path() / "pipe.wav";
    ov_test::make_fifo(fifo);
    for (const std::filesystem::path& path : {fifo, dir.path(), std::filesystem::path("/dev/zero")}) {
        EXPECT_TRUE(ov_test::returns_without_blocking(fifo, [&] {
            ov::clear_error();
            EXPECT_EQ(ov::load_sample(path.string()), nullptr) << path;
            EXPECT_EQ(ov::last_error(),
                      "Sound file " + path.string() + " is not a regular file (a folder, device or pipe)");
        })) << path;
    }
}

TEST_F(AudioTest, AWaveAtTheEdgesOfTheLimitsStillLoads) {
    const Bytes edge =
        riff_wave({format(8, 384000, 16), chunk("LIST", Bytes(3, 0)), Bytes{0}, chunk("data", Bytes(8 * 2 * 64, 0))});
    ov::Sample* sample = ov::load_sample_from_memory(edge.data(), edge.size());
    ASSERT_NE(sample, nullptr) << ov::last_error();
    ov::destroy_sample(sample);
}

} // namespace
