// Keeps the Mesa GL and Vulkan drivers loaded for the whole life of a test
// process. SDL closes the X display when its video subsystem quits, and Mesa
// unloads its driver with it (the Vulkan loader likewise with the instance);
// LeakSanitizer's report at exit would then show that driver's frames without
// a module name, and no suppression by library name could match them. Linked
// into every test binary as an object, so it runs before main.
//
// A process on SDL's dummy video driver never loads a GL driver and skips the
// work: loading the drivers costs a noticeable fraction of a second.

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int keep_loaded = RTLD_NOW | RTLD_LOCAL;

// The folder Mesa loads its DRI drivers from: LIBGL_DRIVERS_PATH, or "dri"
// beside its GLX library.
std::string dri_folder(void* glx_mesa) {
    if (const char* configured = std::getenv("LIBGL_DRIVERS_PATH")) {
        return configured;
    }
    link_map* map = nullptr;
    if (glx_mesa == nullptr || dlinfo(glx_mesa, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
        return {};
    }
    const std::string path = map->l_name;
    return path.substr(0, path.rfind('/')) + "/dri";
}

struct DriverPin {
    DriverPin() {
        const char* video = std::getenv("SDL_VIDEODRIVER");
        if (video != nullptr && std::strcmp(video, "dummy") == 0) {
            return;
        }
        // The handles are never closed: keeping them open is the point.
        void* glx_mesa = dlopen("libGLX_mesa.so.0", keep_loaded);
        const std::string dri = dri_folder(glx_mesa);
        if (!dri.empty()) {
            dlopen((dri + "/swrast_dri.so").c_str(), keep_loaded);
        }
        dlopen("libvulkan_lvp.so", keep_loaded);
    }
};

const DriverPin pin;

} // namespace
