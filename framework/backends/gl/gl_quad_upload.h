#pragma once
// The compact upload of 2D quads for the OpenGL back end. A batch of sprites
// or glyphs arrives as quads (Quad2D) or as triangle lists of Vertex2D, six
// 32-byte vertices a quad; the driver receives the quad's six triangle-list
// vertices in 20 bytes each (positions and texture coordinates as floats, the
// colour as normalised bytes), drawn unindexed in draws of at most 4096
// vertices: llvmpipe draws such a quad as one rectangle, without the edge
// tests and setup of its two triangles, when the framebuffer has no depth or
// stencil (gl_screen_target.h). Main thread (GL calls need the current
// context).

#include "backends/gl/gl_texel_coverage.h"
#include "core/renderer.h"
#include "core/vertex_list.h"

#include <GL/glew.h>

#include <cstddef>
#include <cstdint>

namespace ov::detail::gl {

// One vertex as the driver receives it.
struct CompactVertex2D {
    float x = 0.0f, y = 0.0f;
    float u = 0.0f, v = 0.0f;
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
};
static_assert(sizeof(CompactVertex2D) == 20, "CompactVertex2D is a 20-byte GPU vertex format");

// The default 2D programs' vertex attribute locations (default_2d.vert), for
// the compact layout and the full one alike.
inline constexpr GLuint position_attribute = 0;
inline constexpr GLuint texcoord_attribute = 1;
inline constexpr GLuint colour_attribute = 2;

// Writes the `count` triangle-list vertices compact to `out` when every six
// are one quad, (a, b, c) then (a, c, d), and every colour lies in 0..1;
// false otherwise, with `out` partly written.
bool compact_quads(const Vertex2D* vertices, std::size_t count, CompactVertex2D* out);
// The same for quads as they are, six vertices each: false when a colour
// leaves 0..1.
bool compact_quads(const Quad2D* quads, std::size_t count, CompactVertex2D* out);

// Both forms written compact after TexelCoverage::crop (a triangle-list quad
// only when its four corners share one colour), leaving out the quads it
// finds empty: how many quads were written, or cropped_quads_refused where
// compact_quads would refuse.
inline constexpr std::size_t cropped_quads_refused = static_cast<std::size_t>(-1);
std::size_t compact_cropped_quads(const Vertex2D* vertices, std::size_t count, const TexelCoverage& coverage,
                                  CompactVertex2D* out);
std::size_t compact_cropped_quads(const Quad2D* quads, std::size_t count, const TexelCoverage& coverage,
                                  CompactVertex2D* out);

// The vertex array and the stream buffer of the quads.
class QuadUpload {
public:
    // Room for batches of up to `max_quads` quads; false when the driver
    // refuses a resource (what was made is deleted again).
    bool create(std::size_t max_quads);
    void destroy();
    bool created() const { return vertex_array != 0; }

    // Draws the triangle list as compact quads with the current program,
    // texture and blending, handing every run of `run_quads` quads to the
    // device on its own (see the batch's runs). With the texture's coverage
    // (only where a transparent black fragment changes nothing), quads of one
    // colour are cut down to their covered texels first (TexelCoverage::crop).
    // False, having drawn nothing, when the list is not all quads
    // (compact_quads) or passes the capacity.
    bool draw(const Vertex2D* vertices, std::size_t count, std::size_t run_quads,
              const TexelCoverage* coverage = nullptr);
    // The same for `count` quads as they are.
    bool draw(const Quad2D* quads, std::size_t count, std::size_t run_quads, const TexelCoverage* coverage = nullptr);

private:
    // Maps fresh storage for `quads` quads, lets `fill` write them there and
    // draws as many as it wrote; false, having drawn nothing, when the storage
    // cannot be had or `fill` refuses.
    template <typename Fill>
    bool fill_and_draw(std::size_t quads, std::size_t run_quads, Fill&& fill);

    GLuint vertex_array = 0;
    GLuint vertex_buffer = 0;
    std::size_t capacity_quads = 0;
};

} // namespace ov::detail::gl
