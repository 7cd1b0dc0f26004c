#pragma once
// The Direct3D 12 back end's opt-in trace and crash report. When the
// environment variable ORVANE_D3D12_TRACE is defined (any value, also empty),
// `trace` writes "[d3d12] " lines to standard error, and the renderer installs
// `trace_crash_filter` as the unhandled-exception filter before it creates
// the device.

#include "backends/d3d12/d3d12_api.h"
#include "core/printf_format.h"

#include <cstdint>

namespace ov::detail {

// Longest trace message written; longer output is cut (the buffer holds one
// more character for the terminating zero).
inline constexpr int trace_buffer_chars = 512;

// Whether ORVANE_D3D12_TRACE is defined right now.
bool trace_requested();

// printf-style; writes "[d3d12] <message>\n" and flushes when tracing is on.
// Tracing is switched on or off once, at the first call. Any thread.
void trace(const char* format, ...) OV_PRINTF_FORMAT(1, 2);

// Re-reads ORVANE_D3D12_TRACE as the first call does. For tests only.
void retrace_environment_for_testing();

// How many presents, 2D draws and dispatches have passed their trace points;
// they count whether or not tracing is on. Main thread.
extern std::int32_t traced_presents;
extern std::int32_t traced_draws;
extern std::int32_t traced_dispatches;

// The crash report: the exception code, the access, the faulting module and
// offset, and up to 40 return addresses on the stack that lie in the program
// or a graphics driver. Always continues the search (returns 0).
LONG WINAPI trace_crash_filter(EXCEPTION_POINTERS* pointers);

} // namespace ov::detail
