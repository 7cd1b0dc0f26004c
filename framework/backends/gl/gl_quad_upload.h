#pragma once
// The compact upload of 2D quads for the OpenGL back end. A batch of sprites
// or glyphs arrives as quads (Quad2D) or as triangle lists of Vertex2D, six
// 32-byte vertices a quad; the driver receives each quad's four corners and
// draws them as the same two triangles, (a, b, c) then (a, c, d), indexed, in
// draws of at most rectangle_draw_quads quads. llvmpipe then runs the vertex
// program on four corners instead of six vertices, and draws each quad as one
// rectangle, without the edge tests and setup of its two triangles, when the
// framebuffer has no depth or stencil (gl_screen_target.h). A corner is 20
// bytes (positions and texture coordinates as floats, the colour as
// normalised bytes), or 16 without the colour for the programs that take it
// from a uniform or not at all (default_2d_texel.vert). Main thread (GL calls
// need the current context).

#include "backends/gl/gl_texel_coverage.h"
#include "core/renderer.h"
#include "core/vertex_list.h"

#include <GL/glew.h>

#include <cstddef>
#include <cstdint>

namespace ov::detail::gl {

// A corner as the driver receives it, with its colour.
struct CompactVertex2D {
    float x = 0.0f, y = 0.0f;
    float u = 0.0f, v = 0.0f;
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
};
static_assert(sizeof(CompactVertex2D) == 20, "CompactVertex2D is a 20-byte GPU vertex format");

// A corner as the driver receives it for a program without the vertex colour.
struct TexelVertex2D {
    float x = 0.0f, y = 0.0f;
    float u = 0.0f, v = 0.0f;
};
static_assert(sizeof(TexelVertex2D) == 16, "TexelVertex2D is a 16-byte GPU vertex format");

// Which of the two the corners are sent as.
enum class QuadColour { PerVertex, None };

// The default 2D programs' vertex attribute locations (default_2d.vert), for
// the compact layouts and the full one alike.
inline constexpr GLuint position_attribute = 0;
inline constexpr GLuint texcoord_attribute = 1;
inline constexpr GLuint colour_attribute = 2;

// Writes the four corners of each quad of the `count` triangle-list vertices
// to `out` (CompactVertex2D or TexelVertex2D) when every six are one quad,
// (a, b, c) then (a, c, d), and (with colour) every colour lies in 0..1;
// false otherwise, with `out` partly written.
template <typename Corner>
bool compact_quads(const Vertex2D* vertices, std::size_t count, Corner* out);
// The same for quads as they are: false when a colour leaves 0..1.
template <typename Corner>
bool compact_quads(const Quad2D* quads, std::size_t count, Corner* out);

// Both forms written compact after TexelCoverage::crop (a triangle-list quad
// with colour only when its four corners share one), leaving out the quads it
// finds empty: how many quads were written, or cropped_quads_refused where
// compact_quads would refuse. `one_to_one` tells whether every quad written
// maps one texel to a pixel.
inline constexpr std::size_t cropped_quads_refused = static_cast<std::size_t>(-1);
template <typename Corner>
std::size_t compact_cropped_quads(const Vertex2D* vertices, std::size_t count, const TexelCoverage& coverage,
                                  Corner* out, bool& one_to_one);
template <typename Corner>
std::size_t compact_cropped_quads(const Quad2D* quads, std::size_t count, const TexelCoverage& coverage, Corner* out,
                                  bool& one_to_one);

// The vertex arrays, the stream buffer and the index buffer of the quads.
class QuadUpload {
public:
    // Room for batches of up to `max_quads` quads; false when the driver
    // refuses a resource (what was made is deleted again).
    bool create(std::size_t max_quads);
    void destroy();
    bool created() const { return coloured_array != 0; }

    // Draws the triangle list as compact quads with the current program,
    // texture and blending, handing every run of `run_quads` quads to the
    // device on its own (see the batch's runs); without the colour only for a
    // program that does not read it. With the texture's coverage (only where
    // a transparent black fragment changes nothing), quads of one colour are
    // cut down to their covered texels first (TexelCoverage::crop), and a
    // draw whose quads all map one texel to a pixel samples its texture
    // nearest: each pixel's centre is a texel's centre, where a linear filter
    // gives that texel alone, at a software rasteriser's greater cost. False,
    // having drawn nothing, when the list is not all quads (compact_quads) or
    // passes the capacity.
    bool draw(const Vertex2D* vertices, std::size_t count, std::size_t run_quads, QuadColour colour,
              const TexelCoverage* coverage = nullptr);
    // The same for `count` quads as they are.
    bool draw(const Quad2D* quads, std::size_t count, std::size_t run_quads, QuadColour colour,
              const TexelCoverage* coverage = nullptr);

private:
    // Maps the stream buffer for `quads` quads of `Corner`s, lets `fill`
    // write them there (and say whether they all map one texel to a pixel)
    // and draws as many as it wrote; false, having drawn nothing, when the
    // storage cannot be had or `fill` refuses.
    template <typename Corner, typename Fill>
    bool fill_and_draw(std::size_t quads, std::size_t run_quads, Fill&& fill);
    template <typename Record>
    bool draw_records(const Record* records, std::size_t count, std::size_t quads, std::size_t run_quads,
                      QuadColour colour, const TexelCoverage* coverage);

    GLuint coloured_array = 0; // CompactVertex2D corners
    GLuint texel_array = 0;    // TexelVertex2D corners
    // Made once at the largest batch's size and written in place: a driver
    // that copies the vertices out at the draw (llvmpipe) then never makes
    // and clears fresh storage for a batch.
    GLuint vertex_buffer = 0;
    GLuint index_buffer = 0;
    GLuint one_to_one_sampler = 0; // nearest, for draws of one texel to a pixel
    std::size_t capacity_quads = 0;
};

} // namespace ov::detail::gl
