// hlsl_compile_file <file> <profile>: compiles one HLSL file from "main" with
// strictness, as the Direct3D 12 back end does; prints the compiler's log and
// exits 1 when it does not compile.

#include "backends/d3d12/platform/hlsl_compile.h"

#include <cstdio>
#include <fstream>
#include <sstream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: hlsl_compile_file <file> <profile>\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "Cannot read %s\n", argv[1]);
        return 1;
    }
    std::ostringstream text;
    text << file.rdbuf();
    ov::platform::HlslCompileOutput output;
    if (!ov::platform::compile_hlsl(text.str(), "main", argv[2], true, output)) {
        std::fprintf(stderr, "%s does not compile at %s:\n%s\n", argv[1], argv[2], output.log.c_str());
        return 1;
    }
    return 0;
}
