/*
 * Opens one mixer device for a counted set of clients, closes it when the last one leaves, and
 * builds chunks of PCM in that device's format. The client count and the subsystem flag change
 * only under the backend mutex; closing takes the mixer mutex as well, so it waits for a mixer job
 * in progress. Building a chunk takes neither lock and relies on its caller for both the lock and
 * the open device.
 */
#include "audio/audio_backend.h"

#include "core/error.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <climits>
#include <cstring>
#include <string>

namespace ov::audio_detail {
namespace {

constexpr std::uint16_t pcm_format = AUDIO_S16LSB; // the callers' PCM
static_assert(mixer_format == AUDIO_S16LSB, "the device is asked for signed 16-bit little-endian samples");
constexpr Uint8 full_chunk_volume = MIX_MAX_VOLUME;
constexpr const char* out_of_memory_message = "Out of memory";

// Guards client_count, owns_audio_subsystem and the opening and closing of the device.
std::mutex backend_mutex;
std::mutex mixer_call_mutex;
int client_count = 0;
bool owns_audio_subsystem = false;

// Leaves a subsystem that was already running alone. Call it with the backend mutex held.
void quit_owned_audio_subsystem() {
    if (owns_audio_subsystem) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        owns_audio_subsystem = false;
    }
}

} // namespace

std::mutex& mixer_mutex() {
    return mixer_call_mutex;
}

bool acquire_mixer() {
    std::lock_guard lock(backend_mutex);
    // Tests the count before raising it, so only the step from 0 to 1 opens the device. Both
    // failure paths below take the increment back, which lets the next caller try again.
    if (client_count++ != 0) {
        return true;
    }
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            --client_count;
            return false;
        }
        owns_audio_subsystem = true;
    }
    if (Mix_OpenAudio(mixer_rate_hz, mixer_format, mixer_channels, mixer_chunk_frames) != 0) {
        quit_owned_audio_subsystem(); // keeps the mixer's message
        --client_count;
        return false;
    }
    // Must follow the open, which sets up the mixer's own default number of channels.
    Mix_AllocateChannels(mixing_channels);
    return true;
}

void release_mixer() {
    std::lock_guard lock(backend_mutex);
    // The zero test comes first, so a surplus release cannot push the count to -1.
    if (client_count == 0 || --client_count != 0) {
        return;
    }
    std::lock_guard mixer_lock(mixer_call_mutex);
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    Mix_CloseAudio();
    quit_owned_audio_subsystem();
}

Mix_Chunk* chunk_from_pcm(const std::int16_t* pcm, std::uint64_t bytes, int rate_hz, int channels) {
    int device_rate = 0;
    Uint16 device_format = 0;
    int device_channels = 0;
    if (Mix_QuerySpec(&device_rate, &device_format, &device_channels) == 0) {
        return detail::fail<Mix_Chunk*>(SDL_GetError(), nullptr);
    }
    SDL_AudioCVT cvt;
    const int built = SDL_BuildAudioCVT(&cvt, pcm_format, static_cast<Uint8>(channels), rate_hz, device_format,
                                        static_cast<Uint8>(device_channels), device_rate);
    if (built < 0) {
        return detail::fail<Mix_Chunk*>(SDL_GetError(), nullptr);
    }
    // 0 means the formats already match and the bytes are copied as they are.
    const bool convert = built == 1;
    // SDL converts in place in a buffer len_mult times the input and keeps
    // both lengths in an int, so longer input would overflow inside SDL.
    if (convert && bytes > static_cast<std::uint64_t>(INT_MAX / cvt.len_mult)) {
        return detail::fail<Mix_Chunk*>("PCM data too large to convert: " + std::to_string(bytes) + " bytes (at most " +
                                            std::to_string(INT_MAX / cvt.len_mult) + " at this rate and channel count)",
                                        nullptr);
    }
    // With a len_mult of 4, 1000 input bytes get a 4000-byte buffer, and the limit above is
    // 536870911 bytes.
    const std::size_t capacity = convert ? static_cast<std::size_t>(bytes) * static_cast<std::size_t>(cvt.len_mult)
                                         : static_cast<std::size_t>(bytes);
    // Comes from SDL's allocator because Mix_FreeChunk returns it there.
    auto* buffer = static_cast<Uint8*>(SDL_malloc(capacity));
    if (buffer == nullptr) {
        return detail::fail<Mix_Chunk*>(out_of_memory_message, nullptr);
    }
    std::memcpy(buffer, pcm, static_cast<std::size_t>(bytes));
    Uint32 length = static_cast<Uint32>(bytes);
    if (convert) {
        cvt.buf = buffer;
        cvt.len = static_cast<int>(bytes);
        if (SDL_ConvertAudio(&cvt) < 0) {
            SDL_free(buffer);
            return detail::fail<Mix_Chunk*>(SDL_GetError(), nullptr);
        }
        length = static_cast<Uint32>(cvt.len_cvt);
        // The conversion's working room can be many times the result; keep only the result.
        if (auto* fitted = static_cast<Uint8*>(SDL_realloc(buffer, length > 0 ? length : 1))) {
            // If shrinking fails, the old block stays valid and is kept at its larger size.
            buffer = fitted;
        }
    }
    auto* chunk = static_cast<Mix_Chunk*>(SDL_calloc(1, sizeof(Mix_Chunk)));
    if (chunk == nullptr) {
        // No chunk owns the buffer yet, so it is freed here.
        SDL_free(buffer);
        return detail::fail<Mix_Chunk*>(out_of_memory_message, nullptr);
    }
    chunk->allocated = 1; // Mix_FreeChunk frees the buffer too
    chunk->abuf = buffer;
    chunk->alen = length;
    chunk->volume = full_chunk_volume;
    return chunk;
}

} // namespace ov::audio_detail
