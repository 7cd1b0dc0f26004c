#pragma once
// The value-level pieces of the model-animation JSON: vectors and condition
// trees read from and written to JSON values. Private to the module.
//
// Any thread.

#include <cstddef>
#include <string>

#include <glm/glm.hpp>

#include "models/json_access.h"
#include "models/model_animation.h"

namespace ov {

// True for an array of exactly three numbers, each finite as a float; `out`
// is filled component by component as far as reading got.
bool parse_vec3_json(const detail::Json& value, glm::vec3& out);

// One condition object, recursively; false for anything invalid, conditions
// nested deeper than model_animation_json_max_condition_depth included
// (`depth` is this condition's level from 1).
bool parse_condition_json(const detail::Json& value, ModelCondition& condition, std::size_t depth = 1);

// The condition object. Throws std::invalid_argument for a condition type
// outside 0..9 or nesting deeper than the reader accepts, which could not be
// read back.
detail::Json serialize_condition(const ModelCondition& condition, std::size_t depth = 1);

} // namespace ov
