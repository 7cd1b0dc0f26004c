#include "audio/audio_fx.h"

#include "audio/audio_backend.h"
#include "audio/aiff_header.h"
#include "audio/flac_header.h"
#include "audio/midi_length.h"
#include "audio/module_decode.h"
#include "audio/mp3_header.h"
#include "audio/ogg_header.h"
#include "audio/voc_header.h"
#include "audio/wav_header.h"
#include "core/error.h"
#include "core/file_bytes.h"
#include "core/resource.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <new>
#include <span>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ov {

struct Sample {
    Mix_Chunk* chunk = nullptr; // owned; freed by destroy_sample
};

namespace {

constexpr int max_volume = 255; // caller volumes and the master volume
constexpr int pan_centre = 128;
constexpr int pan_right = 255;
constexpr int pan_level_full = 255; // Mix_SetPanning's full level
constexpr int all_channels = -1;
constexpr int first_free_channel = -1;
constexpr std::uint64_t max_memory_file_bytes = 2147483647; // SDL memory streams take an int size
constexpr std::uint64_t max_pcm_bytes = 1ull << 32;         // Mix_Chunk lengths are 32-bit
constexpr std::uint64_t pcm_sample_bytes = 2;               // signed 16-bit
constexpr const char* out_of_memory_message = "Out of memory";
constexpr const char* undecodable_message = "The sound could not be decoded, and the mixer gave no reason";

// What a blocking job hands back to its caller: its result and the message
// it left in the worker's last error, which the caller takes over.
template <typename R>
struct JobOutcome {
    R value{};
    std::string error;
};
template <>
struct JobOutcome<void> {
    std::string error;
};

// The one sound worker thread and its job queue.
struct FxWorker {
    std::mutex mutex;           // guards jobs, thread and stop
    std::condition_variable cv; // a job was queued or stop was set
    std::deque<std::function<void()>> jobs;
    std::thread thread; // not joinable while the worker is stopped
    bool stop = false;

    // A worker still running when the process ends finishes its queue first.
    ~FxWorker() { finish(); }

    // Lets every queued job run and joins the thread; false when no worker
    // was running.
    bool finish() {
        {
            std::lock_guard lock(mutex);
            if (!thread.joinable()) {
                return false;
            }
            stop = true;
        }
        cv.notify_one();
        thread.join();
        return true;
    }

    void start() {
        thread = std::thread([this] {
            run();
            SDL_TLSCleanup(); // SDL frees its per-thread error text only for threads it made itself
        });
    }

    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
        }
        cv.notify_one();
    }

    // Runs `fn` on the worker and waits for it. The worker's last error after
    // `fn` becomes the calling thread's last error when it is not empty.
    template <typename F>
    std::invoke_result_t<F> call(F fn) {
        using R = std::invoke_result_t<F>;
        auto promise = std::make_shared<std::promise<JobOutcome<R>>>();
        std::future<JobOutcome<R>> future = promise->get_future();
        post([promise, fn = std::move(fn)]() mutable {
            try {
                clear_error();
                JobOutcome<R> outcome;
                if constexpr (std::is_void_v<R>) {
                    fn();
                } else {
                    outcome.value = fn();
                }
                outcome.error = last_error();
                promise->set_value(std::move(outcome));
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        JobOutcome<R> outcome;
        try {
            outcome = future.get();
        } catch (const std::bad_alloc&) {
            outcome = JobOutcome<R>{};
            outcome.error = out_of_memory_message;
        } catch (const std::exception& e) {
            outcome = JobOutcome<R>{};
            outcome.error = e.what();
        }
        if (!outcome.error.empty()) {
            detail::set_error(outcome.error);
        }
        if constexpr (!std::is_void_v<R>) {
            return outcome.value;
        }
    }

private:
    // Runs the jobs one at a time in queue order, outside the queue lock,
    // until a stop is requested and the queue is empty.
    void run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                cv.wait(lock, [this] { return !jobs.empty() || stop; });
                if (jobs.empty()) {
                    return;
                }
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            try {
                job();
            } catch (...) {
                // Posted jobs report nothing; blocking jobs forward their own failures.
            }
        }
    }
};

// Module state. The voice table and the master volume are touched only by
// jobs, on the worker, under the mixer mutex. The worker is declared last so
// that at process exit it is destroyed first: the jobs it still drains then
// find the voice table alive.
std::unordered_map<std::uint64_t, std::int32_t> voices; // voice id -> mixer channel
int master_volume = max_volume;
std::atomic<std::uint64_t> next_voice{1};
FxWorker worker;

using MixerLock = std::lock_guard<std::mutex>;

int channel_volume(int volume) {
    const int v = std::clamp(volume, 0, max_volume);
    return (v * MIX_MAX_VOLUME / max_volume) * master_volume / max_volume;
}

void apply_pan(int channel, int pan) {
    int left = pan_level_full;
    int right = pan_level_full;
    if (pan < 0) {
        right = 0;
    } else if (pan <= pan_centre) {
        right = pan * pan_level_full / pan_centre;
    } else if (pan <= pan_right) {
        left = pan_level_full - (pan - pan_centre) * pan_level_full / (pan_right - pan_centre);
    } else {
        left = 0;
    }
    Mix_SetPanning(channel, static_cast<Uint8>(left), static_cast<Uint8>(right));
}

// The channel of a voice still in the table, or null.
const std::int32_t* channel_of(std::uint64_t voice) {
    const auto it = voices.find(voice);
    return it == voices.end() ? nullptr : &it->second;
}

// Halts and forgets every voice whose channel holds `chunk`.
void halt_voices_of(const Mix_Chunk* chunk) {
    for (auto it = voices.begin(); it != voices.end();) {
        if (Mix_GetChunk(it->second) == chunk) {
            Mix_HaltChannel(it->second);
            it = voices.erase(it);
        } else {
            ++it;
        }
    }
}

// Hands out a decoded or converted chunk as a sample; null (with the
// mixer's message already set) when there is no chunk.
Sample* adopt_chunk(Mix_Chunk* chunk) {
    if (chunk == nullptr) {
        return nullptr;
    }
    auto* sample = new (std::nothrow) Sample{chunk};
    if (sample == nullptr) {
        Mix_FreeChunk(chunk);
        return detail::fail<Sample*>(out_of_memory_message, nullptr);
    }
    return sample;
}

// Some of the mixer's decoders (VOC's, on a file shorter than its signature)
// fail without a message: the caller still gets one. The worker clears SDL's
// message before each decode, so an older one cannot stand in.
Sample* adopt_decoded(Mix_Chunk* chunk) {
    if (chunk != nullptr) {
        return adopt_chunk(chunk);
    }
    const char* reason = SDL_GetError();
    return detail::fail<Sample*>(*reason != '\0' ? reason : undecodable_message, nullptr);
}

bool memory_file_size_ok(std::uint64_t size) {
    return size != 0 && size <= max_memory_file_bytes;
}

// Runs `job` on the worker under the mixer lock and waits for its result;
// the worker runs.
template <typename F>
std::invoke_result_t<F> call_mixer_job(F job) {
    return worker.call([job = std::move(job)] {
        MixerLock lock(audio_detail::mixer_mutex());
        return job();
    });
}

// What a sound file's bytes must pass before the mixer decodes them; each
// check passes the bytes of formats other than its own.
using HeaderCheck = bool (*)(std::span<const std::uint8_t>);
constexpr HeaderCheck header_checks[] = {
    audio_detail::wav_header_acceptable,  audio_detail::aiff_header_acceptable, audio_detail::flac_header_acceptable,
    audio_detail::ogg_header_acceptable,  audio_detail::mp3_header_acceptable,  audio_detail::voc_header_acceptable,
    audio_detail::midi_length_acceptable,
};

// Decodes a sound file's bytes on the worker once its header passed the
// checks, starting the worker first. The stream stays ours: the mixer leaves
// it open on some early failures when asked to close it.
Sample* decode_on_worker(std::vector<std::uint8_t> bytes) {
    const auto passes = [&bytes](auto check) { return check(bytes); };
    if (!memory_file_size_ok(bytes.size()) ||
        !std::all_of(std::begin(header_checks), std::end(header_checks), passes) || !audio_fx_init()) {
        return nullptr;
    }
    return call_mixer_job([bytes = std::move(bytes)]() -> Sample* {
        if (audio_detail::decoded_as_module(bytes) && !audio_detail::prepare_module_decode(bytes)) {
            return nullptr;
        }
        SDL_RWops* stream = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
        if (stream == nullptr) {
            return detail::fail<Sample*>(SDL_GetError(), nullptr);
        }
        SDL_ClearError();
        Mix_Chunk* chunk = Mix_LoadWAV_RW(stream, 0);
        SDL_RWclose(stream);
        return adopt_decoded(chunk);
    });
}

// Posts `job` to run under the mixer lock; the worker runs.
template <typename F>
void post_locked(F job) {
    worker.post([job = std::move(job)] {
        MixerLock lock(audio_detail::mixer_mutex());
        job();
    });
}

// Posts `job` under the mixer lock, starting the worker first; nothing when it cannot start.
template <typename F>
void post_mixer_job(F job) {
    if (audio_fx_init()) {
        post_locked(std::move(job));
    }
}

} // namespace

bool audio_fx_init() {
    std::lock_guard lock(worker.mutex);
    if (worker.thread.joinable()) {
        return true;
    }
    if (!audio_detail::acquire_mixer()) {
        return detail::fail(SDL_GetError());
    }
    worker.stop = false;
    try {
        worker.start();
    } catch (const std::system_error& e) {
        audio_detail::release_mixer();
        return detail::fail(e.what());
    }
    return true;
}

void audio_fx_shutdown() {
    if (worker.finish()) {
        audio_detail::release_mixer();
    }
}

std::uint64_t play_sample(Sample* sample, int volume, int pan, int /*unused*/, int loops) {
    if (sample == nullptr || !audio_fx_init()) {
        return 0;
    }
    const std::uint64_t voice = next_voice.fetch_add(1);
    post_locked([sample, voice, volume, pan, loops] {
        const int channel = Mix_PlayChannel(first_free_channel, sample->chunk, loops);
        if (channel < 0) {
            return; // no free channel: the voice never plays
        }
        voices[voice] = channel;
        Mix_Volume(channel, channel_volume(volume));
        apply_pan(channel, pan);
    });
    return voice;
}

void stop_voice(std::uint64_t voice) {
    post_mixer_job([voice] {
        if (const std::int32_t* channel = channel_of(voice)) {
            Mix_HaltChannel(*channel);
            voices.erase(voice);
        }
    });
}

void stop_sample(Sample* sample) {
    if (sample == nullptr) {
        return;
    }
    post_mixer_job([sample] { halt_voices_of(sample->chunk); });
}

void stop_all_samples() {
    post_mixer_job([] {
        Mix_HaltChannel(all_channels);
        voices.clear();
    });
}

void set_pan(std::uint64_t voice, int pan) {
    post_mixer_job([voice, pan] {
        if (const std::int32_t* channel = channel_of(voice)) {
            apply_pan(*channel, pan);
        }
    });
}

void set_voice_volume(std::uint64_t voice, int volume) {
    post_mixer_job([voice, volume] {
        if (const std::int32_t* channel = channel_of(voice)) {
            Mix_Volume(*channel, channel_volume(volume));
        }
    });
}

void audio_fx_set_volume(int volume) {
    post_mixer_job([volume] {
        master_volume = std::clamp(volume, 0, max_volume);
        Mix_Volume(all_channels, master_volume * MIX_MAX_VOLUME / max_volume);
    });
}

Sample* load_sample(const std::string& path) {
    std::optional<std::vector<std::uint8_t>> bytes = detail::read_file_bytes(path, max_memory_file_bytes, "Sound");
    return bytes ? decode_on_worker(std::move(*bytes)) : nullptr;
}

Sample* load_sample(const Archive& archive, const std::string& name) {
    // A failed read has left the archive's message; an empty entry adds none.
    return decode_on_worker(archive.read(name));
}

Sample* load_sample_from_memory(const void* data, std::uint64_t size) {
    if (data == nullptr || !memory_file_size_ok(size)) {
        return nullptr;
    }
    const auto* first = static_cast<const std::uint8_t*>(data);
    return decode_on_worker(std::vector<std::uint8_t>(first, first + size));
}

Sample* create_sample_from_pcm(const std::int16_t* pcm, std::uint64_t frames, int rate_hz, int channels) {
    if (pcm == nullptr || frames == 0 || rate_hz <= 0 || (channels != 1 && channels != 2)) {
        return nullptr;
    }
    const std::uint64_t frame_bytes = static_cast<std::uint64_t>(channels) * pcm_sample_bytes;
    if (frames > std::numeric_limits<std::uint64_t>::max() / frame_bytes) {
        return nullptr;
    }
    const std::uint64_t bytes = frames * frame_bytes;
    if (!audio_fx_init() || bytes >= max_pcm_bytes) {
        return nullptr;
    }
    std::vector<std::int16_t> copy(pcm, pcm + frames * static_cast<std::uint64_t>(channels));
    return call_mixer_job([copy = std::move(copy), bytes, rate_hz, channels] {
        return adopt_chunk(audio_detail::chunk_from_pcm(copy.data(), bytes, rate_hz, channels));
    });
}

void destroy_sample(Sample* sample) {
    if (sample == nullptr || !audio_fx_init()) {
        return;
    }
    call_mixer_job([sample] {
        halt_voices_of(sample->chunk);
        Mix_FreeChunk(sample->chunk);
        delete sample;
    });
}

bool voice_is_playing(std::uint64_t voice) {
    if (!audio_fx_init()) {
        return false;
    }
    return call_mixer_job([voice] {
        const std::int32_t* channel = channel_of(voice);
        return channel != nullptr && Mix_Playing(*channel) != 0;
    });
}

} // namespace ov
