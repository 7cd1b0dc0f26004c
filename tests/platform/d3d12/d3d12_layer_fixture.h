#pragma once
// A device of the CPU Direct3D 12 layer with a direct queue, an allocator,
// an open command list and a fence, for tests that drive the raw API:
// `submit()` closes the list, executes it, waits on the fence (the queue runs
// the work on its own thread) and reopens it.
// Captures are kept for the test's length.

#include "d3d12_platform.h"

#include "platform/d3d12/layer_diagnostics.h"

#include <wsl/wrladapter.h>

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>
#include <vector>

namespace ov_test {

using Microsoft::WRL::ComPtr;
namespace layer = ov::detail::d3d12_platform;

// Stores bits no enumerator has into an enum field, as a caller's stray value
// would arrive (assigning through the enum type could not hold them).
template <typename Enum>
void store_raw(Enum& field, std::underlying_type_t<Enum> value) {
    std::memcpy(&field, &value, sizeof value);
}

class D3D12LayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        live_before = layer::live_object_count();
        layer::keep_captures(true);
        ASSERT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device)), S_OK);
        D3D12_COMMAND_QUEUE_DESC desc{};
        desc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
        ASSERT_EQ(device->CreateCommandQueue(&desc, IID_PPV_ARGS(&queue)), S_OK);
        ASSERT_EQ(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&allocator)), S_OK);
        ASSERT_EQ(
            device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator.Get(), nullptr, IID_PPV_ARGS(&list)),
            S_OK);
        ASSERT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&fence)), S_OK);
    }

    // Every object the test made is released with the fixture's own: nothing leaks.
    void TearDown() override {
        fence.Reset();
        list.Reset();
        allocator.Reset();
        queue.Reset();
        device.Reset();
        layer::keep_captures(false);
        EXPECT_EQ(layer::live_object_count(), live_before);
    }

    void submit() {
        ASSERT_EQ(list->Close(), S_OK);
        ID3D12CommandList* lists[] = {list.Get()};
        queue->ExecuteCommandLists(1, lists);
        finish();
        ASSERT_EQ(allocator->Reset(), S_OK);
        ASSERT_EQ(list->Reset(allocator.Get(), nullptr), S_OK);
    }

    // Signals the fence after the work queued so far and waits until it has run.
    void finish() {
        ASSERT_EQ(queue->Signal(fence.Get(), ++fence_value), S_OK);
        wait_for_fence(fence.Get(), fence_value);
    }

    static void wait_for_fence(ID3D12Fence* waited, UINT64 value) {
        HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        ASSERT_NE(event, nullptr);
        ASSERT_EQ(waited->SetEventOnCompletion(value, event), S_OK);
        EXPECT_EQ(WaitForSingleObject(event, fence_wait_ms), WAIT_OBJECT_0);
        CloseHandle(event);
        EXPECT_GE(waited->GetCompletedValue(), value);
    }
    // How long a test waits for the queue before it fails (a hang otherwise).
    static constexpr DWORD fence_wait_ms = 20000;

    ComPtr<ID3D12Resource> buffer(UINT64 bytes, D3D12_HEAP_TYPE heap, D3D12_RESOURCE_STATES state,
                                  D3D12_RESOURCE_FLAGS flags = D3D12_RESOURCE_FLAG_NONE) {
        D3D12_RESOURCE_DESC desc{};
        desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
        desc.Width = bytes;
        desc.Height = 1;
        desc.DepthOrArraySize = 1;
        desc.MipLevels = 1;
        desc.SampleDesc = {1, 0};
        desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
        desc.Flags = flags;
        return committed(heap, desc, state);
    }

    static D3D12_RESOURCE_DESC texture_desc(UINT width, UINT height, DXGI_FORMAT format, UINT16 mips = 1,
                                            UINT samples = 1, D3D12_RESOURCE_FLAGS flags = D3D12_RESOURCE_FLAG_NONE) {
        D3D12_RESOURCE_DESC desc{};
        desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
        desc.Width = width;
        desc.Height = height;
        desc.DepthOrArraySize = 1;
        desc.MipLevels = mips;
        desc.Format = format;
        desc.SampleDesc = {samples, 0};
        desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
        desc.Flags = flags;
        return desc;
    }

    ComPtr<ID3D12Resource> texture(const D3D12_RESOURCE_DESC& desc, D3D12_RESOURCE_STATES state) {
        return committed(D3D12_HEAP_TYPE_DEFAULT, desc, state);
    }

    ComPtr<ID3D12Resource> committed(D3D12_HEAP_TYPE heap, const D3D12_RESOURCE_DESC& desc,
                                     D3D12_RESOURCE_STATES state) {
        D3D12_HEAP_PROPERTIES properties{};
        properties.Type = heap;
        ComPtr<ID3D12Resource> resource;
        EXPECT_EQ(device->CreateCommittedResource(&properties, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr,
                                                  IID_PPV_ARGS(&resource)),
                  S_OK);
        return resource;
    }

    static void write(ID3D12Resource* mappable, const std::vector<unsigned char>& bytes, UINT64 offset = 0) {
        void* data = nullptr;
        ASSERT_EQ(mappable->Map(0, nullptr, &data), S_OK);
        std::memcpy(static_cast<unsigned char*>(data) + offset, bytes.data(), bytes.size());
        mappable->Unmap(0, nullptr);
    }

    static std::vector<unsigned char> read(ID3D12Resource* mappable, UINT64 offset, UINT64 size) {
        void* data = nullptr;
        EXPECT_EQ(mappable->Map(0, nullptr, &data), S_OK);
        const auto* bytes = static_cast<const unsigned char*>(data) + offset;
        std::vector<unsigned char> out(bytes, bytes + size);
        mappable->Unmap(0, nullptr);
        return out;
    }

    void transition(ID3D12Resource* resource, D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after,
                    UINT subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES) {
        D3D12_RESOURCE_BARRIER barrier{};
        barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
        barrier.Transition = {resource, subresource, before, after};
        list->ResourceBarrier(1, &barrier);
    }

    std::vector<layer::ValidationMessage> messages() const { return layer::validation_messages(device.Get()); }

    ComPtr<ID3D12Device> device;
    ComPtr<ID3D12CommandQueue> queue;
    ComPtr<ID3D12CommandAllocator> allocator;
    ComPtr<ID3D12GraphicsCommandList> list;
    ComPtr<ID3D12Fence> fence;
    UINT64 fence_value = 0;
    std::size_t live_before = 0;
};

} // namespace ov_test
