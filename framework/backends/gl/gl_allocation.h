#pragma once
// GL allocations that say when the driver runs out: a buffer store or a
// texture image that GL refuses (GL_OUT_OF_MEMORY, or a size it will not
// take) fails the call that asked for it with a message in the last error,
// instead of leaving a name without storage behind. Main thread only.

#include <GL/glew.h>

#include <cstdint>

namespace ov::detail::gl {

// Call before the GL calls that allocate, so that only their error counts.
void begin_allocation();

// True when the GL calls since begin_allocation left no error; otherwise
// reports "Unable to allocate <bytes> bytes of OpenGL <what> memory (<GL
// error>)." and drains the errors.
bool allocation_succeeded(const char* what, std::uint64_t bytes);

// glBufferData on the buffer bound to `target`, checked as above.
bool allocate_buffer(GLenum target, std::uint64_t bytes, const void* data, GLenum usage, const char* what);

} // namespace ov::detail::gl
