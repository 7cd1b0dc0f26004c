// Feeds arbitrary bytes to the model-animation JSON reader, onto a model with
// one part. Whatever loads is evaluated, saved and loaded again into a fresh
// model: the second load must succeed with the same counts, or the writer
// produced a file its own reader refuses.
#include "model_fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "core/error.h"
#include "models/model_animation_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = ov_fuzz::write_input("fuzz.json", data, size);
    ov::Model model;
    model.parts.emplace_back();
    model.parts.back().name = "a";
    if (!ov::load_model_animations_json(&model, path)) return 0;
    ov_fuzz::exercise(model);
    const std::string saved = (ov_fuzz::scratch_folder() / "saved.json").string();
    if (!ov::save_model_animations_json(&model, saved))
        return 0; // text the file cannot hold (invalid UTF-8) is refused with a message
    ov::Model again;
    if (!ov::load_model_animations_json(&again, saved) || again.animations.size() != model.animations.size() ||
        again.visibility.size() != model.visibility.size()) {
        std::fprintf(stderr, "saved animations do not load back: %s\n", ov::last_error().c_str());
        std::abort();
    }
    return 0;
}
