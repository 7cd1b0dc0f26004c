/*
 * Finds the socket behind an SDL window's X11 connection and enlarges its send buffer to hold a
 * whole picture. A window without such a connection yields -1, which fit_send_buffer ignores.
 */
#include "backends/vulkan/vulkan_picture_socket.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <sys/socket.h>

#include <limits>

namespace ov::detail {
namespace {

// Room for the request header and the socket's own bookkeeping.
constexpr std::uint64_t request_slack = 64 * 1024;

} // namespace

int x11_connection_socket(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    // SDL fills the struct only if it carries the caller's version.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
        info.info.x11.display == nullptr) {
        return -1;
    }
    return ConnectionNumber(info.info.x11.display);
#else
    (void)window;
    return -1;
#endif
}

void fit_send_buffer(int socket, std::uint64_t picture_bytes) {
    if (socket < 0) return;
    int current = 0;
    socklen_t length = sizeof(current);
    if (getsockopt(socket, SOL_SOCKET, SO_SNDBUF, &current, &length) != 0) return;
    const std::uint64_t wanted = picture_bytes + request_slack;
    // Twice this value must still fit an int. A 1048576-byte picture wants 1114112 bytes, so a
    // reported 2228224 is enough.
    if (wanted > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) / 2) return;
    // The kernel reports twice what was set (its bookkeeping included).
    if (static_cast<std::uint64_t>(current) >= 2 * wanted) return;
    const int size = static_cast<int>(wanted);
    setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
}

} // namespace ov::detail
