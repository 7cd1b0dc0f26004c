// The Vulkan back end's meshes, instance buffers and mesh recording on
// lavapipe: argument rules, the draw-state checks, the environment slots of a
// frame, pipeline warm-up, pipelines specialised to a draw's features (the
// flat normal map counting as none), opaque draws written unblended,
// parallel recording giving the very picture that recording on the main
// thread gives, and 2D on the screen (drawn in a pass without depth) between
// 3D draws keeping the depth those rely on.

#include "core/parallel_record.h"
#include "core/renderer_records.h"
#include "vulkan_test_fixture.h"

#include <glm/gtc/matrix_transform.hpp>

#include <array>
#include <cstring>

namespace ov::test {
namespace {

using detail::MeshDrawParams;

constexpr int target_size = 64;

// A unit quad in the xy plane facing +z (counter-clockwise), white.
struct Quad {
    std::array<Vertex3D, 4> vertices{};
    // Two triangles share the diagonal from corner 0 to corner 2, and both keep the
    // counter-clockwise order of the corners.
    std::array<std::uint32_t, 6> indices = {0, 1, 2, 0, 2, 3};
    Quad() {
        // Under an identity transform the corners reach half way to each edge of clip space, so
        // the quad covers the middle 32 x 32 pixels of a 64-pixel target, its centre pixel
        // included.
        const glm::vec3 corners[] = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
        for (int i = 0; i < 4; ++i) {
            vertices[i].position = corners[i];
            vertices[i].normal = {0, 0, 1};
            vertices[i].colour = glm::vec4(1.0f);
        }
    }
};

// An unlit draw of `colour` through `mvp`.
MeshDrawParams flat_params(const glm::mat4& mvp, const glm::vec3& colour) {
    MeshDrawParams params;
    params.mvp = mvp;
    // Each row carries an identity row in xyz and one colour channel in w. Red, for example, gives
    // (1, 0, 0, 1), (0, 1, 0, 0) and (0, 0, 1, 0).
    for (int row = 0; row < 3; ++row) {
        params.normal_rows[row] = glm::vec4(row == 0, row == 1, row == 2, colour[row]);
    }
    // Tests that want lighting overwrite light and light_colour after this call and keep the other
    // values.
    params.light = glm::vec4(0, 0, 0, 1);
    params.light_colour = glm::vec4(1, 1, 1, 0);
    params.pbr = glm::vec4(0, 1, 1, 1);
    params.macro = glm::vec3(-1, 1, 0);
    return params;
}

class VulkanMeshTest : public VulkanRendererTest {
protected:
    // Puts the recording switch and the thread count back before the base class tears down, so a
    // test that turned workers off or asked for four does not change the next one.
    void TearDown() override {
        set_parallel_recording(true);
        set_parallel_recording_threads(0);
        VulkanRendererTest::TearDown();
    }

    // Gives back 0 if creation fails, as the expectation does not stop the test. The vertices live
    // only until the return, so callers rely on create_mesh being done with them by then.
    std::uint32_t make_quad() {
        const Quad quad;
        std::uint32_t id = 0;
        EXPECT_TRUE(renderer->create_mesh(quad.vertices.data(), 4, quad.indices.data(), 6, id));
        return id;
    }

    // Leaves the target open and cleared to opaque black. The caller draws, calls end_target()
    // before reading it back, and destroys both the texture and the target.
    Target begin_3d_target(int samples_wanted) {
        Target target;
        std::int32_t samples = samples_wanted;
        std::string error;
        EXPECT_TRUE(renderer->create_render_target_3d(target_size, target_size, samples, target.texture, target.id));
        EXPECT_TRUE(renderer->begin_render_target(target.id, target_size, target_size, error)) << error;
        EXPECT_TRUE(renderer->clear_3d(0, 0, 0, 1));
        return target;
    }

    // 1,000 small quads in a 40 x 25 grid, each its own colour, all equal in
    // their environment; the picture they leave.
    Image draw_thousand(std::uint32_t quad) {
        const Target target = begin_3d_target(1);
        for (int i = 0; i < 1000; ++i) {
            // The remainder picks the column and the quotient the row, and the half moves to the
            // middle of the cell. Draw 0 is centred at (-0.975, -0.96) and draw 999, in column 39
            // and row 24, at (0.975, 0.96).
            const float x = -1.0f + (static_cast<float>(i % 40) + 0.5f) * (2.0f / 40.0f);
            const float y = -1.0f + (static_cast<float>(i / 40) + 0.5f) * (2.0f / 25.0f);
            // Each quad fills 0.8 of its cell in both directions, so neighbours at the same depth
            // do not overlap and cannot hide one another.
            const glm::mat4 mvp = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(x, y, 0.5f)),
                                             glm::vec3(2.0f / 40.0f * 0.8f, 2.0f / 25.0f * 0.8f, 1.0f));
            // 7, 11 and 13 have no common factor and multiply to 1001, so no two of the 1000 draws
            // share a colour. A draw recorded with another's parameters therefore carries the
            // wrong colour.
            const glm::vec3 colour(static_cast<float>(i % 7) / 6.0f, static_cast<float>(i % 11) / 10.0f,
                                   static_cast<float>(i % 13) / 12.0f);
            EXPECT_TRUE(renderer->draw_mesh(quad, flat_params(mvp, colour)));
        }
        end_target();
        Image image = read_target(target.id, target_size, target_size);
        renderer->destroy_render_target(target.texture, target.id);
        return image;
    }
};

TEST_F(VulkanMeshTest, MeshAndInstanceBufferArguments) {
    const Quad quad;
    // Starts at a nonzero value to show that a refused creation writes 0 to the id.
    std::uint32_t id = 7;
    EXPECT_FALSE(renderer->create_mesh(quad.vertices.data(), 4, quad.indices.data(), 0, id));
    EXPECT_EQ(id, 0u);
    EXPECT_FALSE(renderer->create_mesh(nullptr, 4, quad.indices.data(), 6, id));
    ASSERT_TRUE(renderer->create_mesh(quad.vertices.data(), 4, quad.indices.data(), 6, id));
    EXPECT_NE(id, 0u);
    EXPECT_FALSE(renderer->update_mesh_vertices(id, quad.vertices.data(), 3)) << "one vertex short";
    // One past the id just handed out names no mesh, so the update is refused although the data is
    // good.
    EXPECT_FALSE(renderer->update_mesh_vertices(id + 1, quad.vertices.data(), 4));
    EXPECT_TRUE(renderer->update_mesh_vertices(id, quad.vertices.data(), 4));

    std::uint32_t buffer = 0;
    EXPECT_FALSE(renderer->create_instance_buffer(0, buffer));
    ASSERT_TRUE(renderer->create_instance_buffer(4, buffer));
    std::array<detail::InstanceGpu, 5> instances{};
    // A null pointer is accepted with a count of 0, as there is nothing to read, but refused below
    // with a count of 2.
    EXPECT_TRUE(renderer->update_instance_buffer(buffer, nullptr, 0));
    EXPECT_FALSE(renderer->update_instance_buffer(buffer, instances.data(), 5)) << "capacity + 1";
    EXPECT_FALSE(renderer->update_instance_buffer(buffer, nullptr, 2));
    EXPECT_TRUE(renderer->update_instance_buffer(buffer, instances.data(), 4));

    const Target target = begin_3d_target(1);
    MeshDrawParams params = flat_params(glm::mat4(1.0f), glm::vec3(1.0f));
    EXPECT_TRUE(renderer->draw_mesh_instanced(id, params, buffer, 4)) << "a count equal to the capacity";
    EXPECT_FALSE(renderer->draw_mesh_instanced(id, params, buffer, 5));
    EXPECT_FALSE(renderer->draw_mesh_instanced(id, params, buffer, 0));
    EXPECT_FALSE(renderer->draw_mesh_instanced(id, params, buffer + 1, 1));
    params.terrain_albedo = 1;
    EXPECT_FALSE(renderer->draw_mesh_instanced(id, params, buffer, 1)) << "terrain is never instanced";
    // Each field is put back before the next one is spoiled, so every refusal has a single cause.
    params.terrain_albedo = 0;
    params.texture = 999;
    EXPECT_FALSE(renderer->draw_mesh(id, params)) << "an unknown texture";
    // A target cannot be sampled while it is being drawn to, so its own texture is refused
    // although the id is known.
    params.texture = target.texture;
    EXPECT_FALSE(renderer->draw_mesh(id, params)) << "the target being drawn";
    params.texture = 0;
    params.cull = 7; // drawn as back-face culling, as on OpenGL
    // A blend outside the known range does not refuse the draw; the variant index treats it as
    // blend 2.
    params.blend = -1;
    EXPECT_TRUE(renderer->draw_mesh(id, params));
    end_target();
    renderer->destroy_render_target(target.texture, target.id);
    renderer->destroy_instance_buffer(buffer);
    renderer->destroy_mesh(id);
}

TEST_F(VulkanMeshTest, ADrawOutsideAnOpenFrameOrPassOrWithoutIndicesIsRefused) {
    detail::VulkanContext& vk = context();
    std::string error;
    // The arrays match the sizes a mesh draw expects: 28 floats are the 112 bytes of the vertex
    // push range, 4 floats the 16 of the fragment range, and 60 floats the 240 bytes of an
    // environment without lights.
    const std::array<float, 28> vertex_push{};
    const std::array<float, 4> fragment_push{};
    const std::array<float, 60> environment{};
    // The handles are made up but not null, so the refusals have to come from the frame state or
    // the index count. The checks must run before any handle reaches Vulkan, which could not use
    // them.
    VkBuffer fake = reinterpret_cast<VkBuffer>(std::uintptr_t{1});
    VkDescriptorSet set = reinterpret_cast<VkDescriptorSet>(std::uintptr_t{1});
    VkPipeline pipeline = reinterpret_cast<VkPipeline>(std::uintptr_t{1});
    VkPipelineLayout layout = reinterpret_cast<VkPipelineLayout>(std::uintptr_t{1});
    // Everything but the frame is in order here: no frame has been begun yet.
    EXPECT_FALSE(vk.record_mesh_draw(pipeline, layout, fake, fake, 6, set, set, vertex_push.data(),
                                     fragment_push.data(), environment.data(), 240, error, VK_NULL_HANDLE, 1,
                                     VK_NULL_HANDLE, VK_NULL_HANDLE, VK_NULL_HANDLE));
    EXPECT_EQ(error, "Invalid Vulkan mesh draw state.");
    ASSERT_TRUE(renderer->begin_frame(error)) << error;
    // Cleared so that the sentence of the previous refusal cannot satisfy the next check.
    error.clear();
    // The frame is open now, so the index count of 0 is the only thing left to refuse.
    EXPECT_FALSE(vk.record_mesh_draw(pipeline, layout, fake, fake, 0, set, set, vertex_push.data(),
                                     fragment_push.data(), environment.data(), 240, error, VK_NULL_HANDLE, 1,
                                     VK_NULL_HANDLE, VK_NULL_HANDLE, VK_NULL_HANDLE));
    EXPECT_EQ(error, "Invalid Vulkan mesh draw state.");
    EXPECT_EQ(environment_block().environment_slots.used(), 0u) << "a refused draw takes no slot";
    // As after a pass change that failed half way: nothing may be recorded.
    frame_state().pass_open = false;
    error.clear();
    EXPECT_FALSE(vk.record_mesh_draw(pipeline, layout, fake, fake, 6, set, set, vertex_push.data(),
                                     fragment_push.data(), environment.data(), 240, error, VK_NULL_HANDLE, 1,
                                     VK_NULL_HANDLE, VK_NULL_HANDLE, VK_NULL_HANDLE));
    EXPECT_EQ(error, "Invalid Vulkan mesh draw state.");
    // Set back because only the flag was changed: the pass is still open in the command buffer,
    // and end_frame has to close it.
    frame_state().pass_open = true;
    EXPECT_EQ(environment_block().environment_slots.used(), 0u);
    // The pass is open again and the layout is not null, which leaves the missing pipeline as the
    // cause.
    EXPECT_FALSE(vk.record_sky_draw(VK_NULL_HANDLE, layout, environment.data(), error));
    EXPECT_EQ(error, "Invalid Vulkan sky draw state.");
    ASSERT_TRUE(renderer->end_frame(error)) << error;
}

TEST_F(VulkanMeshTest, TheEnvironmentBlockFillsUpWithinAFrameAndEmptiesAtTheNext) {
    detail::VulkanContext& vk = context();
    std::string error;
    // The test writes environments directly instead of drawing, so it makes sure of the block
    // itself before the frame starts.
    ASSERT_TRUE(vk.ensure_environment_block(error)) << error;
    ASSERT_TRUE(renderer->begin_frame(error)) << error;
    std::array<std::uint32_t, 16> data{};
    std::uint32_t offset = 0;
    for (std::uint32_t i = 0; i < detail::environment_slot_count; ++i) {
        // Changing one word is enough to make the 64 bytes differ from the last environment, so
        // each write takes a new slot.
        data[0] = i;
        ASSERT_TRUE(vk.write_environment(data.data(), sizeof(data), offset, error)) << i;
    }
    // Offsets advance by a whole slot even for 64 bytes of data: the last one is 1023 * 3072 =
    // 3142656.
    EXPECT_EQ(offset, (detail::environment_slot_count - 1) * detail::environment_slot_bytes);
    EXPECT_TRUE(vk.write_environment(data.data(), sizeof(data), offset, error)) << "equal to the last slot";
    // No write in the loop used 5000, so this cannot share the last slot and needs one that is no
    // longer there.
    data[0] = 5000;
    EXPECT_FALSE(vk.write_environment(data.data(), sizeof(data), offset, error));
    EXPECT_EQ(error, "Vulkan environment block is full for this frame.");
    ASSERT_TRUE(renderer->end_frame(error)) << error;
    ASSERT_TRUE(renderer->begin_frame(error)) << error;
    // The very data refused in the full frame now goes to the first slot, without any explicit
    // reset by the test.
    EXPECT_TRUE(vk.write_environment(data.data(), sizeof(data), offset, error)) << error;
    EXPECT_EQ(offset, 0u);
    ASSERT_TRUE(renderer->end_frame(error)) << error;
}

TEST_F(VulkanMeshTest, WarmedUpPipelinesAreNotMadeAgainByTheFirstFrame) {
    EXPECT_TRUE(renderer->supports_parallel_recording());
    const std::uint32_t quad = make_quad();
    std::string error;
    // The sample count has to be that of the target drawn below, because a Vulkan pipeline only
    // fits a pass with the same number of samples.
    ASSERT_TRUE(renderer->warm_up_pipelines(4, error)) << error;
    const std::uint64_t made = renderer->pipelines_created();
    // Nine is the three cull modes times the three blends. The sum of 22 is a lower bound, so
    // further warmed-up pipelines do not break the test.
    EXPECT_GE(made, 9u + 9u + 3u + 1u);
    std::uint32_t buffer = 0;
    ASSERT_TRUE(renderer->create_instance_buffer(1, buffer));
    const detail::InstanceGpu instance;
    ASSERT_TRUE(renderer->update_instance_buffer(buffer, &instance, 1));
    const Target target = begin_3d_target(4);
    MeshDrawParams params = flat_params(glm::mat4(1.0f), glm::vec3(1.0f));
    for (const std::int32_t blend : {0, 1, 2}) {
        params.blend = blend;
        EXPECT_TRUE(renderer->draw_mesh(quad, params));
        EXPECT_TRUE(renderer->draw_mesh_instanced(quad, params, buffer, 1));
    }
    EXPECT_TRUE(renderer->draw_sky(detail::SkyDrawParams{}));
    end_target();
    // An unchanged count means that the six mesh draws, plain and instanced in three blends, and
    // the sky all found a pipeline from the warm-up.
    EXPECT_EQ(renderer->pipelines_created(), made);
    renderer->destroy_render_target(target.texture, target.id);
    renderer->destroy_instance_buffer(buffer);
}

TEST_F(VulkanMeshTest, DrawsGetPipelinesOfTheirFeaturesAfterTheFrameWithTheSamePicture) {
    const std::uint32_t quad = make_quad();
    std::string error;
    ASSERT_TRUE(renderer->warm_up_pipelines(1, error)) << error;
    // Lit by the directional light and one red point light, with fog: the
    // specialised program keeps these and leaves shadows, maps and physically
    // based shading out.
    MeshDrawParams params = flat_params(glm::mat4(1.0f), glm::vec3(1.0f));
    params.light = glm::vec4(0.0f, 0.6f, 0.8f, 0.2f);
    params.light_colour = glm::vec4(0.7f, 0.7f, 0.7f, 0.0f);
    params.camera_forward = glm::vec4(0, 0, -1, 0);
    // The w of the camera position is the number of local lights, so 1 switches on locals[0]
    // alone.
    params.camera_position = glm::vec4(0, 0, 1, 1);
    params.locals[0].position_range = glm::vec4(0.2f, 0.2f, 0.3f, 2.0f);
    // An outer cosine of -1 leaves no direction outside the cone, which makes this a point light.
    params.locals[0].colour_cos_outer = glm::vec4(1.0f, 0.0f, 0.0f, -1.0f);
    params.locals[0].shadow_terms = glm::vec4(-1.0f, 0.0f, 0.0f, 0.0f);
    params.fog_colour = glm::vec4(0.0f, 0.0f, 1.0f, 0.0f);
    params.fog_beta = glm::vec4(0.3f, 0.3f, 0.3f, 0.0f);
    params.fog_view = glm::vec4(1.0f, 1.0f, 1.0f / target_size, 1.0f / target_size);
    // Draws, reads and presents one whole frame. The target is made anew each time, so the second
    // picture owes nothing to the first, and a pipeline requested by a draw is ready once this
    // returns.
    const auto frame = [&] {
        const Target target = begin_3d_target(1);
        EXPECT_TRUE(renderer->draw_mesh(quad, params));
        end_target();
        Image image = read_target(target.id, target_size, target_size);
        renderer->destroy_render_target(target.texture, target.id);
        renderer->present();
        return image;
    };
    const std::uint64_t warmed = renderer->pipelines_created();
    // The first frame has only the warmed-up pipelines to draw with, since the specialised one is
    // made after it; the second frame uses that one.
    const Image general = frame();
    const std::uint64_t specialised_made = renderer->pipelines_created();
    EXPECT_EQ(specialised_made, warmed + 1) << "the draw's own pipeline, made after its frame";
    const Image specialised = frame();
    // The second frame asks for the same features and must find the pipeline instead of making
    // another.
    EXPECT_EQ(renderer->pipelines_created(), specialised_made);

    // The local light adds only red and the fog only blue, so green is the channel that both must
    // exceed. This keeps two equally unlit pictures from passing the comparison below.
    const Rgba centre = general.at(target_size / 2, target_size / 2);
    EXPECT_GT(centre[0], centre[1]) << "the red light reached the quad";
    EXPECT_GT(centre[2], centre[1]) << "fogged blue";
    int differing = 0;
    for (int y = 0; y < target_size; ++y) {
        for (int x = 0; x < target_size; ++x) {
            // One step per channel is allowed, as the general and the specialised program may
            // round differently.
            const auto near = near_rgba(specialised.at(x, y), general.at(x, y), 1);
            // The counter advances only for pixels that differ: the first three are reported one
            // by one, and the rest show in the total.
            if (!near && differing++ < 3) ADD_FAILURE() << "at " << x << "," << y << ": " << near.message();
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST_F(VulkanMeshTest, OpaqueDrawsWriteTheirColourAndAlphaUnblended) {
    const std::uint32_t quad = make_quad();
    detail::TextureDesc desc;
    desc.width = 1;
    desc.height = 1;
    std::uint32_t half_alpha = 0;
    ASSERT_TRUE(renderer->create_texture(desc, half_alpha));
    const std::array<std::uint8_t, 4> texel = {255, 255, 255, 128};
    ASSERT_TRUE(renderer->upload_texture(half_alpha, 1, 1, texel.data()));
    // White at alpha 128/255 over the opaque black clear: opaque draws replace
    // colour and alpha as OpenGL's do, blended ones mix both.
    const struct {
        std::int32_t blend;
        Rgba expected;
    } cases[] = {{detail::blend_opaque, {255, 255, 255, 128}}, {1, {128, 128, 128, 192}}};
    // Blend 1 weighs the source by its alpha and the target by the rest. Colour is 255 * 128 / 255
    // + 0 = 128, and alpha is 128 * 128 / 255 + 255 * 127 / 255, about 191, which the tolerance of
    // 2 accepts for 192.
    for (const auto& c : cases) {
        MeshDrawParams params = flat_params(glm::mat4(1.0f), glm::vec3(1.0f));
        params.texture = half_alpha;
        params.blend = c.blend;
        const Target target = begin_3d_target(1);
        EXPECT_TRUE(renderer->draw_mesh(quad, params));
        end_target();
        const Image image = read_target(target.id, target_size, target_size);
        renderer->destroy_render_target(target.texture, target.id);
        EXPECT_TRUE(near_rgba(image.at(target_size / 2, target_size / 2), c.expected, 2)) << "blend " << c.blend;
    }
    renderer->destroy_texture(half_alpha);
}

TEST_F(VulkanMeshTest, FlatOneTexelNormalMapsShareThePipelineOfDrawsWithoutOne) {
    const std::uint32_t quad = make_quad();
    std::string error;
    ASSERT_TRUE(renderer->warm_up_pipelines(1, error)) << error;
    detail::TextureDesc desc;
    desc.width = 1;
    desc.height = 1;
    std::uint32_t normal_map = 0;
    ASSERT_TRUE(renderer->create_texture(desc, normal_map));
    // Mapped from bytes to -1 to 1, 128 gives about 0.004 rather than exactly 0, so flat has to
    // mean this texel and not a perfect (0, 0, 1).
    const std::array<std::uint8_t, 4> flat = {128, 128, 255, 0}; // alpha is not read
    // A red of 200 maps to about 0.57, a clear lean along x.
    const std::array<std::uint8_t, 4> tilted = {200, 128, 230, 255};

    MeshDrawParams params = flat_params(glm::mat4(1.0f), glm::vec3(1.0f));
    params.light = glm::vec4(0.0f, 0.6f, 0.8f, 0.2f);
    params.light_colour = glm::vec4(0.7f, 0.7f, 0.7f, 0.0f);
    // The pipelines made once a frame drew the quad lit with `map`.
    const auto pipelines_after_frame = [&](std::uint32_t map) {
        params.normal_map = map;
        const Target target = begin_3d_target(1);
        EXPECT_TRUE(renderer->draw_mesh(quad, params));
        end_target();
        renderer->destroy_render_target(target.texture, target.id);
        renderer->present();
        return renderer->pipelines_created();
    };
    // The count after a lit frame without a map already includes the pipeline specialised to that
    // draw, so the later frames are measured against it and not against the warm-up.
    const std::uint64_t lit = pipelines_after_frame(0);
    ASSERT_TRUE(renderer->upload_texture(normal_map, 1, 1, flat.data()));
    EXPECT_EQ(pipelines_after_frame(normal_map), lit) << "the flat texel shades like no normal map";
    // The same texture id gets new contents, so whether a map is flat has to be decided again on
    // every upload and not once per texture.
    ASSERT_TRUE(renderer->upload_texture(normal_map, 1, 1, tilted.data()));
    EXPECT_EQ(pipelines_after_frame(normal_map), lit + 1) << "once tilted it is a normal map";
    renderer->destroy_texture(normal_map);
}

TEST_F(VulkanMeshTest, ParallelRecordingGivesThePictureOfTheMainThread) {
    const std::uint32_t quad = make_quad();
    set_parallel_recording(false);
    // The picture recorded on the main thread is the reference for both comparisons below.
    const Image serial = draw_thousand(quad);

    set_parallel_recording(true);
    set_parallel_recording_threads(4);
    const std::uint64_t before = detail::parallel_draws_recorded();
    const Image parallel = draw_thousand(quad);
    // The first 256 draws are recorded directly and do not count. The other 1000 - 256 = 744 are
    // shared among the four threads, 186 each.
    EXPECT_EQ(detail::parallel_draws_recorded() - before, 744u) << "256 at once, then 4 chunks of 186";
    // The comparison is exact, without a tolerance: workers may change who records a draw but not
    // what is drawn.
    EXPECT_EQ(parallel.bytes, serial.bytes);

    // Workers that cannot record leave every queued draw to the main thread.
    mesh_recording().refuse_secondary_recording = true;
    const std::uint64_t refused_before = detail::parallel_draws_recorded();
    const Image fallback = draw_thousand(quad);
    // Cleared by hand because TearDown only restores the recording switch and the thread count.
    mesh_recording().refuse_secondary_recording = false;
    // The counter stands still, so the workers recorded nothing, and the equal picture shows that
    // no queued draw was lost.
    EXPECT_EQ(detail::parallel_draws_recorded(), refused_before);
    EXPECT_EQ(fallback.bytes, serial.bytes);
    int coloured = 0;
    // Each comparison adds 1 for a pixel with some red or green. Without this count, two black
    // pictures would also have compared equal.
    for (std::size_t i = 0; i < serial.bytes.size(); i += 4) coloured += serial.bytes[i] + serial.bytes[i + 1] > 0;
    EXPECT_GT(coloured, 1000) << "the grid of quads is drawn";
}

// A 2D draw after more mesh draws than are recorded at once still lands on
// top: the queued meshes are recorded before it, not at the end of the pass.
TEST_F(VulkanMeshTest, A2DDrawAfterQueuedMeshDrawsCoversThem) {
    const std::uint32_t quad = make_quad();
    set_parallel_recording(true);
    set_parallel_recording_threads(4);
    const Target target = begin_3d_target(1);
    ASSERT_TRUE(renderer->begin_2d(target_size, target_size));
    // Scaled by 2, the unit quad reaches from -1 to 1 and covers the whole target.
    const glm::mat4 whole = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 0.5f)), glm::vec3(2, 2, 1));
    // 300 is more than the 256 draws recorded directly, so 44 are still queued when the 2D draw
    // arrives.
    for (int i = 0; i < 300; ++i) EXPECT_TRUE(renderer->draw_mesh(quad, flat_params(whole, {1, 0, 0})));
    const std::array<float, 4> green = {0, 1, 0, 1};
    const float edge = static_cast<float>(target_size);
    const std::array<detail::Vertex2D, 6> cover = {vertex(0, 0, 0, 0, green),       vertex(edge, 0, 0, 0, green),
                                                   vertex(edge, edge, 0, 0, green), vertex(0, 0, 0, 0, green),
                                                   vertex(edge, edge, 0, 0, green), vertex(0, edge, 0, 0, green)};
    renderer->submit_2d(detail::PrimitiveType::Triangles, cover.data(), 6, 0);
    // The 2D vertices are still gathered in a batch; flushing has to record the waiting meshes
    // first and then this batch, while the target is open.
    renderer->flush_2d();
    end_target();
    const Image image = read_target(target.id, target_size, target_size);
    renderer->destroy_render_target(target.texture, target.id);
    // Counts only pixels without any red, since a mesh recorded after the cover would leave its
    // red there.
    int green_pixels = 0;
    for (std::size_t i = 0; i < image.bytes.size(); i += 4)
        green_pixels += image.bytes[i] == 0 && image.bytes[i + 1] == 255;
    EXPECT_EQ(green_pixels, target_size * target_size);
}

// The screen's 2D goes into a pass without depth: many one-pixel quads
// (past the batch cap and the rectangle-sized draws) land in order, and 3D
// drawn after them, between them and after them again still tests against
// the depth the earlier 3D wrote.
TEST_F(VulkanMeshTest, TwoDOnTheScreenBetween3DDrawsKeepsTheirDepth) {
    const std::uint32_t quad = make_quad();
    begin_window_2d();
    ASSERT_TRUE(renderer->clear_3d(0, 0, 0, 1));
    // Four layers of a quad per pixel (12,288 quads, 73,728 vertices); the
    // last layer's colours are what stays.
    const auto pixel_colour = [](int x, int y, int layer) {
        // The steps are whole bytes and stay in range: in a window of 64 x 48, x * 4 reaches 252,
        // y * 5 reaches 235, and the last layer gives 180 in blue.
        return std::array<float, 4>{static_cast<float>(x * 4) / 255.0f, static_cast<float>(y * 5) / 255.0f,
                                    static_cast<float>(layer * 60) / 255.0f, 1.0f};
    };
    // Submits one quad per pixel for the rows from top up to but not including bottom. Without a
    // colour, each pixel gets the one for its place and layer.
    const auto cover = [&](int top, int bottom, int layer, const std::array<float, 4>* colour) {
        for (int y = top; y < bottom; ++y) {
            for (int x = 0; x < window_width; ++x) {
                const auto fx = static_cast<float>(x);
                const auto fy = static_cast<float>(y);
                submit_quad(test::quad(fx, fy, fx + 1, fy + 1, colour ? *colour : pixel_colour(x, y, layer)));
            }
        }
    };
    for (int layer = 0; layer < 4; ++layer) cover(0, window_height, layer, nullptr);
    const Image layers = read_screen();
    int wrong = 0;
    for (int y = 0; y < window_height; ++y) {
        for (int x = 0; x < window_width; ++x) {
            // The blue of 180 belongs to layer 3. A lower value would mean an earlier layer ended
            // up on top.
            wrong += !near_rgba(layers.at(x, y), {x * 4, y * 5, 180, 255});
        }
    }
    EXPECT_EQ(wrong, 0) << "every pixel shows the last layer";

    // A near red quad over the left half, blue 2D over the bottom half
    // (long enough to leave the pass with depth), then a far green quad over
    // everything: hidden wherever the red one wrote its depth.
    const glm::mat4 left =
        glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(-0.5f, 0.0f, 0.25f)), glm::vec3(1.0f, 2.0f, 1.0f));
    // The far quad lies at depth 0.75 and the near one at 0.25, so green loses wherever the red
    // depth is still stored.
    const glm::mat4 whole = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 0.75f)), glm::vec3(2, 2, 1));
    EXPECT_TRUE(renderer->draw_mesh(quad, flat_params(left, {1, 0, 0})));
    const std::array<float, 4> blue = {0, 0, 1, 1};
    // Covers the lower 24 rows with 1536 quads of one pixel. They change colour but must leave the
    // stored depth alone.
    cover(window_height / 2, window_height, 0, &blue);
    EXPECT_TRUE(renderer->draw_mesh(quad, flat_params(whole, {0, 1, 0})));
    const Image screen = read_screen();
    // Each probe lies in another quarter of the window. At (8, 40) the blue stays because the red
    // depth under it still stops the green; at (56, 40) green covers the blue, because 2D wrote no
    // depth there.
    const struct {
        int x, y;
        Rgba expected;
        const char* what;
    } probes[] = {{8, 8, {255, 0, 0, 255}, "red in front of green"},
                  {8, 40, {0, 0, 255, 255}, "blue 2D over red, still in front of green"},
                  {56, 8, {0, 255, 0, 255}, "green where nothing was in front"},
                  {56, 40, {0, 255, 0, 255}, "green over the blue 2D"}};
    for (const auto& p : probes) EXPECT_TRUE(near_rgba(screen.at(p.x, p.y), p.expected)) << p.what;
    renderer->present();
}

} // namespace
} // namespace ov::test
