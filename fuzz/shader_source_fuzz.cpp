// Feeds arbitrary bytes to the shader source reader as a shader file whose
// includes are expanded: the input may include itself ("fuzz.glsl"), a file
// that includes the input back ("back.glsl"), a plain file ("plain.glsl") or
// names that are missing, folders or outside the scratch folder. Any crash,
// hang, sanitizer report or runaway allocation is a fault; an empty result is
// the expected refusal.
#include "core/shader_source.h"

#include "model_fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void write_text(const char* name, const char* text) {
    ov_fuzz::write_input(name, reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool written = [] {
        write_text("back.glsl", "// back\n#include \"fuzz.glsl\"\n");
        write_text("plain.glsl", "float plain() { return 1.0; }\n");
        return true;
    }();
    (void)written;
    ov::detail::read_shader_source(ov_fuzz::write_input("fuzz.glsl", data, size));
    return 0;
}
