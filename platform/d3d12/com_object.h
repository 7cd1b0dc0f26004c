#pragma once
// The shared implementation of IUnknown (reference count, interface query
// along the interface's base chain) and of the ID3D12Object and
// ID3D12DeviceChild methods, for every object of the CPU layer. Each object
// counts in the live-object total until its last reference is released.

#include "d3d12_platform.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace ov::detail::d3d12_platform {

void count_object_created();
void count_object_destroyed();

// Private data set through SetPrivateData / SetPrivateDataInterface.
class PrivateData {
public:
    PrivateData() = default;
    PrivateData(const PrivateData&) = delete;
    PrivateData& operator=(const PrivateData&) = delete;
    ~PrivateData();

    HRESULT get(REFGUID guid, UINT* size, void* data);
    HRESULT set(REFGUID guid, UINT size, const void* data);
    HRESULT set_interface(REFGUID guid, const IUnknown* object);

private:
    struct Entry {
        GUID guid;
        std::vector<unsigned char> bytes;
        IUnknown* object = nullptr; // referenced
    };
    void erase(REFGUID guid);
    std::mutex mutex;
    std::vector<Entry> entries;
};

template <typename First, typename... Rest>
bool interface_matches(REFIID riid) {
    if (riid == __uuidof(First)) return true;
    if constexpr (sizeof...(Rest) > 0) return interface_matches<Rest...>(riid);
    return false;
}

// `Interface` is the most derived API interface; `Bases` its base interfaces
// (IUnknown is implied). Single inheritance, so every base shares one pointer.
template <typename Interface, typename... Bases>
class ComObject : public Interface {
public:
    ComObject() { count_object_created(); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;
    virtual ~ComObject() { count_object_destroyed(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (!interface_matches<Interface, Bases..., IUnknown>(riid)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *object = static_cast<Interface*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return release_reference(); }
    ULONG reference_count() const { return references.load(); }
    // AddRef unless the count has already reached zero (the object is being
    // destroyed on another thread); for references the layer takes itself.
    bool try_add_ref() {
        ULONG count = references.load();
        while (count != 0) {
            if (references.compare_exchange_weak(count, count + 1)) return true;
        }
        return false;
    }

protected:
    ULONG release_reference() {
        const ULONG left = --references;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<ULONG> references{1};
};

std::string utf8_from_wide(LPCWSTR text);

// Objects with ID3D12Object's private data and debug name.
template <typename Interface, typename... Bases>
class DeviceObject : public ComObject<Interface, Bases..., ID3D12Object> {
public:
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT* size, void* data) override {
        return private_data.get(guid, size, data);
    }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT size, const void* data) override {
        return private_data.set(guid, size, data);
    }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown* object) override {
        return private_data.set_interface(guid, object);
    }
    HRESULT STDMETHODCALLTYPE SetName(LPCWSTR text) override {
        std::lock_guard<std::mutex> lock(name_mutex);
        debug_name = utf8_from_wide(text);
        return S_OK;
    }
    std::string name() const {
        std::lock_guard<std::mutex> lock(name_mutex);
        return debug_name;
    }

private:
    PrivateData private_data;
    mutable std::mutex name_mutex;
    std::string debug_name;
};

class Device;
ID3D12Device* device_interface(Device& device);

// Objects made by a device; each keeps its device alive, as in the API.
template <typename Interface, typename... Bases>
class DeviceChild : public DeviceObject<Interface, Bases..., ID3D12DeviceChild> {
public:
    explicit DeviceChild(Device& owner) : owner(owner) { device_interface(owner)->AddRef(); }
    ~DeviceChild() override { device_interface(owner)->Release(); }

    HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** device) override {
        return device_interface(owner)->QueryInterface(riid, device);
    }
    Device& device() const { return owner; }

private:
    Device& owner;
};

// DXGI objects: IDXGIObject's private data.
template <typename Interface, typename... Bases>
class DxgiObject : public ComObject<Interface, Bases..., IDXGIObject> {
public:
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID name, UINT size, const void* data) override {
        return private_data.set(name, size, data);
    }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID name, const IUnknown* unknown) override {
        return private_data.set_interface(name, unknown);
    }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID name, UINT* size, void* data) override {
        return private_data.get(name, size, data);
    }

private:
    PrivateData private_data;
};

// Hands a new object (holding one reference) out through `riid`, releasing
// the creation reference: the caller's pointer ends up with the only one.
template <typename Object>
HRESULT hand_out(Object* created, REFIID riid, void** out) {
    if (out == nullptr) {
        created->Release();
        return S_FALSE;
    }
    const HRESULT result = created->QueryInterface(riid, out);
    created->Release();
    return result;
}

} // namespace ov::detail::d3d12_platform
