// Descriptors, captured draws, fences, events and the swap chain of the CPU
// Direct3D 12 layer.

#include "d3d12_layer_fixture.h"

#include "window_pixel.h"

#include "windows_libraries.h"

#include <SDL.h>

#include <chrono>
#include <climits>
#include <functional>
#include <thread>
#include <vector>

namespace ov_test {
namespace {

// Drives the layer through ordinary Direct3D 12 and DXGI calls, then reads back what it kept: the
// message log, captured draws and presents, descriptor slots and window pixels. Commands go into
// the fixture's open list, submit() runs them and leaves the list open for more, and the results
// are inspected afterwards. The log accumulates within a test, so an expected count is a total
// since setup or since the latest clear_device_log. Two fixtures extend D3D12LayerTest: one adds a
// plain and a shader-visible descriptor heap with three textures, the other an SDL window with a
// two-buffer swap chain.
class D3D12DescriptorTest : public D3D12LayerTest {
protected:
    // The base setup runs first because it provides the device that the heaps and textures are
    // made with.
    void SetUp() override {
        D3D12LayerTest::SetUp();
        D3D12_DESCRIPTOR_HEAP_DESC desc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 4, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
        ASSERT_EQ(device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(&cpu_heap)), S_OK);
        // The description is reused with just the flag changed, so both heaps have four slots of
        // one type and descriptors can be copied between them.
        desc.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE;
        ASSERT_EQ(device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(&gpu_heap)), S_OK);
        step = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
        // Three separate textures let a test tell from a slot's resource pointer which view has
        // landed there.
        for (auto& tex : textures) {
            tex = texture(texture_desc(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
        }
    }
    // The fixture object outlives TearDown, so its ComPtrs are reset by hand; otherwise they would
    // still hold their objects while the base class tears down.
    void TearDown() override {
        for (auto& tex : textures) tex.Reset();
        cpu_heap.Reset();
        gpu_heap.Reset();
        D3D12LayerTest::TearDown();
    }

    // Handle of slot `index` in either heap: the start plus index times the increment, so slot 3
    // is start + 3 * step. The index is widened before multiplying, and it is not checked against
    // the heap's four slots.
    D3D12_CPU_DESCRIPTOR_HANDLE cpu(ID3D12DescriptorHeap* heap, UINT index) const {
        return {heap->GetCPUDescriptorHandleForHeapStart().ptr + SIZE_T{index} * step};
    }
    // Tied to gpu_heap, since a heap without the shader-visible flag has no GPU handles to offer.
    D3D12_GPU_DESCRIPTOR_HANDLE gpu(UINT index) const {
        return {gpu_heap->GetGPUDescriptorHandleForHeapStart().ptr + UINT64{index} * step};
    }

    ComPtr<ID3D12DescriptorHeap> cpu_heap, gpu_heap;
    ComPtr<ID3D12Resource> textures[3];
    // Zero until SetUp asks the device for it; with zero, cpu() and gpu() would return slot 0 for
    // any index.
    UINT step = 0;
};

// Slot 1 of gpu_heap holds texture 0 while the table is recorded and texture 2 by the time the
// list runs. Finding texture 2 in the captured draw shows that tables are resolved at execution,
// not at recording.
TEST_F(D3D12DescriptorTest, CopiedDescriptorsAreReadWhenTheWorkRuns) {
    for (UINT i = 0; i < 3; ++i) device->CreateShaderResourceView(textures[i].Get(), nullptr, cpu(cpu_heap.Get(), i));
    // The destination comes before the source: textures 0 and 1 go to slots 1 and 2 of the
    // shader-visible heap.
    device->CopyDescriptorsSimple(2, cpu(gpu_heap.Get(), 1), cpu(cpu_heap.Get(), 0),
                                  D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    ID3D12DescriptorHeap* heaps[] = {gpu_heap.Get()};
    // The heap has to be bound before the table is set, as a table handle must point into a bound
    // heap.
    list->SetDescriptorHeaps(1, heaps);
    list->SetGraphicsRootDescriptorTable(2, gpu(1));
    list->DrawInstanced(3, 1, 0, 0);
    // Overwritten after recording but before execution: the GPU sees the new view.
    device->CopyDescriptorsSimple(1, cpu(gpu_heap.Get(), 1), cpu(cpu_heap.Get(), 2),
                                  D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    submit();
    EXPECT_TRUE(messages().empty());
    const auto work = layer::captured_work(device.Get());
    ASSERT_EQ(work.size(), 1u);
    // The reference points into `work`, which is a local value and so keeps it valid for the
    // checks below. at() throws if no argument was recorded for root parameter 2.
    const layer::RootArgument& table = work[0].state.graphics_arguments.at(2);
    EXPECT_EQ(table.table_heap, gpu_heap.Get());
    EXPECT_EQ(table.table_index, 1u);
    EXPECT_EQ(table.first_descriptor.kind, layer::ViewKind::ShaderResource);
    EXPECT_EQ(table.first_descriptor.resource, textures[2].Get());
    EXPECT_EQ(work[0].draw.vertex_count, 3u);
}

// Makes four separate mistakes and expects four messages, so none may go unnoticed and none may be
// reported twice. The overlong copy starts at slot 3 and would need slot 4 of a heap whose last
// slot is 3.
TEST_F(D3D12DescriptorTest, BadHandlesAndSourcesAreReported) {
    // A handle stepped with another heap type's increment lies between descriptors.
    device->CreateShaderResourceView(textures[0].Get(), nullptr,
                                     {cpu_heap->GetCPUDescriptorHandleForHeapStart().ptr + 8});
    // The source of a copy must not be shader visible.
    device->CopyDescriptorsSimple(1, cpu(cpu_heap.Get(), 0), cpu(gpu_heap.Get(), 0),
                                  D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    // A range running past the end of the heap.
    device->CopyDescriptorsSimple(2, cpu(gpu_heap.Get(), 3), cpu(cpu_heap.Get(), 0),
                                  D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    // A table in a heap that is not bound.
    list->SetGraphicsRootDescriptorTable(0, gpu(0));
    // Drawing with the bad table must not add a message of its own, as the total below leaves room
    // for one about it.
    list->DrawInstanced(1, 1, 0, 0);
    submit();
    EXPECT_EQ(messages().size(), 4u);
}

// CopyDescriptors fills ranges of one size from ranges of another, and checks
// every range whole before it copies anything: a range of a forged size is
// one message, not one for each of the four billion descriptors it claims,
// and a range running off its heap, or source and destination ranges of
// different totals, leave no part copied.
TEST_F(D3D12DescriptorTest, CopyDescriptorsChecksWholeRangesFirst) {
    constexpr auto views = D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
    for (UINT i = 0; i < 3; ++i) device->CreateShaderResourceView(textures[i].Get(), nullptr, cpu(cpu_heap.Get(), i));
    // The ranges are paired descriptor by descriptor, not range by range. The sources read in
    // order are slots 2, 0, 1 and the destinations are slots 0, 1, 3, so texture 2 goes to slot 0,
    // texture 0 to slot 1 and texture 1 to slot 3. Slot 2 lies in no destination range.
    const D3D12_CPU_DESCRIPTOR_HANDLE into[] = {cpu(gpu_heap.Get(), 0), cpu(gpu_heap.Get(), 3)};
    const D3D12_CPU_DESCRIPTOR_HANDLE from[] = {cpu(cpu_heap.Get(), 2), cpu(cpu_heap.Get(), 0)};
    const UINT into_sizes[] = {2, 1}, from_sizes[] = {1, 2};
    device->CopyDescriptors(2, into, into_sizes, 2, from, from_sizes, views);
    EXPECT_TRUE(messages().empty());
    // Also the baseline for the refusals below: after each one gpu_heap must still hold exactly
    // this.
    const ID3D12Resource* copied[] = {textures[2].Get(), textures[0].Get(), nullptr, textures[1].Get()};
    for (UINT i = 0; i < 4; ++i) EXPECT_EQ(layer::descriptor_at(gpu_heap.Get(), i).resource, copied[i]) << i;

    // One source range and one destination range sharing a single size, so their totals agree and
    // the check on differing totals cannot be what refuses the call.
    struct Case {
        const char* what;
        D3D12_CPU_DESCRIPTOR_HANDLE into, from;
        UINT size;
        D3D12_DESCRIPTOR_HEAP_TYPE type;
    };
    // A partial copy would show in each case, because the first source slot holds another texture
    // than the first destination slot. In the second case the source slots 2 and 3 fit, so just
    // the destination, slots 3 and 4, is at fault.
    const Case cases[] = {
        {"a forged size", cpu(gpu_heap.Get(), 0), cpu(cpu_heap.Get(), 0), UINT_MAX, views},
        {"a range running off its heap", cpu(gpu_heap.Get(), 3), cpu(cpu_heap.Get(), 2), 2, views},
        {"a shader-visible source", cpu(cpu_heap.Get(), 0), cpu(gpu_heap.Get(), 0), 2, views},
        {"heaps of another type", cpu(gpu_heap.Get(), 0), cpu(cpu_heap.Get(), 0), 2,
         D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER},
    };
    for (const Case& c : cases) {
        // Clearing first makes the single message below belong to this case alone.
        layer::clear_device_log(device.Get());
        device->CopyDescriptors(1, &c.into, &c.size, 1, &c.from, &c.size, c.type);
        const auto log = messages();
        ASSERT_EQ(log.size(), 1u) << c.what;
        EXPECT_EQ(log[0].text, "CopyDescriptors: a range lies outside its heap, the heap types differ, or a source "
                               "heap is shader visible.")
            << c.what;
        for (UINT i = 0; i < 4; ++i) EXPECT_EQ(layer::descriptor_at(gpu_heap.Get(), i).resource, copied[i]) << c.what;
        // cpu_heap is checked too, since the shader-visible case has it as the destination.
        for (UINT i = 0; i < 3; ++i) EXPECT_EQ(layer::descriptor_at(cpu_heap.Get(), i).resource, textures[i].Get());
    }

    // Two descriptors from one: the totals differ, and nothing is copied.
    layer::clear_device_log(device.Get());
    const UINT two = 2, one = 1;
    // Both ranges lie inside their heaps, which leaves the totals as the one thing wrong. Copying
    // even one descriptor would replace texture 2 in slot 0 with texture 0.
    device->CopyDescriptors(1, &into[0], &two, 1, &from[1], &one, views);
    const auto log = messages();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, "CopyDescriptors: the source and destination ranges hold different numbers of descriptors.");
    for (UINT i = 0; i < 4; ++i) EXPECT_EQ(layer::descriptor_at(gpu_heap.Get(), i).resource, copied[i]) << i;
}

// The fixture's textures are created without asking for unordered access. The message has to name
// the texture, so that a log reader can tell which resource lacks the flag.
TEST_F(D3D12DescriptorTest, UnorderedAccessViewsNeedTheFlag) {
    device->CreateUnorderedAccessView(textures[0].Get(), nullptr, nullptr, cpu(cpu_heap.Get(), 0));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].resource, textures[0].Get());
}

TEST_F(D3D12LayerTest, RootBufferAddressesResolveToTheirBuffers) {
    auto constants = buffer(1024, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_GENERIC_READ);
    // Constant buffer views must start on a multiple of 256 bytes. 512 qualifies, and is recovered
    // below as the offset of the address from the start of the buffer.
    list->SetGraphicsRootConstantBufferView(1, constants->GetGPUVirtualAddress() + 512);
    const UINT values[3] = {7, 8, 9};
    // Writes three values starting at constant 1. Constant 0 is not set and reads as zero, which
    // gives {0, 7, 8, 9}.
    list->SetGraphicsRoot32BitConstants(0, 3, values, 1);
    list->SetGraphicsRootConstantBufferView(2, constants->GetGPUVirtualAddress() + 4); // misaligned
    list->DrawInstanced(6, 2, 0, 0);
    submit();
    ASSERT_EQ(messages().size(), 1u);
    const auto work = layer::captured_work(device.Get());
    // The misaligned view costs a message but not the draw, which is still captured with its valid
    // arguments.
    ASSERT_EQ(work.size(), 1u);
    const auto& view = work[0].state.graphics_arguments.at(1);
    EXPECT_EQ(view.view_resource, constants.Get());
    EXPECT_EQ(view.view_offset, 512u);
    EXPECT_EQ(work[0].state.graphics_arguments.at(0).constants, (std::vector<UINT>{0, 7, 8, 9}));
}

// Records two draws with the same list object but sets the topology just before the first. The
// second must report UNDEFINED, so state does not leak from one recording into the next.
TEST_F(D3D12LayerTest, BoundStateStartsEmptyInEveryList) {
    list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    list->DrawInstanced(3, 1, 0, 0);
    submit();
    list->DrawInstanced(3, 1, 0, 0);
    submit();
    const auto work = layer::captured_work(device.Get());
    ASSERT_EQ(work.size(), 2u);
    EXPECT_EQ(work[0].state.topology, D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_EQ(work[1].state.topology, D3D_PRIMITIVE_TOPOLOGY_UNDEFINED);
    // Execution numbers go up by one from one submission to the next.
    EXPECT_EQ(work[0].execution + 1, work[1].execution);
}

TEST_F(D3D12LayerTest, FenceWaitsFromASecondThread) {
    // The two FALSE arguments make the event auto-reset and initially unset.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    ASSERT_EQ(fence->SetEventOnCompletion(5, event), S_OK);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    // 3 falls short of the awaited 5, so it is the second signal that satisfies the wait.
    std::thread signaller([&] {
        fence->Signal(3);
        fence->Signal(5);
    });
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    // Joining first makes sure both Signal calls have returned before the completed value is read.
    signaller.join();
    EXPECT_EQ(fence->GetCompletedValue(), 5u);
    // Auto-reset: the wait consumed the signal.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    // A value already reached fires at once.
    ASSERT_EQ(fence->SetEventOnCompletion(4, event), S_OK);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    // Compared as a difference, so events that were open before this test do not matter.
    const std::size_t open = layer::live_event_count();
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_EQ(layer::live_event_count(), open - 1);
    // Uses the closed handle on purpose: the wait must fail at once instead of timing out.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
}

// The fixture hands over a list that is already recording, so resetting it or its allocator is
// refused. After Close the list may be reset with the same allocator, even though the allocator
// itself was not reset. The second Close fails without adding to the log.
TEST_F(D3D12LayerTest, CommandListRulesOfTheApi) {
    EXPECT_EQ(list->Reset(allocator.Get(), nullptr), E_FAIL); // still recording
    EXPECT_EQ(allocator->Reset(), E_FAIL);                    // a list records with it
    ASSERT_EQ(list->Close(), S_OK);
    EXPECT_EQ(list->Close(), E_FAIL);
    ASSERT_EQ(list->Reset(allocator.Get(), nullptr), S_OK);
    EXPECT_EQ(messages().size(), 2u); // the two refusals while recording
}

TEST_F(D3D12LayerTest, InjectedFailuresHitTheNamedCall) {
    // The last argument is the number of calls to let through first. With 1, the first fence is
    // made, the second call fails, and the third works again because the failure is used up.
    layer::inject_failure("ID3D12Device::CreateFence", E_OUTOFMEMORY, 1);
    ComPtr<ID3D12Fence> first, second, third;
    EXPECT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&first)), S_OK);
    EXPECT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&second)), E_OUTOFMEMORY);
    EXPECT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&third)), S_OK);
}

// The swap chain presents into a real SDL window (Xvfb).
// "d3d12.dll" is the layer itself; GetProcAddress finds its entry points by
// name, and nothing for other names, modules, or ordinals (names below
// 0x10000, which are no strings to read).
TEST(D3D12LayerLibrary, LooksEntryPointsUpByNameOnly) {
    // The full path and the capital letters are deliberate: the library is found whatever its
    // directory and case.
    const HMODULE layer = LoadLibraryA("C:\\Windows\\System32\\D3D12.dll");
    ASSERT_NE(layer, nullptr);
    EXPECT_NE(GetProcAddress(layer, "D3D12SerializeRootSignature"), nullptr);
    struct Lookup {
        const char* what;
        HMODULE module;
        LPCSTR name;
    };
    // Its address serves as a non-null handle that is not the layer's. The name looked up with it
    // is a genuine Direct3D 12 entry point, so the module has to be the reason for the null
    // result.
    int other_module = 0;
    for (const Lookup& c : {Lookup{"an unknown name", layer, "D3D12GetDebugInterface"},
                            Lookup{"no name", layer, nullptr}, Lookup{"ordinal 1", layer, reinterpret_cast<LPCSTR>(1)},
                            Lookup{"ordinal 0xFFFF", layer, reinterpret_cast<LPCSTR>(0xFFFF)},
                            Lookup{"another module", reinterpret_cast<HMODULE>(&other_module), "D3D12CreateDevice"}})
        EXPECT_EQ(GetProcAddress(c.module, c.name), nullptr) << c.what;
    EXPECT_EQ(LoadLibraryA("d3d11.dll"), nullptr);
    EXPECT_EQ(FreeLibrary(layer), TRUE);
}

// The window is made before the chain that presents into it and destroyed after it. The tests
// start from a fresh chain whose current back buffer is 0.
class D3D12SwapChainTest : public D3D12LayerTest {
protected:
    // One video start for all tests: each start opens a new display connection.
    static void SetUpTestSuite() { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
    // Balances the SDL_InitSubSystem call of SetUpTestSuite, as SDL counts the starts of a
    // subsystem.
    static void TearDownTestSuite() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

    void SetUp() override {
        // Same size as the back buffers below, so a pixel of the buffer is the same pixel of the
        // window.
        window = SDL_CreateWindow("swap chain", 0, 0, 8, 6, SDL_WINDOW_RESIZABLE);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        D3D12LayerTest::SetUp();
        ComPtr<IDXGIFactory4> factory;
        ASSERT_EQ(CreateDXGIFactory2(0, IID_PPV_ARGS(&factory)), S_OK);
        DXGI_SWAP_CHAIN_DESC1 desc{};
        desc.Width = 8;
        desc.Height = 6;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc = {1, 0};
        desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        // Flip-model swap chains need at least two buffers. With two, the current index alternates
        // between 0 and 1.
        desc.BufferCount = 2;
        desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
        ComPtr<IDXGISwapChain1> chain1;
        // The window handle is SDL's window ID cast to HWND, not a native handle. In Direct3D 12
        // the chain is created on the command queue rather than the device, because presents are
        // ordered with the queue's work.
        ASSERT_EQ(factory->CreateSwapChainForHwnd(queue.Get(), static_cast<HWND>(SDL_GetWindowID(window)), &desc,
                                                  nullptr, nullptr, &chain1),
                  S_OK);
        // The factory returns the older interface; GetCurrentBackBufferIndex needs
        // IDXGISwapChain3. The local pointer is released on return and `chain` keeps the object
        // alive.
        ASSERT_EQ(chain1->QueryInterface(IID_PPV_ARGS(&chain)), S_OK);
    }
    void TearDown() override {
        chain.Reset();
        D3D12LayerTest::TearDown();
        SDL_DestroyWindow(window);
    }

    SDL_Window* window = nullptr;
    ComPtr<IDXGISwapChain3> chain;
};

TEST_F(D3D12SwapChainTest, PresentShowsTheBackBufferInTheWindowSurface) {
    ComPtr<ID3D12Resource> back;
    ASSERT_EQ(chain->GetBuffer(chain->GetCurrentBackBufferIndex(), IID_PPV_ARGS(&back)), S_OK);
    ComPtr<ID3D12DescriptorHeap> rtvs;
    D3D12_DESCRIPTOR_HEAP_DESC heap{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    ASSERT_EQ(device->CreateDescriptorHeap(&heap, IID_PPV_ARGS(&rtvs)), S_OK);
    device->CreateRenderTargetView(back.Get(), nullptr, rtvs->GetCPUDescriptorHandleForHeapStart());
    // A back buffer starts in PRESENT state and must be back in it before Present, hence the pair
    // of transitions around the clear.
    transition(back.Get(), D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);
    // Stored in 8 bits these become 255, 128 (0.5 * 255 = 127.5, rounded up) and 64 (0.25 * 255 =
    // 63.75), the values expected in the window.
    const float colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    list->ClearRenderTargetView(rtvs->GetCPUDescriptorHandleForHeapStart(), colour, 0, nullptr);
    transition(back.Get(), D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_PRESENT);
    submit();
    // Executing work does not move the index; Present does.
    EXPECT_EQ(chain->GetCurrentBackBufferIndex(), 0u);
    ASSERT_EQ(chain->Present(1, 0), S_OK);
    EXPECT_EQ(chain->GetCurrentBackBufferIndex(), 1u);
    EXPECT_TRUE(messages().empty());
    const auto log = layer::presents(device.Get());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].sync_interval, 1u);
    EXPECT_EQ(log[0].buffer_index, 0u);
    EXPECT_TRUE(log[0].shown);

    const WindowRgb shown = window_pixel(window, 5, 3);
    EXPECT_EQ(shown.r, 255);
    EXPECT_EQ(shown.g, 128);
    EXPECT_EQ(shown.b, 64);
}

TEST_F(D3D12SwapChainTest, PresentTakesItsPlaceAfterTheWorkQueuedBeforeIt) {
    ComPtr<ID3D12Resource> back;
    ASSERT_EQ(chain->GetBuffer(0, IID_PPV_ARGS(&back)), S_OK);
    ComPtr<ID3D12DescriptorHeap> rtvs;
    D3D12_DESCRIPTOR_HEAP_DESC heap{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
    ASSERT_EQ(device->CreateDescriptorHeap(&heap, IID_PPV_ARGS(&rtvs)), S_OK);
    device->CreateRenderTargetView(back.Get(), nullptr, rtvs->GetCPUDescriptorHandleForHeapStart());
    // Held back until after Present is called: the present still sees the
    // cleared buffer in PRESENT state, as it follows the work in the queue.
    ComPtr<ID3D12Fence> gate;
    ASSERT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&gate)), S_OK);
    // From here on the queue runs nothing until the gate reaches 1.
    ASSERT_EQ(queue->Wait(gate.Get(), 1), S_OK);
    transition(back.Get(), D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);
    const float colour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    list->ClearRenderTargetView(rtvs->GetCPUDescriptorHandleForHeapStart(), colour, 0, nullptr);
    transition(back.Get(), D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_PRESENT);
    // Closed and executed by hand, because submit() waits for the work to finish and would block
    // on the closed gate.
    ASSERT_EQ(list->Close(), S_OK);
    ID3D12CommandList* lists[] = {list.Get()};
    queue->ExecuteCommandLists(1, lists);
    // Opened a little later, most likely while Present waits (right either way).
    std::thread opener([&] {
        // The gate is opened from another thread because Present may block this one until the
        // queued work has run.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate->Signal(1);
    });
    ASSERT_EQ(chain->Present(0, 0), S_OK);
    opener.join();
    // messages()[0] is evaluated just when the check fails, so an empty log is not indexed.
    EXPECT_TRUE(messages().empty()) << messages()[0].text;
    const WindowRgb shown = window_pixel(window, 2, 2);
    EXPECT_EQ(shown.g, 255);
    EXPECT_EQ(shown.r, 0);
    // The list was executed without submit(), so the remaining work is waited for here.
    finish();
}

// The buffer is left in RENDER_TARGET state. Present still returns S_OK; the mistake shows in the
// log alone, with the state that was expected.
TEST_F(D3D12SwapChainTest, PresentingABufferOutsidePresentStateIsReported) {
    ComPtr<ID3D12Resource> back;
    ASSERT_EQ(chain->GetBuffer(0, IID_PPV_ARGS(&back)), S_OK);
    transition(back.Get(), D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);
    submit();
    ASSERT_EQ(chain->Present(0, 0), S_OK);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].expected, D3D12_RESOURCE_STATE_PRESENT);
}

// Uses no fixture, so it sees the setting as it is outside the layer's fixtures, whose tests
// depend on captures being kept.
TEST(D3D12LayerCaptures, AreOffUnlessATestTurnsThemOn) {
    EXPECT_FALSE(layer::captures_kept());
}

// Off, a program that runs for hours keeps no history of its frames; on, the
// draws and presents from then are kept, and turning it off keeps those.
TEST_F(D3D12SwapChainTest, DrawsAndPresentsAreKeptOnlyWhileCapturesAreOn) {
    // One frame is a draw, its submission and a present. The vertex count marks the frame, so a
    // kept draw can be traced back to its call.
    const auto frame = [&](UINT vertices) {
        list->DrawInstanced(vertices, 1, 0, 0);
        submit();
        ASSERT_EQ(chain->Present(0, 0), S_OK);
    };
    layer::keep_captures(false);
    for (UINT i = 0; i < 3; ++i) frame(3);
    EXPECT_TRUE(layer::captured_work(device.Get()).empty());
    EXPECT_TRUE(layer::presents(device.Get()).empty());
    // Executions are counted even while nothing is captured, so the next frame is number 4.
    EXPECT_EQ(layer::execution_count(device.Get()), 3u);

    layer::keep_captures(true);
    frame(4);
    layer::keep_captures(false);
    frame(5);
    const auto work = layer::captured_work(device.Get());
    ASSERT_EQ(work.size(), 1u);
    EXPECT_EQ(work[0].draw.vertex_count, 4u);
    EXPECT_EQ(work[0].execution, 4u);
    const auto shown = layer::presents(device.Get());
    ASSERT_EQ(shown.size(), 1u);
    // Four presents show buffers 0, 1, 0, 1, so the uncaptured ones also moved the index.
    EXPECT_EQ(shown[0].buffer_index, 1u); // the fourth present
    EXPECT_TRUE(messages().empty());
}

TEST_F(D3D12SwapChainTest, ResizeBuffersWaitsForOutsideReferences) {
    ComPtr<ID3D12Resource> held;
    ASSERT_EQ(chain->GetBuffer(1, IID_PPV_ARGS(&held)), S_OK);
    // One reference to one buffer is enough to refuse the resize. The same call succeeds once
    // `held` is released.
    EXPECT_EQ(chain->ResizeBuffers(2, 16, 12, DXGI_FORMAT_R8G8B8A8_UNORM, 0), DXGI_ERROR_INVALID_CALL);
    held.Reset();
    ASSERT_EQ(chain->ResizeBuffers(2, 16, 12, DXGI_FORMAT_R8G8B8A8_UNORM, 0), S_OK);
    DXGI_SWAP_CHAIN_DESC1 desc{};
    ASSERT_EQ(chain->GetDesc1(&desc), S_OK);
    EXPECT_EQ(desc.Width, 16u);
    EXPECT_EQ(desc.Height, 12u);
    ASSERT_EQ(chain->GetBuffer(0, IID_PPV_ARGS(&held)), S_OK);
    EXPECT_EQ(held->GetDesc().Width, 16u);
}

// A refused resize leaves the chain as it was: its buffers, size and presents.
TEST_F(D3D12SwapChainTest, RefusedResizeKeepsTheBuffers) {
    DXGI_SWAP_CHAIN_DESC1 before{};
    ASSERT_EQ(chain->GetDesc1(&before), S_OK);
    struct Resize {
        // A count, width and height that the chain is asked to take on; they need not be valid.
        UINT count, width, height;
        DXGI_FORMAT format;
        const char* message; // null when refused without one
    };
    // 16385 is one more than the largest 2D texture side, 16384, and 17 is one more than the 16
    // buffers DXGI allows. The last case asks for a format that swap chains cannot have.
    for (const Resize& r :
         {Resize{2, 16385, 8, DXGI_FORMAT_R8G8B8A8_UNORM,
                 "ResizeBuffers: 16385x8 back buffers are larger than a texture may be."},
          Resize{2, 8, 65536, DXGI_FORMAT_R8G8B8A8_UNORM,
                 "ResizeBuffers: 8x65536 back buffers are larger than a texture may be."},
          Resize{17, 8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, nullptr}, Resize{2, 8, 8, DXGI_FORMAT_R32_FLOAT, nullptr}}) {
        layer::clear_device_log(device.Get());
        EXPECT_EQ(chain->ResizeBuffers(r.count, r.width, r.height, r.format, 0), DXGI_ERROR_INVALID_CALL) << r.width;
        const auto log = messages();
        ASSERT_EQ(log.size(), r.message ? 1u : 0u) << r.width;
        if (r.message) {
            EXPECT_EQ(log[0].text, r.message);
        }
        DXGI_SWAP_CHAIN_DESC1 after{};
        ASSERT_EQ(chain->GetDesc1(&after), S_OK);
        EXPECT_EQ(after.Width, before.Width);
        EXPECT_EQ(after.Height, before.Height);
        // Declared inside the loop so its reference is gone before the next resize; otherwise that
        // call would be refused for the held buffer and not for its arguments.
        ComPtr<ID3D12Resource> back;
        // Asks for the last buffer, index 1, which would be missing if the buffers had been
        // dropped.
        ASSERT_EQ(chain->GetBuffer(before.BufferCount - 1, IID_PPV_ARGS(&back)), S_OK) << r.width;
        EXPECT_EQ(back->GetDesc().Width, before.Width);
    }
    EXPECT_EQ(chain->Present(0, 0), S_OK);
}

// Swap chains the factory cannot make are refused without one being made;
// the swap effect is read as an integer, as a caller may store any value.
TEST_F(D3D12SwapChainTest, CreationRefusesDescriptionsItCannotCarryOut) {
    ComPtr<IDXGIFactory4> factory;
    ASSERT_EQ(CreateDXGIFactory2(0, IID_PPV_ARGS(&factory)), S_OK);
    DXGI_SWAP_CHAIN_DESC1 valid{};
    // Starting from the working chain's own description means each case differs from it in the one
    // field it changes.
    ASSERT_EQ(chain->GetDesc1(&valid), S_OK);
    struct RefusedChain {
        const char* what;
        std::function<void(DXGI_SWAP_CHAIN_DESC1&)> change;
    };
    const std::vector<RefusedChain> cases = {
        {"one buffer", [](auto& d) { d.BufferCount = 1; }},
        {"seventeen buffers", [](auto& d) { d.BufferCount = 17; }},
        {"a blit swap effect", [](auto& d) { d.SwapEffect = DXGI_SWAP_EFFECT_DISCARD; }},
        {"a swap effect no enumerator has", [](auto& d) { store_raw(d.SwapEffect, 100); }},
        {"multisampled buffers", [](auto& d) { d.SampleDesc.Count = 4; }},
        {"a format the window cannot show", [](auto& d) { d.Format = DXGI_FORMAT_R32G32B32A32_FLOAT; }},
    };
    const HWND handle = static_cast<HWND>(SDL_GetWindowID(window));
    for (const RefusedChain& c : cases) {
        DXGI_SWAP_CHAIN_DESC1 desc = valid;
        c.change(desc);
        ComPtr<IDXGISwapChain1> made;
        EXPECT_EQ(factory->CreateSwapChainForHwnd(queue.Get(), handle, &desc, nullptr, nullptr, &made),
                  DXGI_ERROR_INVALID_CALL)
            << c.what;
        // A refused call must also leave the output pointer null, so a caller cannot pick up a
        // half-made chain.
        EXPECT_EQ(made, nullptr) << c.what;
    }
}

} // namespace
} // namespace ov_test
