#pragma once
// The compact upload of 2D quads for the OpenGL back end: each quad's four
// corners (backends/shared/quad_compaction.h) drawn indexed in draws of at most
// rectangle_draw_quads quads. llvmpipe then draws each quad as one
// rectangle, without the edge tests and setup of its two triangles, when the
// framebuffer has no depth or stencil (gl_screen_target.h). Without the
// colour for the programs that take it from a uniform or not at all
// (default_2d_texel.vert). Main thread (GL calls need the current context).

#include "backends/shared/quad_compaction.h"
#include "backends/shared/texel_coverage.h"
#include "core/renderer.h"
#include "core/vertex_list.h"

#include <GL/glew.h>

#include <cstddef>

namespace ov::detail::gl {

// The default 2D programs' vertex attribute locations (default_2d.vert), for
// the compact layouts and the full one alike.
inline constexpr GLuint position_attribute = 0;
inline constexpr GLuint texcoord_attribute = 1;
inline constexpr GLuint colour_attribute = 2;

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
