// glTF animations as keyframe clips of translation, rotation and scale.

#include "models/gltf.h"

#include "models/gltf_numbers.h"

#include <cmath>
#include <limits>

namespace ov {
namespace {

using detail::Json;

// What one channel animates and where its keys are. The -1 defaults stand for missing entries,
// which load_gltf_clips skips.
struct ChannelTarget {
    int node = -1;
    std::string path;
    int sampler = -1;
};

// -1 marks a path that cannot be played, such as the "weights" of morph targets; the caller
// records it as unsupported.
int path_code(const std::string& path) {
    if (path == "translation") return model_path_translation;
    if (path == "rotation") return model_path_rotation;
    if (path == "scale") return model_path_scale;
    return -1;
}

// An unknown name falls back to linear, which is also the default of glTF.
int interpolation_code(const std::string& interpolation) {
    if (interpolation == "STEP") return model_interpolation_step;
    if (interpolation == "CUBICSPLINE") return model_interpolation_cubic_spline;
    return model_interpolation_linear;
}

// Rejects NaN, infinities and values too large for a float, since the keys are narrowed from
// double to float afterwards.
bool within_float_range(double v) {
    return std::isfinite(v) && std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max());
}

// Reads the sampler's keys into `channel`; false when they are unusable.
bool read_keys(const Gltf& gltf, const Json& sampler, ModelChannel& channel) {
    // A rotation is a quaternion of four floats; translation and scale have three. A cubic spline
    // key holds an in-tangent, a value and an out-tangent, so a rotation then takes 12 floats per
    // key and a translation 9.
    const int key_floats = channel.path == model_path_rotation ? 4 : 3;
    const std::size_t per_key =
        static_cast<std::size_t>(key_floats) * (channel.interpolation == model_interpolation_cubic_spline ? 3 : 1);
    std::vector<double> times;
    std::vector<double> values;
    int components = 0;
    // The input must be scalar times and the output must have the width of the path. Quotient and
    // remainder together demand an exact fit: 10 linear rotation keys need 40 values, and 41 would
    // pass the quotient but fail the remainder.
    if (!read_accessor(gltf, detail::saturating_member<int>(sampler, "input", -1), times, components) ||
        components != 1 ||
        !read_accessor(gltf, detail::saturating_member<int>(sampler, "output", -1), values, components) ||
        components != key_floats || times.empty() || values.size() / per_key != times.size() ||
        values.size() % per_key != 0) {
        return false;
    }
    for (std::size_t i = 0; i < times.size(); ++i) {
        // Times may repeat but not go backwards, so the last key is also the latest.
        if (!within_float_range(times[i]) || (i > 0 && times[i] < times[i - 1])) {
            return false;
        }
    }
    for (const double v : values) {
        if (!within_float_range(v)) {
            return false;
        }
    }
    // The channel receives its keys only after every check has passed, so a failure leaves both
    // arrays as they were.
    channel.times.assign(times.begin(), times.end());
    channel.values.assign(values.begin(), values.end());
    return true;
}

ChannelTarget read_target(const Json& channel) {
    const Json& target = detail::member_or(channel, "target", detail::empty_json_object());
    ChannelTarget out;
    out.node = detail::saturating_member<int>(target, "node", -1);
    out.path = detail::scalar_member<std::string>(target, "path", "");
    // The sampler index belongs to the channel itself, not to its target object.
    out.sampler = detail::saturating_member<int>(channel, "sampler", -1);
    return out;
}

} // namespace

// Needs build_gltf_nodes to have run, because target nodes are checked against model.nodes. A bad
// node or sampler index drops the channel silently; an unknown path or unusable keys also leave a
// note in unsupported_animations.
void load_gltf_clips(Model& model, const Gltf& gltf) {
    const Json& animations = detail::member_or(gltf.document, "animations", detail::empty_json_array());
    for (std::size_t k = 0; k < animations.size(); ++k) {
        const Json& animation = animations[k];
        ModelClip clip;
        // An unnamed animation is called after its position, so the third one becomes
        // "animation2".
        clip.name = detail::scalar_member<std::string>(animation, "name", "animation" + std::to_string(k));
        const Json& samplers = detail::member_or(animation, "samplers", detail::empty_json_array());
        for (const Json& entry : detail::member_or(animation, "channels", detail::empty_json_array())) {
            const ChannelTarget target = read_target(entry);
            if (target.node < 0 || static_cast<std::size_t>(target.node) >= model.nodes.size()) {
                continue;
            }
            const int path = path_code(target.path);
            if (path < 0) {
                model.unsupported_animations.push_back(clip.name + ": " + target.path);
                continue;
            }
            if (target.sampler < 0 || static_cast<std::size_t>(target.sampler) >= samplers.size()) {
                continue;
            }
            const Json& sampler = samplers[static_cast<std::size_t>(target.sampler)];
            ModelChannel channel;
            channel.node = target.node;
            channel.path = path;
            // Path and interpolation must be set before read_keys, which derives the number of
            // floats per key from them.
            channel.interpolation =
                interpolation_code(detail::scalar_member<std::string>(sampler, "interpolation", "LINEAR"));
            if (!read_keys(gltf, sampler, channel)) {
                model.unsupported_animations.push_back(clip.name + ": invalid " + target.path + " channel");
                continue;
            }
            // read_keys has ensured at least one key and ascending times, so the last time is the
            // end of this channel. The clip lasts as long as its longest channel.
            clip.duration = std::max(clip.duration, channel.times.back());
            clip.channels.push_back(std::move(channel));
        }
        // A clip without a usable channel is dropped, so positions in model.clips can differ from
        // those in the document.
        if (!clip.channels.empty()) {
            model.clips.push_back(std::move(clip));
        }
    }
}

} // namespace ov
