// The Direct3D 12 trace (switched by ORVANE_D3D12_TRACE, lines cut at 511
// characters) and the crash report, both read from standard error; the crash
// itself happens in a child process.

#include "backends/d3d12/d3d12_trace.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace {

using ov::detail::trace;

// Brings the process environment and the trace into step. A null pointer removes
// ORVANE_D3D12_TRACE, while an empty string leaves it set with no text, and the tests below expect
// these two cases to differ.
void set_trace_variable(const char* value) {
    if (value == nullptr)
        unsetenv("ORVANE_D3D12_TRACE");
    else
        setenv("ORVANE_D3D12_TRACE", value, 1);
    // Must follow the change above: the cases share one process, and each needs the trace to go by
    // the value just set, whatever ran before it.
    ov::detail::retrace_environment_for_testing();
}

class D3D12TraceTest : public ::testing::Test {
protected:
    // Runs after a failed case too, so a value set by one test cannot switch tracing on for the
    // next.
    void TearDown() override { set_trace_variable(nullptr); }
};

TEST_F(D3D12TraceTest, NothingIsWrittenWhileTheVariableIsUnset) {
    set_trace_variable(nullptr);
    EXPECT_FALSE(ov::detail::trace_requested());
    ::testing::internal::CaptureStderr();
    trace("present %d: done", 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(D3D12TraceTest, AnEmptyValueSwitchesTracingOn) {
    set_trace_variable("");
    EXPECT_TRUE(ov::detail::trace_requested());
    ::testing::internal::CaptureStderr();
    trace("present %d: suspend render target", 0);
    // A variadic call does not convert its arguments to fit the format, so the count is built as
    // the exact type %zu reads.
    trace("draw 2d: %zu vertices%s", std::size_t{6}, " (user shader)");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[d3d12] present 0: suspend render target\n[d3d12] draw 2d: 6 vertices (user shader)\n");
}

TEST_F(D3D12TraceTest, LongMessagesAreCutAt511Characters) {
    set_trace_variable("1");
    // 600 characters lie well past the limit. The limit holds for the message alone: the 8
    // characters of "[d3d12] " and the line end come on top, so 8 + 511 + 1 = 520 characters are
    // written.
    const std::string long_text(600, 'x');
    ::testing::internal::CaptureStderr();
    trace("%s", long_text.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[d3d12] " + std::string(511, 'x') + "\n");
}

// An address inside this program, for the filter to name.
void marker() {}

// Calls the crash filter directly with a hand-made record, so the report can be read in this
// process without a real fault.
std::string report_of(DWORD code, ULONG_PTR access, ULONG_PTR address, PVOID at) {
    EXCEPTION_RECORD record{};
    record.ExceptionCode = code;
    record.ExceptionAddress = at;
    // An access violation carries two values: the kind of access (0 for a read, 1 for a write) and
    // the address that was touched. ExceptionAddress is the instruction that faulted, a different
    // thing.
    record.NumberParameters = 2;
    record.ExceptionInformation[0] = access;
    record.ExceptionInformation[1] = address;
    // With a zeroed context there is no stack to walk; the two reports checked through this helper
    // end at their "at" line.
    CONTEXT context{};
    EXCEPTION_POINTERS pointers{&record, &context};
    ::testing::internal::CaptureStderr();
    // This result passes the exception on, so reporting a crash never hides it.
    EXPECT_EQ(ov::detail::trace_crash_filter(&pointers), EXCEPTION_CONTINUE_SEARCH);
    return ::testing::internal::GetCapturedStderr();
}

TEST_F(D3D12TraceTest, CrashReportNamesCodeAccessAndModule) {
    // The offset of marker changes with each build, so the pattern accepts any hexadecimal digits
    // but fixes the module name.
    const std::string report = report_of(EXCEPTION_ACCESS_VIOLATION, 1, 0x10, reinterpret_cast<PVOID>(&marker));
    EXPECT_TRUE(::testing::internal::RE::PartialMatch(
        report, ::testing::internal::RE("^\\[d3d12\\] CRASH code 0xC0000005\n"
                                        "\\[d3d12\\] access violation writing address 0x0000000000000010\n"
                                        "\\[d3d12\\]   at d3d12_trace_test\\+0x[0-9A-F]+\n$")))
        << report;
}

TEST_F(D3D12TraceTest, OtherCodesHaveNoAccessLineAndUnknownAddressesNoModule) {
    // The two zeros would read as "reading address 0" if the filter printed them for this code.
    // 0x18 lies in no module, so the report gives "?" and the bare address as its offset.
    const std::string report = report_of(EXCEPTION_ILLEGAL_INSTRUCTION, 0, 0, reinterpret_cast<PVOID>(0x18));
    EXPECT_EQ(report, "[d3d12] CRASH code 0xC000001D\n[d3d12]   at ?+0x18\n");
}

void crash_writing_near_null() {
    SetUnhandledExceptionFilter(ov::detail::trace_crash_filter);
    *reinterpret_cast<volatile int*>(0x10) = 1;
}

// The sanitizer would stop the null read before it faults.
__attribute__((no_sanitize_undefined)) void crash_reading_null() {
    SetUnhandledExceptionFilter(ov::detail::trace_crash_filter);
    // The volatile access keeps the compiler from dropping the read.
    const int value = *reinterpret_cast<volatile int*>(std::uintptr_t{0});
    // Reached only if the read did not fault. The child then exits normally, and the test fails
    // because it expects death by a signal.
    std::exit(value);
}

TEST(D3D12CrashReportDeathTest, AWriteFaultReportsAndStillKillsTheProcess) {
    // This style starts the test binary afresh for the child, so the fault does not happen in a
    // plain fork of the running process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(crash_writing_near_null(), ::testing::KilledBySignal(SIGSEGV),
                "\\[d3d12\\] CRASH code 0xC0000005\n"
                "\\[d3d12\\] access violation writing address 0x0000000000000010\n"
                "\\[d3d12\\]   at d3d12_trace_test\\+0x[0-9A-F]+\n"
                "(\\[d3d12\\]   stack [^\n]+\n)*");
}

TEST(D3D12CrashReportDeathTest, ANullReadReportsTheStackInTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Unlike the write test, which accepts a report without stack lines, this pattern demands at
    // least one that names the test program.
    EXPECT_EXIT(crash_reading_null(), ::testing::KilledBySignal(SIGSEGV),
                "access violation reading address 0x0000000000000000\n"
                "\\[d3d12\\]   at d3d12_trace_test\\+0x[0-9A-F]+\n"
                "(\\[d3d12\\]   stack [^\n]+\n)*\\[d3d12\\]   stack d3d12_trace_test\\+0x");
}

} // namespace
