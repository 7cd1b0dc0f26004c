#pragma once
// FlightGear model XML: a PropertyList naming one model file (loaded through
// load_model) and describing property-driven animations of its parts. Every
// animation element that cannot be used leaves a note in the model's
// unsupported_animations instead of failing the load.
//
// Any thread, like load_model.

#include <cstddef>
#include <string>

#include "models/model.h"

namespace ov {

// Deepest element nesting the reader accepts; deeper documents fail with
// "FlightGear model XML is nested too deeply" before any model is loaded.
inline constexpr std::size_t flightgear_max_element_depth = 256;

// The named model with its animations, or null with a message.
Model* load_flightgear_model(const std::string& path);

} // namespace ov
