// Feeds arbitrary bytes to the MTL reader as the material library of a fixed
// OBJ model with three material groups.
#include "model_fuzz_support.h"

#include "models/obj.h"

namespace {

const char model_text[] = "mtllib fuzz.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nusemtl a\nf 1 2 3\nusemtl b\nf 3 2 1\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string model =
        ov_fuzz::write_input("fuzz_mtl.obj", reinterpret_cast<const std::uint8_t*>(model_text), sizeof(model_text) - 1);
    ov_fuzz::write_input("fuzz.mtl", data, size);
    ov_fuzz::load_and_exercise([&] { return ov::load_obj_model(model); });
    return 0;
}
