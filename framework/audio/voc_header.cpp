#include "audio/voc_header.h"

#include "audio/sound_format.h"
#include "core/byte_order.h"
#include "core/error.h"

#include <cstring>
#include <string>

namespace ov::audio_detail {
namespace {

using std::to_string;

constexpr char signature[] = "Creative Voice File\x1a";
constexpr std::size_t signature_bytes = sizeof signature - 1;
constexpr std::size_t header_bytes = signature_bytes + 2; // and the first block's offset
constexpr std::size_t length_bytes = 3;
constexpr std::size_t sound_fields = 2;     // rate code, packing
constexpr std::size_t sound_16_fields = 12; // rate, bits, channels, codec, reserved
constexpr std::size_t silence_fields = 3;   // period, rate code
constexpr std::size_t marker_fields = 2;
constexpr std::size_t extended_fields = 4; // rate code, packing, mode
constexpr std::uint32_t no_rate = ~std::uint32_t{0};

enum BlockType : std::uint8_t {
    terminator = 0,
    sound = 1,
    sound_continued = 2,
    silence = 3,
    marker = 4,
    extended = 8,
    sound_16 = 9,
};

// The mixer's VOC decoder, step by step, over bytes in memory: the state it
// keeps between blocks, and its reads. A step is false, with the reason
// set, wherever the decoder would fail, leak, divide by zero or take bytes
// that are not there.
class VocWalk {
public:
    VocWalk(std::span<const std::uint8_t> bytes, std::size_t at) : bytes_(bytes), at_(at) {}

    // Moves on to the next block with samples or silence (it leaves
    // `pending` 0 at the end of the sound).
    bool next_block();
    // Takes the current block's samples; `done` is what the decoder counts
    // as read, 0 where it ends the sound.
    bool read_pending(std::uint64_t& done);

    std::uint32_t pending = 0;        // bytes of the current block not yet taken
    std::uint32_t rate = no_rate;     // the rate field last read, compared with the next one
    std::uint32_t sample_bytes = 0;   // of the current sound block: 1 or 2
    std::uint32_t block_channels = 0; // as the last sound block gives them
    std::uint32_t channels = 0;       // as an extended block gives them
    std::uint32_t rate_hz = 0;

private:
    // The next `n` bytes, or null when fewer remain.
    const std::uint8_t* take(std::size_t n);
    bool refuse(const std::string& why) const;
    bool cut_short() const { return refuse("runs past the end of the file"); }
    // Takes a block's rate field, refused when 0 (`zero` says so) or unlike the last one.
    bool take_rate(std::uint32_t value, const char* zero);
    bool sound_block(std::uint32_t length);
    bool sound_16_block(std::uint32_t length);
    bool silence_block();
    bool extended_block();

    std::span<const std::uint8_t> bytes_;
    std::size_t at_;
    std::size_t block_at_ = 0;
    std::uint8_t type_ = terminator;
    bool silent_ = false;
    bool has_extended_ = false; // the next sound block's rate code is not read
};

const std::uint8_t* VocWalk::take(std::size_t n) {
    if (bytes_.size() - at_ < n) return nullptr;
    const std::uint8_t* p = bytes_.data() + at_;
    at_ += n;
    return p;
}

bool VocWalk::refuse(const std::string& why) const {
    return detail::fail("VOC block of type " + to_string(type_) + " at byte " + to_string(block_at_) + " " + why);
}

bool VocWalk::take_rate(std::uint32_t value, const char* zero) {
    if (value == 0) return refuse(zero);
    if (rate != no_rate && value != rate) return refuse("changes the sample rate");
    rate = value;
    return true;
}

bool VocWalk::sound_block(std::uint32_t length) {
    const std::uint8_t* fields = take(sound_fields);
    if (fields == nullptr) return cut_short();
    if (!has_extended_) {
        if (!take_rate(fields[0], "gives a sample rate code of 0")) return false;
        // The decoder keeps the rate in 16 bits.
        rate_hz = static_cast<std::uint16_t>(static_cast<std::int32_t>(1000000.0 / (256 - rate)));
        block_channels = 1;
    }
    if (fields[1] != 0) return refuse("holds packed samples");
    if (length < sound_fields) return refuse("is shorter than its own fields");
    has_extended_ = false;
    pending = length - sound_fields;
    sample_bytes = 1;
    return true;
}

bool VocWalk::sound_16_block(std::uint32_t length) {
    const std::uint8_t* fields = take(sound_16_fields);
    if (fields == nullptr) return cut_short();
    if (!take_rate(detail::load_le32(fields), "gives a sample rate of 0 Hz")) return false;
    rate_hz = rate;
    const std::uint8_t bits = fields[4];
    if (bits != 8 && bits != 16) return refuse("holds " + to_string(bits) + "-bit samples");
    sample_bytes = bits / 8u;
    block_channels = fields[5];
    if (length < sound_16_fields) return refuse("is shorter than its own fields");
    pending = length - sound_16_fields;
    return true;
}

bool VocWalk::silence_block() {
    const std::uint8_t* fields = take(silence_fields);
    if (fields == nullptr) return cut_short();
    std::uint16_t period = detail::load_le16(fields);
    const std::uint8_t code = fields[2];
    if (code == 0) return refuse("gives a sample rate code of 0");
    if (rate != no_rate && code != rate) {
        // The decoder scales the period by the rates, in its own unsigned arithmetic.
        const std::uint32_t divisor = 256u - rate;
        if (divisor == 0) return refuse("follows a rate code of 256, by which the mixer would divide by zero");
        period = static_cast<std::uint16_t>(static_cast<std::uint32_t>(period * (256 - code)) / divisor);
    } else {
        rate = code;
    }
    pending = period;
    silent_ = true;
    return true;
}

bool VocWalk::extended_block() {
    has_extended_ = true;
    const std::uint8_t* fields = take(extended_fields);
    if (fields == nullptr) return cut_short();
    if (!take_rate(detail::load_le16(fields), "gives a sample rate code of 0")) return false;
    if (fields[2] != 0) return refuse("holds packed samples");
    channels = fields[3] != 0 ? 2 : 1;
    rate_hz = 256000000u / (65536u - rate) / channels;
    return true;
}

bool VocWalk::next_block() {
    silent_ = false;
    while (pending == 0) {
        // The decoder takes the end of the bytes, even inside a length, for the end of the sound.
        if (at_ >= bytes_.size()) return true;
        block_at_ = at_;
        type_ = bytes_[at_++];
        if (type_ == terminator) return true;
        const std::uint8_t* length_field = take(length_bytes);
        if (length_field == nullptr) return true;
        const std::uint32_t length = detail::load_le24(length_field);
        switch (type_) {
        case sound:
            return sound_block(length);
        case sound_16:
            return sound_16_block(length);
        case sound_continued:
            pending = length;
            return true;
        case silence:
            return silence_block();
        case extended:
            if (!extended_block()) return false;
            break;
        case marker:
            if (take(marker_fields) == nullptr) return cut_short();
            // The decoder skips the block's length after the marker too.
            if (take(length) == nullptr) return cut_short();
            break;
        default: // text, repeats and unknown blocks are skipped
            if (take(length) == nullptr) return cut_short();
            break;
        }
    }
    return true;
}

bool VocWalk::read_pending(std::uint64_t& done) {
    done = 0;
    if (pending == 0) {
        // The block before held no samples (or was the terminator), so the
        // decoder grew its buffer by nothing for it: it would write what
        // this block holds past the buffer's end.
        if (!next_block()) return false;
        return pending == 0 || refuse("follows a block without samples, and the mixer would write it past its buffer");
    }
    if (silent_) {
        done = pending;
        pending = 0;
        return true;
    }
    // The decoder would count the missing bytes as sound, twice, and play what its buffer held.
    const std::size_t present = bytes_.size() - at_;
    if (pending > present) {
        return refuse("declares " + to_string(pending) + " bytes of sound but only " + to_string(present) + " follow");
    }
    at_ += pending;
    done = sample_bytes == 2 ? pending / 2 : pending;
    pending = 0;
    return true;
}

} // namespace

bool voc_header_acceptable(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < signature_bytes || std::memcmp(bytes.data(), signature, signature_bytes) != 0) return true;
    if (bytes.size() < header_bytes) return detail::fail("VOC file ends inside its header");
    const std::size_t first_block = detail::load_le16(bytes.data() + signature_bytes);
    if (first_block > bytes.size()) {
        return detail::fail("VOC file's first block lies at byte " + to_string(first_block) + " of " +
                            to_string(bytes.size()));
    }
    VocWalk walk(bytes, first_block);
    if (!walk.next_block()) return false;
    if (walk.rate == no_rate) return detail::fail("VOC file holds no sound");
    if (walk.sample_bytes == 0) return detail::fail("VOC file has silence before its first sound block");
    if (walk.pending == 0) return detail::fail("VOC file's first sound block holds no samples");
    // The sample kind is the first sound block's; an extended block may still change the channels.
    const std::uint32_t sample_bytes = walk.sample_bytes;
    if (walk.channels == 0) walk.channels = walk.block_channels;
    std::uint64_t total = walk.pending;
    for (;;) {
        std::uint64_t done = 0;
        if (!walk.read_pending(done)) return false;
        if (done == 0) break;
        if (!walk.next_block()) return false;
        total += walk.pending;
    }
    const PcmFormat format{walk.channels, walk.rate_hz, sample_bytes * 8};
    if (!pcm_format_acceptable(format, "VOC")) return false;
    return decoded_size_acceptable(format, total / (std::uint64_t{format.channels} * sample_bytes), "VOC");
}

} // namespace ov::audio_detail
