/*
 * Gives parts their starting material, frees a model together with what it owns, and works out a
 * node's model-space matrix by climbing its parent links.
 */
#include "models/model.h"

#include <glm/gtc/matrix_transform.hpp>

namespace ov {

namespace detail {

Material default_model_material() {
    Material material;
    material.colour = Colour{255, 255, 255, 255};
    material.lit = true;
    material.fog = true;
    return material;
}

} // namespace detail

void destroy_model(Model* model) {
    if (!model) return;
    // Meshes are freed through the owning list, not through the parts, because parts may share a
    // mesh and it would then be freed twice.
    for (Mesh* mesh : model->meshes) destroy_mesh(mesh);
    for (Bitmap* bitmap : model->bitmaps) destroy_bitmap(bitmap);
    delete model;
}

namespace {

glm::mat4 local_matrix(const ModelNode& node) {
    // Once a clip channel has written the node, its pose lies in translation, rotation and scale,
    // so the stored matrix must give way.
    if (node.has_matrix && !node.animated) return node.matrix;
    return glm::translate(glm::mat4(1.0f), node.translation) * glm::mat4_cast(node.rotation) *
           glm::scale(glm::mat4(1.0f), node.scale);
}

bool valid_node(const Model& model, int node) {
    return node >= 0 && static_cast<std::size_t>(node) < model.nodes.size();
}

} // namespace

glm::mat4 node_world(const Model& model, int node) {
    glm::mat4 world(1.0f);
    // A parent cycle ends after one more matrix than there are nodes.
    const std::size_t limit = model.nodes.size() + 1;
    for (std::size_t used = 0; valid_node(model, node) && used < limit; ++used) {
        const ModelNode& current = model.nodes[static_cast<std::size_t>(node)];
        // The climb runs from child to root, so each parent multiplies on the left.
        world = local_matrix(current) * world;
        node = current.parent;
    }
    return world;
}

} // namespace ov
