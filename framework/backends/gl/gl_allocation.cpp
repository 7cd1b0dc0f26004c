/*
 * Brackets GL allocations with error checks: begin_allocation() clears old errors, the GL calls
 * run, and allocation_succeeded() turns a new error into a message. allocate_buffer() runs the
 * whole sequence for one buffer. Without the first step, an older error would be blamed on the
 * allocation.
 */
#include "backends/gl/gl_allocation.h"

#include "backends/gl/gl_state_guards.h"
#include "core/error.h"

#include <cstdio>
#include <limits>
#include <string>

namespace ov::detail::gl {
namespace {

std::string error_name(GLenum error) {
    switch (error) {
    case GL_OUT_OF_MEMORY:
        return "GL_OUT_OF_MEMORY";
    case GL_INVALID_VALUE:
        return "GL_INVALID_VALUE";
    default: {
        char hex[24]; // "GL error 0x" and up to eight digits
        std::snprintf(hex, sizeof(hex), "GL error 0x%04x", static_cast<unsigned>(error));
        return hex;
    }
    }
}

bool refuse(const char* what, std::uint64_t bytes, const std::string& reason) {
    set_error("Unable to allocate " + std::to_string(bytes) + " bytes of OpenGL " + what + " memory (" + reason + ").");
    return false;
}

} // namespace

void begin_allocation() {
    drain_errors();
}

bool allocation_succeeded(const char* what, std::uint64_t bytes) {
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) return true;
    // Drains only after the first error is read, since that one names the reason.
    drain_errors();
    return refuse(what, bytes, error_name(error));
}

bool allocate_buffer(GLenum target, std::uint64_t bytes, const void* data, GLenum usage, const char* what) {
    // GLsizeiptr is signed, so a larger count would not survive the cast. Refusing here leaves the
    // buffer's present store untouched.
    if (bytes > static_cast<std::uint64_t>(std::numeric_limits<GLsizeiptr>::max())) {
        return refuse(what, bytes, "larger than GL sizes reach");
    }
    begin_allocation();
    glBufferData(target, static_cast<GLsizeiptr>(bytes), data, usage);
    return allocation_succeeded(what, bytes);
}

} // namespace ov::detail::gl
