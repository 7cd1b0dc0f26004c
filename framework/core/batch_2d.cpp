#include "core/batch_2d.h"

#include <algorithm>

namespace ov::detail {

bool plan_submission(PrimitiveType type, std::int32_t count, PlannedSubmission& plan) {
    if (count < 1) return false;
    const auto n = static_cast<std::uint64_t>(count);
    switch (type) {
    case PrimitiveType::TriangleFan:
        if (count < 3 || count > max_fan_vertices) return false;
        plan = {PrimitiveType::Triangles, 3 * (n - 2)};
        return true;
    case PrimitiveType::LineLoop:
        if (count < 2 || count > max_loop_vertices) return false;
        plan = {PrimitiveType::Lines, 2 * n};
        return true;
    case PrimitiveType::Points:
    case PrimitiveType::Lines:
    case PrimitiveType::Triangles:
        plan = {type, n};
        return true;
    }
    plan = {PrimitiveType::Points, n};
    return true;
}

bool Batch2D::uses_texture(std::uint32_t texture) const {
    return std::any_of(runs_.begin(), runs_.end(), [&](const BatchRun& run) { return run.state.texture == texture; });
}

bool Batch2D::needs_flush(PrimitiveType list_type, const RunState& state, std::uint64_t added) const {
    if (runs_.empty()) return false;
    const BatchRun& open = runs_.back();
    return open.primitive != list_type || open.state != state ||
           added > max_batch_vertices - std::min(open.count, max_batch_vertices);
}

void Batch2D::extend_runs(PrimitiveType list_type, const RunState& state, std::uint64_t planned, std::uint64_t first,
                          std::uint64_t added) {
    if (added == 0) return;
    if (runs_.empty() || needs_flush(list_type, state, planned)) runs_.push_back({list_type, state, first, 0});
    runs_.back().count += added;
}

void Batch2D::add(PrimitiveType type, const Vertex2D* vertices, std::int32_t count, const PlannedSubmission& plan,
                  const RunState& state) {
    const std::size_t before = vertices_.size();
    PrimitiveType appended_as = plan.list_type;
    append_decomposed_list(type, vertices, count, appended_as, vertices_);
    extend_runs(plan.list_type, state, plan.vertices, before, vertices_.size() - before);
}

Vertex2D* Batch2D::room(PrimitiveType list_type, const RunState& state, std::uint64_t added) {
    const std::size_t before = vertices_.size();
    vertices_.resize(before + static_cast<std::size_t>(added));
    extend_runs(list_type, state, added, before, added);
    return vertices_.data() + before;
}

void Batch2D::clear() {
    vertices_.clear();
    runs_.clear();
}

void Batch2D::release() {
    VertexBatch().swap(vertices_);
    std::vector<BatchRun>().swap(runs_);
}

Shading2D shading_2d(std::span<const Vertex2D> vertices) {
    bool all_white = true;
    for (const Vertex2D& v : vertices) {
        if (v.a < 0.0f) return Shading2D::ByVertexAlpha;
        all_white = all_white && v.r == 1.0f && v.g == 1.0f && v.b == 1.0f && v.a == 1.0f;
    }
    return all_white ? Shading2D::Texel : Shading2D::Modulate;
}

} // namespace ov::detail
