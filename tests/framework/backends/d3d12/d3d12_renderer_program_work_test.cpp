// User programs at work on the CPU layer: compute dispatches with their
// bindings and barriers, which texture each sampler reads, storage images
// that cannot be written, and graphics programs drawing 2D batches.

#include "d3d12_program_fixture.h"

#include "platform/d3d12/pipeline_state.h"

#include <algorithm>
#include <variant>

namespace ov::test {
namespace {

namespace layer = detail::d3d12_platform;

// The storage table covers bindings 0 to 3, so this is the last of its four entries, and a
// dispatch that binds only this one must leave the three before it as null views.
constexpr std::uint32_t storage_binding = 3; // full_compute's buffer
// The image table has two entries, so unit 1 is its second, and unit 0 stays free to show what an
// unbound unit gets.
constexpr std::uint32_t image_unit = 1;      // full_compute's image

// Searches from the back, so captures of earlier frames in the same vector do not matter. The
// result points into the caller's vector, which must therefore be a named variable that outlives
// it; null means no work of that kind was captured.
const layer::CapturedWork* last_of_kind(const std::vector<layer::CapturedWork>& work, layer::CapturedWork::Kind kind) {
    const auto found = std::find_if(work.rbegin(), work.rend(), [&](const auto& w) { return w.kind == kind; });
    return found == work.rend() ? nullptr : &*found;
}

// The descriptor `offset` places into the table bound at root parameter `index`.
layer::DescriptorRecord table_entry(const std::map<UINT, layer::RootArgument>& arguments, std::int32_t index,
                                    UINT offset) {
    // A program without this parameter stores -1 as its index. The cast turns that into a huge
    // key, so at() throws and the test fails instead of reading some other parameter.
    const layer::RootArgument& argument = arguments.at(static_cast<UINT>(index));
    EXPECT_EQ(argument.kind, layer::RootArgument::Kind::Table);
    // The argument holds the heap and the slot where the table starts, so entry 2 of a table that
    // starts at slot 40 is slot 42 of that heap.
    return layer::descriptor_at(argument.table_heap, argument.table_index + offset);
}

// `count` floats at `offset` of the block a root constant-buffer view named
// when the work ran.
std::vector<float> root_block_floats(const std::map<UINT, layer::RootArgument>& arguments, std::int32_t index,
                                     std::uint32_t offset, std::size_t count) {
    // As in table_entry, an index of -1 makes at() throw.
    const layer::RootArgument& argument = arguments.at(static_cast<UINT>(index));
    EXPECT_EQ(argument.kind, layer::RootArgument::Kind::View);
    // A buffer has a single subresource, so index 0 fetches all its bytes. The argument carries
    // only a resource and an offset, not the values, so two draws can show different values only
    // when their views name different blocks.
    const std::vector<unsigned char> bytes = layer::subresource_bytes(argument.view_resource, 0);
    std::vector<float> values(count);
    // Two offsets add up here: where the block starts in the buffer and where the uniform starts
    // in the block. Nothing checks the range, so the caller must keep offset plus count * 4 bytes
    // inside the buffer.
    std::memcpy(values.data(), bytes.data() + argument.view_offset + offset, count * sizeof(float));
    return values;
}

// The transition and UAV members of a barrier share a union, so the type has to be tested before
// either is read. A UAV barrier with a null resource, which covers every resource, does not count
// as naming a particular one.
bool names(const D3D12_RESOURCE_BARRIER& barrier, ID3D12Resource* resource) {
    return barrier.Type == D3D12_RESOURCE_BARRIER_TYPE_TRANSITION ? barrier.Transition.pResource == resource
                                                                  : barrier.UAV.pResource == resource;
}

// The tests look at a program's work from two sides. Barriers come from the command list while it
// is still open, so they are read before present; bindings and draw arguments come from the
// captured work, which is read after it.
class ProgramWork : public D3D12Programs {
protected:
    // The seed is added to each byte of the pattern, so textures of one size with different seeds
    // differ in content: seed 1 starts with 1, 8, 15, 22 and seed 2 with 2, 9, 16, 23.
    std::uint32_t uploaded_texture(int width, int height, std::uint8_t seed) {
        const std::uint32_t id = make_texture(width, height);
        const std::vector<std::uint8_t> pixels = patterned_pixels(width, height, seed);
        EXPECT_TRUE(renderer->upload_texture(id, width, height, pixels.data()));
        return id;
    }

    // Returns a plain pointer without a reference of its own, good for comparing while the texture
    // lives. An id that is no longer in the table makes at() throw.
    ID3D12Resource* resource_of(std::uint32_t texture) {
        return D3D12Probe::textures(*renderer).table.at(texture).resource.Get();
    }

    // Barriers recorded on the main list since it was last reset, in order.
    std::vector<D3D12_RESOURCE_BARRIER> recorded_barriers_around_dispatch(bool after) {
        // With after false the result holds what precedes the first dispatch on the list, with
        // after true all that follows it. A second dispatch on the same list would not start a new
        // section, so the tests dispatch once before they call this.
        std::vector<D3D12_RESOURCE_BARRIER> barriers;
        bool dispatched = false;
        for (const layer::Command& command : layer::recorded_commands(context().command_list)) {
            if (std::holds_alternative<layer::command::Dispatch>(command)) dispatched = true;
            if (const auto* barrier = std::get_if<layer::command::Barrier>(&command); barrier && dispatched == after) {
                // One recorded barrier command can carry several barriers. They are flattened into
                // one sequence, so the tests depend on the order of the barriers and not on how
                // they were grouped into calls.
                barriers.insert(barriers.end(), barrier->barriers.begin(), barrier->barriers.end());
            }
        }
        return barriers;
    }

    // Two triangles that share the diagonal from the top left to the bottom right corner. The
    // texture coordinates are the corners divided by the size, so (16, 0) of a quad of 16 gets (1,
    // 0); the size must not be zero.
    std::vector<detail::Vertex2D> quad(float size) {
        std::vector<detail::Vertex2D> vertices(6);
        const float corners[6][2] = {{0, 0}, {size, 0}, {size, size}, {0, 0}, {size, size}, {0, size}};
        for (int i = 0; i < 6; ++i) {
            vertices[i].x = corners[i][0];
            vertices[i].y = corners[i][1];
            vertices[i].u = corners[i][0] / size;
            vertices[i].v = corners[i][1] / size;
            vertices[i].r = vertices[i].g = vertices[i].b = vertices[i].a = 1.0f;
        }
        return vertices;
    }
};

TEST_F(ProgramWork, DispatchBindsBuffersImagesAndSamplersAndEndsWithBarriers) {
    const std::uint32_t program_id = make_compute(full_compute);
    std::uint32_t buffer = 0;
    // 64 bytes make the 16 elements of 4 bytes that the buffer's view must report below.
    ASSERT_TRUE(renderer->create_storage_buffer(64, buffer));
    const std::uint32_t image = uploaded_texture(8, 8, 1);
    const std::uint32_t sampled = uploaded_texture(4, 4, 2);
    renderer->bind_storage_buffer(storage_binding, buffer);
    renderer->bind_storage_texture(image_unit, image);
    renderer->bind_texture_unit(0, sampled);
    ASSERT_TRUE(renderer->set_shader_float(program_id, "scale", 2.5f));
    ID3D12Resource* image_resource = resource_of(image);

    ASSERT_TRUE(renderer->dispatch_compute(program_id, 2, 3, 4));
    // Has to be read before present, while the dispatch is still on the open command list.
    const std::vector<D3D12_RESOURCE_BARRIER> before = recorded_barriers_around_dispatch(false);
    ASSERT_FALSE(before.empty());
    // Only the last barrier ahead of the dispatch is checked, since the list may hold others from
    // earlier in the frame. It must make the image writable: a texture rests in the
    // shader-resource state, in which a compute shader cannot write it.
    EXPECT_EQ(before.back().Type, D3D12_RESOURCE_BARRIER_TYPE_TRANSITION);
    EXPECT_EQ(before.back().Transition.pResource, image_resource);
    EXPECT_EQ(before.back().Transition.StateBefore, D3D12_RESOURCE_STATE_ALL_SHADER_RESOURCE);
    EXPECT_EQ(before.back().Transition.StateAfter, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    const std::vector<D3D12_RESOURCE_BARRIER> after = recorded_barriers_around_dispatch(true);
    // The order matters. The UAV barrier on the image lets the shader's writes finish, the
    // transition then makes it readable again, and the last barrier, without a resource, also
    // covers the storage buffer, which gets none of its own.
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].Type, D3D12_RESOURCE_BARRIER_TYPE_UAV);
    EXPECT_EQ(after[0].UAV.pResource, image_resource);
    EXPECT_EQ(after[1].Transition.pResource, image_resource);
    EXPECT_EQ(after[1].Transition.StateBefore, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    EXPECT_EQ(after[1].Transition.StateAfter, D3D12_RESOURCE_STATE_ALL_SHADER_RESOURCE);
    EXPECT_EQ(after[2].Type, D3D12_RESOURCE_BARRIER_TYPE_UAV);
    EXPECT_EQ(after[2].UAV.pResource, nullptr) << "the last barrier covers every resource";
    // The tracked state must be back where it started, because the next barrier takes its
    // state-before from it. A disagreement would appear in the layer's log and fail the test at
    // teardown.
    EXPECT_EQ(D3D12Probe::textures(*renderer).table.at(image).state, D3D12_RESOURCE_STATE_ALL_SHADER_RESOURCE);

    renderer->present();
    const auto work = layer::captured_work(context().device);
    const layer::CapturedWork* dispatch = last_of_kind(work, layer::CapturedWork::Kind::Dispatch);
    ASSERT_NE(dispatch, nullptr);
    EXPECT_EQ(dispatch->dispatch.x, 2u);
    EXPECT_EQ(dispatch->dispatch.y, 3u);
    EXPECT_EQ(dispatch->dispatch.z, 4u);
    const detail::ShaderProgram& record = program(program_id);
    EXPECT_EQ(dispatch->state.compute_signature, record.root_signature.Get());
    EXPECT_EQ(dispatch->state.pipeline, record.compute_pipeline.Get());
    const auto& arguments = dispatch->state.compute_arguments;

    // The offset comes from the program's own reflection, so the check does not depend on where
    // the block places the uniform.
    const std::uint32_t scale_offset = record.fragment.uniforms.at("scale").offset;
    EXPECT_EQ(root_block_floats(arguments, record.fragment_cbv_index, scale_offset, 1), std::vector<float>{2.5f});

    // Every binding of the table needs a valid descriptor, bound or not. Raw views count in units
    // of 4 bytes, so the 64-byte buffer has 64 / 4 = 16 elements, while the unbound bindings 0 to
    // 2 get null views of one element.
    for (UINT k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const layer::DescriptorRecord view = table_entry(arguments, record.storage_table_index, k);
        ASSERT_EQ(view.kind, layer::ViewKind::UnorderedAccess);
        const auto& desc = std::get<D3D12_UNORDERED_ACCESS_VIEW_DESC>(view.desc);
        EXPECT_EQ(desc.Format, DXGI_FORMAT_R32_TYPELESS);
        EXPECT_EQ(desc.Buffer.Flags, D3D12_BUFFER_UAV_FLAG_RAW);
        if (k == storage_binding) {
            EXPECT_EQ(view.resource, D3D12Probe::storage(*renderer).buffers.at(buffer).resource.Get());
            EXPECT_EQ(desc.Buffer.NumElements, 16u);
        } else {
            EXPECT_TRUE(view.is_null_view());
            EXPECT_EQ(desc.Buffer.NumElements, 1u);
        }
    }
    // The table starts at unit 0 although only unit 1 was bound, so the gap must be filled with a
    // null view and the image must sit at offset 1.
    EXPECT_TRUE(table_entry(arguments, record.image_table_index, 0).is_null_view()) << "unit 0 names no texture";
    const layer::DescriptorRecord image_view = table_entry(arguments, record.image_table_index, image_unit);
    EXPECT_EQ(image_view.resource, image_resource);
    EXPECT_EQ(std::get<D3D12_UNORDERED_ACCESS_VIEW_DESC>(image_view.desc).ViewDimension, D3D12_UAV_DIMENSION_TEXTURE2D);
    EXPECT_EQ(table_entry(arguments, record.srv_table_index, 0).resource, resource_of(sampled));
    EXPECT_EQ(table_entry(arguments, record.sampler_table_index, 0).kind, layer::ViewKind::Sampler);
}

TEST_F(ProgramWork, SamplerUnitsChooseTheTextureAComputeProgramReads) {
    const std::uint32_t program_id = make_compute(full_compute);
    const std::uint32_t first = uploaded_texture(4, 4, 3);
    const std::uint32_t last = uploaded_texture(4, 4, 4);
    const std::uint32_t gone = uploaded_texture(4, 4, 5);
    renderer->bind_texture_unit(0, first);
    renderer->bind_texture_unit(31, last);
    renderer->bind_texture_unit(5, gone);
    // Destroyed while still bound to unit 5: the unit keeps naming an id that no longer exists,
    // and a dispatch must not follow it.
    renderer->destroy_texture(gone);
    // The white texture belongs to the 2D objects, so these are made before its id is read.
    ASSERT_TRUE(renderer->initialise_2d());
    const std::uint32_t white = D3D12Probe::objects_2d(*renderer).white_texture;
    struct Case {
        std::int32_t unit;
        std::uint32_t expected;
    };
    // Units 0 and 31 are the two ends of the valid range. The other four fall back to the white
    // texture for different reasons: 2 was never bound, 5 names the destroyed texture, and 32 and
    // -1 lie outside the range.
    const Case cases[] = {{0, first}, {31, last}, {2, white}, {5, white}, {32, white}, {-1, white}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        // Setting a sampler stores the unit without a range check, so this succeeds for 32 and -1
        // too; the fallback is chosen when the dispatch binds its textures.
        ASSERT_TRUE(renderer->set_shader_int(program_id, "source", c.unit));
        ASSERT_TRUE(renderer->dispatch_compute(program_id, 1, 1, 1));
        renderer->present();
        const auto work = layer::captured_work(context().device);
        const layer::CapturedWork* dispatch = last_of_kind(work, layer::CapturedWork::Kind::Dispatch);
        ASSERT_NE(dispatch, nullptr);
        EXPECT_EQ(table_entry(dispatch->state.compute_arguments, program(program_id).srv_table_index, 0).resource,
                  resource_of(c.expected));
    }
}

TEST_F(ProgramWork, TextureThatCannotBeWrittenGetsANullStorageImageAndNoBarrier) {
    const std::uint32_t program_id = make_compute(full_compute);
    detail::CompressedTextureDesc desc;
    desc.width = 8;
    desc.height = 8;
    desc.format = detail::CompressedFormat::BC1;
    // Block compression works on 4 x 4 texels, so 8 x 8 texels need 2 x 2 = 4 blocks. Direct3D 12
    // does not allow unordered access to such formats, which is why this texture serves as the one
    // that cannot be written.
    const std::vector<std::uint8_t> blocks(4 * 8, 0x5A); // 2 x 2 blocks of 8 bytes
    std::uint32_t compressed = 0;
    ASSERT_TRUE(renderer->create_texture_compressed(desc, blocks.data(), compressed));
    renderer->bind_storage_texture(image_unit, compressed);
    // Noted before the dispatch, so that the tracked state can be compared with it afterwards.
    const D3D12_RESOURCE_STATES state = D3D12Probe::textures(*renderer).table.at(compressed).state;

    // The dispatch goes ahead despite the unusable image. The shader sees a null view in its
    // place, and Direct3D 12 discards writes to a null view.
    ASSERT_TRUE(renderer->dispatch_compute(program_id, 1, 1, 1));
    // Both sides are searched, since a transition to the writable state would come before the
    // dispatch and the one back after it.
    for (const bool after : {false, true}) {
        for (const D3D12_RESOURCE_BARRIER& barrier : recorded_barriers_around_dispatch(after)) {
            EXPECT_FALSE(names(barrier, resource_of(compressed)));
        }
    }
    EXPECT_EQ(D3D12Probe::textures(*renderer).table.at(compressed).state, state);
    renderer->present();
    const auto work = layer::captured_work(context().device);
    const layer::CapturedWork* dispatch = last_of_kind(work, layer::CapturedWork::Kind::Dispatch);
    ASSERT_NE(dispatch, nullptr);
    EXPECT_TRUE(table_entry(dispatch->state.compute_arguments, program(program_id).image_table_index, image_unit)
                    .is_null_view());
}

TEST_F(ProgramWork, GraphicsProgramDrawsTheTwoDBatchWithItsUnitsAndValues) {
    const std::uint32_t program_id = make_program(quad_vertex, two_sampler_fragment);
    const std::uint32_t source = uploaded_texture(4, 4, 6);
    const std::uint32_t glow = uploaded_texture(4, 4, 7);
    // Only the second texture is bound to a unit. The first reaches the program through submit_2d,
    // and the sampler set to unit 0 reads it from there.
    renderer->bind_texture_unit(1, glow);
    ASSERT_TRUE(renderer->begin_2d(window_width, window_height));
    ASSERT_TRUE(renderer->begin_shader_2d(program_id, window_width, window_height));
    ASSERT_TRUE(renderer->set_shader_int(program_id, "bloomTex", 1));
    ASSERT_TRUE(renderer->set_shader_int(program_id, "source", 0));
    ASSERT_TRUE(renderer->set_shader_float(program_id, "intensity", 1.0f));
    const std::vector<detail::Vertex2D> vertices = quad(16.0f);
    renderer->submit_2d(detail::PrimitiveType::Triangles, vertices.data(), 6, source);
    // The queued quad is drawn with the value it was submitted under.
    ASSERT_TRUE(renderer->set_shader_float(program_id, "intensity", 2.0f));
    renderer->submit_2d(detail::PrimitiveType::Triangles, vertices.data(), 6, source);
    // Counted once the change of the uniform has already forced the first quad out, so present
    // only has the second one left to draw and must find the pipeline ready.
    const std::uint64_t pipelines_before = renderer->pipelines_created();
    renderer->present();
    EXPECT_EQ(renderer->pipelines_created(), pipelines_before) << "both draws used the slot made by the first";

    std::vector<layer::CapturedWork> draws = layer::captured_work(context().device);
    // Leaves only the non-indexed draws, so the indices below match the order in which the quads
    // were submitted.
    std::erase_if(draws, [](const auto& w) { return w.kind != layer::CapturedWork::Kind::Draw; });
    ASSERT_EQ(draws.size(), 2u);
    const detail::ShaderProgram& record = program(program_id);
    const std::uint32_t intensity = record.fragment.uniforms.at("intensity").offset;
    for (std::size_t i = 0; i < draws.size(); ++i) {
        SCOPED_TRACE(i);
        const layer::CapturedWork& draw = draws[i];
        EXPECT_EQ(draw.draw.vertex_count, 6u);
        EXPECT_EQ(draw.state.graphics_signature, record.root_signature.Get());
        ASSERT_NE(draw.pipeline, nullptr);
        // The program's vertex inputs are matched by number, as TEXCOORD0 to TEXCOORD2, unlike
        // those of the default 2D pipelines, whose first input is POSITION.
        ASSERT_EQ(draw.pipeline->input_elements.size(), 3u);
        for (UINT k = 0; k < 3; ++k) {
            EXPECT_EQ(draw.pipeline->semantic_names[k], "TEXCOORD");
            EXPECT_EQ(draw.pipeline->input_elements[k].SemanticIndex, k);
        }
        // Position and texture coordinates come before the colour: four floats of 4 bytes, so it
        // starts at byte 16.
        EXPECT_EQ(draw.pipeline->input_elements[2].AlignedByteOffset, 16u);
        const auto& arguments = draw.state.graphics_arguments;
        EXPECT_EQ(root_block_floats(arguments, record.fragment_cbv_index, intensity, 1),
                  std::vector<float>{i == 0 ? 1.0f : 2.0f});
        // "source" reads the batch's texture, "bloomTex" texture unit 1.
        EXPECT_EQ(table_entry(arguments, record.srv_table_index, 0).resource, resource_of(source));
        EXPECT_EQ(table_entry(arguments, record.srv_table_index, 1).resource, resource_of(glow));
    }
    // The projection begin_shader_2d wrote maps the right edge to +1.
    EXPECT_FLOAT_EQ(root_block_floats(draws[0].state.graphics_arguments, record.vertex_cbv_index,
                                      record.vertex.uniforms.at("uProjection").offset, 1)[0],
                    2.0f / window_width);
}

// A Direct3D 12 pipeline is built for one sample count, so the same program needs a second
// pipeline when it draws into the 4-sample target.
TEST_F(ProgramWork, ProgramDrawnIntoTheWindowAndAMultisampledTargetUsesTwoPipelines) {
    const std::uint32_t program_id = make_program(plain_vertex, tint_fragment);
    std::int32_t samples = 4;
    std::uint32_t texture = 0;
    std::uint32_t target = 0;
    ASSERT_TRUE(renderer->create_render_target_3d(16, 16, samples, texture, target));
    // The slot checked below holds only for 4 samples, so the test stops here if the target was
    // made with another count.
    ASSERT_EQ(samples, 4);
    const std::vector<detail::Vertex2D> vertices = quad(8.0f);

    ASSERT_TRUE(renderer->begin_2d(window_width, window_height));
    ASSERT_TRUE(renderer->use_shader(program_id));
    renderer->submit_2d(detail::PrimitiveType::Triangles, vertices.data(), 6, 0);
    std::string error;
    ASSERT_TRUE(renderer->begin_render_target(target, 16, 16, error)) << error;
    // The 2D state is begun again with the target's own size, because the earlier call set it up
    // for the window.
    ASSERT_TRUE(renderer->begin_2d(16, 16));
    renderer->submit_2d(detail::PrimitiveType::Triangles, vertices.data(), 6, 0);
    ASSERT_TRUE(renderer->end_render_target(error)) << error;
    renderer->present();
    // 2D pipelines have no depth format, and a 3D target binds its depth
    // view: the layer warns of that, as the platform's debug layer does.
    for (const layer::ValidationMessage& message : layer::validation_messages(context().device)) {
        EXPECT_EQ(message.kind, layer::MessageKind::Warning) << message.text;
    }
    // Teardown fails the test for every message left in the log, so the expected warnings are
    // cleared once they have been checked.
    layer::clear_device_log(context().device);
    const auto& pipelines = program(program_id).pipelines;
    // Counting the filled slots shows that no pipeline was made beyond the two that the next lines
    // name.
    EXPECT_EQ(std::count_if(pipelines.begin(), pipelines.end(), [](const auto& p) { return p != nullptr; }), 2);
    EXPECT_TRUE(pipelines[0] != nullptr) << "1 sample, alpha, triangles";
    EXPECT_TRUE(pipelines[30] != nullptr) << "4 samples, alpha, triangles";

    // Back to the default pipelines once the program goes.
    renderer->destroy_shader(program_id);
    // The destroyed program was the current one. A quad submitted now must draw with the default
    // pipelines, which the POSITION semantic below tells apart from a program's.
    ASSERT_TRUE(renderer->begin_2d(window_width, window_height));
    renderer->submit_2d(detail::PrimitiveType::Triangles, vertices.data(), 6, 0);
    renderer->present();
    const auto work = layer::captured_work(context().device);
    const layer::CapturedWork* draw = last_of_kind(work, layer::CapturedWork::Kind::Draw);
    ASSERT_NE(draw, nullptr);
    ASSERT_NE(draw->pipeline, nullptr);
    EXPECT_EQ(draw->pipeline->semantic_names[0], "POSITION");
}

} // namespace
} // namespace ov::test
