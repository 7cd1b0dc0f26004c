// Feeds arbitrary bytes to the FlightGear model XML reader. A fixed
// one-triangle body.ac (part "Light") waits beside the input, so documents
// naming it load a real model and their animations and conditions are read
// and evaluated.
#include "model_fuzz_support.h"

#include "models/flightgear.h"

namespace {

const char body[] = "AC3Db\nOBJECT world\nkids 1\nOBJECT poly\nname \"Light\"\nnumvert 3\n0 0 0\n1 0 0\n0 1 0\n"
                    "numsurf 1\nSURF 0\nmat 0\nrefs 3\n0 0 0\n1 0 0\n2 0 0\nkids 0\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string model =
        ov_fuzz::write_input("body.ac", reinterpret_cast<const std::uint8_t*>(body), sizeof(body) - 1);
    const std::string path = ov_fuzz::write_input("fuzz.xml", data, size);
    ov_fuzz::load_and_exercise([&] { return ov::load_flightgear_model(path); });
    return 0;
}
