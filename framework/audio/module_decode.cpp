#include "audio/module_decode.h"

#include "audio/sound_format.h"

#include <SDL_mixer.h>
#include <libmodplug/modplug.h>

#include <climits>
#include <cstring>

namespace ov::audio_detail {
namespace {

// The mixer reads this much to tell a file's kind.
constexpr std::size_t kind_bytes = 12;
// libmodplug renders at 44,100 Hz in 16-bit stereo here, whatever the device.
constexpr PcmFormat module_format{2, 44100, 16};
constexpr std::uint64_t milliseconds_per_second = 1000;

bool starts_with(std::span<const std::uint8_t> bytes, const char* text) {
    const std::size_t length = std::strlen(text);
    return bytes.size() >= length && std::memcmp(bytes.data(), text, length) == 0;
}

} // namespace

bool decoded_as_module(std::span<const std::uint8_t> bytes) {
    // The sample loader's own readers, then the music types the mixer tells by their first bytes.
    if (bytes.size() < kind_bytes) return false;
    for (const char* magic : {"RIFF", "WAVE", "FORM", "Crea", "OggS", "fLaC", "MThd", "ID3"}) {
        if (starts_with(bytes, magic)) return false;
    }
    const bool mp3_sync = bytes[0] == 0xFF && (bytes[1] & 0xE6) == 0xE2;
    return !mp3_sync;
}

bool prepare_module_decode(std::span<const std::uint8_t> bytes) {
    // Opens the mixer's module decoder now, as it would while decoding, so
    // that the loop count set here is the one the decode runs with.
    Mix_Init(MIX_INIT_MOD);
    ModPlug_Settings settings;
    ModPlug_GetSettings(&settings);
    settings.mLoopCount = 0;
    ModPlug_SetSettings(&settings);
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return true;
    ModPlugFile* module = ModPlug_Load(bytes.data(), static_cast<int>(bytes.size()));
    if (module == nullptr) return true;
    const int length_ms = ModPlug_GetLength(module);
    ModPlug_Unload(module);
    const std::uint64_t frames =
        static_cast<std::uint64_t>(length_ms > 0 ? length_ms : 0) * module_format.rate_hz / milliseconds_per_second;
    return decoded_size_acceptable(module_format, frames, "Module");
}

} // namespace ov::audio_detail
