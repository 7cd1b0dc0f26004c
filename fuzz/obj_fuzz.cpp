// Feeds arbitrary bytes to the OBJ reader, as text in memory and as a model
// file (whose material library, when named, is looked up beside it). Any
// crash, hang, sanitizer report or runaway allocation is a fault.
#include "model_fuzz_support.h"

#include "models/obj.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = ov_fuzz::write_input("fuzz.obj", data, size);
    ov_fuzz::load_and_exercise([&] {
        ov::destroy_mesh(ov::load_obj_mesh_from_memory(reinterpret_cast<const char*>(data), size, ov::Colour(1, 2, 3)));
        return ov::load_obj_model(path);
    });
    return 0;
}
