#pragma once
// Consecutive mesh draws that differ only in where they stand and in their
// material colour, gathered into one instanced draw. A software driver spends
// several microseconds of the submitting thread on every draw (state checks,
// uniform uploads, the save and restore around it) before its rasterisers
// start, and a scene of glows issues hundreds of such draws. Pure functions of
// the records; any thread.

#include "backends/shared/shading_features.h"
#include "core/renderer_records.h"

#include <cstdint>

namespace ov::detail::gl {

// Draws of these shading features read no normal or tangent, so they shade
// the same as instances whose model matrix is their whole clip transform.
bool batchable_features(std::uint32_t features);
// The records agree in everything but the clip transform, the normal rows
// (the material colour in their w) and a blended draw's alpha.
bool same_batch_record(const MeshDrawParams& a, const MeshDrawParams& b);
// One gathered draw as an instance: its clip transform as the model matrix,
// its material colour and blended alpha as the instance colour.
InstanceGpu batch_instance(const MeshDrawParams& params);
// The record the gathered draws are drawn with: `first` with an identity clip
// transform, a white material and a blended alpha of 1, the instances
// carrying them.
MeshDrawParams batch_record(const MeshDrawParams& first);

} // namespace ov::detail::gl
