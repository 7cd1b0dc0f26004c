// Module and memory queries on POSIX: a module handle is the address where
// the module's file is first mapped (its ELF header), found with dladdr or in
// /proc/self/maps; file names and memory regions come from /proc/self/maps.
// No allocation, so the crash filter may call them.

#include "process_maps.h"

#include "d3d12_platform.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

namespace {

using ov::detail::d3d12_platform::Mapping;

constexpr std::size_t path_bytes = 4096;

// When path is set it decides the match and base_name is ignored. A base still 0 after the walk
// means nothing matched.
struct PathSearch {
    const char* path;      // the whole path, or
    const char* base_name; // the part after the last '/'
    std::uintptr_t base = 0;
};

bool ends_with_name(const char* path, const char* name) {
    const char* slash = std::strrchr(path, '/');
    return std::strcmp(slash != nullptr ? slash + 1 : path, name) == 0;
}

// Returning false ends the walk, true asks for the next mapping. The leading '/' test keeps
// entries that are not files, such as [heap], from matching by name.
bool find_lowest_mapping(const Mapping& mapping, void* context) {
    auto& search = *static_cast<PathSearch*>(context);
    const bool match = search.path != nullptr
                           ? std::strcmp(mapping.path, search.path) == 0
                           : mapping.path[0] == '/' && ends_with_name(mapping.path, search.base_name);
    if (match) {
        search.base = mapping.start;
        return false; // mappings come in address order: the first is the lowest
    }
    return true;
}

struct AddressSearch {
    std::uintptr_t address;
    Mapping found;
    char path[path_bytes];
    bool hit = false;
};

// Relies on address order. With mappings 0x1000-0x2000 and 0x5000-0x6000, address 0x3000 passes
// the first, lies below the second and stops there with hit still false. The end address is
// exclusive, so 0x2000 is not in the first mapping.
bool find_containing_mapping(const Mapping& mapping, void* context) {
    auto& search = *static_cast<AddressSearch*>(context);
    if (search.address < mapping.start) return false;
    if (search.address >= mapping.end) return true;
    search.found = mapping;
    std::strncpy(search.path, mapping.path, sizeof search.path - 1);
    search.path[sizeof search.path - 1] = '\0';
    // Points at the copy inside this same struct, so found stays usable after the callback
    // returns. Copying an AddressSearch would leave the copy's found.path pointing into the old
    // one.
    search.found.path = search.path;
    search.hit = true;
    return false;
}

// These Windows constants have no write-only form, so a writable mapping reports as readable too.
DWORD page_protection(const Mapping& mapping) {
    if (!mapping.readable && !mapping.writable && !mapping.executable) return PAGE_NOACCESS;
    if (mapping.executable)
        return mapping.writable ? PAGE_EXECUTE_READWRITE : mapping.readable ? PAGE_EXECUTE_READ : PAGE_EXECUTE;
    return mapping.writable ? PAGE_READWRITE : PAGE_READONLY;
}

} // namespace

extern "C" {

// A null name means the executable itself, matched by its whole path; other names match the file
// name alone, case included. No match leaves base 0, which becomes a null handle.
HMODULE WINAPI GetModuleHandleA(LPCSTR module_name) {
    char path[path_bytes];
    PathSearch search{nullptr, module_name};
    if (module_name == nullptr) {
        if (ov::detail::d3d12_platform::executable_path(path, sizeof path) == 0) return nullptr;
        search.path = path;
    }
    ov::detail::d3d12_platform::for_each_mapping(find_lowest_mapping, &search);
    return reinterpret_cast<HMODULE>(search.base);
}

BOOL WINAPI GetModuleHandleExA(DWORD flags, LPCSTR module_name_or_address, HMODULE* module) {
    if (module == nullptr) return FALSE;
    *module = nullptr;
    if ((flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) == 0) {
        *module = GetModuleHandleA(module_name_or_address);
        return *module != nullptr ? TRUE : FALSE;
    }
    // Here the "name" is an address inside the module. The remaining flags are not consulted, and
    // no reference is taken on the module.
    Dl_info info{};
    if (dladdr(module_name_or_address, &info) == 0 || info.dli_fbase == nullptr) return FALSE;
    *module = info.dli_fbase;
    return TRUE;
}

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR file_name, DWORD size) {
    if (file_name == nullptr || size == 0) return 0;
    const char* path = nullptr;
    char executable[path_bytes];
    AddressSearch search{};
    if (module == nullptr) {
        if (ov::detail::d3d12_platform::executable_path(executable, sizeof executable) == 0) return 0;
        path = executable;
    } else {
        search.address = reinterpret_cast<std::uintptr_t>(module);
        // A module handle is an address inside the module's first mapping, so the containing
        // mapping names its file.
        ov::detail::d3d12_platform::for_each_mapping(find_containing_mapping, &search);
        // An anonymous mapping has an empty path, hence no file name to report.
        if (!search.hit || search.path[0] == '\0') return 0;
        path = search.path;
    }
    const std::size_t length = std::strlen(path);
    // One byte is kept for the terminator. A 10-character path with size 10 copies 9 characters
    // and returns 10; with size 11 it copies all 10 and also returns 10.
    const std::size_t copied = length < size ? length : size - 1;
    std::memcpy(file_name, path, copied);
    file_name[copied] = '\0';
    // Like Windows: a cut name reports the buffer size.
    return static_cast<DWORD>(length < size ? length : size);
}

SIZE_T WINAPI VirtualQuery(LPCVOID address, MEMORY_BASIC_INFORMATION* buffer, SIZE_T length) {
    if (buffer == nullptr || length < sizeof(MEMORY_BASIC_INFORMATION)) return 0;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    AddressSearch search{};
    search.address = reinterpret_cast<std::uintptr_t>(address);
    if (!ov::detail::d3d12_platform::for_each_mapping(find_containing_mapping, &search)) return 0;
    // Rounds down to the page, which must be a power of two: with 4096-byte pages, 0x12345 becomes
    // 0x12000.
    const std::uintptr_t start = search.address & ~(page - 1);
    *buffer = MEMORY_BASIC_INFORMATION{};
    buffer->BaseAddress = reinterpret_cast<PVOID>(start);
    if (!search.hit) {
        buffer->State = MEM_FREE;
        buffer->Protect = PAGE_NOACCESS;
        // Only one page is reported, however large the gap is, so a caller stepping by RegionSize
        // crosses free space page by page.
        buffer->RegionSize = page;
        return sizeof(MEMORY_BASIC_INFORMATION);
    }
    buffer->AllocationBase = reinterpret_cast<PVOID>(search.found.start);
    // The maps file shows current protection only, so the allocation's protection is given as the
    // same value.
    buffer->AllocationProtect = page_protection(search.found);
    // Counted from the queried page, not the mapping's start: in 0x10000-0x20000, address 0x12345
    // gives 0x20000 - 0x12000 = 0xE000.
    buffer->RegionSize = search.found.end - start;
    buffer->State = MEM_COMMIT;
    buffer->Protect = page_protection(search.found);
    return sizeof(MEMORY_BASIC_INFORMATION);
}

} // extern "C"
