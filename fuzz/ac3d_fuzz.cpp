// Feeds arbitrary bytes to the AC3D reader as a model file.
#include "model_fuzz_support.h"

#include "models/ac3d.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = ov_fuzz::write_input("fuzz.ac", data, size);
    ov_fuzz::load_and_exercise([&] { return ov::load_ac3d_model(path); });
    return 0;
}
