/*
 * Keeps the live-object total and the private data of API objects, and turns their wide names into
 * UTF-8. The templates in the header drive it: ComObject's constructor and destructor move the
 * total, while DeviceObject and DxgiObject forward to a PrivateData of their own. That class holds
 * at most one entry per GUID, either copied bytes or a referenced interface, and guards the
 * entries with its mutex.
 */
#include "com_object.h"

#include <algorithm>
#include <cwchar>

namespace ov::detail::d3d12_platform {

namespace {
std::atomic<std::size_t> live_objects{0};
} // namespace

void count_object_created() {
    ++live_objects;
}
void count_object_destroyed() {
    --live_objects;
}
std::size_t live_object_count() {
    return live_objects.load();
}

PrivateData::~PrivateData() {
    for (Entry& entry : entries) {
        if (entry.object != nullptr) entry.object->Release();
    }
}

// Callers already hold the mutex; locking it here again would deadlock, as std::mutex is not
// recursive. An unknown GUID is ignored.
void PrivateData::erase(REFGUID guid) {
    auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.guid == guid; });
    if (it == entries.end()) return;
    if (it->object != nullptr) it->object->Release();
    entries.erase(it);
}

HRESULT PrivateData::get(REFGUID guid, UINT* size, void* data) {
    if (size == nullptr) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.guid == guid; });
    if (it == entries.end()) {
        *size = 0;
        return DXGI_ERROR_NOT_FOUND;
    }
    // A null data pointer only asks for the size, and a buffer that is too small gets just that.
    // With 16 bytes stored and *size at 8, the call sets *size to 16 and returns
    // DXGI_ERROR_MORE_DATA.
    const UINT stored =
        it->object != nullptr ? static_cast<UINT>(sizeof(IUnknown*)) : static_cast<UINT>(it->bytes.size());
    if (data == nullptr) {
        *size = stored;
        return S_OK;
    }
    if (*size < stored) {
        *size = stored;
        return DXGI_ERROR_MORE_DATA;
    }
    *size = stored;
    if (it->object != nullptr) {
        // The caller gets a reference of its own and must release it.
        it->object->AddRef();
        std::memcpy(data, &it->object, sizeof(IUnknown*));
    } else if (stored > 0) {
        std::memcpy(data, it->bytes.data(), stored);
    }
    return S_OK;
}

HRESULT PrivateData::set(REFGUID guid, UINT size, const void* data) {
    if (size > 0 && data == nullptr) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(mutex);
    erase(guid);
    if (data == nullptr) return S_OK; // clearing the entry
    // A non-null pointer with size 0 also arrives here and leaves an empty entry.
    Entry entry{guid, {}, nullptr};
    const auto* bytes = static_cast<const unsigned char*>(data);
    entry.bytes.assign(bytes, bytes + size);
    entries.push_back(std::move(entry));
    return S_OK;
}

HRESULT PrivateData::set_interface(REFGUID guid, const IUnknown* object) {
    std::lock_guard<std::mutex> lock(mutex);
    erase(guid);
    if (object == nullptr) return S_OK;
    auto* held = const_cast<IUnknown*>(object);
    held->AddRef();
    entries.push_back(Entry{guid, {}, held});
    return S_OK;
}

std::string utf8_from_wide(LPCWSTR text) {
    std::string out;
    if (text == nullptr) return out;
    for (; *text != L'\0'; ++text) {
        const auto c = static_cast<std::uint32_t>(*text);
        // U+20AC, for example, takes the three-byte branch and gives 0xE2, 0x82, 0xAC.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x110000) {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += '?';
        }
    }
    return out;
}

} // namespace ov::detail::d3d12_platform
