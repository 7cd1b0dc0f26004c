#pragma once
// Whether a view's description stays inside the resource it is created for:
// the mips and array slices a texture view names exist, a buffer view's
// elements lie within the buffer, and the dimension is a value the API has.
// Checked when the view is created, so the queue, which turns views into
// subresource indices, only sees views that fit their resources.

#include "descriptor_record.h"

#include <string>

namespace ov::detail::d3d12_platform {

class Resource;

// Empty when `view` fits `resource`; otherwise why not.
std::string view_bounds_error(const DescriptorRecord& view, const Resource& resource);

} // namespace ov::detail::d3d12_platform
