// The queue's timeline in the CPU Direct3D 12 layer: work runs on the queue's
// thread after ExecuteCommandLists returns, fences complete when the work
// before them has run, and what the CPU does too early (before a fence told
// it the work is done) is reported as a debug layer would. A second fence,
// waited on by the queue, holds the work back so each case is deterministic.

#include "d3d12_layer_fixture.h"

#include <functional>
#include <string>

namespace ov_test {
namespace {

using Kind = layer::MessageKind;

class D3D12TimelineTest : public D3D12LayerTest {
protected:
    void SetUp() override {
        D3D12LayerTest::SetUp();
        ASSERT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&gate)), S_OK);
        source = buffer(256, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_GENERIC_READ);
        readback = buffer(256, D3D12_HEAP_TYPE_READBACK, D3D12_RESOURCE_STATE_COPY_DEST);
        write(source.Get(), {1, 2, 3, 4});
    }
    void TearDown() override {
        open_gate(); // a test that failed early must not leave the queue blocked
        finish();
        source.Reset();
        readback.Reset();
        gate.Reset();
        D3D12LayerTest::TearDown();
    }

    // The queue holds back everything queued after this until `open_gate`.
    void close_gate() { ASSERT_EQ(queue->Wait(gate.Get(), 1), S_OK); }
    void open_gate() { ASSERT_EQ(gate->Signal(1), S_OK); }

    // Closes the list and executes it, without waiting.
    void execute() {
        ASSERT_EQ(list->Close(), S_OK);
        ID3D12CommandList* lists[] = {list.Get()};
        queue->ExecuteCommandLists(1, lists);
    }

    void record_copy() { list->CopyBufferRegion(readback.Get(), 0, source.Get(), 0, 4); }

    std::vector<unsigned char> copied() { return layer::subresource_bytes(readback.Get(), 0); }

    // The one message of the log, of `kind`, containing `text`.
    void expect_one(Kind kind, const std::string& text) {
        const auto log = messages();
        ASSERT_EQ(log.size(), 1u) << (log.empty() ? std::string("no message") : log[0].text);
        EXPECT_EQ(log[0].kind, kind) << log[0].text;
        EXPECT_NE(log[0].text.find(text), std::string::npos) << log[0].text;
    }

    ComPtr<ID3D12Fence> gate;
    ComPtr<ID3D12Resource> source, readback;
};

TEST_F(D3D12TimelineTest, WorkRunsAfterExecuteReturnsAndFencesFollowIt) {
    close_gate();
    record_copy();
    execute();
    ASSERT_EQ(queue->Signal(fence.Get(), 1), S_OK);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_EQ(fence->SetEventOnCompletion(1, event), S_OK);
    // Held back: nothing has run, the fence is not reached, the event is not set.
    EXPECT_EQ(copied()[0], 0);
    EXPECT_EQ(fence->GetCompletedValue(), 0u);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    open_gate();
    EXPECT_EQ(WaitForSingleObject(event, fence_wait_ms), WAIT_OBJECT_0);
    CloseHandle(event);
    EXPECT_EQ(fence->GetCompletedValue(), 1u);
    EXPECT_EQ(read(readback.Get(), 0, 4), (std::vector<unsigned char>{1, 2, 3, 4}));
    EXPECT_TRUE(messages().empty());
    fence_value = 1;
}

TEST_F(D3D12TimelineTest, ResettingAnAllocatorWhoseListsMayStillRunFails) {
    close_gate();
    record_copy();
    execute();
    EXPECT_EQ(allocator->Reset(), E_FAIL);
    expect_one(Kind::Hazard, "ID3D12CommandAllocator::Reset: execution 1 of a list recorded with this allocator may "
                             "still run");
    open_gate();
    finish();
    EXPECT_EQ(allocator->Reset(), S_OK);
    EXPECT_EQ(messages().size(), 1u);
    ASSERT_EQ(list->Reset(allocator.Get(), nullptr), S_OK);
}

TEST_F(D3D12TimelineTest, ExecutingAListWhoseAllocatorWasResetIsReported) {
    record_copy();
    ASSERT_EQ(list->Close(), S_OK);
    ASSERT_EQ(allocator->Reset(), S_OK); // nothing of it ran yet: allowed
    ID3D12CommandList* lists[] = {list.Get()};
    queue->ExecuteCommandLists(1, lists);
    finish();
    expect_one(Kind::InvalidArgument, "ExecuteCommandLists: list 0 was recorded with an allocator that has been reset");
    EXPECT_EQ(copied()[0], 0); // not run
    ASSERT_EQ(list->Reset(allocator.Get(), nullptr), S_OK);
}

TEST_F(D3D12TimelineTest, MappingAReadBackBufferBeforeItsFenceIsReported) {
    close_gate();
    record_copy();
    execute();
    ASSERT_EQ(queue->Signal(fence.Get(), ++fence_value), S_OK);
    void* data = nullptr;
    ASSERT_EQ(readback->Map(0, nullptr, &data), S_OK); // allowed, but the bytes are not there yet
    readback->Unmap(0, nullptr);
    expect_one(Kind::Hazard, "is written by execution 1, which has not been seen to complete through a fence");
    EXPECT_EQ(messages()[0].resource, readback.Get());
    open_gate();
    wait_for_fence(fence.Get(), fence_value);
    EXPECT_EQ(read(readback.Get(), 0, 4), (std::vector<unsigned char>{1, 2, 3, 4}));
    EXPECT_EQ(messages().size(), 1u);
    ASSERT_EQ(allocator->Reset(), S_OK);
    ASSERT_EQ(list->Reset(allocator.Get(), nullptr), S_OK);
}

// Releasing what queued work uses: reported, and the work still runs on it.
struct ReleaseCase {
    const char* name;
    const char* described; // how the message names the object
};

class ReleaseInUse : public D3D12TimelineTest, public testing::WithParamInterface<ReleaseCase> {};

TEST_P(ReleaseInUse, IsReportedAndTheWorkStillRuns) {
    const std::string name = GetParam().name;
    ComPtr<ID3D12DescriptorHeap> heap;
    D3D12_DESCRIPTOR_HEAP_DESC desc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 1,
                                    D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    ASSERT_EQ(device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(&heap)), S_OK);
    source->SetName(L"copy source");
    close_gate();
    ID3D12DescriptorHeap* heaps[] = {heap.Get()};
    list->SetDescriptorHeaps(1, heaps);
    record_copy();
    execute();
    const std::size_t live = layer::live_object_count();
    if (name == "resource")
        source.Reset();
    else
        heap.Reset();
    expect_one(Kind::Hazard, std::string("Release: ") + GetParam().described +
                                 " is released while execution 1, which uses it, has not been seen to complete");
    EXPECT_EQ(layer::live_object_count(), live); // the queue keeps it until the work has run
    open_gate();
    finish();
    EXPECT_EQ(layer::live_object_count(), live - 1);
    EXPECT_EQ(read(readback.Get(), 0, 4), (std::vector<unsigned char>{1, 2, 3, 4}));
    ASSERT_EQ(allocator->Reset(), S_OK);
    ASSERT_EQ(list->Reset(allocator.Get(), nullptr), S_OK);
}

INSTANTIATE_TEST_SUITE_P(D3D12TimelineRelease, ReleaseInUse,
                         testing::Values(ReleaseCase{"resource", "'copy source'"},
                                         ReleaseCase{"heap", "descriptor heap"}),
                         [](const testing::TestParamInfo<ReleaseCase>& info) { return std::string(info.param.name); });

TEST_F(D3D12TimelineTest, ReleasingAfterTheFenceIsQuiet) {
    record_copy();
    submit();
    source.Reset();
    EXPECT_TRUE(messages().empty());
}

TEST_F(D3D12TimelineTest, CombinedWriteStatesAreRefused) {
    auto target = texture(texture_desc(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET),
                          D3D12_RESOURCE_STATE_COPY_DEST);
    transition(target.Get(), D3D12_RESOURCE_STATE_COPY_DEST,
               D3D12_RESOURCE_STATE_RENDER_TARGET | D3D12_RESOURCE_STATE_COPY_DEST);
    submit();
    expect_one(Kind::InvalidArgument, "which joins a write state with another state");
    EXPECT_EQ(layer::tracked_state(target.Get(), 0), D3D12_RESOURCE_STATE_COPY_DEST); // the barrier is dropped

    const D3D12_RESOURCE_DESC desc = texture_desc(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM);
    D3D12_HEAP_PROPERTIES properties{};
    properties.Type = D3D12_HEAP_TYPE_DEFAULT;
    ComPtr<ID3D12Resource> created;
    EXPECT_EQ(device->CreateCommittedResource(&properties, D3D12_HEAP_FLAG_NONE, &desc,
                                              D3D12_RESOURCE_STATE_COPY_DEST | D3D12_RESOURCE_STATE_COPY_SOURCE,
                                              nullptr, IID_PPV_ARGS(&created)),
              E_INVALIDARG);
    EXPECT_EQ(messages().size(), 2u);
    // Read states combine freely.
    EXPECT_NE(texture(desc, D3D12_RESOURCE_STATE_COPY_SOURCE | D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE), nullptr);
    EXPECT_EQ(messages().size(), 2u);
}

TEST_F(D3D12TimelineTest, ReleasingAQueueBlockedOnAWaitDoesNotHang) {
    close_gate();
    record_copy();
    execute();
    ComPtr<ID3D12CommandQueue> other;
    D3D12_COMMAND_QUEUE_DESC desc{};
    desc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
    ASSERT_EQ(device->CreateCommandQueue(&desc, IID_PPV_ARGS(&other)), S_OK);
    ASSERT_EQ(other->Wait(gate.Get(), 2), S_OK); // never signalled
    other.Reset();
    expect_one(Kind::Warning, "the queue was released while it waited for fence value 2");
    open_gate();
    finish();
    ASSERT_EQ(allocator->Reset(), S_OK);
    ASSERT_EQ(list->Reset(allocator.Get(), nullptr), S_OK);
}

// The synchronous switch: work runs inside ExecuteCommandLists.
class D3D12SynchronousQueueTest : public D3D12LayerTest {
protected:
    void SetUp() override {
        layer::set_queue_mode(layer::QueueMode::Synchronous);
        D3D12LayerTest::SetUp();
        layer::set_queue_mode(layer::QueueMode::Timeline); // for queues made later
    }
};

TEST_F(D3D12SynchronousQueueTest, RunsWorkBeforeExecuteReturns) {
    auto from = buffer(256, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_GENERIC_READ);
    auto to = buffer(256, D3D12_HEAP_TYPE_READBACK, D3D12_RESOURCE_STATE_COPY_DEST);
    write(from.Get(), {9, 8});
    list->CopyBufferRegion(to.Get(), 0, from.Get(), 0, 2);
    ASSERT_EQ(list->Close(), S_OK);
    ID3D12CommandList* lists[] = {list.Get()};
    queue->ExecuteCommandLists(1, lists);
    EXPECT_EQ(read(to.Get(), 0, 2), (std::vector<unsigned char>{9, 8}));
    ASSERT_EQ(queue->Signal(fence.Get(), 1), S_OK);
    EXPECT_EQ(fence->GetCompletedValue(), 1u);
    EXPECT_EQ(allocator->Reset(), S_OK);
    EXPECT_TRUE(messages().empty());
}

} // namespace
} // namespace ov_test
