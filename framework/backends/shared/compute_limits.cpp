/*
 * Checks a compute dispatch's group counts and a binding index against limits the caller passes
 * in; a refusal returns the result of fail, given a message with the numbers.
 */
#include "backends/shared/compute_limits.h"

#include "core/error.h"

#include <string>

namespace ov::detail {
namespace {

std::string joined(const ComputeGroups& counts) {
    return std::to_string(counts[0]) + " x " + std::to_string(counts[1]) + " x " + std::to_string(counts[2]);
}

} // namespace

bool compute_groups_fit(const ComputeGroups& groups, const ComputeGroups& limits) {
    for (std::size_t axis = 0; axis < groups.size(); ++axis) {
        // A count equal to its limit passes, and so does zero; the first axis over ends the check.
        if (groups[axis] > limits[axis]) {
            return fail("Compute dispatch of " + joined(groups) + " work groups exceeds the device's limit of " +
                        joined(limits));
        }
    }
    return true;
}

bool binding_in_range(const char* api, const char* kind, std::uint32_t binding, std::uint32_t count) {
    if (binding < count) return true;
    // With no bindings, count - 1 would wrap round to 4294967295, so that case has its own
    // wording; a count of 8 gives "0 to 7".
    const std::string range = count == 0
                                  ? std::string(" has no ") + kind + " bindings"
                                  : " " + std::string(kind) + " bindings run from 0 to " + std::to_string(count - 1);
    return fail(api + range + "; binding " + std::to_string(binding) + " is refused.");
}

} // namespace ov::detail
