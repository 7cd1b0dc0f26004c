// Keyframe clips: sampling at a time, playback state and pose resets.
#include <algorithm>
#include <cmath>

#include "core/error.h"
#include "models/model.h"

namespace ov {

namespace {

// A dot product above this counts the quaternions as equal and blends them
// linearly: one single-precision epsilon below 1 (1 - 2^-23).
constexpr float slerp_linear_threshold = 1.0f - 0x1p-23f;

// Every index into the clips passes this test first; the idle active_clip of -1 fails it too.
bool valid_clip(const Model* model, int clip) {
    return model && clip >= 0 && static_cast<std::size_t>(clip) < model->clips.size();
}

// Loops with the remainder truncated towards zero (plus the duration when
// negative), or clamps into [0, duration].
float clip_local_time(float time, float duration, bool loop) {
    if (!std::isfinite(time)) time = 0.0f;
    // With a duration of 2, a looped time of 5 gives 1 and -0.5 gives 1.5. A zero duration goes to
    // the clamp instead, as fmod by zero is NaN.
    if (loop && duration > 0.0f) {
        float t = std::fmod(time, duration);
        if (t < 0.0f) t += duration;
        return t;
    }
    return std::min(duration, std::max(time, 0.0f));
}

// Reads key values out of a channel: `width` floats a key value, and for
// cubic splines the value group sits between the two tangent groups.
class ChannelKeys {
public:
    explicit ChannelKeys(const ModelChannel& channel)
        : channel_(channel), width_(channel.path == model_path_rotation ? 4u : 3u),
          cubic_(channel.interpolation == model_interpolation_cubic_spline) {}

    std::size_t width() const { return width_; }
    bool cubic() const { return cubic_; }
    // Whether `values` holds every key the times promise.
    bool complete() const {
        // The division drops a partial key. A cubic rotation takes 4 * 3 = 12 floats a key, so 30
        // floats cover two times but not three.
        const std::size_t groups = cubic_ ? 3u : 1u;
        return !channel_.times.empty() && channel_.values.size() / (width_ * groups) >= channel_.times.size();
    }
    glm::vec4 in_tangent(std::size_t key) const { return group(key, 0); }
    glm::vec4 value(std::size_t key) const { return group(key, cubic_ ? 1u : 0u); }
    // For cubic channels only: with a single group a key, index 2 would land in a later key or
    // past the end.
    glm::vec4 out_tangent(std::size_t key) const { return group(key, 2); }

private:
    // The value of key 1 in a cubic translation starts at float 1 * 9 + 1 * 3 = 12. Three-wide
    // values leave w at zero.
    glm::vec4 group(std::size_t key, std::size_t index) const {
        const std::size_t stride = width_ * (cubic_ ? 3u : 1u);
        const float* first = channel_.values.data() + key * stride + index * width_;
        glm::vec4 v(0.0f);
        for (std::size_t i = 0; i < width_; ++i) v[static_cast<glm::length_t>(i)] = first[i];
        return v;
    }

    // Held by reference, so the channel must outlive this object.
    const ModelChannel& channel_;
    std::size_t width_;
    bool cubic_;
};

glm::vec4 slerp_keys(glm::vec4 q0, glm::vec4 q1, float u) {
    float k = glm::dot(q0, q1);
    // A quaternion and its negation are the same rotation; flipping one makes the blend take the
    // shorter arc.
    if (k < 0.0f) {
        q1 = -q1;
        k = -k;
    }
    // Nearly equal keys would divide by a sine close to zero below, and a dot product rounded
    // above 1 would make acos return NaN.
    if (k > slerp_linear_threshold) return q0 * (1.0f - u) + q1 * u;
    const float theta = std::acos(k);
    return (std::sin((1.0f - u) * theta) * q0 + std::sin(u * theta) * q1) / std::sin(theta);
}

// Cubic Hermite blend between keys i - 1 and i, so i must be at least 1. The tangents are per unit
// of time, hence the factor dt. At u = 0 only the earlier value remains, at u = 1 only the later
// one.
glm::vec4 hermite(const ChannelKeys& keys, std::size_t i, float u, float dt) {
    const float u2 = u * u;
    const float u3 = u2 * u;
    return (2.0f * u3 - 3.0f * u2 + 1.0f) * keys.value(i - 1) + (u3 - 2.0f * u2 + u) * dt * keys.out_tangent(i - 1) +
           (3.0f * u2 - 2.0f * u3) * keys.value(i) + (u3 - u2) * dt * keys.in_tangent(i);
}

glm::vec4 channel_value(const ModelChannel& channel, const ChannelKeys& keys, float t) {
    const std::vector<float>& times = channel.times;
    // Times outside the keys hold the first or last value; nothing is extrapolated.
    if (times.size() == 1 || t <= times.front()) return keys.value(0);
    if (t >= times.back()) return keys.value(times.size() - 1);
    // Finds the first key later than t. With times 0, 1, 2 and t = 1 this is i = 2, so the segment
    // starts exactly at key 1. The two returns above keep i between 1 and the last key.
    const std::size_t i = static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin());
    const float dt = times[i] - times[i - 1];
    // The dt test keeps the division below from meeting a zero-length segment.
    if (channel.interpolation == model_interpolation_step || dt <= 0.0f) return keys.value(i - 1);
    const float u = (t - times[i - 1]) / dt;
    if (keys.cubic()) return hermite(keys, i, u, dt);
    if (channel.path == model_path_rotation) return slerp_keys(keys.value(i - 1), keys.value(i), u);
    return keys.value(i - 1) + (keys.value(i) - keys.value(i - 1)) * u;
}

// Interpolated keys need not have unit length, so they are normalised here; a zero vector becomes
// the identity. Keys store w last while the glm::quat constructor takes it first.
glm::quat unit_rotation(glm::vec4 v) {
    const float length = glm::length(v);
    if (length == 0.0f) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    v /= length;
    return glm::quat(v.w, v.x, v.y, v.z);
}

void apply_channel(Model& model, const ModelChannel& channel, float t) {
    const ChannelKeys keys(channel);
    // The readers promise a valid node and whole keys; a record built by hand
    // that breaks the promise is skipped rather than read out of bounds.
    if (channel.node < 0 || static_cast<std::size_t>(channel.node) >= model.nodes.size() || !keys.complete()) return;
    const glm::vec4 v = channel_value(channel, keys, t);
    ModelNode& node = model.nodes[static_cast<std::size_t>(channel.node)];
    node.animated = true;
    if (channel.path == model_path_translation)
        node.translation = glm::vec3(v);
    else if (channel.path == model_path_scale)
        node.scale = glm::vec3(v);
    else if (channel.path == model_path_rotation)
        node.rotation = unit_rotation(v);
}

// Restores only the nodes' local transforms; refresh_pose must follow before parts and skins show
// them.
void rest_pose(Model& model) {
    for (ModelNode& node : model.nodes) {
        node.translation = node.rest_translation;
        node.rotation = node.rest_rotation;
        node.scale = node.rest_scale;
        node.animated = false;
    }
}

// The derived state after a pose change: part transforms, then skins.
void refresh_pose(Model& model) {
    for (ModelPart& part : model.parts)
        if (part.node >= 0 && static_cast<std::size_t>(part.node) < model.nodes.size())
            part.transform = node_world(model, part.node);
    skin_model_parts(model);
}

} // namespace

// When several clips share a name, the first one wins.
int find_model_clip(const Model* model, const std::string& name) {
    if (!model) return -1;
    for (std::size_t i = 0; i < model->clips.size(); ++i)
        if (model->clips[i].name == name) return static_cast<int>(i);
    return -1;
}

float model_clip_duration(const Model* model, int clip) {
    return valid_clip(model, clip) ? model->clips[static_cast<std::size_t>(clip)].duration : 0.0f;
}

// A clip at speed 0 still counts as playing, since only active_clip is tested.
bool model_clip_playing(const Model* model) {
    return model && model->active_clip >= 0;
}

// Leaves the playback state alone. Without `reset`, whatever this clip's channels do not set keeps
// its current pose, so clips can be layered.
bool sample_model_clip(Model* model, int clip, float time, bool loop, bool reset) {
    if (!valid_clip(model, clip)) return detail::fail("Unknown model clip");
    const ModelClip& sampled = model->clips[static_cast<std::size_t>(clip)];
    const float t = clip_local_time(time, sampled.duration, loop);
    if (reset) rest_pose(*model);
    for (const ModelChannel& channel : sampled.channels) apply_channel(*model, channel, t);
    // Runs once after the last channel, so parts and skins derive from the finished pose.
    refresh_pose(*model);
    return true;
}

bool sample_model_clip(Model* model, const std::string& name, float time, bool loop, bool reset) {
    const int clip = find_model_clip(model, name);
    if (clip < 0) return detail::fail("Unknown model clip: " + name);
    return sample_model_clip(model, clip, time, loop, reset);
}

bool play_model_clip(Model* model, const std::string& name, bool loop, float speed) {
    const int clip = find_model_clip(model, name);
    if (clip < 0) return detail::fail("Unknown model clip: " + name);
    model->active_clip = clip;
    model->clip_loop = loop;
    if (std::isfinite(speed)) {
        model->clip_speed = speed;
        // Backward playback starts at the end: a 2 second clip at speed -1 runs from 2 down to 0.
        model->clip_time = speed < 0.0f ? model->clips[static_cast<std::size_t>(clip)].duration : 0.0f;
    } else {
        model->clip_speed = 1.0f;
        model->clip_time = 0.0f;
    }
    return sample_model_clip(model, clip, model->clip_time, loop, true);
}

void update_model_clip(Model* model, float dt) {
    if (!model || !valid_clip(model, model->active_clip)) return;
    const int clip = model->active_clip;
    const float duration = model->clips[static_cast<std::size_t>(clip)].duration;
    // A non-finite step would leave the time NaN for good: nothing plays on.
    const float step = dt * model->clip_speed;
    if (!std::isfinite(step)) return;
    model->clip_time += step;
    // The stored time is wrapped too, so it stays within one duration however long the loop runs.
    if (model->clip_loop && duration > 0.0f) {
        model->clip_time = std::fmod(model->clip_time, duration);
        if (model->clip_time < 0.0f) model->clip_time += duration;
        sample_model_clip(model, clip, model->clip_time, true, true);
        return;
    }
    // The direction matters: a reversed clip begins at its duration and would otherwise end on its
    // first update. Forward with duration 2, a time of 1.9 and a step of 0.2 reach 2.1, which is
    // clamped to 2.
    const bool past_end = model->clip_time >= duration && model->clip_speed > 0.0f;
    const bool past_start = model->clip_time <= 0.0f && model->clip_speed < 0.0f;
    if (past_end) model->clip_time = duration;
    if (past_start) model->clip_time = 0.0f;
    sample_model_clip(model, clip, model->clip_time, model->clip_loop, true);
    // Cleared after sampling, so the model keeps the clip's final pose rather than returning to
    // rest.
    if (past_end || past_start) model->active_clip = -1;
}

// Does not stop playback: an active clip poses the model again at its next update.
void reset_model_pose(Model* model) {
    if (!model) return;
    rest_pose(*model);
    refresh_pose(*model);
}

void stop_model_clip(Model* model) {
    if (!model) return;
    model->active_clip = -1;
    reset_model_pose(model);
}

} // namespace ov
