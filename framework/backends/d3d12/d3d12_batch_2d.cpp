/*
 * Turns 2D submissions into plain lists and groups them into runs that share their state.
 * plan_submission comes first: it drops what cannot be drawn and counts the vertices of the rest,
 * and needs_flush and add work from that plan. The runs share one vertex array, each a contiguous
 * range of it, so only the last run can grow.
 */
#include "backends/d3d12/d3d12_batch_2d.h"

#include "backends/d3d12/d3d12_pipeline_cache.h"

#include <algorithm>

namespace ov::detail {
namespace {

// The longest fan and loop whose lists still count in a signed 32-bit int.
constexpr std::int64_t max_fan_vertices = 715827884;
constexpr std::int64_t max_loop_vertices = 1073741823;

bool known_type(PrimitiveType type) {
    return static_cast<std::uint32_t>(type) <= static_cast<std::uint32_t>(PrimitiveType::TriangleFan);
}

} // namespace

bool plan_submission(PrimitiveType type, std::int32_t count, PlannedSubmission& plan) {
    if (count < 1) return false;
    const auto n = static_cast<std::uint64_t>(count);
    // An unknown type becomes Points here and again in add, so the plan and the vertices agree.
    switch (known_type(type) ? type : PrimitiveType::Points) {
    case PrimitiveType::TriangleFan:
        if (count < 3 || count > max_fan_vertices) return false;
        // Each vertex after the second adds a triangle: a fan of 5 becomes 3 triangles, 9
        // vertices.
        plan = {PrimitiveType::Triangles, topology_class_triangles, 3 * (n - 2)};
        return true;
    case PrimitiveType::LineLoop:
        if (count < 2 || count > max_loop_vertices) return false;
        // The closing edge counts too: a loop of 4 becomes 4 lines, 8 vertices.
        plan = {PrimitiveType::Lines, topology_class_lines, 2 * n};
        return true;
    case PrimitiveType::Triangles:
    case PrimitiveType::Lines:
        plan = {type, topology_class(type), n};
        return true;
    case PrimitiveType::Points:
        break;
    }
    plan = {PrimitiveType::Points, topology_class_points, n};
    return true;
}

bool Batch2D::needs_flush(const PlannedSubmission& plan, std::uint32_t texture, std::uint32_t blend) const {
    if (runs_.empty()) return false;
    const BatchRun& open = runs_.back();
    // With 65530 vertices in the run, 6 more fit and 7 do not. A single larger submission can push
    // a run past the limit; min then makes the room 0 instead of letting it wrap.
    return open.topology_class != plan.topology_class || open.texture != texture || open.blend != blend ||
           plan.vertices > max_batch_vertices - std::min(open.count, max_batch_vertices);
}

void Batch2D::add(PrimitiveType type, const Vertex2D* vertices, std::int32_t count, const PlannedSubmission& plan,
                  std::uint32_t texture, std::uint32_t blend) {
    if (runs_.empty() || needs_flush(plan, texture, blend)) {
        runs_.push_back({plan.topology_class, texture, blend, vertices_.size(), 0});
    }
    const std::size_t before = vertices_.size();
    PrimitiveType list_type = plan.list_type;
    append_decomposed_list(known_type(type) ? type : PrimitiveType::Points, vertices, count, list_type, vertices_);
    runs_.back().count += vertices_.size() - before;
}

void Batch2D::clear() {
    vertices_.clear();
    runs_.clear();
}

} // namespace ov::detail
