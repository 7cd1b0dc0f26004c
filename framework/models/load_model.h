#pragma once
// A model as a whole: loading by file extension and drawing every shown part.

#include <string>

#include <glm/glm.hpp>

#include "models/model.h"

namespace ov {

// Picks the reader by the path's extension, compared case-insensitively:
// ".obj" OBJ, ".ac" AC3D, ".gltf" and ".glb" glTF. Any other extension (".xml"
// included: FlightGear files have their own entry point) gives null with
// "Unsupported model format: " and the path. Any thread: on an
// asynchronous-loading worker the readers queue their meshes.
Model* load_model(const std::string& path);

// Draws every visible part whose animated alpha is at least 0.5 with
// model_matrix * animation matrix * part transform, through draw_mesh. False
// when any part's draw failed (after trying all). Needs an active 3D surface.
// Main thread.
bool draw_model(const Model* model, const glm::mat4& model_matrix);

// False for a null model, else whether the part's flag and visibility rules
// show it.
bool model_part_is_visible(const Model* model, const ModelPart& part);

} // namespace ov
