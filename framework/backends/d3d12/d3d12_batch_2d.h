#pragma once
// The CPU side of the 2D batch: submissions turned into point, line or
// triangle lists and kept as runs of one topology class, texture and blend
// state each. While a frame is open a change of any of them flushes first, so
// the batch is one run; vertices submitted while no frame is open cannot be
// drawn yet, so each change starts a run of its own and the first flush in a
// frame draws the runs in order, each as it was submitted. Main thread only.

#include "core/renderer.h"
#include "core/vertex_list.h"

#include <cstdint>
#include <vector>

namespace ov::detail {

// The most vertices that consecutive submissions merge into one draw.
inline constexpr std::uint64_t max_batch_vertices = 65536;

struct BatchRun {
    std::uint32_t topology_class = 0;
    std::uint32_t texture = 0;
    std::uint32_t blend = 0;
    std::uint64_t first = 0; // in the batch's vertices
    std::uint64_t count = 0;
};

// What one submission adds: its list type, its topology class and how many
// vertices it becomes.
struct PlannedSubmission {
    PrimitiveType list_type = PrimitiveType::Points;
    std::uint32_t topology_class = 0;
    std::uint64_t vertices = 0;
};

// False for a submission that is dropped: fans of 1 or 2 or more than
// 715827884 vertices, line loops of fewer than 2 or more than 1073741823.
// Types other than the five known ones are drawn as points.
bool plan_submission(PrimitiveType type, std::int32_t count, PlannedSubmission& plan);

class Batch2D {
public:
    bool empty() const { return runs_.empty(); }
    // Whether the open run cannot take the submission: another class,
    // texture or blend state, or more than max_batch_vertices with it.
    bool needs_flush(const PlannedSubmission& plan, std::uint32_t texture, std::uint32_t blend) const;
    // Adds the submission to the open run when it can take it, else as a new run.
    void add(PrimitiveType type, const Vertex2D* vertices, std::int32_t count, const PlannedSubmission& plan,
             std::uint32_t texture, std::uint32_t blend);
    void clear();

    const VertexBatch& vertices() const { return vertices_; }
    const std::vector<BatchRun>& runs() const { return runs_; }

private:
    VertexBatch vertices_;
    std::vector<BatchRun> runs_;
};

} // namespace ov::detail
