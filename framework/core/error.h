#pragma once
// The per-thread last-error text through which every fallible framework
// function reports why it failed. Callable from any thread; each thread sees
// only its own text. No function clears it on success.

#include <string>

namespace ov {

// The message of the last failure reported on this thread, or empty.
const std::string& last_error();
void clear_error();

namespace detail {

void set_error(const std::string& message);

// Sets the last error and returns `result`, so a failure path is one line:
// `return fail("Invalid bitmap");` or `return fail("...", nullptr);`
template <typename T = bool>
T fail(const std::string& message, T result = T{}) {
    set_error(message);
    return result;
}

} // namespace detail
} // namespace ov
