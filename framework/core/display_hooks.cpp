#include "core/display_hooks.h"

namespace ov::detail {
namespace {

// Constant-initialised, so it is ready before any registration runs, in
// whatever order the files' static initialisation comes.
constinit DisplayHooks hooks;

} // namespace

DisplayHooks& display_hooks() {
    return hooks;
}

} // namespace ov::detail
