/*
 * Reads a Core Audio endpoint's friendly name and DirectSound GUID, and converts text between wide
 * and narrow strings. Both lookups go through openStore(), which goes from the device enumerator
 * to the endpoint and then to its property store. A lookup that fails at any step gives an empty
 * name or false. The calling thread must be in COM before a lookup and stay there until it
 * returns.
 */
#include "plugin/windows/endpoint_names.h"

#include <mmdeviceapi.h>
#include <propsys.h>

namespace vennari_kit::win {
namespace {

// PKEY_Device_FriendlyName; defined here because the cross-compiler's import libraries lack it.
const PROPERTYKEY kFriendlyName = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};

// Releases its interface at the end of the scope. Pass it by reference, since a copy would release
// the same pointer twice, and fill it once, since out() does not release what is already held.
template <class T>
struct ComPtr {
    T* p = nullptr;
    ~ComPtr() {
        if (p)
            p->Release();
    }
    T** out() { return &p; }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// The store keeps its own reference, so it outlives the enumerator and device released on return.
bool openStore(const std::wstring& id, ComPtr<IPropertyStore>& store) {
    ComPtr<IMMDeviceEnumerator> enumerator;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                __uuidof(IMMDeviceEnumerator),
                                reinterpret_cast<void**>(enumerator.out()))))
        return false;
    ComPtr<IMMDevice> device;
    if (FAILED(enumerator->GetDevice(id.c_str(), device.out())))
        return false;
    return SUCCEEDED(device->OpenPropertyStore(STGM_READ, store.out()));
}

}  // namespace

std::wstring widen(const std::string& text) {
    std::wstring out;
    for (char c : text)
        out += wchar_t(static_cast<unsigned char>(c));
    return out;
}

std::string toAnsi(const std::wstring& text) {
    if (text.empty())
        return {};
    // With length -1 the count includes the terminator: "abc" gives 4, the string is made 3 long,
    // and the second call writes its fourth byte over the string's own terminator.
    const int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    return out;
}

// bufferBytes includes the terminator, so 32 leaves room for 31 bytes of text. It must be above
// zero: given 0, the API returns the size needed and writes nothing.
std::string toUtf8Bounded(const wchar_t* text, int bufferBytes) {
    std::string out(size_t(bufferBytes), '\0');
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bufferBytes, nullptr, nullptr);
    // A name that does not fit is compared as empty, so it can only be matched by nothing.
    out.resize(n > 0 ? size_t(n - 1) : 0);
    return out;
}

std::wstring endpointFriendlyName(const std::wstring& endpointId) {
    ComPtr<IPropertyStore> store;
    if (!openStore(endpointId, store))
        return {};
    PROPVARIANT value;
    PropVariantInit(&value);
    std::wstring name;
    // The type tag is checked first because the value is a union.
    if (SUCCEEDED(store->GetValue(kFriendlyName, &value)) && value.vt == VT_LPWSTR &&
        value.pwszVal) {
        // Copied here because PropVariantClear frees the string.
        name = value.pwszVal;
    }
    PropVariantClear(&value);
    return name;
}

// The caller's guid is left untouched when this returns false.
bool endpointDirectSoundGuid(const std::wstring& endpointId, GUID& guid) {
    ComPtr<IPropertyStore> store;
    if (!openStore(endpointId, store))
        return false;
    PROPERTYKEY key;
    key.fmtid = {0x25DA0D8E, 0x492A, 0x4048, {0x9C, 0xA6, 0x5B, 0xB8, 0xCA, 0x65, 0x44, 0xA6}};
    key.pid = 1;
    PROPVARIANT value;
    PropVariantInit(&value);
    bool found = false;
    if (SUCCEEDED(store->GetValue(key, &value)) && value.vt == VT_CLSID && value.puuid) {
        // The GUID is copied out before PropVariantClear frees the memory puuid points to.
        guid = *value.puuid;
        found = true;
    }
    PropVariantClear(&value);
    return found;
}

}  // namespace vennari_kit::win
