// The unhandled-exception filter on POSIX: SIGSEGV, SIGBUS, SIGILL and SIGFPE
// become the exception records a Windows filter reads (code, faulting
// address, access kind and address for access violations, stack pointer).
// When the filter continues the search, the default action is restored and
// the signal raised again, so the process still dies of it. The report goes
// to standard error through the one handle that names it, written with
// write(2), which a signal handler may call.

#include "d3d12_platform.h"

#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace {

constexpr int handled_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
// The handler runs on its own stack, so a stack overflow can still be reported.
constexpr std::size_t alternate_stack_bytes = 64 * 1024;

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> installed_filter{nullptr};
std::atomic<bool> handlers_installed{false};
alignas(16) unsigned char alternate_stack[alternate_stack_bytes];

DWORD exception_code(int signal_number, int code) {
    switch (signal_number) {
    case SIGSEGV:
        return EXCEPTION_ACCESS_VIOLATION;
    case SIGBUS:
        return code == BUS_ADRERR ? EXCEPTION_IN_PAGE_ERROR : EXCEPTION_ACCESS_VIOLATION;
    case SIGILL:
        return EXCEPTION_ILLEGAL_INSTRUCTION;
    default:
        return code == FPE_INTDIV ? EXCEPTION_INT_DIVIDE_BY_ZERO : EXCEPTION_FLT_INVALID_OPERATION;
    }
}

void on_fault(int signal_number, siginfo_t* info, void* raw_context) {
    EXCEPTION_RECORD record{};
    CONTEXT context{};
    const auto* uc = static_cast<const ucontext_t*>(raw_context);
#if defined(__x86_64__)
    context.Rip = static_cast<DWORD64>(uc->uc_mcontext.gregs[REG_RIP]);
    context.Rsp = static_cast<DWORD64>(uc->uc_mcontext.gregs[REG_RSP]);
    context.Rbp = static_cast<DWORD64>(uc->uc_mcontext.gregs[REG_RBP]);
    const bool write_fault = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
    (void)uc;
    const bool write_fault = false;
#endif
    record.ExceptionCode = exception_code(signal_number, info->si_code);
    record.ExceptionAddress = reinterpret_cast<PVOID>(context.Rip);
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION) {
        record.NumberParameters = 2;
        record.ExceptionInformation[0] = write_fault ? 1 : 0;
        record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
    }
    EXCEPTION_POINTERS pointers{&record, &context};
    const LPTOP_LEVEL_EXCEPTION_FILTER filter = installed_filter.load();
    const LONG verdict = filter != nullptr ? filter(&pointers) : EXCEPTION_CONTINUE_SEARCH;
    if (verdict == EXCEPTION_CONTINUE_EXECUTION) return;
    signal(signal_number, SIG_DFL);
    raise(signal_number); // delivered when the handler returns
}

void install_handlers() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
        stack_t stack{};
        stack.ss_sp = alternate_stack;
        stack.ss_size = sizeof alternate_stack;
        sigaltstack(&stack, nullptr);
    }
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal_number : handled_signals) sigaction(signal_number, &action, nullptr);
}

} // namespace

extern "C" HANDLE WINAPI GetStdHandle(DWORD which) {
    return which == STD_ERROR_HANDLE ? reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(STDERR_FILENO + 1))
                                     : INVALID_HANDLE_VALUE;
}

extern "C" BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, DWORD* written, OVERLAPPED* overlapped) {
    if (written != nullptr) *written = 0;
    if (file != GetStdHandle(STD_ERROR_HANDLE) || overlapped != nullptr || (buffer == nullptr && bytes != 0))
        return FALSE;
    const ssize_t result = write(STDERR_FILENO, buffer, bytes);
    if (result < 0) return FALSE;
    if (written != nullptr) *written = static_cast<DWORD>(result);
    return TRUE;
}

extern "C" LPTOP_LEVEL_EXCEPTION_FILTER WINAPI SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
    const LPTOP_LEVEL_EXCEPTION_FILTER previous = installed_filter.exchange(filter);
    if (filter != nullptr && !handlers_installed.exchange(true)) install_handlers();
    return previous;
}
