/*
 * Keeps one message and one running count for each thread; setting a message advances the count,
 * while clearing leaves it alone.
 */
#include "core/error.h"

namespace ov {
namespace {
thread_local std::string error;
thread_local std::uint64_t reported = 0;
} // namespace

const std::string& last_error() {
    return error;
}
void clear_error() {
    error.clear();
}

namespace detail {
void set_error(const std::string& message) {
    error = message;
    ++reported;
}

std::uint64_t reported_errors() {
    return reported;
}
} // namespace detail
} // namespace ov
