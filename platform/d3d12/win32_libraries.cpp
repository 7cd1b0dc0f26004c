// Library loading on this platform. Direct3D 12 is this layer, linked into
// the program, so "loading d3d12.dll" hands out the module the layer lives in
// and GetProcAddress looks its entry points up in a table: the program's own
// symbols are not exported for dlsym.

#include "d3d12_platform.h"
#include "windows_libraries.h"

#include <cstdint>
#include <cstring>
#include <strings.h>

namespace {

constexpr const char* layer_library = "d3d12.dll";

struct EntryPoint {
    const char* name;
    FARPROC address;
};

// Through the generic function type, as GetProcAddress's callers cast back.
template <typename Function>
FARPROC as_proc(Function* function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

const EntryPoint layer_entry_points[] = {
    {"D3D12CreateDevice", as_proc(&D3D12CreateDevice)},
    {"D3D12SerializeRootSignature", as_proc(&D3D12SerializeRootSignature)},
};

HMODULE layer_module() {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&layer_module), &module);
    return module;
}

// The part of a Windows or POSIX path after its last separator.
const char* file_name_of(const char* path) {
    const char* name = path;
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '\\' || *c == '/') name = c + 1;
    }
    return name;
}

// A name below 0x10000 is an ordinal, as on Windows; the layer's entry points
// have none.
bool is_ordinal(LPCSTR name) {
    return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0;
}

} // namespace

extern "C" {

HMODULE WINAPI LoadLibraryA(LPCSTR file_name) {
    if (file_name == nullptr || strcasecmp(file_name_of(file_name), layer_library) != 0) return nullptr;
    return layer_module();
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
    if (module == nullptr || is_ordinal(name) || module != layer_module()) return nullptr;
    for (const EntryPoint& entry : layer_entry_points) {
        if (std::strcmp(entry.name, name) == 0) return entry.address;
    }
    return nullptr;
}

BOOL WINAPI FreeLibrary(HMODULE module) {
    return module != nullptr && module == layer_module() ? TRUE : FALSE;
}

} // extern "C"
