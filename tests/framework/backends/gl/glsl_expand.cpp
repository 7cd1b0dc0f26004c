// glsl_expand <shader> <output>: writes the shader's text with its includes
// expanded, as the framework's loader hands it to the driver, so the offline
// compiler checks exactly what the back end compiles. Exit 1 when it cannot.

#include "core/shader_source.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: glsl_expand <shader> <output>\n");
        return 1;
    }
    const std::string text = ov::detail::read_shader_source(argv[1]);
    if (text.empty()) {
        std::fprintf(stderr, "glsl_expand: cannot read %s or a file it includes\n", argv[1]);
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out << text;
    return out.good() ? 0 : 1;
}
