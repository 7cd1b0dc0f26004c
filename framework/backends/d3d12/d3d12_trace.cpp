#include "backends/d3d12/d3d12_trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ov::detail {

std::int32_t traced_presents = 0;
std::int32_t traced_draws = 0;
std::int32_t traced_dispatches = 0;

namespace {

constexpr const char* trace_variable = "ORVANE_D3D12_TRACE";
constexpr int stack_slots = 4096; // 8-byte values scanned above the stack pointer
constexpr int max_stack_lines = 40;
constexpr DWORD module_path_chars = MAX_PATH;
// Path fragments of graphics-driver modules worth reporting.
constexpr const char* driver_fragments[] = {"nvwgf2", "amdxc", "ig"};

std::atomic<bool> enabled_flag{false};

bool trace_enabled() {
    static const bool initialised = (enabled_flag = trace_requested(), true);
    (void)initialised;
    return enabled_flag.load();
}

// The crash report may run where little is safe (a signal handler where the
// layer stands in for Windows): every line is formatted on the stack and
// written straight to the standard-error handle, nothing is allocated.
void crash_line(const char* format, ...) OV_PRINTF_FORMAT(1, 2);
void crash_line(const char* format, ...) {
    char line[trace_buffer_chars];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length <= 0) return;
    const auto size =
        static_cast<std::size_t>(length) < sizeof line ? static_cast<std::size_t>(length) : sizeof line - 1;
    DWORD written = 0;
    // The trace never fails visibly.
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(size), &written, nullptr);
}

// The part of a module path after its last separator ('\' or '/').
const char* base_name(const char* path) {
    const char* name = path;
    for (const char* at = path; *at != '\0'; ++at) {
        if (*at == '\\' || *at == '/') name = at + 1;
    }
    return name;
}

bool module_of(const void* address, HMODULE& module, char (&path)[module_path_chars]) {
    module = nullptr;
    path[0] = '\0';
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module)) {
        module = nullptr;
        return false;
    }
    if (GetModuleFileNameA(module, path, module_path_chars) == 0) path[0] = '\0';
    return true;
}

bool is_driver_path(const char* path) {
    for (const char* fragment : driver_fragments) {
        if (std::strstr(path, fragment) != nullptr) return true;
    }
    return false;
}

// Stack slots lie outside any object the sanitizer knows, so it must not check
// this read.
#if __has_cpp_attribute(gnu::no_sanitize_address)
#define OV_NO_ADDRESS_CHECK [[gnu::no_sanitize_address]]
#elif defined(_MSC_VER)
#define OV_NO_ADDRESS_CHECK __declspec(no_sanitize_address)
#else
#define OV_NO_ADDRESS_CHECK
#endif
OV_NO_ADDRESS_CHECK std::uint64_t read_slot(const std::uint64_t* slot) {
    return *reinterpret_cast<const volatile std::uint64_t*>(slot);
}

void scan_stack(const std::uint64_t* stack) {
    const HMODULE program = GetModuleHandleA(nullptr);
    int lines = 0;
    // VirtualQuery answers for a whole region; later slots inside it need no new query.
    std::uintptr_t region_end = 0;
    for (int i = 0; i < stack_slots && lines < max_stack_lines; ++i) {
        const std::uint64_t* slot = stack + i;
        const auto at = reinterpret_cast<std::uintptr_t>(slot);
        if (at + sizeof *slot > region_end) {
            MEMORY_BASIC_INFORMATION info{};
            if (VirtualQuery(slot, &info, sizeof info) == 0 || info.State != MEM_COMMIT ||
                (info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) != 0)
                break;
            region_end = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
        }
        const std::uint64_t value = read_slot(slot);
        HMODULE module = nullptr;
        char path[module_path_chars];
        if (!module_of(reinterpret_cast<const void*>(value), module, path)) continue;
        if (module != program && !is_driver_path(path)) continue;
        crash_line("[d3d12]   %s %s+0x%llX\n", "stack", base_name(path),
                   static_cast<unsigned long long>(value - reinterpret_cast<std::uintptr_t>(module)));
        ++lines;
    }
}

} // namespace

bool trace_requested() {
    return std::getenv(trace_variable) != nullptr;
}

void retrace_environment_for_testing() {
    trace_enabled(); // the one-time initialisation must not overwrite what follows
    enabled_flag = trace_requested();
}

void trace(const char* format, ...) {
    if (!trace_enabled()) return;
    char message[trace_buffer_chars];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "[d3d12] %s\n", message);
    std::fflush(stderr);
}

LONG WINAPI trace_crash_filter(EXCEPTION_POINTERS* pointers) {
    if (pointers == nullptr || pointers->ExceptionRecord == nullptr) return EXCEPTION_CONTINUE_SEARCH;
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    // Through 32 bits, so the code prints as eight digits.
    crash_line("[d3d12] CRASH code 0x%08X\n", static_cast<unsigned>(static_cast<std::uint32_t>(record.ExceptionCode)));
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2) {
        crash_line("[d3d12] access violation %s address 0x%016llX\n",
                   record.ExceptionInformation[0] != 0 ? "writing" : "reading",
                   static_cast<unsigned long long>(record.ExceptionInformation[1]));
    }
    HMODULE module = nullptr;
    char path[module_path_chars];
    const auto address = reinterpret_cast<std::uintptr_t>(record.ExceptionAddress);
    const bool found = module_of(record.ExceptionAddress, module, path);
    crash_line("[d3d12]   %s %s+0x%llX\n", "at", found ? base_name(path) : "?",
               static_cast<unsigned long long>(found ? address - reinterpret_cast<std::uintptr_t>(module) : address));
    if (pointers->ContextRecord != nullptr && pointers->ContextRecord->Rsp != 0)
        scan_stack(reinterpret_cast<const std::uint64_t*>(pointers->ContextRecord->Rsp));
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace ov::detail
