#pragma once
// Large buffers the OBJ reader fills once, front to back: backed by huge
// pages where the system offers them on request, a buffer of tens of
// megabytes takes a few dozen page faults instead of thousands. Any thread.

#include <cstddef>

namespace ov::detail {

// Asks for huge pages over the whole huge pages inside the `bytes` at `data`
// (memory the caller owns, not yet written, or written: the contents stay).
// Does nothing where the system has no such request or the buffer is small.
void advise_huge_pages(const void* data, std::size_t bytes);

} // namespace ov::detail
