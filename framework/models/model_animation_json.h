#pragma once
// The framework's own JSON file of a model's property animations and
// visibility rules, so that they can be authored, saved and attached to
// models from formats without such animations.
//
// Threads: like any other use of the model, one thread at a time.

#include <cstddef>
#include <string>

#include "models/model.h"

namespace ov {

// Deepest condition nesting the reader accepts; deeper rules are invalid
// visibility conditions.
inline constexpr std::size_t model_animation_json_max_condition_depth = 256;

// Writes the model's animations and visibility rules, replacing the file.
bool save_model_animations_json(const Model* model, const std::string& path);

// Appends the file's animations and rules to the model, all or nothing.
bool load_model_animations_json(Model* model, const std::string& path);

} // namespace ov
