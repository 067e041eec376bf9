#include "platform/deep_links/link_handover_win32.h"

#include "platform/deep_links/deep_links.h"

namespace vennari::platform {

bool handOverLink(HWND window, const std::string& link) {
    if (link.empty())
        return true;
    if (!window || link.size() > kMaxDeepLinkBytes)
        return false;
    COPYDATASTRUCT data{};
    data.dwData = kLinkCopyDataTag;
    data.cbData = DWORD(link.size());
    data.lpData = const_cast<char*>(link.data());
    DWORD_PTR answer = 0;
    LRESULT sent = SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                       SMTO_ABORTIFHUNG | SMTO_BLOCK, 5000, &answer);
    return sent != 0 && answer == TRUE;
}

std::optional<std::string> linkFromCopyData(LPARAM lparam) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (!data || data->dwData != kLinkCopyDataTag || !data->lpData ||
        data->cbData > kMaxDeepLinkBytes)
        return std::nullopt;
    return std::string(static_cast<const char*>(data->lpData), data->cbData);
}

}  // namespace vennari::platform
