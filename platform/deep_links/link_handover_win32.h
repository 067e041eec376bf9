// Windows: how a second start hands its link to the running instance's main window. The link
// travels as a WM_COPYDATA message carrying the UTF-8 text under a tag of its own; the running
// window passes what it reads to its DeepLinkPlugin.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace vennari::platform {

// Tag of the copy-data block ("VNLK"), so that other WM_COPYDATA senders are not taken for links.
inline constexpr ULONG_PTR kLinkCopyDataTag = 0x564E4C4B;

// Sends `link` to `window` and waits (at most 5 s, not at all for a hung window) until it was
// read. False when the window did not take it. An empty link sends nothing and is true.
bool handOverLink(HWND window, const std::string& link);

// The link in a WM_COPYDATA message's lparam, when it is one of ours.
std::optional<std::string> linkFromCopyData(LPARAM lparam);

}  // namespace vennari::platform
