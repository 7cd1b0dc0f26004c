// CPU skinning: each usable binding's vertices blended by its joints' world
// matrices and uploaded over the mesh's vertices.
#include "models/model.h"

namespace ov {

namespace {

bool all_zero(const glm::mat4& m) {
    for (glm::length_t c = 0; c < 4; ++c)
        for (glm::length_t r = 0; r < 4; ++r)
            if (m[c][r] != 0.0f) return false;
    return true;
}

glm::vec3 unit_if_possible(glm::vec3 v) {
    const float squared = glm::dot(v, v);
    return squared > 0.0f ? v / std::sqrt(squared) : v;
}

// The binding's mesh when the binding can be skinned, else null.
Mesh* skinnable_mesh(const Model& model, const ModelSkinBinding& binding) {
    if (binding.part < 0 || static_cast<std::size_t>(binding.part) >= model.parts.size() || binding.skin < 0 ||
        static_cast<std::size_t>(binding.skin) >= model.skins.size())
        return nullptr;
    Mesh* mesh = model.parts[static_cast<std::size_t>(binding.part)].mesh;
    if (!mesh || mesh->vertices.size() != binding.joints.size() || binding.weights.size() != binding.joints.size())
        return nullptr;
    return mesh;
}

void joint_matrices(const Model& model, const ModelSkin& skin, std::vector<glm::mat4>& out) {
    out.resize(skin.joints.size());
    for (std::size_t j = 0; j < skin.joints.size(); ++j) {
        // One inverse bind matrix a joint is the readers' promise; a missing
        // one counts as the identity rather than being read past the end.
        const glm::mat4 inverse_bind =
            j < skin.inverse_bind_matrices.size() ? skin.inverse_bind_matrices[j] : glm::mat4(1.0f);
        out[j] = node_world(model, skin.joints[j]) * inverse_bind;
    }
}

void skin_vertex(Vertex3D& vertex, const glm::uvec4& joints, const glm::vec4& weights,
                 const std::vector<glm::mat4>& matrices) {
    glm::mat4 blend(0.0f);
    for (glm::length_t i = 0; i < 4; ++i)
        if (weights[i] > 0.0f && joints[i] < matrices.size()) blend += weights[i] * matrices[joints[i]];
    if (all_zero(blend)) return;
    const glm::mat3 linear(blend);
    vertex.position = glm::vec3(blend * glm::vec4(vertex.position, 1.0f));
    vertex.normal = unit_if_possible(linear * vertex.normal);
    const glm::vec3 tangent = unit_if_possible(linear * glm::vec3(vertex.tangent));
    vertex.tangent = glm::vec4(tangent, vertex.tangent.w);
}

} // namespace

void skin_model_parts(Model& model) {
    std::vector<glm::mat4> matrices; // shared by every binding of this call
    for (ModelSkinBinding& binding : model.skin_bindings) {
        Mesh* mesh = skinnable_mesh(model, binding);
        if (!mesh) continue;
        joint_matrices(model, model.skins[static_cast<std::size_t>(binding.skin)], matrices);
        binding.skinned_vertices.assign(mesh->vertices.begin(), mesh->vertices.end());
        for (std::size_t v = 0; v < binding.skinned_vertices.size(); ++v)
            skin_vertex(binding.skinned_vertices[v], binding.joints[v], binding.weights[v], matrices);
        // A mesh still queued for upload (made on a loader thread) keeps the
        // skinned copy only; nothing reaches the renderer from there.
        if (mesh->id != 0) update_mesh_vertices(mesh, binding.skinned_vertices);
    }
}

} // namespace ov
