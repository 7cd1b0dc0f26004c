// Feeds arbitrary bytes to the sample loader as a sound file in memory (WAVE,
// OGG and every other format the mixer reads), on SDL's dummy audio driver.
// Any crash, hang, sanitizer report or runaway allocation is a fault;
// failures with a message are the expected outcome.
#include "audio/audio_fx.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ov::destroy_sample(ov::load_sample_from_memory(data, size));
    return 0;
}
