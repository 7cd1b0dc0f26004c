#pragma once
// The per-thread last-error text through which every fallible framework
// function reports why it failed. Callable from any thread; each thread sees
// only its own text. No function clears it on success.

#include <cstdint>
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

// How many messages this thread has reported so far. Read before a call that
// may say why it failed (a back end naming its limit), then handed to
// fail_unless_reported.
std::uint64_t reported_errors();

// fail, unless a message was reported since `reported_before` was read: the
// more precise reason of the call in between stays the last error.
template <typename T = bool>
T fail_unless_reported(std::uint64_t reported_before, const std::string& message, T result = T{}) {
    if (reported_errors() == reported_before) {
        set_error(message);
    }
    return result;
}

} // namespace detail
} // namespace ov
