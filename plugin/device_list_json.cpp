/*
 * Builds the JSON text by plain concatenation. deviceListJson writes the brackets, commas and keys
 * and passes each id and name through jsonEscape, so that a quotation mark in a device name cannot
 * end its string early. An empty list gives "[]"; description and isInput are left out.
 */
#include "plugin/device_list_json.h"

#include <cwchar>

namespace vennari_kit {

std::wstring jsonEscape(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        switch (c) {
            case L'"':
                out += L"\\\"";
                break;
            case L'\\':
                out += L"\\\\";
                break;
            case L'\b':
                out += L"\\b";
                break;
            case L'\f':
                out += L"\\f";
                break;
            case L'\n':
                out += L"\\n";
                break;
            case L'\r':
                out += L"\\r";
                break;
            case L'\t':
                out += L"\\t";
                break;
            default:
                if (static_cast<unsigned>(c) < 0x20) {
                    wchar_t buf[8];
                    std::swprintf(buf, 8, L"\\u%04x", static_cast<unsigned>(c));
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::wstring deviceListJson(const std::vector<AudioDeviceInfo>& devices) {
    std::wstring out = L"[";
    for (size_t i = 0; i < devices.size(); ++i) {
        if (i)
            out += L",";
        out += L"{\"id\":\"" + jsonEscape(devices[i].id) + L"\",\"name\":\"" +
               jsonEscape(devices[i].name) + L"\"}";
    }
    out += L"]";
    return out;
}

}  // namespace vennari_kit
