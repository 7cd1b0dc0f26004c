// The Direct3D 12 device context on the CPU layer: set-up and its failure
// paths, the frame protocol with one frame in flight, submissions in the
// middle of a frame, the pending-work callback and resizing. A real SDL
// window (Xvfb) receives the presented frames.

#include "backends/d3d12/d3d12_context.h"
#include "platform/d3d12/layer_diagnostics.h"

#include "window_pixel.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <variant>
#include <vector>

namespace ov_test {
namespace {

namespace layer = ov::detail::d3d12_platform;
using ov::detail::D3D12Context;

// Width and height differ, so a mix-up of the two would show in the size checks.
constexpr int window_w = 64;
constexpr int window_h = 48;

// Gives each test its own window and a context that is not yet initialised, then checks on the way
// out that the context left no layer objects or events behind. Tests call open() themselves, so
// that the failure tests can inject an error before initialise runs.
class D3D12ContextTest : public ::testing::Test {
protected:
    // One video start for all tests: each start opens a new display connection.
    static void SetUpTestSuite() { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
    static void TearDownTestSuite() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

    void SetUp() override {
        window = SDL_CreateWindow("context", 0, 0, window_w, window_h, SDL_WINDOW_RESIZABLE);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        // Both baselines are taken before the context creates anything, so TearDown can compare
        // against them whatever else in the process is alive.
        live_objects = layer::live_object_count();
        live_events = layer::live_event_count();
        layer::keep_captures(true);
    }
    void TearDown() override {
        // The order matters: the context must let go of its objects before the counts are
        // compared, and the window goes last because the swap chain presents into it. Tests that
        // already shut the context down rely on a second shutdown doing no harm.
        context.shutdown();
        layer::keep_captures(false);
        // An injected failure that no call used up would otherwise strike in a later test.
        layer::clear_injected_failures();
        EXPECT_EQ(layer::live_object_count(), live_objects);
        EXPECT_EQ(layer::live_event_count(), live_events);
        SDL_DestroyWindow(window);
    }

    // A failed ASSERT here returns from this helper only and the calling test runs on, so a broken
    // initialise can cause follow-up failures in the caller.
    void open() {
        std::string error;
        ASSERT_TRUE(context.initialise(window, error)) << error;
        EXPECT_TRUE(error.empty());
    }
    // The commands remain readable after present and go away once the list is reopened, so tests
    // may inspect a finished frame until the next submission or frame begins.
    std::vector<layer::Command> stream() { return layer::recorded_commands(context.command_list); }
    UINT64 executions() { return layer::execution_count(context.device); }
    std::vector<layer::ValidationMessage> messages() { return layer::validation_messages(context.device); }

    SDL_Window* window = nullptr;
    // GoogleTest builds a new fixture object for each test, so the serial, the fence value and the
    // pending callback start afresh.
    D3D12Context context;
    std::size_t live_objects = 0;
    std::size_t live_events = 0;
};

TEST_F(D3D12ContextTest, InitialiseMakesTheFlipDiscardChainAndItsViews) {
    open();
    ASSERT_TRUE(context.is_valid());
    DXGI_SWAP_CHAIN_DESC1 desc{};
    ASSERT_EQ(context.swap_chain->GetDesc1(&desc), S_OK);
    EXPECT_EQ(desc.Width, static_cast<UINT>(window_w));
    EXPECT_EQ(desc.Height, static_cast<UINT>(window_h));
    EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(desc.BufferCount, 2u);
    EXPECT_EQ(desc.SwapEffect, DXGI_SWAP_EFFECT_FLIP_DISCARD);
    EXPECT_EQ(desc.Scaling, DXGI_SCALING_STRETCH);
    EXPECT_EQ(desc.AlphaMode, DXGI_ALPHA_MODE_UNSPECIFIED);
    EXPECT_EQ(desc.BufferUsage, DXGI_USAGE_RENDER_TARGET_OUTPUT);
    EXPECT_EQ(desc.SampleDesc.Count, 1u);
    EXPECT_EQ(desc.SampleDesc.Quality, 0u);
    HWND hwnd = 0;
    ASSERT_EQ(context.swap_chain->GetHwnd(&hwnd), S_OK);
    // In this set-up the native handle is the SDL window ID converted to HWND, which ties the
    // chain to the window passed in.
    EXPECT_EQ(hwnd, static_cast<HWND>(SDL_GetWindowID(window)));
    const D3D12_COMMAND_QUEUE_DESC queue = context.queue->GetDesc();
    EXPECT_EQ(queue.Type, D3D12_COMMAND_LIST_TYPE_DIRECT);
    EXPECT_EQ(queue.Priority, D3D12_COMMAND_QUEUE_PRIORITY_NORMAL);
    EXPECT_EQ(queue.Flags, D3D12_COMMAND_QUEUE_FLAG_NONE);
    EXPECT_EQ(queue.NodeMask, 0u);
    const D3D12_DESCRIPTOR_HEAP_DESC heap = context.rtv_heap->GetDesc();
    EXPECT_EQ(heap.Type, D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    // One render-target view for each of the chain's two buffers.
    EXPECT_EQ(heap.NumDescriptors, 2u);
    EXPECT_EQ(heap.Flags, D3D12_DESCRIPTOR_HEAP_FLAG_NONE);
    // Nothing has been submitted yet, so the first present will signal 1.
    EXPECT_EQ(context.fence_value, 0u);
    // The context keeps its own copy of the chain's index, and the two must agree whenever no
    // present is under way.
    EXPECT_EQ(context.back_buffer_index, context.swap_chain->GetCurrentBackBufferIndex());
    EXPECT_EQ(context.width, window_w);
    EXPECT_EQ(context.height, window_h);
    EXPECT_FALSE(context.frame_open);
    EXPECT_TRUE(messages().empty());
}

// Pairs a layer entry point that is made to fail with the complete error text expected from
// initialise, including the result code where the step has one.
struct FailureCase {
    const char* entry_point;
    HRESULT result;
    const char* message;
};

class D3D12ContextFailureTest : public D3D12ContextTest, public ::testing::WithParamInterface<FailureCase> {};

// Fails one creation step at a time. The later the step, the more objects initialise has already
// made and must release itself, since the checks run before TearDown calls shutdown.
TEST_P(D3D12ContextFailureTest, EachStepReportsItsSentenceAndLeavesNothing) {
    const FailureCase& c = GetParam();
    layer::inject_failure(c.entry_point, c.result);
    std::string error;
    EXPECT_FALSE(context.initialise(window, error));
    EXPECT_EQ(error, c.message);
    EXPECT_FALSE(context.is_valid());
    EXPECT_EQ(context.device, nullptr);
    EXPECT_EQ(context.fence_event, nullptr);
    // The window pointer is cleared as well, so a failed context does not go on referring to a
    // window it does not use.
    EXPECT_EQ(context.window, nullptr);
    EXPECT_EQ(layer::live_object_count(), live_objects);
    EXPECT_EQ(layer::live_event_count(), live_events);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, D3D12ContextFailureTest,
    ::testing::Values(
        FailureCase{"D3D12CreateDevice", E_FAIL, "Unable to create the D3D12 device (HRESULT 0x80004005)."},
        FailureCase{"D3D12CreateDevice", DXGI_ERROR_UNSUPPORTED,
                    "Unable to create the D3D12 device (HRESULT 0x887A0004)."},
        FailureCase{"ID3D12Device::CreateCommandQueue", E_FAIL,
                    "Unable to create the D3D12 command queue (HRESULT 0x80004005)."},
        FailureCase{"ID3D12Device::CreateCommandAllocator", E_FAIL,
                    "Unable to create the D3D12 command allocator (HRESULT 0x80004005)."},
        FailureCase{"ID3D12Device::CreateCommandList", E_FAIL,
                    "Unable to create the D3D12 command list (HRESULT 0x80004005)."},
        FailureCase{"ID3D12Device::CreateFence", E_FAIL, "Unable to create the D3D12 fence (HRESULT 0x80004005)."},
        FailureCase{"CreateEventA", E_FAIL, "Unable to create the D3D12 fence event."},
        FailureCase{"CreateDXGIFactory2", E_FAIL, "Unable to create the D3D12 swap chain (HRESULT 0x80004005)."},
        FailureCase{"IDXGIFactory2::CreateSwapChainForHwnd", E_FAIL,
                    "Unable to create the D3D12 swap chain (HRESULT 0x80004005)."},
        FailureCase{"IDXGISwapChain::QueryInterface", E_NOINTERFACE,
                    "Unable to create the D3D12 swap chain (HRESULT 0x80004002)."},
        FailureCase{"ID3D12Device::CreateDescriptorHeap", E_FAIL,
                    "Unable to create the D3D12 render-target heap (HRESULT 0x80004005)."},
        FailureCase{"IDXGISwapChain::GetBuffer", E_FAIL,
                    "Unable to retrieve a D3D12 swap-chain buffer (HRESULT 0x80004005)."}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
        // GoogleTest allows only letters, digits and underscores in these names, so the colons are
        // replaced. The index keeps names unique when an entry point is listed twice:
        // "ID3D12Device::CreateFence" at index 5 becomes "ID3D12Device__CreateFence_5".
        std::string name = info.param.entry_point;
        for (char& ch : name) {
            if (ch == ':') ch = '_';
        }
        return name + "_" + std::to_string(info.index);
    });

TEST_F(D3D12ContextTest, ANullWindowIsRefused) {
    std::string error;
    EXPECT_FALSE(context.initialise(nullptr, error));
    EXPECT_EQ(error, "D3D12 context requires a valid window.");
    EXPECT_EQ(layer::live_object_count(), live_objects);
}

// HRESULT is a signed 32-bit type and failure codes have the top bit set, so the value must be
// printed as unsigned to give exactly eight digits. Small codes are padded: 5 becomes 0x00000005.
TEST_F(D3D12ContextTest, HresultErrorPrintsEightDigitsForNegativeCodes) {
    EXPECT_EQ(ov::detail::hresult_error("Unable to x", static_cast<HRESULT>(0x887A0004u)),
              "Unable to x (HRESULT 0x887A0004).");
    EXPECT_EQ(ov::detail::hresult_error("Unable to y", 5), "Unable to y (HRESULT 0x00000005).");
}

// True only for a command that is a single transition of the whole resource between the two given
// states. Any other kind of command gives false, as does a barrier command that batches several
// barriers.
bool is_transition(const layer::Command& command, ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                   D3D12_RESOURCE_STATES after) {
    const auto* barrier = std::get_if<layer::command::Barrier>(&command);
    if (barrier == nullptr || barrier->barriers.size() != 1) return false;
    const D3D12_RESOURCE_TRANSITION_BARRIER& t = barrier->barriers[0].Transition;
    // The type is tested first because the transition fields mean something only for a transition
    // barrier.
    return barrier->barriers[0].Type == D3D12_RESOURCE_BARRIER_TYPE_TRANSITION && t.pResource == resource &&
           t.Subresource == D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES && t.StateBefore == before && t.StateAfter == after;
}

// Follows a frame from begin_frame to the pixel in the window, checking the recorded commands, the
// one submission and the present on the way.
TEST_F(D3D12ContextTest, OneFrameClearsAndPresentsIntoTheWindow) {
    open();
    // Saved now because present moves the context on to the other buffer.
    const std::uint32_t index = context.back_buffer_index;
    ID3D12Resource* back = context.back_buffers[index];
    ASSERT_TRUE(context.begin_frame());
    EXPECT_EQ(context.frame_serial, 1u);
    context.clear(0.0f, 1.0f, 0.5f, 1.0f);
    context.present(false);

    EXPECT_FALSE(context.frame_open);
    EXPECT_EQ(executions(), 1u);
    EXPECT_EQ(context.fence_value, 1u);
    EXPECT_NE(context.back_buffer_index, index);
    EXPECT_TRUE(messages().empty());

    // Commands 0 to 3 make the back buffer drawable and bind it with a full-window viewport and
    // scissor, 4 is the clear, and 5 returns the buffer to the state it must be in when presented.
    const auto commands = stream();
    ASSERT_EQ(commands.size(), 6u);
    EXPECT_TRUE(is_transition(commands[0], back, D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET));
    const auto& targets = std::get<layer::command::SetRenderTargets>(commands[1]);
    ASSERT_EQ(targets.colour.size(), 1u);
    EXPECT_EQ(targets.colour[0].resource, back);
    EXPECT_FALSE(targets.has_depth);
    const auto& viewports = std::get<layer::command::SetViewports>(commands[2]).viewports;
    ASSERT_EQ(viewports.size(), 1u);
    EXPECT_EQ(viewports[0].Width, static_cast<float>(window_w));
    EXPECT_EQ(viewports[0].Height, static_cast<float>(window_h));
    EXPECT_EQ(viewports[0].MinDepth, 0.0f);
    EXPECT_EQ(viewports[0].MaxDepth, 1.0f);
    const auto& scissors = std::get<layer::command::SetScissors>(commands[3]).rects;
    ASSERT_EQ(scissors.size(), 1u);
    // Scissors start out empty in Direct3D 12, so without this rectangle no draw would reach the
    // target.
    EXPECT_EQ(scissors[0].right, window_w);
    EXPECT_EQ(scissors[0].bottom, window_h);
    EXPECT_TRUE(std::holds_alternative<layer::command::ClearRenderTarget>(commands[4]));
    EXPECT_TRUE(is_transition(commands[5], back, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_PRESENT));

    const auto presents = layer::presents(context.device);
    ASSERT_EQ(presents.size(), 1u);
    EXPECT_EQ(presents[0].sync_interval, 0u);
    EXPECT_EQ(presents[0].flags, 0u);
    EXPECT_EQ(presents[0].buffer_index, index);
    EXPECT_TRUE(presents[0].shown);

    const WindowRgb shown = window_pixel(window, 20, 10);
    EXPECT_EQ(shown.r, 0);
    EXPECT_EQ(shown.g, 255);
    // 0.5 * 255 is 127.5, which is stored rounded up as 128.
    EXPECT_EQ(shown.b, 128);
}

// Four frames take the two buffers through two full rounds, so each buffer must come back in the
// PRESENT state for the next transition to be valid.
TEST_F(D3D12ContextTest, FramesAlternateBuffersWithOneFenceValueEach) {
    open();
    for (int frame = 0; frame < 4; ++frame) {
        const std::uint32_t index = context.swap_chain->GetCurrentBackBufferIndex();
        ASSERT_TRUE(context.begin_frame());
        EXPECT_TRUE(is_transition(stream()[0], context.back_buffers[index], D3D12_RESOURCE_STATE_PRESENT,
                                  D3D12_RESOURCE_STATE_RENDER_TARGET));
        context.present(true);
        EXPECT_EQ(context.fence_value, static_cast<std::uint64_t>(frame + 1));
        // Present has to wait for the GPU before it returns, which is what lets the single
        // allocator and command list be reused by the next frame.
        EXPECT_EQ(context.fence->GetCompletedValue(), context.fence_value); // one frame in flight
    }
    EXPECT_EQ(context.frame_serial, 4u);
    EXPECT_EQ(layer::presents(context.device).size(), 4u);
    EXPECT_EQ(layer::presents(context.device).back().sync_interval, 1u);
    EXPECT_TRUE(messages().empty());
}

// Calls made at the wrong moment must leave the state alone: present with no frame open, and
// begin_frame while one is open.
TEST_F(D3D12ContextTest, FrameGuards) {
    open();
    int runs = 0;
    context.pending = [&] { ++runs; };
    context.present(false); // no frame: runs the callback, submits nothing
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(context.pending);
    EXPECT_EQ(executions(), 0u);

    ASSERT_TRUE(context.begin_frame());
    const std::size_t recorded = stream().size();
    // The refused call records nothing and does not advance the serial, so the frame already open
    // carries on unchanged.
    EXPECT_FALSE(context.begin_frame());
    EXPECT_EQ(stream().size(), recorded);
    EXPECT_EQ(context.frame_serial, 1u);
    context.present(false);
    // The first present closed the frame, so this one adds neither a submission nor a present.
    context.present(false);
    EXPECT_EQ(executions(), 1u);
    EXPECT_EQ(layer::presents(context.device).size(), 1u);
}

// Covers a submission in the middle of a frame: the list is closed, executed and reopened while
// the frame stays open.
TEST_F(D3D12ContextTest, ExecuteWithSubmitsWhatWasRecordedSoFar) {
    open();
    EXPECT_FALSE(context.execute_with(nullptr, 0)); // no frame
    ASSERT_TRUE(context.begin_frame());
    ASSERT_TRUE(context.execute_with(nullptr, 0));
    EXPECT_EQ(executions(), 1u);
    EXPECT_TRUE(context.frame_open);
    EXPECT_TRUE(stream().empty()); // reopened with nothing bound
    context.clear(1.0f, 0.0f, 0.0f, 1.0f);
    context.present(false);
    EXPECT_EQ(executions(), 2u);
    // Only the clear and the transition to PRESENT remain. The back buffer is still a render
    // target from the first submission, so it is not transitioned again.
    const auto commands = stream();
    ASSERT_EQ(commands.size(), 2u); // the clear lands in the present's submission
    EXPECT_TRUE(std::holds_alternative<layer::command::ClearRenderTarget>(commands[0]));
    EXPECT_TRUE(messages().empty());
}

TEST_F(D3D12ContextTest, ExecuteWithRunsExtraListsAfterTheMainList) {
    open();
    ID3D12CommandAllocator* allocator = nullptr;
    ID3D12GraphicsCommandList* extra = nullptr;
    ASSERT_EQ(context.device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&allocator)), S_OK);
    ASSERT_EQ(
        context.device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator, nullptr, IID_PPV_ARGS(&extra)),
        S_OK);
    // The differing vertex counts, 3 here and 6 in the main list, identify the draws in the
    // captured work.
    extra->DrawInstanced(3, 1, 0, 0);
    // Direct3D 12 accepts only closed lists for execution. The context closes its own list, but a
    // list passed in must arrive closed.
    extra->Close();
    ASSERT_TRUE(context.begin_frame());
    context.command_list->DrawInstanced(6, 1, 0, 0);
    ID3D12CommandList* lists[] = {extra};
    ASSERT_TRUE(context.execute_with(lists, 1));
    context.present(false);
    const auto work = layer::captured_work(context.device);
    ASSERT_EQ(work.size(), 2u);
    EXPECT_EQ(work[0].draw.vertex_count, 6u);
    EXPECT_EQ(work[0].list_position, 0u);
    EXPECT_EQ(work[1].draw.vertex_count, 3u);
    EXPECT_EQ(work[1].list_position, 1u);
    // Both lists belong to one submission, so their order comes from list_position and not from
    // separate executions.
    EXPECT_EQ(work[0].execution, work[1].execution);
    // Released by hand after present has waited for the GPU, and before TearDown compares the live
    // object count.
    extra->Release();
    allocator->Release();
}

// A callback may queue another one while it runs. The context therefore has to take the callback
// out of pending before calling it; clearing pending afterwards would lose the new one.
TEST_F(D3D12ContextTest, PendingWorkRunsOnceAndKeepsWorkQueuedDuringItsRun) {
    open();
    ASSERT_TRUE(context.begin_frame());
    std::vector<std::string> order;
    context.pending = [&] {
        order.push_back("first");
        context.pending = [&] { order.push_back("second"); };
    };
    // clear runs whatever is pending at that moment, and only once: "second" has to wait for the
    // next call that runs pending work.
    context.clear(0, 0, 0, 1);
    EXPECT_EQ(order, (std::vector<std::string>{"first"}));
    ASSERT_TRUE(context.pending);
    context.bind_backbuffer();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    EXPECT_FALSE(context.pending);
    context.present(false);
    // The destructor drops a pending callback without running it; shutdown keeps it.
    context.pending = [&] { order.push_back("never"); };
    context.shutdown();
    EXPECT_TRUE(context.pending);
    // The callback refers to the local variable order, which ends with this test while the context
    // lives on into TearDown, so it is dropped here.
    context.pending = nullptr;
    EXPECT_EQ(order.size(), 2u);
}

TEST_F(D3D12ContextTest, ResizeRecreatesTheBuffersAndPresentsAnOpenFrame) {
    open();
    std::string error;
    ID3D12Resource* old_buffer = context.back_buffers[0];
    // A zero width is turned down without an error text and before the buffers are touched, so
    // callers must not read false as always carrying a message.
    EXPECT_FALSE(context.resize(0, 10, error));
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(context.back_buffers[0], old_buffer);

    ASSERT_TRUE(context.begin_frame());
    // The open frame draws into a buffer that is about to be replaced, so resize presents it first
    // and leaves no frame open.
    ASSERT_TRUE(context.resize(40, 30, error)) << error;
    EXPECT_FALSE(context.frame_open);
    ASSERT_EQ(layer::presents(context.device).size(), 1u);
    EXPECT_EQ(layer::presents(context.device)[0].sync_interval, 1u); // presented with vsync whatever the setting
    EXPECT_EQ(context.width, 40);
    EXPECT_EQ(context.height, 30);
    EXPECT_EQ(context.back_buffers[0]->GetDesc().Width, 40u);
    // Resizing can change which buffer the chain uses next, so the context has to read the index
    // again.
    EXPECT_EQ(context.back_buffer_index, context.swap_chain->GetCurrentBackBufferIndex());
    ASSERT_TRUE(context.begin_frame());
    EXPECT_TRUE(is_transition(stream()[0], context.back_buffers[context.swap_chain->GetCurrentBackBufferIndex()],
                              D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET));
    context.present(false);
    EXPECT_TRUE(messages().empty());
}

// Covers the two stages at which a resize can fail, which leave the context in different states.
TEST_F(D3D12ContextTest, ResizeFailures) {
    open();
    std::string error;
    // The wait for the GPU depends on this signal. The injected failure is used up by one call,
    // since the second resize gets past the wait.
    layer::inject_failure("ID3D12CommandQueue::Signal", E_FAIL);
    EXPECT_FALSE(context.resize(40, 30, error));
    EXPECT_EQ(error, "Unable to wait for the D3D12 GPU before resizing.");
    error.clear();
    layer::inject_failure("IDXGISwapChain::ResizeBuffers", E_FAIL);
    EXPECT_FALSE(context.resize(40, 30, error));
    EXPECT_EQ(error, "Unable to resize the D3D12 swap chain (HRESULT 0x80004005).");
    // The chain can be resized only after all references to its buffers are released, so by the
    // time ResizeBuffers fails the old buffers and their views are gone. begin_frame must then
    // refuse, as there is nothing to draw into.
    EXPECT_EQ(context.back_buffers[0], nullptr);
    EXPECT_EQ(context.rtv_heap, nullptr);
    EXPECT_FALSE(context.begin_frame());
}

TEST_F(D3D12ContextTest, ShutdownIsHarmlessTwiceAndKeepsTheFrameSerial) {
    // Must cope with a context whose handles are all still null.
    context.shutdown(); // never initialised
    open();
    ASSERT_TRUE(context.begin_frame());
    context.present(false);
    context.shutdown();
    context.shutdown();
    // The serial outlives shutdown while the fence value and size return to zero, so frame numbers
    // do not repeat if the context is initialised again.
    EXPECT_EQ(context.frame_serial, 1u);
    EXPECT_EQ(context.fence_value, 0u);
    EXPECT_EQ(context.width, 0);
    EXPECT_FALSE(context.is_valid());
}

} // namespace
} // namespace ov_test
