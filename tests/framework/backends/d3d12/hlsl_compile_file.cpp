// hlsl_compile_file <file> <profile>: compiles one HLSL file from "main" with
// strictness, its includes expanded, as the Direct3D 12 back end does; prints
// the compiler's log and exits 1 when it does not compile.

#include "platform/d3d12/hlsl_compile.h"
#include "core/shader_source.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hlsl_compile_file <file> <profile>\n");
        return 2;
    }
    const std::string text = ov::detail::read_shader_source(argv[1]);
    if (text.empty()) {
        std::fprintf(stderr, "Cannot read %s or a file it includes\n", argv[1]);
        return 1;
    }
    ov::platform::HlslCompileOutput output;
    if (!ov::platform::compile_hlsl(text, "main", argv[2], true, output)) {
        std::fprintf(stderr, "%s does not compile at %s:\n%s\n", argv[1], argv[2], output.log.c_str());
        return 1;
    }
    return 0;
}
