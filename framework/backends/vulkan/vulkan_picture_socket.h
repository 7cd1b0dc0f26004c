#pragma once
// The X connection's send buffer, sized for a software device's present.
//
// A CPU Vulkan device (lavapipe) presents on X11 by writing each whole
// picture into the X connection's socket: Mesa's WSI takes its shared-memory
// path only with DRI3, which Xvfb lacks. With the socket's default send
// buffer a 640 x 480 picture goes in seven writes, each waiting for the X
// server to read the one before; a buffer that holds the whole picture lets
// the present hand it over in one write and return while the server reads.

#include <cstdint>

struct SDL_Window;

namespace ov::detail {

// The socket of `window`'s X connection, or -1 when the window is not an
// X11 one.
int x11_connection_socket(SDL_Window* window);

// Grows the send buffer of `socket` to hold `picture_bytes` and the request
// around it (the kernel caps it at its own limit); never shrinks it. Nothing
// for a socket of -1.
void fit_send_buffer(int socket, std::uint64_t picture_bytes);

} // namespace ov::detail
