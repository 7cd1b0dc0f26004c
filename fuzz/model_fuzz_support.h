#pragma once
// Shared by the model reader fuzz targets (and, for its scratch folder, by
// the shader source one): a scratch folder for the inputs the readers take as
// files, loads with mesh creation deferred (no display is open), and a
// workout of everything a loaded model can evaluate.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "models/model.h"

namespace ov_fuzz {

// The process's scratch folder, made on first use.
const std::filesystem::path& scratch_folder();

// Writes the bytes to `name` in the scratch folder and returns its path.
std::string write_input(const std::string& name, const std::uint8_t* data, std::size_t size);

// Runs the reader with mesh creation deferred, works the model out and
// destroys it.
void load_and_exercise(const std::function<ov::Model*()>& load);

// Samples every clip at awkward times, resets the pose, evaluates every
// part's animation matrix, alpha and visibility, and sets every property the
// model's animations and conditions name.
void exercise(ov::Model& model);

} // namespace ov_fuzz
