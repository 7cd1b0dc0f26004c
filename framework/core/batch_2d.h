#pragma once
// The 2D batch every back end keeps: submissions planned as point, line or
// triangle lists, their caps, and runs of one list type and draw state each;
// a back end may also keep quads as they were submitted, in runs of their own.
// The batch decides when the back end must flush (the open run cannot take
// a submission: another list type or state, or more than max_batch_vertices
// with it); the back end only uploads the vertices and draws the runs. A
// back end that cannot draw at its flush (no frame open yet) leaves the runs
// queued, and the next submission then starts a run of its own, so runs are
// drawn in order, each as it was submitted. Main thread only.

#include "core/renderer.h"
#include "core/vertex_list.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ov::detail {

// The most vertices that consecutive submissions merge into one run; a
// single larger submission still goes into one run of its own.
inline constexpr std::uint64_t max_batch_vertices = 65536;

// How the default 2D program shades a run: by the vertex alpha, which marks
// the normal-map pass; texel times colour; the texel alone.
enum class Shading2D : std::uint32_t { ByVertexAlpha = 0, Modulate = 1, Texel = 2 };
inline constexpr std::size_t shading_2d_count = 3;

// The shading of a run of `vertices`: by the vertex alpha only when it holds
// a vertex of the normal-map pass (negative alpha), since a software
// rasteriser runs both sides of that branch on every fragment; the texel
// alone when every vertex is opaque white (the same picture with one varying
// fewer).
Shading2D shading_2d(std::span<const Vertex2D> vertices);
// The same for vertices and quads drawn together (a quad's colour stands for
// its four corners).
Shading2D shading_2d(std::span<const Vertex2D> vertices, std::span<const Quad2D> quads);
// The longest fan and loop whose lists (3 (n - 2) and 2 n vertices) still
// count in a signed 32-bit int; longer ones are dropped.
inline constexpr std::int32_t max_fan_vertices = 715827884;
inline constexpr std::int32_t max_loop_vertices = 1073741823;

// What one submission adds: its list type (points, lines or triangles) and
// how many vertices it becomes.
struct PlannedSubmission {
    PrimitiveType list_type = PrimitiveType::Points;
    std::uint64_t vertices = 0;
};

// False for a submission that adds nothing at all: a count below 1, fans of
// 1 or 2 or more than max_fan_vertices vertices, loops of 1 or more than
// max_loop_vertices. A type other than the five known ones plans as points
// and appends nothing.
bool plan_submission(PrimitiveType type, std::int32_t count, PlannedSubmission& plan);

// What a run is drawn with besides its list type. A field a back end does
// not key its runs by stays 0.
struct RunState {
    std::uint32_t texture = 0;
    std::uint32_t program = 0; // the program current at submission (Vulkan)
    std::uint32_t blend = 0;   // the blend state at submission (Direct3D 12)
    bool operator==(const RunState&) const = default;
};

struct BatchRun {
    PrimitiveType primitive = PrimitiveType::Triangles; // points, lines or triangles
    RunState state;
    std::uint64_t first = 0; // in the batch's vertices, or in its quads for a run of quads
    std::uint64_t count = 0;
    bool quads = false; // a triangle list kept as quads (quad_list_vertices each)
};

class Batch2D {
public:
    bool empty() const { return runs_.empty(); }
    const VertexBatch& vertices() const { return vertices_; }
    const QuadBatch& quads() const { return quads_; }
    const std::vector<BatchRun>& runs() const { return runs_; }
    // Whether a queued run samples `texture`: it must be drawn before the
    // texture changes or goes.
    bool uses_texture(std::uint32_t texture) const;

    // Queues a submission: `flush` (the back end's flush_2d) runs first when
    // the open run cannot take it. Nothing for a submission that adds nothing.
    template <typename Flush>
    void submit(PrimitiveType type, const Vertex2D* vertices, std::int32_t count, const RunState& state,
                Flush&& flush) {
        PlannedSubmission plan;
        if (!plan_submission(type, count, plan)) return;
        if (needs_flush(plan.list_type, false, state, plan.vertices)) flush();
        add(type, vertices, count, plan, state);
    }

    // submit, for a back end that keeps quads as they are: a fan that is a
    // quad (a sprite, a blit, a filled rectangle) goes into a run of quads.
    template <typename Flush>
    void submit_keeping_quads(PrimitiveType type, const Vertex2D* vertices, std::int32_t count, const RunState& state,
                              Flush&& flush) {
        if (type == PrimitiveType::TriangleFan && count > 0 && fan_is_quad(vertices, static_cast<std::size_t>(count))) {
            write_fan_quad(vertices, append_quad(state, flush));
            return;
        }
        submit(type, vertices, count, state, flush);
    }

    // Queues `count` quads as they are, in a run of quads: the same flush
    // rule as submit with their quad_list_vertices vertices each, a run of
    // quads never joining a run of vertices. Nothing for null quads or a
    // count below 1 or above max_quads_per_submission.
    template <typename Flush>
    void submit_quads(const Quad2D* quads, std::int32_t count, const RunState& state, Flush&& flush) {
        if (quads == nullptr || count < 1 || count > max_quads_per_submission) return;
        if (count == 1) {
            append_quad(state, flush) = *quads;
            return;
        }
        const auto added = static_cast<std::uint64_t>(count);
        if (needs_flush(PrimitiveType::Triangles, true, state, added * quad_list_vertices)) flush();
        add_quads(quads, added, state);
    }

    // Room for one quad in a run of quads, after submit_quads' flush rule;
    // the caller writes the whole quad before the next call.
    template <typename Flush>
    Quad2D& append_quad(const RunState& state, Flush&& flush) {
        // One sprite after another of one texture: the common case, kept inline.
        if (open_quad_run_takes_one(state)) {
            ++runs_.back().count;
            return quads_.emplace_back();
        }
        if (needs_flush(PrimitiveType::Triangles, true, state, quad_list_vertices)) flush();
        return add_quad(state);
    }

    // Room for `count` triangle vertices in the batch itself, after the same
    // flush rule as submit; the caller writes every one of them before the
    // next call. Null for a count below 1.
    template <typename Flush>
    Vertex2D* append_triangles(std::int32_t count, const RunState& state, Flush&& flush) {
        if (count < 1) return nullptr;
        const auto added = static_cast<std::uint64_t>(count);
        if (needs_flush(PrimitiveType::Triangles, false, state, added)) flush();
        return room(PrimitiveType::Triangles, state, added);
    }

    // Empties the batch, keeping its storage.
    void clear();
    void reserve(std::size_t vertices) { vertices_.reserve(vertices); }
    // Empties the batch and gives its storage back.
    void release();

private:
    // Whether the open run is one of quads of `state` with room for one more:
    // submit_quads' rule for a single quad, without the general case's work.
    bool open_quad_run_takes_one(const RunState& state) const {
        if (runs_.empty()) return false;
        const BatchRun& open = runs_.back();
        return open.quads && open.state == state && (open.count + 1) * quad_list_vertices <= max_batch_vertices;
    }
    // `added` counts vertices, quad_list_vertices for each quad.
    bool needs_flush(PrimitiveType list_type, bool quads, const RunState& state, std::uint64_t added) const;
    // Appends `added` vertices' (or quads') worth to the open run when it can
    // take them, else to a new one; no run is left empty.
    void extend_runs(PrimitiveType list_type, bool quads, const RunState& state, std::uint64_t planned,
                     std::uint64_t first, std::uint64_t added);
    void add(PrimitiveType type, const Vertex2D* vertices, std::int32_t count, const PlannedSubmission& plan,
             const RunState& state);
    Vertex2D* room(PrimitiveType list_type, const RunState& state, std::uint64_t added);
    void add_quads(const Quad2D* quads, std::uint64_t count, const RunState& state);
    Quad2D& add_quad(const RunState& state);

    VertexBatch vertices_;
    QuadBatch quads_;
    std::vector<BatchRun> runs_;
};

} // namespace ov::detail
