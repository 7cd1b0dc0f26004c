#pragma once
// AC3D text models: the object tree is flattened into parts, one per object
// and material, each with its own mesh, the object's accumulated transform,
// the material's colour and the object's texture.
//
// Any thread: the reader keeps no state between calls; on an
// asynchronous-loading worker its meshes are queued for the main thread.

#include <cstddef>
#include <string>

#include "models/model.h"

namespace ov {

// Deepest object nesting the reader accepts; deeper files fail with
// "AC3D object nesting is too deep" rather than exhaust the stack.
inline constexpr std::size_t ac3d_max_object_depth = 256;

// A new model, or null with a message.
Model* load_ac3d_model(const std::string& path);

} // namespace ov
