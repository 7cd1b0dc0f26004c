#pragma once
// The model record every model reader fills: drawable parts with their meshes
// and materials, the textures and meshes the model owns, a node hierarchy with
// keyframe clips and CPU skinning, and the property animations of
// models/model_animation.h. The members are public so that callers may read
// them; the operations below keep the derived state (part transforms, skinned
// vertices) in step after every pose change.
//
// Threads: a model has no lock; one thread at a time may use it. Readers may
// run on asynchronous-loading workers; everything that reaches the renderer
// (sampling, playback, reset and stop through skinning, destruction of an
// uploaded model) belongs on the main thread.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "draw2d/bitmap.h"
#include "models/model_animation.h"
#include "scene3d/draw_records.h"
#include "scene3d/mesh.h"

namespace ov {

namespace detail {

// The material a model part starts with: white, lit and fogged, otherwise as
// a default Material. Any thread.
Material default_model_material();

} // namespace detail

struct ModelPart {
    std::string name;     // what animation and visibility object lists refer to
    Mesh* mesh = nullptr; // owned by the model's `meshes`; parts may share one
    Material material = detail::default_model_material();
    glm::mat4 transform{1.0f}; // part to model space
    int node = -1;             // node whose matrix becomes `transform` after each pose change, -1 none
    int skin_binding = -1;     // index in Model::skin_bindings, -1 none
    bool visible = true;       // false hides the part whatever the visibility rules say
    glm::vec3 bounds_min{0.0f};
    glm::vec3 bounds_max{0.0f};
    bool has_bounds = false;
};

struct ModelNode {
    std::string name;
    int parent = -1; // -1 for a root
    // Current local pose; the rotation is stored x, y, z, w.
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f}; // glm takes w first
    glm::vec3 scale{1.0f};
    glm::vec3 rest_translation{0.0f};
    glm::quat rest_rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 rest_scale{1.0f};
    bool has_matrix = false; // `matrix` is the local matrix until a channel animates the node
    glm::mat4 matrix{1.0f};
    bool animated = false; // a clip channel wrote the node since its last reset
};

// ModelChannel::path values.
inline constexpr int model_path_translation = 0;
inline constexpr int model_path_rotation = 1;
inline constexpr int model_path_scale = 2;

// ModelChannel::interpolation values.
inline constexpr int model_interpolation_linear = 0;
inline constexpr int model_interpolation_step = 1;
inline constexpr int model_interpolation_cubic_spline = 2;

// Readers guarantee: `node` is valid, `times` is not empty and never
// decreases, `values` holds one key value per time (three for cubic spline:
// in-tangent, value, out-tangent), 3 floats a key value for translation and
// scale, 4 for rotation (x, y, z, w).
struct ModelChannel {
    int node = 0;
    int path = model_path_translation;
    int interpolation = model_interpolation_linear;
    std::vector<float> times; // seconds
    std::vector<float> values;
};

struct ModelClip {
    std::string name;
    float duration = 0.0f; // the largest last key time of its channels, at least 0
    std::vector<ModelChannel> channels;
};

struct ModelSkin {
    std::string name;
    std::vector<int> joints;                      // node indices
    std::vector<glm::mat4> inverse_bind_matrices; // one per joint
};

struct ModelSkinBinding {
    int part = -1;                  // index into Model::parts
    int skin = -1;                  // index into Model::skins
    std::vector<glm::uvec4> joints; // per vertex of the part's mesh: indices into the skin's joints
    std::vector<glm::vec4> weights; // per vertex, matching `joints`
    // Scratch copy of the mesh's vertices that skinning overwrites and
    // uploads, kept so that its storage is reused.
    std::vector<Vertex3D> skinned_vertices;
};

// Made with `new` by a reader; freed only by destroy_model. A reader decodes
// each image once however often and however spelled the model names it, and
// leaves out, with a message, a texture that would take the model's textures
// past 1 GiB of decoded pixels (models/model_textures.h).
struct Model {
    std::vector<ModelPart> parts; // drawn in this order
    std::vector<Mesh*> meshes;    // every mesh the model owns, each once
    std::vector<Bitmap*> bitmaps; // every texture the model owns, each once
    std::vector<ModelAnimation> animations;
    std::vector<ModelVisibility> visibility;
    std::unordered_map<std::string, float> properties; // an absent property reads as 0
    std::vector<std::string> unsupported_animations;   // one note per animation a reader could not use
    std::vector<ModelNode> nodes;
    std::vector<ModelClip> clips;
    std::vector<ModelSkin> skins;
    std::vector<ModelSkinBinding> skin_bindings;
    int active_clip = -1;   // the playing clip, -1 none
    float clip_time = 0.0f; // seconds
    float clip_speed = 1.0f;
    bool clip_loop = true;
};

// Destroys the owned meshes, then the owned bitmaps, then the record. Null is
// ignored.
void destroy_model(Model* model);

// Index of the first clip with exactly that name, -1 when none (or no model).
int find_model_clip(const Model* model, const std::string& name);
// 0 for a null model or a clip index outside the list.
float model_clip_duration(const Model* model, int clip);
bool model_clip_playing(const Model* model);

// Poses the model at `time` of the clip (looped or clamped; a non-finite time
// counts as 0). With `reset`, nodes the clip does not touch return to their
// rest pose first. False with "Unknown model clip" for a bad index.
bool sample_model_clip(Model* model, int clip, float time, bool loop, bool reset);
// The same by name; false with "Unknown model clip: " and the name.
bool sample_model_clip(Model* model, const std::string& name, float time, bool loop, bool reset);

// Makes the named clip active and poses its first frame (the end for a
// negative speed; a non-finite speed plays forwards at 1).
bool play_model_clip(Model* model, const std::string& name, bool loop, float speed);
// Advances the active clip by dt seconds of playback; a non-looping clip that
// reaches its end in the direction of play stops there. A step that is not
// finite (dt or dt x speed NaN or infinite) changes nothing.
void update_model_clip(Model* model, float dt);
// Every node back to its rest pose; derived state recomputed. Null ignored.
void reset_model_pose(Model* model);
// Ends playback, then resets the pose. Null ignored.
void stop_model_clip(Model* model);

// The node's model-space matrix (root * ... * parent * node); the identity
// for an index outside the list. A parent cycle ends after node count + 1
// local matrices.
glm::mat4 node_world(const Model& model, int node);

// Recomputes the skinned vertices of every usable binding and hands them to
// the mesh; meshes still waiting for upload are not handed over.
void skin_model_parts(Model& model);

} // namespace ov
