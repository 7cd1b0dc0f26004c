#pragma once
// What an executed list's commands name, taken at submission: the queue
// holds every live resource, descriptor heap, pipeline state and root
// signature they name until the work has run (queue_tracked.h), and each
// copy or resolve destination notes the execution that writes it. Resources
// reached only through descriptor tables are not held: the queue checks
// them when the work runs.

#include "command_stream.h"

#include <vector>

namespace ov::detail::d3d12_platform {

class Device;
class QueueHolds;

void hold_referenced(Device& device, const std::vector<Command>& commands, UINT64 execution, QueueHolds& holds);

} // namespace ov::detail::d3d12_platform
