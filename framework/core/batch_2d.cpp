/*
 * Turns 2D submissions into stored vertices or quads and groups neighbours into runs. A
 * submission's vertex count is planned and tested against the last run before its data is appended
 * and a run extended. Only the last run ever grows, so runs keep submission order. Separately, a
 * colour scan picks the shading for a set of records.
 */
#include "core/batch_2d.h"

#include <algorithm>

namespace ov::detail {

bool plan_submission(PrimitiveType type, std::int32_t count, PlannedSubmission& plan) {
    if (count < 1) return false;
    const auto n = static_cast<std::uint64_t>(count);
    switch (type) {
    case PrimitiveType::TriangleFan:
        if (count < 3 || count > max_fan_vertices) return false;
        // A fan of 5 becomes 3 triangles, so 9 vertices.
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

bool Batch2D::needs_flush(PrimitiveType list_type, bool quads, const RunState& state, std::uint64_t added) const {
    // With nothing queued even an oversized submission needs no flush.
    if (runs_.empty()) return false;
    const BatchRun& open = runs_.back();
    // A run of quads holds at most max_batch_vertices / quad_list_vertices of them.
    const std::uint64_t open_vertices = open.quads ? open.count * quad_list_vertices : open.count;
    // The min stops the unsigned subtraction from wrapping when an oversized run is open: its room
    // is then 0. With 65530 vertices open, 6 more fit and 7 do not.
    return open.primitive != list_type || open.quads != quads || open.state != state ||
           added > max_batch_vertices - std::min(open_vertices, max_batch_vertices);
}

void Batch2D::extend_runs(PrimitiveType list_type, bool quads, const RunState& state, std::uint64_t planned,
                          std::uint64_t first, std::uint64_t added) {
    if (added == 0) return;
    // Tested again because the flush may have left its runs queued. The empty check comes first,
    // since needs_flush answers false for an empty batch, which has no run to extend.
    if (runs_.empty() || needs_flush(list_type, quads, state, planned)) {
        runs_.push_back({list_type, state, first, 0, quads});
    }
    runs_.back().count += added;
}

void Batch2D::add(PrimitiveType type, const Vertex2D* vertices, std::int32_t count, const PlannedSubmission& plan,
                  const RunState& state) {
    const std::size_t before = vertices_.size();
    PrimitiveType appended_as = plan.list_type;
    append_decomposed_list(type, vertices, count, appended_as, vertices_);
    // The growth of vertices_ is what counts, not the plan, so a type that appends nothing makes
    // no run.
    extend_runs(plan.list_type, false, state, plan.vertices, before, vertices_.size() - before);
}

void Batch2D::add_quads(const Quad2D* quads, std::uint64_t count, const RunState& state) {
    const std::size_t before = quads_.size();
    quads_.insert(quads_.end(), quads, quads + count);
    // The limit is tested in vertices, but first and count are in quads.
    extend_runs(PrimitiveType::Triangles, true, state, count * quad_list_vertices, before, count);
}

Quad2D& Batch2D::add_quad(const RunState& state) {
    const std::size_t before = quads_.size();
    Quad2D& added = quads_.emplace_back();
    extend_runs(PrimitiveType::Triangles, true, state, quad_list_vertices, before, 1);
    return added;
}

Vertex2D* Batch2D::room(PrimitiveType list_type, const RunState& state, std::uint64_t added) {
    const std::size_t before = vertices_.size();
    vertices_.resize(before + static_cast<std::size_t>(added));
    extend_runs(list_type, false, state, added, before, added);
    // Taken after the resize, which may move the storage.
    return vertices_.data() + before;
}

void Batch2D::clear() {
    vertices_.clear();
    quads_.clear();
    runs_.clear();
}

void Batch2D::release() {
    // Swapping with a temporary frees the storage, where clear() would keep the capacity.
    VertexBatch().swap(vertices_);
    QuadBatch().swap(quads_);
    std::vector<BatchRun>().swap(runs_);
}

namespace {

// Scans the colours of `records`: false as soon as one is of the normal-map
// pass, else whether all are opaque white so far.
template <typename Record>
bool scan_colours(std::span<const Record> records, bool& all_white) {
    for (const Record& c : records) {
        if (c.a < 0.0f) return false;
        all_white = all_white && c.r == 1.0f && c.g == 1.0f && c.b == 1.0f && c.a == 1.0f;
    }
    return true;
}

} // namespace

Shading2D shading_2d(std::span<const Vertex2D> vertices) {
    return shading_2d(vertices, {});
}

Shading2D shading_2d(std::span<const Vertex2D> vertices, std::span<const Quad2D> quads) {
    bool all_white = true;
    // The flag carries over from vertices to quads, so one tinted record in either rules out
    // Texel; with no records it stays true.
    if (!scan_colours(vertices, all_white) || !scan_colours(quads, all_white)) return Shading2D::ByVertexAlpha;
    return all_white ? Shading2D::Texel : Shading2D::Modulate;
}

} // namespace ov::detail
