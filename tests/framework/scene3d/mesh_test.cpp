// Mesh creation, tangents, deferral, updates, destruction and the builders,
// checked through the recording renderer.

#include "core/display.h"
#include "core/error.h"
#include "core/renderer.h"
#include "recording_renderer.h"
#include "scene3d/mesh.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <thread>
#include <type_traits>

namespace {

using ov::Vertex3D;

// A scope redirects mesh creation for exactly as long as it lives. A copy would end the same
// redirection a second time, so both forms of copying must stay compile errors.
static_assert(!std::is_copy_constructible_v<ov::detail::DeferredMeshScope>);
static_assert(!std::is_copy_assignable_v<ov::detail::DeferredMeshScope>);

// Leaves the tangent at its default of zero, which create_mesh takes as a request to generate one.
// Tests that want a given tangent set it afterwards.
Vertex3D vertex(glm::vec3 position, glm::vec2 uv, glm::vec3 normal = {0, 0, 1}) {
    Vertex3D v;
    v.position = position;
    v.uv = uv;
    v.normal = normal;
    v.colour = glm::vec4(1.0f);
    return v;
}

// The triangle whose tangent the handedness rule is stated for.
std::vector<Vertex3D> reference_triangle() {
    // Texture u grows along +x and v along +y, with the normal on +z. The generated tangent is
    // therefore (1, 0, 0). Its w is -1 because cross(normal, tangent) = (0, 1, 0) points the same
    // way as growing v; w is +1 when the two oppose.
    return {vertex({0, 0, 0}, {0, 0}), vertex({1, 0, 0}, {1, 0}), vertex({0, 1, 0}, {0, 1})};
}

// Sends test-owned meshes through destroy_mesh, so a live one also releases its renderer side.
// MeshPtr locals die at the end of the test body, before TearDown and before the fixture drops its
// recording renderer.
struct MeshDeleter {
    void operator()(ov::Mesh* mesh) const { ov::destroy_mesh(mesh); }
};
using MeshPtr = std::unique_ptr<ov::Mesh, MeshDeleter>;

// Allows 1e-6 per component, so -0 matches 0. A NaN component fails whatever is expected, which is
// why the NaN case further down compares w alone.
void expect_vec4(const glm::vec4& actual, const glm::vec4& expected) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6f) << "component " << i;
}

// A display on the recording renderer; the log and last error are clear and
// CPU copies are off when a test starts.
class MeshTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The recorder is a fixture member, so it is already in place when the display opens.
        // Clearing comes after this call, so that whatever opening the display recorded or
        // reported does not leak into a test's counts and messages.
        ASSERT_TRUE(ov::set_gfx_mode(1, 64, 48, 0, 0)) << ov::last_error();
        recording->clear();
        ov::clear_error();
        ov::set_mesh_cpu_data_retained(false);
    }
    // The switch outlives the fixture, so a test that turned it on must not pass it to the next
    // test on this thread.
    void TearDown() override { ov::set_mesh_cpu_data_retained(false); }

    ov::test::ScopedRecordingRenderer recording;
};

// Runs each bad list through both the copying and the owning entry point, which must refuse it
// with the same message and before the renderer is called.
TEST_F(MeshTest, InvalidTriangleListsAreRefusedWithoutRendererCalls) {
    const std::vector<Vertex3D> three = reference_triangle();
    struct Case {
        std::vector<Vertex3D> vertices;
        std::vector<std::uint32_t> indices;
        const char* message;
    };
    // The first four break the count rule: no vertices, no indices, then 2 and 4 indices. The last
    // two break the range rule. With three vertices, 3 is the first bad index, and 0xFFFFFFFF sits
    // at the end of a second triangle, so checking only the first triangle would miss it.
    const std::vector<Case> cases{
        {{}, {0, 1, 2}, "Mesh needs vertices and a whole number of triangles"},
        {three, {}, "Mesh needs vertices and a whole number of triangles"},
        {three, {0, 1}, "Mesh needs vertices and a whole number of triangles"},
        {three, {0, 1, 2, 0}, "Mesh needs vertices and a whole number of triangles"},
        {three, {0, 1, 3}, "Mesh index is out of range"},
        {three, {0, 1, 2, 2, 1, 0xFFFFFFFFu}, "Mesh index is out of range"},
    };
    for (const Case& c : cases) {
        ov::clear_error();
        EXPECT_EQ(ov::create_mesh(c.vertices, c.indices), nullptr);
        EXPECT_EQ(ov::last_error(), c.message);
        // Cleared again between the two calls, or the message left by the copying call would
        // satisfy the check on the owning one.
        ov::clear_error();
        // The owning call consumes its arguments and the cases are const, so it gets fresh copies
        // to move from.
        std::vector<Vertex3D> vertices = c.vertices;
        std::vector<std::uint32_t> indices = c.indices;
        EXPECT_EQ(ov::detail::create_mesh_from_owned(std::move(vertices), std::move(indices)), nullptr);
        EXPECT_EQ(ov::last_error(), c.message) << "owned lists";
    }
    EXPECT_EQ(recording->count("create_mesh"), 0u);
}

// Handing the lists over makes the same mesh as copying them, drawn, kept or
// queued, with the same generated tangents.
TEST_F(MeshTest, OwnedListsMakeTheSameMeshAsCopiedOnes) {
    std::vector<Vertex3D> vertices = reference_triangle();
    vertices.push_back(vertex({1, 1, 0}, {1, 1}));
    const std::vector<std::uint32_t> indices{0, 1, 2, 2, 1, 3};
    // Copies the shared lists on each call and moves the copies in, so the originals stay intact
    // for the next comparison.
    const auto owned = [&] {
        std::vector<Vertex3D> v = vertices;
        std::vector<std::uint32_t> i = indices;
        return MeshPtr(ov::detail::create_mesh_from_owned(std::move(v), std::move(i)));
    };
    const auto expect_same = [](const MeshPtr& copied, const MeshPtr& taken) {
        ASSERT_NE(copied, nullptr);
        ASSERT_NE(taken, nullptr) << ov::last_error();
        EXPECT_EQ(taken->vertex_count, copied->vertex_count);
        EXPECT_EQ(taken->index_count, copied->index_count);
        // Two live meshes have different ids, so only the state is compared: both on the renderer,
        // or both still deferred with id 0.
        EXPECT_EQ(taken->id == 0, copied->id == 0);
        EXPECT_EQ(taken->indices, copied->indices);
        ASSERT_EQ(taken->vertices.size(), copied->vertices.size());
        for (std::size_t v = 0; v < taken->vertices.size(); ++v)
            expect_vec4(taken->vertices[v].tangent, copied->vertices[v].tangent);
    };

    // The order in which the two arguments are evaluated is unspecified, so the last recorded call
    // may come from either mesh. The checks below hold for both: 4 vertices and 6 indices. With
    // CPU copies off, the vertex lists are empty here and no tangents are compared until the kept
    // case.
    expect_same(MeshPtr(ov::create_mesh(vertices, indices)), owned());
    const auto* call = recording->last("create_mesh");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->ids[0], 4u);
    EXPECT_EQ(call->ids[1], 6u);

    ov::set_mesh_cpu_data_retained(true);
    const MeshPtr kept = owned();
    expect_same(MeshPtr(ov::create_mesh(vertices, indices)), kept);
    // In both triangles the texture coordinates equal x and y, so they agree on the reference
    // tangent and sharing vertices changes nothing.
    expect_vec4(kept->vertices[0].tangent, {1, 0, 0, -1});

    std::vector<ov::detail::DeferredMesh> queue;
    MeshPtr copied, taken;
    {
        // The switch is still on from the kept case, so both queue records must carry that choice.
        // The copied mesh is made first, which makes queue[1] the record of the taken one.
        ov::detail::DeferredMeshScope scope(queue);
        copied.reset(ov::create_mesh(vertices, indices));
        taken = owned();
    }
    expect_same(copied, taken);
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_TRUE(queue[1].retain_cpu_data);
    EXPECT_TRUE(ov::detail::upload_deferred_mesh(queue[1])) << ov::last_error();
    EXPECT_NE(taken->id, 0u);
}

// With the switch off the vertex and index lists are dropped once the renderer has them, while the
// counts stay on the mesh. The recorded ids are vertex count, index count and the new mesh id, in
// that order.
TEST_F(MeshTest, CreatesOnTheRendererAndKeepsCpuCopiesOnlyWhenAsked) {
    MeshPtr plain(ov::create_mesh(reference_triangle(), {0, 1, 2}));
    ASSERT_NE(plain, nullptr) << ov::last_error();
    EXPECT_NE(plain->id, 0u);
    EXPECT_EQ(plain->vertex_count, 3u);
    EXPECT_EQ(plain->index_count, 3u);
    EXPECT_TRUE(plain->vertices.empty());
    EXPECT_TRUE(plain->indices.empty());
    const auto* call = recording->last("create_mesh");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->ids, (std::vector<std::uint64_t>{3, 3, plain->id}));

    ov::set_mesh_cpu_data_retained(true);
    EXPECT_TRUE(ov::mesh_cpu_data_retained());
    MeshPtr kept(ov::create_mesh(reference_triangle(), {0, 1, 2}));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->vertices.size(), 3u);
    EXPECT_EQ(kept->indices, (std::vector<std::uint32_t>{0, 1, 2}));
}

// The switch is on only so that the generated tangents can be read back from the mesh.
TEST_F(MeshTest, GeneratedTangentFollowsTheHandednessRule) {
    ov::set_mesh_cpu_data_retained(true);
    const std::vector<Vertex3D> given = reference_triangle();
    MeshPtr mesh(ov::create_mesh(given, {0, 1, 2}));
    ASSERT_NE(mesh, nullptr);
    for (const Vertex3D& v : mesh->vertices) expect_vec4(v.tangent, {1, 0, 0, -1});
    // The caller's vertices are never modified.
    for (const Vertex3D& v : given) expect_vec4(v.tangent, {0, 0, 0, 0});

    // Mirrored texture coordinates flip the handedness.
    std::vector<Vertex3D> mirrored = reference_triangle();
    // With u negated, u grows along -x, so the tangent becomes (-1, 0, 0). Then cross(normal,
    // tangent) = (0, -1, 0) opposes growing v, and w turns to +1.
    for (Vertex3D& v : mirrored) v.uv.x = -v.uv.x;
    MeshPtr flipped(ov::create_mesh(mirrored, {0, 1, 2}));
    ASSERT_NE(flipped, nullptr);
    for (const Vertex3D& v : flipped->vertices) expect_vec4(v.tangent, {-1, 0, 0, 1});
}

TEST_F(MeshTest, DegenerateTextureCoordinatesContributeNothing) {
    ov::set_mesh_cpu_data_retained(true);
    std::vector<Vertex3D> vertices = reference_triangle();
    // A second triangle whose texture coordinates are collinear; vertices 3
    // and 4 belong to it alone, vertex 0 to both.
    vertices.push_back(vertex({0, -1, 0}, {0.5f, 0.5f}));
    // The second triangle has texture edges (0.5, 0.5) and (1, 1), whose determinant is 0.5 * 1 -
    // 1 * 0.5 = 0. Dividing by it would spread infinities or NaN into vertex 0. Skipping the
    // triangle leaves vertex 0 with the first triangle's tangent, and vertices 3 and 4 with zero.
    vertices.push_back(vertex({1, -1, 0}, {1.0f, 1.0f}));
    MeshPtr mesh(ov::create_mesh(vertices, {0, 1, 2, 0, 3, 4}));
    ASSERT_NE(mesh, nullptr);
    expect_vec4(mesh->vertices[0].tangent, {1, 0, 0, -1});
    expect_vec4(mesh->vertices[3].tangent, {0, 0, 0, 0});
    expect_vec4(mesh->vertices[4].tangent, {0, 0, 0, 0});
}

TEST_F(MeshTest, GivenTangentsAreKeptAsTheyAre) {
    ov::set_mesh_cpu_data_retained(true);
    // -0 counts as zero; a NaN component counts as given.
    std::vector<Vertex3D> negative_zero = reference_triangle();
    // Compares equal to zero in every component, so the mesh still counts as having no tangents
    // and all of them are generated.
    negative_zero[1].tangent = glm::vec4(-0.0f, 0.0f, -0.0f, 0.0f);
    MeshPtr generated(ov::create_mesh(negative_zero, {0, 1, 2}));
    ASSERT_NE(generated, nullptr);
    expect_vec4(generated->vertices[1].tangent, {1, 0, 0, -1});

    // The decision is made for the whole mesh: one vertex with a non-zero component turns
    // generation off for all. Vertex 0 therefore stays at zero although only vertex 2 was given a
    // tangent. A w of 1 alone is enough, and so is a NaN.
    for (const glm::vec4& given : {glm::vec4(0, 0, 0, 1), glm::vec4(0, 0, std::nanf(""), 0)}) {
        std::vector<Vertex3D> vertices = reference_triangle();
        vertices[2].tangent = given;
        MeshPtr mesh(ov::create_mesh(vertices, {0, 1, 2}));
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->vertices[0].tangent, glm::vec4(0.0f));
        EXPECT_EQ(mesh->vertices[2].tangent.w, given.w);
    }
}

// A renderer that refuses and no renderer at all look the same to the caller: a null mesh and one
// shared message.
TEST_F(MeshTest, BackendFailureAndMissingRendererGiveTheCreateMessage) {
    recording->fail("create_mesh");
    EXPECT_EQ(ov::create_mesh(reference_triangle(), {0, 1, 2}), nullptr);
    EXPECT_EQ(ov::last_error(), "Unable to create mesh on the active graphics backend");
    recording->stop_failing("create_mesh");

    // From here on there is no active renderer. The error is cleared so that the second check
    // cannot pass on the first one's message.
    ov::display_shutdown();
    ov::clear_error();
    EXPECT_EQ(ov::create_mesh(reference_triangle(), {0, 1, 2}), nullptr);
    EXPECT_EQ(ov::last_error(), "Unable to create mesh on the active graphics backend");
}

TEST_F(MeshTest, DeferredMeshesQueueAndUploadLater) {
    std::vector<ov::detail::DeferredMesh> queue;
    MeshPtr mesh;
    {
        ov::detail::DeferredMeshScope scope(queue);
        // The CPU switch is off, yet the mesh must hold its lists until upload, since they are all
        // there is to send. Tangents are already generated at this point, not at upload.
        mesh.reset(ov::create_mesh(reference_triangle(), {0, 1, 2}));
    }
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->id, 0u);
    EXPECT_EQ(recording->count("create_mesh"), 0u);
    ASSERT_EQ(queue.size(), 1u);
    // The record points at the mesh and does not own it, so the mesh has to stay alive until its
    // upload.
    EXPECT_EQ(queue[0].mesh, mesh.get());
    EXPECT_FALSE(queue[0].retain_cpu_data);
    ASSERT_EQ(mesh->vertices.size(), 3u);
    expect_vec4(mesh->vertices[0].tangent, {1, 0, 0, -1});

    // A refused upload leaves the mesh deferred with its data.
    recording->fail("create_mesh");
    EXPECT_FALSE(ov::detail::upload_deferred_mesh(queue[0]));
    EXPECT_EQ(ov::last_error(), "Unable to create mesh on the active graphics backend");
    EXPECT_EQ(mesh->id, 0u);
    EXPECT_EQ(mesh->vertices.size(), 3u);
    recording->stop_failing("create_mesh");

    // A successful upload gives the same mesh object its id, so pointers handed out earlier stay
    // valid. The lists are then released because the record did not ask to keep them.
    ASSERT_TRUE(ov::detail::upload_deferred_mesh(queue[0])) << ov::last_error();
    EXPECT_NE(mesh->id, 0u);
    EXPECT_TRUE(mesh->vertices.empty());
    EXPECT_TRUE(mesh->indices.empty());
    EXPECT_EQ(mesh->vertex_count, 3u);
    EXPECT_EQ(mesh->index_count, 3u);

    // Its copies are gone, so a second upload has nothing to send.
    ov::clear_error();
    EXPECT_FALSE(ov::detail::upload_deferred_mesh(queue[0]));
    EXPECT_EQ(ov::last_error(), "Unable to create mesh on the active graphics backend");
    // Refused calls are recorded too, so the two are the refused upload and the successful one.
    // The third attempt failed before reaching the renderer.
    EXPECT_EQ(recording->count("create_mesh"), 2u);
}

// Creation goes to the innermost open scope of the calling thread. Closing a scope brings back the
// one around it, and closing the last brings back direct creation.
TEST_F(MeshTest, DeferredScopesNestAndBelongToTheirThread) {
    std::vector<ov::detail::DeferredMesh> outer;
    std::vector<ov::detail::DeferredMesh> inner;
    std::vector<ov::detail::DeferredMesh> worker_queue;
    std::vector<MeshPtr> meshes;
    {
        ov::detail::DeferredMeshScope outer_scope(outer);
        {
            ov::detail::DeferredMeshScope inner_scope(inner);
            meshes.emplace_back(ov::create_mesh(reference_triangle(), {0, 1, 2}));
        }
        meshes.emplace_back(ov::create_mesh(reference_triangle(), {0, 1, 2}));

        // A loader thread has its own scope and switch and never sees ours.
        std::thread worker([&] {
            ov::set_mesh_cpu_data_retained(true);
            ov::detail::DeferredMeshScope scope(worker_queue);
            meshes.emplace_back(ov::create_mesh(reference_triangle(), {0, 1, 2}));
        });
        // The worker appends to the shared meshes vector without a lock, so it has to finish
        // before this thread touches the vector again.
        worker.join();
    }
    // The worker turned the switch on for itself only; this thread still reads it as off.
    EXPECT_FALSE(ov::mesh_cpu_data_retained());
    EXPECT_EQ(inner.size(), 1u);
    EXPECT_EQ(outer.size(), 1u);
    ASSERT_EQ(worker_queue.size(), 1u);
    EXPECT_TRUE(worker_queue[0].retain_cpu_data);
    EXPECT_EQ(recording->count("create_mesh"), 0u);

    // The upload runs on this thread, where the switch is off. The copies survive because the
    // choice was stored in the record when the mesh was created, not read at upload time.
    ASSERT_TRUE(ov::detail::upload_deferred_mesh(worker_queue[0]));
    EXPECT_EQ(worker_queue[0].mesh->vertices.size(), 3u); // kept: the record asked for it

    // The scopes are closed: creation reaches the renderer again.
    meshes.emplace_back(ov::create_mesh(reference_triangle(), {0, 1, 2}));
    EXPECT_NE(meshes.back()->id, 0u);
}

TEST_F(MeshTest, UpdatesNeedTheSameVertexCount) {
    MeshPtr mesh(ov::create_mesh(reference_triangle(), {0, 1, 2}));
    ASSERT_NE(mesh, nullptr);
    std::vector<Vertex3D> more = reference_triangle();
    more.push_back(more[0]);
    std::vector<Vertex3D> fewer = reference_triangle();
    fewer.pop_back();
    // Four and two vertices against a mesh of three. A null mesh is refused with the same message.
    for (const auto& vertices : {more, fewer}) {
        ov::clear_error();
        EXPECT_FALSE(ov::update_mesh_vertices(mesh.get(), vertices));
        EXPECT_EQ(ov::last_error(), "Mesh update needs the same vertex count as the mesh");
    }
    ov::clear_error();
    EXPECT_FALSE(ov::update_mesh_vertices(nullptr, reference_triangle()));
    EXPECT_EQ(ov::last_error(), "Mesh update needs the same vertex count as the mesh");
    // Has to be checked before the failing call below, because a call the renderer refuses still
    // counts.
    EXPECT_EQ(recording->count("update_mesh_vertices"), 0u);

    recording->fail("update_mesh_vertices");
    EXPECT_FALSE(ov::update_mesh_vertices(mesh.get(), reference_triangle()));
    EXPECT_EQ(ov::last_error(), "Unable to update mesh on the active graphics backend");
}

// Generating tangents needs the triangles, and an update passes vertices only. The indices must
// come from the mesh's CPU copy; without one the zero tangents are sent as they are.
TEST_F(MeshTest, UpdatesGenerateTangentsOnlyWithCpuIndices) {
    MeshPtr without(ov::create_mesh(reference_triangle(), {0, 1, 2}));
    ov::set_mesh_cpu_data_retained(true);
    MeshPtr with(ov::create_mesh(reference_triangle(), {0, 1, 2}));
    ASSERT_NE(without, nullptr);
    ASSERT_NE(with, nullptr);
    const std::vector<Vertex3D> rest = with->vertices;

    std::vector<Vertex3D> moved = reference_triangle();
    for (Vertex3D& v : moved) v.position *= 2.0f;
    for (ov::Mesh* mesh : {without.get(), with.get()}) {
        ASSERT_TRUE(ov::update_mesh_vertices(mesh, moved)) << ov::last_error();
        const auto* call = recording->last("update_mesh_vertices");
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->ids, (std::vector<std::uint64_t>{mesh->id, 3}));
        // The recorder stores the vertex list that was sent, so this shows what the renderer
        // received and not what the mesh holds. any_cast throws if the record has another type.
        const auto& sent = std::any_cast<const std::vector<Vertex3D>&>(call->record);
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sent[1].position, glm::vec3(2, 0, 0));
        // Doubling the positions doubles the edges, but the tangent is normalised, so it is still
        // (1, 0, 0, -1).
        expect_vec4(sent[0].tangent, mesh == with.get() ? glm::vec4(1, 0, 0, -1) : glm::vec4(0.0f));
    }
    // The CPU copies keep the data given at creation.
    ASSERT_EQ(with->vertices.size(), 3u);
    EXPECT_EQ(with->vertices[1].position, rest[1].position);
}

TEST_F(MeshTest, DestroyReachesTheRendererOnlyForItsOwnMeshes) {
    // Held as a plain pointer because the test destroys it itself. The id is copied out first,
    // since the mesh is gone by the time it is compared.
    ov::Mesh* live = ov::create_mesh(reference_triangle(), {0, 1, 2});
    ASSERT_NE(live, nullptr);
    const std::uint32_t id = live->id;
    ov::destroy_mesh(live);
    const auto* call = recording->last("destroy_mesh");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->ids, (std::vector<std::uint64_t>{id}));

    std::vector<ov::detail::DeferredMesh> queue;
    ov::Mesh* deferred = nullptr;
    {
        ov::detail::DeferredMeshScope scope(queue);
        deferred = ov::create_mesh(reference_triangle(), {0, 1, 2});
    }
    // A deferred mesh has id 0 and nothing on the renderer, and null is accepted, so neither adds
    // to the single destroy call already recorded.
    ov::destroy_mesh(deferred);
    ov::destroy_mesh(nullptr);
    EXPECT_EQ(recording->count("destroy_mesh"), 1u);

    // A mesh of an earlier display: its id would name another mesh today.
    ov::Mesh* stale = ov::create_mesh(reference_triangle(), {0, 1, 2});
    ASSERT_NE(stale, nullptr);
    ov::display_shutdown();
    ASSERT_TRUE(ov::set_gfx_mode(1, 64, 48, 0, 0)) << ov::last_error();
    MeshPtr today(ov::create_mesh(reference_triangle(), {0, 1, 2})); // may reuse the stale id
    ASSERT_NE(today, nullptr);
    // Drops the destroy call recorded earlier, so the final count of zero speaks for the stale
    // mesh alone. The current mesh is destroyed only when its pointer leaves scope, after that
    // check.
    recording->clear();
    // Nor may an update overwrite today's mesh of the same id: it hands on 0,
    // which every back end refuses.
    recording->fail("update_mesh_vertices");
    ov::clear_error();
    EXPECT_FALSE(ov::update_mesh_vertices(stale, reference_triangle()));
    EXPECT_EQ(ov::last_error(), "Unable to update mesh on the active graphics backend");
    const auto* update = recording->last("update_mesh_vertices");
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->ids, (std::vector<std::uint64_t>{0, 3}));
    ov::destroy_mesh(stale);
    EXPECT_EQ(recording->count("destroy_mesh"), 0u);
}

// Builders, with CPU copies kept so their data can be read.
class MeshBuilderTest : public MeshTest {
protected:
    void SetUp() override {
        // The base SetUp turns CPU copies off, so it must run before the switch is turned on here.
        MeshTest::SetUp();
        ov::set_mesh_cpu_data_retained(true);
    }
};

// Every triangle winds counter-clockwise seen from outside: its geometric
// normal points the way of its vertices' normals.
void expect_outward_winding(const ov::Mesh& mesh) {
    // Writing i + 2 < size instead of subtracting from the unsigned size keeps an empty index list
    // from wrapping round.
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const Vertex3D& a = mesh.vertices[mesh.indices[i]];
        const Vertex3D& b = mesh.vertices[mesh.indices[i + 1]];
        const Vertex3D& c = mesh.vertices[mesh.indices[i + 2]];
        // For counter-clockwise corners this points at the viewer: the reference triangle gives
        // (1, 0, 0) x (0, 1, 0) = (0, 0, 1). Its length is twice the area, so a collapsed triangle
        // has no direction to test and is skipped.
        const glm::vec3 face = glm::cross(b.position - a.position, c.position - a.position);
        if (glm::dot(face, face) < 1e-12f) continue; // a pole triangle of the sphere
        EXPECT_GT(glm::dot(face, a.normal + b.normal + c.normal), 0.0f) << "triangle " << i / 3;
    }
}

TEST_F(MeshBuilderTest, PlaneLiesInYZeroWithTheGivenSize) {
    // Width 2 runs from -1 to 1 in x and depth 4 from -2 to 2 in z. Colour bytes are scaled by
    // 255, so 51 becomes 0.2.
    MeshPtr plane(ov::create_plane_mesh(2.0f, 4.0f, ov::Colour(255, 0, 51, 255)));
    ASSERT_NE(plane, nullptr);
    ASSERT_EQ(plane->vertices.size(), 4u);
    EXPECT_EQ(plane->indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(plane->vertices[0].position, glm::vec3(-1, 0, 2));
    EXPECT_EQ(plane->vertices[2].position, glm::vec3(1, 0, -2));
    EXPECT_EQ(plane->vertices[3].uv, glm::vec2(0, 0));
    expect_vec4(plane->vertices[1].colour, {1, 0, 0.2f, 1});
    for (const Vertex3D& v : plane->vertices) {
        EXPECT_EQ(v.normal, glm::vec3(0, 1, 0));
        // The w is +1 here, unlike the reference triangle: cross(normal, tangent) = (0, 0, -1),
        // while texture v grows toward +z.
        expect_vec4(v.tangent, {1, 0, 0, 1});
        EXPECT_EQ(v.extra, glm::vec4(0.0f));
    }
    expect_outward_winding(*plane);
}

TEST_F(MeshBuilderTest, SphereCountsPolesAndErrors) {
    MeshPtr small(ov::create_sphere_mesh(1.0f, 3, 2, ov::Colour(255, 255, 255)));
    ASSERT_NE(small, nullptr);
    // The smallest sphere allowed: (2 + 1) * (3 + 1) = 12 vertices and 6 * 2 * 3 = 36 indices.
    // Each ring has one vertex more than it has segments, and the collapsed triangles at the poles
    // are counted as well.
    EXPECT_EQ(small->vertex_count, 12u);
    EXPECT_EQ(small->index_count, 36u);

    MeshPtr sphere(ov::create_sphere_mesh(2.0f, 16, 8, ov::Colour(255, 255, 255)));
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->vertex_count, 9u * 17u);
    EXPECT_EQ(sphere->index_count, 6u * 8u * 16u);
    EXPECT_NEAR(sphere->vertices.front().position.y, 2.0f, 1e-6f);
    EXPECT_NEAR(sphere->vertices.back().position.y, -2.0f, 1e-6f);
    for (const Vertex3D& v : sphere->vertices) EXPECT_NEAR(glm::length(v.position), 2.0f, 1e-5f);
    expect_outward_winding(*sphere);

    // Each pair is one short in a single argument, so both limits are tested separately.
    for (const auto& [segments, rings] : {std::pair{2, 2}, std::pair{3, 1}}) {
        ov::clear_error();
        EXPECT_EQ(ov::create_sphere_mesh(1.0f, segments, rings, ov::Colour(255, 255, 255)), nullptr);
        EXPECT_EQ(ov::last_error(), "Sphere needs at least 3 segments and 2 rings");
    }
}

TEST_F(MeshBuilderTest, SpheresBeyondTheMeshCountsAreRefusedBeforeAllocating) {
    // 32-bit counts: (rings + 1) x (segments + 1) vertices, 6 x rings x segments indices.
    struct Case {
        int segments, rings;
    };
    // INT_MAX + 1 would overflow an int, and INT_MAX squared times 6 passes even 64 unsigned bits.
    // The last case breaks the index limit alone: 6 * 10923 * 65535 = 4295032830 exceeds
    // 4294967295, while its 10924 * 65536 = 715915264 vertices fit. One ring fewer would fit both.
    for (const Case c :
         {Case{100000, 100000}, Case{INT_MAX, 2}, Case{3, INT_MAX}, Case{INT_MAX, INT_MAX}, Case{65535, 10923}}) {
        ov::clear_error();
        EXPECT_EQ(ov::create_sphere_mesh(1.0f, c.segments, c.rings, ov::Colour(255, 255, 255)), nullptr)
            << c.segments << " x " << c.rings;
        EXPECT_EQ(ov::last_error(), "Sphere has more segments and rings than a mesh can hold")
            << c.segments << " x " << c.rings;
    }
}

TEST_F(MeshBuilderTest, CubeHasSixOutwardFaces) {
    MeshPtr cube(ov::create_cube_mesh(2.0f, ov::Colour(255, 255, 255)));
    ASSERT_NE(cube, nullptr);
    // Four vertices per face rather than eight shared corners, because each face needs its own
    // normal and tangent. Two triangles on each of six faces give 36 indices.
    EXPECT_EQ(cube->vertex_count, 24u);
    EXPECT_EQ(cube->index_count, 36u);
    for (const Vertex3D& v : cube->vertices) {
        EXPECT_FLOAT_EQ(glm::dot(v.position, v.normal), 1.0f); // on its face, half the edge out
        // With edge 2 each corner is (±1, ±1, ±1), so the absolute coordinates add up to 3.
        // Together with the check above, this puts each vertex at a corner of the face its normal
        // belongs to.
        EXPECT_NEAR(std::fabs(v.position.x) + std::fabs(v.position.y) + std::fabs(v.position.z), 3.0f, 1e-6f);
        EXPECT_NEAR(glm::dot(glm::vec3(v.tangent), v.normal), 0.0f, 1e-6f);
        EXPECT_NEAR(std::fabs(v.tangent.w), 1.0f, 1e-6f);
    }
    expect_outward_winding(*cube);
}

// Calls the renderer interface directly, with no mesh created. The recorder holds each parameter
// block by value under its own type, so other tests can read single fields back after the draw.
TEST_F(MeshTest, RecordingRendererKeepsTheDrawRecords) {
    ov::detail::Renderer* renderer = ov::detail::active_renderer();
    ASSERT_NE(renderer, nullptr);
    ov::detail::MeshDrawParams params;
    params.camera_position.w = 3.0f;
    ov::detail::SkyDrawParams sky;
    sky.vectors[27].w = 5.0f;
    renderer->draw_mesh(1, params);
    renderer->draw_mesh_instanced(1, params, 2, 3);
    renderer->draw_sky(sky);
    for (const char* name : {"draw_mesh", "draw_mesh_instanced"}) {
        const auto* call = recording->last(name);
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(std::any_cast<const ov::detail::MeshDrawParams&>(call->record).camera_position.w, 3.0f);
    }
    EXPECT_EQ(std::any_cast<const ov::detail::SkyDrawParams&>(recording->last("draw_sky")->record).vectors[27].w, 5.0f);
}

} // namespace
