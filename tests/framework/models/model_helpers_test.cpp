// The helpers every reader shares: whole-file reads, colour bytes and
// generated normals.

#include "models/model_helpers.h"

#include "model_test_support.h"

#include <sys/stat.h>

#include <cmath>
#include <limits>

namespace ov_test {
namespace {

// Checks the helpers directly, without a renderer, by comparing their results with values worked
// out by hand. Outputs are filled with a recognisable value beforehand, such as a lone 7 byte or
// an upward normal, so a test can tell an output left alone from one rewritten with a plausible
// result. File cases are built in a scratch folder, and the normals cases are built from small
// triangles whose cross products are easy to check.
TEST(ModelToByte, ClampsRoundsHalvesAwayAndMapsNaNToZero) {
    struct Case {
        double value;
        int byte;
    };
    // The scale is 255: 0.2 gives exactly 51, while 0.5 gives 127.5 and rounds up to 128. The
    // infinities clamp like any other value out of range, but NaN has no nearest end and must come
    // out as 0.
    const Case cases[] = {{-0.2, 0},
                          {0.0, 0},
                          {0.5, 128},
                          {1.0, 255},
                          {1.7, 255},
                          {0.2, 51},
                          {std::numeric_limits<double>::quiet_NaN(), 0},
                          {std::numeric_limits<double>::infinity(), 255},
                          {-std::numeric_limits<double>::infinity(), 0}};
    for (const Case& c : cases) EXPECT_EQ(ov::to_byte(c.value), c.byte) << c.value;
}

TEST(ModelReadFile, ReadsRawBytesAndRefusesWhatIsNotARegularFile) {
    TempDir dir;
    const Bytes content = {'a', '\r', '\n', 0, 'b'};
    write_bytes(dir.path() / "f.bin", content);
    // The stale 9 must vanish, since a read replaces the buffer instead of appending to it. The
    // carriage return and zero byte in the content would expose a text-mode or C-string read.
    std::vector<unsigned char> bytes = {9};
    ASSERT_TRUE(ov::read_file(dir.path() / "f.bin", bytes));
    EXPECT_EQ(bytes, std::vector<unsigned char>(content.begin(), content.end()));

    const std::filesystem::path fifo = dir.path() / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A plain open of the FIFO would wait for a writer, and /dev/zero never reaches an end, so
    // both must be turned away before any reading starts.
    for (const std::filesystem::path& refused :
         {fifo, dir.path(), dir.path() / "missing", std::filesystem::path("/dev/zero")}) {
        // A refusal must leave the caller's buffer as it was and set no error.
        bytes = {7};
        ov::clear_error();
        EXPECT_FALSE(ov::read_file(refused, bytes)) << refused;
        EXPECT_EQ(bytes, std::vector<unsigned char>{7}) << refused;
        EXPECT_EQ(ov::last_error(), "") << refused;
    }
}

ov::Vertex3D at(float x, float y, float z) {
    ov::Vertex3D v;
    v.position = {x, y, z};
    v.normal = {0, 1, 0};
    return v;
}

TEST(ModelNormals, AreaWeightedSumsForFlaggedVerticesOnly) {
    // Two triangles sharing vertex 0: one in the xy plane (area 2, normal +z),
    // one in the xz plane (area 0.5, normal -y... given its winding).
    std::vector<ov::Vertex3D> vertices = {at(0, 0, 0), at(2, 0, 0), at(0, 2, 0), at(1, 0, 0),
                                          at(0, 0, 1), at(5, 5, 5), at(6, 6, 6)};
    const std::vector<std::uint32_t> indices = {0, 1, 2, 0, 3, 4, /* trailing: */ 5, 6};
    std::vector<bool> flags = {false, false, true, false, false, false, false};
    vertices[2].normal = {9, 9, 9};
    ov::generate_missing_normals(vertices, indices, flags);
    // Each cross product is twice its triangle's area long, so summing them unnormalised gives the
    // weighting: (0, 0, 4) for area 2 and (0, -1, 0) for area 0.5. Averaging unit normals would
    // tilt the result to 45 degrees instead.
    const glm::vec3 expected0 = glm::normalize(glm::vec3(0, 0, 4) + glm::vec3(0, -1, 0));
    EXPECT_NEAR(glm::distance(vertices[0].normal, expected0), 0.0f, 1e-6f);
    EXPECT_EQ(vertices[1].normal, glm::vec3(0, 0, 1));
    EXPECT_EQ(vertices[2].normal, glm::vec3(9, 9, 9)); // has its own
    EXPECT_EQ(vertices[3].normal, glm::vec3(0, -1, 0));
    EXPECT_EQ(vertices[5].normal, glm::vec3(0, 1, 0)); // only in the ignored trailing indices
}

TEST(ModelNormals, DegenerateTrianglesAndCompleteFlagsChangeNothing) {
    // These points lie on one line, so the cross product is zero and normalising it would give
    // NaN. The vertices keep the normal they came with.
    std::vector<ov::Vertex3D> vertices = {at(0, 0, 0), at(1, 1, 1), at(2, 2, 2)};
    ov::generate_missing_normals(vertices, {0, 1, 2}, {false, false, false});
    for (const ov::Vertex3D& v : vertices) EXPECT_EQ(v.normal, glm::vec3(0, 1, 0));
    // This triangle has a real normal of +z, so any generation would show. Neither complete flags
    // nor an empty flag list may trigger it.
    std::vector<ov::Vertex3D> flat = {at(0, 0, 0), at(1, 0, 0), at(0, 1, 0)};
    ov::generate_missing_normals(flat, {0, 1, 2}, {true, true, true});
    ov::generate_missing_normals(flat, {0, 1, 2}, {});
    EXPECT_EQ(flat[0].normal, glm::vec3(0, 1, 0));
}

} // namespace
} // namespace ov_test
